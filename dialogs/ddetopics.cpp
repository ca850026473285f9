// The "WWW_" topics the DDE server answers.  Each handler reads its
// arguments, does its work and replies, or answers none (a failed request)
// after removing whatever it had made.
#include <windows.h>
#include <ddeml.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "dialogs/ddeserver.h"
#include "html/document.h"
#include "net/fileload.h"
#include "net/mime.h"
#include "net/httpreq.h"
#include "net/request.h"
#include "net/url.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/nav.h"
#include "ui/navlist.h"
#include "ui/view.h"

namespace {

// Reply of a request that was accepted though its caller named no service for the result: there is
// no serial for it to follow.
constexpr int32_t kNoResultService = -2;
constexpr int32_t kUnknownScheme = -5;

// Bits of the flags argument of WWW_OpenURL, tested one by one: 5 asks for a reload and leaves the
// window where it is.
constexpr int32_t kFlagReload = 1;
constexpr int32_t kFlagReloadImages = 2;
constexpr int32_t kFlagNoForeground = 4;

// Argument readers: the parser's texts are copied at once, as a nested
// transaction (served while a notice goes out) parses another item.
bool Text(const char *item, std::string *out)
{
    // The parser keeps its place between calls: the first argument of a request is read with the
    // item itself, the following ones with a null item. On failure *out keeps its old value.
    const char *text = DDE_NextArg(item, nullptr, 1);
    if (!text)
        return false;
    out->assign(text);
    return true;
}

// Same convention for the item as Text. A null from the parser stands for an argument that could
// not be read as a number.
bool Number(const char *item, int32_t *out)
{
    return DDE_NextArg(item, out, 0) != nullptr;
}

// An optional last argument: missing is fine, malformed is not.
bool OptionalText(std::string *out, bool *present)
{
    // Cleared first, so a missing argument reads as an empty text; callers that must tell missing
    // from given but empty look at *present.
    out->clear();
    *present = DDE_ArgsLeft() != 0;
    return !*present || Text(nullptr, out);
}

DdeLists *Lists()
{
    return DDE_Lists();
}

// The copy is the caller's to free with MEM_Free, unless it is handed on to a record or a load.
// Null when memory runs out.
char *Dup(const std::string &text)
{
    return STR_DupN(text.c_str(), text.size());
}

// Drops the result registration and transaction of a serial.
void Forget(int32_t serial)
{
    // The way back for handlers that fail after adding a registration. It also runs for requests
    // that never added a transaction, such as an open without a result service.
    DDE_RemoveTransaction(Lists(), DDE_FindTransactionBySerial(Lists(), serial));
    if (DdeRegistration *r = DDE_FindBySerial(Lists(), serial))
        DDE_RemoveRegistration(Lists(), r);
}

std::string SchemeOf(const std::string &url)
{
    size_t colon = url.find(':');
    return colon == std::string::npos ? url : url.substr(0, colon);
}

// ---- Opening -------------------------------------------------------------------

HDDEDATA OpenURL(const char *item)
{
    // The request is entered in the lists first and then takes one of four ways: forwarded to
    // another program, saved to a file, opened in a new window, or opened in an existing one. From
    // the moment the registration is added, each failing way must call Forget, or the serial would
    // stay registered for a load that does not exist.
    std::string url, file, form, formType, progress, result;
    int32_t windowNumber = 0, flags = 0;
    bool present = false;
    // The order of these calls is the order of the arguments on the wire; || stops at the first
    // bad one, so the parser never skips ahead. Only the eighth, the result service, may be left
    // out.
    if (!Text(item, &url) || !Text(nullptr, &file) || !Number(nullptr, &windowNumber)
        || !Number(nullptr, &flags) || !Text(nullptr, &form) || !Text(nullptr, &formType)
        || !Text(nullptr, &progress) || !OptionalText(&result, &present))
        return nullptr;
    // Progress is reported under the serial, which a caller without a result service is not told,
    // so its progress service is dropped as well.
    if (result.empty())
        progress.clear();

    const int32_t serial = DDE_CurrentSerial();
    // Made even for an empty result service, because the record also carries closeWhenDone for a
    // new window.
    DdeRegistration *record = DDE_NewRegistration(result.c_str(), DDE_TOPIC_OPEN_RESULT);
    if (!record)
        return nullptr;
    record->serial = serial;
    DDE_AddRegistration(Lists(), record);
    // The transaction, which carries the progress service, is added only when a result was asked
    // for. Code that looks it up by serial later must therefore expect none.
    if (!result.empty() && !DDE_AddTransaction(Lists(), serial, progress.c_str())) {
        Forget(serial);
        return nullptr;
    }
    const int32_t reply = result.empty() ? kNoResultService : serial;

    const std::string scheme = SchemeOf(url);
    Protocol *entry = PROTO_Find(scheme.c_str());
    if (!entry || !entry->name || std::strcmp(entry->name, scheme.c_str()) != 0) {
        Forget(serial);
        return DDE_ReplyInt(kUnknownScheme);
    }
    if (entry->load == DDE_LoadRegisteredScheme) {
        // Another program handles the scheme: the load is forwarded once
        // this request has been answered (the handler may be busy with us),
        // and its result and progress come back through us.
        DdeRegistration *handler = DDE_FindScheme(Lists(), scheme.c_str(), 1);
        // The item repeats the request, but its last two arguments name our own service, so that
        // the handler reports to us. The last one stays empty when our requester wants no result.
        const std::string forwarded = DDE_OpenUrlItem(
            url.c_str(), file.c_str(), windowNumber, flags, form.c_str(), formType.c_str(),
            DDE_SERVICE, result.empty() ? "" : DDE_SERVICE);
        // Serial 0 is passed when no result is wanted, as no transaction exists then. The null
        // test on handler must come first, since the same condition reads its service.
        if (!handler || DDE_PostForward(result.empty() ? 0 : serial, handler->service, forwarded) < 0) {
            Forget(serial);
            return nullptr;
        }
        // A filled handlerService is what marks a transaction as forwarded: CancelTransaction
        // passes the cancel on because of it, and ProgressOf uses it to choose relaying.
        if (DdeTransaction *t = DDE_FindTransactionBySerial(Lists(), serial))
            DDE_CopyService(t->handlerService, sizeof t->handlerService, handler->service);
        DDE_AdvanceSerial();
        // No result will come back to be matched, so the registration has no further use and goes
        // at once.
        if (result.empty()) {
            Forget(serial);
            return DDE_ReplyInt(kNoResultService);
        }
        return DDE_ReplyInt(serial);
    }
    const int reload = (flags & kFlagReload) != 0;
    const int reloadImages = (flags & kFlagReloadImages) != 0;

    // A file name takes precedence over the window number: the load runs on a record of its own
    // without a window and writes to the file.
    if (!file.empty()) {
        BrowserWindow *loader = WIN_NewRecord(WIN_KIND_DDE_LOAD);
        if (!loader) {
            Forget(serial);
            return nullptr;
        }
        loader->ddeSerial = serial;
        WIN_SetProgressServer(loader, progress.c_str());
        DownloadJob *job = NAV_NewDownloadJob(loader, url.c_str(), nullptr, file.c_str(), 0);
        if (!job || !THR_Create(NAV_DownloadThread, job, loader)) {
            // The job is freed here only because no thread took it over. The serial is cleared
            // before the record closes, so that the closing record no longer stands for a request
            // that is being forgotten.
            NAV_FreeDownloadJob(job);
            loader->ddeSerial = 0;
            Plan_close(loader);
            Forget(serial);
            return nullptr;
        }
        DDE_AdvanceSerial();
        return DDE_ReplyInt(reply);
    }

    // This copy belongs to the handler until it is passed to GDOC_OpenInNewWindow or NAV_OpenURL.
    // The returns before those calls free it; the failure paths after them must not.
    char *postData = form.empty() ? nullptr : Dup(form);
    if (!form.empty() && !postData) {
        Forget(serial);
        return nullptr;
    }
    if (windowNumber == 0) {
        record->closeWhenDone = 1;
        // Advanced before the open starts, so that a request served while the open runs would get
        // a number of its own.
        DDE_AdvanceSerial();
        const int opened = GDOC_OpenInNewWindow(url.c_str(), nullptr, serial, reload, reloadImages,
                                                postData, progress.c_str());
        if (opened < 0) {
            // Never told as a success: the window is closed again.
            if (BrowserWindow *w = DDE_FindWindowBySerial(serial))
                w->ddeSerial = 0;
            Forget(serial);
            return nullptr;
        }
        return DDE_ReplyInt(reply);
    }

    // Besides a real id, -1 is accepted here and leaves the choice of window to the lookup.
    BrowserWindow *window = DDE_FindWindowById(windowNumber);
    if (!window) {
        MEM_Free(postData);
        Forget(serial);
        // An id that names no window: 0; -1 without any window: none.
        return windowNumber == -1 ? nullptr : DDE_ReplyInt(0);
    }
    if (!(flags & kFlagNoForeground) && window->frame)
        SetForegroundWindow(window->frame);
    // The earlier requester of this window is told, not left waiting.
    if (window->ddeSerial && window->ddeSerial != serial)
        DDE_AbandonRequest(window);
    // Telling the earlier requester can let other requests in, and one of them may have closed
    // this window. It must be checked again before its fields are written; the form data is still
    // ours to free.
    if (!WIN_IsLive(window)) {
        MEM_Free(postData);
        Forget(serial);
        return nullptr;
    }
    // Serial and progress service have to be in place before the load starts, since the load
    // reports through them.
    window->ddeSerial = serial;
    WIN_SetProgressServer(window, progress.c_str());
    DDE_AdvanceSerial();
    const int opened = NAV_OpenURL(window, url.c_str(), 1, postData ? 1 : 0, reload, reloadImages,
                                   postData, nullptr);
    if (opened < 0) {
        // The open may have closed the window or let another request take it over. Only a window
        // that still carries this serial is cleared, so that a newer request keeps its claim.
        if (WIN_IsLive(window) && window->ddeSerial == serial) {
            window->ddeSerial = 0;
            window->ddeResult = 0;
        }
        Forget(serial);
        return nullptr;
    }
    // With -1 the usual reply goes out: the serial, or -2 without a result service. A caller that
    // named a window by its id gets the serial in both cases.
    return DDE_ReplyInt(windowNumber == -1 ? reply : serial);
}

HDDEDATA OpenURLResult(const char *item)
{
    // The program that handled a forwarded load reports its end here, using its own transaction
    // number. That number is translated into our serial, and the result goes on to the original
    // requester. Unknown numbers are ignored, and no reply is given in any case.
    int32_t handler = 0, result = 0;
    if (!Number(item, &handler) || !Number(nullptr, &result))
        return nullptr;
    DdeTransaction *t = DDE_FindTransaction(Lists(), handler);
    DdeRegistration *r = t ? DDE_FindBySerial(Lists(), t->serial) : nullptr;
    if (!r)
        return nullptr;
    char text[48];
    // If the handler's number 7 belongs to our serial 3, a result of 12 is passed on as "3,12".
    // Two signed 32-bit numbers, the comma and the terminator need 24 bytes at most.
    std::snprintf(text, sizeof text, "%ld,%ld", static_cast<long>(t->serial),
                  static_cast<long>(result));
    // Copied because the registration that holds these texts is removed before the notice goes
    // out. Removing first also means that a second report for the same load finds nothing to pass
    // on.
    std::string service = r->service, topic = r->topic;
    DDE_RemoveTransaction(Lists(), t);
    DDE_RemoveRegistration(Lists(), r);
    DDE_PostNotice(service.c_str(), topic.c_str(), text);
    return nullptr;
}

// The header is fetched by a window-less record, which the fetch's end
// closes after the result notice.
HDDEDATA GetHTTPHead(const char *item)
{
    std::string url, result;
    if (!Text(item, &url) || !Text(nullptr, &result))
        return nullptr;
    // Only the exact lower-case scheme passes; an "https" address is answered with -5 before
    // anything has been made.
    if (SchemeOf(url) != "http")
        return DDE_ReplyInt(kUnknownScheme);
    const int32_t serial = DDE_CurrentSerial();
    DdeRegistration *record = DDE_NewRegistration(result.c_str(), DDE_TOPIC_HEAD_RESULT);
    if (!record)
        return nullptr;
    record->serial = serial;
    DDE_AddRegistration(Lists(), record);
    BrowserWindow *loader = WIN_NewRecord(WIN_KIND_DDE_LOAD);
    if (!loader) {
        Forget(serial);
        return nullptr;
    }
    loader->ddeSerial = serial;
    if (!NAV_GetHeadInfo(loader, url.c_str())) {
        loader->ddeSerial = 0;
        Plan_close(loader);
        Forget(serial);
        return nullptr;
    }
    DDE_AdvanceSerial();
    // The fetch is already running and goes on; only the registration is dropped, as nobody is to
    // be told of its end.
    if (result.empty()) {
        Forget(serial);
        return DDE_ReplyInt(kNoResultService);
    }
    return DDE_ReplyInt(serial);
}

// The atom of a MIME type the program knows (compared ignoring case), or 0.
int DDE_IsViewerType(const std::string &type)
{
    std::string lower = type;
    // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
    // above 127 have where char is signed.
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A type no part of the program named yet is unknown: looking it up
    // interns nothing.
    const int atom = ATOM_Find(lower.c_str());
    int encoding = 0;
    // Two conditions must hold: the name is already an atom, and that atom is a registered type.
    // "Text/HTML" is looked up as "text/html".
    return atom && FILE_IsRegisteredType(atom, &encoding) ? atom : 0;
}

// Shows a local file in a new or existing window, if wanted under another address and with a
// forced MIME type. It shares the serial and registration scheme of OpenURL, but adds no
// transaction, as it takes no progress service.
HDDEDATA ShowFile(const char *item)
{
    std::string file, type, url, result;
    int32_t windowNumber = 0;
    bool present = false;
    if (!Text(item, &file) || !Text(nullptr, &type) || !Number(nullptr, &windowNumber)
        || !Text(nullptr, &url) || !OptionalText(&result, &present))
        return nullptr;
    // 0 means that no type is forced, which is the case for an empty type argument. A type that is
    // given but not known is refused with -1 before anything is made.
    int forcedType = 0;
    if (!type.empty()) {
        forcedType = DDE_IsViewerType(type);
        if (!forcedType)
            return DDE_ReplyInt(-1);
    }
    char *local = DOC_LocalPathToUrl(file.c_str());
    // NAV_OpenURL is given an address, not a path, so the converted path gets the file scheme in
    // front. An empty fileUrl below means that the conversion failed.
    std::string fileUrl = local ? std::string("file:///") + local : std::string();
    MEM_Free(local);
    if (fileUrl.empty())
        return nullptr;

    const int32_t serial = DDE_CurrentSerial();
    DdeRegistration *record = DDE_NewRegistration(result.c_str(), DDE_TOPIC_SHOW_RESULT);
    if (record)
        record->url = Dup(url);
    // The record is not in the list yet, so it is freed directly; Forget would not find it.
    if (!record || !record->url) {
        DDE_FreeRegistration(record);
        return nullptr;
    }
    record->serial = serial;
    DDE_AddRegistration(Lists(), record);

    BrowserWindow *window = nullptr;
    if (windowNumber == 0) {
        record->closeWhenDone = 1;
        window = WIN_NewRecord(WIN_KIND_DOCUMENT);
        if (window && !GDOC_CreateWindows(window)) {
            // The record is closed here and the pointer cleared, so that the common failure path
            // below does not close it a second time.
            Plan_close(window);
            window = nullptr;
        }
    } else {
        window = DDE_FindWindowById(windowNumber);
        if (window && window->ddeSerial)
            DDE_AbandonRequest(window);
        // Abandoning the earlier request may have led to the window being closed; it then counts
        // as not found.
        if (window && !WIN_IsLive(window))
            window = nullptr;
    }
    // The address the window is to go by: the one the caller gave, or else that of the file
    // itself.
    char *override = window ? Dup(url.empty() ? fileUrl : url) : nullptr;
    if (!window || !override) {
        MEM_Free(override);
        // Only a window made for this request is closed on failure; one the caller named stays
        // open.
        if (window && windowNumber == 0)
            Plan_close(window);
        Forget(serial);
        return nullptr;
    }
    // The window's running load goes first: its end clears the address
    // given here, which belongs to the new load.
    THR_KillOwner(window);
    if (forcedType && DDE_FindViewer(Lists(), forcedType))
        window->ddeResult = -1;
    window->ddeSerial = serial;
    window->ddeWindow = 1;
    window->forcedType = forcedType;
    // The window owns the override from here on, which is why the old one is freed first and the
    // failure path below does not free the new one.
    MEM_Free(window->urlOverride);
    window->urlOverride = override;
    DDE_AdvanceSerial();
    const int32_t reply = result.empty() ? kNoResultService : serial;
    if (NAV_OpenURL(window, fileUrl.c_str(), 1, 0, 1, 0, nullptr, nullptr) < 0) {
        // As in OpenURL, the window is touched only if it still lives and still carries this
        // serial. A window made for the request is closed, since it has nothing to show.
        if (WIN_IsLive(window) && window->ddeSerial == serial) {
            window->ddeSerial = 0;
            window->ddeResult = 0;
            if (windowNumber == 0)
                Plan_close(window);
        }
        Forget(serial);
        return nullptr;
    }
    return DDE_ReplyInt(reply);
}

// ---- Windows -------------------------------------------------------------------

HDDEDATA Activate(const char *item)
{
    int32_t id = 0, flags = 0;
    if (!Number(item, &id) || !Number(nullptr, &flags))
        return nullptr;
    BrowserWindow *window = DDE_FindWindowById(id);
    if (!window)
        return DDE_ReplyInt(0);
    FRAME_ActivateWindow(window->frame);
    // The window's own id is returned, not the argument, as the lookup also accepts -1.
    return DDE_ReplyInt(window->id);
}

HDDEDATA ListWindows(const char *)
{
    // The first slot is kept for the count, filled in after the loop. Windows 5 and 3 give 2,5,3;
    // with no window the reply is a single 0.
    std::vector<int32_t> ids(1, 0);
    // Every document window, newest first; window-less loads are no windows.
    for (BrowserWindow *w = WIN_FirstRecord(); w; w = w->next)
        if (w->kind == WIN_KIND_DOCUMENT && !w->closing)
            ids.push_back(w->id);
    ids[0] = static_cast<int32_t>(ids.size() - 1);
    return DDE_ReplyInts(ids.data(), ids.size());
}

HDDEDATA GetWindowInfo(const char *item)
{
    int32_t id = 0;
    if (!Number(item, &id))
        return nullptr;
    BrowserWindow *window = DDE_FindWindowById(id);
    if (!window)
        return nullptr;
    // A window with no document yet has neither URL nor title.  The URL
    // goes as the URL bar shows it: no login, no password's query.
    const Document *document = window->document;
    char shown[NAV_URL_MAX + 1];
    if (document && document->url)
        NAV_ShownUrl(shown, sizeof shown, document->url);
    // The buffer is filled only when the document has a URL, so the same test must guard its use
    // here.
    char *url = DDE_Quote(document && document->url ? shown : nullptr);
    char *title = DDE_Quote(document ? document->title : nullptr);
    HDDEDATA reply = nullptr;
    // The reply needs both quoted parts; if one could not be made, the request fails and whichever
    // was made is freed below.
    if (url && title) {
        std::string text = std::string(url) + "," + title;
        reply = DDE_ReplyText(text.c_str());
    }
    MEM_Free(url);
    MEM_Free(title);
    return reply;
}

HDDEDATA ParseAnchor(const char *item)
{
    std::string base, relative;
    if (!Text(item, &base) || !Text(nullptr, &relative))
        return nullptr;
    // The request names the base first and the link second, while URL_Parse takes the link first.
    char *absolute = URL_Parse(relative.c_str(), base.c_str(), URL_PART_ALL);
    if (!absolute)
        return nullptr;
    char *quoted = DDE_Quote(absolute);
    MEM_Free(absolute);
    HDDEDATA reply = quoted ? DDE_ReplyText(quoted) : nullptr;
    MEM_Free(quoted);
    return reply;
}

HDDEDATA Exit(const char *)
{
    if (g_app.appWindow)
        PostMessageA(g_app.appWindow, WM_CLOSE, 0, 0);
    return nullptr;
}

// ---- Listeners -----------------------------------------------------------------

// Registrations other programs make (listeners, schemes, viewers) are
// bounded, and so are the MIME type atoms their viewers intern: every one
// lives in memory until it is taken back.
constexpr int kRegistrationsMax = 128;
constexpr int kMadeTypeAtomsMax = 64;
// Counts the atoms RegisterViewer has made. It never goes down: unregistering a viewer does not
// release its atom.
int g_madeTypeAtoms;

bool RegistrationsFull()
{
    // Result registrations are left out, as they belong to our own requests and go away with them.
    // 127 listeners and 10 pending results still leave room for one more registration.
    int count = 0;
    for (const DdeRegistration *r = Lists()->registrations; r; r = r->next) {
        const bool result = std::strcmp(r->topic, DDE_TOPIC_OPEN_RESULT) == 0
            || std::strcmp(r->topic, DDE_TOPIC_SHOW_RESULT) == 0
            || std::strcmp(r->topic, DDE_TOPIC_HEAD_RESULT) == 0;
        count += result ? 0 : 1;
    }
    return count >= kRegistrationsMax;
}

// Common to the three listener topics. With matchWindow the window id is part of what makes a
// listener unique, and the reply is that id; otherwise the reply is 1. Registering the same
// listener twice is refused.
HDDEDATA Register(const char *topic, const std::string &service, int matchWindow,
                  int32_t windowId)
{
    if (RegistrationsFull()
        || DDE_FindListener(Lists(), topic, service.c_str(), matchWindow, windowId))
        return nullptr;
    DdeRegistration *record = DDE_NewRegistration(service.c_str(), topic);
    if (!record)
        return nullptr;
    record->windowId = windowId;
    // The reply is made before the record enters the list, so a failure here leaves no listener
    // behind that the caller was never told of.
    HDDEDATA reply = DDE_ReplyInt(matchWindow ? windowId : 1);
    if (!reply) {
        DDE_FreeRegistration(record);
        return nullptr;
    }
    DDE_AddRegistration(Lists(), record);
    return reply;
}

HDDEDATA Unregister(const char *topic, const std::string &service, int matchWindow,
                    int32_t windowId)
{
    DDE_RemoveRegistration(Lists(),
                           DDE_FindListener(Lists(), topic, service.c_str(), matchWindow, windowId));
    return nullptr;
}

HDDEDATA RegisterURLEcho(const char *item)
{
    std::string service;
    return Text(item, &service) ? Register(DDE_TOPIC_URL_ECHO, service, 0, 0) : nullptr;
}

HDDEDATA UnRegisterURLEcho(const char *item)
{
    std::string service;
    return Text(item, &service) ? Unregister(DDE_TOPIC_URL_ECHO, service, 0, 0) : nullptr;
}

HDDEDATA RegisterAppClose(const char *item)
{
    std::string service;
    return Text(item, &service) ? Register(DDE_TOPIC_APP_CLOSE, service, 0, 0) : nullptr;
}

HDDEDATA UnRegisterAppClose(const char *item)
{
    std::string service;
    return Text(item, &service) ? Unregister(DDE_TOPIC_APP_CLOSE, service, 0, 0) : nullptr;
}

HDDEDATA RegisterWindowClose(const char *item)
{
    std::string service;
    int32_t id = 0;
    // A listener is accepted only for a window that exists now. Taking one back has no such test,
    // so it can still be done after the window has gone.
    if (!Text(item, &service) || !Number(nullptr, &id) || !DDE_FindWindowById(id))
        return nullptr;
    return Register(DDE_TOPIC_WINDOW_CLOSE, service, 1, id);
}

HDDEDATA UnRegisterWindowClose(const char *item)
{
    std::string service;
    int32_t id = 0;
    if (!Text(item, &service) || !Number(nullptr, &id))
        return nullptr;
    return Unregister(DDE_TOPIC_WINDOW_CLOSE, service, 1, id);
}

// ---- Schemes and viewers ---------------------------------------------------------

HDDEDATA RegisterProtocol(const char *item)
{
    // Routes a scheme to another program by changing its entry in the protocol table, or by adding
    // one. All memory is obtained before the table is touched, so running out of it cannot leave a
    // half-changed entry.
    std::string service, scheme;
    if (!Text(item, &service) || !Text(nullptr, &scheme) || scheme.empty())
        return nullptr;
    if (RegistrationsFull() || DDE_FindScheme(Lists(), scheme.c_str(), 0))
        return nullptr;
    Protocol *entry = PROTO_Find(scheme.c_str());
    // A scheme another program handles already (in whatever case) is taken.
    if (entry && entry->load == DDE_LoadRegisteredScheme)
        return nullptr;

    DdeRegistration *record = DDE_NewRegistration(service.c_str(), DDE_TOPIC_PROTOCOL);
    // Two separate copies of the scheme are made: this one becomes the name in the protocol table,
    // the other belongs to the registration.
    char *name = Dup(scheme);
    if (record)
        record->scheme = Dup(scheme);
    HDDEDATA reply = nullptr;
    Protocol *made = nullptr;
    if (record && record->scheme && name) {
        if (entry) {
            // Room for the present entry, to be put back when the program unregisters. A scheme
            // new to the table has nothing to save and gets an entry of its own instead.
            record->savedEntry = static_cast<Protocol *>(MEM_Alloc(sizeof(Protocol)));
        } else {
            made = static_cast<Protocol *>(MEM_Alloc(sizeof(Protocol)));
        }
        if (record->savedEntry || made)
            reply = DDE_ReplyInt(0);  // made now so that nothing can fail later
    }
    if (!reply) {
        MEM_Free(made);
        MEM_Free(name);
        DDE_FreeRegistration(record);
        return nullptr;
    }
    DdeFreeDataHandle(reply);
    if (entry) {
        *record->savedEntry = *entry;
        // The old name is not freed when it is replaced, because the saved copy still points to
        // it.
        entry->name = name;
        entry->load = DDE_LoadRegisteredScheme;
        entry->loadStep = DDE_LoadRegisteredSchemeStep;
    } else {
        made->name = name;
        made->load = DDE_LoadRegisteredScheme;
        made->loadStep = DDE_LoadRegisteredSchemeStep;
        // The registration is not listed yet and the table did not take the entry, so all three
        // pieces are still ours to free.
        if (PROTO_Register(made) < 0) {
            MEM_Free(made);
            MEM_Free(name);
            DDE_FreeRegistration(record);
            return nullptr;
        }
    }
    DDE_AddRegistration(Lists(), record);
    // The counter goes in the high word: 3 is answered as 196608. The shift is done unsigned, so a
    // large counter does not overflow a signed value.
    return DDE_ReplyInt(static_cast<int32_t>(static_cast<uint32_t>(DDE_TakeProtocolCounter()) << 16));
}

HDDEDATA UnRegisterProtocol(const char *item)
{
    std::string service, scheme;
    if (!Text(item, &service) || !Text(nullptr, &scheme))
        return nullptr;
    DdeRegistration *record = DDE_FindScheme(Lists(), scheme.c_str(), 0);
    // Only the service that registered the scheme may take it back; its name is compared ignoring
    // case.
    if (!record || STR_CompareNoCase(record->service, service.c_str()) != 0
        || std::strcmp(record->topic, DDE_TOPIC_PROTOCOL) != 0)
        return nullptr;
    // Must come before the removal, because the saved table entry hangs on the registration.
    DDE_RestoreProtocol(record);
    DDE_RemoveRegistration(Lists(), record);
    return nullptr;
}

HDDEDATA RegisterViewer(const char *item)
{
    std::string service, type;
    int32_t flags = 0;
    if (!Text(item, &service) || !Text(nullptr, &type) || !Number(nullptr, &flags) || type.empty())
        return nullptr;
    if (RegistrationsFull())
        return nullptr;
    // Atoms live until exit: the types other programs make up are counted.
    int atom = ATOM_Find(type.c_str());
    if (!atom) {
        if (g_madeTypeAtoms >= kMadeTypeAtomsMax)
            return nullptr;
        // The atom is counted as soon as it exists, even if the registration fails further down,
        // since it stays in memory either way.
        atom = ATOM_Get(type.c_str());
        if (atom)
            ++g_madeTypeAtoms;
    }
    // One viewer for each type: a second program asking for the same type gets no answer.
    if (!atom || DDE_FindViewer(Lists(), atom))
        return nullptr;
    // The topic is left empty because viewers are looked up by their atom. An empty topic also
    // makes them count towards the limit in RegistrationsFull.
    DdeRegistration *record = DDE_NewRegistration(service.c_str(), "");
    HDDEDATA reply = record ? DDE_ReplyInt(1) : nullptr;
    if (!reply) {
        DDE_FreeRegistration(record);
        return nullptr;
    }
    record->viewerType = atom;
    FileType *registered = MIME_FindType(type.c_str());
    if (!registered) {
        registered = MIME_RegisterType(type.c_str(), type.c_str(), nullptr, nullptr, "", nullptr,
                                       nullptr);
        // Marks a type that exists only for this viewer, so that UnRegisterViewer deletes it. A
        // type that was there before merely has its activeService cleared.
        if (registered)
            registered->madeByDde = 1;
    }
    if (registered)
        STR_CopyN(registered->activeService, record->service,
                  sizeof registered->activeService - 1);
    DDE_AddRegistration(Lists(), record);
    return reply;
}

HDDEDATA UnRegisterViewer(const char *item)
{
    std::string service, type;
    if (!Text(item, &service) || !Text(nullptr, &type))
        return nullptr;
    // Only the viewer itself may unregister: another program's service
    // leaves the registration.
    const int atom = ATOM_Find(type.c_str());
    for (DdeRegistration *r = Lists()->registrations; r; r = r->next) {
        if (atom && r->viewerType == atom && STR_CompareNoCase(r->service, service.c_str()) == 0) {
            DDE_RemoveRegistration(Lists(), r);
            if (FileType *registered = MIME_FindTypeByAtom(atom)) {
                if (registered->madeByDde)
                    MIME_DeleteType(registered);
                else
                    registered->activeService[0] = '\0';
            }
            // The registration has just been removed, so the loop must not go on to read its next
            // pointer.
            break;
        }
    }
    return nullptr;
}

// ---- Versions, cancels, progress ----------------------------------------------------

HDDEDATA QueryVersion(const char *item)
{
    int32_t major = 0, minor = 0;
    std::string service;
    bool present = false;
    if (!Number(item, &major) || !Number(nullptr, &minor) || !OptionalText(&service, &present))
        return nullptr;
    int32_t outMajor = 0, outMinor = 0;
    // The version sent back is the negotiated one, not the one the caller asked for; the same pair
    // is noted for the caller below if it named its service.
    DDE_NegotiateVersion(major, &outMajor, &outMinor);
    char *agent = DDE_Quote(HTTP_AGENT);
    if (!agent)
        return nullptr;
    char text[128];
    std::snprintf(text, sizeof text, "%d,%d,%s", static_cast<int>(outMajor),
                  static_cast<int>(outMinor), agent);
    MEM_Free(agent);
    if (present && DDE_NotePeerVersion(Lists(), service.c_str(), outMajor, outMinor) < 0)
        return nullptr;
    return DDE_ReplyText(text);
}

HDDEDATA CancelTransaction(const char *item)
{
    // Cancels by our serial. A forwarded load is passed on to its handler, an unknown serial is
    // answered with 0, and a load of our own is stopped here.
    int32_t serial = 0;
    if (!Number(item, &serial))
        return nullptr;
    DdeTransaction *t = DDE_FindTransactionBySerial(Lists(), serial);
    if (t && t->handlerService[0]) {
        // A forwarded load: its handler cancels it, asked once this request
        // has been answered (a transaction of ours inside the callback would
        // wait for the requester).
        char text[24];
        // The handler knows the load by its own transaction number, so that one is sent and not
        // our serial.
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(t->handlerTransaction));
        if (DDE_PostCancel(serial, t->handlerService, text) < 0)
            return nullptr;
        return DDE_ReplyInt(1);
    }
    if (!DDE_FindBySerial(Lists(), serial))
        return DDE_ReplyInt(0);
    if (BrowserWindow *window = DDE_FindWindowBySerial(serial)) {
        // Read before the load is killed, since the window may no longer be there afterwards.
        const long id = window->id;
        THR_KillOwner(window);
        // A killed load ends without its notice: the requester still hears.
        if (WIN_IsLive(window) && window->ddeSerial == serial)
            DDE_SendLoadResult(serial, id, 0);
    }
    return DDE_ReplyInt(1);
}

