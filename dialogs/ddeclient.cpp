// What the browser sends to other programs over DDE: the progress of the
// loads they asked for, URL echoes, and documents for DDE viewers.
//
// Notices go out through the server's queue and wait for no peer; only the
// viewer requests whose answer a load needs at once wait, bounded by the
// DDE time-out.
#include "dialogs/ddeserver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/exec.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/document.h"
#include "net/filewriter.h"
#include "net/mime.h"
#include "net/request.h"
#include "ui/app.h"
#include "ui/nav.h"
#include "ui/statusbar.h"

namespace {

// Turns hook calls from the status bar, navigation and file writer into comma-separated DDE items.
// Each item passes through DDE_MakeItem, which may move it into a file, and then goes to the
// server's queue or, for some viewer questions, through WaitedRequest. A load's progress needs a
// transaction matching its service and serial. Replies and time-outs come back through
// DDE_ProgressAnswered, which can silence the listener or stop the load. The registration and
// transaction lists belong to the server and are reached through DDE_Lists; the state kept here is
// this repeat filter, one for all loads.
DdeRepeatFilter g_lastProgress;

// When DDE_Quote runs out of memory the result is empty, without quotes. DDE_NextArg accepts an
// empty text argument, so the arguments after it keep their places.
std::string Quoted(const char *text)
{
    char *quoted = DDE_Quote(text);
    std::string result = quoted ? quoted : "";
    MEM_Free(quoted);
    return result;
}

// The transaction is looked up before the item is built, so no argument file is written for a load
// without a listener or with a silenced one. A non-zero request sends a REQUEST whose reply can
// cancel the load; zero sends a POKE, whose answer cannot.
void QueueProgress(const char *service, int32_t serial, const char *topic,
                   const std::string &item, int request)
{
    if (!DDE_FindProgressTransaction(DDE_Lists(), service, serial))
        return;
    const std::string sent = DDE_MakeItem(service, item.c_str());
    if (!sent.empty())
        DDE_QueueProgress(service, topic, sent.c_str(), serial, request);
}

// A REQUEST that waits for its reply (at most the DDE time-out); false
// without a conversation or a reply.
bool WaitedRequest(const char *service, const char *topic, const std::string &item,
                   std::string *reply)
{
    // The synchronous transaction below runs a message loop while it waits, so windows and
    // registrations may change before it returns. The service text, which may lie inside a
    // registration record, is therefore used only before that point.
    const DWORD instance = DDE_GetInstance();
    if (!instance || !service || !service[0])
        return false;
    const std::string sent = DDE_MakeItem(service, item.c_str());
    if (sent.empty())
        return false;
    HSZ serviceHandle = DdeCreateStringHandleA(instance, service, CP_WINANSI);
    HSZ topicHandle = DdeCreateStringHandleA(instance, topic, CP_WINANSI);
    HSZ itemHandle = DdeCreateStringHandleA(instance, sent.c_str(), CP_WINANSI);
    HCONV conversation = serviceHandle && topicHandle && itemHandle
        ? DdeConnect(instance, serviceHandle, topicHandle, nullptr)
        : nullptr;
    bool answered = false;
    if (conversation) {
        HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, itemHandle, CF_TEXT,
                                             XTYP_REQUEST, DDE_TransactionBound(), nullptr);
        if (data) {
            // The first call, without a buffer, only asks for the size. The bytes are kept as they
            // came, including a text's closing zero, and an empty reply still counts as answered.
            const DWORD size = DdeGetData(data, nullptr, 0, 0);
            reply->assign(size, '\0');
            if (size)
                DdeGetData(data, reinterpret_cast<LPBYTE>(reply->data()), size, 0);
            DdeFreeDataHandle(data);
            answered = true;
        }
        DdeDisconnect(conversation);
    }
    for (HSZ handle : {serviceHandle, topicHandle, itemHandle})
        if (handle)
            DdeFreeStringHandle(instance, handle);
    return answered;
}

