// Client-side image maps, the pure part: the cache, the areas, the hit
// test and the "HTMLToMap" stream.
#include "html/map.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "html/dtd.h"
#include "html/htmlstream.h"
#include "html/sgml.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/url.h"

namespace {

// Parses MAP and AREA elements into shared maps and finds the link under a point. SGML_New's
// parser drives a MapStream, whose start and end handlers call MAP_OpenLoad, MAP_AddArea and
// MAP_CloseLoad; MAP_HitTest then reads the finished areas. Maps sit in one cache under
// "URL#NAME", and a map that is in use or being filled is not evicted. While a map is filled, the
// capacities of its arrays are kept in the MapLoad, so nothing else may clear it until
// MAP_CloseLoad or MAP_AbortLoad lowers the filling flag.
HashTable *g_cache;
// A soft limit: when no cached map can be evicted, Insert adds the new one all the same.
int g_capacity = 64;

bool MakeCache()
{
    if (!g_cache)
        g_cache = HASH_Create();
    return g_cache != nullptr;
}

void FreeMap(ImageMap *map)
{
    MAP_ClearMap(map);
    MEM_Free(map);
}

// One map with no use and no filler goes when the cache is full.
void EvictOne()
{
    if (HASH_Count(g_cache) < g_capacity)
        return;
    for (int i = 0; i < HASH_Count(g_cache); ++i) {
        void *data = nullptr;
        if (HASH_GetEntry(g_cache, i, nullptr, nullptr, &data) < 0)
            continue;
        auto *map = static_cast<ImageMap *>(data);
        // A map with uses is still pointed at by image elements, and one being filled by a
        // MapLoad, so freeing either would leave a dangling pointer.
        if (map && map->refCount == 0 && !map->filling) {
            FreeMap(map);
            HASH_Delete(g_cache, i);
            return;
        }
    }
}

// Sets only the state and relies on MEM_Alloc for zeroed memory: the use count, the arrays and the
// filling flag must start at 0.
ImageMap *Insert(const char *key)
{
    auto *map = static_cast<ImageMap *>(MEM_Alloc(sizeof(ImageMap)));
    if (!map)
        return nullptr;
    map->state = MAP_STATE_NEEDED;
    // Makes room before the new map is added. Afterwards the new map, with no uses yet, could
    // itself be the one evicted.
    EvictOne();
    if (HASH_Add(g_cache, key, nullptr, map) < 0) {
        MEM_Free(map);
        return nullptr;
    }
    return map;
}

ImageMap *Find(const char *key)
{
    void *data = nullptr;
    if (!g_cache || !key || HASH_Find(g_cache, key, nullptr, &data) < 0)
        return nullptr;
    return static_cast<ImageMap *>(data);
}

// "URL#NAME", NULL when memory runs out.
char *KeyOf(const char *url, const char *name)
{
    const size_t a = std::strlen(url), b = std::strlen(name);
    // Two bytes more than the texts, for the '#' and the NUL: "u.html" and "nav" take 6 + 3 + 2 =
    // 11. The second memcpy brings the NUL along.
    auto *key = static_cast<char *>(MEM_Alloc(a + b + 2));
    if (!key)
        return nullptr;
    std::memcpy(key, url, a);
    key[a] = '#';
    std::memcpy(key + a + 1, name, b + 1);
    return key;
}

// The comma-separated numbers of COORDS, each read as a leading decimal
// integer held to the 32-bit range.
struct Numbers {
    // Start of the next number, or null once the last one has been read.
    const char *at;

    bool Next(int32_t *value)
    {
        if (!at)
            return false;
        errno = 0;
        char *end = nullptr;
        // Stops at the first character that is no digit, and the search for the comma then skips
        // the rest: "12px,,7" gives 12, 0, 7. Numbers too large for strtoll come back as its
        // limits and are clamped like the others.
        long long n = std::strtoll(at, &end, 10);
        if (end == at)
            n = 0;
        *value = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
        const char *comma = std::strchr(at, ',');
        at = comma ? comma + 1 : nullptr;
        return true;
    }
};

// Clamps where a plain cast would wrap: 40000 becomes 32767, not a negative coordinate.
int16_t To16(int32_t value)
{
    return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX : value < INT16_MIN ? INT16_MIN : value);
}

