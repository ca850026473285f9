// Navigation: the one way to open a URL in a browser window, the
// cooperative thread that loads a page into it, and the download thread.
//
// NAV_OpenURL completes and normalises the text, kills the window's
// threads and hands a LoadTarget to NAV_LoadTarget, which either shows a
// document from the window's document cache (no network work) or starts
// NAV_LoadThread.  That thread aims the window's page (or form) Request at
// the target, lets the network engine deliver and build the document, has
// the inline images loaded and ends with the DDE notices.
//
// The header needs no Win32.  The URL text routines and the anchor lookup
// are pure (nav_url.cpp, nav_anchor.cpp); the rest is the Windows build
// (nav.cpp).  Whatever navigation calls in the view, layout, forms, images,
// viewers, history, disk cache and DDE goes through NavHooks; a routine left
// NULL is simply not called.
#pragma once

#include <cstddef>
#include <cstdint>

struct BrowserWindow;
struct Document;
struct LoadTarget;
struct Request;

// String-table texts.
constexpr int NAV_TEXT_ACCESSING = 20006;       // "Accessing URL: "
constexpr int NAV_TEXT_MOVED = 20040;           // "Document moved"
constexpr int NAV_TEXT_DOWNLOADING = 20041;     // "Downloading: "
constexpr int NAV_TEXT_NO_MEMORY = 20055;
constexpr int NAV_TEXT_LOAD_FAILED = 20062;     // "The attempt to load '%s' failed."
constexpr int NAV_TEXT_NO_URL = 20063;          // "No URL was specified."
constexpr int NAV_TEXT_TOO_MANY_MOVES = 20140;  // "'%s' was moved too many times; ..."
constexpr int NAV_TEXT_TOO_LONG = 20152;        // "The address beginning '%s' is longer than ..."

// Characters of a working URL; a longer one is refused, never cut.
constexpr size_t NAV_URL_MAX = 1024;
// Characters of a refused URL that its report shows.
constexpr size_t NAV_URL_SHOWN = 60;
// A working-URL buffer: the URL, a scheme put in front, a '/' and the NUL.
constexpr size_t NAV_URL_BUFFER = NAV_URL_MAX + 16;

// What NAV_LoadTarget did.
constexpr int NAV_LOAD_FAILED = -1;  // out of memory (reported); nothing shown
constexpr int NAV_LOAD_SHOWN = 0;    // decided without a thread: cached document, viewer
constexpr int NAV_LOAD_STARTED = 1;  // NAV_LoadThread runs for the window

// The success of a load told to its DDE requester when the body went to a
// viewer, a helper program or a file: done, though the window shows nothing new.
constexpr int NAV_LOAD_HANDED_ON = 2;

struct NavHooks {
    // URL bar: the URL goes to the top of its drop-down list, editing ends.
    void (*noteUrl)(BrowserWindow *window, const char *url);
    // Toolbar, URL bar and status bar follow the window's state.
    void (*refreshBars)(BrowserWindow *window);
    // WIN_UpdateTitle: the frame's caption from the window's document.
    void (*updateTitle)(BrowserWindow *window);
    // Layout: LAYOUT_Reformat, LAYOUT_MarkVisitedAnchors, and
    // LAYOUT_RestartAtResizedImage (1 when an image's box no longer fits
    // its picture, so a reformat is due).
    void (*reformat)(BrowserWindow *window);
    void (*markVisitedAnchors)(Document *document);
    int (*restartAtResizedImage)(Document *document);
    // View: GDOC_ScrollToElement, GDOC_ScrollTo.
    void (*scrollToElement)(BrowserWindow *window, int32_t element);
    void (*scrollTo)(BrowserWindow *window, int32_t x, int32_t y);
    // Forms: show (1) or hide (0) the document's controls.
    void (*showFormControls)(BrowserWindow *window, Document *document, int show);
    // Images: IMG_ResetDocumentImages; and pushing IMG_LoadImagesThread as
    // a child of the running thread with {window, images on, reload images}:
    // 0, or -1 when memory ran out (the routine has reported it).
    void (*resetDocumentImages)(Document *document, int releaseMaps);
    int (*pushImageLoad)(BrowserWindow *window, int imagesOn, int reloadImages);
    // VIEWER_ActivateExisting, SND_ActivateWindow: 1 when a window that
    // shows the URL was brought forward.
    int (*activateViewer)(const char *url);
    int (*activateSoundPlayer)(const char *url);
    // Disk cache: 1 when CACHE_MapUrl maps the text to a different text
    // (it names a cached copy or matches a cache rule).
    int (*cacheMapsUrl)(const char *text);
    // NAV_AddHistoryEntry (the back/forward list) and HIST_AddAndRefresh.
    void (*addNavEntry)(BrowserWindow *window, const char *url, int postKind,
                        const char *postData);
    void (*addGlobalHistory)(const char *url, const char *title, int64_t when);
    // Forms: 1 when the URL carries the query of a form with a password,
    // which is then hidden wherever the URL is shown, recorded or sent on.
    int (*isSecretUrl)(const char *url);
    // DDE_SendUrlEcho, DDE_SendLoadResult; `success` is 0 (failed), 1 (shown
    // in the window) or NAV_LOAD_HANDED_ON.
    void (*sendUrlEcho)(BrowserWindow *window);
    void (*sendLoadResult)(long serial, long windowId, int success);
};

