#include "net/async.h"

#include <cstring>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/str.h"
#include "core/window.h"
#include "net/ftp.h"
#include "net/nethost.h"
#include "net/winsock.h"

static_assert(sizeof(NetSocket) == sizeof(SOCKET), "the input buffers hold a SOCKET");

namespace {

// Windows Sockets errors of a connect that another address may cure.
constexpr int kNetUnreachable = 10051;
constexpr int kNotConnected = 10057;
constexpr int kTimedOut = 10060;
constexpr int kRefused = 10061;

// A connection that keeps sending more than this while parked is not
// reusable.
constexpr int kDrainReads = 64;
constexpr int kDrainBlock = 2048;

struct WaitSlot {
    SOCKET socket;   // INVALID_SOCKET when not a socket wait
    HANDLE task;     // the lookup waited on, NULL when none
    Thread *thread;
    uint32_t result;
    int fired;       // the result word has come
    int connecting;  // the connect timer may mark it
};

// The table grows by blocks as waits need room (every page of every window
// may wait at once); slots never move, as threads block on their addresses.
struct SlotBlock {
    WaitSlot slots[NET_WAIT_SLOTS];
    SlotBlock *next;
};
SlotBlock g_firstBlock;

struct SlotRange {
    struct Iterator {
        SlotBlock *block;
        int index;
        WaitSlot &operator*() const { return block->slots[index]; }
        Iterator &operator++()
        {
            if (++index == NET_WAIT_SLOTS) {
                block = block->next;
                index = 0;
            }
            return *this;
        }
        bool operator!=(const Iterator &other) const
        {
            return block != other.block || index != other.index;
        }
    };
    Iterator begin() const { return {&g_firstBlock, 0}; }
    Iterator end() const { return {nullptr, 0}; }
};
const SlotRange g_slots;
bool g_tableReady;
HWND g_window;
unsigned g_sendsFinished;  // sends that wrote everything they were given
UINT g_timeoutMinimum = NET_CONNECT_TIMEOUT_MIN;
unsigned g_receivesWidened;

// Lookups whose step ended first while the library may still write their
// buffers: a buffer is freed only when its completion arrives.
struct OrphanLookup {
    HANDLE task;
    char *buffer;
    OrphanLookup *next;
};
OrphanLookup *g_orphans;

void FreeSlot(WaitSlot *slot)
{
    *slot = WaitSlot{};
    slot->socket = INVALID_SOCKET;
}

bool IsFree(const WaitSlot &slot)
{
    return slot.socket == INVALID_SOCKET && !slot.task;
}

void EnsureTable()
{
    if (g_tableReady)
        return;
    for (WaitSlot &slot : g_slots)
        FreeSlot(&slot);
    g_tableReady = true;
}

// Takes a slot for the running thread and blocks it there, growing the
// table when it is full; false when memory runs out (nothing blocked).
bool Wait(SOCKET socket, HANDLE task, int connecting)
{
    EnsureTable();
    Thread *thread = THR_Current();
    if (!thread)
        return false;
    for (WaitSlot &slot : g_slots) {
        if (!IsFree(slot))
            continue;
        slot.socket = socket;
        slot.task = task;
        slot.thread = thread;
        slot.result = 0;
        slot.fired = 0;
        slot.connecting = connecting;
        // On the slot, so that unblocking the owner's threads for a modal
        // dialog does not wake a wait early.
        THR_BlockOn(thread, &slot);
        return true;
    }
    // Every slot is taken: one more block.
    auto *block = static_cast<SlotBlock *>(MEM_Alloc(sizeof(SlotBlock)));
    if (!block)
        return false;
    for (WaitSlot &slot : block->slots)
        FreeSlot(&slot);
    SlotBlock **tail = &g_firstBlock.next;
    while (*tail)
        tail = &(*tail)->next;
    *tail = block;
    return Wait(socket, task, connecting);
}

WaitSlot *SlotOfRunning()
{
    EnsureTable();
    Thread *thread = THR_Current();
    if (!thread)
        return nullptr;
    for (WaitSlot &slot : g_slots) {
        if (!IsFree(slot) && slot.thread == thread)
            return &slot;
    }
    return nullptr;
}

enum Take { TAKE_WORD, TAKE_PENDING, TAKE_NONE };

// The running thread's result word, freeing its slot; TAKE_PENDING blocks
// it again when the word has not come.
Take TakeWord(uint32_t *word)
{
    WaitSlot *slot = SlotOfRunning();
    if (!slot)
        return TAKE_NONE;
    if (!slot->fired) {
        THR_BlockOn(slot->thread, slot);
        return TAKE_PENDING;
    }
    *word = slot->result;
    FreeSlot(slot);
    return TAKE_WORD;
}

void ReleaseWait()
{
    WaitSlot *slot = SlotOfRunning();
    if (!slot)
        return;
    THR_WakeOn(slot->thread, slot);
    FreeSlot(slot);
}

void Store(WaitSlot *slot, uint32_t word)
{
    slot->result = word;
    slot->fired = 1;
    if (THR_IsAlive(slot->thread))
        THR_WakeOn(slot->thread, slot);
    else
        FreeSlot(slot);  // its thread went without aborting
}

bool Select(SOCKET socket, long events)
{
    return g_window && WS_AsyncSelect(socket, g_window, NET_MSG_SOCKET, events) == 0;
}

void SelectNone(SOCKET socket)
{
    if (g_window && socket != INVALID_SOCKET)
        WS_AsyncSelect(socket, g_window, 0, 0);
}

void Orphan(HANDLE task, char *buffer)
{
    auto *orphan = static_cast<OrphanLookup *>(MEM_Alloc(sizeof(OrphanLookup)));
    if (!orphan)
        return;  // leaked rather than freed under the library's feet
    orphan->task = task;
    orphan->buffer = buffer;
    orphan->next = g_orphans;
    g_orphans = orphan;
}

// Windows promises that a cancelled lookup neither writes its buffer nor
// posts its answer, and refuses a handle that names no lookup.  A library
// that says yes even to no handle at all stops nothing (Wine's writes and
// posts all the same).
bool CancelStopsLookups()
{
    return WS_CancelAsyncRequest(nullptr) == SOCKET_ERROR;
}

// Gives up a lookup whose answer has not come.  When the cancel took, no
// answer will come and the buffer is free now (an answer that comes anyway
// names no lookup and is ignored); otherwise the buffer waits for it.
void CancelLookup(HANDLE task, char *buffer)
{
    if (WS_CancelAsyncRequest(task) == 0 && CancelStopsLookups()) {
        MEM_Free(buffer);
        return;
    }
    Orphan(task, buffer);
}

bool TakeOrphan(HANDLE task)
{
    for (OrphanLookup **link = &g_orphans; *link; link = &(*link)->next) {
        OrphanLookup *orphan = *link;
        if (orphan->task != task)
            continue;
        *link = orphan->next;
        MEM_Free(orphan->buffer);
        MEM_Free(orphan);
        return true;
    }
    return false;
}

int Finish(int *place, int result)
{
    if (place)
        *place = result;
    return THR_FINISHED;
}

// Up to 8 IPv4 addresses of a host record; -1 when it holds none.
int CopyHost(const hostent *host, AddressList *list)
{
    if (!host || host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list)
        return -1;
    AddressList found = {};
    while (found.count < NET_MAX_ADDRESSES && host->h_addr_list[found.count]) {
        std::memcpy(&found.addresses[found.count], host->h_addr_list[found.count], 4);
        ++found.count;
    }
    if (found.count == 0)
        return -1;
    *list = found;
    return 0;
}

// ---- Host cache -------------------------------------------------------------------

struct HostCacheEntry {
    char host[DNS_CACHE_NAME_SIZE];
    AddressList list;
    unsigned long lastUse;  // use clock; 0 never filled
};

HostCacheEntry g_cache[DNS_CACHE_ENTRIES];
// Counts uses, so that hosts used within the same second still age in order.
unsigned long g_useClock;

unsigned long NextUse()
{
    return ++g_useClock;
}

HostCacheEntry *FindEntry(const char *host)
{
    if (!host || !host[0])
        return nullptr;
    for (HostCacheEntry &entry : g_cache) {
        if (entry.host[0] && STR_CaseCmp(entry.host, host) == 0)
            return &entry;
    }
    return nullptr;
}

bool ValidList(const AddressList *list)
{
    return list && list->count >= 1 && list->count <= NET_MAX_ADDRESSES;
}

// ---- Connect ----------------------------------------------------------------------

int ConnectFinish(NetConnectArgs *a, int result)
{
    return Finish(a->result, result);
}

// Closes the attempt's socket and gives up with -1.
int ConnectFail(NetConnectArgs *a)
{
    SOCKET s = *a->socket;
    if (s != INVALID_SOCKET) {
        KillTimer(g_window, static_cast<UINT_PTR>(s));
        SelectNone(s);
        NET_Close(s);
    }
    *a->socket = INVALID_SOCKET;
    return ConnectFinish(a, -1);
}

int ConnectNext(NetConnectArgs *a)
{
    NET_Close(*a->socket);
    *a->socket = INVALID_SOCKET;
    a->position = (a->position + 1) % a->addresses->count;
    if (a->position != a->start)
        return 2;
    // Every address failed: the next load looks the host up afresh.
    DNS_CacheForget(a->host);
    return ConnectFinish(a, -1);
}

int ConnectDone(NetConnectArgs *a)
{
    SelectNone(*a->socket);
    uint32_t address = a->addresses->addresses[a->position];
    if (a->peer)
        *a->peer = address;
    if (a->position != a->addresses->current) {
        a->addresses->current = static_cast<uint16_t>(a->position);
        DNS_NoteConnected(a->host, a->addresses);
    }
    return ConnectFinish(a, 0);
}

int ConnectAttempt(NetConnectArgs *a)
{
    if (!g_window)
        return ConnectFinish(a, -1);
    SOCKET s = NET_NewSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return ConnectFinish(a, -1);
    *a->socket = s;
    if (!Select(s, FD_CONNECT))
        return ConnectFail(a);

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = a->port;
    address.sin_addr.s_addr = a->addresses->addresses[a->position];
    if (WS_Connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return ConnectDone(a);
    if (WS_GetLastError() != WSAEWOULDBLOCK) {
        SelectNone(s);
        return ConnectNext(a);
    }
    if (static_cast<UINT_PTR>(s) >= NET_CONNECT_TIMER_END
        || !SetTimer(g_window, static_cast<UINT_PTR>(s), a->timeout, NET_OnConnectTimer))
        return ConnectFail(a);
    if (!Wait(s, nullptr, 1))
        return ConnectFail(a);  // no memory for the wait
    return 1;
}

}  // namespace

// ---- Notices ----------------------------------------------------------------------

void NET_SetNoticeWindow(HWND window)
{
    g_window = window;
}

HWND NET_NoticeWindow()
{
    return g_window;
}

void NET_OnSocketEvent(WPARAM socket, LPARAM event)
{
    EnsureTable();
    auto s = static_cast<SOCKET>(socket);
    for (WaitSlot &slot : g_slots) {
        if (slot.task || slot.socket != s || s == INVALID_SOCKET)
            continue;
        // A close already noted is not hidden by a later event.
        if (slot.fired && (LOWORD(slot.result) & FD_CLOSE) && slot.result != NET_TIMEOUT_MARK)
            return;
        Store(&slot, static_cast<uint32_t>(event));
        return;
    }
}

void NET_OnLookupDone(WPARAM task, LPARAM result)
{
    EnsureTable();
    auto handle = reinterpret_cast<HANDLE>(task);
    if (!handle || TakeOrphan(handle))
        return;
    for (WaitSlot &slot : g_slots) {
        if (slot.task == handle) {
            Store(&slot, static_cast<uint32_t>(result));
            return;
        }
    }
}

void CALLBACK NET_OnConnectTimer(HWND window, UINT, UINT_PTR id, DWORD)
{
    KillTimer(window, id);  // one-shot
    EnsureTable();
    for (WaitSlot &slot : g_slots) {
        // An FD_CONNECT that came first wins.
        if (slot.connecting && slot.socket == static_cast<SOCKET>(id) && !slot.fired) {
            Store(&slot, NET_TIMEOUT_MARK);
            return;
        }
    }
}

// ---- Plain routines ---------------------------------------------------------------

void NET_InitWaitTable()
{
    g_tableReady = false;
    EnsureTable();
    NBUF_SetReceiveStep(NET_RecvStep);
    WIN_SetKeptConnectionCloser(WIN_KEPT_HTTP, HTTP_CloseKeptConnection);
    WIN_SetKeptConnectionCloser(WIN_KEPT_NEWS, NEWS_CloseKeptConnection);
    WIN_SetKeptConnectionCloser(WIN_KEPT_FTP, FTP_CloseKeptConnection);
    WIN_SetKeptConnectionCloser(WIN_KEPT_MAIL, SMTP_CloseKeptConnection);
}

int NET_WaitCount()
{
    EnsureTable();
    int count = 0;
    for (const WaitSlot &slot : g_slots)
        count += IsFree(slot) ? 0 : 1;
    return count;
}

unsigned NET_SendsFinished()
{
    return g_sendsFinished;
}

int NET_LookupsInFlight()
{
    EnsureTable();
    int count = 0;
    for (const WaitSlot &slot : g_slots)
        count += slot.task ? 1 : 0;
    for (const OrphanLookup *orphan = g_orphans; orphan; orphan = orphan->next)
        ++count;
    return count;
}

SOCKET NET_NewSocket(int family, int type, int protocol)
{
    SOCKET s = WS_Socket(family, type, protocol);
    if (s == INVALID_SOCKET)
        return s;
    u_long on = 1;
    if (WS_IoctlSocket(s, static_cast<long>(FIONBIO), &on) != 0) {
        WS_CloseSocket(s);
        return INVALID_SOCKET;
    }
    linger reset = {};
    reset.l_onoff = 1;
    reset.l_linger = 0;
    WS_SetSockOpt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&reset),
                  static_cast<int>(sizeof reset));
    return s;
}