// A forwarded load's progress goes on to its requester (with our serial);
// other progress shows in the window of the load, or without a load in the
// topmost window.
struct Progress {
    // At most one of the two is set. Both are null when there is no window to show the progress
    // in; the callers then do nothing but still reply.
    DdeTransaction *relay;   // relay to relay->progressService
    BrowserWindow *window;
};

Progress ProgressOf(int32_t handler)
{
    DdeTransaction *t = DDE_FindTransaction(Lists(), handler);
    // When both names are the same, relaying would send the progress back to the program it came
    // from, so it is shown here instead.
    if (t && std::strcmp(t->handlerService, t->progressService) != 0)
        return {t, nullptr};
    return {nullptr, t ? DDE_FindWindowBySerial(t->serial) : FRAME_FindTopDocWindow()};
}

// Progress another program shows in one of our windows.  Its busy frame is
// held by a thread of the window that does nothing but wait, so that Esc,
// Stop, a new load and closing the window take it away as they stop any
// load; the program's end notice, or the end of the conversation that
// began it, takes it away too.
struct ClientProgress {
    HCONV conversation;      // the conversation that began it
    // The key under which later progress requests find the record; it is chosen by the other
    // program.
    int32_t handler;         // the program's transaction number
    BrowserWindow *window;
    // Kept as an id, not a pointer, and looked up again when the thread is to be woken.
    int threadId;
    // Also the signal to the holding thread: once it is 0, the thread finishes at its next step.
    int pushed;              // the frame is on the window's status stack
    ClientProgress *next;
};

