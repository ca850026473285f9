/*
 * Manages the life of an HtmlBuilder and the calls that show a page while it is still arriving.
 * HTML_NewBuilder makes the record, HTML_BuilderSetDocument gives it a document,
 * HTML_ScrollToFragment runs after each input block, and either HTML_EndDocument or
 * HTML_AbortDocument finishes the document and frees the builder, so the pointer is dead
 * afterwards. Layout, scrolling and the busy level are reached through the shared g_hooks, which
 * may be filled only in part: small wrappers test the routine, and where needed the window, before
 * calling. A fragment to jump to stays pending until it is reached or the page ends.
 */
#include "html/builder.h"

#include "core/mem.h"
#include "core/str.h"
#include "html/builder_parts.h"
#include "html/table.h"

namespace html_builder {

HtmlBuilderHooks g_hooks;

// An empty text from the hook counts as missing, so the built-in one is used; ids without one give
// an empty string, not null.
const char *Text(int id)
{
    if (g_hooks.text) {
        const char *text = g_hooks.text(id);
        if (text && *text)
            return text;
    }
    switch (id) {
    case HTML_TEXT_IMAGE:
        return "(Image)";
    case HTML_TEXT_ISINDEX:
        return "This is a searchable index.  Enter keyword(s): ";
    default:
        return "";
    }
}

void FormStart(HtmlBuilder *b, int element, const int *present, const char *const *values)
{
    if (g_hooks.formStart)
        g_hooks.formStart(b, element, present, values);
}

void FormEnd(HtmlBuilder *b, int element)
{
    if (g_hooks.formEnd)
        g_hooks.formEnd(b, element);
}

}  // namespace html_builder

using namespace html_builder;

namespace {

bool Reformatting()
{
    return !g_hooks.reformatHandling || g_hooks.reformatHandling();
}

void Reformat(HtmlBuilder *b)
{
    if (g_hooks.reformat && b->window)
        g_hooks.reformat(b->window);
}

void LowerBusy(HtmlBuilder *b)
{
    if (g_hooks.lowerBusyLevel && b->window)
        g_hooks.lowerBusyLevel(b->window);
}

// 1 when the scroll reached the element.
int ScrollTo(HtmlBuilder *b, int32_t element)
{
    // Reporting success here lets HTML_ScrollToFragment drop the fragment instead of trying again
    // at each block.
    if (!g_hooks.scrollToElement || !b->window)
        return 1;
    return g_hooks.scrollToElement(b->window, element);
}

void DropFragment(HtmlBuilder *b)
{
    MEM_Free(b->pendingFragment);
    b->pendingFragment = nullptr;
    b->fragmentElement = -1;
}

}  // namespace

// ---- Hooks ---------------------------------------------------------------------

void HTML_SetBuilderHooks(const HtmlBuilderHooks *hooks)
{
    g_hooks = hooks ? *hooks : HtmlBuilderHooks{};
}

const HtmlBuilderHooks *HTML_GetBuilderHooks()
{
    return &g_hooks;
}

// ---- Creating and ending ---------------------------------------------------

HtmlBuilder *HTML_NewBuilder(BrowserWindow *window, int enterHistory, const char *fragment)
{
    // The code counts on zeroed memory: without a fragment pendingFragment is not assigned, yet
    // HTML_FreeBuilder frees it.
    auto *b = static_cast<HtmlBuilder *>(MEM_Alloc(sizeof(HtmlBuilder)));
    if (!b)
        return nullptr;
    if (fragment && *fragment) {
        b->pendingFragment = STR_Dup(fragment);
        if (!b->pendingFragment) {
            MEM_Free(b);
            return nullptr;
        }
    }
    b->window = window;
    b->lineStart = 1;
    b->baseFontSize = 3;
    b->enterHistory = enterHistory ? 1 : 0;
    b->currentElement = -1;
    b->previousElement = -1;
    b->currentForm = -1;
    b->selectElement = -1;
    b->textAreaElement = -1;
    b->fragmentElement = -1;
    b->styleInfo = StyleInfo(b, HTML_SLOT_NORMAL);
    return b;
}

void HTML_BuilderSetDocument(HtmlBuilder *builder, Document *document)
{
    if (!builder)
        return;
    builder->document = document;
    // Taken again now that the document is set, since its sheet may differ from the default used
    // in HTML_NewBuilder.
    builder->styleInfo = StyleInfo(builder, builder->style);
    if (document)
        builder->placeholderLength =
            PoolAppend16(document, Text(HTML_TEXT_IMAGE), &builder->placeholderOffset);
}

void HTML_BeginDocument(HtmlBuilder *)
{
}

void HTML_FreeBuilder(HtmlBuilder *builder)
{
    if (!builder)
        return;
    MEM_Free(builder->pendingFragment);
    BUF_Release(&builder->textArea);
    MEM_Free(builder);
}

void HTML_EndDocument(HtmlBuilder *builder)
{
    if (!builder)
        return;
    Document *d = builder->document;
    if (d) {
        // Open tables are closed first so that ELEM_END comes after whatever that adds.
        TABLE_CloseAll(builder);
        HTML_AddElement(builder, ELEM_END);
        d->complete = 1;
        if (Reformatting()) {
            const int32_t target = builder->fragmentElement;
            if (builder->pendingFragment && target >= 0 && target != d->lastElement) {
                LowerBusy(builder);
                Reformat(builder);
                // The result is ignored: no further block will come, so a clamped scroll is final.
                ScrollTo(builder, target);
                DropFragment(builder);
            } else {
                // Also when the fragment never appeared: the page is laid
                // out from the top rather than left unformatted.
                LowerBusy(builder);
                Reformat(builder);
            }
        }
    }
    HTML_FreeBuilder(builder);
}

// Unlike HTML_EndDocument, reformats whatever the preference says, gives up a pending fragment
// without scrolling and does not lower the busy level.
void HTML_AbortDocument(HtmlBuilder *builder)
{
    if (!builder)
        return;
    if (builder->document) {
        TABLE_CloseAll(builder);
        HTML_AddElement(builder, ELEM_END);
        Reformat(builder);
    }
    HTML_FreeBuilder(builder);
}

void HTML_ScrollToFragment(HtmlBuilder *builder)
{
    if (!builder || !builder->document)
        return;
    Document *d = builder->document;
    if (d->complete || !Reformatting())
        return;
    if (builder->pendingFragment) {
        // The builder notes the fragment's element as the name arrives, so
        // nothing here depends on the page size.
        const int32_t target = builder->fragmentElement;
        // Until the element is known and something follows it, this routine lays out nothing and
        // leaves the busy level as it is.
        if (target < 0 || target == d->lastElement)
            return;
        Reformat(builder);
        if (ScrollTo(builder, target)) {
            LowerBusy(builder);
            DropFragment(builder);
        }
        // Clamped at the end: the next block lays out what follows and
        // tries again, without laying out the page again from the top.
        return;
    }
    LowerBusy(builder);
    if (d->elementCount > 1)
        Reformat(builder);
}