void NET_WidenReceive(SOCKET socket)
{
    if (socket == INVALID_SOCKET)
        return;
    const int wanted = NET_WIDE_RECEIVE_BUFFER;
    if (WS_SetSockOpt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&wanted),
                      static_cast<int>(sizeof wanted)) == 0)
        ++g_receivesWidened;
}

unsigned NET_WidenedReceives()
{
    return g_receivesWidened;
}

int NET_Close(SOCKET socket)
{
    if (socket == INVALID_SOCKET)
        return -1;
    // The number is free for the next socket at once: a notice still queued
    // for this one would reach that socket.
    NET_DropNotices(socket);
    return WS_CloseSocket(socket);
}

void NET_DropNotices(SOCKET socket)
{
    if (!g_window || socket == INVALID_SOCKET)
        return;
    WS_AsyncSelect(socket, g_window, 0, 0);
    MSG message;
    while (PeekMessageA(&message, g_window, NET_MSG_SOCKET, NET_MSG_SOCKET, PM_REMOVE)) {
        // PeekMessage hands out WM_QUIT whatever the filter: a socket closed
        // after the last window's quit (its kept connection) must not eat it.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (static_cast<SOCKET>(message.wParam) != socket)
            NET_OnSocketEvent(message.wParam, message.lParam);
    }
}

