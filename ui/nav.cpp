// Opening URLs in browser windows, the page-load thread and the download
// thread.
#include "ui/nav.h"

#include <windows.h>

#include <cstring>
#include <ctime>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/document.h"
#include "net/request.h"
#include "net/url.h"

namespace {

// Load-thread states besides 0 (set up), 1 (the engine finished), 2 (images
// loaded) and -1 (abort).  The fetch is pushed one turn after the set-up, so
// that a thread killed before it first ran (the scheduler then runs state 0
// and aborts) never starts a transfer.
constexpr int kStateFetch = 3;

// A status text: a string-table prefix and at most NAV_URL_MAX characters of
// a URL shown without its credentials.
constexpr size_t kStatusSize = 256 + NAV_URL_MAX + 1;

const NavHooks &Hooks()
{
    return *NAV_GetHooks();
}

void RefreshBars(BrowserWindow *window)
{
    if (Hooks().refreshBars)
        Hooks().refreshBars(window);
}

void UpdateTitle(BrowserWindow *window)
{
    if (Hooks().updateTitle)
        Hooks().updateTitle(window);
}

void Reformat(BrowserWindow *window)
{
    if (Hooks().reformat)
        Hooks().reformat(window);
}

bool ResizedImageNeedsReformat(Document *document)
{
    return Hooks().restartAtResizedImage && Hooks().restartAtResizedImage(document);
}

void MarkVisited(Document *document)
{
    if (Hooks().markVisitedAnchors)
        Hooks().markVisitedAnchors(document);
}

void ShowFormControls(BrowserWindow *window, Document *document)
{
    if (Hooks().showFormControls)
        Hooks().showFormControls(window, document, 1);
}

void ResetImages(Document *document)
{
    if (Hooks().resetDocumentImages)
        Hooks().resetDocumentImages(document, 1);
}

bool Secret(const char *url)
{
    return url && Hooks().isSecretUrl && Hooks().isSecretUrl(url);
}

}  // namespace

void NAV_ShownUrl(char *shown, size_t size, const char *url)
{
    URL_ShownForm(shown, size, url, Secret(url) ? 1 : 0);
}

