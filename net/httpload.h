// The HTTP load: the thread load routine of protocol "http", which also
// carries every load that goes through a proxy.
//
// It resolves the host, reuses the window's kept connection or connects,
// sends the composed request, reads and judges the response, lets security
// protocol modules take part (authentication, payment), consults the disk
// cache and pushes the body into the stream stack.  Its outcome goes into
// the outcome word with the codes of net/request.h.
//
// A kept connection belongs to one load at a time: a load that reuses it
// takes it out of the window's record, and a load parks its connection
// there only once the whole body has been read.  Every socket that is not
// parked is closed when the load ends.
//
// The security-module host and the disk cache are reached through
// HttpLoadHooks; with a routine missing, no module takes part or there is no
// cache.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/thread.h"
#include "net/async.h"
#include "net/httpresp.h"

struct BrowserWindow;
struct HeaderBlock;
struct HeaderNode;
struct InputBuffer;
struct KeptConnection;
struct Request;
struct SpmRecord;
struct Stream;

// Status texts.
constexpr int HTTP_TEXT_CONNECTING = 20000;  // "Connecting to HTTP server"
constexpr int HTTP_TEXT_TOO_MANY_ATTEMPTS = 20104;
// Parts of the messages about enveloping (20098 to 20100, module name and
// product word) and de-enveloping (20101 to 20103), joined and reported
// with 20054 "%s%s".
constexpr int HTTP_TEXT_ENVELOPE = 20098;
constexpr int HTTP_TEXT_UNWRAP = 20101;
constexpr const char *HTTP_PRODUCT_WORD = "Vantor";

// Module results the load acts on.
constexpr int HTTP_MODULE_OK = 0x4000;
constexpr int HTTP_MODULE_REPLACE = 0x4001;      // send the module's block instead
constexpr int HTTP_MODULE_RESEND = 0x4002;       // send the edited block again
constexpr int HTTP_MODULE_UNWRAP = 0x4004;       // de-envelope (not supported)
constexpr int HTTP_MODULE_NEED_DIALOG = 0x4005;  // ask again from the modal dialog step
constexpr int HTTP_MODULE_ENVELOPE = 0x4008;     // envelope (not supported: abort)
constexpr int HTTP_MODULE_FAILED = 0x4100;

// Authentication or payment rounds in one load; the next one is refused.
constexpr int HTTP_MAX_EXCHANGES = 3;
// Connection attempts in one load while the socket library is out of buffers.
constexpr int HTTP_MAX_CONNECT_ATTEMPTS = 32;

// What module calls get as host context: the load's window and Request.
struct HttpHostContext {
    BrowserWindow *window;
    Request *request;
};

struct HttpLoadHooks {
    // ---- Security protocol modules -------------------------------------------
    // Lets every module add its request headers; the result is ignored.
    int (*listAbilities)(HttpHostContext *context, HeaderBlock *request);
    // Asks the modules in turn to preprocess the request (quick pass); the
    // module that answered goes into *module.
    int (*preprocessRequest)(HttpHostContext *context, HeaderBlock *request,
                             HeaderBlock **replacement, SpmRecord **module);
    // One module's preprocessing again, with quick 0 (from the modal dialog).
    int (*callPreprocess)(HttpHostContext *context, SpmRecord *module, HeaderBlock *request,
                          HeaderBlock **replacement, int quick);
    // The module registered for a header of the response, the header in
    // *match; status 0 for Check200, -401 or -402 for an exchange.
    SpmRecord *(*findSchemeModule)(int status, HeaderBlock *response, HeaderNode **match);
    int (*callProcessResponse)(HttpHostContext *context, SpmRecord *module, HeaderNode *challenge,
                               HeaderBlock *request, HeaderBlock *response,
                               HeaderBlock **replacement, int quick);
    int (*callCheck200)(HttpHostContext *context, SpmRecord *module, HeaderNode *match,
                        HeaderBlock *request, HeaderBlock *response);
    const char *(*moduleName)(const SpmRecord *module);
    // 1 when any module is loaded: a module sees each request once, when
    // its own load runs, so no request is sent ahead of its load then.
    int (*modulesLoaded)();