int NET_IsAlive(SOCKET socket)
{
    if (socket == INVALID_SOCKET)
        return -1;
    // Our sockets are non-blocking from the start (NET_NewSocket), and
    // selecting notices never makes them blocking again: these reads return
    // at once.
    char discard[kDrainBlock];
    for (int i = 0; i < kDrainReads; ++i) {
        int n = WS_Recv(socket, discard, static_cast<int>(sizeof discard), 0);
        if (n > 0)
            continue;
        // A read of 0 is the peer's close, whatever error an earlier call left.
        if (n == 0)
            return -1;
        return WS_GetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }
    return -1;
}

UINT NET_ConnectTimeoutFor(int addressCount)
{
    long long seconds = NET_Prefs()->connectTimeout;
    long long count = addressCount > 0 ? addressCount : 1;
    long long milliseconds = seconds * 1000 / count;
    if (milliseconds < g_timeoutMinimum)
        milliseconds = g_timeoutMinimum;
    if (milliseconds > USER_TIMER_MAXIMUM)
        milliseconds = USER_TIMER_MAXIMUM;
    return static_cast<UINT>(milliseconds);
}

void NET_SetConnectTimeoutMinimum(UINT milliseconds)
{
    g_timeoutMinimum = milliseconds ? milliseconds : NET_CONNECT_TIMEOUT_MIN;
}

