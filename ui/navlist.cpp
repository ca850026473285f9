// The back/forward list, Set Home Page, downloads, the HTTP header fetch for
// DDE clients and the View Source window.
#include "ui/navlist.h"

#include <windows.h>

#include <cstring>

#include "core/buffer.h"
#include "core/error.h"
#include "core/hash.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/document.h"
#include "net/filewriter.h"
#include "net/request.h"
#include "net/url.h"
#include "ui/app.h"
#include "ui/nav.h"
#include "ui/toolbar.h"
#include "ui/view.h"

namespace {

// States of the two fetch threads besides 0 (set up), 1 (the engine
// finished) and -1 (abort): the fetch is pushed one turn after the set-up,
// as the page load does, so a thread killed before it ran starts nothing.
constexpr int kStateFetch = 3;
constexpr size_t kStatusSize = 256 + NAV_URL_MAX + 1;

NavHeadResultSender g_sendHeadResult;
int (*g_askDownload)(BrowserWindow *, const char *, char *, size_t);

void RefreshBars(BrowserWindow *window)
{
    if (NAV_GetHooks()->refreshBars)
        NAV_GetHooks()->refreshBars(window);
}

void ReportNoMemory(BrowserWindow *window)
{
    ERR_Report(window, NAV_TEXT_NO_MEMORY, nullptr, nullptr);
}

// The URL as people may see it: without a login.
void ReportUrl(BrowserWindow *window, int textId, const char *url)
{
    char shown[NAV_URL_MAX + 1];
    NAV_ShownUrl(shown, sizeof shown, url ? url : "");
    ERR_Report(window, textId, shown, nullptr);
}

void FreeEntry(NavEntry *entry)
{
    if (!entry)
        return;
    MEM_Free(entry->url);
    MEM_Free(entry->postData);
    MEM_Free(entry);
}

NavEntry *EntryAt(const BrowserWindow *window, int index)
{
    return static_cast<NavEntry *>(LIST_ObjectAt(window->history, index));
}

// Opens the current entry; moving through the list never changes it.
void OpenCurrent(BrowserWindow *window, int reload)
{
    const NavEntry *entry = EntryAt(window, window->historyIndex);
    if (!entry)
        return;
    char *post = nullptr;
    if (entry->postData && !(post = STR_Dup(entry->postData))) {
        ReportNoMemory(window);
        return;
    }
    const char *referrer = window->pageRequest ? window->pageRequest->referrer : nullptr;
    NAV_OpenURL(window, entry->url, 0, entry->kind, reload, reload, post, referrer);
}

// A working copy of a URL for the fetch threads: at most NAV_URL_MAX
// characters (a longer one is refused, never cut), normalised.  NULL after
// a report.
char *WorkingUrl(BrowserWindow *window, const char *url)
{
    if (!url || !*url) {
        ERR_Report(window, NAV_TEXT_NO_URL, nullptr, nullptr);
        RefreshBars(window);
        return nullptr;
    }
    if (std::strlen(url) > NAV_URL_MAX) {
        char shown[NAV_URL_SHOWN + 1];
        NAV_ShownUrl(shown, sizeof shown, url);
        ERR_Report(window, NAV_TEXT_TOO_LONG, shown, nullptr);
        RefreshBars(window);
        return nullptr;
    }
    auto *working = static_cast<char *>(MEM_Alloc(NAV_URL_BUFFER));
    if (!working) {
        ReportNoMemory(window);
        return nullptr;
    }
    STR_CopyN(working, url, NAV_URL_MAX);
    NAV_NormalizeURL(working, NAV_URL_BUFFER);
    return working;
}

// A redirect-following fetch of the request as a child of the running
// thread: kState 1 resumes once it ends.  THR_ABORT when memory runs out.
int PushFetch(BrowserWindow *window, Request *request, int *outcome)
{
    auto *args = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
    if (!args) {
        ReportNoMemory(window);
        return THR_ABORT;
    }
    args->request = request;
    args->result = outcome;
    *outcome = 0;
    if (THR_Call(PROTO_LoadWithRedirect, args) < 0) {
        MEM_Free(args);
        return THR_ABORT;
    }
    return 1;
}

// The target and the request of a fetch, with the built-in conversions and
// the output format; false when memory ran out.
bool MakeFetch(NavFetch *fetch, const char *format)
{
    fetch->target = REQ_NewLoadTarget(fetch->url);
    const int atom = ATOM_Get(format);
    fetch->request = fetch->target && atom ? REQ_NewWithFormat(atom) : nullptr;
    if (fetch->request)
        fetch->request->target = fetch->target;
    return fetch->request != nullptr;
}

void FreeFetch(NavFetch *fetch)
{
    REQ_FreeLoadTarget(fetch->target);
    fetch->target = nullptr;
    REQ_Free(fetch->request);
    fetch->request = nullptr;
    MEM_Free(fetch->url);
    fetch->url = nullptr;
}

// A failure not yet told is reported; a window that serves a DDE client
// keeps a code instead.
void ReportFailure(BrowserWindow *window, const NavFetch *fetch)
{
    if (fetch->outcome || window->kind == WIN_KIND_DDE_LOAD || window->ddeSerial
        || (fetch->request && (fetch->request->flags & (REQ_FLAG_DECLINED | REQ_FLAG_FAILED))))
        return;
    ReportUrl(window, NAV_TEXT_LOAD_FAILED, fetch->url);
}

// The last segment of the URL's path, as the name offered for a download.
void SuggestedName(const char *url, char *name, size_t size)
{
    name[0] = '\0';
    if (!url)
        return;
    const size_t end = std::strcspn(url, "?#");
    size_t start = end;
    while (start > 0 && url[start - 1] != '/')
        --start;
    // Only the characters a file name may hold.
    size_t n = 0;
    for (size_t i = start; i < end && n + 1 < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c >= 0x20 && !std::strchr("\\/:*?\"<>|", c))
            name[n++] = static_cast<char>(c);
    }
    name[n] = '\0';
}

