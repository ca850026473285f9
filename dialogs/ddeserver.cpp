// The DDE server: DDEML set-up, the callback, argument files, serials, load
// results and the hooks the rest of the program calls.
#include "dialogs/ddeserver.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "net/nethost.h"
#include "net/request.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/nav.h"
#include "ui/navlist.h"

namespace {

struct ServerState {
    DWORD instance;
    HSZ service;
    HSZ returnItem;
    HashTable *running;     // base service names DDEML reported
    char *argFile;          // text of the last argument file
    int32_t serial;
    int32_t protocolCounter;
    DdeLists lists;
};
ServerState g_dde = {0, nullptr, nullptr, nullptr, nullptr, 1, 1, {}};
// The conversation whose request is being served, NULL outside one.
HCONV g_serving;
DWORD g_transactionBound = DDE_TIMEOUT_MS;

// What the program sends to other programs goes out as asynchronous DDE
// transactions, queued in order: nothing here waits for a peer, so one that
// never answers holds up no load and no other peer.  A notice also waits
// until the DDE callback under way has returned: the requester is often the
// very program whose request is being served.
enum NoticeKind {
    KIND_POKE,     // a notice; its acknowledgement is not used
    KIND_REQUEST,  // a REQUEST whose reply is not used
    KIND_FORWARD,  // a forwarded "WWW_OpenURL": the handler's number goes into the transaction
    KIND_CANCEL,   // a forwarded cancel: the transaction goes when the handler agrees
    KIND_LOAD,     // the "WWW_OpenURL" of a load of a registered scheme: its step waits
    KIND_PROGRESS,       // a making-progress REQUEST: a non-zero reply stops the load
    KIND_PROGRESS_POKE,  // a begin, range or end notice of a load's progress
};

enum NoticeState { NOTICE_QUEUED, NOTICE_UNDER_WAY, NOTICE_ANSWERED, NOTICE_FAILED };

struct PendingNotice {
    char service[DDE_SERVICE_SIZE];
    char topic[DDE_TOPIC_SIZE];
    char *item;              // heap
    char *data;              // heap, or NULL: the item goes as the data
    int kind;
    int32_t forwardSerial;   // its serial, 0 when nobody waits for its result
    DdeLoadWait *waiter;     // KIND_LOAD: the waiting step's record, NULL once it went
    int waiterThread;        // and its thread's id
    int state;
    HCONV conversation;
    HSZ itemHandle;          // kept while the transaction runs
    DWORD transaction;
    DWORD started;           // GetTickCount when it went out
    int answered;            // the peer replied (REQUEST) or acknowledged (POKE)
    int timedOut;            // given up after the time-out
    int32_t number;          // the 4-byte number of a reply
    PendingNotice *next;
};

// A peer that does not answer (its transaction has been under way this
// long) keeps at most this many notices waiting; later ones are dropped
// (notices are never retried).  One that answers may have many waiting:
// fifty loads that end together each have a result to tell.
constexpr int kNoticesPerService = 32;
constexpr DWORD kSilentAfter = 1000;
constexpr int kNoticesInAll = 256;
constexpr UINT kNoticeTick = 20;           // ms between looks at the transactions
constexpr DWORD kExitFlushBound = 3000;    // ms the last notices get at exit

void Complete(PendingNotice *n);
PendingNotice *g_pending;
UINT_PTR g_noticeTimer;
bool g_startDue;

HSZ MakeString(const char *text);
void FreeString(HSZ handle);

void FreeNotice(PendingNotice *n)
{
    FreeString(n->itemHandle);
    MEM_Free(n->item);
    MEM_Free(n->data);
    MEM_Free(n);
}

bool SameService(const char *a, const char *b)
{
    return STR_CompareNoCase(a, b) == 0;  // DDE names ignore case
}

// Connects and starts the transaction; a notice that cannot go is failed.
void Start(PendingNotice *n)
{
    n->state = NOTICE_FAILED;
    if (!g_dde.instance)
        return;
    HSZ service = MakeString(n->service);
    HSZ topic = MakeString(n->topic);
    n->itemHandle = MakeString(n->item);
    HCONV conversation = service && topic && n->itemHandle
        ? DdeConnect(g_dde.instance, service, topic, nullptr)
        : nullptr;
    FreeString(topic);
    FreeString(service);
    if (!conversation)
        return;
    DWORD id = 0;
    HDDEDATA started;
    if (n->kind == KIND_POKE) {
        // The item goes as data too: a peer's string handles may not be
        // readable there, data always is.
        const char *data = n->data ? n->data : n->item;
        started = DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char *>(data)),
                                       static_cast<DWORD>(std::strlen(data) + 1), conversation,
                                       n->itemHandle, CF_TEXT, XTYP_POKE, TIMEOUT_ASYNC, &id);
    } else {
        started = n->kind == KIND_PROGRESS_POKE
            ? DdeClientTransaction(reinterpret_cast<LPBYTE>(n->item),
                                   static_cast<DWORD>(std::strlen(n->item) + 1), conversation,
                                   n->itemHandle, CF_TEXT, XTYP_POKE, TIMEOUT_ASYNC, &id)
            : DdeClientTransaction(nullptr, 0, conversation, n->itemHandle, CF_TEXT,
                                   XTYP_REQUEST, TIMEOUT_ASYNC, &id);
    }
    if (!started) {
        DdeDisconnect(conversation);
        return;
    }
    n->conversation = conversation;
    n->transaction = id;
    n->started = GetTickCount();
    n->state = NOTICE_UNDER_WAY;
}

