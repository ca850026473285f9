// The "text/html" stream's ties to the window's documents.
#include <windows.h>

#include "core/mem.h"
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

}  // namespace

void HTML_InstallStreamPlatform()
{
    HtmlStreamHooks hooks = *HTML_GetStreamHooks();
    hooks.createBuilder = HTML_CreateBuilder;
    hooks.discardBuilder = DiscardBuilder;
    HTML_SetStreamHooks(&hooks);
    HTML_InstallStream();
}
