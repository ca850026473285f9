// The builder's ties to the window record, the status stack, the
// preferences and the string table.
#include <windows.h>

#include "core/error.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "net/request.h"

namespace {

void LowerBusyLevel(BrowserWindow *window)
{
    // Only a level above PROG_LEVEL_PARTS is brought down to it. A window at or below that level
    // keeps what it has, and the status depth is passed on unchanged.
    if (PROG_GetLevel(window) > PROG_LEVEL_PARTS)
        PROG_SetLevels(window, PROG_LEVEL_PARTS, window->statusDepth);
}

int ReformatHandling()
{
    return g_prefs.reformatHandling != 0;
}

void ReportError(BrowserWindow *window, int id)
{
    ERR_Report(window, id, nullptr, nullptr);
}

}  // namespace

void HTML_InstallBuilderPlatform()
{
    // Starts from a copy of the installed hooks, so the fields not set here keep their values when
    // the whole record is written back.
    HtmlBuilderHooks hooks = *HTML_GetBuilderHooks();
    hooks.lowerBusyLevel = LowerBusyLevel;
    hooks.reformatHandling = ReformatHandling;
    hooks.isAnchorVisited = PREF_IsAnchorVisited;
    hooks.reportError = ReportError;
    hooks.text = RES_GetString;
    HTML_SetBuilderHooks(&hooks);
}

HtmlBuilder *HTML_CreateBuilder(BrowserWindow *window, Request *request, StructuredStream *,
                                ByteBuffer *source)
{
    const int enterHistory = request && (request->flags & REQ_FLAG_HISTORY) ? 1 : 0;
    const char *fragment =
        request && request->target ? request->target->currentFragment : nullptr;
    HtmlBuilder *builder = HTML_NewBuilder(window, enterHistory, fragment);
    if (!builder)
        return nullptr;
    // The old page is detached only once a builder exists, so a failed HTML_NewBuilder leaves it
    // in the window. It must go before DOC_AttachToWindow ties the new document to the same
    // window.
    if (window && window->document)
        DOC_DetachFromWindow(window->document, window);
    Document *document = DOC_Create(window, request, source);
    if (!document) {
        HTML_FreeBuilder(builder);
        return nullptr;
    }
    HTML_BuilderSetDocument(builder, document);
    DOC_AttachToWindow(document, window);
    return builder;
}