// ---- Steps ------------------------------------------------------------------------

int NET_ConnectStep(BrowserWindow *, int state, void **argument)
{
    auto *a = static_cast<NetConnectArgs *>(*argument);
    if (!a)
        return THR_FINISHED;
    if (!a->socket || !a->addresses)
        return ConnectFinish(a, -1);

    if (state == 0) {
        *a->socket = INVALID_SOCKET;
        int count = a->addresses->count;
        if (count < 1 || count > NET_MAX_ADDRESSES)
            return ConnectFinish(a, -1);
        a->timeout = NET_ConnectTimeoutFor(count);
        a->start = a->addresses->current < count ? a->addresses->current : 0;
        a->position = a->start;
        return ConnectAttempt(a);
    }
    if (state == 2)
        return ConnectAttempt(a);
    if (state == THR_ABORT) {
        ReleaseWait();
        return ConnectFail(a);
    }

    uint32_t word = 0;
    switch (TakeWord(&word)) {
    case TAKE_PENDING:
        return 1;
    case TAKE_NONE:  // the wait was lost (table cleared): this address failed
        KillTimer(g_window, static_cast<UINT_PTR>(*a->socket));
        SelectNone(*a->socket);
        return ConnectNext(a);
    case TAKE_WORD:
        break;
    }
    SOCKET s = *a->socket;
    if (word == NET_TIMEOUT_MARK) {
        KillTimer(g_window, static_cast<UINT_PTR>(s));
        SelectNone(s);
        return ConnectNext(a);
    }
    if (!(LOWORD(word) & FD_CONNECT)) {
        if (!Wait(s, nullptr, 1))
            return ConnectFail(a);
        return 1;
    }
    KillTimer(g_window, static_cast<UINT_PTR>(s));
    int error = HIWORD(word);
    if (error == 0)
        return ConnectDone(a);
    if (error == kNetUnreachable || error == kNotConnected || error == kTimedOut
        || error == kRefused) {
        SelectNone(s);
        return ConnectNext(a);
    }
    return ConnectFail(a);
}