// Leaves the area untouched until the whole outline has been accepted, so a failure needs no
// undoing beyond freeing the points. On success the area owns them and MAP_ClearMap frees them.
bool MAP_ParsePolygon(MapArea *area, const char *coords)
{
    // One more value than there are commas. "0,0,10,0,10,10" has 5 commas, so 6 values and 3
    // points; a trailing comma makes 7 and the outline is refused as odd.
    size_t values = 1;
    for (const char *p = coords; *p; ++p)
        values += *p == ',';
    if (values < 6 || values % 2)
        return false;
    size_t count = values / 2;
    // Keeps the count within the 16 bits of pointCount.
    if (count > MAP_POINTS_MAX)
        return false;
    auto *points = static_cast<MapPoint *>(MEM_Calloc(count, sizeof(MapPoint)));
    if (!points)
        return false;
    Numbers numbers = {coords};
    for (size_t i = 0; i < count; ++i) {
        int32_t x = 0, y = 0;
        if (!numbers.Next(&x) || !numbers.Next(&y)) {
            MEM_Free(points);
            return false;
        }
        points[i] = {To16(x), To16(y)};
    }
    // Drops a last point that repeats the first, as the hit test closes the outline by itself.
    // "0,0,10,0,10,10,0,0" shrinks from 4 points to 3, while an outline left with 2 is refused.
    if (points[count - 1].x == points[0].x && points[count - 1].y == points[0].y)
        --count;
    if (count < 3) {
        MEM_Free(points);
        return false;
    }
    // The bounding box lets MAP_PointInPolygon turn away most distant points without walking the
    // edges.
    area->left = area->right = points[0].x;
    area->top = area->bottom = points[0].y;
    for (size_t i = 1; i < count; ++i) {
        if (points[i].x < area->left) area->left = points[i].x;
        if (points[i].x > area->right) area->right = points[i].x;
        if (points[i].y < area->top) area->top = points[i].y;
        if (points[i].y > area->bottom) area->bottom = points[i].y;
    }
    area->points = points;
    area->pointCount = static_cast<uint16_t>(count);
    return true;
}

// Counts the edges crossed by a ray running from the point towards larger x; an odd number means
// inside. In the square 0,0 10,0 10,10 0,10 the point 5,5 crosses only the edge at x = 10, so it
// is inside.
bool MAP_PointInPolygon(const MapArea &area, int x, int y)
{
    if (x < area.left || x > area.right || y < area.top || y > area.bottom)
        return false;
    bool inside = false;
    const int n = area.pointCount;
    // j trails i by one and starts at the last point, which makes the closing edge the first one
    // tested.
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double x1 = area.points[j].x, y1 = area.points[j].y;
        const double x2 = area.points[i].x, y2 = area.points[i].y;
        // Also skips horizontal edges, so the division below never has a zero divisor. A vertex
        // level with the point counts as on the >= side for both edges that meet there, which
        // keeps it from being counted inconsistently.
        if ((y1 >= y) == (y2 >= y))
            continue;  // both ends on one side of the ray
        // The second part is the x at which the edge meets the ray: from 0,0 to 10,10 at y = 4 it
        // is 0 - 10 * (0 - 4) / 10 = 4. The first part spares the division when both ends lie at
        // or beyond x.
        if ((x1 >= x && x2 >= x) || x1 - (x2 - x1) * (y1 - y) / (y2 - y1) >= x)
            inside = !inside;
    }
    return inside;
}

