// Non-blocking sockets driven by cooperative thread steps, the wait table
// behind them, host lookup with its cache, and the window's kept
// connection.
//
// A step that would block takes a slot of the wait table, blocks its thread
// on that slot and returns.  The socket library posts message 1424 (socket
// events) and 1425 (finished lookups) to the notice window; their handlers
// only store the event word in the slot and wake the thread, which does the
// work on its next turn.  Connect time-outs are one-shot timers on the same
// window whose id is the socket.
//
// Step argument records are MEM_Alloc'd by the caller and pushed with
// THR_Call; the frame frees them.  Fields after "working" are the step's
// own and start zeroed.  The caller reads the result after the step ended.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/thread.h"
#include "net/inbuf.h"

struct BrowserWindow;
struct KeptConnection;

constexpr UINT NET_MSG_SOCKET = 1424;  // wParam the socket, lParam the event word
constexpr UINT NET_MSG_LOOKUP = 1425;  // wParam the task handle, lParam the result word

constexpr int NET_WAIT_SLOTS = 32;  // slots of the wait table, and of each block it grows by
// Connect timers take the socket as their id, below this; the notice
// window's other timers use the ids from here up.
constexpr UINT_PTR NET_CONNECT_TIMER_END = 0x70000000;
constexpr int NET_MAX_ADDRESSES = 8;
constexpr int DNS_CACHE_ENTRIES = 10;
constexpr size_t DNS_CACHE_NAME_SIZE = 132;  // 131 characters
constexpr size_t DNS_HOST_SIZE = 256;        // room for a host name, terminator included
constexpr size_t NET_LOOKUP_BUFFER_SIZE = 1024;

// What the timer stores in a connecting socket's slot.
constexpr uint32_t NET_TIMEOUT_MARK = 0xABADFACEu;
constexpr int NET_CONNECT_TIMEOUT_MIN = 15000;  // milliseconds per address

constexpr int NET_TEXT_FINDING_ADDRESS = 20003;  // "Finding the address for the system '%s'"
constexpr int NET_TEXT_NO_ADDRESS = 20061;       // "The program could not find the address for '%s'."

struct AddressList {
    uint16_t count;    // 0 .. NET_MAX_ADDRESSES
    uint16_t current;  // where the next connect starts
    uint32_t addresses[NET_MAX_ADDRESSES];  // IPv4, network order
};

// ---- The notice window and its handlers ---------------------------------------

// The window the socket library and the connect timers report to.
void NET_SetNoticeWindow(HWND window);
HWND NET_NoticeWindow();

// Messages 1424 and 1425 of the notice window; a notice for no wait is
// ignored.
void NET_OnSocketEvent(WPARAM socket, LPARAM event);
void NET_OnLookupDone(WPARAM task, LPARAM result);
// The connect timers' procedure (id = the socket).
void CALLBACK NET_OnConnectTimer(HWND window, UINT message, UINT_PTR id, DWORD time);

// A small hidden window of its own class that takes 1424 and 1425 until the
// application window does: creates it once and makes it the notice window.
// NULL on failure (reported).
HWND NET_CreateNoticeWindow();
void NET_DestroyNoticeWindow();

// ---- Plain routines -------------------------------------------------------------

// Every slot free (start-up).  Also installs NET_RecvStep as the input
// buffers' receive step and the HTTP, FTP, news and mail kept-connection
// closers.
void NET_InitWaitTable();
// Waits now in the table (lookups whose step was aborted excluded).
int NET_WaitCount();
// Sends that have written all their data so far (wraps): a caller that waits
// for a request to be out compares it with an earlier value.
unsigned NET_SendsFinished();
// Lookups the library may still be working on: those waited on, and those
// whose step was aborted before the answer came when the cancel did not
// stop them (their buffers are kept until the answer).
int NET_LookupsInFlight();

// Non-blocking, with a zero linger time so closing resets the connection;
// INVALID_SOCKET on failure.
SOCKET NET_NewSocket(int family, int type, int protocol);
int NET_Close(SOCKET socket);
// A fixed receive buffer of NET_WIDE_RECEIVE_BUFFER for a transfer that
// takes a megabyte a receive.  Where the system caps the grant lower (as
// Linux does by default, at about 200 KB) the buffer is fixed at the cap:
// still more than the window such a transfer is held at.
constexpr int NET_WIDE_RECEIVE_BUFFER = 4 * 1024 * 1024;
void NET_WidenReceive(SOCKET socket);
// Test seam: sockets widened so far.
unsigned NET_WidenedReceives();
// Selects no more notices for the socket and drops those still queued for
// the notice window, handing the others to their waits in order.  Called
// before a socket is closed: the next socket may get the same number, and
// an old FD_CLOSE must not reach a wait on it.
void NET_DropNotices(SOCKET socket);
// Reads and drops whatever is pending; 0 while the connection is open and
// quiet, -1 when the peer has closed it, it failed, or it keeps sending.
int NET_IsAlive(SOCKET socket);

