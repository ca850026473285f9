// Loading a page's pictures into the image cache: the "Loading Images"
// thread of a window, one fetch per missing entry (at most
// "Max_Connections" at a time), the painting of an entry's new rows in
// every window that shows it, and the routines the document, builder,
// layout, navigation and view reach the cache through.
//
// Windows build.
#pragma once

#include <windows.h>

#include <cstdint>

struct BrowserWindow;
struct Document;
struct ImageInfo;
struct Request;

// String-table texts.
constexpr int IMG_TEXT_FETCHING = 20004;  // "Fetching image '%s'"
constexpr int IMG_TEXT_LOADING = 20005;   // "Loading Images"
constexpr int IMG_TEXT_NO_MEMORY = 20055;

// Fetch modes.
constexpr int IMG_MODE_ELEMENT = 0;     // an element's picture during a page load
constexpr int IMG_MODE_SINGLE = 1;      // one picture asked for by a view command
constexpr int IMG_MODE_BACKGROUND = 2;  // the document background

// One fetch: the entry, the request made for it and the answer.  Owned by
// the frame of the thread that runs it.
struct ImageFetchJob {
    ImageInfo *entry;
    Request *request;      // owned until the fetch frees it
    BrowserWindow *window;
    void *waitObject;      // the window, set by the throttle
    int mode;              // IMG_MODE_*
    int32_t element;       // 0 for the background
    int result;            // 1 once the load delivered
    int statusPushed;
};

// Argument of the loading threads.
struct ImageLoadArgs {
    BrowserWindow *window;
    int imagesOn;     // element pictures are loaded too
    int reload;       // the requests bypass the disk cache
    int32_t cursor;   // next element to look at; the single picture's element
    int statusPushed;
};

// The step routines (see core/thread.h).
int IMG_LoadImagesThread(BrowserWindow *window, int state, void **argument);
int IMG_LoadOneImageThread(BrowserWindow *window, int state, void **argument);
int IMG_FetchImageThread(BrowserWindow *window, int state, void **argument);
int IMG_StartThrottledFetch(BrowserWindow *window, int state, void **argument);
int IMG_FetchWorker(BrowserWindow *window, int state, void **argument);

// Pushes IMG_LoadImagesThread as a child of the running thread: 0, or -1
// when memory ran out (reported).
int IMG_PushImageLoad(BrowserWindow *window, int imagesOn, int reloadImages);
// Starts a thread of the window that fetches the element's picture again.
void IMG_LoadOneImage(BrowserWindow *window, int32_t element);
// The part of a picture's box (`inner`, the picture scaled to it) that its
// rows decoded since the last showing fill; the whole box once a later
// pass began, whose rows are drawn over the whole picture.
RECT IMG_NewRowsBand(const RECT &inner, const ImageInfo *entry);

// Sends every image of the document that has data back to needing a fetch
// (data freed, size 0, flags exactly IMG_NEEDS_FETCH); entries being
// fetched are left alone, since a decoder is still writing their bits.
// With releaseMaps, the elements' client-side maps of other files are
// released too, so that they are read again (a map of the page's own file
// was read with the page).  1 when any entry was reset.
int IMG_ResetDocumentImages(Document *document, int releaseMaps);

// Fills the image hooks of the document, builder, layout, navigation, view
// and application with the cache's routines, and the cache's own hooks
// with the preferences and the display palette's routines.
void IMG_InstallHooks();

// The URL of the picture the window's page loading thread fetches next
// (the HTTP load's next-request hook), NULL when none runs, none is left
// or fetches run side by side; the entry's own text.
const char *IMG_NextFetchUrl(BrowserWindow *window);
