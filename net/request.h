// Requests, load targets, the protocol table, proxy choice and the steps
// that dispatch a load to its protocol.
//
// A Request describes one fetch and points to the LoadTarget that says what
// to load (retargeted in place when the server moves it).  A load is started
// by pushing PROTO_StartLoad or PROTO_LoadWithRedirect on a cooperative
// thread; the protocol chosen for the target ends it with an outcome code.
#pragma once

#include <cstdint>

#include "core/buffer.h"
#include "core/list.h"
#include "core/thread.h"

struct BrowserWindow;
struct Stream;

// Methods.
constexpr int REQ_METHOD_NONE = 0;  // taken as GET when the load starts
constexpr int REQ_METHOD_GET = 1;
constexpr int REQ_METHOD_POST = 2;
constexpr int REQ_METHOD_HEAD = 3;

// Request flags.
constexpr uint32_t REQ_FLAG_HISTORY = 0x01;     // enter in back/forward list and history
constexpr uint32_t REQ_FLAG_RELOAD = 0x02;      // bypass the disk cache, ask proxies afresh
constexpr uint32_t REQ_FLAG_RAW = 0x04;         // no line-end conversion, binary files
constexpr uint32_t REQ_FLAG_DECLINED = 0x08;    // the user gave the transfer up; report nothing
constexpr uint32_t REQ_FLAG_FROM_CACHE = 0x20;  // the body came from the disk cache
constexpr uint32_t REQ_FLAG_SOURCE_WINDOW = 0x40;  // source view in a new window
// The load failed and the failure has been reported to the user; the outcome
// is then 29999 all the same so that nothing more is shown.  Cleared when a
// load starts; set by the dispatch steps, the copy thread and any protocol
// that reports a failure itself.
constexpr uint32_t REQ_FLAG_FAILED = 0x80;
// The load made a new document for its window (set by DOC_Create): how
// navigation tells its page from the one before, whose record may have been
// freed and its address given to the new one.
constexpr uint32_t REQ_FLAG_NEW_DOCUMENT = 0x100;
// What a load sets about its own transfer; not carried over to a move.
constexpr uint32_t REQ_FLAGS_OF_TRANSFER =
    REQ_FLAG_DECLINED | REQ_FLAG_FROM_CACHE | REQ_FLAG_FAILED | REQ_FLAG_NEW_DOCUMENT;

// Outcome codes of a load.
constexpr int REQ_DONE = 29999;   // delivered, or a failure already reported
constexpr int REQ_MOVED = 29998;  // the LoadTarget holds the new URL: load again
constexpr int REQ_FAILED = -1;
constexpr int REQ_NOT_STARTED = -2;
constexpr int REQ_NO_MEMORY = -12;
constexpr int REQ_FILE_NOT_FOUND = -403;
constexpr int REQ_NO_CONVERSION = -501;

// Moves followed for one target; the next one fails the load.
constexpr int REQ_MAX_MOVES = 20;

// Proxy kinds.
constexpr int PROXY_NONE = 0;
constexpr int PROXY_HTTP = 1;
constexpr int PROXY_GOPHER = 2;
constexpr int PROXY_FTP = 3;

// What to load; all four texts are heap copies it owns.
struct LoadTarget {
    int proxyKind;
    char *requestedUrl;       // as asked for, without its fragment
    char *currentUrl;         // what to fetch now; changes on moves
    char *requestedFragment;  // text after the last '#' of the asked URL, or NULL
    char *currentFragment;    // fragment of the current URL
    int moves;                // retargets so far
};

struct Request {
    int method;
    List *conversions;        // of Conversion; owned
    Stream *sink;             // receives the body when no conversion is needed; borrowed
    int outputFormat;         // atom, "www/present" when made
    LoadTarget *target;       // borrowed; retargeted in place on moves
    const char *referrer;     // borrowed
    uint32_t flags;
    int32_t contentLength;    // 0 when unknown; cleared when a load ends
    int64_t lastModified;     // seconds since 1970, 0 when absent
    int64_t expires;          // seconds since 1970, 0 when absent
    int contentType;          // atom; for a POST the type of the body sent
    int encoding;             // atom ("7bit", "8bit", "binary" ...) or 0
    int charset;              // atom
    int boundary;             // atom of the "boundary" parameter, or 0
    const char *postData;     // body of a POST; borrowed
    int keepAlive;            // the last response asked to keep the connection
    const char *saveAsName;   // file name chosen for saving; borrowed
    char *localPath;          // file holding the body (local or cached file); owned
    char *headText;           // HEAD: the response header after the status line; owned
    ByteBuffer *sourceText;   // when set, shown as "text/plain" instead of loading; borrowed
};

// The argument record of PROTO_StartLoad, PROTO_LoadThread and every thread
// load routine of a protocol: a MEM_Alloc block that begins with these two
// fields.  The protocol stores its outcome in *outcome before it finishes.
struct LoadArgs {
    Request *request;
    int *outcome;
};