// Finished transactions are completed in order; then every peer with
// nothing under way gets its next notice.
void Pump(DWORD bound)
{
    for (PendingNotice **link = &g_pending; *link;) {
        PendingNotice *n = *link;
        if (n->state == NOTICE_UNDER_WAY && GetTickCount() - n->started >= bound) {
            DdeAbandonTransaction(g_dde.instance, n->conversation, n->transaction);
            n->state = NOTICE_FAILED;
            n->timedOut = 1;
            // One time-out per load: what waits behind it for the same
            // listener would only wait as long again.
            if (n->kind == KIND_PROGRESS || n->kind == KIND_PROGRESS_POKE)
                for (PendingNotice *e = n->next; e; e = e->next)
                    if ((e->kind == KIND_PROGRESS || e->kind == KIND_PROGRESS_POKE)
                        && e->state == NOTICE_QUEUED && e->forwardSerial == n->forwardSerial
                        && SameService(e->service, n->service))
                        e->state = NOTICE_FAILED;
        }
        if (n->state != NOTICE_ANSWERED && n->state != NOTICE_FAILED) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        if (n->conversation)
            DdeDisconnect(n->conversation);
        n->conversation = nullptr;
        Complete(n);  // may queue more at the tail
        FreeNotice(n);
        g_startDue = true;
    }
    if (g_startDue) {
        g_startDue = false;
        for (PendingNotice *n = g_pending; n; n = n->next) {
            if (n->state != NOTICE_QUEUED)
                continue;
            bool waits = false;
            for (PendingNotice *e = g_pending; e != n && !waits; e = e->next)
                waits = SameService(e->service, n->service);
            if (waits)
                continue;
            Start(n);
            if (n->state == NOTICE_FAILED)
                g_startDue = true;  // completed at the next look
        }
    }
    if (!g_pending && g_noticeTimer) {
        KillTimer(nullptr, g_noticeTimer);
        g_noticeTimer = 0;
    }
}

VOID CALLBACK NoticeTimer(HWND, UINT, UINT_PTR, DWORD)
{
    Pump(g_transactionBound);
}

// At exit: what is queued gets a short while to go out, pumping messages;
// whatever is still under way then is given up.
void FlushNotices()
{
    g_startDue = true;
    const DWORD begun = GetTickCount();
    while (g_pending && GetTickCount() - begun < kExitFlushBound) {
        Pump(kExitFlushBound);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        if (g_pending)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kNoticeTick, QS_ALLINPUT);
    }
    for (PendingNotice *n = g_pending; n; n = n->next)
        if (n->state == NOTICE_UNDER_WAY)
            n->started = GetTickCount() - g_transactionBound;
    Pump(0);
    while (PendingNotice *n = g_pending) {  // never started: dropped
        g_pending = n->next;
        n->state = NOTICE_FAILED;
        Complete(n);
        FreeNotice(n);
    }
}

// The reply of a transaction of ours (XTYP_XACT_COMPLETE): kept for the
// next look, which completes it outside this callback.
void OnTransactionDone(HCONV conversation, HDDEDATA data)
{
    // Every notice has a conversation of its own: that names the transaction.
    for (PendingNotice *n = g_pending; n; n = n->next) {
        if (n->state != NOTICE_UNDER_WAY || n->conversation != conversation)
            continue;
        n->state = NOTICE_ANSWERED;
        n->answered = data != nullptr;
        if (data && n->kind != KIND_POKE) {
            unsigned char bytes[4] = {};
            if (DdeGetData(data, bytes, sizeof bytes, 0) == sizeof bytes) {
                uint32_t v = 0;
                for (int i = 3; i >= 0; --i)
                    v = (v << 8) | bytes[i];
                n->number = static_cast<int32_t>(v);
            }
        }
        return;
    }
}