int NET_ConnectOneStep(BrowserWindow *, int state, void **argument)
{
    auto *a = static_cast<NetConnectOneArgs *>(*argument);
    if (!a)
        return THR_FINISHED;
    SOCKET s = a->socket;
    auto done = [a, s](int result) {
        SelectNone(s);
        return Finish(a->result, result);
    };

    if (state == 0) {
        if (s == INVALID_SOCKET || !Select(s, FD_CONNECT))
            return Finish(a->result, -1);
        if (WS_Connect(s, reinterpret_cast<const sockaddr *>(&a->address), sizeof a->address) == 0)
            return done(0);
        if (WS_GetLastError() != WSAEWOULDBLOCK || !Wait(s, nullptr, 0))
            return done(-1);
        return 1;
    }
    if (state == THR_ABORT) {
        ReleaseWait();
        return done(-1);
    }
    uint32_t word = 0;
    switch (TakeWord(&word)) {
    case TAKE_PENDING:
        return 1;
    case TAKE_NONE:
        return done(-1);
    case TAKE_WORD:
        break;
    }
    if (!(LOWORD(word) & FD_CONNECT))
        return Wait(s, nullptr, 0) ? 1 : done(-1);
    return done(HIWORD(word) == 0 ? 0 : -1);
}

namespace {

// One recv; waits on would-block unless the peer has already closed.
int RecvOnce(NetRecvArgs *r, bool afterClose)
{
    auto s = static_cast<SOCKET>(r->socket);
    int n = WS_Recv(s, r->data, r->length, 0);
    if (n >= 0) {
        SelectNone(s);
        return Finish(r->result, n);
    }
    if (WS_GetLastError() == WSAEWOULDBLOCK) {
        if (afterClose) {  // nothing more will come
            SelectNone(s);
            return Finish(r->result, 0);
        }
        if (Wait(s, nullptr, 0))
            return 1;
    }
    SelectNone(s);
    return Finish(r->result, -1);
}

// Sends what the system takes at once; only a full send buffer selects the
// socket's notices and waits (a request usually goes in one call, and each
// select is a round trip to the system plus a posted notice).  FD_CLOSE
// too: a peer that went away must not leave us waiting.
int SendMore(NetSendArgs *a)
{
    while (a->sent < a->length) {
        int n = WS_Send(a->socket, a->data + a->sent, a->length - a->sent, 0);
        if (n > 0) {
            a->sent += n;
            continue;
        }
        if (n < 0 && WS_GetLastError() == WSAEWOULDBLOCK) {
            if (!a->selected)
                a->selected = Select(a->socket, FD_WRITE | FD_CLOSE) ? 1 : 0;
            if (a->selected && Wait(a->socket, nullptr, 0))
                return 1;
        }
        if (a->selected)
            SelectNone(a->socket);
        return Finish(a->result, -1);
    }
    if (a->selected)
        SelectNone(a->socket);
    ++g_sendsFinished;
    return Finish(a->result, a->length);
}

}  // namespace

