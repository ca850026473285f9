// The record behind every browser window, and behind every window-less load
// a DDE client starts, and the program-wide list of those records.
//
// Records are linked newest first.  A pointer to a record may outlive it (a
// posted message, a timer, a callback of another module): WIN_IsLive tells
// from list membership alone, without reading the record, whether it still
// exists.  The record's own parts are freed by WIN_FreeRecord; the window
// code's close routine kills the threads, sends its notices, destroys the
// frame and detaches the document before calling it.
//
// Records of higher subsystems are only pointed to.  Making and freeing the
// three requests and closing a kept connection belong to the network engine,
// which registers routines for them here; with none registered a record is
// made without requests and a kept connection is only forgotten.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/hash.h"
#include "core/list.h"

struct Document;
struct InputBuffer;
struct Request;
struct StatusFrame;
struct URLBarRecord;

constexpr int16_t WIN_KIND_DOCUMENT = 1;  // a browser window
constexpr int16_t WIN_KIND_DDE_LOAD = 4;  // window-less record of a DDE-started load

constexpr uint32_t WIN_MAGIC_LIVE = 0x818dd520u;
constexpr uint32_t WIN_MAGIC_FREED = 1759178u;

// Buffer sizes of the fixed text fields, terminator included.
constexpr size_t WIN_STATUS_OVERRIDE_SIZE = 256;
constexpr size_t WIN_FIND_TEXT_SIZE = 516;
// As long as a DDE service name may be (49 characters), and compared whole.
constexpr size_t WIN_PROGRESS_SERVER_SIZE = 50;

// Kept-connection kinds; 0 is none.
constexpr int WIN_KEPT_FTP = 1;
constexpr int WIN_KEPT_NEWS = 2;
constexpr int WIN_KEPT_MAIL = 3;
constexpr int WIN_KEPT_HTTP = 4;

// Longest login name a kept connection remembers, terminator included.
constexpr size_t WIN_KEPT_USER_SIZE = 256;

// The one connection a window keeps open between loads; filled by the
// protocol that parks it.
struct KeptConnection {
    int kind;
    uint32_t peerAddress;  // IPv4, network byte order
    SOCKET socket;
    InputBuffer *buffers;  // received data not yet read
    int port;
    char user[WIN_KEPT_USER_SIZE];  // login it was opened for, "" for none
    // HTTP: a request sent on it whose answer has not been read (heap
    // text, NULL none).  Only a load that would send the same text reads
    // that answer; any other closes the connection.
    char *sentAhead;
};

struct BrowserWindow {
    int16_t kind;
    int scrollX, scrollY;
    uint32_t magic;
    int reformatPending;
    int dragging;
    HWND view;
    HDC viewDC;
    HWND frame;
    HWND toolbar;
    HWND statusBar;
    HWND errorsDialog;
    int toolbarHeight;
    HWND urlBar;
    URLBarRecord *urlBarRecord;      // owned by the URL bar
    HWND buttonBar;
    HWND *buttons;                   // owned by the button bar
    int statusBarHeight;
    int statusPercent;               // thermometer percent, -1 for none
    char statusOverride[WIN_STATUS_OVERRIDE_SIZE];
    RECT statusTextRect;
    RECT statusMeterRect;
    int menuElement;                 // element under the last context menu, -1 none
    int titleDue;                    // the caption waits for the shown page's title
    int firstScreenDue;              // the view has not painted the attached document
    Request *pageRequest;            // "www/present"
    Request *inlineRequest;          // "www/inline_image"
    Request *postRequest;            // method POST, form-encoded body
    List *history;                   // back/forward list of NavEntry
    int historyIndex;                // current entry counted from the newest
    HashTable documentCache;
    Document *document;              // NULL when none
    BrowserWindow *next;             // next older record
    int32_t id;                      // from 1 for document windows, 0 for kind 4
    int statusDepth;                 // pushes not yet popped, failed ones included
    long ddeSerial;                  // DDE request served, also its timer id; 0 none
    int ddeResult;                   // quiet result code of a DDE-driven load
    char progressServer[WIN_PROGRESS_SERVER_SIZE];  // "" when none
    int presentedType;               // atom
    int forcedType;                  // atom for the next local-file load
    char *urlOverride;               // heap text taken by the next Document
    int ddeWindow;
    StatusFrame *statusTop;
    HWND linkedWindow;               // button enabled while the stack is not empty
    int imageThreads;                // image-fetch threads running
    int32_t nextImageElement;        // where the page's image loading thread looks next
                                     // for a picture to fetch, -1 when none runs
    KeptConnection kept;
    char findText[WIN_FIND_TEXT_SIZE];
    int findMatchCase;

    // Pushes that failed on an empty stack (see PROG_Push).
    int statusLostBelow;