// At most this many at a time: every one holds a frame and a thread.
constexpr int kClientProgressMax = 16;
ClientProgress *g_clientProgress;

void Unlink(ClientProgress *p)
{
    // Walks the links themselves, so the head needs no special case. A record that is not in the
    // list is left alone, which matters because both EndClientProgress and the thread's last step
    // call this.
    for (ClientProgress **link = &g_clientProgress; *link; link = &(*link)->next) {
        if (*link == p) {
            *link = p->next;
            return;
        }
    }
}

void PopClientFrame(ClientProgress *p)
{
    if (p->pushed) {
        // Cleared before the pop, so that the frame comes off once, however many of the ending
        // paths run.
        p->pushed = 0;
        PROG_Pop(p->window);
    }
}

// Ends one: the frame goes now, the thread at its next turn.
void EndClientProgress(ClientProgress *p)
{
    // The record is not freed here: the thread still has it as its argument. Waking uses the
    // record's address, the same key the thread blocked on.
    PopClientFrame(p);
    Unlink(p);
    THR_WakeOn(THR_Find(p->threadId), p);
}

// The thread that holds the frame (its argument the record, which its
// frame frees).
int ClientProgressStep(BrowserWindow *, int state, void **argument)
{
    auto *p = static_cast<ClientProgress *>(*argument);
    if (!p)
        return THR_FINISHED;
    // Two ways to the end: the thread is aborted, when a load is stopped or the window closes, or
    // EndClientProgress has already popped the frame. The two calls below do nothing if they were
    // made before.
    if (state == THR_ABORT || !p->pushed) {
        PopClientFrame(p);
        Unlink(p);
        return THR_FINISHED;
    }
    // Sleeps on the record's address until EndClientProgress wakes it.
    THR_BlockOn(THR_Current(), p);
    return 1;
}