int NET_RecvStep(BrowserWindow *, int state, void **argument)
{
    auto *r = static_cast<NetRecvArgs *>(*argument);
    if (!r)
        return THR_FINISHED;
    auto s = static_cast<SOCKET>(r->socket);

    if (state == 0) {
        if (!r->data || r->length <= 0)
            return Finish(r->result, -1);
        // Data already waiting needs no notice: selecting and unselecting
        // for every block costs two library calls and a posted message.
        // Our sockets are non-blocking, so this recv returns at once.
        int n = WS_Recv(s, r->data, r->length, 0);
        if (n >= 0)
            return Finish(r->result, n);
        if (WS_GetLastError() != WSAEWOULDBLOCK || !Select(s, FD_READ | FD_CLOSE))
            return Finish(r->result, -1);
        return RecvOnce(r, false);  // again once selected: data may have come meanwhile
    }
    if (state == THR_ABORT) {
        ReleaseWait();
        SelectNone(s);
        return Finish(r->result, -1);
    }
    uint32_t word = 0;
    switch (TakeWord(&word)) {
    case TAKE_PENDING:
        return 1;
    case TAKE_NONE:
        return RecvOnce(r, false);
    case TAKE_WORD:
        break;
    }
    return RecvOnce(r, (LOWORD(word) & FD_CLOSE) != 0);
}

int NET_SendStep(BrowserWindow *, int state, void **argument)
{
    auto *a = static_cast<NetSendArgs *>(*argument);
    if (!a)
        return THR_FINISHED;

    if (state == 0) {
        if (a->length < 0 || (a->length > 0 && !a->data))
            return Finish(a->result, -1);
        if (a->sent >= a->length)
            return Finish(a->result, a->length);
        return SendMore(a);
    }
    if (state == THR_ABORT) {
        ReleaseWait();
        SelectNone(a->socket);
        return Finish(a->result, -1);
    }
    uint32_t word = 0;
    switch (TakeWord(&word)) {
    case TAKE_PENDING:
        return 1;
    case TAKE_NONE:
        return SendMore(a);
    case TAKE_WORD:
        break;
    }
    if (LOWORD(word) & FD_CLOSE) {
        SelectNone(a->socket);
        return Finish(a->result, -1);
    }
    return SendMore(a);
}

int NET_LookupStep(BrowserWindow *window, int state, void **argument)
{
    auto *a = static_cast<NetLookupArgs *>(*argument);
    if (!a)
        return THR_FINISHED;

    if (state == 0) {
        if (!a->host || !a->host[0] || !a->addresses)
            return Finish(a->result, -1);
        if (!NET_Prefs()->useAsyncDns)  // blocks the whole program
            return Finish(a->result, CopyHost(WS_GetHostByName(a->host), a->addresses));
        if (!g_window)
            return Finish(a->result, -1);
        a->buffer = static_cast<char *>(MEM_Alloc(NET_LOOKUP_BUFFER_SIZE));
        if (!a->buffer) {
            NET_ReportError(window, NET_TEXT_NO_MEMORY);
            return Finish(a->result, -1);
        }
        a->task = WS_AsyncGetHostByName(g_window, NET_MSG_LOOKUP, a->host, a->buffer,
                                        static_cast<int>(NET_LOOKUP_BUFFER_SIZE));
        if (!a->task) {
            MEM_Free(a->buffer);
            a->buffer = nullptr;
            return Finish(a->result, -1);
        }
        if (!Wait(INVALID_SOCKET, a->task, 0)) {
            CancelLookup(a->task, a->buffer);
            a->buffer = nullptr;
            return Finish(a->result, -1);
        }
        return 1;
    }
    if (state == THR_ABORT) {
        WaitSlot *slot = SlotOfRunning();
        if (a->buffer) {
            if (slot && slot->fired) {
                MEM_Free(a->buffer);  // the library is done with it
            } else {
                CancelLookup(a->task, a->buffer);
            }
            a->buffer = nullptr;
        }
        ReleaseWait();
        return Finish(a->result, -1);
    }

    uint32_t word = 0;
    Take took = TakeWord(&word);
    if (took == TAKE_PENDING)
        return 1;
    int result = -1;
    if (took == TAKE_WORD) {
        if (HIWORD(word) == 0)
            result = CopyHost(reinterpret_cast<const hostent *>(a->buffer), a->addresses);
        MEM_Free(a->buffer);
    } else {
        Orphan(a->task, a->buffer);  // the wait was lost; the lookup may still write
    }
    a->buffer = nullptr;
    return Finish(a->result, result);
}

