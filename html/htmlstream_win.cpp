// The "text/html" stream's ties to the window's documents.
#include <windows.h>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/htmlstream.h"

namespace {

// The parser of a new page could not be made: the empty document goes
// again, so the window is not left showing a page that never loads.
void DiscardBuilder(HtmlBuilder *builder)
{
    if (!builder)
        return;
    Document *document = builder->document;
    BrowserWindow *window = builder->window;
    HTML_FreeBuilder(builder);
    if (!document)
        return;
    if (window && window->document == document) {
        DOC_DetachFromWindow(document, window);  // incomplete: destroyed with its last window
        return;
    }
    if (document->refCount <= 0 && !document->cache) {
        DOC_Destroy(window, document);
        MEM_Free(document);
    }
}

constexpr int kPageCutText = 20160;

size_t DocumentMemoryLimit()
{
    const int kilobytes = g_prefs.documentMemoryKilobytes;
    return kilobytes > 0 ? static_cast<size_t>(kilobytes) * 1024 : 0;
}

// The page's address is left out: it may carry a form's secrets, and the
// report is the window's own, beside the page it speaks of.
void ReportPageCut(BrowserWindow *window, const char *, size_t limit)
{
    char text[ERR_TEXT_MAX + 1];
    const long kilobytes = static_cast<long>(limit / 1024);
    ERR_FormatMessage(text, sizeof text, kPageCutText, nullptr, 0, &kilobytes, 1);
    ERR_Report(window, ERR_ID_CARRIER, text, "");
}

}  // namespace

void HTML_InstallStreamPlatform()
{
    HtmlStreamHooks hooks = *HTML_GetStreamHooks();
    hooks.createBuilder = HTML_CreateBuilder;
    hooks.discardBuilder = DiscardBuilder;
    hooks.documentMemoryLimit = DocumentMemoryLimit;
    hooks.reportPageCut = ReportPageCut;
    HTML_SetStreamHooks(&hooks);
    HTML_InstallStream();
}
