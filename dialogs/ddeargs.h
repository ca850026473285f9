// What the DDE server and its topics share that needs no Win32: the
// argument syntax of an item ("text" and number arguments separated by
// commas), the quoting of texts, the check of a '^' argument file's name,
// and the three lists that remember registrations, loads started for a
// requester and the versions peers announced.
#pragma once

#include <cstddef>
#include <cstdint>

struct Protocol;

// Characters of an item or topic the server reads; a longer one fails.
constexpr size_t DDE_ITEM_MAX = 2047;
constexpr size_t DDE_TOPIC_MAX = 63;
// Largest argument file read.
constexpr size_t DDE_ARGFILE_MAX = 1024 * 1024;

constexpr size_t DDE_SERVICE_SIZE = 50;  // 49 characters kept
constexpr size_t DDE_TOPIC_SIZE = 30;

// Registration topics: they also tell the kind of a registration.
constexpr char DDE_TOPIC_URL_ECHO[] = "WWW_URLEcho";
constexpr char DDE_TOPIC_WINDOW_CLOSE[] = "WWW_WindowClose";
constexpr char DDE_TOPIC_APP_CLOSE[] = "WWW_AppClose";
constexpr char DDE_TOPIC_PROTOCOL[] = "WWW_OpenURL";  // a scheme handler
constexpr char DDE_TOPIC_OPEN_RESULT[] = "WWW_OpenURLResult";
constexpr char DDE_TOPIC_SHOW_RESULT[] = "WWW_ShowFileResult";
constexpr char DDE_TOPIC_HEAD_RESULT[] = "WWW_GetHTTPHeadResult";

// ---- Arguments ------------------------------------------------------------

// Starts a new item (its copy replaces the last one) and reads its first
// argument; NULL item reads the next argument of the current one.  A string
// argument (wantString non-zero) must be empty or written between double
// quotes and comes back without them; a number argument must not be quoted
// and is read as strtoul does in base 0 (0x10, 010, -1 wraps), empty is 0.
// NULL when the argument is missing or malformed, or memory runs out.  The
// text stays valid until the next item starts.
const char *DDE_NextArg(const char *item, int32_t *number, int wantString);
// Frees the parser's copies (at shut-down).
void DDE_FreeArgs();

// The number conversion alone, as a 32-bit strtoul in base 0 would do it.
int32_t DDE_ParseNumber(const char *text);

// A new heap text (MEM_Free): the text in double quotes with each double
// quote written as \" (backslashes stay single); NULL gives "".  NULL when
// memory runs out.
char *DDE_Quote(const char *text);

// Drops every carriage return and line feed, in place; the new length.
size_t DDE_StripLineEnds(char *text, size_t length);

// 1 when `path` names a file directly in the directory `tempDir` whose name
// begins with "A" (as the temporary files of long items are named), with no
// further directory part; case is ignored, a trailing backslash of the
// directory is optional.  Only such a file may be read and deleted.
int DDE_IsArgFilePath(const char *path, const char *tempDir);

// ---- Lists ------------------------------------------------------------------

struct DdeRegistration {
    char service[DDE_SERVICE_SIZE];
    char topic[DDE_TOPIC_SIZE];
    int32_t serial;
    int32_t windowId;
    int32_t closeWhenDone;
    char *url;                 // heap
    char *scheme;              // heap
    int viewerType;            // atom, 0 none
    Protocol *savedEntry;      // heap copy of the entry it replaced, or NULL
    DdeRegistration *next;
    DdeRegistration *previous;
};

struct DdeTransaction {
    int32_t handlerTransaction;
    int32_t serial;
    char handlerService[DDE_SERVICE_SIZE];
    char progressService[DDE_SERVICE_SIZE];
    int silenced;              // its progress listener let a notice time out
    DdeTransaction *next;
};

struct DdePeerVersion {
    char service[DDE_SERVICE_SIZE];
    int32_t major;
    int32_t minor;
    DdePeerVersion *next;
};