bool Contains(const MapArea &area, int x, int y)
{
    switch (area.shape) {
    case MAP_SHAPE_RECT:
        return x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
    case MAP_SHAPE_CIRCLE: {
        const int64_t dx = static_cast<int64_t>(x) - area.centerX;
        const int64_t dy = static_cast<int64_t>(y) - area.centerY;
        const int64_t r = area.radius;
        // Outside the square round the circle first: a point far off would
        // make the squares overflow even 64 bits.
        if (dx > r || dx < -r || dy > r || dy < -r)
            return false;
        // The rim belongs to the circle: with radius 5, an offset of 3,4 gives 9 + 16 = 25 and is
        // a hit.
        return dx * dx + dy * dy <= r * r;
    }
    case MAP_SHAPE_POLYGON:
        return MAP_PointInPolygon(area, x, y);
    default:
        return false;
    }
}

// The HREF's offset in the pool, -1 when it cannot be stored.
int32_t StoreHref(MapLoad *load, const char *text)
{
    ImageMap *map = load->map;
    const size_t n = std::strlen(text) + 1;
    // Keeps the pool small enough for each offset to fit in an int32_t.
    if (n > static_cast<size_t>(INT32_MAX) - map->poolUsed)
        return -1;
    if (map->poolUsed + n > load->poolCapacity) {
        // Starts at 4100 bytes and doubles until the text fits: with 4000 used, a text of 200
        // bytes takes the pool to 8200.
        size_t capacity = load->poolCapacity ? load->poolCapacity : 4100;
        while (capacity < map->poolUsed + n)
            capacity *= 2;
        auto *grown = static_cast<char *>(MEM_Realloc(map->hrefPool, capacity));
        if (!grown)
            return -1;
        map->hrefPool = grown;
        load->poolCapacity = capacity;
    }
    // Areas keep offsets and not pointers, because a later MEM_Realloc may move the pool.
    const auto offset = static_cast<int32_t>(map->poolUsed);
    std::memcpy(map->hrefPool + map->poolUsed, text, n);
    map->poolUsed += n;
    return offset;
}

// ---- The "HTMLToMap" stream -------------------------------------------------------

struct MapStream {
    // Must stay the first member: Of casts the StructuredStream pointer straight to a MapStream.
    StructuredStream base;
    // The map being filled, null between MAP elements; AREA elements met then are ignored.
    MapLoad *load;
    int usable;  // 0 when the file's URL was too long to make a key of
    char mapFileUrl[MAP_URL_MAX + 1];
    // Starts as the file's own URL and is replaced by a BASE element. MAP_OpenLoad copies it, so a
    // BASE inside an open map affects only the maps opened later.
    char baseUrl[MAP_URL_MAX + 1];
};

MapStream *Of(StructuredStream *target)
{
    return reinterpret_cast<MapStream *>(target);
}

// Tells a missing attribute (null) from one written without a value (""), which matters for NAME:
// the first opens no map, the second opens one with an empty name.
const char *Value(const int *present, const char *const *values, int i)
{
    if (!present[i])
        return nullptr;
    return values[i] ? values[i] : "";
}

void CloseLoad(MapStream *s)
{
    if (s->load)
        MAP_CloseLoad(s->load);
    s->load = nullptr;
}

// An end of file without the closing MAP tag still completes the open map with the areas read so
// far.
void StreamFree(StructuredStream *target)
{
    MapStream *s = Of(target);
    CloseLoad(s);
    MEM_Free(s);
}

// Throws away only the map being filled; maps of the same file that were closed earlier stay
// loaded.
void StreamAbort(StructuredStream *target, int)
{
    MapStream *s = Of(target);
    if (s->load)
        MAP_AbortLoad(s->load);
    MEM_Free(s);
}

void Ignore(StructuredStream *, int) {}
void IgnoreString(StructuredStream *, const char *) {}
void IgnoreBlock(StructuredStream *, const char *, int) {}