// Copies the routines; NULL clears them.
void NAV_SetHooks(const NavHooks *hooks);
const NavHooks *NAV_GetHooks();  // never NULL

// Argument record of NAV_LoadThread (MEM_Alloc, owned by the thread's frame).
struct LoadJob {
    LoadTarget *target;        // owned
    int addToHistory;
    int postKind;              // non-zero: the window's form Request posts postData
    int reload;
    int reloadImages;
    char *postData;            // owned
    char *referrer;            // owned; lent to the Request while the load runs
    Request *request;          // the window's Request in use (set in state 0)
    Document *documentBefore;  // the window's document when the load started (may be
                               // freed since: never compared, see REQ_FLAG_NEW_DOCUMENT)
    int outcome;               // written by the network engine
    long ddeSerial;            // the DDE request this load answers, taken when the job was made
    int statusPushed;          // a status frame is this job's to pop
    int failed;                // the engine delivered but reported a failure itself
    int movesAtStart;          // the target's move count when the fetch began
};

// Argument record of NAV_DownloadThread.
struct DownloadJob {
    char *url;          // owned
    char *referrer;     // owned, or NULL
    char *fileName;     // owned, or NULL: the file writer asks
    long extra;         // passed through for the caller
    Request *request;   // made in state 0
    LoadTarget *target;
    int outcome;        // 1 once the body was saved
    long ddeSerial;     // the DDE request it answers, taken when the job was made
    int statusPushed;
};

// Argument record of NAV_StartImageLoading (the Load Images command passes
// {window, 1, 0}); a NULL argument takes "Display Inline Images".
struct NavImageJob {
    BrowserWindow *window;
    int imagesOn;
    int reloadImages;
};

// ---- URL text (pure) ------------------------------------------------------

// Completes typed text in place in a buffer of `size` bytes: blanks are
// cut at both ends; text with a ':' that has no '.' before it keeps its own
// scheme; text the disk cache maps stays as typed; otherwise "ftp://" (the
// text contains "ftp"), "gopher://" (it contains "gopher") or "http://" is
// put in front.  Empty text stays empty.  0, or -1 when the scheme would
// not fit (the text is then only trimmed).
int NAV_CompleteURL(char *text, size_t size);
// The URL as people may see it (caption, URL bar, window list, error
// texts): without a login, and without the query of a form that held a
// password ("?...").
void NAV_ShownUrl(char *shown, size_t size, const char *url);

// Lower-cases the scheme and drops the default port of an http (":80") or
// gopher (":70") host, so that a typed URL has the text a link to it gets;
// an "http://" URL without a path gets "/" where its host ends (before any
// '?' or '#').  0, or -1 when the '/' would not fit.
int NAV_NormalizeURL(char *text, size_t size);

// The element index of the first element on the document's chain that
// carries the anchor NAME `name` (same length, equal under the pool's
// compare routine); -1 when none (or for NULL); 0 for a document without
// elements.
int32_t NAV_FindAnchor(const Document *document, const char *name);

// ---- Opening and loading (Windows build) ------------------------------------

// Opens the URL in the window.  `postData` is a MEM_Alloc block that
// navigation owns from here on (freed on every path); the referrer is
// copied.  0 once the load is under way or the document shown; -1 when no
// URL was given (20063), the URL is longer than NAV_URL_MAX characters
// (20152: a cut URL would fetch another document) or memory ran out
// (20055).
int NAV_OpenURL(BrowserWindow *window, const char *url, int addToHistory, int postKind, int reload,
                int reloadImages, char *postData, const char *referrer);
// The URL handed to the window's URL bar list (a secret query hidden), as
// opening it does first.
void NAV_NoteUrl(BrowserWindow *window, const char *url);

// The cache-or-thread decision.  Takes the target and the POST data; the
// referrer is copied.  Returns NAV_LOAD_*.
int NAV_LoadTarget(BrowserWindow *window, LoadTarget *target, int addToHistory, int postKind,
                   int reload, int reloadImages, char *postData, const char *referrer);

// Step routine of the page load; argument a LoadJob.
int NAV_LoadThread(BrowserWindow *window, int state, void **argument);

// Scrolls the window's current document to the target's fragment (a
// missing anchor counts as element 0), or without one to its saved place.
void NAV_ShowSameDocument(BrowserWindow *window, const LoadTarget *target);

// Shows the document of the window's cache entry `cacheIndex` in the
// window, as its most recently used entry.  The POST data stays the
// caller's.
void NAV_ShowCachedDocument(BrowserWindow *window, const LoadTarget *target, int cacheIndex,
                            int reloadImages, int addToHistory, int postKind,
                            const char *postData);

// Step routine of the Load Images command; argument a NavImageJob or NULL.
int NAV_StartImageLoading(BrowserWindow *window, int state, void **argument);

// Step routine of a download to disk; argument a DownloadJob.
int NAV_DownloadThread(BrowserWindow *window, int state, void **argument);

// A DownloadJob with copies of the texts (referrer and file name may be
// NULL) and the window's DDE serial; NULL when memory runs out or the URL
// is NULL.  NAV_FreeDownloadJob frees one that no thread took.
DownloadJob *NAV_NewDownloadJob(BrowserWindow *window, const char *url, const char *referrer,
                                const char *fileName, long extra);
void NAV_FreeDownloadJob(DownloadJob *job);
