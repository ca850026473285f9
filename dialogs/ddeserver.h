// The DDE automation server: service "VANTOR" on DDEML, one callback that
// serves REQUEST and POKE of the "WWW_" topics (ddetopics.cpp), '^'
// argument files for long items, the serial numbers of DDE-started loads
// and the lists of registrations, transactions and peer versions.
//
// Everything runs on the program's one thread inside DDEML callbacks.
#pragma once

#include <windows.h>
#include <ddeml.h>

#include <cstdint>
#include <string>

#include "dialogs/ddeargs.h"

struct BrowserWindow;
struct Request;

constexpr char DDE_SERVICE[] = "VANTOR";
constexpr DWORD DDE_TIMEOUT_MS = 120000;
// How long a transaction of ours may wait for its peer: DDE_TIMEOUT_MS.
DWORD DDE_TransactionBound();
// Test seam: that bound in milliseconds (0 restores DDE_TIMEOUT_MS).
void DDE_SetTransactionBound(DWORD milliseconds);

// 1 on success, 0 when DDEML, the service name or the tables fail.
int DDE_Init();
void DDE_Shutdown();
DWORD DDE_GetInstance();
// The conversation whose request the callback is serving, NULL outside.
HCONV DDE_ServingConversation();
HDDEDATA CALLBACK DDE_Callback(UINT type, UINT format, HCONV conversation, HSZ first, HSZ second,
                               HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

// Fills the start-up, shut-down and navigation hooks with the server's
// routines (once, before start-up).
void DDE_InstallHooks();

// The argument text of a '^' file (valid until the next file is read), or
// NULL: only a file of the temporary directory named "A..." and at most
// DDE_ARGFILE_MAX bytes is read, and only such a file is deleted.
const char *DDE_ReadArgFile(const char *path);

// The window with that id (-1: the topmost document window), or NULL.
BrowserWindow *DDE_FindWindowById(int32_t id);
BrowserWindow *DDE_FindWindowBySerial(int32_t serial);

DdeLists *DDE_Lists();
int32_t DDE_CurrentSerial();
void DDE_AdvanceSerial();
// The protocol-registration counter's value, then advanced (1 .. 32767).
int32_t DDE_TakeProtocolCounter();

// Replies on the item "Return" in CF_TEXT; NULL when memory fails.
HDDEDATA DDE_ReplyInt(int32_t value);
HDDEDATA DDE_ReplyInts(const int32_t *values, size_t count);
HDDEDATA DDE_ReplyText(const char *text);

// A POKE of the item (also sent as the data) on the topic to the service,
// sent once the DDE callback under way has returned (the requester may be
// waiting for that very callback's reply), as an asynchronous transaction
// that waits for no peer.
void DDE_PostNotice(const char *service, const char *topic, const char *item);

// A notice of a load's progress sent in the same way: a REQUEST (its reply
// goes to DDE_ProgressAnswered) or a POKE.  0, or -1 when it was dropped.
int DDE_QueueProgress(const char *service, const char *topic, const char *item, int32_t serial,
                      int request);

// ---- What the browser sends (ddeclient.cpp) --------------------------------------

// Progress of the load of a serial to the service its requester named; sent
// only while a transaction of that serial names that service exactly.
void DDE_SendBeginProgress(const char *service, int32_t serial, const char *text);
void DDE_SendSetProgressRange(const char *service, int32_t serial, int32_t range);
// With `filter`, a repeat of the last text and amount is not sent; with a
// window, a non-zero reply stops its load.
void DDE_SendMakingProgress(BrowserWindow *window, const char *service, int32_t serial,
                            const char *text, int32_t amount, int filter);
void DDE_SendEndProgress(const char *service, int32_t serial);
// The answer to a progress notice: a non-zero reply ends the progress and
// stops the load of the serial (its window found again); one that timed
// out silences that load's listener.
void DDE_ProgressAnswered(const char *service, int32_t serial, int32_t reply, int timedOut);
// The URL a window shows, to every URL-echo listener.
void DDE_SendUrlEcho(BrowserWindow *window);
// The item to send to the service: as it is, or "^" and the path of a
// temporary file holding it for a peer that reads long items so; "" when
// that file cannot be written (nothing is then sent).
std::string DDE_MakeItem(const char *service, const char *item);

// DDE viewers.
int DDE_IsServerRunning(const char *service);
int DDE_CheckViewerRegistration(int type);
int DDE_LaunchViewer(const char *command);
int DDE_SendViewDocCache(BrowserWindow *window, int type);
int DDE_SendQueryViewer(BrowserWindow *window, int type, char *buffer, size_t size);
void DDE_SendViewDocFile(const char *file, const char *url, const char *type, long windowId);
int DDE_SendRegisterNow(BrowserWindow *window, const char *service);
// The window whose load waits for the viewer of that serial, NULL when none.
BrowserWindow *DDE_FindWindowByViewerWait(int32_t serial);
// The longest a started viewer may ask to take before it registers.
constexpr int32_t DDE_VIEWER_SECONDS_MAX = 300;

// The client's own hooks in the status stack, the status bar, navigation
// and the file writer.
void DDE_InstallClientHooks();

// A REQUEST sent in the same way, its reply not used.
void DDE_PostRequest(const char *service, const char *topic, const char *item);

// The end of the load of a serial: the requester hears the result, the
// registration and transaction go, the window's serial is cleared and a
// window-less record closed; a window the request opened is closed when
// the load failed or its body went elsewhere.  `success`: 0, 1 (shown) or
// NAV_LOAD_HANDED_ON, told as the window id like a shown page.
void DDE_SendLoadResult(long serial, long windowId, int success);
// The end of a header fetch of a serial: the requester gets "serial,window
// id" with the header text (empty when none came) as the data; the
// registration goes and the window's serial is cleared.
void DDE_SendHttpHeadResult(long serial, long windowId, int success, const char *header);
// A window whose request is replaced by a newer one: the earlier requester
// hears that its load failed; the window stays.
void DDE_AbandonRequest(BrowserWindow *window);

// A browser window closes: its pending request fails, its window-close
// listeners hear (with 1 while the program exits).
void DDE_SendWindowClose(BrowserWindow *window);
// The program exits: its program-close listeners hear.
void DDE_SendAppClose();

// The item of a "WWW_OpenURL" to another program; "" when memory fails.
std::string DDE_OpenUrlItem(const char *url, const char *file, int32_t window, int32_t flags,
                            const char *form, const char *formType, const char *progress,
                            const char *result);
// The forwarded load of a serial, sent to its handler once the callback
// under way has returned (the handler's number then goes into the
// transaction; a refusal fails the request): 0, or -1 out of memory.
int DDE_PostForward(int32_t serial, const char *service, const std::string &item);

// The cancel of a forwarded load, sent to its handler in the same way (the
// transaction goes when the handler answers non-zero): 0, or -1.
int DDE_PostCancel(int32_t serial, const char *service, const char *item);

// Where a load step waits for the reply of a transaction of ours.
struct DdeLoadWait {
    int done;        // the reply came, or the transaction failed
    int32_t number;  // the reply's 4-byte number, 0 without one
};

// The load routines of schemes another program registered: the direct one
// (its marker, which hands the load over without waiting) and the step the
// load thread runs, which waits for the program's answer without holding
// anything else up.
int DDE_LoadRegisteredScheme(Request *request, BrowserWindow *window);
int DDE_LoadRegisteredSchemeStep(BrowserWindow *window, int state, void **argument);
// Puts the protocol entry a scheme-handler registration replaced back (or
// unlists the entry it made).
void DDE_RestoreProtocol(DdeRegistration *record);

// ---- Topics (ddetopics.cpp) ---------------------------------------------------

typedef HDDEDATA (*DdeTopicHandler)(const char *arguments);
// The handler of a topic name (case counts), NULL for an unknown one.
DdeTopicHandler DDE_FindTopic(const char *name);

// Progress that another program shows in a window of ours without a load
// of its own: its status frame goes when the conversation that began it
// ends, and at shut-down.
void DDE_EndClientProgressOf(HCONV conversation);
void DDE_ForgetClientProgress();
