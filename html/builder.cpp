#include "html/builder.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/mem.h"
#include "core/str.h"
#include "html/dtd.h"
#include "net/url.h"

namespace {

HtmlBuilderHooks g_hooks;
const CharsetOps *const g_singleByte = TEXT_SingleByteOps();

// Until the style sheet gives its own values.
const HtmlStyleInfo kDefaultStyles[HTML_SLOT_COUNT] = {
    {3, 0, 0, 0, 0, 1},                                    // normal
    {6, ELEM_CHAR_BOLD, 1, 1, 0, 1},                       // H1
    {5, ELEM_CHAR_BOLD, 1, 1, 0, 1},                       // H2
    {4, ELEM_CHAR_BOLD, 1, 1, 0, 1},                       // H3
    {3, ELEM_CHAR_BOLD, 1, 1, 0, 1},                       // H4
    {2, ELEM_CHAR_BOLD, 1, 1, 0, 1},                       // H5
    {1, ELEM_CHAR_BOLD, 1, 1, 0, 1},                       // H6
    {1, ELEM_CHAR_BOLD | ELEM_CHAR_ITALIC, 1, 1, 0, 1},    // H7
    {2, ELEM_CHAR_FIXED, 1, 1, 0, 0},                      // LISTING
    {3, ELEM_CHAR_FIXED, 1, 1, 0, 0},                      // XMP
    {3, ELEM_CHAR_FIXED, 1, 1, 0, 0},                      // PLAINTEXT
    {3, ELEM_CHAR_FIXED, 1, 1, 0, 0},                      // PRE
    {3, ELEM_CHAR_ITALIC, 0, 0, 0, 1},                     // ADDRESS
    {3, 0, 1, 1, 1, 1},                                    // BLOCKQUOTE
};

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

HtmlStyleInfo StyleInfo(const HtmlBuilder *b, int slot)
{
    HtmlStyleInfo info = kDefaultStyles[slot];
    if (g_hooks.styleInfo) {
        HtmlStyleInfo given = {};
        if (g_hooks.styleInfo(b->document ? b->document->styleSheet : nullptr, slot, &given))
            info = given;
    }
    if (info.sizeIndex < 1)
        info.sizeIndex = 1;
    if (info.sizeIndex > 7)
        info.sizeIndex = 7;
    return info;
}

// White space of the markup: never a byte of 0x80 or above.
bool IsWhite(int c)
{
    constexpr uint64_t kWhite = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\v' |
                                1ull << '\f' | 1ull << '\r';
    return c >= 0 && c <= ' ' && ((kWhite >> c) & 1);
}

bool HasNonWhite(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (!IsWhite(*p))
            return true;
    return false;
}

int16_t Clamp16(int64_t value)
{
    if (value < 0)
        return 0;
    return static_cast<int16_t>(value > HTML_FIELD16_MAX ? HTML_FIELD16_MAX : value);
}

bool Empty(const char *text)
{
    return !text || !*text;
}

// Stores the text in the pool, cut to what a 16-bit length can name.
int16_t PoolAppend16(Document *document, const char *text, int32_t *offset)
{
    *offset = document->pool.length;
    size_t n = std::strlen(text);
    if (n == 0)
        return 0;
    if (n > static_cast<size_t>(HTML_FIELD16_MAX))
        n = HTML_FIELD16_MAX;
    return static_cast<int16_t>(HTML_PoolAppend(document, text, static_cast<int>(n)));
}

Element *Current(HtmlBuilder *b)
{
    Document *d = b->document;
    if (!d || b->currentElement < 0 || b->currentElement >= d->elementCount)
        return nullptr;
    return &d->elements[b->currentElement];
}

// Inside a table but outside every cell.
bool InTableOutsideCell(const HtmlBuilder *b)
{
    const Document *d = b->document;
    int32_t top = IVEC_Top(&d->containers);
    return top >= 0 && top < d->elementCount && d->elements[top].type == ELEM_TABLE;
}

void ImplicitCell(HtmlBuilder *b)
{
    if (InTableOutsideCell(b))
        HTML_TableCell(b, HTML_TD, nullptr, nullptr);
}

bool NeedsImplicitCell(int type)
{
    return type == ELEM_IMAGE || type == ELEM_RULE || (type >= 8 && type <= ELEM_TEXT_AREA) ||
           type == ELEM_MULTI_LIST || (type >= ELEM_ITEM && type <= 28) || type == ELEM_TABLE;
}

int GrowElements(Document *d)
{
    const int64_t capacity = d->elementCapacity;
    const int64_t choices[2] = {capacity * 3 / 2, capacity + 100};
    for (int64_t next : choices) {
        if (next <= capacity || next > INT32_MAX ||
            static_cast<uint64_t>(next) > SIZE_MAX / sizeof(Element))
            continue;
        // The new room is left as it comes: HTML_AddElement writes every
        // entry whole, and on a first load untouched room costs no page.
        void *block = MEM_Realloc(d->elements, static_cast<size_t>(next) * sizeof(Element));
        if (!block)
            continue;
        d->elements = static_cast<Element *>(block);
        d->elementCapacity = static_cast<int32_t>(next);
        return 0;
    }
    return -1;
}

// An open text run with room for one more byte, or NULL.  A full run, or one
// whose text no longer ends the pool, goes on in a new run.
Element *RunForByte(HtmlBuilder *b)
{
    Element *e = b->textRunOpen ? Current(b) : nullptr;
    if (e && e->type == ELEM_TEXT && e->textLength < HTML_RUN_MAX &&
        static_cast<int64_t>(e->textOffset) + e->textLength == b->document->pool.length)
        return e;
    if (HTML_AddElement(b, ELEM_TEXT) < 0)
        return nullptr;
    b->textRunOpen = 1;
    return Current(b);
}

// Most bytes of a page: one more byte at the end of the open run, stored
// straight into the single-byte pool.  False, with nothing done, when the
// run is closed or full, no longer ends the pool, or the pool needs to grow.
inline bool AppendToOpenRun(HtmlBuilder *b, int c)
{
    if (!b->textRunOpen)
        return false;
    Document *d = b->document;
    const int32_t index = b->currentElement;
    if (index < 0 || index >= d->elementCount)
        return false;
    Element &e = d->elements[index];
    TextPool &pool = d->pool;
    if (e.type != ELEM_TEXT || e.textLength >= HTML_RUN_MAX ||
        static_cast<int64_t>(e.textOffset) + e.textLength != pool.length ||
        pool.ops != g_singleByte || pool.shared || !pool.data ||
        static_cast<int64_t>(pool.length) + 1 >= pool.capacity)
        return false;
    pool.data[pool.length++] = static_cast<char>(c);
    ++e.textLength;
    return true;
}

// The general case: a new run when needed, and the pool's own append.
[[gnu::noinline]] void AppendByteSlowly(HtmlBuilder *b, int c)
{
    Element *e = RunForByte(b);
    if (!e)
        return;  // no element to hold it: the text is lost
    if (AppendToOpenRun(b, c))
        return;
    const char byte = static_cast<char>(c);
    TextPool &pool = b->document->pool;
    if (pool.ops && pool.ops->append(&pool, &byte, 1) == 1)
        ++e->textLength;
}

inline void AppendByte(HtmlBuilder *b, int c)
{
    if (!AppendToOpenRun(b, c))
        AppendByteSlowly(b, c);
}

// Collapsing text into the open run, a run at a time: what HTML_AddChar
// does for each byte while the run stays open, stored straight into the
// single-byte pool.  Stops at the first byte that needs more (a closed,
// full or moved run, a pool that must grow); returns where it stopped.
const unsigned char *AppendCollapsed(HtmlBuilder *b, const unsigned char *p,
                                     const unsigned char *end)
{
    if (!b->textRunOpen)
        return p;
    Document *d = b->document;
    const int32_t index = b->currentElement;
    if (index < 0 || index >= d->elementCount)
        return p;
    Element &e = d->elements[index];
    TextPool &pool = d->pool;
    if (e.type != ELEM_TEXT || e.textLength < 0 ||
        static_cast<int64_t>(e.textOffset) + e.textLength != pool.length ||
        pool.ops != g_singleByte || pool.shared || !pool.data || pool.length < 0)
        return p;
    // Bytes that may still be stored: the run's 16-bit length and the
    // pool's free byte both bound them.
    int64_t room = static_cast<int64_t>(pool.capacity) - pool.length - 1;
    if (room > HTML_RUN_MAX - e.textLength)
        room = HTML_RUN_MAX - e.textLength;
    char *out = pool.data + pool.length;
    char *const start = out;
    int lineStart = b->lineStart;
    int lastChar = b->lastChar;
    bool wrote = false;
    for (; p < end; ++p) {
        const unsigned char c = *p;
        if (IsWhite(c)) {
            if (!lineStart && lastChar != ' ') {
                if (out - start >= room)
                    break;
                *out++ = ' ';
            }
            lastChar = ' ';
        } else {
            if (out - start >= room)
                break;
            *out++ = static_cast<char>(c);
            lineStart = 0;
            wrote = true;
            lastChar = c;
        }
    }
    const int32_t n = static_cast<int32_t>(out - start);
    pool.length += n;
    e.textLength = static_cast<int16_t>(e.textLength + n);
    b->lineStart = lineStart;
    b->lastChar = lastChar;
    if (wrote)
        b->itemStart = 0;
    return p;
}

void TextAreaChar(HtmlBuilder *b, int c)
{
    // Line ends of the control are CR LF; a CR LF in the page is one.
    if (c == '\r' || c == '\n') {
        if (!(c == '\n' && b->lastChar == '\r' && b->textArea.length >= 2)) {
            BUF_PutByte(&b->textArea, '\r');
            BUF_PutByte(&b->textArea, '\n');
        }
    } else {
        BUF_PutByte(&b->textArea, c);
    }
    b->lastChar = c;
}

void OptionChar(HtmlBuilder *b, int c)
{
    if (c == '\n' || c == '\r')
        return;
    if (IsWhite(c) && b->optionTextLength == 0)
        return;
    if (b->optionTextLength < 0 || b->optionTextLength >= HTML_TEXT_MAX)
        return;
    b->optionText[b->optionTextLength++] = static_cast<char>(c);
    b->optionText[b->optionTextLength] = '\0';
}

void Outdent(HtmlBuilder *b)
{
    HTML_AddElement(b, ELEM_OUTDENT);
}

bool Is(const char *text, const char *word)
{
    return text && STR_CaseCmp(text, word) == 0;
}

void CloseRun(HtmlBuilder *b)
{
    b->textRunOpen = 0;
}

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
    b->fragmentElement = -1;
    b->styleInfo = kDefaultStyles[HTML_SLOT_NORMAL];
    return b;
}