namespace {

// A referrer to send on: a URL that carries a password's query goes
// without its query.  NULL for NULL, or when memory runs out.
char *ReferrerCopy(const char *referrer)
{
    if (!referrer)
        return nullptr;
    return Secret(referrer) ? STR_DupN(referrer, std::strcspn(referrer, "?#")) : STR_Dup(referrer);
}

void AddGlobalHistory(const char *url, const char *title)
{
    if (!Hooks().addGlobalHistory || Secret(url))
        return;
    char shown[NAV_URL_MAX + 1];
    NAV_ShownUrl(shown, sizeof shown, url);
    Hooks().addGlobalHistory(shown, title, static_cast<int64_t>(std::time(nullptr)));
}

void ReportNoMemory(BrowserWindow *window)
{
    ERR_Report(window, NAV_TEXT_NO_MEMORY, nullptr, nullptr);
}

// Reports a text whose argument is a URL, shown without its credentials.
void ReportUrl(BrowserWindow *window, int textId, const char *url)
{
    char shown[NAV_URL_MAX + 1];
    NAV_ShownUrl(shown, sizeof shown, url);
    ERR_Report(window, textId, shown, nullptr);
}

void StatusText(char *buffer, size_t size, int textId, const char *url)
{
    RES_GetStringInto(textId, buffer, size);
    char shown[NAV_URL_MAX + 1];
    NAV_ShownUrl(shown, sizeof shown, url);
    STR_AppendN(buffer, size, shown, NAV_URL_MAX);
}

// A DDE-driven window keeps the quiet code of the engine's own reports, so
// navigation adds none.
bool ServesDde(const BrowserWindow *window)
{
    return window->kind == WIN_KIND_DDE_LOAD || window->ddeSerial != 0;
}

// Whether a failed transfer still needs its failure told to the user.
bool FailureUntold(const BrowserWindow *window, const Request *request)
{
    if (ServesDde(window))
        return false;
    return !(request && (request->flags & (REQ_FLAG_DECLINED | REQ_FLAG_FAILED)));
}

// Every finished load ends here.  The DDE answer goes last: it may close a
// window-less record.
int FinishLoad(BrowserWindow *window, long serial, int success)
{
    RefreshBars(window);
    MEM_Free(window->urlOverride);
    window->urlOverride = nullptr;
    if (Hooks().sendUrlEcho)
        Hooks().sendUrlEcho(window);
    // Only the request this load was started for: a newer DDE request has
    // its own load.
    if (serial && window->ddeSerial == serial && Hooks().sendLoadResult)
        Hooks().sendLoadResult(serial, window->id, success);
    return THR_FINISHED;
}

// ---- The job's parts ---------------------------------------------------------

void PopStatus(BrowserWindow *window, int *pushed)
{
    if (*pushed) {
        PROG_Pop(window);
        *pushed = 0;
    }
}

// The window's Request only borrows these; it must not keep a pointer to
// freed text.
void DropTarget(LoadJob *job)
{
    if (job->request && job->request->target == job->target)
        job->request->target = nullptr;
    REQ_FreeLoadTarget(job->target);
    job->target = nullptr;
}

void DropPostData(LoadJob *job)
{
    if (job->request && job->request->postData == job->postData)
        job->request->postData = nullptr;
    MEM_Free(job->postData);
    job->postData = nullptr;
}

void DropReferrer(LoadJob *job)
{
    if (job->request && job->request->referrer == job->referrer)
        job->request->referrer = nullptr;
    MEM_Free(job->referrer);
    job->referrer = nullptr;
}

void FreeLoadJobParts(LoadJob *job)
{
    DropPostData(job);
    DropReferrer(job);
    DropTarget(job);
}

// What one response leaves in a reused Request goes before the next fetch.
void ResetRequest(Request *request)
{
    request->sink = nullptr;
    request->flags = 0;
    request->contentLength = 0;
    request->lastModified = 0;
    request->expires = 0;
    request->contentType = 0;
    request->encoding = 0;
    request->charset = 0;
    request->boundary = 0;
    request->postData = nullptr;
    request->keepAlive = 0;
    request->saveAsName = nullptr;
    MEM_Free(request->localPath);
    request->localPath = nullptr;
    MEM_Free(request->headText);
    request->headText = nullptr;
    request->sourceText = nullptr;
    request->outputFormat = ATOM_Get("www/present");
}

// A document found in the cache that may not be shown (a reload, or it
// never completed) goes for good.
void DropCachedDocument(BrowserWindow *window, Document *document, int reloadImages)
{
    if (reloadImages)
        ResetImages(document);
    const bool current = window->document == document;
    // Out of the cache first: while the window still counts it, this cannot
    // free it, and the detach below then does.
    if (DOC_CacheRemove(window, document)) {
        if (current) {
            window->document = nullptr;
            window->menuElement = -1;
        }
        return;
    }
    if (current)
        DOC_DetachFromWindow(document, window);
}

void ScrollToTarget(BrowserWindow *window, Document *document, const LoadTarget *target)
{
    const char *fragment = target ? target->currentFragment : nullptr;
    if (fragment) {
        int32_t element = NAV_FindAnchor(document, fragment);
        if (Hooks().scrollToElement)
            Hooks().scrollToElement(window, element < 0 ? 0 : element);
    } else if (Hooks().scrollTo) {
        Hooks().scrollTo(window, document->savedScrollX, document->savedScrollY);
    }
}

// NAV_LoadTarget with the referrer copy already made (owned).  With
// `inheritStatus` the new load takes over the caller's status frame, so a
// moved load keeps its window busy (and its DDE progress open) until the new
// location has loaded.
int DecideLoad(BrowserWindow *window, LoadTarget *target, int addToHistory, int postKind,
                int reload, int reloadImages, char *postData, char *referrer, int inheritStatus)
{
    if (!window || !target || !target->currentUrl) {
        REQ_FreeLoadTarget(target);
        MEM_Free(postData);
        MEM_Free(referrer);
        return NAV_LOAD_FAILED;
    }
    window->presentedType = 0;
    const char *url = target->currentUrl;

    if (window->documentCache.buckets) {
        // Without memory for the key the cache is only passed over.
        if (char *key = DOC_MakeCacheKey(url, postKind != 0, postData)) {
            void *data = nullptr;
            int index = HASH_Find(&window->documentCache, key, nullptr, &data);
            MEM_Free(key);
            auto *document = index >= 0 ? static_cast<Document *>(data) : nullptr;
            if (document && (reload || !document->complete)) {
                DropCachedDocument(window, document, reloadImages);
                document = nullptr;
            }
            if (document) {
                if (document == window->document)
                    NAV_ShowSameDocument(window, target);
                else
                    NAV_ShowCachedDocument(window, target, index, reloadImages, addToHistory,
                                           postKind, postData);
                MEM_Free(postData);
                MEM_Free(referrer);
                REQ_FreeLoadTarget(target);
                return NAV_LOAD_SHOWN;
            }
        }
    }

    if (!reload && ((Hooks().activateViewer && Hooks().activateViewer(url))
                    || (Hooks().activateSoundPlayer && Hooks().activateSoundPlayer(url)))) {
        MEM_Free(postData);
        MEM_Free(referrer);
        REQ_FreeLoadTarget(target);
        window->ddeSerial = 0;
        return NAV_LOAD_SHOWN;
    }

    auto *job = static_cast<LoadJob *>(MEM_Alloc(sizeof(LoadJob)));
    if (job) {
        job->target = target;
        job->addToHistory = addToHistory;
        job->postKind = postKind;
        job->reload = reload;
        job->reloadImages = reloadImages;
        job->postData = postData;
        job->referrer = referrer;
        job->ddeSerial = window->ddeSerial;
        job->statusPushed = inheritStatus;
        job->outcome = REQ_FAILED;
    }
    if (!job || !THR_Create(NAV_LoadThread, job, window)) {
        ReportNoMemory(window);
        MEM_Free(job);
        MEM_Free(postData);
        MEM_Free(referrer);
        REQ_FreeLoadTarget(target);
        return NAV_LOAD_FAILED;
    }
    return NAV_LOAD_STARTED;
}

// ---- Load thread states --------------------------------------------------------

int AbortPageLoad(BrowserWindow *window, LoadJob *job);

int SetUpPageLoad(BrowserWindow *window, LoadJob *job)
{
    if (!window || !job->target) {
        FreeLoadJobParts(job);
        return THR_FINISHED;
    }
    char text[kStatusSize];
    StatusText(text, sizeof text, NAV_TEXT_ACCESSING, job->target->currentUrl);
    if (job->statusPushed) {
        PROG_SetText(window, PROG_LEVEL_BUSY, text);
    } else {
        PROG_Push(window, PROG_LEVEL_BUSY, text);  // a failed push still wants its pop
        job->statusPushed = 1;
    }

    Request *request = job->postKind ? window->postRequest : window->pageRequest;
    if (!request) {
        ReportNoMemory(window);
        return THR_ABORT;
    }
    job->request = request;
    // The form Request is reset too: a flag left by the last submission
    // (declined, from the cache) must not change how this one ends.
    ResetRequest(request);
    if (job->postKind) {
        request->method = REQ_METHOD_POST;
        request->contentType = ATOM_Get("application/x-www-form-urlencoded");
        request->postData = job->postData;
    } else {
        request->method = REQ_METHOD_GET;
    }
    request->target = job->target;
    request->referrer = job->referrer;
    if (job->addToHistory)
        request->flags |= REQ_FLAG_HISTORY;
    if (job->reload)
        request->flags |= REQ_FLAG_RELOAD;
    job->documentBefore = window->document;
    job->movesAtStart = job->target->moves;
    return kStateFetch;
}

int FetchPage(BrowserWindow *window, LoadJob *job)
{
    auto *args = static_cast<LoadArgs *>(MEM_Alloc(sizeof(LoadArgs)));
    if (!args) {
        ReportNoMemory(window);
        return THR_ABORT;
    }
    args->request = job->request;
    args->outcome = &job->outcome;
    job->outcome = REQ_FAILED;
    if (THR_Call(PROTO_StartLoad, args) < 0) {  // reported by the scheduler
        MEM_Free(args);
        return THR_ABORT;
    }
    return 1;
}

int FollowMove(BrowserWindow *window, LoadJob *job)
{
    DropPostData(job);
    LoadTarget *target = job->target;
    // A move the protocol did not count still counts, or a server that
    // moves a page to itself would be followed for ever.
    if (target->moves <= job->movesAtStart)
        target->moves = job->movesAtStart + 1;
    if (target->moves > REQ_MAX_MOVES) {
        ReportUrl(window, NAV_TEXT_TOO_MANY_MOVES, target->currentUrl);
        PopStatus(window, &job->statusPushed);
        DropTarget(job);
        return FinishLoad(window, job->ddeSerial, 0);
    }

    char title[256];
    RES_GetStringInto(NAV_TEXT_MOVED, title, sizeof title);
    AddGlobalHistory(target->requestedUrl, title);

    // The next load owns the target, and the status frame with it.
    if (job->request && job->request->target == target)
        job->request->target = nullptr;
    job->target = nullptr;
    const int inherit = job->statusPushed;
    int result = DecideLoad(window, target, job->addToHistory, 0, job->reload, job->reloadImages,
                             nullptr, nullptr, inherit);
    if (result == NAV_LOAD_STARTED) {
        job->statusPushed = 0;  // the new load pops it
        return THR_FINISHED;    // and sends the end notices
    }
    PopStatus(window, &job->statusPushed);
    return FinishLoad(window, job->ddeSerial, result == NAV_LOAD_SHOWN ? 1 : 0);
}

int PageDelivered(BrowserWindow *window, LoadJob *job)
{
    job->failed = job->request && (job->request->flags & REQ_FLAG_FAILED) ? 1 : 0;
    Document *document = window->document;
    // Told by the request, not by comparing with the page from before: that
    // one may have been freed and its address given to the new page.
    const bool fresh =
        document && job->request && (job->request->flags & REQ_FLAG_NEW_DOCUMENT);
    if (fresh) {
        if (job->reloadImages)
            ResetImages(document);
        if (g_prefs.reformatHandling)
            ShowFormControls(window, document);
    }
    DropPostData(job);
    if (fresh && window->view) {
        UpdateTitle(window);
        if (g_prefs.reformatHandling)
            Reformat(window);
        if (Hooks().pushImageLoad
            && Hooks().pushImageLoad(window, g_prefs.displayInlineImages, job->reloadImages) < 0)
            return THR_ABORT;
        return 2;
    }
    // Nothing new in the window: the body went to a viewer, a helper or a
    // file, which the requester hears as done, unless it failed or the user
    // declined to save it.
    const bool handedOn = !job->failed && job->request
                          && !(job->request->flags & REQ_FLAG_DECLINED);
    PopStatus(window, &job->statusPushed);
    DropTarget(job);
    return FinishLoad(window, job->ddeSerial,
                      fresh && !job->failed ? 1 : handedOn ? NAV_LOAD_HANDED_ON : 0);
}

int PageFailed(BrowserWindow *window, LoadJob *job)
{
    DropPostData(job);
    if (FailureUntold(window, job->request))
        ReportUrl(window, NAV_TEXT_LOAD_FAILED, job->target->requestedUrl);
    if (window->view)
        InvalidateRect(window->view, nullptr, TRUE);
    PopStatus(window, &job->statusPushed);
    DropTarget(job);
    return FinishLoad(window, job->ddeSerial, 0);
}

int PageLoaded(BrowserWindow *window, LoadJob *job)
{
    if (Request *request = job->request) {
        MEM_Free(request->headText);
        request->headText = nullptr;
        request->flags &= ~REQ_FLAG_HISTORY;
    }
    DropReferrer(job);
    PROG_SetText(window, -1, "");
    if (!job->target)
        return AbortPageLoad(window, job);
    switch (job->outcome) {
    case REQ_MOVED:
        return FollowMove(window, job);
    case REQ_DONE:
        return PageDelivered(window, job);
    default:
        return PageFailed(window, job);
    }
}

int ImagesLoaded(BrowserWindow *window, LoadJob *job)
{
    if (window->kept.kind == WIN_KEPT_HTTP)
        WIN_CloseKeptConnection(&window->kept);
    if (Document *document = window->document) {
        if (!g_prefs.reformatHandling || ResizedImageNeedsReformat(document))
            Reformat(window);
        if (!g_prefs.reformatHandling)
            ShowFormControls(window, document);
    }
    PopStatus(window, &job->statusPushed);
    DropTarget(job);
    return FinishLoad(window, job->ddeSerial, job->failed ? 0 : 1);
}

int AbortPageLoad(BrowserWindow *window, LoadJob *job)
{
    if (!window) {
        FreeLoadJobParts(job);
        return THR_FINISHED;
    }
    if (Document *document = window->document) {
        if (ResizedImageNeedsReformat(document))
            Reformat(window);
        ShowFormControls(window, document);
    }
    if (job->request)
        job->request->flags &= ~REQ_FLAG_HISTORY;
    PopStatus(window, &job->statusPushed);
    FreeLoadJobParts(job);
    // Stopped before it ended: no document of its own to answer with.
    return FinishLoad(window, job->ddeSerial, 0);
}

// ---- Download thread ----------------------------------------------------------

void FreeDownloadParts(DownloadJob *job)
{
    REQ_FreeLoadTarget(job->target);
    job->target = nullptr;
    REQ_Free(job->request);
    job->request = nullptr;
    MEM_Free(job->url);
    job->url = nullptr;
    MEM_Free(job->referrer);
    job->referrer = nullptr;
    MEM_Free(job->fileName);
    job->fileName = nullptr;
}

int SetUpDownload(BrowserWindow *window, DownloadJob *job)
{
    if (!window) {
        FreeDownloadParts(job);
        return THR_FINISHED;
    }
    if (!job->url || !*job->url) {
        ERR_Report(window, NAV_TEXT_NO_URL, nullptr, nullptr);
        FreeDownloadParts(job);
        return FinishLoad(window, job->ddeSerial, 0);
    }
    job->target = REQ_NewLoadTarget(job->url);
    if (!job->target) {
        ReportNoMemory(window);
        FreeDownloadParts(job);
        return FinishLoad(window, job->ddeSerial, 0);
    }
    const int format = ATOM_Get("www/unknown");
    job->request = format ? REQ_NewWithFormat(format) : nullptr;
    if (!job->request) {
        ReportNoMemory(window);
        return THR_ABORT;
    }
    job->request->referrer = job->referrer;
    job->request->target = job->target;
    job->request->flags |= REQ_FLAG_RAW;
    job->request->saveAsName = job->fileName;

    char text[kStatusSize];
    StatusText(text, sizeof text, NAV_TEXT_DOWNLOADING, job->target->currentUrl);
    PROG_Push(window, PROG_LEVEL_BUSY, text);
    job->statusPushed = 1;
    return kStateFetch;
}

int FetchDownload(BrowserWindow *window, DownloadJob *job)
{
    auto *args = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
    if (!args) {
        ReportNoMemory(window);
        return THR_ABORT;
    }
    args->request = job->request;
    args->result = &job->outcome;
    job->outcome = 0;
    if (THR_Call(PROTO_LoadWithRedirect, args) < 0) {
        MEM_Free(args);
        return THR_ABORT;
    }
    return 1;
}

}  // namespace