ClientProgress *FindClientProgress(int32_t handler)
{
    // New records go in at the head, so if a number is in use twice the newest one is found.
    for (ClientProgress *p = g_clientProgress; p; p = p->next)
        if (p->handler == handler)
            return p;
    return nullptr;
}

void BeginClientProgress(BrowserWindow *window, int32_t handler, const std::string &text)
{
    int count = 0;
    for (const ClientProgress *p = g_clientProgress; p; p = p->next)
        ++count;
    // At the limit the progress is simply not shown. BeginProgress replies 1 all the same, so the
    // program carries on undisturbed.
    if (count >= kClientProgressMax || !WIN_IsLive(window))
        return;
    auto *p = static_cast<ClientProgress *>(MEM_Alloc(sizeof(ClientProgress)));
    if (!p)
        return;
    // The thread's first step has to come after pushed is set below, as it would otherwise finish
    // at once. From here on the record is freed with the thread, not by this code.
    Thread *thread = THR_Create(ClientProgressStep, p, window);
    if (!thread) {
        MEM_Free(p);
        return;
    }
    p->conversation = DDE_ServingConversation();
    p->handler = handler;
    p->window = window;
    p->threadId = thread->id;
    p->next = g_clientProgress;
    g_clientProgress = p;
    PROG_Push(window, PROG_LEVEL_BUSY, text.c_str());
    p->pushed = 1;
    PROG_SetRange(window, 0, 100, 100);
}