    // Start-up and window closing (ui/appclose.cpp).
    int closing;                     // its close has begun: a nested close does nothing
    int closeDeferred;               // a step of its thread was on the stack: the rest of
                                     // the close runs once that thread has been destroyed
    char *firstLoadUrl;              // heap: what a new window's first load asked for, until
                                     // it has ended (it falls back to the initial page)
    const Document *firstLoadBefore; // what the window showed when that load began; the
                                     // load showed nothing when it still shows that

    // HTML view painting (ui/paint.cpp).
    int32_t firstDrawnElement;       // first element the last full repaint drew, -1 none;
                                     // where hit testing starts its search

    // HTML view mouse (ui/viewmouse.cpp).
    int linkCursor;                  // the link cursor is shown

    // A DDE viewer the window's load started and waits for: the serial of
    // that wait (also its time-out's), 0 none.
    long ddeViewerWait;
};

// Which of a record's three reusable requests the network engine is asked for.
enum WinRequestRole {
    WIN_REQUEST_PAGE = 0,
    WIN_REQUEST_POST = 1,
    WIN_REQUEST_INLINE = 2,
};

struct WindowHooks {
    // Makes the request of that role with the built-in conversions and its
    // output format (or method and body type); NULL when memory fails.
    Request *(*newRequest)(BrowserWindow *window, int role);
    void (*freeRequest)(Request *request);
};

// Copies the routines; NULL clears them all.
void WIN_SetHooks(const WindowHooks *hooks);

typedef void (*KeptConnectionCloser)(KeptConnection *connection);
// The close routine of one kept-connection kind (1 .. 4); NULL removes it.
void WIN_SetKeptConnectionCloser(int kind, KeptConnectionCloser close);

// A zeroed record of the kind at the head of the list.  Kinds 1 and 4 get
// their document cache, requests and back/forward list; kind 1 takes the next
// window id.  On memory failure 20055 is reported, whatever was made is
// freed and the result is NULL.
BrowserWindow *WIN_NewRecord(int kind);

BrowserWindow *WIN_FirstRecord();  // newest record, NULL when none

// 1 when the record is in the window list; never reads the record itself,
// so a stale pointer is safe to ask about.
int WIN_IsLive(const BrowserWindow *record);

// The live document window of that id (its close may have begun: see
// `closing`), NULL when there is none.  Ids are never taken twice in a run, so after anything that may
// have closed windows (a dialog, a nested message loop) this finds the same
// window or none, where a kept pointer could name a new record at the old
// address.
BrowserWindow *WIN_FindById(int32_t id);

// 1 when the record is live, a document window, and no other record in the
// list is one.
int WIN_IsOnlyDocumentWindow(const BrowserWindow *record);

// Takes the record out of the list; 1 when it was in it.
int WIN_Unlink(BrowserWindow *record);

// Frees the record's own parts (requests, back/forward list head, document
// cache, kept connection, URL override, status frames still pushed), marks it
// freed and frees it; unlinks it first when still listed.  The documents in
// the cache and the back/forward entries belong to the document and
// navigation code, which must have released them.  Accepts NULL.
void WIN_FreeRecord(BrowserWindow *record);

// Runs the close routine of the connection's kind (nothing for 0 or an
// unknown kind), then forgets the input buffers.  Accepts NULL.
void WIN_CloseKeptConnection(KeptConnection *connection);

// Bounded copies into the fixed text fields; NULL empties the field.
void WIN_SetStatusOverride(BrowserWindow *window, const char *text);
void WIN_SetFindText(BrowserWindow *window, const char *text);
void WIN_SetProgressServer(BrowserWindow *window, const char *service);
// Sets a window's text unless it already has exactly that text: each
// setting is a round trip to the system and a repaint, and an edit control
// loses its selection.
void WIN_SetTextIfChanged(HWND window, const char *text);

// DefWindowProcA for the program's own child windows.  One without a border,
// caption or scroll bars has nothing to paint outside its client area, yet
// the system's default non-client paint still makes it a window context
// each time it shows (three display-device checks under Wine, for each of
// the toolbar's twenty windows when a frame first shows); such a paint is
// answered here.
LRESULT WIN_DefChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Moves a child window (MoveWindow, repainting) unless it is already there:
// a move is a round trip to the system even when nothing changes, and a
// moved control moves its own children again (a combo box its edit and
// list), which a frame's repeated layouts at start-up paid for each time.
void WIN_MoveIfChanged(HWND window, int x, int y, int width, int height);

// Keeps the glyphs the system draws of a screen font for as long as the font
// lives.  The system's DIB engine, which draws the text of every window,
// keeps the glyphs of a font only while some context holds it, and those of a
// few fonts besides; a page and its window use more fonts than that, so each
// paint rendered every glyph again from its outline.  The keeper is a small
// context that holds the font.  NULL when it cannot be made (the font is
// then only slower to draw).  Release it before the font is deleted.
void *WIN_KeepGlyphs(HFONT font);
void WIN_ReleaseGlyphs(void *keeper);  // accepts NULL