    // ---- Disk cache ------------------------------------------------------------
    // 1 when the cache holds the URL with a date not older than the
    // response's; the entry is then marked as checked in this run and
    // touched.  An older entry is removed.
    int (*cacheHasCurrent)(const char *url, int64_t lastModified);
    // The disk-cache protocol's thread routine, pushed with a LoadArgs.
    ThreadStep cacheLoad;
    // A "CacheWriter" in front of the stream for a new entry of the URL
    // (touched, with the dates); NULL when none could be made, and the
    // stream is then used alone.
    Stream *(*cacheWrap)(Stream *stream, const char *url, int type, int32_t length,
                         int64_t lastModified, int64_t expires);
    void (*cacheRemove)(const char *url);

    // ---- The window's next request ----------------------------------------------------
    // The URL the window will load next, one after another over the
    // connection a load now ends on (the page's next picture); NULL when it
    // knows none.  The text is the caller's to copy at once.
    const char *(*nextUrl)(BrowserWindow *window);

    // ---- Typing by suffix (the local file scheme's FILE_TypeFromSuffix) ----------
    HttpTypeFromSuffix typeFromSuffix;
};

// Copies the routines; NULL clears them all.
void HTTP_SetLoadHooks(const HttpLoadHooks *hooks);
const HttpLoadHooks *HTTP_GetLoadHooks();  // never NULL

// Start-up: "http" becomes a built-in protocol with HTTP_Load, and HTTP
// kept connections close through HTTP_CloseKeptConnection (net/async.h).
void HTTP_InstallProtocol();

struct HttpModuleCall;

// The load's record; it replaces the LoadArgs when the load starts.
struct HttpLoadState {
    Request *request;
    int *outcome;
    int statusPushes;        // status frames pushed and not popped
    InputBuffer *blocks;     // first block of the response
    SOCKET socket;
    int stepResult;          // shared by the child steps
    long total;              // body bytes delivered
    char *statusLine;
    Stream *stream;
    int moved;
    char *requestText;
    KeptConnection *kept;    // the window's
    uint32_t peer;
    AddressList addresses;
    uint16_t port;           // network order
    HeaderBlock *requestBlock;
    HeaderBlock *responseBlock;
    HeaderNode *challenge;   // in the response block
    SpmRecord *module;
    int action;
    int exchanges;
    HeaderBlock *replacement;
    int moduleResult;
    int lockResult;          // 1 when a modal dialog step ran
    HttpHostContext hostContext;
    int connectAttempts;

    // Kept by the load itself.
    long status;
    int lengthKnown;         // "Content-Length" was given, 0 included
    int reused;              // the socket came from the kept connection
    int retried;             // a stale kept connection was replaced once
    int bodyStarted;
    int bulkBody;            // the body goes to a file: taken in bulk fills
    char *bulk;              // a bulk fill's area, not delivered yet
    int bulkReceives;        // bulk fills so far, counted up to the window check
    long bulkLargest;        // the largest of them after the first ones
    // A request on the socket whose answer follows this load's: sent ahead
    // by this load for the window's next one (it goes with the connection
    // when it is kept), or found so on a reused connection.
    char *sentAhead;
    HttpModuleCall *call;    // the module call of a pending dialog
    char hostName[DNS_HOST_SIZE];
};

// The thread load routine (LoadArgs argument).  States: 0 start, 12 after
// the preprocessing dialog, 1 after the lookup, 2 after connecting, 3 after
// sending, 4 after the header, 8 after the response dialog, 6 body, -1 abort.
int HTTP_Load(BrowserWindow *window, int state, void **argument);

// Applies the response headers to the Request; the body's type atom.
int HTTP_ReadResponseHeaders(HttpLoadState *state);

// The cache decision and the stream set-up for a body of that type and
// encoding; the state the load goes on in.
int HTTP_Deliver(BrowserWindow *window, HttpLoadState *state, int type, int encoding);