int DNS_ResolveStep(BrowserWindow *window, int state, void **argument)
{
    auto *a = static_cast<DnsResolveArgs *>(*argument);
    if (!a)
        return THR_FINISHED;
    auto refuse = [window, a]() {
        char shown[DNS_HOST_SIZE];
        STR_CopyN(shown, a->hostText, sizeof shown - 1);
        NET_ReportError(window, NET_TEXT_NO_ADDRESS, shown);
        return Finish(a->result, -1);
    };

    if (state == 0) {
        if (!a->addresses || !a->hostText || !a->hostText[0])
            return Finish(a->result, -1);
        STR_CopyN(a->host, a->hostText, sizeof a->host - 1);
        if (char *colon = std::strchr(a->host, ':')) {
            *colon = '\0';
            const char *digit = colon + 1;
            if (*digit >= '0' && *digit <= '9') {
                long port = 0;
                while (*digit >= '0' && *digit <= '9' && port <= 65535)
                    port = port * 10 + (*digit++ - '0');
                if (port < 1 || port > 65535)
                    return refuse();
                if (a->port)
                    *a->port = WS_Htons(static_cast<u_short>(port));
            }
        }
        if (!a->host[0])
            return refuse();
        if (a->hostName)
            STR_CopyN(a->hostName, a->host, DNS_HOST_SIZE - 1);

        // INADDR_NONE is no address; 0 is what inet_addr gives without a network.
        unsigned long numeric = WS_InetAddr(a->host);
        if (numeric != INADDR_NONE && numeric != 0) {
            *a->addresses = AddressList{};
            a->addresses->count = 1;
            a->addresses->addresses[0] = static_cast<uint32_t>(numeric);
            return Finish(a->result, 0);
        }
        if (DNS_CacheFind(a->host, a->addresses) == 0)
            return Finish(a->result, 0);

        char text[512];
        const char *host = a->host;
        STR_FormatText(text, sizeof text, NET_GetString(NET_TEXT_FINDING_ADDRESS), &host, 1,
                       nullptr, 0);
        PROG_Push(window, -1, text);
        a->pushed = 1;
        auto *lookup = static_cast<NetLookupArgs *>(MEM_Alloc(sizeof(NetLookupArgs)));
        if (!lookup)
            NET_ReportError(window, NET_TEXT_NO_MEMORY);
        if (lookup) {
            lookup->host = a->host;
            lookup->addresses = &a->found;
            lookup->result = &a->lookupResult;
            a->lookupResult = -1;
            if (THR_Call(NET_LookupStep, lookup) == 0)
                return 1;
            MEM_Free(lookup);  // the scheduler has reported it
        }
        PROG_Pop(window);
        a->pushed = 0;
        return Finish(a->result, -1);
    }

    if (a->pushed)
        PROG_Pop(window);
    a->pushed = 0;
    if (state == THR_ABORT)
        return Finish(a->result, -1);
    if (a->lookupResult != 0) {
        NET_ReportError(window, NET_TEXT_NO_ADDRESS, a->host);
        return Finish(a->result, -1);
    }
    DNS_CacheStore(a->host, &a->found);
    *a->addresses = a->found;
    return Finish(a->result, 0);
}

// ---- Host cache -------------------------------------------------------------------

