// Loading a page's pictures into the image cache: the "Loading Images"
// thread of a window, one fetch per missing entry (at most
// "Max_Connections" at a time), the progressive display step of the image
// streams, and the routines the document, builder, layout, navigation and
// view reach the cache through.
//
// Windows build.
#pragma once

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

// The progressive display step, after a block of an image stream and at its
// end: the decoder's counters go to the entry, its header is rebuilt, and
// every window showing a user of the entry draws the new rows (or
// reformats when the box no longer fits and "Reformat_Handling" asks so).
void IMG_ShowProgress(BrowserWindow *window, ImageInfo *entry, int32_t pass, int32_t lastRow,
                      int firstPass);

// Fills the image hooks of the document, builder, layout, navigation, view
// and application with the cache's routines, and the cache's own hooks
// with the preferences and the display palette's routines.
void IMG_InstallHooks();