struct DdeLists {
    DdeRegistration *registrations;  // newest first
    DdeTransaction *transactions;    // newest first
    DdePeerVersion *peers;           // newest first
};

// A zeroed registration with the service (cut to 49 characters) and topic;
// NULL when memory runs out.  Not linked.
DdeRegistration *DDE_NewRegistration(const char *service, const char *topic);
void DDE_FreeRegistration(DdeRegistration *record);  // its texts and saved entry too
void DDE_AddRegistration(DdeLists *lists, DdeRegistration *record);
// Unlinks and frees; NULL is accepted.
void DDE_RemoveRegistration(DdeLists *lists, DdeRegistration *record);
int DDE_IsLinked(const DdeLists *lists, const DdeRegistration *record);

// A listener of the topic for the service, both compared ignoring case;
// with `matchWindow` the window id must match too.
DdeRegistration *DDE_FindListener(const DdeLists *lists, const char *topic, const char *service,
                                  int matchWindow, int32_t windowId);
// The result registration (open, show, head) of a serial.
DdeRegistration *DDE_FindBySerial(const DdeLists *lists, int32_t serial);
// The scheme handler of a scheme: exactly, or ignoring case.
DdeRegistration *DDE_FindScheme(const DdeLists *lists, const char *scheme, int ignoreCase);
// The viewer registration of a MIME type atom.
DdeRegistration *DDE_FindViewer(const DdeLists *lists, int viewerType);

// A transaction at the head of the list; NULL when memory runs out.
DdeTransaction *DDE_AddTransaction(DdeLists *lists, int32_t serial, const char *progressService);
DdeTransaction *DDE_FindTransaction(const DdeLists *lists, int32_t handlerTransaction);
DdeTransaction *DDE_FindTransactionBySerial(const DdeLists *lists, int32_t serial);
// Unlinks and frees; NULL is accepted.  Always 1.
int DDE_RemoveTransaction(DdeLists *lists, DdeTransaction *record);

// The negotiated version: below 1 the major as given and minor 9, else 1.0.
void DDE_NegotiateVersion(int32_t major, int32_t *outMajor, int32_t *outMinor);
// Updates or adds (at the head) the peer's version: 0, or -1 out of memory.
int DDE_NotePeerVersion(DdeLists *lists, const char *service, int32_t major, int32_t minor);
const DdePeerVersion *DDE_FindPeer(const DdeLists *lists, const char *service);

// Frees the transactions and peer versions (registrations are the
// server's to remove, they may hold protocol entries).
void DDE_FreeTransactionsAndPeers(DdeLists *lists);

// Copies at most size - 1 characters, always terminated.
void DDE_CopyService(char *buffer, size_t size, const char *text);

// 1 when the current item has an argument left to read.
int DDE_ArgsLeft();

// ---- What the browser sends ----------------------------------------------------

// The last making-progress notice that went out, so that a repeat of the
// same text and amount is not sent again.
constexpr size_t DDE_PROGRESS_TEXT_SIZE = 1024;  // 1023 characters kept
struct DdeRepeatFilter {
    int used;
    char text[DDE_PROGRESS_TEXT_SIZE];
    int32_t amount;
};
// 1 when text or amount differ from the last ones kept (these become the
// last ones), 0 for a repeat.
int DDE_PassesRepeatFilter(DdeRepeatFilter *filter, const char *text, int32_t amount);

// Items from this length on go through a '^' file to a peer that announced
// a major version above 0.
constexpr size_t DDE_LONG_ITEM = 256;
// 1 when an item of that length to the service (compared ignoring case with
// the peers that announced themselves) goes through a '^' file.
int DDE_ItemNeedsFile(const DdeLists *lists, const char *service, size_t length);

// The transaction of a load whose progress goes to the service (compared
// exactly) under the serial, NULL when none or when its listener was
// silenced.
DdeTransaction *DDE_FindProgressTransaction(const DdeLists *lists, const char *service,
                                            int32_t serial);