void StreamStart(StructuredStream *target, int element, const int *present,
                 const char *const *values)
{
    MapStream *s = Of(target);
    if (!s->usable)
        return;
    if (element == HTML_BASE) {
        const char *href = Value(present, values, HTML_BASE_HREF);
        char *copy = href ? STR_Dup(href) : nullptr;
        if (copy) {
            const char *trimmed = URL_Strip(copy);
            // A longer base could only resolve to something else.
            if (*trimmed && std::strlen(trimmed) <= MAP_URL_MAX)
                STR_CopyN(s->baseUrl, trimmed, sizeof s->baseUrl);
            MEM_Free(copy);
        }
    } else if (element == HTML_MAP) {
        // A new MAP ends one left open. This also lowers its filling flag, so a second MAP of the
        // same name can be opened; it clears the first, and the last one wins.
        CloseLoad(s);
        const char *name = Value(present, values, HTML_MAP_NAME);
        if (name)
            s->load = MAP_OpenLoad(name, s->mapFileUrl, s->baseUrl);
    } else if (element == HTML_AREA && s->load) {
        MAP_AddArea(s->load, Value(present, values, HTML_AREA_COORDS),
                    Value(present, values, HTML_AREA_HREF), present[HTML_AREA_NOHREF],
                    Value(present, values, HTML_AREA_SHAPE));
    }
}

void StreamEnd(StructuredStream *target, int element)
{
    if (element == HTML_MAP)
        CloseLoad(Of(target));
}

// Only the attributes of BASE, MAP and AREA matter here, so the handlers for text content do
// nothing.
const StructuredClass kMapClass = {
    "HTMLToMap", StreamFree, StreamAbort, Ignore, IgnoreString, IgnoreBlock,
    StreamStart, StreamEnd, Ignore, nullptr, nullptr,
};

}  // namespace

// Takes effect at the next insertion. As one insertion evicts at most one map, a lower capacity
// stops the growth but does not shrink a cache already above it.
void MAP_SetCapacity(int capacity)
{
    g_capacity = capacity < 1 ? 1 : capacity;
}

// A new map has no uses yet, so a later insertion may evict it unless the caller takes a
// reference, as MAP_Use does, or starts filling it.
ImageMap *MAP_Get(const char *key)
{
    if (!key || !MakeCache())
        return nullptr;
    ImageMap *map = Find(key);
    return map ? map : Insert(key);
}

ImageMap *MAP_Find(const char *key)
{
    return Find(key);
}

ImageMap *MAP_Use(const char *key)
{
    ImageMap *map = MAP_Get(key);
    if (map)
        ++map->refCount;
    return map;
}

// Does not free the map at zero uses: it stays cached for the next image and merely becomes open
// to eviction.
void MAP_DropUse(ImageMap *map)
{
    if (map && map->refCount > 0)
        --map->refCount;
}

MapLoad *MAP_OpenLoad(const char *name, const char *mapFileUrl, const char *baseUrl)
{
    if (!name || !mapFileUrl || !MakeCache())
        return nullptr;
    char *key = KeyOf(mapFileUrl, name);
    if (!key)
        return nullptr;
    ImageMap *map = Find(key);
    if (map && map->filling) {
        MEM_Free(key);
        return nullptr;  // another stream fills it
    }
    // Allocated before the old map is cleared, so running out of memory here leaves its areas
    // usable.
    auto *load = static_cast<MapLoad *>(MEM_Alloc(sizeof(MapLoad)));
    if (!load) {
        MEM_Free(key);
        return nullptr;
    }
    // Refills the same ImageMap object, so image elements that hold a pointer to it see the new
    // areas and keep their uses.
    if (map)
        MAP_ClearMap(map);
    else
        map = Insert(key);
    MEM_Free(key);
    if (!map) {
        MEM_Free(load);
        return nullptr;
    }
    map->filling = 1;
    load->map = map;
    STR_CopyN(load->baseUrl, baseUrl ? baseUrl : mapFileUrl, sizeof load->baseUrl);
    return load;
}