void DNS_ClearCache()
{
    for (HostCacheEntry &entry : g_cache)
        entry = HostCacheEntry{};
    g_useClock = 0;
}

int DNS_CacheFind(const char *host, AddressList *list)
{
    HostCacheEntry *entry = FindEntry(host);
    if (!entry)
        return -1;
    entry->lastUse = NextUse();
    if (list)
        *list = entry->list;
    return 0;
}

int DNS_CacheStore(const char *host, const AddressList *list)
{
    if (!host || !host[0] || std::strlen(host) >= DNS_CACHE_NAME_SIZE || !ValidList(list))
        return -1;
    HostCacheEntry *entry = FindEntry(host);
    if (!entry) {
        // Used longest ago; never-filled entries (0) and lower indexes first.
        entry = &g_cache[0];
        for (HostCacheEntry &candidate : g_cache) {
            if (candidate.lastUse < entry->lastUse)
                entry = &candidate;
        }
    }
    STR_CopyN(entry->host, host, sizeof entry->host - 1);
    entry->list = *list;
    entry->lastUse = NextUse();
    return 0;
}

void DNS_CacheForget(const char *host)
{
    if (HostCacheEntry *entry = FindEntry(host))
        *entry = HostCacheEntry{};
}

void DNS_NoteConnected(const char *host, const AddressList *list)
{
    HostCacheEntry *entry = FindEntry(host);
    if (!entry || !ValidList(list))
        return;
    entry->list = *list;
    entry->lastUse = NextUse();
}

int DNS_ListHas(uint32_t address, const AddressList *list)
{
    if (!list)
        return 0;
    int count = list->count < NET_MAX_ADDRESSES ? list->count : NET_MAX_ADDRESSES;
    for (int i = 0; i < count; ++i) {
        if (list->addresses[i] == address)
            return 1;
    }
    return 0;
}

// ---- Kept connections ---------------------------------------------------------------

int NET_KeepConnection(KeptConnection *connection, int kind, SOCKET socket, uint32_t peer,
                       int port, const char *user)
{
    const char *login = user ? user : "";
    if (!connection || socket == INVALID_SOCKET || kind < WIN_KEPT_FTP || kind > WIN_KEPT_HTTP
        || std::strlen(login) >= sizeof connection->user)
        return -1;
    if (connection->kind != 0 && connection->socket != socket)
        WIN_CloseKeptConnection(connection);
    connection->kind = kind;
    connection->peerAddress = peer;
    connection->socket = socket;
    connection->port = port;
    STR_CopyN(connection->user, login, sizeof connection->user - 1);
    return 0;
}

int NET_KeptConnectionFits(KeptConnection *connection, int kind, uint32_t peer, int port,
                           const char *user)
{
    if (!connection || kind == 0 || connection->kind != kind
        || connection->socket == INVALID_SOCKET || connection->peerAddress != peer
        || connection->port != port || std::strcmp(connection->user, user ? user : "") != 0)
        return 0;
    if (NET_IsAlive(connection->socket) != 0)
        return 0;
    // What an earlier answer left over is not part of the next one.
    if (InputBuffer *first = connection->buffers) {
        NBUF_FreeChain(first->next);
        first->next = nullptr;
        NBUF_Empty(first);
    }
    return 1;
}

namespace {

void EmptyKept(KeptConnection *connection)
{
    if (connection->socket != INVALID_SOCKET)
        NET_Close(connection->socket);
    connection->kind = 0;
    connection->socket = INVALID_SOCKET;
    connection->peerAddress = 0;
    connection->user[0] = '\0';
    MEM_Free(connection->sentAhead);
    connection->sentAhead = nullptr;
}

}  // namespace

void HTTP_CloseKeptConnection(KeptConnection *connection)
{
    if (!connection)
        return;
    EmptyKept(connection);
    connection->port = 0;
    NBUF_FreeChain(connection->buffers);
    connection->buffers = nullptr;
}

// FTP and news keep the control connection's unread input with it too.
void FTP_CloseKeptConnection(KeptConnection *connection)
{
    HTTP_CloseKeptConnection(connection);
}

void NEWS_CloseKeptConnection(KeptConnection *connection)
{
    HTTP_CloseKeptConnection(connection);
}

void SMTP_CloseKeptConnection(KeptConnection *connection)
{
    if (connection)
        EmptyKept(connection);
}