// The argument of PROTO_LoadWithRedirect; *result ends 1 when the load was
// delivered and 0 otherwise.
struct RedirectArgs {
    Request *request;
    int *result;
};

typedef int (*ProtoDirectLoad)(Request *request, BrowserWindow *window);

// One scheme.  Exactly one routine is set for a usable entry; an entry with
// neither (a built-in scheme whose client is not installed) loads nothing.
struct Protocol {
    const char *name;
    ProtoDirectLoad load;   // returns an outcome code at once
    ThreadStep loadStep;    // pushed with the LoadArgs record, which it then owns
};

// ---- Requests -------------------------------------------------------------

// A zeroed Request with an empty conversion list and output format
// "www/present"; NULL when memory runs out.
Request *REQ_New();
// REQ_New with the built-in conversions and the given output format atom
// (0 keeps "www/present").
Request *REQ_NewWithFormat(int outputFormat);
// Frees the local path, the head text, the conversion list and the record.
// NULL is ignored.
void REQ_Free(Request *request);

// The three requests of a browser window, by role.
constexpr int REQ_ROLE_PAGE = 0;    // "www/present"
constexpr int REQ_ROLE_POST = 1;    // POST of "application/x-www-form-urlencoded"
constexpr int REQ_ROLE_INLINE = 2;  // "www/inline_image"
Request *REQ_NewForRole(BrowserWindow *window, int role);

int REQ_MethodFromName(const char *name);  // exact "GET" 1, "POST" 2, "HEAD" 3, else 0
const char *REQ_MethodName(int method);   // "INVALID-METHOD" outside 1 .. 3

// ---- Load targets -----------------------------------------------------------

// Splits the URL at its last '#'; NULL for a NULL URL or when memory runs out.
LoadTarget *REQ_NewLoadTarget(const char *url);
// The current URL and fragment become those of `url` (split at its last
// '#'); without a fragment there the requested fragment is kept.  The proxy
// kind is computed again and the move counted.  0, or -1 when memory runs
// out or an argument is NULL (the target is then unchanged).
int REQ_RetargetLoadTarget(LoadTarget *target, const char *url);
void REQ_FreeLoadTarget(LoadTarget *target);  // NULL is ignored
// The URL the Request fetches now, "" when it has no target or URL.
const char *REQ_CurrentUrl(const Request *request);

// ---- Proxies -----------------------------------------------------------------

// 0 to 3 from the URL's scheme ("http", "gopher", "ftp", in any case), the
// proxy preference of that scheme and "No_Proxy".
int PROXY_KindForUrl(const char *url);
// 1 when the URL's host and port match an entry of "No_Proxy": entries are
// separated by blanks, control characters and commas, each a host-name
// suffix with an optional ":port" (":82" alone is every host on port 82).
int PROXY_IsBypassed(const char *url);

// ---- Protocols ---------------------------------------------------------------

// The built-in entries (http, ftp, file, gopher, news, mailto, telnet,
// rlogin, tn3270) are put in the list on its first use.
int PROTO_Register(Protocol *protocol);     // at the front: 0, or -1
int PROTO_Unregister(Protocol *protocol);   // 1 when it was listed
void PROTO_FreeAll();                       // the list, not its entries
// The first listed entry of that name (compared ignoring case), or NULL.
// The DDE server replaces and restores routines of the entry in place.
Protocol *PROTO_Find(const char *scheme);
// Installs the routines of a built-in scheme, including "dcache" (which is
// never listed); -1 for another name.
int PROTO_SetBuiltin(const char *scheme, ProtoDirectLoad load, ThreadStep loadStep);

// The disk cache's answers for the protocol choice.
struct ProtoCacheHooks {
    // 1 when the cache holds the URL: *readOnly tells whether the entry
    // belongs to a read-only cache, *checkedThisRun whether it was stored or
    // checked against the server during this run.
    int (*findEntry)(const char *url, int *readOnly, int *checkedThisRun);
    // 1 when the URL starts with the prefix of a read-only cache rule.
    int (*matchesReadOnlyRule)(const char *url);
};
void PROTO_SetCacheHooks(const ProtoCacheHooks *hooks);  // copied; NULL removes

// The protocol for the fetch: "_viewsource_" for a Request with source
// text, "dcache" when the disk cache serves it, else the URL's scheme
// ("http" whenever a proxy is in force).  NULL when there is none.
const Protocol *PROTO_Choose(const Request *request, const LoadTarget *target);

// Step routines (argument LoadArgs, RedirectArgs as above).
int PROTO_StartLoad(BrowserWindow *window, int state, void **argument);
int PROTO_LoadThread(BrowserWindow *window, int state, void **argument);
int PROTO_LoadWithRedirect(BrowserWindow *window, int state, void **argument);

// The direct routine of "_viewsource_".
int PROTO_LoadViewSource(Request *request, BrowserWindow *window);