// An area with an unusable shape is still appended, as MAP_SHAPE_NONE, and is not hit. Only
// missing COORDS or a failure to grow the array drops the element.
void MAP_AddArea(MapLoad *load, const char *coords, const char *href, int, const char *shape)
{
    if (!load || !load->map || !coords || !*coords)
        return;
    ImageMap *map = load->map;
    if (map->areaCount == load->areaCapacity) {
        // Stops before the doubling (8, 16, 32 and so on) could overflow the int32_t.
        if (load->areaCapacity > INT32_MAX / 2)
            return;
        const int32_t capacity = load->areaCapacity ? load->areaCapacity * 2 : 8;
        auto *grown = static_cast<MapArea *>(
            MEM_Realloc(map->areas, sizeof(MapArea) * static_cast<size_t>(capacity)));
        if (!grown)
            return;
        map->areas = grown;
        load->areaCapacity = capacity;
    }
    MapArea area = {};
    area.href = -1;
    if (!shape || !*shape || STR_CaseCmp(shape, "rect") == 0)
        area.shape = MAP_SHAPE_RECT;
    else if (STR_CaseCmp(shape, "circle") == 0)
        area.shape = MAP_SHAPE_CIRCLE;
    else if (STR_CaseCmp(shape, "polygon") == 0)
        area.shape = MAP_SHAPE_POLYGON;

    Numbers numbers = {coords};
    int32_t v[4] = {};
    if (area.shape == MAP_SHAPE_RECT) {
        for (int32_t &value : v)
            if (!numbers.Next(&value))
                break;
        area.left = v[0];
        area.top = v[1];
        area.right = v[2];
        area.bottom = v[3];
        // Numbers that are missing stay 0, so this catches short lists: "10,20" gives right and
        // bottom 0 and the area is disabled.
        if (area.right == 0 || area.bottom == 0)
            area.shape = MAP_SHAPE_NONE;
    } else if (area.shape == MAP_SHAPE_CIRCLE) {
        for (int i = 0; i < 3 && numbers.Next(&v[i]); ++i) {
        }
        area.centerX = To16(v[0]);
        area.centerY = To16(v[1]);
        // A negative or missing radius becomes 0, which disables the area just below.
        area.radius = To16(v[2] < 0 ? 0 : v[2]);
        if (area.radius == 0)
            area.shape = MAP_SHAPE_NONE;
    } else if (area.shape == MAP_SHAPE_POLYGON && !MAP_ParsePolygon(&area, coords)) {
        area.shape = MAP_SHAPE_NONE;
    }

    if (href) {
        char *copy = STR_Dup(href);
        char *resolved = copy ? HTML_ResolveURL(URL_Strip(copy), load->baseUrl) : nullptr;
        // Copies the text into the pool, so the resolved URL can be freed here. If it cannot be
        // stored, the area stays with href -1, as one without a link.
        if (resolved)
            area.href = StoreHref(load, resolved);
        MEM_Free(resolved);
        MEM_Free(copy);
    }
    map->areas[map->areaCount++] = area;
}

void MAP_CloseLoad(MapLoad *load)
{
    if (!load)
        return;
    if (ImageMap *map = load->map) {
        // Gives back the spare capacity. A failed shrink is harmless, since the larger block
        // remains valid; the test for more than 0 avoids a MEM_Realloc to size 0.
        if (map->areaCount > 0 && map->areaCount < load->areaCapacity) {
            if (auto *trimmed = static_cast<MapArea *>(
                    MEM_Realloc(map->areas, sizeof(MapArea) * static_cast<size_t>(map->areaCount))))
                map->areas = trimmed;
        }
        if (map->poolUsed > 0 && map->poolUsed < load->poolCapacity) {
            if (auto *trimmed = static_cast<char *>(MEM_Realloc(map->hrefPool, map->poolUsed)))
                map->hrefPool = trimmed;
        }
        map->state = MAP_STATE_LOADED;
        map->filling = 0;
    }
    MEM_Free(load);
}