// ---- Opening a URL ---------------------------------------------------------------

void NAV_NoteUrl(BrowserWindow *window, const char *url)
{
    if (!Hooks().noteUrl || !url)
        return;
    if (Secret(url)) {
        char shown[NAV_URL_MAX + 1];
        NAV_ShownUrl(shown, sizeof shown, url);
        Hooks().noteUrl(window, shown);
    } else {
        Hooks().noteUrl(window, url);
    }
}

int NAV_OpenURL(BrowserWindow *window, const char *url, int addToHistory, int postKind, int reload,
                int reloadImages, char *postData, const char *referrer)
{
    if (!window) {
        MEM_Free(postData);
        return -1;
    }
    if (!url || !*url) {
        ERR_Report(window, NAV_TEXT_NO_URL, nullptr, nullptr);
        MEM_Free(postData);
        RefreshBars(window);
        return -1;
    }
    NAV_NoteUrl(window, url);

    // Copied before the window's threads go: the URL or the referrer may be
    // text that the load being killed owns (Back passes the page request's
    // referrer).
    char working[NAV_URL_BUFFER];
    const char *base = "";
    if (url[0] == '#') {
        if (!window->document) {
            ERR_Report(window, NAV_TEXT_NO_URL, nullptr, nullptr);
            MEM_Free(postData);
            return -1;
        }
        base = window->document->url ? window->document->url : "";
    }
    if (std::strlen(base) + std::strlen(url) > NAV_URL_MAX) {
        char whole[NAV_URL_BUFFER];
        STR_CopyN(whole, base, NAV_URL_MAX);
        STR_AppendN(whole, sizeof whole, url, NAV_URL_MAX);
        char shown[NAV_URL_SHOWN + 1];
        NAV_ShownUrl(shown, sizeof shown, whole);
        ERR_Report(window, NAV_TEXT_TOO_LONG, shown, nullptr);
        MEM_Free(postData);
        RefreshBars(window);
        return -1;
    }
    STR_CopyN(working, base, NAV_URL_MAX);
    STR_AppendN(working, NAV_URL_MAX + 1, url, NAV_URL_MAX);
    char *referrerCopy = nullptr;
    if (referrer && !(referrerCopy = ReferrerCopy(referrer))) {
        ReportNoMemory(window);
        MEM_Free(postData);
        return -1;
    }

    THR_KillOwner(window);

    NAV_CompleteURL(working, sizeof working);
    NAV_NormalizeURL(working, sizeof working);
    if (!working[0]) {  // nothing but blanks
        ERR_Report(window, NAV_TEXT_NO_URL, nullptr, nullptr);
        MEM_Free(postData);
        MEM_Free(referrerCopy);
        RefreshBars(window);
        return -1;
    }
    LoadTarget *target = REQ_NewLoadTarget(working);
    if (!target) {
        ReportNoMemory(window);
        MEM_Free(postData);
        MEM_Free(referrerCopy);
        return -1;
    }
    int result = DecideLoad(window, target, addToHistory, postKind, reload, reloadImages, postData,
                             referrerCopy, 0);
    return result == NAV_LOAD_FAILED ? -1 : 0;
}