void HTML_BuilderSetDocument(HtmlBuilder *builder, Document *document)
{
    if (!builder)
        return;
    builder->document = document;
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
        HTML_AddElement(builder, ELEM_END);
        d->complete = 1;
        if (Reformatting()) {
            const int32_t target = builder->fragmentElement;
            if (builder->pendingFragment && target >= 0 && target != d->lastElement) {
                LowerBusy(builder);
                Reformat(builder);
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

void HTML_AbortDocument(HtmlBuilder *builder)
{
    if (!builder)
        return;
    if (builder->document) {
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

// ---- Elements and text -------------------------------------------------------

int32_t HTML_AddElement(HtmlBuilder *builder, int type)
{
    if (!builder || !builder->document)
        return -1;
    HtmlBuilder *b = builder;
    if (b->inTextArea) {
        b->inTextArea = 0;
        if (g_hooks.closeTextArea)
            g_hooks.closeTextArea(b);
    }
    if (NeedsImplicitCell(type) && InTableOutsideCell(b))
        HTML_TableCell(b, HTML_TD, nullptr, nullptr);

    Document *d = b->document;
    if (!d->elements || d->elementCount < 0)
        return -1;
    if (d->elementCount >= d->elementCapacity && GrowElements(d) < 0)
        return -1;
    int32_t imageLinks = -1;
    if (ELEM_IsImageType(type) && (imageLinks = DOC_AddImageLinks(d)) < 0)
        return -1;

    b->textRunOpen = 0;
    const int32_t index = d->elementCount++;
    b->previousElement = b->currentElement;
    Element &e = d->elements[index];
    e = Element{};
    if (d->lastElement >= 0 && d->lastElement < index)
        d->elements[d->lastElement].next = index;
    e.previous = b->currentElement;
    e.next = -1;
    d->lastElement = index;
    b->currentElement = index;

    e.type = static_cast<int8_t>(type);
    if (type == ELEM_TEXT)
        e.fontIndex = ELEM_NO_FONT;
    if (imageLinks >= 0)
        e.imageLinks = imageLinks;
    if (b->inAnchor) {
        e.flags |= ELEM_FLAG_ANCHOR;
        e.anchorOffset = b->anchorOffset;
        e.anchorLength = b->anchorLength;
        if (g_hooks.isAnchorVisited) {
            const char *address = TEXT_PoolAddress(&d->pool, b->anchorOffset);
            if (address &&
                g_hooks.isAnchorVisited(address, static_cast<size_t>(b->anchorLength), e.flags))
                e.flags |= ELEM_FLAG_VISITED;
        }
    }
    if (b->inHL)
        e.flags |= ELEM_FLAG_HL;
    if (b->pendingName[0] && (type == ELEM_TEXT || type == ELEM_IMAGE)) {
        e.flags |= ELEM_FLAG_NAME;
        e.nameLength = PoolAppend16(d, b->pendingName, &e.nameOffset);
        if (b->pendingFragment && b->fragmentElement < 0 &&
            std::strcmp(b->pendingName, b->pendingFragment) == 0)
            b->fragmentElement = index;
        b->pendingName[0] = '\0';
    }
    if (type == ELEM_TEXT) {
        e.fontSize = b->styleInfo.sizeIndex;
        e.textOffset = d->pool.length;
        e.textLength = 0;
        if (b->fontDepth > 0) {
            const HtmlFontEntry &font = b->fonts[b->fontDepth - 1];
            if (font.flags & HTML_FONT_SIZE_GIVEN)
                e.fontSize = font.size;
            if (font.flags & HTML_FONT_COLOR_GIVEN) {
                e.textColor = font.color;
                e.flags |= ELEM_FLAG_COLOR;
            }
        }
        e.charFlags = b->charFlags;
    }
    e.style = b->style;
    return index;
}

void HTML_AddChar(HtmlBuilder *builder, int character)
{
    if (!builder || !builder->document)
        return;
    HtmlBuilder *b = builder;
    const int c = character & 0xFF;
    if (b->collectingOption) {
        OptionChar(b, c);
        return;
    }
    if (b->inTextArea) {
        TextAreaChar(b, c);
        return;
    }
    if (b->styleInfo.collapse) {
        if (IsWhite(c)) {
            if (!b->lineStart && !(b->lastChar == ' ' && b->textRunOpen))
                AppendByte(b, ' ');
            b->lastChar = ' ';
            return;
        }
        if (!b->textRunOpen)
            ImplicitCell(b);
        b->lineStart = 0;
        b->itemStart = 0;
        AppendByte(b, c);
        b->lastChar = c;
        return;
    }
    // Preformatted.
    if (c == '\t') {
        HTML_AddElement(b, ELEM_TAB);
        return;
    }
    if (c == '\n' || c == '\f' || c == '\r') {
        if (!(c == '\r' && b->lastChar == '\n'))
            HTML_AddLineBreak(b);
        b->lastChar = c;
        return;
    }
    if (!b->textRunOpen && c != ' ' && c != '\v')
        ImplicitCell(b);
    b->lineStart = 0;
    b->itemStart = 0;
    AppendByte(b, c);
    b->lastChar = c;
}

void HTML_AddText(HtmlBuilder *builder, const char *bytes, int length)
{
    if (!builder || !builder->document || !bytes)
        return;
    HtmlBuilder *b = builder;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *const end = p + (length > 0 ? length : 0);
    while (p < end) {
        if (!b->collectingOption && !b->inTextArea && b->styleInfo.collapse) {
            p = AppendCollapsed(b, p, end);
            if (p == end)
                break;
        }
        HTML_AddChar(b, *p++);
    }
}

void HTML_AddString(HtmlBuilder *builder, const char *text)
{
    if (!builder || !text)
        return;
    CloseRun(builder);
    if (builder->document && InTableOutsideCell(builder) && HasNonWhite(text))
        HTML_TableCell(builder, HTML_TD, nullptr, nullptr);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        HTML_AddChar(builder, *p);
}

int HTML_PoolAppend(Document *document, const char *text, int count)
{
    if (!document || !text || !document->pool.ops)
        return 0;
    return document->pool.ops->append(&document->pool, text, count);
}

int HTML_StyleSlotOf(int element)
{
    switch (element) {
    case HTML_ADDRESS:
        return HTML_SLOT_ADDRESS;
    case HTML_BLOCKQUOTE:
        return HTML_SLOT_BLOCKQUOTE;
    case HTML_LISTING:
        return HTML_SLOT_LISTING;
    case HTML_PLAINTEXT:
        return HTML_SLOT_PLAINTEXT;
    case HTML_PRE:
        return HTML_SLOT_PRE;
    case HTML_XMP:
        return HTML_SLOT_XMP;
    default:
        if (element >= HTML_H1 && element <= HTML_H7)
            return HTML_SLOT_H1 + (element - HTML_H1);
        return -1;
    }
}

void HTML_SetStyle(HtmlBuilder *builder, int slot)
{
    if (!builder || !builder->document)
        return;
    HtmlBuilder *b = builder;
    if (slot < 0 || slot >= HTML_SLOT_COUNT)
        slot = HTML_SLOT_NORMAL;
    const HtmlStyleInfo old = b->styleInfo;
    const HtmlStyleInfo next = StyleInfo(b, slot);
    // Right after a list marker no spacing is added, but the indent steps
    // still change, so that every indent has its outdent.
    const bool spacing = !b->itemStart;
    b->itemStart = 0;
    if (spacing) {
        HTML_AddLineBreak(b);
        HTML_AddVerticalSpace(b, old.spaceAfter);
    }
    for (int i = 0; i < old.indentSteps; ++i)
        Outdent(b);
    for (int i = 0; i < next.indentSteps; ++i)
        HTML_AddElement(b, ELEM_INDENT);
    if (spacing)
        HTML_AddVerticalSpace(b, next.spaceBefore);
    b->style = static_cast<uint8_t>(slot);
    b->styleInfo = next;
    b->charFlags = next.charFlags;
    CloseRun(b);
}

void HTML_AddLineBreak(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HTML_AddElement(builder, ELEM_BREAK);
    builder->lineStart = 1;
}

void HTML_AddVerticalSpace(HtmlBuilder *builder, int lines)
{
    if (!builder || lines <= 0)
        return;
    int32_t index = HTML_AddElement(builder, ELEM_SPACE);
    if (index >= 0)
        builder->document->elements[index].count = static_cast<uint8_t>(lines > 255 ? 255 : lines);
}

void HTML_CenterOn(HtmlBuilder *builder)
{
    HTML_AddElement(builder, ELEM_CENTER_ON);
}

void HTML_CenterOff(HtmlBuilder *builder)
{
    HTML_AddElement(builder, ELEM_CENTER_OFF);
}

void HTML_RightOn(HtmlBuilder *builder)
{
    HTML_AddElement(builder, ELEM_RIGHT_ON);
}

void HTML_RightOff(HtmlBuilder *builder)
{
    HTML_AddElement(builder, ELEM_RIGHT_OFF);
}

void HTML_CharFlagsOn(HtmlBuilder *builder, int flags)
{
    if (!builder)
        return;
    builder->charFlags = static_cast<uint8_t>(builder->charFlags | flags);
    CloseRun(builder);
}

void HTML_CharFlagsOff(HtmlBuilder *builder, int flags)
{
    if (!builder)
        return;
    builder->charFlags = static_cast<uint8_t>(builder->charFlags & ~flags);
    CloseRun(builder);
}

void HTML_HighlightOn(HtmlBuilder *builder)
{
    if (!builder)
        return;
    builder->inHL = 1;
    CloseRun(builder);
}

void HTML_HighlightOff(HtmlBuilder *builder)
{
    if (!builder)
        return;
    builder->inHL = 0;
    CloseRun(builder);
}

// ---- Operations by element -----------------------------------------------------

void HTML_AnchorStart(HtmlBuilder *builder, const char *href, const char *name)
{
    if (!builder || !builder->document)
        return;
    HtmlBuilder *b = builder;
    if (href) {
        CloseRun(b);
        int32_t offset = 0;
        const int16_t length = PoolAppend16(b->document, href, &offset);
        // An address the pool could not take makes no link to a wrong place.
        const bool stored = length > 0 || !*href;
        b->inAnchor = stored ? 1 : 0;
        b->anchorOffset = stored ? offset : 0;
        b->anchorLength = stored ? length : 0;
    }
    if (name) {
        CloseRun(b);
        STR_CopyN(b->pendingName, name, HTML_TEXT_MAX);
    }
}

void HTML_AnchorEnd(HtmlBuilder *builder)
{
    if (!builder || !builder->inAnchor)
        return;
    builder->inAnchor = 0;
    // Text after the anchor must not go on in the linked run.
    CloseRun(builder);
}

int32_t HTML_AddImage(HtmlBuilder *builder, const char *src, const char *width,
                      const char *height, const char *align, int ismap, const char *usemap,
                      const char *alt, const char *border, const char *hspace,
                      const char *vspace, const char *dock)
{
    if (!builder || !builder->document)
        return -1;
    HtmlBuilder *b = builder;
    if (!src) {
        HTML_AddString(b, "<IMAGE>");
        return -1;
    }
    const int32_t index = HTML_AddElement(b, ELEM_IMAGE);
    if (index < 0)
        return -1;  // nothing of the image may land in the element before
    Document *d = b->document;

    int32_t altOffset = 0;
    int16_t altLength = 0;
    const bool hasAlt = !Empty(alt);
    if (hasAlt)
        altLength = PoolAppend16(d, alt, &altOffset);

    Element &e = d->elements[index];
    ImageLinks &links = d->imageLinks.items[e.imageLinks];
    if (!Empty(border)) {
        int32_t n = HTML_ParseNumber(border);
        e.border = static_cast<uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
    } else {
        e.border = b->inAnchor ? 2 : 0;
    }
    links.hSpace = hspace ? Clamp16(HTML_ParseNumber(hspace)) : 2;
    links.vSpace = vspace ? Clamp16(HTML_ParseNumber(vspace)) : 2;
    if (hasAlt) {
        e.textOffset = altOffset;
        e.textLength = altLength;
    } else {
        e.textOffset = b->placeholderOffset;
        e.textLength = b->placeholderLength;
    }
    if (ismap)
        e.flags |= ELEM_FLAG_ISMAP;

    if (Is(align, "top"))
        e.align = ELEM_ALIGN_TOP;
    else if (Is(align, "middle"))
        e.align = ELEM_ALIGN_MIDDLE;
    else if (Is(align, "left"))
        e.align = ELEM_ALIGN_LEFT;
    else if (Is(align, "right"))
        e.align = ELEM_ALIGN_RIGHT;
    else
        e.align = ELEM_ALIGN_BOTTOM;
    if (e.align == ELEM_ALIGN_LEFT || e.align == ELEM_ALIGN_RIGHT) {
        auto *node = static_cast<FloatNode *>(MEM_Alloc(sizeof(FloatNode)));
        if (node) {
            node->element = index;
            node->next = d->floats;
            d->floats = node;
        } else if (g_hooks.reportError) {
            g_hooks.reportError(nullptr, HTML_TEXT_NO_MEMORY);
        }
    }
    if (Is(dock, "left"))
        e.align = ELEM_DOCK_LEFT;
    else if (Is(dock, "top"))
        e.align = ELEM_DOCK_TOP;
    else if (Is(dock, "right"))
        e.align = ELEM_DOCK_RIGHT;
    else if (Is(dock, "bottom"))
        e.align = ELEM_DOCK_BOTTOM;

    if (!Empty(usemap)) {
        e.flags |= ELEM_FLAG_USEMAP;
        if (g_hooks.getImageMap)
            links.imageMap = g_hooks.getImageMap(usemap);
    }

    int w = 0, h = 0;
    if (width && height) {
        w = Clamp16(HTML_ParseNumber(width));
        h = Clamp16(HTML_ParseNumber(height));
        if (w <= 0 || h <= 0)
            w = h = 0;
    }
    if (g_hooks.getImage) {
        ImageInfo *image = g_hooks.getImage(src, w, h, d, index);
        d->imageLinks.items[d->elements[index].imageLinks].image = image;
    }
    return index;
}

void HTML_AddRule(HtmlBuilder *builder, const char *size, const char *align, const char *width,
                  int noshade)
{
    if (!builder)
        return;
    const int32_t index = HTML_AddElement(builder, ELEM_RULE);
    builder->lineStart = 1;
    if (index < 0)
        return;
    Element &e = builder->document->elements[index];
    e.ruleHeight = size ? Clamp16(HTML_ParseNumber(size)) : 2;
    if (width) {
        e.ruleWidth = Clamp16(HTML_ParseNumber(width));
        e.flags |= std::strchr(width, '%') ? ELEM_FLAG_RULE_PERCENT : ELEM_FLAG_RULE_PIXELS;
    }
    if (Is(align, "left"))
        e.align = ELEM_ALIGN_LEFT;
    else if (Is(align, "right"))
        e.align = ELEM_ALIGN_RIGHT;
    else
        e.align = ELEM_ALIGN_CENTER;
    if (noshade)
        e.flags |= ELEM_FLAG_NOSHADE;
}

void HTML_AddBreak(HtmlBuilder *builder, const char *clear)
{
    if (!builder)
        return;
    HTML_AddLineBreak(builder);
    if (!clear)
        return;
    if (Is(clear, "left"))
        HTML_AddElement(builder, ELEM_CLEAR_LEFT);
    else if (Is(clear, "right"))
        HTML_AddElement(builder, ELEM_CLEAR_RIGHT);
    else
        HTML_AddElement(builder, ELEM_CLEAR_ALL);
}

void HTML_Paragraph(HtmlBuilder *builder, const char *align)
{
    if (!builder)
        return;
    if (builder->itemStart)
        builder->itemStart = 0;
    else
        HTML_AddVerticalSpace(builder, 1);
    builder->lineStart = 1;
    HTML_ParagraphEnd(builder);
    if (Is(align, "center")) {
        HTML_CenterOn(builder);
        builder->paragraphAlign = HTML_PARA_CENTER;
    } else if (Is(align, "right")) {
        HTML_RightOn(builder);
        builder->paragraphAlign = HTML_PARA_RIGHT;
    }
}

void HTML_ParagraphEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    if (builder->paragraphAlign == HTML_PARA_CENTER)
        HTML_CenterOff(builder);
    else if (builder->paragraphAlign == HTML_PARA_RIGHT)
        HTML_RightOff(builder);
    builder->paragraphAlign = HTML_PARA_NONE;
}

void HTML_CenterStart(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HTML_CenterOn(builder);
    ++builder->centerDepth;
}

void HTML_CenterEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    // CENTER is never kept open by the parser: a stray end tag must not add
    // a centre off that no centre on matches.
    if (builder->centerDepth > 0) {
        --builder->centerDepth;
        HTML_CenterOff(builder);
    }
    builder->lineStart = 1;
}

void HTML_ListStart(HtmlBuilder *builder, int element)
{
    if (!builder)
        return;
    HtmlBuilder *b = builder;
    if (b->definitionIndent) {
        Outdent(b);
        b->definitionIndent = 0;
    }
    HTML_AddLineBreak(b);
    if (b->listDepth >= HTML_STACK_MAX || b->listDepth < 0) {
        // Refused: neither list on nor, at its end, list off.
        ++b->listOverflow;
        return;
    }
    HTML_AddElement(b, ELEM_LIST_ON);
    b->lists[b->listDepth].element = element;
    b->lists[b->listDepth].counter = 0;
    ++b->listDepth;
}

void HTML_ListItem(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HtmlBuilder *b = builder;
    if (b->listOverflow > 0) {
        HTML_AddLineBreak(b);  // an item of a refused list only starts a line
        return;
    }
    if (b->listDepth <= 0)
        return;
    HtmlListEntry &list = b->lists[b->listDepth - 1];
    HTML_AddLineBreak(b);
    if (list.counter > 0)
        HTML_AddElement(b, ELEM_ITEM_END);
    if (list.counter < INT32_MAX)
        ++list.counter;
    if (list.element == HTML_OL) {
        char number[16];
        std::snprintf(number, sizeof number, "%ld", static_cast<long>(list.counter));
        HTML_AddString(b, number);
    } else if (list.element == HTML_UL) {
        HTML_AddString(b, "\x95");
    }
    if (list.element == HTML_OL || list.element == HTML_UL || list.element == HTML_DL)
        b->itemStart = 1;
    HTML_AddElement(b, ELEM_ITEM);
    b->lineStart = 1;
}

void HTML_ListEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HtmlBuilder *b = builder;
    if (b->listOverflow > 0) {
        --b->listOverflow;
        HTML_AddLineBreak(b);
        return;
    }
    if (b->listDepth <= 0)
        return;
    if (b->lists[b->listDepth - 1].counter > 0) {
        HTML_AddElement(b, ELEM_ITEM_END);
        b->itemStart = 0;
    }
    HTML_AddLineBreak(b);
    HTML_AddElement(b, ELEM_LIST_OFF);
    --b->listDepth;
}

void HTML_DefinitionTerm(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HTML_AddLineBreak(builder);
    if (builder->definitionIndent) {
        Outdent(builder);
        builder->definitionIndent = 0;
    }
}

void HTML_DefinitionData(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HTML_AddLineBreak(builder);
    if (!builder->definitionIndent) {
        HTML_AddElement(builder, ELEM_INDENT);
        builder->definitionIndent = 1;
    }
}

void HTML_DefinitionListEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    if (builder->definitionIndent) {
        Outdent(builder);
        builder->definitionIndent = 0;
    }
    HTML_ListEnd(builder);
}

int32_t HTML_ParseNumber(const char *text)
{
    if (!text)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (IsWhite(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

uint32_t HTML_ParseColor(const char *text)
{
    auto hex = [](unsigned char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*p && hex(*p) < 0)
        ++p;
    uint64_t value = 0;
    for (; *p && hex(*p) >= 0; ++p) {
        value = value * 16 + static_cast<uint64_t>(hex(*p));
        if (value > 0xFFFFFFFFu)
            value = 0xFFFFFFFFu;
    }
    return WIN_PaletteRgb(static_cast<int>((value >> 16) & 0xFF),
                          static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
}

// A BODY colour attribute, when given, sets its field and marks it set.
template <typename Color, typename Flag>
static void SetBodyColor(Document *d, const char *value, Color *field, Flag flag)
{
    if (!value)
        return;
    *field = HTML_ParseColor(value);
    d->flags |= flag;
}

void HTML_SetBody(HtmlBuilder *builder, const char *background, const char *alink,
                  const char *bgcolor, const char *link, const char *text, const char *vlink)
{
    if (!builder || !builder->document)
        return;
    Document *d = builder->document;
    if (background && g_hooks.getImage) {
        ImageInfo *image = g_hooks.getImage(background, 0, 0, nullptr, -1);
        if (image) {
            // A second BODY must not strand the first one's reference.
            if (d->backgroundImage && DOC_GetHooks()->releaseImage)
                DOC_GetHooks()->releaseImage(d->backgroundImage);
            d->backgroundImage = image;
        }
    }
    SetBodyColor(d, alink, &d->activeColor, DOC_FLAG_ALINK);
    SetBodyColor(d, bgcolor, &d->backgroundColor, DOC_FLAG_BGCOLOR);
    SetBodyColor(d, link, &d->anchorColor, DOC_FLAG_LINK);
    SetBodyColor(d, text, &d->textColor, DOC_FLAG_TEXT);
    SetBodyColor(d, vlink, &d->visitedColor, DOC_FLAG_VLINK);
}

void HTML_SetBaseFont(HtmlBuilder *builder, const char *size)
{
    if (!builder || !size)
        return;
    int32_t n = HTML_ParseNumber(size);
    builder->baseFontSize = static_cast<uint8_t>(n > 7 ? 7 : (n <= 0 ? 1 : n));
}

void HTML_FontStart(HtmlBuilder *builder, const char *color, const char *size)
{
    if (!builder)
        return;
    HtmlBuilder *b = builder;
    if (b->fontDepth >= HTML_STACK_MAX || b->fontDepth < 0)
        return;
    const HtmlFontEntry *below = b->fontDepth > 0 ? &b->fonts[b->fontDepth - 1] : nullptr;
    HtmlFontEntry entry = {};
    if (color) {
        entry.color = HTML_ParseColor(color);
        entry.flags |= HTML_FONT_COLOR_GIVEN;
    } else if (below && (below->flags & HTML_FONT_COLOR_GIVEN)) {
        entry.color = below->color;
        entry.flags |= HTML_FONT_COLOR_GIVEN;
    }
    if (size) {
        int64_t n = HTML_ParseNumber(size);
        if (std::strchr(size, '-') || std::strchr(size, '+'))
            n += b->baseFontSize;
        entry.size = static_cast<uint8_t>(n < 1 ? 1 : (n > 7 ? 7 : n));
        entry.flags |= HTML_FONT_SIZE_GIVEN;
    } else if (below && (below->flags & HTML_FONT_SIZE_GIVEN)) {
        entry.size = below->size;
        entry.flags |= HTML_FONT_SIZE_GIVEN;
    }
    b->fonts[b->fontDepth++] = entry;
    CloseRun(b);
}

void HTML_FontEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    if (builder->fontDepth > 0)
        --builder->fontDepth;
    CloseRun(builder);
}

void HTML_SetTitle(HtmlBuilder *builder, const char *text)
{
    if (!builder || !builder->document)
        return;
    Document *d = builder->document;
    MEM_Free(d->title);
    d->title = STR_Dup(text ? text : "");
    const DocumentHooks *hooks = DOC_GetHooks();
    if (builder->window && hooks->updateTitle)
        hooks->updateTitle(builder->window);
    if (builder->enterHistory && !builder->titleRecorded) {
        DOC_AddGlobalHistory(d->url, d->title);
        builder->titleRecorded = 1;
    }
}

void HTML_AddIsIndex(HtmlBuilder *builder, const char *action)
{
    if (!builder || !builder->document)
        return;
    HtmlBuilder *b = builder;
    HTML_AddRule(b, nullptr, nullptr, nullptr, 0);
    // As written: collapsing would lose the prompt's double blank.
    CloseRun(b);
    ImplicitCell(b);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(Text(HTML_TEXT_ISINDEX));
         *p; ++p)
        AppendByte(b, *p);
    b->lineStart = 0;
    b->itemStart = 0;

    int present[DTD_MAX_ATTRIBUTES] = {};
    const char *values[DTD_MAX_ATTRIBUTES] = {};
    present[HTML_FORM_ACTION] = 1;
    values[HTML_FORM_ACTION] = action ? action : b->document->url;
    present[HTML_FORM_METHOD] = 1;
    values[HTML_FORM_METHOD] = "GET";
    FormStart(b, HTML_FORM, present, values);

    int inputPresent[DTD_MAX_ATTRIBUTES] = {};
    const char *inputValues[DTD_MAX_ATTRIBUTES] = {};
    inputPresent[HTML_INPUT_NAME] = 1;
    inputValues[HTML_INPUT_NAME] = "isindex";
    inputPresent[HTML_INPUT_TYPE] = 1;
    inputValues[HTML_INPUT_TYPE] = "text";
    FormStart(b, HTML_INPUT, inputPresent, inputValues);
    FormEnd(b, HTML_FORM);
    HTML_AddRule(b, nullptr, nullptr, nullptr, 0);
}

// ---- Tables ---------------------------------------------------------------------
// Only enough that table markup keeps its text apart; the grid is the table
// builder's.

void HTML_TableStart(HtmlBuilder *builder, const int *, const char *const *)
{
    HTML_AddLineBreak(builder);
}

void HTML_TableEnd(HtmlBuilder *builder)
{
    HTML_AddLineBreak(builder);
}

void HTML_TableRow(HtmlBuilder *builder, const int *, const char *const *)
{
    HTML_AddLineBreak(builder);
}

void HTML_TableRowEnd(HtmlBuilder *)
{
}

void HTML_TableCell(HtmlBuilder *builder, int, const int *, const char *const *)
{
    if (builder)
        CloseRun(builder);
}

void HTML_TableCellEnd(HtmlBuilder *builder, int)
{
    if (builder)
        CloseRun(builder);
}

void HTML_TableCaption(HtmlBuilder *builder, const int *, const char *const *)
{
    HTML_AddLineBreak(builder);
}

void HTML_TableCaptionEnd(HtmlBuilder *builder)
{
    HTML_AddLineBreak(builder);
}

void HTML_TableSection(HtmlBuilder *, int, int)
{
}

// ---- Dispatch -----------------------------------------------------------------

namespace {

void ResolveOne(const int *present, const char **values, int i, const char *base,
                HtmlResolve resolve, char **owned)
{
    if (!present[i] || !values[i])
        return;
    char *url = resolve(values[i], base);
    if (url) {
        *owned = url;
        values[i] = url;
    }
}

}  // namespace

void HTML_ResolveTagAddresses(int element, const int *present, const char **values,
                              const char *base, const char *documentUrl, HtmlResolve resolve,
                              char *owned[2])
{
    switch (element) {
    case HTML_A:
        if (present[HTML_A_HREF] && values[HTML_A_HREF] && values[HTML_A_HREF][0] != '#')
            ResolveOne(present, values, HTML_A_HREF, base, resolve, &owned[0]);
        break;
    case HTML_IMG:
    case HTML_IMAGE:
        ResolveOne(present, values, HTML_IMG_SRC, base, resolve, &owned[0]);
        if (present[HTML_IMG_USEMAP] && values[HTML_IMG_USEMAP]) {
            const unsigned char *p =
                reinterpret_cast<const unsigned char *>(values[HTML_IMG_USEMAP]);
            while (IsWhite(*p))
                ++p;
            ResolveOne(present, values, HTML_IMG_USEMAP, *p == '#' ? documentUrl : base, resolve,
                       &owned[1]);
        }
        break;
    case HTML_BODY:
        ResolveOne(present, values, HTML_BODY_BACKGROUND, base, resolve, &owned[0]);
        break;
    case HTML_FORM:
        ResolveOne(present, values, HTML_FORM_ACTION, base, resolve, &owned[0]);
        break;
    case HTML_INPUT:
        ResolveOne(present, values, HTML_INPUT_SRC, base, resolve, &owned[0]);
        break;
    case HTML_ISINDEX:
        ResolveOne(present, values, HTML_ISINDEX_ACTION, base, resolve, &owned[0]);
        break;
    default:
        break;
    }
}

int HTML_StartTag(HtmlBuilder *builder, int element, const int *present,
                  const char *const *values)
{
    if (!builder || !present || !values)
        return 0;
    HtmlBuilder *b = builder;
    // NULL when absent, "" for an attribute written without a value.
    auto v = [&](int i) -> const char * {
        if (i < 0 || i >= DTD_MAX_ATTRIBUTES || !present[i])
            return nullptr;
        return values[i] ? values[i] : "";
    };
    switch (element) {
    case HTML_A:
        HTML_AnchorStart(b, v(HTML_A_HREF), v(HTML_A_NAME));
        return 1;
    case HTML_B:
    case HTML_STRONG:
        HTML_CharFlagsOn(b, ELEM_CHAR_BOLD);
        return 1;
    case HTML_I:
    case HTML_EM:
    case HTML_CITE:
    case HTML_DFN:
        HTML_CharFlagsOn(b, ELEM_CHAR_ITALIC);
        return 1;
    case HTML_U:
        HTML_CharFlagsOn(b, ELEM_CHAR_UNDERLINE);
        return 1;
    case HTML_TT:
    case HTML_CODE:
    case HTML_SAMP:
    case HTML_VAR:
        HTML_CharFlagsOn(b, ELEM_CHAR_FIXED);
        return 1;
    case HTML_KBD:
        HTML_CharFlagsOn(b, ELEM_CHAR_FIXED | ELEM_CHAR_BOLD);
        return 1;
    case HTML_S:
    case HTML_STRIKE:
        HTML_CharFlagsOn(b, ELEM_CHAR_STRIKE);
        return 1;
    case HTML_BASEFONT:
        HTML_SetBaseFont(b, v(HTML_FONT_SIZE));
        return 1;
    case HTML_BODY:
        HTML_SetBody(b, v(HTML_BODY_BACKGROUND), v(HTML_BODY_ALINK), v(HTML_BODY_BGCOLOR),
                     v(HTML_BODY_LINK), v(HTML_BODY_TEXT), v(HTML_BODY_VLINK));
        return 1;
    case HTML_BR:
        HTML_AddBreak(b, v(HTML_BR_CLEAR));
        return 1;
    case HTML_CENTER:
        HTML_CenterStart(b);
        return 1;
    case HTML_DD:
        HTML_DefinitionData(b);
        return 1;
    case HTML_DT:
        HTML_DefinitionTerm(b);
        return 1;
    case HTML_DL:
    case HTML_DIR:
    case HTML_MENU:
    case HTML_OL:
    case HTML_UL:
        HTML_ListStart(b, element);  // closes an open definition indent too
        return 1;
    case HTML_FONT:
        HTML_FontStart(b, v(HTML_FONT_COLOR), v(HTML_FONT_SIZE));
        return 1;
    case HTML_FORM:
    case HTML_INPUT:
    case HTML_OPTION:
    case HTML_SELECT:
    case HTML_TEXTAREA:
        FormStart(b, element, present, values);
        return 1;
    case HTML_HL:
        HTML_HighlightOn(b);
        return 1;
    case HTML_HR:
        HTML_AddRule(b, v(HTML_HR_SIZE), v(HTML_HR_ALIGN), v(HTML_HR_WIDTH),
                     present[HTML_HR_NOSHADE]);
        return 1;
    case HTML_IMG:
    case HTML_IMAGE:
        HTML_AddImage(b, v(HTML_IMG_SRC), v(HTML_IMG_WIDTH), v(HTML_IMG_HEIGHT),
                      v(HTML_IMG_ALIGN), present[HTML_IMG_ISMAP], v(HTML_IMG_USEMAP),
                      v(HTML_IMG_ALT), v(HTML_IMG_BORDER), v(HTML_IMG_HSPACE),
                      v(HTML_IMG_VSPACE), v(HTML_IMG_DOCK));
        return 1;
    case HTML_ISINDEX:
        HTML_AddIsIndex(b, v(HTML_ISINDEX_ACTION));
        return 1;
    case HTML_LI:
        HTML_ListItem(b);
        return 1;
    case HTML_P:
        HTML_Paragraph(b, v(HTML_P_ALIGN));
        return 1;
    case HTML_TABLE:
        HTML_TableStart(b, present, values);
        return 1;
    case HTML_TR:
        HTML_TableRow(b, present, values);
        return 1;
    case HTML_TD:
    case HTML_TH:
        HTML_TableCell(b, element, present, values);
        return 1;
    case HTML_CAPTION:
        HTML_TableCaption(b, present, values);
        return 1;
    case HTML_TBODY:
    case HTML_THEAD:
    case HTML_TFOOT:
        HTML_TableSection(b, element, 1);
        return 1;
    case HTML_ADDED:
    case HTML_ARG:
    case HTML_CMD:
    case HTML_COMMENT:
    case HTML_HEAD:
    case HTML_HTML:
    case HTML_L:
    case HTML_LINK:
    case HTML_LIT:
    case HTML_NEXTID:
    case HTML_Q:
        return 1;
    default:
        return 0;  // paragraph styles, TITLE, BASE, AREA, MAP
    }
}

int HTML_EndTag(HtmlBuilder *builder, int element)
{
    if (!builder)
        return 0;
    HtmlBuilder *b = builder;
    switch (element) {
    case HTML_A:
        HTML_AnchorEnd(b);
        return 1;
    case HTML_B:
    case HTML_STRONG:
        HTML_CharFlagsOff(b, ELEM_CHAR_BOLD);
        return 1;
    case HTML_I:
    case HTML_EM:
    case HTML_CITE:
    case HTML_DFN:
        HTML_CharFlagsOff(b, ELEM_CHAR_ITALIC);
        return 1;
    case HTML_U:
        HTML_CharFlagsOff(b, ELEM_CHAR_UNDERLINE);
        return 1;
    case HTML_TT:
    case HTML_CODE:
    case HTML_SAMP:
    case HTML_VAR:
        HTML_CharFlagsOff(b, ELEM_CHAR_FIXED);
        return 1;
    case HTML_KBD:
        HTML_CharFlagsOff(b, ELEM_CHAR_FIXED | ELEM_CHAR_BOLD);
        return 1;
    case HTML_S:
    case HTML_STRIKE:
        HTML_CharFlagsOff(b, ELEM_CHAR_STRIKE);
        return 1;
    case HTML_CENTER:
        HTML_CenterEnd(b);
        return 1;
    case HTML_DL:
        HTML_DefinitionListEnd(b);
        return 1;
    case HTML_DIR:
    case HTML_MENU:
    case HTML_OL:
    case HTML_UL:
        HTML_ListEnd(b);
        return 1;
    case HTML_FONT:
        HTML_FontEnd(b);
        return 1;
    case HTML_FORM:
    case HTML_INPUT:
    case HTML_OPTION:
    case HTML_SELECT:
    case HTML_TEXTAREA:
        FormEnd(b, element);
        return 1;
    case HTML_HL:
        HTML_HighlightOff(b);
        return 1;
    case HTML_P:
        HTML_ParagraphEnd(b);
        return 1;
    case HTML_TABLE:
        HTML_TableEnd(b);
        return 1;
    case HTML_TR:
        HTML_TableRowEnd(b);
        return 1;
    case HTML_TD:
    case HTML_TH:
        HTML_TableCellEnd(b, element);
        return 1;
    case HTML_CAPTION:
        HTML_TableCaptionEnd(b);
        return 1;
    case HTML_TBODY:
    case HTML_THEAD:
    case HTML_TFOOT:
        HTML_TableSection(b, element, 0);
        return 1;
    default:
        return 0;
    }
}

// ---- A plain parser target ---------------------------------------------------

namespace {

constexpr int kTitleMax = 1024;

struct BuilderTarget {
    StructuredStream base;
    HtmlBuilder *builder;
    IntVector styles;    // open paragraph-style elements, innermost last
    int inTitle;
    ByteBuffer title;
    char *baseUrl;       // from BASE; NULL: the document's URL
};

BuilderTarget *TargetOf(StructuredStream *s)
{
    return reinterpret_cast<BuilderTarget *>(s);
}

void FreeTarget(BuilderTarget *t)
{
    IVEC_Free(&t->styles);
    BUF_Release(&t->title);
    MEM_Free(t->baseUrl);
    MEM_Free(t);
}

void TargetFree(StructuredStream *s)
{
    BuilderTarget *t = TargetOf(s);
    HTML_EndDocument(t->builder);
    FreeTarget(t);
}

void TargetAbort(StructuredStream *s, int)
{
    BuilderTarget *t = TargetOf(s);
    HTML_AbortDocument(t->builder);
    FreeTarget(t);
}

void TargetChar(StructuredStream *s, int c)
{
    BuilderTarget *t = TargetOf(s);
    if (t->inTitle) {
        if (t->title.length < kTitleMax)
            BUF_PutByte(&t->title, c & 0xFF);
        return;
    }
    HTML_AddChar(t->builder, c);
}

void TargetString(StructuredStream *s, const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
         *p; ++p)
        TargetChar(s, *p);
}

void TargetText(StructuredStream *s, const char *bytes, int length)
{
    BuilderTarget *t = TargetOf(s);
    if (t->inTitle) {
        for (int i = 0; bytes && i < length; ++i)
            TargetChar(s, static_cast<unsigned char>(bytes[i]));
        return;
    }
    HTML_AddText(t->builder, bytes, length);
}

void TargetBlock(StructuredStream *s, const char *bytes, int length)
{
    for (int i = 0; bytes && i < length; ++i)
        TargetChar(s, static_cast<unsigned char>(bytes[i]));
}

void TargetEntity(StructuredStream *s, int entity)
{
    const Dtd *dtd = DTD_Html();
    if (entity >= 0 && entity < dtd->entityCount)
        TargetString(s, dtd->entityTexts[entity]);
}

void TargetBlockDone(StructuredStream *s)
{
    HTML_ScrollToFragment(TargetOf(s)->builder);
}

const char *BaseOf(BuilderTarget *t)
{
    if (t->baseUrl)
        return t->baseUrl;
    Document *d = t->builder->document;
    return d && d->url ? d->url : "";
}

// Replaces values[i] by its resolved form (kept in *owned for freeing).
char *ResolveAll(const char *text, const char *base)
{
    return URL_Parse(text, base, URL_PART_ALL);
}

void TargetStart(StructuredStream *s, int element, const int *present, const char *const *given)
{
    BuilderTarget *t = TargetOf(s);
    HtmlBuilder *b = t->builder;
    const int slot = HTML_StyleSlotOf(element);
    if (slot >= 0) {
        IVEC_Push(&t->styles, element);
        HTML_SetStyle(b, slot);
        return;
    }
    if (element == HTML_TITLE) {
        t->inTitle = 1;
        BUF_Clear(&t->title);
        return;
    }
    if (element == HTML_BASE) {
        if (present[HTML_BASE_HREF] && given[HTML_BASE_HREF]) {
            char *copy = STR_Dup(given[HTML_BASE_HREF]);
            if (copy) {
                MEM_Free(t->baseUrl);
                t->baseUrl = copy;
            }
        }
        return;
    }

    const char *values[DTD_MAX_ATTRIBUTES];
    std::memcpy(values, given, sizeof values);
    const char *base = BaseOf(t);
    if (element == HTML_ISINDEX && (!present[HTML_ISINDEX_ACTION] || !values[HTML_ISINDEX_ACTION])) {
        HTML_AddIsIndex(b, base);
        return;
    }
    char *owned[2] = {};
    HTML_ResolveTagAddresses(element, present, values, base,
                             b->document ? b->document->url : base, ResolveAll, owned);
    HTML_StartTag(b, element, present, values);
    MEM_Free(owned[0]);
    MEM_Free(owned[1]);
}

int CurrentSlot(const BuilderTarget *t)
{
    int32_t top = IVEC_Top(&t->styles);
    return top >= 0 ? HTML_StyleSlotOf(top) : HTML_SLOT_NORMAL;
}

void TargetEnd(StructuredStream *s, int element)
{
    BuilderTarget *t = TargetOf(s);
    HtmlBuilder *b = t->builder;
    if (HTML_StyleSlotOf(element) >= 0) {
        // Closes it and whatever style opened inside it.
        for (int32_t i = t->styles.count - 1; i >= 0; --i) {
            if (t->styles.items[i] == element) {
                t->styles.count = i;
                break;
            }
        }
        HTML_SetStyle(b, CurrentSlot(t));
        return;
    }
    if (element == HTML_TITLE) {
        if (t->inTitle)
            HTML_SetTitle(b, BUF_Data(&t->title) ? BUF_Data(&t->title) : "");
        t->inTitle = 0;
        return;
    }
    if (!HTML_EndTag(b, element) && CurrentSlot(t) != b->style)
        HTML_SetStyle(b, CurrentSlot(t));
}

const StructuredClass kBuilderTargetClass = {
    "HTMLBuilder", TargetFree,  TargetAbort, TargetChar,   TargetString,    TargetBlock,
    TargetStart,   TargetEnd,   TargetEntity, nullptr,     TargetBlockDone,
};

}  // namespace

StructuredStream *HTML_NewBuilderTarget(HtmlBuilder *builder)
{
    if (!builder)
        return nullptr;
    auto *t = static_cast<BuilderTarget *>(MEM_Alloc(sizeof(BuilderTarget)));
    if (!t)
        return nullptr;
    t->base.structuredClass = &kBuilderTargetClass;
    t->builder = builder;
    SGML_SetTextRun(&kBuilderTargetClass, TargetText);
    return &t->base;
}
