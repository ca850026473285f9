// The back/forward list of a browser window and the other ways a URL is
// loaded besides showing it: downloading it to a file, fetching only its
// HTTP header for a DDE client, and opening a document's source in a new
// window.
//
// The list is the window record's `history` (front = newest) with
// `historyIndex` the current entry counted from the front.  Back, Forward
// and Reload reopen entries through NAV_OpenURL without adding to the list.
#pragma once

#include <windows.h>

struct BrowserWindow;
struct ByteBuffer;
struct LoadTarget;
struct Request;

constexpr int NAV_TEXT_HEAD_INFO = 20042;  // "Retrieving HTTP HEAD information: "

// One entry of the back/forward list (owned by the list).
struct NavEntry {
    char *url;       // heap
    int kind;        // POST kind of the load, 0 for GET
    char *postData;  // heap, or NULL
};

// What both fetch threads below hold first.
struct NavFetch {
    char *url;           // owned
    Request *request;    // made in state 0
    LoadTarget *target;
    int outcome;         // 1 once delivered
};

// Argument record of NAV_HeadInfoThread.
struct HeadInfoJob {
    NavFetch fetch;
    long ddeSerial;      // the DDE request it answers, taken when the job was made
    int statusPushed;
};

// Argument record of NAV_NewWindowThread.
struct NewWindowJob {
    NavFetch fetch;
    ByteBuffer *sourceText;  // owned copy: the first window's document may go meanwhile
};

// Records a newly shown document: the entries newer than the current one
// go; the same URL, kind and (when given) POST data as the front entry adds
// nothing; else a new front entry becomes current.
void NAV_AddHistoryEntry(BrowserWindow *window, const char *url, int kind, const char *postData);
void NAV_GoBack(BrowserWindow *window);
void NAV_GoForward(BrowserWindow *window);
void NAV_ReloadCurrent(BrowserWindow *window);
int NAV_CanGoBack(BrowserWindow *window);
int NAV_CanGoForward(BrowserWindow *window);
int NAV_HistoryCount(const BrowserWindow *window);
// Entry `index` counted from the newest; NULL outside the list.
const NavEntry *NAV_HistoryEntry(const BrowserWindow *window, int index);
// The Set Home Page command: the document's URL (else the current entry's)
// becomes the "Home Page" setting and the settings are written.  Control
// characters (which would add lines to the INI file) are left out; a URL
// too long for the setting is refused.  Nothing without a URL.
void NAV_SetHomeToCurrent(BrowserWindow *window);
// Frees every entry and the list (window close).
void NAV_FreeHistory(BrowserWindow *window);

// Downloads without a file name: the user is asked where to save first
// (cancel: nothing).
void NAV_DownloadUrl(BrowserWindow *window, const char *url, const char *referrer);
void NAV_DownloadUrlToFile(BrowserWindow *window, const char *url, const char *referrer,
                           const char *fileName, long extra);
// Starts NAV_DownloadThread for the window: 1, or 0 after a report.
int NAV_StartDownload(BrowserWindow *window, const char *url, const char *referrer,
                      const char *fileName, long extra);
// Test seam: how the user is asked for a download's file (NULL: the common
// Save As dialog).  1 with the path, 0 when cancelled.
void NAV_SetDownloadAsker(int (*ask)(BrowserWindow *window, const char *url, char *path,
                                     size_t size));

// The DDE request for a URL's HTTP header: 1 when the fetch started, 0
// after a report.  The thread always ends by sending the head result
// (through the sender below) when the window still serves that request,
// also when it was aborted, so that the client hears and a window-less
// record is closed.
int NAV_GetHeadInfo(BrowserWindow *window, const char *url);
int NAV_HeadInfoThread(BrowserWindow *window, int state, void **argument);
typedef void (*NavHeadResultSender)(long serial, long windowId, int success, const char *header);
void NAV_SetHeadResultSender(NavHeadResultSender send);

// View Source: a new window showing the current document's source.
void NAV_OpenInNewWindow(BrowserWindow *window);
int NAV_NewWindowThread(BrowserWindow *window, int state, void **argument);

// Fills the navigation, document, view and start-up hooks with the
// routines above (once, before any window).
void NAV_InstallListHooks();
