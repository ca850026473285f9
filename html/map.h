// Client-side image maps: the MAP and AREA elements an image with USEMAP
// takes its links from, found in the page itself or in another HTML file.
//
// Maps live in one program-wide cache keyed "URL#NAME" (the map file's URL
// and the MAP's NAME), so every image naming the same map shares one parsed
// copy.  A map of the page being read is filled by its "text/html" stream; a
// map of another file is fetched by MAP_LoadThread, which reads the file
// through the "HTMLToMap" stream.  The view asks MAP_HitTest which link
// lies under the pointer.
//
// map.cpp is pure: the cache, the areas and their hit test, and the stream.
// map_win.cpp holds the load thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct BrowserWindow;
struct Request;
struct Stream;

constexpr int MAP_STATE_LOADED = 0;
constexpr int MAP_STATE_FAILED = 2;
constexpr int MAP_STATE_NEEDED = 4;

constexpr int MAP_SHAPE_NONE = 0;  // never hit
constexpr int MAP_SHAPE_RECT = 1;
constexpr int MAP_SHAPE_CIRCLE = 2;
constexpr int MAP_SHAPE_POLYGON = 3;

constexpr size_t MAP_POINTS_MAX = 32767;  // points of one polygon
constexpr size_t MAP_URL_MAX = 1024;      // characters of a map file or base URL
constexpr int MAP_TEXT_LOADING = 20043;   // "Loading maps from "
constexpr int MAP_TEXT_NO_MEMORY = 20055;

struct MapPoint {
    int16_t x;
    int16_t y;
};

struct MapArea {
    int32_t shape;  // MAP_SHAPE_*
    // Rectangle, and a polygon's bounding box.
    int32_t left, top, right, bottom;
    // Circle.
    int16_t centerX, centerY, radius;
    MapPoint *points;  // polygon; owned
    uint16_t pointCount;
    int32_t href;      // offset in the HREF pool, -1 for none
};

struct ImageMap {
    int32_t refCount;   // image elements that use it
    int32_t state;      // MAP_STATE_*
    int32_t areaCount;
    MapArea *areas;
    char *hrefPool;     // the areas' HREFs, each NUL-terminated
    size_t poolUsed;
    int32_t filling;    // a stream is filling it
};

struct MapLoad {
    ImageMap *map;
    int32_t areaCapacity;
    size_t poolCapacity;
    char baseUrl[MAP_URL_MAX + 1];
};

// The cache's capacity in maps ("Image Caching" "Number"); at least 1.
void MAP_SetCapacity(int capacity);
// The map of the key ("URL#NAME"), made empty (state 4) when missing.  The
// caller takes a reference of its own.  NULL when memory runs out.
ImageMap *MAP_Get(const char *key);
// Starts filling the map of mapFileUrl "#" name.  NULL when that map is
// being filled already, or memory runs out.
MapLoad *MAP_OpenLoad(const char *name, const char *mapFileUrl, const char *baseUrl);
void MAP_AddArea(MapLoad *load, const char *coords, const char *href, int nohref,
                 const char *shape);
void MAP_CloseLoad(MapLoad *load);  // the map is loaded
void MAP_AbortLoad(MapLoad *load);  // the map needs loading again
void MAP_ClearMap(ImageMap *map);   // no areas, state 4
// Clears the map unless it is being filled: a reload fetches it again.
void MAP_ReleaseMap(ImageMap *map);
// An image element lets go of the map: one reference less.
void MAP_DropUse(ImageMap *map);
// The cached map of the key, NULL when there is none (nothing is made).
ImageMap *MAP_Find(const char *key);
// The builder's lookup: the map of the key with one more reference.
ImageMap *MAP_Use(const char *key);
// The HREF of the first area holding the point (relative to the image's
// inner top-left corner), NULL for none.
const char *MAP_HitTest(const ImageMap *map, int x, int y);
int MAP_IsLoaded(const ImageMap *map);
// Every cached map and the cache (at exit).
void MAP_FreeAll();
// The number of cached maps (0 before the cache exists).
int MAP_CachedCount();
// The key of a cached map, NULL when it is no longer cached.
const char *MAP_KeyOf(const ImageMap *map);

// The converter of "text/html" into "www/map": a "HTMLToMap" stream inside
// an SGML parser for the HTML DTD; NULL when memory runs out.
Stream *MAP_NewStream(BrowserWindow *window, Request *request, void *data, int inputType,
                      int outputFormat, Stream *sink);

// The load thread's argument (MEM_Alloc; the thread's frame owns it).
// The thread looks the key up at every step and never trusts a map it
// holds from before: the cache may have let that one go meanwhile.
struct MapLoadJob {
    ImageMap *map;
    Request *request;
    int result;
    char *key;       // owned; set from the map when the thread starts
    char *referrer;  // owned: the window's document URL when the fetch began
    int statusPushed;
};
// Fetches the map file of job->map (a cooperative-thread step).
int MAP_LoadThread(BrowserWindow *window, int state, void **argument);
// Pushes MAP_LoadThread for the map on the running thread (the image fetch
// does, once an image with USEMAP has arrived): 0, or -1 when nothing was
// pushed.
int MAP_CallLoad(ImageMap *map);

// Installs the stream converter, the page's map hooks, the builder's and
// the document's map routines.
void MAP_Install();