int NAV_LoadTarget(BrowserWindow *window, LoadTarget *target, int addToHistory, int postKind,
                   int reload, int reloadImages, char *postData, const char *referrer)
{
    char *referrerCopy = nullptr;
    if (referrer && !(referrerCopy = ReferrerCopy(referrer))) {
        ReportNoMemory(window);
        REQ_FreeLoadTarget(target);
        MEM_Free(postData);
        return NAV_LOAD_FAILED;
    }
    return DecideLoad(window, target, addToHistory, postKind, reload, reloadImages, postData,
                       referrerCopy, 0);
}

void NAV_ShowSameDocument(BrowserWindow *window, const LoadTarget *target)
{
    if (!window || !window->document)
        return;
    Document *document = window->document;
    window->ddeSerial = 0;
    MarkVisited(document);
    ScrollToTarget(window, document, target);
}

void NAV_ShowCachedDocument(BrowserWindow *window, const LoadTarget *target, int cacheIndex,
                            int reloadImages, int addToHistory, int postKind,
                            const char *postData)
{
    if (!window || !target)
        return;
    void *data = nullptr;
    if (HASH_GetEntry(&window->documentCache, cacheIndex, nullptr, nullptr, &data) < 0 || !data)
        return;
    auto *document = static_cast<Document *>(data);

    // Entered again as the newest entry, so that it is the last to go.  On a
    // memory failure it is in no cache and its last release frees it.
    if (char *key = DOC_MakeCacheKey(target->currentUrl, postKind != 0, postData)) {
        DOC_CacheInsertKey(&window->documentCache, window, g_prefs.documentCacheSize, key,
                           document);
        MEM_Free(key);
    }

    if (window->document && window->document != document)
        DOC_DetachFromWindow(window->document, window);
    DOC_AttachToWindow(document, window);
    MarkVisited(document);

    if (reloadImages)
        ResetImages(document);
    else
        window->ddeSerial = 0;
    if (window->view) {
        UpdateTitle(window);
        Reformat(window);
        // A page laid out before at this width lays out to the same lines,
        // so the layout sees nothing new to paint: the view still shows
        // the page it replaced.
        InvalidateRect(window->view, nullptr, TRUE);
    }
    ScrollToTarget(window, document, target);

    if (addToHistory) {
        if (Hooks().addNavEntry)
            Hooks().addNavEntry(window, document->url, postKind, postData);
        AddGlobalHistory(document->url, document->title);
    }
    // The URL bar's text and Back and Forward follow the page shown.
    RefreshBars(window);
}