// The program's Save As dialog, offering all files and the name in path.
bool SaveDialog(BrowserWindow *window, char *path, size_t size)
{
    return APP_SaveAsDialog(window ? window->frame : nullptr, nullptr, path, size, 2, nullptr) >= 0
        && path[0];
}

int AskWithSaveDialog(BrowserWindow *window, const char *url, char *path, size_t size)
{
    SuggestedName(url, path, size);
    return SaveDialog(window, path, size);
}

// A body of a type nobody handles: until the file-type dialogs come, the
// question is where to save it, offering the name the body would get.
void AskUnhandled(BrowserWindow *window, FileWriterQuestion *question)
{
    question->choice = APP_SaveAsDialogHeld(window ? window->frame : nullptr, question->fileName,
                                            sizeof question->fileName, 2)
                >= 0
            && question->fileName[0]
        ? FILEWRITER_CHOICE_SAVE
        : FILEWRITER_CHOICE_CANCEL;
}

// ---- Header fetch ----------------------------------------------------------------

// Every end of a header fetch, the aborted one included: the client that
// asked hears, and a window-less record (which lives for the fetch) closes.
int FinishHead(BrowserWindow *window, HeadInfoJob *job)
{
    if (job->statusPushed) {
        PROG_Pop(window);
        job->statusPushed = 0;
    }
    const int success = job->fetch.outcome ? 1 : 0;
    char *header = nullptr;
    if (job->fetch.request) {
        header = job->fetch.request->headText;
        job->fetch.request->headText = nullptr;
    }
    FreeFetch(&job->fetch);
    RefreshBars(window);
    if (job->ddeSerial && window->ddeSerial == job->ddeSerial && g_sendHeadResult)
        g_sendHeadResult(job->ddeSerial, window->id, success, success && header ? header : "");
    MEM_Free(header);
    if (WIN_IsLive(window) && window->kind == WIN_KIND_DDE_LOAD)
        Plan_close(window);
    return THR_FINISHED;
}