// A conversation of ours that the peer ended before it answered.
void OnConversationGone(HCONV conversation)
{
    for (PendingNotice *n = g_pending; n; n = n->next) {
        if (n->conversation == conversation && n->state == NOTICE_UNDER_WAY) {
            n->state = NOTICE_FAILED;
            n->conversation = nullptr;
        }
    }
}

// Queued in order.  0, or -1 when memory ran out or the peer has too many
// notices waiting (nothing queued).
int Queue(const char *service, const char *topic, const char *item, int kind,
          int32_t forwardSerial, const char *data = nullptr, DdeLoadWait *waiter = nullptr)
{
    if (!service || !service[0])
        return 0;
    if (kind == KIND_PROGRESS) {
        // At most one making-progress notice of a load waits: a newer figure
        // replaces the one not yet sent.
        for (PendingNotice *e = g_pending; e; e = e->next) {
            if (e->kind == KIND_PROGRESS && e->state == NOTICE_QUEUED
                && e->forwardSerial == forwardSerial && SameService(e->service, service)) {
                char *copy = STR_Dup(item);
                if (!copy)
                    return -1;
                MEM_Free(e->item);
                e->item = copy;
                return 0;
            }
        }
    }
    int all = 0, forService = 0;
    bool silent = false;
    for (const PendingNotice *e = g_pending; e; e = e->next) {
        ++all;
        if (SameService(e->service, service)) {
            ++forService;
            silent = silent || (e->state == NOTICE_UNDER_WAY && GetTickCount() - e->started >= kSilentAfter);
        }
    }
    if (all >= kNoticesInAll || (silent && forService >= kNoticesPerService))
        return -1;
    auto *n = static_cast<PendingNotice *>(MEM_Alloc(sizeof(PendingNotice)));
    char *copy = STR_Dup(item);
    char *dataCopy = data ? STR_Dup(data) : nullptr;
    if (!n || !copy || (data && !dataCopy)) {
        MEM_Free(n);
        MEM_Free(copy);
        MEM_Free(dataCopy);
        return -1;  // notices are never retried; this one is lost with the memory
    }
    n->data = dataCopy;
    DDE_CopyService(n->service, sizeof n->service, service);
    DDE_CopyService(n->topic, sizeof n->topic, topic);
    n->item = copy;
    n->kind = kind;
    n->forwardSerial = forwardSerial;
    n->waiter = waiter;
    if (waiter && THR_Current())
        n->waiterThread = THR_Current()->id;
    PendingNotice **tail = &g_pending;
    while (*tail)
        tail = &(*tail)->next;
    *tail = n;
    g_startDue = true;
    if (!g_noticeTimer)
        g_noticeTimer = SetTimer(nullptr, 0, kNoticeTick, NoticeTimer);
    if (!g_noticeTimer) {
        // Without a timer nothing would ever go: the notice is dropped.
        *tail = nullptr;
        FreeNotice(n);
        return -1;
    }
    return 0;
}

void PostNotice(const char *service, const char *topic, const char *item)
{
    Queue(service, topic, item, KIND_POKE, 0);
}

// A waiting load step that is going away: its reply is no longer wanted.
void ForgetWaiter(const DdeLoadWait *waiter)
{
    for (PendingNotice *n = g_pending; n; n = n->next)
        if (n->waiter == waiter)
            n->waiter = nullptr;
}

// The result notice of a registration, which goes with its transaction.
// The lists may change while the POKE waits: the records go first.
void NotifyAndForget(DdeRegistration *record, const char *item, const char *data)
{
    char service[DDE_SERVICE_SIZE];
    char topic[DDE_TOPIC_SIZE];
    DDE_CopyService(service, sizeof service, record->service);
    DDE_CopyService(topic, sizeof topic, record->topic);
    DDE_RemoveTransaction(&g_dde.lists, DDE_FindTransactionBySerial(&g_dde.lists, record->serial));
    DDE_RemoveRegistration(&g_dde.lists, record);
    Queue(service, topic, item, KIND_POKE, 0, data);
}

HSZ MakeString(const char *text)
{
    return DdeCreateStringHandleA(g_dde.instance, text, CP_WINANSI);
}

void FreeString(HSZ handle)
{
    if (handle)
        DdeFreeStringHandle(g_dde.instance, handle);
}