std::string QuotedText(const std::string &text)
{
    char *quoted = DDE_Quote(text.c_str());
    // Falls back to an empty quoted text when memory runs out, so that the notice keeps its number
    // of arguments.
    std::string out = quoted ? quoted : "\"\"";
    MEM_Free(quoted);
    return out;
}

HDDEDATA BeginProgress(const char *item)
{
    int32_t handler = 0;
    std::string text;
    if (!Number(item, &handler) || !Text(nullptr, &text))
        return nullptr;
    Progress p = ProgressOf(handler);
    if (p.relay) {
        // The handler's number is replaced by the serial the requester knows: for serial 12 the
        // text Loading goes out as 12,"Loading". The other progress topics do the same.
        const std::string notice = std::to_string(p.relay->serial) + "," + QuotedText(text);
        DDE_PostNotice(p.relay->progressService, "WWW_BeginProgress", notice.c_str());
    } else if (p.window) {
        BeginClientProgress(p.window, handler, text);
    }
    return DDE_ReplyInt(1);
}

HDDEDATA SetProgressRange(const char *item)
{
    int32_t handler = 0, range = 0;
    if (!Number(item, &handler) || !Number(nullptr, &range))
        return nullptr;
    Progress p = ProgressOf(handler);
    if (p.relay) {
        const std::string notice = std::to_string(p.relay->serial) + "," + std::to_string(range);
        DDE_PostNotice(p.relay->progressService, "WWW_SetProgressRange", notice.c_str());
    } else if (ClientProgress *shown = FindClientProgress(handler)) {
        // Only the program's own frame: never a load's.
        if (shown->window->statusTop)
            PROG_SetRange(shown->window, 0, 100, range);
    }
    return DDE_ReplyInt(1);
}