// Reads the first four bytes with the lowest first, the order DDE_ReplyInt writes. Bytes 2C 01 00
// 00 are taken from the last to the first and give 0, 0, 1, then 1 * 256 + 44 = 300. A shorter
// reply gives 0, so a caller that must tell the two apart checks the size itself.
int32_t ReplyNumber(const std::string &reply)
{
    if (reply.size() < 4)
        return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(reply[static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

// The pointer leads into the registration record and is valid only until that record is removed.
// NULL means no viewer, or one registered without a service name.
const char *ViewerService(int type)
{
    const DdeRegistration *viewer = DDE_FindViewer(DDE_Lists(), type);
    return viewer && viewer->service[0] ? viewer->service : nullptr;
}

const char *PageUrl(BrowserWindow *window)
{
    const Request *page = window ? window->pageRequest : nullptr;
    const char *url = page ? REQ_CurrentUrl(page) : nullptr;
    return url ? url : "";
}

// ---- Hooks ------------------------------------------------------------------

void BeginFor(BrowserWindow *window, const char *text)
{
    DDE_SendBeginProgress(window->progressServer, static_cast<int32_t>(window->ddeSerial), text);
}

void RangeFor(BrowserWindow *window, int range)
{
    DDE_SendSetProgressRange(window->progressServer, static_cast<int32_t>(window->ddeSerial), range);
}

void EndFor(BrowserWindow *window)
{
    DDE_SendEndProgress(window->progressServer, static_cast<int32_t>(window->ddeSerial));
}

// Passes filter 1, so a status bar update with the same text and percent sends nothing, and passes
// the window, so the listener's reply can cancel the load.
void ProgressFor(BrowserWindow *window, const char *text, int percent)
{
    DDE_SendMakingProgress(window, window->progressServer, static_cast<int32_t>(window->ddeSerial),
                           text, percent, 1);
}

}  // namespace

// ---- Progress ------------------------------------------------------------------

std::string DDE_MakeItem(const char *service, const char *item)
{
    // An empty result tells callers to send nothing. Only a peer that announced a major version
    // above 0 gets a file: 300 characters to such a peer become "^" and a path, while 255
    // characters, or 300 to a peer that never announced itself, go as they are.
    const std::string text = item ? item : "";
    if (!DDE_ItemNeedsFile(DDE_Lists(), service, text.size()))
        return text;
    char directory[PREF_PATH_SIZE];
    char path[MAX_PATH * 2];
    // The prefix "A" is part of the protocol: DDE_IsArgFilePath accepts only names beginning with
    // it. After success the file stays, since the reader deletes it, as DDE_ReadArgFile does.
    if (!PREF_GetTempDir(directory, sizeof directory)
        || !GetTempFileNameA(directory, "A", 0, path))
        return std::string();
    // The file the system made is the one written: its name stays ours.
    FILE *file = std::fopen(path, "wb");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may reach the disk only at the close, so a failed close counts as a failed
    // write and the file is removed.
    if (file && std::fclose(file) != 0)
        return DeleteFileA(path), std::string();
    if (!written) {
        DeleteFileA(path);
        return std::string();  // a long item that cannot be written is not sent
    }
    return std::string("^") + path;
}

// The serial comes first so the listener can tell its loads apart: serial 7 with the text Loading
// gives 7,"Loading".
void DDE_SendBeginProgress(const char *service, int32_t serial, const char *text)
{
    QueueProgress(service, serial, "WWW_BeginProgress",
                  std::to_string(serial) + "," + Quoted(text), 0);
}

void DDE_SendSetProgressRange(const char *service, int32_t serial, int32_t range)
{
    QueueProgress(service, serial, "WWW_SetProgressRange",
                  std::to_string(serial) + "," + std::to_string(range), 0);
}

void DDE_SendMakingProgress(BrowserWindow *window, const char *service, int32_t serial,
                            const char *text, int32_t amount, int filter)
{
    // Checked here as well as in QueueProgress because the filter remembers what it lets through;
    // a notice nobody would receive must not replace the last one kept.
    if (!DDE_FindProgressTransaction(DDE_Lists(), service, serial))
        return;
    // With filter 0 the notice goes out even when repeated, and the remembered text and amount
    // stay as they were.
    if (filter && !DDE_PassesRepeatFilter(&g_lastProgress, text, amount))
        return;
    // Serial 7 at 40 gives 7,"Loading",40. Without a window it goes as a POKE, so the answer
    // cannot cancel anything.
    QueueProgress(service, serial, "WWW_MakingProgress",
                  std::to_string(serial) + "," + Quoted(text) + "," + std::to_string(amount),
                  window ? 1 : 0);
}

void DDE_SendEndProgress(const char *service, int32_t serial)
{
    QueueProgress(service, serial, "WWW_EndProgress", std::to_string(serial), 0);
}

// The server calls this when a progress notice has finished. A time-out silences the listener but
// lets the load go on; a zero reply changes nothing; a non-zero reply ends both.
void DDE_ProgressAnswered(const char *service, int32_t serial, int32_t reply, int timedOut)
{
    DdeTransaction *t = DDE_FindProgressTransaction(DDE_Lists(), service, serial);
    if (!t)
        return;
    if (timedOut) {
        t->silenced = 1;  // one time-out per load, not one per notice
        return;
    }
    if (!reply)
        return;
    // The requester asks to cancel: found again, the window may have gone.
    DDE_SendEndProgress(service, serial);
    // Set only after the end notice is queued: QueueProgress looks up the same transaction and
    // would drop that notice once it is silenced.
    t->silenced = 1;
    if (BrowserWindow *window = DDE_FindWindowBySerial(serial))
        THR_KillOwner(window);
}

// ---- URL echo --------------------------------------------------------------------

void DDE_SendUrlEcho(BrowserWindow *window)
{
    if (!window || !window->document || !window->document->url)
        return;
    const char *type = ATOM_Name(window->presentedType);
    const std::string item = Quoted(window->document->url) + "," + Quoted(type ? type : "") + ","
        + std::to_string(window->id) + ",\"\"";
    // Posting only queues, so the list does not change during the walk. The item is made anew for
    // each listener because a long one needs its own file, which its reader deletes.
    for (DdeRegistration *r = DDE_Lists()->registrations; r; r = r->next) {
        if (STR_CompareNoCase(r->topic, DDE_TOPIC_URL_ECHO) != 0)
            continue;
        const std::string sent = DDE_MakeItem(r->service, item.c_str());
        if (!sent.empty())
            DDE_PostNotice(r->service, DDE_TOPIC_URL_ECHO, sent.c_str());
    }
}

// ---- Viewers ---------------------------------------------------------------------

int DDE_IsServerRunning(const char *service)
{
    const DWORD instance = DDE_GetInstance();
    if (!instance || !service || !service[0])
        return 0;
    HSZ serviceHandle = DdeCreateStringHandleA(instance, service, CP_WINANSI);
    HSZ topicHandle = DdeCreateStringHandleA(instance, "1", CP_WINANSI);
    HCONV conversation = serviceHandle && topicHandle
        ? DdeConnect(instance, serviceHandle, topicHandle, nullptr)
        : nullptr;
    if (conversation)
        DdeDisconnect(conversation);
    for (HSZ handle : {serviceHandle, topicHandle})
        if (handle)
            DdeFreeStringHandle(instance, handle);
    return conversation ? 1 : 0;
}

// Returns 1 while the viewer still accepts a conversation. Otherwise its registration is freed,
// which ends the use of pointers ViewerService gave out for it.
int DDE_CheckViewerRegistration(int type)
{
    DdeRegistration *viewer = DDE_FindViewer(DDE_Lists(), type);
    if (!viewer)
        return 0;
    if (DDE_IsServerRunning(viewer->service))
        return 1;
    // The viewer has gone.
    if (FileType *record = MIME_FindTypeByAtom(type)) {
        // A file type that exists only because of DDE goes with its viewer; another type stays and
        // just loses its active service.
        if (record->madeByDde)
            MIME_DeleteType(record);
        else
            record->activeService[0] = '\0';
    }
    DDE_RemoveRegistration(DDE_Lists(), viewer);
    return 0;
}

int DDE_LaunchViewer(const char *command)
{
    return EXEC_RunCommand(command) == 0 ? 1 : 0;
}

// Returns 1 when the viewer answers with a non-zero number, and also when the type has no viewer
// to ask; no answer or a zero gives 0.
int DDE_SendViewDocCache(BrowserWindow *window, int type)
{
    const char *service = ViewerService(type);
    if (!service)
        return 1;
    std::string reply;
    const std::string item = Quoted(PageUrl(window)) + ","
        + std::to_string(window ? window->id : 0);
    if (!WaitedRequest(service, "WWW_ViewDocCache", item, &reply))
        return 0;
    return ReplyNumber(reply) != 0 ? 1 : 0;
}

int DDE_SendQueryViewer(BrowserWindow *window, int type, char *buffer, size_t size)
{
    const char *service = ViewerService(type);
    const char *name = ATOM_Name(type);
    if (!service || !buffer || size == 0)
        return 0;
    // From here on a failure leaves the caller an empty name.
    buffer[0] = '\0';
    std::string reply;
    if (!WaitedRequest(service, "WWW_QueryViewer", Quoted(PageUrl(window)) + "," + Quoted(name),
                       &reply))
        return 0;
    // Cuts the reply at its first zero byte, since DDE text carries a terminator that would
    // otherwise count as part of the name.
    reply.resize(strnlen(reply.c_str(), reply.size()));
    if (reply.empty())
        return 0;
    std::string file = reply;
    if (reply.front() == '"') {
        // This starts a new item in the shared parser, so texts still held from an earlier
        // DDE_NextArg become invalid. The name is copied out at once for the same reason.
        const char *unquoted = DDE_NextArg(reply.c_str(), nullptr, 1);
        file = unquoted ? unquoted : "";
        if (file.empty())
            return 0;
    }
    STR_CopyN(buffer, file.c_str(), size - 1);
    return 1;
}

void DDE_SendViewDocFile(const char *file, const char *url, const char *type, long windowId)
{
    const char *service = ViewerService(ATOM_Find(type ? type : ""));
    if (!service)
        return;
    const std::string item = Quoted(file) + "," + Quoted(url) + "," + Quoted(type) + ","
        + std::to_string(windowId);
    const std::string sent = DDE_MakeItem(service, item.c_str());
    if (!sent.empty())
        DDE_PostNotice(service, "WWW_ViewDocFile", sent.c_str());
}

BrowserWindow *DDE_FindWindowByViewerWait(int32_t serial)
{
    // Serials handed out are never 0, and without this check a window whose field is 0 would
    // match.
    if (serial == 0)
        return nullptr;
    for (BrowserWindow *w = WIN_FirstRecord(); w; w = w->next)
        if (w->ddeViewerWait == serial)
            return w;
    return nullptr;
}

int DDE_SendRegisterNow(BrowserWindow *window, const char *service)
{
    if (!window)
        return 0;
    const int32_t serial = DDE_CurrentSerial();
    const int32_t id = window->id;
    std::string reply;
    const bool answered = WaitedRequest(service, "WWW_RegisterNow",
                                        std::string("\"") + DDE_SERVICE + "\"," + std::to_string(serial),
                                        &reply);
    // The window may have gone while the viewer was asked.
    window = id ? WIN_FindById(id) : (WIN_IsLive(window) ? window : nullptr);
    // A reply under four bytes is a refusal, unlike a real 0, which becomes a wait of one second
    // below.
    if (!answered || reply.size() < 4 || !window)
        return 0;
    int32_t seconds = ReplyNumber(reply);
    if (seconds < 1)
        seconds = 1;
    if (seconds > DDE_VIEWER_SECONDS_MAX)
        seconds = DDE_VIEWER_SECONDS_MAX;
    // The window and the timer carry the same serial, by which DDE_FindWindowByViewerWait finds
    // the window again. The serial advances only now, so a failed attempt uses none up.
    window->ddeViewerWait = serial;
    APP_StartDdeTimeout(serial, static_cast<unsigned>(seconds));
    DDE_AdvanceSerial();
    return 1;
}

// ---- Installing ------------------------------------------------------------------

void DDE_InstallClientHooks()
{
    // Each hook table is copied, changed in part and set back, so entries installed by others
    // survive. DDE_InstallHooks relies on this: its sendLoadResult is already in the navigation
    // table read below.
    StatusHooks status = *PROG_GetHooks();
    status.beginProgress = BeginFor;
    status.setProgressRange = RangeFor;
    status.endProgress = EndFor;
    PROG_SetHooks(&status);
    STATBAR_SetProgressSender(ProgressFor);

    NavHooks nav = *NAV_GetHooks();
    nav.sendUrlEcho = DDE_SendUrlEcho;
    NAV_SetHooks(&nav);

    FileWriterHooks writer = *FMT_GetWriterHooks();
    writer.checkViewerRegistration = DDE_CheckViewerRegistration;
    writer.isServerRunning = DDE_IsServerRunning;
    writer.launchViewer = DDE_LaunchViewer;
    writer.viewDocCache = DDE_SendViewDocCache;
    writer.queryViewer = DDE_SendQueryViewer;
    writer.viewDocFile = DDE_SendViewDocFile;
    writer.registerNow = DDE_SendRegisterNow;
    FMT_SetWriterHooks(&writer);
}