// ---- Threads -----------------------------------------------------------------------

int NAV_LoadThread(BrowserWindow *window, int state, void **argument)
{
    auto *job = static_cast<LoadJob *>(*argument);
    if (!job)
        return THR_FINISHED;
    if (!window && state != 0)
        state = THR_ABORT;
    switch (state) {
    case 0:
        return SetUpPageLoad(window, job);
    case kStateFetch:
        return FetchPage(window, job);
    case 1:
        return PageLoaded(window, job);
    case 2:
        return ImagesLoaded(window, job);
    default:
        return AbortPageLoad(window, job);
    }
}

int NAV_StartImageLoading(BrowserWindow *window, int state, void **argument)
{
    auto *job = static_cast<NavImageJob *>(*argument);
    if (!window && job)
        window = job->window;
    if (!window)
        return THR_FINISHED;
    if (state == 0 && Hooks().pushImageLoad) {
        const int imagesOn = job ? job->imagesOn : g_prefs.displayInlineImages;
        const int reloadImages = job ? job->reloadImages : 0;
        return Hooks().pushImageLoad(window, imagesOn, reloadImages) < 0 ? THR_ABORT : 1;
    }
    if (window->document && ResizedImageNeedsReformat(window->document))
        Reformat(window);
    RefreshBars(window);
    return THR_FINISHED;
}