void MAP_AbortLoad(MapLoad *load)
{
    if (!load)
        return;
    if (load->map) {
        MAP_ClearMap(load->map);
        load->map->filling = 0;
    }
    MEM_Free(load);
}

// Leaves refCount and filling alone: image elements may still hold the map, and a load that is
// under way keeps its claim until it ends.
void MAP_ClearMap(ImageMap *map)
{
    if (!map)
        return;
    for (int32_t i = 0; i < map->areaCount; ++i)
        MEM_Free(map->areas[i].points);
    MEM_Free(map->areas);
    MEM_Free(map->hrefPool);
    map->areas = nullptr;
    map->areaCount = 0;
    map->hrefPool = nullptr;
    map->poolUsed = 0;
    map->state = MAP_STATE_NEEDED;
}

void MAP_ReleaseMap(ImageMap *map)
{
    // Clearing a map during a load would leave the MapLoad with capacities for arrays that are
    // gone, and the next area would be written through a null pointer.
    if (map && !map->filling)
        MAP_ClearMap(map);
}

const char *MAP_HitTest(const ImageMap *map, int x, int y)
{
    if (!map)
        return nullptr;
    // Areas are tried in the order they were added, so the first one wins where they overlap.
    for (int32_t i = 0; i < map->areaCount; ++i) {
        const MapArea &area = map->areas[i];
        if (!Contains(area, x, y))
            continue;
        // An area without a link ends the search and hides those after it, which lets a page cut a
        // dead spot out of a larger area.
        if (area.href < 0 || static_cast<size_t>(area.href) >= map->poolUsed)
            return nullptr;
        // Points into the map's pool, so it holds only until the map is cleared or refilled.
        return map->hrefPool + area.href;
    }
    return nullptr;
}

int MAP_IsLoaded(const ImageMap *map)
{
    // A map that was read but has no areas does not count as loaded.
    return map && map->state == MAP_STATE_LOADED && map->areaCount > 0;
}

// Ignores uses and filling flags, so no image element or load may touch its map afterwards.
void MAP_FreeAll()
{
    if (!g_cache)
        return;
    for (int i = 0; i < HASH_Count(g_cache); ++i) {
        void *data = nullptr;
        if (HASH_GetEntry(g_cache, i, nullptr, nullptr, &data) == 0)
            FreeMap(static_cast<ImageMap *>(data));
    }
    // Comes after the loop, since the table is the only way to reach the maps.
    HASH_Destroy(g_cache);
    g_cache = nullptr;
}

int MAP_CachedCount()
{
    return HASH_Count(g_cache);
}

// The map does not store its key, so the table is searched by the map's address.
const char *MAP_KeyOf(const ImageMap *map)
{
    const char *key = nullptr;
    if (!g_cache || !map ||
        HASH_FindByData(g_cache, &key, nullptr, const_cast<ImageMap *>(map)) < 0)
        return nullptr;
    return key;
}

Stream *MAP_NewStream(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    auto *s = static_cast<MapStream *>(MEM_Alloc(sizeof(MapStream)));
    if (!s)
        return nullptr;
    s->base.structuredClass = &kMapClass;
    const char *url = request && request->target && request->target->requestedUrl
                          ? request->target->requestedUrl
                          : "";
    // A cut URL would fill a map no image asked for.
    s->usable = std::strlen(url) <= MAP_URL_MAX;
    if (s->usable) {
        STR_CopyN(s->mapFileUrl, url, sizeof s->mapFileUrl);
        STR_CopyN(s->baseUrl, url, sizeof s->baseUrl);
    }
    Stream *parser = SGML_New(window, DTD_Html(), &s->base, request);
    if (!parser)
        MEM_Free(s);
    return parser;
}