int SetUpHead(BrowserWindow *window, HeadInfoJob *job)
{
    if (!MakeFetch(&job->fetch, "www/unknown")) {
        ReportNoMemory(window);
        return FinishHead(window, job);
    }
    job->fetch.request->flags |= REQ_FLAG_RAW;
    job->fetch.request->method = REQ_METHOD_HEAD;
    char text[kStatusSize];
    RES_GetStringInto(NAV_TEXT_HEAD_INFO, text, sizeof text);
    char shown[NAV_URL_MAX + 1];
    NAV_ShownUrl(shown, sizeof shown, job->fetch.url);
    STR_AppendN(text, sizeof text, shown, NAV_URL_MAX);
    PROG_Push(window, PROG_LEVEL_BUSY, text);
    job->statusPushed = 1;
    return kStateFetch;
}

// ---- View Source window ------------------------------------------------------------

void FreeNewWindowParts(NewWindowJob *job)
{
    FreeFetch(&job->fetch);
    BUF_Free(job->sourceText);
    job->sourceText = nullptr;
}

ByteBuffer *CopyBuffer(ByteBuffer *source)
{
    ByteBuffer *copy = BUF_Create();
    if (copy && BUF_Length(source) > 0
        && BUF_Write(copy, BUF_Data(source), static_cast<size_t>(BUF_Length(source))) < 0) {
        BUF_Free(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

// ---- The list --------------------------------------------------------------------------

void NAV_AddHistoryEntry(BrowserWindow *window, const char *url, int kind, const char *postData)
{
    if (!window || !window->history || !url)
        return;
    for (; window->historyIndex > 0; --window->historyIndex)
        FreeEntry(static_cast<NavEntry *>(LIST_RemoveFront(window->history)));
    window->historyIndex = 0;
    if (const NavEntry *front = EntryAt(window, 0)) {
        if (std::strcmp(front->url, url) == 0 && front->kind == kind
            && (!postData || (front->postData && std::strcmp(front->postData, postData) == 0)))
            return;
    }
    auto *entry = static_cast<NavEntry *>(MEM_Alloc(sizeof(NavEntry)));
    if (!entry)
        return;
    entry->url = STR_Dup(url);
    entry->kind = kind;
    entry->postData = postData ? STR_Dup(postData) : nullptr;
    if (!entry->url || (postData && !entry->postData)
        || LIST_AddObject(window->history, entry) < 0)
        FreeEntry(entry);
}

int NAV_HistoryCount(const BrowserWindow *window)
{
    return window ? LIST_Count(window->history) : 0;
}

const NavEntry *NAV_HistoryEntry(const BrowserWindow *window, int index)
{
    return window ? EntryAt(window, index) : nullptr;
}

int NAV_CanGoBack(BrowserWindow *window)
{
    return window && window->historyIndex + 1 < NAV_HistoryCount(window) ? 1 : 0;
}

int NAV_CanGoForward(BrowserWindow *window)
{
    return window && window->historyIndex > 0 ? 1 : 0;
}

void NAV_GoBack(BrowserWindow *window)
{
    if (!NAV_CanGoBack(window))
        return;
    ++window->historyIndex;
    OpenCurrent(window, 0);
}

void NAV_GoForward(BrowserWindow *window)
{
    if (!NAV_CanGoForward(window))
        return;
    --window->historyIndex;
    OpenCurrent(window, 0);
}

void NAV_ReloadCurrent(BrowserWindow *window)
{
    if (window)
        OpenCurrent(window, 1);
}

void NAV_SetHomeToCurrent(BrowserWindow *window)
{
    if (!window)
        return;
    const char *url = window->document ? window->document->url : nullptr;
    if (!url) {
        const NavEntry *entry = EntryAt(window, window->historyIndex);
        url = entry ? entry->url : nullptr;
    }
    if (!url || !*url)
        return;
    if (std::strlen(url) >= sizeof g_prefs.homePage) {
        char shown[NAV_URL_SHOWN + 1];
        NAV_ShownUrl(shown, sizeof shown, url);
        ERR_Report(window, NAV_TEXT_TOO_LONG, shown, nullptr);
        return;
    }
    // The setting is one line of the INI file: a CR or LF would add lines
    // of its own (another section's keys, even a module to load).  A URL
    // holds no control characters; a link's may (an attribute split over
    // lines), and they are dropped as when the link is followed.
    size_t n = 0;
    for (const char *p = url; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7f)
            g_prefs.homePage[n++] = static_cast<char>(c);
    }
    g_prefs.homePage[n] = '\0';
    PREF_WriteAll();
}

void NAV_FreeHistory(BrowserWindow *window)
{
    if (!window)
        return;
    while (window->history && LIST_Count(window->history) > 0)
        FreeEntry(static_cast<NavEntry *>(LIST_RemoveFront(window->history)));
    LIST_Destroy(window->history);
    window->history = nullptr;
    window->historyIndex = 0;
}

// ---- Downloads ---------------------------------------------------------------------------

void NAV_SetDownloadAsker(int (*ask)(BrowserWindow *, const char *, char *, size_t))
{
    g_askDownload = ask;
}

void NAV_DownloadUrl(BrowserWindow *window, const char *url, const char *referrer)
{
    if (!url || !*url) {
        NAV_StartDownload(window, url, referrer, nullptr, 0);  // reports it
        return;
    }
    // An address that cannot be fetched is refused before the question.
    if (std::strlen(url) > NAV_URL_MAX) {
        WorkingUrl(window, url);  // reports it, and makes nothing
        return;
    }
    char path[MAX_PATH] = "";
    const int32_t id = window ? window->id : 0;
    if (!(g_askDownload ? g_askDownload : AskWithSaveDialog)(window, url, path, sizeof path)
        || !path[0])
        return;
    // The window may have closed while the dialog was open.
    window = WIN_FindById(id);
    if (!window || window->closing)
        return;
    NAV_StartDownload(window, url, referrer, path, 0);
}

void NAV_DownloadUrlToFile(BrowserWindow *window, const char *url, const char *referrer,
                           const char *fileName, long extra)
{
    NAV_StartDownload(window, url, referrer, fileName, extra);
}

int NAV_StartDownload(BrowserWindow *window, const char *url, const char *referrer,
                      const char *fileName, long extra)
{
    if (!window)
        return 0;
    char *working = WorkingUrl(window, url);
    if (!working)
        return 0;
    DownloadJob *job = NAV_NewDownloadJob(window, working, referrer, fileName, extra);
    MEM_Free(working);
    if (!job || !THR_Create(NAV_DownloadThread, job, window)) {
        NAV_FreeDownloadJob(job);
        ReportNoMemory(window);
        return 0;
    }
    return 1;
}

// ---- Header fetch --------------------------------------------------------------------------

void NAV_SetHeadResultSender(NavHeadResultSender send)
{
    g_sendHeadResult = send;
}

int NAV_GetHeadInfo(BrowserWindow *window, const char *url)
{
    if (!window)
        return 0;
    char *working = WorkingUrl(window, url);
    if (!working)
        return 0;
    auto *job = static_cast<HeadInfoJob *>(MEM_Alloc(sizeof(HeadInfoJob)));
    if (job) {
        job->fetch.url = working;
        job->ddeSerial = window->ddeSerial;
    }
    if (!job || !THR_Create(NAV_HeadInfoThread, job, window)) {
        MEM_Free(job);
        MEM_Free(working);
        ReportNoMemory(window);
        return 0;
    }
    return 1;
}

int NAV_HeadInfoThread(BrowserWindow *window, int state, void **argument)
{
    auto *job = static_cast<HeadInfoJob *>(*argument);
    if (!job)
        return THR_FINISHED;
    if (!window) {
        FreeFetch(&job->fetch);
        return THR_FINISHED;
    }
    switch (state) {
    case 0:
        return SetUpHead(window, job);
    case kStateFetch:
        return PushFetch(window, job->fetch.request, &job->fetch.outcome);
    case 1:
        ReportFailure(window, &job->fetch);
        return FinishHead(window, job);
    default:
        job->fetch.outcome = 0;
        return FinishHead(window, job);
    }
}

// ---- View Source window -----------------------------------------------------------------------

void NAV_OpenInNewWindow(BrowserWindow *window)
{
    Document *document = window ? window->document : nullptr;
    if (!document || !document->url)
        return;
    char *working = WorkingUrl(window, document->url);
    if (!working)
        return;
    auto *job = static_cast<NewWindowJob *>(MEM_Alloc(sizeof(NewWindowJob)));
    ByteBuffer *source = job ? CopyBuffer(document->source) : nullptr;
    if (!source) {
        MEM_Free(job);
        MEM_Free(working);
        ReportNoMemory(window);
        return;
    }
    job->fetch.url = working;
    job->sourceText = source;
    BrowserWindow *shown = WIN_NewRecord(WIN_KIND_DOCUMENT);
    if (!shown) {
        FreeNewWindowParts(job);
        MEM_Free(job);
        return;
    }
    if (!GDOC_CreateWindows(shown)) {
        GDOC_CloseWindow(shown);
        FreeNewWindowParts(job);
        MEM_Free(job);
        return;
    }
    if (!THR_Create(NAV_NewWindowThread, job, shown)) {
        FreeNewWindowParts(job);
        MEM_Free(job);
        ReportNoMemory(shown);
    }
}

int NAV_NewWindowThread(BrowserWindow *window, int state, void **argument)
{
    auto *job = static_cast<NewWindowJob *>(*argument);
    if (!job)
        return THR_FINISHED;
    if (window && state == 0) {
        if (MakeFetch(&job->fetch, "www/present")) {
            job->fetch.request->sourceText = job->sourceText;
            job->fetch.request->flags |= REQ_FLAG_SOURCE_WINDOW;
            return kStateFetch;
        }
        ReportNoMemory(window);
    } else if (window && state == kStateFetch) {
        return PushFetch(window, job->fetch.request, &job->fetch.outcome);
    } else if (window && state == 1) {
        ReportFailure(window, &job->fetch);
    }
    FreeNewWindowParts(job);
    if (window)
        RefreshBars(window);
    return THR_FINISHED;
}

// ---- Installing ------------------------------------------------------------------------------

void NAV_InstallListHooks()
{
    NavHooks nav = *NAV_GetHooks();
    nav.addNavEntry = NAV_AddHistoryEntry;
    NAV_SetHooks(&nav);

    DocumentHooks document = *DOC_GetHooks();
    document.addNavEntry = NAV_AddHistoryEntry;
    DOC_SetHooks(&document);

    ViewHooks view = *GDOC_GetHooks();
    view.canGoBack = NAV_CanGoBack;
    view.canGoForward = NAV_CanGoForward;
    view.goBack = NAV_GoBack;
    view.goForward = NAV_GoForward;
    view.reloadCurrent = NAV_ReloadCurrent;
    view.setHomeToCurrent = NAV_SetHomeToCurrent;
    view.viewSource = NAV_OpenInNewWindow;
    view.downloadUrl = NAV_DownloadUrl;
    GDOC_SetHooks(&view);

    AppSubsystemHooks app = *APP_Subsystems();
    app.freeNavHistory = NAV_FreeHistory;
    APP_SetSubsystemHooks(&app);

    FileWriterHooks writer = *FMT_GetWriterHooks();
    writer.askUnhandled = AskUnhandled;
    FMT_SetWriterHooks(&writer);
}