int NAV_DownloadThread(BrowserWindow *window, int state, void **argument)
{
    auto *job = static_cast<DownloadJob *>(*argument);
    if (!job)
        return THR_FINISHED;
    if (!window) {
        FreeDownloadParts(job);
        return THR_FINISHED;
    }
    switch (state) {
    case 0:
        return SetUpDownload(window, job);
    case kStateFetch:
        return FetchDownload(window, job);
    case 1: {
        PopStatus(window, &job->statusPushed);
        const int saved = job->outcome ? 1 : 0;
        if (!saved && FailureUntold(window, job->request))
            ReportUrl(window, NAV_TEXT_LOAD_FAILED, job->url);
        FreeDownloadParts(job);
        return FinishLoad(window, job->ddeSerial, saved);
    }
    default:
        PopStatus(window, &job->statusPushed);
        FreeDownloadParts(job);
        return FinishLoad(window, job->ddeSerial, 0);
    }
}

DownloadJob *NAV_NewDownloadJob(BrowserWindow *window, const char *url, const char *referrer,
                                const char *fileName, long extra)
{
    if (!url)
        return nullptr;
    auto *job = static_cast<DownloadJob *>(MEM_Alloc(sizeof(DownloadJob)));
    if (!job)
        return nullptr;
    job->url = STR_Dup(url);
    job->referrer = ReferrerCopy(referrer);
    job->fileName = fileName ? STR_Dup(fileName) : nullptr;
    job->extra = extra;
    job->ddeSerial = window ? window->ddeSerial : 0;
    if (!job->url || (referrer && !job->referrer) || (fileName && !job->fileName)) {
        NAV_FreeDownloadJob(job);
        return nullptr;
    }
    return job;
}

void NAV_FreeDownloadJob(DownloadJob *job)
{
    if (!job)
        return;
    FreeDownloadParts(job);
    MEM_Free(job);
}