HDDEDATA MakingProgress(const char *item)
{
    int32_t handler = 0, amount = 0;
    std::string text;
    if (!Number(item, &handler) || !Text(nullptr, &text) || !Number(nullptr, &amount))
        return nullptr;
    Progress p = ProgressOf(handler);
    if (p.relay) {
        const std::string notice = std::to_string(p.relay->serial) + "," + QuotedText(text) + ","
            + std::to_string(amount);
        DDE_PostRequest(p.relay->progressService, "WWW_MakingProgress", notice.c_str());
    } else if (ClientProgress *shown = FindClientProgress(handler)) {
        if (shown->window->statusTop) {
            PROG_SetText(shown->window, -1, text.c_str());
            PROG_SetPosition(shown->window, amount);
        }
    }
    // Success is answered with 0 here, where the other three progress topics answer 1.
    return DDE_ReplyInt(0);
}

HDDEDATA EndProgress(const char *item)
{
    int32_t handler = 0;
    if (!Number(item, &handler))
        return nullptr;
    Progress p = ProgressOf(handler);
    if (p.relay) {
        const std::string notice = std::to_string(p.relay->serial);
        DDE_PostNotice(p.relay->progressService, "WWW_EndProgress", notice.c_str());
    } else if (ClientProgress *shown = FindClientProgress(handler)) {
        EndClientProgress(shown);
    }
    // Also the reply for a number that is not known, for instance when Esc has already taken the
    // frame away.
    return DDE_ReplyInt(1);
}