// The text of a string handle into a std::string; false when it is longer
// than `bound` characters or cannot be read.
bool ReadString(HSZ handle, size_t bound, std::string *text)
{
    text->clear();
    if (!handle)
        return true;
    DWORD length = DdeQueryStringA(g_dde.instance, handle, nullptr, 0, CP_WINANSI);
    if (length > bound)
        return false;
    if (length == 0)
        return true;
    text->resize(length + 1);
    DWORD got = DdeQueryStringA(g_dde.instance, handle, text->data(), length + 1, CP_WINANSI);
    text->resize(got < length ? got : length);
    return true;
}

// The base service names of running servers: added and deleted as DDEML
// tells.
void NoteServer(HSZ name, bool registered)
{
    std::string text;
    if (!g_dde.running || !ReadString(name, 2047, &text) || text.empty())
        return;
    int index = HASH_Find(g_dde.running, text.c_str(), nullptr, nullptr);
    if (registered && index < 0)
        HASH_Add(g_dde.running, text.c_str(), nullptr, nullptr);
    else if (!registered && index >= 0)
        HASH_Delete(g_dde.running, index);
}

HDDEDATA Serve(UINT type, HSZ topicHandle, HSZ itemHandle)
{
    std::string topic;
    if (!ReadString(topicHandle, DDE_TOPIC_MAX, &topic))
        return nullptr;
    DdeTopicHandler handler = DDE_FindTopic(topic.c_str());
    if (!handler)
        return nullptr;
    // A longer item fails rather than being cut into another request.
    std::string item;
    if (!ReadString(itemHandle, DDE_ITEM_MAX, &item))
        return nullptr;
    const char *arguments = item.c_str();
    if (item[0] == '^') {
        arguments = DDE_ReadArgFile(item.c_str() + 1);
        if (!arguments)
            return nullptr;
    }
    (void)type;
    return handler(arguments);
}

void ClearWindowRequest(BrowserWindow *window)
{
    window->ddeSerial = 0;
    window->ddeResult = 0;
}

HDDEDATA Reply(const void *bytes, size_t size)
{
    if (size > 0x7fffffff)
        return nullptr;
    return DdeCreateDataHandle(g_dde.instance, static_cast<LPBYTE>(const_cast<void *>(bytes)),
                               static_cast<DWORD>(size), 0, g_dde.returnItem, CF_TEXT, 0);
}

void FreeRegistrations()
{
    while (DdeRegistration *r = g_dde.lists.registrations) {
        if (r->scheme && std::strcmp(r->topic, DDE_TOPIC_PROTOCOL) == 0)
            DDE_RestoreProtocol(r);
        DDE_RemoveRegistration(&g_dde.lists, r);
    }
}