// The per-address connect time-out for a list of that many addresses:
// "Socket_Connect_Timeout" seconds shared out, never below the minimum.
UINT NET_ConnectTimeoutFor(int addressCount);
// Test seam: the minimum above (0 restores NET_CONNECT_TIMEOUT_MIN).
void NET_SetConnectTimeoutMinimum(UINT milliseconds);

// ---- Steps ------------------------------------------------------------------------

// Connects to the list's addresses in turn from its current index, each
// with its time-out.  Result 0 with the socket in *socket, or -1 with
// INVALID_SOCKET there.  When another address than the current one answered
// it becomes the current one, here and in the host cache entry of `host`;
// when every address failed, that entry is dropped.
struct NetConnectArgs {
    SOCKET *socket;
    AddressList *addresses;
    uint16_t port;       // network order
    int *result;
    uint32_t *peer;      // the address connected to; may be NULL
    const char *host;    // the name the list is cached under; may be NULL
    // working
    int start;
    int position;
    UINT timeout;
};
int NET_ConnectStep(BrowserWindow *window, int state, void **argument);

// Connects a socket the caller made (FTP data connections); no time-out.
// Result 0 or -1; the socket stays the caller's.
struct NetConnectOneArgs {
    SOCKET socket;
    sockaddr_in address;
    int *result;
};
int NET_ConnectOneStep(BrowserWindow *window, int state, void **argument);

// Result: bytes received, 0 when the peer closed, -1 on error.  Installed
// as the input buffers' receive step, so its record is theirs.
typedef NbufReceive NetRecvArgs;
int NET_RecvStep(BrowserWindow *window, int state, void **argument);

// Result: the length once all was sent, -1 on error or when the peer closed.
struct NetSendArgs {
    SOCKET socket;
    const char *data;
    int length;
    int *result;
    int sent;      // bytes sent so far
    int selected;  // working field: notices selected for a wait
};
int NET_SendStep(BrowserWindow *window, int state, void **argument);

// Looks the name up (asynchronously unless "Use_Async_DNS" is off).
// Result 0 with up to 8 addresses in the list and its current index 0, or
// -1; a name without addresses is a failure.
struct NetLookupArgs {
    const char *host;
    AddressList *addresses;
    int *result;
    // working
    char *buffer;
    HANDLE task;
};
int NET_LookupStep(BrowserWindow *window, int state, void **argument);

// The host text is a name or dotted address, optionally ':' and a port; a
// port written there (1 .. 65535, else the text is refused) replaces
// *port.  Numeric addresses need no lookup; names come from the cache or a
// lookup that is then cached.  Result 0 or -1 (a failure is reported, 20061).
// The host name is copied to hostName when given (DNS_HOST_SIZE bytes).
struct DnsResolveArgs {
    AddressList *addresses;
    uint16_t *port;      // network order
    const char *hostText;
    int *result;
    char *hostName;      // may be NULL
    // working
    char host[DNS_HOST_SIZE];
    AddressList found;
    int lookupResult;
    int pushed;
};
int DNS_ResolveStep(BrowserWindow *window, int state, void **argument);

// ---- Host cache -------------------------------------------------------------------

// Entries are found by name, case ignored; the entry used longest ago (or
// never filled) makes room.  Names over 131 characters are not cached.
void DNS_ClearCache();
int DNS_CacheFind(const char *host, AddressList *list);          // 0 found (use refreshed), -1
int DNS_CacheStore(const char *host, const AddressList *list);   // 0, or -1 not cached
void DNS_CacheForget(const char *host);
// The entry of `host` takes the list (with its current index); used now.
void DNS_NoteConnected(const char *host, const AddressList *list);
int DNS_ListHas(uint32_t address, const AddressList *list);      // 1 when it holds it

// ---- Kept connections ---------------------------------------------------------------

// Parks an open connection, closing what the record held before; -1 (the
// socket not taken) when the user name does not fit the record.
int NET_KeepConnection(KeptConnection *connection, int kind, SOCKET socket, uint32_t peer,
                       int port, const char *user);
// 1 when the parked connection is of that kind, peer, port and user and
// still alive (pending bytes dropped); then its socket may be used again.
int NET_KeptConnectionFits(KeptConnection *connection, int kind, uint32_t peer, int port,
                           const char *user);
// Close the socket and empty the record; HTTP also frees its blocks.
void HTTP_CloseKeptConnection(KeptConnection *connection);
void NEWS_CloseKeptConnection(KeptConnection *connection);
// Mail jobs open a connection each and park none; kind 3 closes like news.
void SMTP_CloseKeptConnection(KeptConnection *connection);