HDDEDATA RegisterDone(const char *item)
{
    int32_t serial = 0;
    if (!Number(item, &serial) || !g_app.appWindow)
        return nullptr;
    // Only a viewer wait of ours has a timer to kill: never another timer
    // of the application window.
    const UINT_PTR timer = APP_DdeTimerId(serial);
    BrowserWindow *w = DDE_FindWindowByViewerWait(serial);
    // KillTimer succeeds only while the timer still exists, so a wait that has already ended is
    // not ended again.
    if (timer && w && KillTimer(g_app.appWindow, timer)) {
        w->ddeViewerWait = 0;
        THR_UnblockOwner(w);
    }
    return nullptr;
}

struct Topic {
    const char *name;
    DdeTopicHandler handler;
};

// The names are matched exactly, case included, and the first match wins. A new topic needs only
// its handler and a line here.
const Topic kTopics[] = {
    {"WWW_OpenURL", OpenURL},
    {"WWW_GetHTTPHead", GetHTTPHead},
    {"WWW_OpenURLResult", OpenURLResult},
    {"WWW_ShowFile", ShowFile},
    {"WWW_Activate", Activate},
    {"WWW_ListWindows", ListWindows},
    {"WWW_GetWindowInfo", GetWindowInfo},
    {"WWW_ParseAnchor", ParseAnchor},
    {"WWW_Exit", Exit},
    {"WWW_RegisterURLEcho", RegisterURLEcho},
    {"WWW_UnRegisterURLEcho", UnRegisterURLEcho},
    {"WWW_RegisterWindowClose", RegisterWindowClose},
    {"WWW_UnRegisterWindowClose", UnRegisterWindowClose},
    {"WWW_RegisterProtocol", RegisterProtocol},
    {"WWW_UnRegisterProtocol", UnRegisterProtocol},
    {"WWW_RegisterViewer", RegisterViewer},
    {"WWW_UnRegisterViewer", UnRegisterViewer},
    {"WWW_RegisterAppClose", RegisterAppClose},
    {"WWW_UnRegisterAppClose", UnRegisterAppClose},
    {"WWW_QueryVersion", QueryVersion},
    {"WWW_CancelTransaction", CancelTransaction},
    {"WWW_BeginProgress", BeginProgress},
    {"WWW_SetProgressRange", SetProgressRange},
    {"WWW_MakingProgress", MakingProgress},
    {"WWW_EndProgress", EndProgress},
    {"WWW_RegisterDone", RegisterDone},
};

}  // namespace

void DDE_EndClientProgressOf(HCONV conversation)
{
    ClientProgress *p = g_clientProgress;
    while (p) {
        // Read before the record is ended, because ending takes it out of the list.
        ClientProgress *next = p->next;
        if (p->conversation == conversation)
            EndClientProgress(p);
        p = next;
    }
}

void DDE_ForgetClientProgress()
{
    // The threads that hold them free them; nothing is shown any more.
    while (ClientProgress *p = g_clientProgress)
        EndClientProgress(p);
}

DdeTopicHandler DDE_FindTopic(const char *name)
{
    // An unknown name gives null, and so does a known one in other letter case, such as
    // "www_exit".
    for (const Topic &topic : kTopics)
        if (std::strcmp(topic.name, name) == 0)
            return topic.handler;
    return nullptr;
}