// What a finished transaction leads to.  A forwarded load's handler number
// is kept, and a handler that does not take the load fails the request.
void Complete(PendingNotice *n)
{
    const int32_t number = n->state == NOTICE_ANSWERED && n->answered ? n->number : 0;
    if (n->kind == KIND_PROGRESS || n->kind == KIND_PROGRESS_POKE) {
        DDE_ProgressAnswered(n->service, n->forwardSerial, n->kind == KIND_PROGRESS ? number : 0,
                             n->timedOut);
        return;
    }
    if (n->kind == KIND_LOAD) {
        if (n->waiter) {
            n->waiter->done = 1;
            n->waiter->number = number;
            THR_WakeOn(THR_Find(n->waiterThread), n->waiter);
        }
        return;
    }
    if ((n->kind != KIND_FORWARD && n->kind != KIND_CANCEL) || !n->forwardSerial)
        return;
    DdeTransaction *t = DDE_FindTransactionBySerial(&g_dde.lists, n->forwardSerial);
    if (n->kind == KIND_CANCEL) {
        // The handler took the cancel: the load is over.
        if (number)
            DDE_RemoveTransaction(&g_dde.lists, t);
        return;
    }
    if (number && t) {
        t->handlerTransaction = number;
        return;
    }
    DdeRegistration *r = DDE_FindBySerial(&g_dde.lists, n->forwardSerial);
    if (!number && r && r->service[0]) {
        char item[48];
        std::snprintf(item, sizeof item, "%ld,%d", static_cast<long>(n->forwardSerial),
                      ERR_QUIET_FAILED);
        PostNotice(r->service, r->topic, item);
    }
    DDE_RemoveTransaction(&g_dde.lists, t);
    DDE_RemoveRegistration(&g_dde.lists, r);
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------

DWORD DDE_TransactionBound()
{
    return g_transactionBound;
}

void DDE_SetTransactionBound(DWORD milliseconds)
{
    g_transactionBound = milliseconds ? milliseconds : DDE_TIMEOUT_MS;
}

int DDE_Init()
{
    g_dde.instance = 0;
    // Start-up ends on a failure here; the user is told why.
    if (DdeInitializeA(&g_dde.instance, DDE_Callback, 0, 0) != DMLERR_NO_ERROR) {
        g_dde.instance = 0;
        ERR_ShowSystemErrorText(nullptr, "Cannot start the DDE server.");
        return 0;
    }
    g_dde.service = MakeString(DDE_SERVICE);
    g_dde.returnItem = MakeString("Return");
    g_dde.running = HASH_Create();
    if (!g_dde.service || !g_dde.returnItem || !g_dde.running
        || !DdeNameService(g_dde.instance, g_dde.service, nullptr, DNS_REGISTER)) {
        DDE_Shutdown();
        ERR_ShowSystemErrorText(nullptr, "Cannot start the DDE server.");
        return 0;
    }
    return 1;
}

void DDE_Shutdown()
{
    FlushNotices();
    DDE_ForgetClientProgress();
    if (g_dde.instance) {
        if (g_dde.service)
            DdeNameService(g_dde.instance, g_dde.service, nullptr, DNS_UNREGISTER);
        FreeString(g_dde.service);
        FreeString(g_dde.returnItem);
        DdeUninitialize(g_dde.instance);
    }
    g_dde.service = g_dde.returnItem = nullptr;
    g_dde.instance = 0;
    HASH_Destroy(g_dde.running);
    g_dde.running = nullptr;
    DDE_FreeArgs();
    FreeRegistrations();
    DDE_FreeTransactionsAndPeers(&g_dde.lists);
    MEM_Free(g_dde.argFile);
    g_dde.argFile = nullptr;
}

DWORD DDE_GetInstance()
{
    return g_dde.instance;
}

HCONV DDE_ServingConversation()
{
    return g_serving;
}

HDDEDATA CALLBACK DDE_Callback(UINT type, UINT, HCONV conversation, HSZ first, HSZ second,
                               HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    switch (type) {
    case XTYP_XACT_COMPLETE:
        OnTransactionDone(conversation, data);
        return nullptr;
    case XTYP_DISCONNECT:
        OnConversationGone(conversation);
        DDE_EndClientProgressOf(conversation);
        return nullptr;
    case XTYP_CONNECT:
        // Any topic of our service; wildcard connections are not served.
        return reinterpret_cast<HDDEDATA>(
            static_cast<INT_PTR>(second && g_dde.service
                                 && DdeCmpStringHandles(second, g_dde.service) == 0));
    case XTYP_REGISTER:
    case XTYP_UNREGISTER:
        NoteServer(first, type == XTYP_REGISTER);
        return nullptr;
    case XTYP_REQUEST:
    case XTYP_POKE: {
        HDDEDATA result = nullptr;
        const HCONV outer = g_serving;
        g_serving = conversation;
        try {
            result = Serve(type, first, second);
        } catch (...) {
            result = nullptr;  // out of memory: a failed request
        }
        g_serving = outer;
        if (type == XTYP_REQUEST)
            return result;
        // A POKE answers with an acknowledgement, not with data.
        if (result) {
            DdeFreeDataHandle(result);
            return reinterpret_cast<HDDEDATA>(static_cast<INT_PTR>(DDE_FACK));
        }
        return reinterpret_cast<HDDEDATA>(static_cast<INT_PTR>(DDE_FNOTPROCESSED));
    }
    default:
        return nullptr;
    }
}

// ---- Argument files ---------------------------------------------------------------

const char *DDE_ReadArgFile(const char *path)
{
    char tempDir[PREF_PATH_SIZE];
    if (!PREF_GetTempDir(tempDir, sizeof tempDir))
        return nullptr;
    // Compared in their long forms, so that a short name cannot slip past.
    char full[MAX_PATH * 2];
    char longPath[MAX_PATH * 2];
    char longDir[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full)
        return nullptr;
    n = GetLongPathNameA(full, longPath, sizeof longPath);
    if (n == 0 || n >= sizeof longPath)
        return nullptr;
    n = GetLongPathNameA(tempDir, longDir, sizeof longDir);
    if (n == 0 || n >= sizeof longDir)
        STR_CopyN(longDir, tempDir, sizeof longDir - 1);
    if (!DDE_IsArgFilePath(longPath, longDir))
        return nullptr;

    HANDLE file = CreateFileA(longPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size = {};
    char *text = nullptr;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0
        && static_cast<unsigned long long>(size.QuadPart) <= DDE_ARGFILE_MAX;
    DWORD got = 0;
    if (ok) {
        text = static_cast<char *>(MEM_Alloc(static_cast<size_t>(size.QuadPart) + 1));
        ok = text && ReadFile(file, text, static_cast<DWORD>(size.QuadPart), &got, nullptr)
            && got == static_cast<DWORD>(size.QuadPart);
    }
    CloseHandle(file);
    if (!ok) {
        MEM_Free(text);
        return nullptr;
    }
    DeleteFileA(longPath);
    DDE_StripLineEnds(text, got);
    MEM_Free(g_dde.argFile);
    g_dde.argFile = text;
    return text;
}

// ---- Windows, serials, lists ---------------------------------------------------------

BrowserWindow *DDE_FindWindowById(int32_t id)
{
    if (id == -1)
        return FRAME_FindTopDocWindow();
    for (BrowserWindow *w = WIN_FirstRecord(); w; w = w->next)
        if (w->kind == WIN_KIND_DOCUMENT && w->id == id && !w->closing)
            return w;
    return nullptr;
}

BrowserWindow *DDE_FindWindowBySerial(int32_t serial)
{
    if (serial == 0)
        return nullptr;
    for (BrowserWindow *w = WIN_FirstRecord(); w; w = w->next)
        if (w->ddeSerial == serial)
            return w;
    return nullptr;
}

DdeLists *DDE_Lists()
{
    return &g_dde.lists;
}

int32_t DDE_CurrentSerial()
{
    return g_dde.serial;
}

void DDE_AdvanceSerial()
{
    // 0 means "no request" in a window: never hand it out.
    g_dde.serial = g_dde.serial == 0x7fffffff ? 1 : g_dde.serial + 1;
}

int32_t DDE_TakeProtocolCounter()
{
    int32_t value = g_dde.protocolCounter;
    g_dde.protocolCounter = value >= 32767 ? 1 : value + 1;
    return value;
}

HDDEDATA DDE_ReplyInt(int32_t value)
{
    unsigned char bytes[4];
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    return Reply(bytes, sizeof bytes);
}

HDDEDATA DDE_ReplyInts(const int32_t *values, size_t count)
{
    if (count > 0x1fffffff)
        return nullptr;
    auto *bytes = static_cast<unsigned char *>(MEM_Calloc(count ? count : 1, 4));
    if (!bytes)
        return nullptr;
    for (size_t k = 0; k < count; ++k)
        for (int i = 0; i < 4; ++i)
            bytes[k * 4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(values[k]) >> (8 * i));
    HDDEDATA result = Reply(bytes, count * 4);
    MEM_Free(bytes);
    return result;
}

HDDEDATA DDE_ReplyText(const char *text)
{
    return Reply(text, std::strlen(text) + 1);
}

// ---- Notices ----------------------------------------------------------------------------

void DDE_SendLoadResult(long serial, long windowId, int success)
{
    DdeRegistration *record = DDE_FindBySerial(&g_dde.lists, static_cast<int32_t>(serial));
    BrowserWindow *window = DDE_FindWindowBySerial(static_cast<int32_t>(serial));
    if (!window) {
        // The window went before its load ended: the requester still hears.
        if (record) {
            char item[48];
            std::snprintf(item, sizeof item, "%ld,%d", serial, ERR_QUIET_FAILED);
            PostNotice(record->service, record->topic, item);
            DDE_RemoveTransaction(&g_dde.lists,
                                  DDE_FindTransactionBySerial(&g_dde.lists, record->serial));
            DDE_RemoveRegistration(&g_dde.lists, record);
        }
        return;
    }
    if (!record) {
        ClearWindowRequest(window);  // nobody to tell; the window is quiet no longer
        return;
    }
    // A window the request opened for a body that went elsewhere stays empty.
    const bool closeIt = success != 1 && record->closeWhenDone && window->frame;
    const HWND frame = window->frame;
    if (record->service[0]) {
        long result = ERR_DdeResult(window, windowId);
        // A failure is never told as a window id.
        if (success != 1 && success != NAV_LOAD_HANDED_ON && result >= 0)
            result = ERR_QUIET_FAILED;
        char item[48];
        std::snprintf(item, sizeof item, "%ld,%ld", serial, result);
        ClearWindowRequest(window);
        NotifyAndForget(record, item, nullptr);
    } else {
        DDE_RemoveTransaction(&g_dde.lists, DDE_FindTransactionBySerial(&g_dde.lists, record->serial));
        DDE_RemoveRegistration(&g_dde.lists, record);
        ClearWindowRequest(window);
    }
    // The window's close comes last: the notice and the clearing used it.
    if (closeIt)
        PostMessageA(frame, WM_CLOSE, 0, 0);
    else if (WIN_IsLive(window) && window->kind == WIN_KIND_DDE_LOAD)
        Plan_close(window);
}

void DDE_SendHttpHeadResult(long serial, long windowId, int, const char *header)
{
    DdeRegistration *record = DDE_FindBySerial(&g_dde.lists, static_cast<int32_t>(serial));
    BrowserWindow *window = DDE_FindWindowBySerial(static_cast<int32_t>(serial));
    if (window)
        ClearWindowRequest(window);
    if (!record)
        return;
    char item[48];
    std::snprintf(item, sizeof item, "%ld,%ld", serial, windowId);
    NotifyAndForget(record, item, header ? header : "");
}

void DDE_AbandonRequest(BrowserWindow *window)
{
    const int32_t serial = static_cast<int32_t>(window->ddeSerial);
    if (!serial)
        return;
    DdeRegistration *record = DDE_FindBySerial(&g_dde.lists, serial);
    ClearWindowRequest(window);
    if (!record)
        return;
    char service[DDE_SERVICE_SIZE];
    char topic[DDE_TOPIC_SIZE];
    DDE_CopyService(service, sizeof service, record->service);
    DDE_CopyService(topic, sizeof topic, record->topic);
    DDE_RemoveTransaction(&g_dde.lists, DDE_FindTransactionBySerial(&g_dde.lists, serial));
    DDE_RemoveRegistration(&g_dde.lists, record);
    if (service[0]) {
        char item[48];
        std::snprintf(item, sizeof item, "%ld,%d", static_cast<long>(serial), ERR_QUIET_FAILED);
        PostNotice(service, topic, item);
    }
}

void DDE_PostNotice(const char *service, const char *topic, const char *item)
{
    PostNotice(service, topic, item);
}

void DDE_SendWindowClose(BrowserWindow *window)
{
    // A request still pending on the window ends with it.
    DDE_AbandonRequest(window);
    char item[48];
    std::snprintf(item, sizeof item, "%ld,%d", static_cast<long>(window->id), g_app.exiting ? 1 : 0);
    for (DdeRegistration *r = g_dde.lists.registrations; r; r = r->next)
        if (r->windowId == window->id && STR_CompareNoCase(r->topic, DDE_TOPIC_WINDOW_CLOSE) == 0)
            PostNotice(r->service, DDE_TOPIC_WINDOW_CLOSE, item);
}

void DDE_SendAppClose()
{
    for (DdeRegistration *r = g_dde.lists.registrations; r; r = r->next)
        if (STR_CompareNoCase(r->topic, DDE_TOPIC_APP_CLOSE) == 0)
            PostNotice(r->service, DDE_TOPIC_APP_CLOSE, DDE_SERVICE);
}

// ---- Schemes of other programs -------------------------------------------------------------

std::string DDE_OpenUrlItem(const char *url, const char *file, int32_t window, int32_t flags,
                            const char *form, const char *formType, const char *progress,
                            const char *result)
{
    const char *texts[] = {url, file, form, formType, progress, result};
    char *quoted[6] = {};
    bool ok = true;
    for (int i = 0; i < 6; ++i)
        ok = (quoted[i] = DDE_Quote(texts[i])) != nullptr && ok;
    std::string item;
    if (ok)
        item = std::string(quoted[0]) + "," + quoted[1] + "," + std::to_string(window) + ","
            + std::to_string(flags) + "," + quoted[2] + "," + quoted[3] + "," + quoted[4] + ","
            + quoted[5];
    for (char *q : quoted)
        MEM_Free(q);
    return item;
}

int DDE_QueueProgress(const char *service, const char *topic, const char *item, int32_t serial,
                      int request)
{
    return Queue(service, topic, item, request ? KIND_PROGRESS : KIND_PROGRESS_POKE, serial);
}

void DDE_PostRequest(const char *service, const char *topic, const char *item)
{
    Queue(service, topic, item, KIND_REQUEST, 0);
}

int DDE_PostCancel(int32_t serial, const char *service, const char *item)
{
    return Queue(service, "WWW_CancelTransaction", item, KIND_CANCEL, serial);
}

int DDE_PostForward(int32_t serial, const char *service, const std::string &item)
{
    return item.empty() ? -1 : Queue(service, DDE_TOPIC_PROTOCOL, item.c_str(), KIND_FORWARD, serial);
}

namespace {

// The item of the "WWW_OpenURL" that hands a load of a registered scheme to
// its program, and that program's service; false when no program handles
// the scheme or memory fails.
bool SchemeLoadItem(Request *request, BrowserWindow *window, std::string *item, char *service)
{
    const char *url = request && request->target ? request->target->requestedUrl : nullptr;
    if (!url)
        return false;
    const char *colon = std::strchr(url, ':');
    std::string scheme = colon ? std::string(url, colon - url) : std::string(url);
    DdeRegistration *handler = PROTO_Find(scheme.c_str())
        ? DDE_FindScheme(&g_dde.lists, scheme.c_str(), 0)
        : nullptr;
    if (!handler || !handler->service[0])
        return false;
    const char *post = request->postData;
    // The handler's progress shows in the topmost window; its result is not
    // waited for.
    *item = DDE_OpenUrlItem(url, "", window ? window->id : 0, 0, post ? post : "",
                            post ? "application/x-www-form-urlencoded" : "", DDE_SERVICE,
                            DDE_SERVICE);
    DDE_CopyService(service, DDE_SERVICE_SIZE, handler->service);
    return !item->empty();
}

// The load step's own record: it replaces the LoadArgs it was pushed with.
struct SchemeLoad {
    Request *request;
    int *outcome;
    DdeLoadWait wait;
    int sent;
};

void SetLoadOutcome(int *outcome, int value)
{
    if (outcome)
        *outcome = value;
}

}  // namespace

int DDE_LoadRegisteredScheme(Request *request, BrowserWindow *window)
{
    // Without a step to wait in, the load is handed over and taken as done.
    std::string item;
    char service[DDE_SERVICE_SIZE];
    if (!SchemeLoadItem(request, window, &item, service))
        return REQ_FAILED;
    return Queue(service, DDE_TOPIC_PROTOCOL, item.c_str(), KIND_REQUEST, 0) < 0 ? REQ_FAILED
                                                                                   : REQ_DONE;
}

int DDE_LoadRegisteredSchemeStep(BrowserWindow *window, int state, void **argument)
{
    if (state == 0) {
        auto *args = static_cast<LoadArgs *>(*argument);
        auto *load = static_cast<SchemeLoad *>(MEM_Alloc(sizeof(SchemeLoad)));
        if (!load) {
            NET_ReportError(window, NET_TEXT_NO_MEMORY);
            SetLoadOutcome(args ? args->outcome : nullptr, REQ_NO_MEMORY);
            return THR_FINISHED;
        }
        load->request = args ? args->request : nullptr;
        load->outcome = args ? args->outcome : nullptr;
        MEM_Free(args);
        *argument = load;
        std::string item;
        char service[DDE_SERVICE_SIZE];
        if (!SchemeLoadItem(load->request, window, &item, service)
            || Queue(service, DDE_TOPIC_PROTOCOL, item.c_str(), KIND_LOAD, 0, nullptr,
                     &load->wait) < 0) {
            SetLoadOutcome(load->outcome, REQ_FAILED);
            return THR_FINISHED;
        }
        load->sent = 1;
    }
    auto *load = static_cast<SchemeLoad *>(*argument);
    if (!load)
        return THR_FINISHED;
    if (state == THR_ABORT) {
        if (load->sent)
            ForgetWaiter(&load->wait);
        SetLoadOutcome(load->outcome, REQ_FAILED);
        return THR_FINISHED;
    }
    if (!load->wait.done) {
        THR_BlockOn(THR_Current(), &load->wait);
        return 1;
    }
    // The handler's transaction number: it took the load.
    SetLoadOutcome(load->outcome, load->wait.number ? REQ_DONE : 0);
    return THR_FINISHED;
}

void DDE_RestoreProtocol(DdeRegistration *record)
{
    Protocol *entry = record->scheme ? PROTO_Find(record->scheme) : nullptr;
    if (!entry || entry->load != DDE_LoadRegisteredScheme)
        return;
    if (record->savedEntry) {
        MEM_Free(const_cast<char *>(entry->name));
        *entry = *record->savedEntry;
    } else {
        PROTO_Unregister(entry);
        MEM_Free(const_cast<char *>(entry->name));
        MEM_Free(entry);
    }
}

// ---- Hooks ------------------------------------------------------------------------------------

void DDE_InstallHooks()
{
    AppSubsystemHooks app = *APP_Subsystems();
    app.ddeInit = DDE_Init;
    app.ddeShutdown = DDE_Shutdown;
    app.ddeSendAppClose = DDE_SendAppClose;
    app.ddeSendWindowClose = DDE_SendWindowClose;
    APP_SetSubsystemHooks(&app);

    NavHooks nav = *NAV_GetHooks();
    nav.sendLoadResult = DDE_SendLoadResult;
    NAV_SetHooks(&nav);
    NAV_SetHeadResultSender(DDE_SendHttpHeadResult);
    DDE_InstallClientHooks();
}
