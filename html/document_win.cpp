// The document routines that read the window record, the preferences and
// the screen.
#include <windows.h>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/document.h"
#include "net/request.h"

namespace {

int32_t ScreenPixelsPerInch()
{
    HDC dc = GetDC(nullptr);
    if (!dc)
        return 96;
    int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi > 0 ? ppi : 96;
}

uint8_t DisplayTextSize()
{
    return static_cast<uint8_t>(PREF_FontPointSize(g_prefs.displayTextSize));
}

}  // namespace

Document *DOC_Create(BrowserWindow *window, Request *request, ByteBuffer *source)
{
    const DocumentHooks *hooks = DOC_GetHooks();
    const bool takeOverride = window && window->urlOverride;
    const char *requestUrl =
        request && request->target ? request->target->currentUrl : nullptr;
    Document *document = DOC_New(takeOverride ? nullptr : requestUrl);
    if (!document)
        return nullptr;
    if (takeOverride) {
        // The address of a "WWW_ShowFile" request is taken over only once the
        // document exists, so a failure leaves it in the window.
        MEM_Free(document->url);
        document->url = window->urlOverride;
        window->urlOverride = nullptr;
    }

    document->source = source;
    document->styleSheet = hooks->currentStyleSheet ? hooks->currentStyleSheet() : nullptr;
    document->textSize = DisplayTextSize();
    document->charset = DOC_DefaultCharset();
    document->anchorColor = g_prefs.anchorColor;
    document->visitedColor = g_prefs.visitedAnchorColor;
    document->activeColor = g_prefs.activeAnchorColor;
    document->textColor = PREF_GetTextColor();
    document->backgroundColor = PREF_GetBackgroundColor();
    document->pixelsPerInch = ScreenPixelsPerInch();

    const uint32_t requestFlags = request ? request->flags : 0;
    const int isPost = request && request->method == REQ_METHOD_POST;
    const char *postData = isPost ? request->postData : nullptr;
    document->flags |= requestFlags & (DOC_FLAG_FROM_CACHE | DOC_FLAG_SOURCE_VIEW);
    if (!window)
        return document;

    if (request)
        request->flags |= REQ_FLAG_NEW_DOCUMENT;
    if (!(requestFlags & REQ_FLAG_SOURCE_WINDOW))
        DOC_CacheInsert(window, document->url, isPost, postData, document);
    if (window->document)
        DOC_DetachFromWindow(window->document, window);
    DOC_AttachToWindow(document, window);

    if (requestFlags & REQ_FLAG_HISTORY) {
        if (hooks->addNavEntry)
            hooks->addNavEntry(window, document->url, isPost, postData);
        DOC_AddGlobalHistory(document->url, nullptr);
    }
    if (hooks->refreshBars)
        hooks->refreshBars(window);
    return document;
}

void DOC_AttachToWindow(Document *document, BrowserWindow *window)
{
    if (!document || !window)
        return;
    const DocumentHooks *hooks = DOC_GetHooks();
    if (window->document != document) {
        // A window holds one reference: an old current document it still
        // shows would otherwise never be released.
        if (window->document)
            DOC_DetachFromWindow(window->document, window);
        ++document->refCount;
        window->document = document;
        // A context menu opened on the page before names an element of
        // that page: its command is dropped.
        window->menuElement = -1;
        window->scrollX = document->savedScrollX;
        window->scrollY = document->savedScrollY;
        window->firstScreenDue = 1;
    }
    // A page still to be parsed names its title in its first block as a
    // rule: the caption then changes once, not to the URL and again to the
    // title (each change redraws the frame).  It waits at most until the
    // view first shows the page, or the load ends.
    if (hooks->updateTitle) {
        if (document->title)
            hooks->updateTitle(window);
        else
            window->titleDue = 1;
    }
    if (hooks->showFormControls)
        hooks->showFormControls(window, document, 1);
}

void DOC_DetachFromWindow(Document *document, BrowserWindow *window)
{
    // Only the window's own current document holds a reference to drop.
    if (!document || !window || window->document != document)
        return;
    const DocumentHooks *hooks = DOC_GetHooks();
    if (window->view && hooks->showFormControls)
        hooks->showFormControls(window, document, 0);
    document->savedScrollX = window->scrollX;
    document->savedScrollY = window->scrollY;
    window->document = nullptr;
    window->menuElement = -1;
    DOC_Release(window, document);
}

int DOC_CacheInsert(BrowserWindow *window, const char *url, int isPost, const char *postData,
                    Document *document)
{
    if (!window || !document)
        return -1;
    char *key = DOC_MakeCacheKey(url, isPost, postData);
    if (!key)
        return -1;
    int result = DOC_CacheInsertKey(&window->documentCache, window, g_prefs.documentCacheSize,
                                    key, document);
    MEM_Free(key);
    return result;
}

void DOC_FreeWindowCache(BrowserWindow *window)
{
    if (!window)
        return;
    if (window->document)
        DOC_DetachFromWindow(window->document, window);
    DOC_CacheFreeAll(&window->documentCache, window);
}

int DOC_DefaultCharset()
{
    int atom = g_prefs.defaultCharset[0] ? ATOM_Get(g_prefs.defaultCharset) : 0;
    return atom ? atom : ATOM_Get("iso-8859-1");
}

void DOC_ApplyFontChange()
{
    const uint8_t size = DisplayTextSize();
    // Shown documents too: a source view or a document its cache let go is
    // in no cache.
    for (BrowserWindow *window = WIN_FirstRecord(); window; window = window->next) {
        for (int i = 0; i < HASH_Count(&window->documentCache); ++i) {
            void *data = nullptr;
            HASH_GetEntry(&window->documentCache, i, nullptr, nullptr, &data);
            DOC_ForgetFonts(static_cast<Document *>(data), size);
        }
        DOC_ForgetFonts(window->document, size);
    }
    const DocumentHooks *hooks = DOC_GetHooks();
    for (BrowserWindow *window = WIN_FirstRecord(); window; window = window->next) {
        if (!window->document)
            continue;
        if (hooks->reformatAll)
            hooks->reformatAll(window);
        if (hooks->nudgeCursor)
            hooks->nudgeCursor(window);
    }
}
