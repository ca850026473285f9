// Client-side image maps: areas and their hit test, the cache, and maps
// read from HTML by the "HTMLToMap" stream and by the page's own stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/htmlstream.h"
#include "html/map.h"
#include "html/sgml.h"
#include "net/request.h"
#include "net/stream.h"
#include "tests/html/testpage.h"

namespace {

// The attributes of one AREA tag as they would stand in HTML. The strings are borrowed and must
// live until Filled has returned.
struct Area {
    const char *shape;  // NULL: no SHAPE
    const char *coords;
    const char *href;   // NULL: no HREF
};

struct Probe {
    int x, y;
    const char *href;  // NULL: no link
};

// Cache, capacity and the allocation failure counter outlast a test, so TearDown resets all three
// whatever the test did with them.
class MapTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        MAP_FreeAll();
        MAP_SetCapacity(64);
        MEM_FailAfter(-1);
    }

    // A loaded map of the areas, under its own key.
    ImageMap *Filled(const std::vector<Area> &areas, const char *name = "m")
    {
        MapLoad *load = MAP_OpenLoad(name, "http://h/page.html", "http://h/dir/");
        EXPECT_NE(load, nullptr);
        if (!load)
            return nullptr;
        // The map is fetched first because the load must not be used after MAP_CloseLoad; the map
        // itself stays in the cache.
        ImageMap *map = load->map;
        // The fourth argument is 1 for an area without HREF. Such an area is still added, since it
        // can cover the ones after it.
        for (const Area &a : areas)
            MAP_AddArea(load, a.coords, a.href, a.href ? 0 : 1, a.shape);
        MAP_CloseLoad(load);
        return map;
    }
};

TEST_F(MapTest, AreasAreHitAsTheirShapesSay)
{
    struct Case {
        const char *what;
        std::vector<Area> areas;
        std::vector<Probe> probes;
    };
    // Bounds are inclusive: 10,10 hits a rectangle ending there and 11,5 misses. For the circle of
    // radius 200, the point 441,441 is 141 away on both axes, and 2 * 141 * 141 = 39762 is within
    // 200 * 200 = 40000, while 442,442 gives 40328. The huge circle behaves as one with centre and
    // radius 32767: from -32768,-32768 the squared distance is 8589672450, too large for 32 bits.
    const Case cases[] = {
        {"a rectangle holds its bounds",
         {{nullptr, "0,0,10,10", "r"}},
         {{10, 10, "http://h/dir/r"}, {0, 0, "http://h/dir/r"}, {11, 5, nullptr}, {5, -1, nullptr}}},
        {"a rectangle with a right of 0 is never hit", {{"rect", "5,5,0,10", "r"}},
         {{0, 5, nullptr}, {5, 5, nullptr}, {3, 7, nullptr}}},
        {"the closing point of a polygon is dropped",
         {{"POLYGON", "0,0,10,0,10,10,0,0", "t"}},
         {{8, 2, "http://h/dir/t"}, {2, 8, nullptr}, {11, 5, nullptr}}},
        {"a polygon of two points is unusable", {{"polygon", "0,0,10,10", "p"}}, {{5, 5, nullptr}}},
        {"a polygon with a value missing is unusable", {{"polygon", "0,0,10,0,10", "p"}},
         {{9, 1, nullptr}}},
        {"the first overlapping area wins, with or without HREF",
         {{nullptr, "0,0,20,20", nullptr}, {nullptr, "0,0,40,40", "b"}, {nullptr, "30,30,50,50", "c"}},
         {{10, 10, nullptr}, {35, 35, "http://h/dir/b"}, {45, 45, "http://h/dir/c"}}},
        {"a circle of radius 200 holds what lies within 200 pixels",
         {{"circle", "300,300,200", "o"}},
         {{300, 500, "http://h/dir/o"}, {441, 441, "http://h/dir/o"}, {442, 442, nullptr},
          {300, 501, nullptr}}},
        {"huge circles are held and measured in 64 bits",
         {{"circle", "99999999999,99999999999,99999999999", "o"}},
         {{32767, 32767, "http://h/dir/o"}, {0, 0, nullptr}, {-32768, -32768, nullptr},
          {INT32_MIN, INT32_MIN, nullptr}}},
        {"an unknown shape and a radius of 0 are never hit",
         {{"star", "0,0,50,50", "s"}, {"circle", "5,5,0", "z"}}, {{5, 5, nullptr}}},
        {"HREFs are stripped and resolved against the base",
         {{nullptr, "0,0,5,5", "  ../up.html  "}, {nullptr, "6,6,9,9", "http://other/x"}},
         {{1, 1, "http://h/up.html"}, {7, 7, "http://other/x"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImageMap *map = Filled(c.areas);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->state, MAP_STATE_LOADED);
        for (const Probe &p : c.probes) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
            // Null stands both for a miss and for a hit on an area without HREF.
            const char *href = MAP_HitTest(map, p.x, p.y);
            if (p.href) {
                ASSERT_NE(href, nullptr);
                EXPECT_STREQ(href, p.href);
            } else {
                // The message is built only when the check fails, and then href is not null.
                EXPECT_EQ(href, nullptr) << href;
            }
        }
        // Every case fills the same key, so the old map has to go before the next one is loaded.
        MAP_FreeAll();
    }
}

TEST_F(MapTest, PolygonsOfTooManyPointsAreRefused)
{
    // A square whose right side is spread over the rest of the points.
    auto polygon = [](size_t points) {
        std::string coords = "0,0";
        // One corner before the loop, points - 2 in it and one after it make exactly the number
        // asked for. At the last step i is points - 3, which puts y at 100. The test is written as
        // i + 2 < points so that the unsigned count is never subtracted from.
        for (size_t i = 0; i + 2 < points; ++i)
            coords += ",100," + std::to_string(i * 100 / (points - 3));
        return coords + ",0,100";
    };
    // Named strings, because the Area entries below keep only their c_str pointers.
    const std::string most = polygon(MAP_POINTS_MAX), over = polygon(MAP_POINTS_MAX + 1);
    ImageMap *map = Filled({{"polygon", most.c_str(), "in"}, {"polygon", over.c_str(), "out"}});
    ASSERT_NE(map, nullptr);
    // The refused polygon keeps its place in the list, with a shape that nothing hits.
    ASSERT_EQ(map->areaCount, 2);
    EXPECT_EQ(map->areas[0].shape, MAP_SHAPE_POLYGON);
    EXPECT_EQ(map->areas[0].pointCount, MAP_POINTS_MAX);
    EXPECT_EQ(map->areas[1].shape, MAP_SHAPE_NONE);
    EXPECT_STREQ(MAP_HitTest(map, 50, 50), "http://h/dir/in");
    EXPECT_EQ(MAP_HitTest(map, 101, 50), nullptr);
}

TEST_F(MapTest, ManyAreasAllStay)
{
    std::vector<std::string> coords;
    std::vector<Area> areas;
    // All strings are stored before the next loop takes pointers to them, because a growing vector
    // moves its strings and would leave earlier pointers dangling. Area i covers x from 10 * i to
    // 10 * i + 9, so the last one ends at 9999.
    for (int i = 0; i < 1000; ++i)
        coords.push_back(std::to_string(i * 10) + ",0," + std::to_string(i * 10 + 9) + ",9");
    for (int i = 0; i < 1000; ++i)
        areas.push_back({nullptr, coords[i].c_str(), "a"});
    ImageMap *map = Filled(areas);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->areaCount, 1000);
    EXPECT_NE(MAP_HitTest(map, 9995, 5), nullptr);
    EXPECT_EQ(MAP_HitTest(map, 10000, 5), nullptr);
}

TEST_F(MapTest, TheCacheKeepsMapsInUseOrBeingFilled)
{
    MAP_SetCapacity(2);
    // MAP_Use finds or creates the map and counts a use, while MAP_Get further down counts none.
    // That is why the third map can be evicted and this one cannot.
    ImageMap *used = MAP_Use("http://h/a#used");
    MapLoad *load = MAP_OpenLoad("filling", "http://h/a", nullptr);
    ASSERT_TRUE(used && load);
    EXPECT_EQ(used->refCount, 1);
    // Full, and neither may go: the cache grows past its capacity.
    ImageMap *third = MAP_Get("http://h/a#third");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(MAP_CachedCount(), 3);
    EXPECT_EQ(MAP_Find("http://h/a#used"), used);
    EXPECT_EQ(MAP_Find("http://h/a#filling"), load->map);
    // A map with no use goes first.
    MAP_Get("http://h/a#fourth");
    // Looked up by key, since the pointer third is no longer valid after the eviction.
    EXPECT_EQ(MAP_Find("http://h/a#third"), nullptr);
    // One went and one came: the cache makes room for the new map but does not shrink back to its
    // capacity of 2.
    EXPECT_EQ(MAP_CachedCount(), 3);

    // A second filler of the same map is refused; a release leaves it alone.
    EXPECT_EQ(MAP_OpenLoad("filling", "http://h/a", nullptr), nullptr);
    MAP_AddArea(load, "0,0,5,5", "x", 0, nullptr);
    // While a load is open the release does nothing, so the area added above is still there.
    MAP_ReleaseMap(load->map);
    EXPECT_EQ(load->map->areaCount, 1);
    // Kept because load may not be used once it is closed.
    ImageMap *filled = load->map;
    MAP_CloseLoad(load);
    EXPECT_EQ(filled->state, MAP_STATE_LOADED);
    EXPECT_TRUE(MAP_IsLoaded(filled));
    // Now the release takes effect. It empties the map and marks it to be fetched again, but
    // leaves it in the cache, so filled stays valid.
    MAP_ReleaseMap(filled);
    EXPECT_EQ(filled->state, MAP_STATE_NEEDED);
    EXPECT_EQ(MAP_HitTest(filled, 1, 1), nullptr);

    MapLoad *again = MAP_OpenLoad("filling", "http://h/a", nullptr);
    ASSERT_NE(again, nullptr);
    MAP_AddArea(again, "0,0,5,5", "x", 0, nullptr);
    // Unlike closing, aborting throws away the areas read so far and lets a later load start over.
    MAP_AbortLoad(again);
    EXPECT_EQ(filled->state, MAP_STATE_NEEDED);
    EXPECT_EQ(filled->areaCount, 0);
    EXPECT_FALSE(filled->filling);
    // Dropping the last use does not free the map, whose count is still read below.
    MAP_DropUse(used);
    EXPECT_EQ(used->refCount, 0);
}

TEST_F(MapTest, NoMemoryLeavesOutWhatCannotBeHad)
{
    // Each pass lets one more allocation succeed before they start to fail, which moves the
    // failure step by step through opening, adding areas and closing.
    for (long successes = 0; successes < 12; ++successes) {
        MEM_FailAfter(successes);
        MapLoad *load = MAP_OpenLoad("m", "http://h/p", "http://h/");
        if (load) {
            MAP_AddArea(load, "0,0,9,9", "a", 0, nullptr);
            MAP_AddArea(load, "0,0,1,1,2,2", "b", 0, "polygon");
            MAP_CloseLoad(load);
        }
        // Turned off before the lookup, so that only the loading runs short of memory.
        MEM_FailAfter(-1);
        // The map or its area may be absent after a failure. What must not happen is a link cut
        // short: if 5,5 hits at all, the address is complete. The polygon does not reach that
        // point.
        if (ImageMap *map = MAP_Find("http://h/p#m")) {
            const char *href = MAP_HitTest(map, 5, 5);
            if (href) {
                EXPECT_STREQ(href, "http://h/a");
            }
        }
        MAP_FreeAll();
    }
}

// ---- Maps read from HTML ------------------------------------------------------------

// The map file through the "HTMLToMap" stream as a fetch delivers it.
void ReadMapFile(const char *url, const std::string &html, bool abort = false)
{
    Request *request = REQ_New();
    ASSERT_NE(request, nullptr);
    request->target = REQ_NewLoadTarget(url);
    Stream *parser = MAP_NewStream(nullptr, request, nullptr, 0, 0, nullptr);
    ASSERT_NE(parser, nullptr);
    SGML_PutBlock(parser, html.data(), static_cast<int>(html.size()));
    // Both calls end the parser. SGML_Free lets a map that is still open count as loaded,
    // SGML_Abort discards what it holds.
    if (abort)
        SGML_Abort(parser, -1);
    else
        SGML_Free(parser);
    REQ_FreeLoadTarget(request->target);
    REQ_Free(request);
}

TEST_F(MapTest, AMapFileFillsEveryMapItNames)
{
    ReadMapFile("http://h/maps/file.html#ignored",
                "<html><head><base href=\" http://base/b/ \"></head><body>"
                "<map name=one><area coords=\"0,0,9,9\" href=\"x.html\">"
                "<area shape=circle coords=\"50,50,5\" href=\"/c\"></map>"
                "<p>text <map name=two><area coords=\"0,0,1,1\" href=\"#f\">"
                "<map name=three><area coords=\"0,0,3,3\" href=y>");
    // The keys come from the file's URL without its fragment, not from the BASE address, which
    // serves only to resolve the HREFs.
    ImageMap *one = MAP_Find("http://h/maps/file.html#one");
    ImageMap *two = MAP_Find("http://h/maps/file.html#two");
    ImageMap *three = MAP_Find("http://h/maps/file.html#three");
    ASSERT_TRUE(one && two && three);
    EXPECT_STREQ(MAP_HitTest(one, 9, 9), "http://base/b/x.html");
    // The point is 2 away on each axis, and 4 + 4 = 8 lies within 5 * 5 = 25. The leading slash
    // replaces the whole path of the base.
    EXPECT_STREQ(MAP_HitTest(one, 52, 52), "http://base/c");
    // Map two has no end tag; the next MAP tag closes it, and its area stays its own.
    EXPECT_STREQ(MAP_HitTest(two, 1, 1), "http://base/b/#f");
    // The last map, still open at the end of the file, counts as loaded.
    EXPECT_EQ(three->state, MAP_STATE_LOADED);
    EXPECT_FALSE(three->filling);
    EXPECT_STREQ(MAP_HitTest(three, 3, 3), "http://base/b/y");

    // An abandoned fetch leaves its open map to be fetched again.
    ReadMapFile("http://h/other.html", "<map name=cut><area coords=\"0,0,9,9\" href=a>", true);
    ImageMap *cut = MAP_Find("http://h/other.html#cut");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->state, MAP_STATE_NEEDED);
    EXPECT_FALSE(cut->filling);
    EXPECT_EQ(MAP_HitTest(cut, 1, 1), nullptr);

    // A file URL longer than a key may hold fills nothing.
    const std::string longUrl = "http://h/" + std::string(MAP_URL_MAX, 'x');
    ReadMapFile(longUrl.c_str(), "<map name=m><area coords=\"0,0,9,9\" href=a></map>");
    // One, two, three and cut; the overlong file added no entry.
    EXPECT_EQ(MAP_CachedCount(), 4);
}

TEST_F(MapTest, ThePageFillsItsOwnMapsAndItsImagesUseThem)
{
    // These hooks are global and the fixture does not restore them, so the test keeps copies and
    // puts them back at its end.
    const HtmlStreamHooks savedStream = *HTML_GetStreamHooks();
    const HtmlBuilderHooks savedBuilder = *HTML_GetBuilderHooks();
    const DocumentHooks savedDocument = *DOC_GetHooks();
    // Starts from the current hooks so that those not replaced below keep working.
    HtmlStreamHooks stream = savedStream;
    stream.openMap = MAP_OpenLoad;
    stream.addArea = MAP_AddArea;
    stream.closeMap = MAP_CloseLoad;
    stream.abortMap = MAP_AbortLoad;
    HTML_SetStreamHooks(&stream);
    HtmlBuilderHooks builder = savedBuilder;
    // The builder takes a use of the map for each image with USEMAP, and releaseImageMap gives it
    // back when the document goes. The two must be set as a pair for the counts to return to 0.
    builder.getImageMap = MAP_Use;
    HTML_SetBuilderHooks(&builder);
    DocumentHooks document = savedDocument;
    document.releaseImageMap = MAP_DropUse;
    DOC_SetHooks(&document);

    // The images stand before the map, so the map is in the cache and in use before its first area
    // is read. The stream must then fill that same entry.
    const std::string html = "<img src=a.gif usemap=\"#nav\" width=40 height=20>"
                             "<img src=b.gif usemap=\"maps.html#far\" width=40 height=20>"
                             "<map name=nav><area coords=\"0,0,19,19\" href=\"left.html\">"
                             "<area coords=\"20,0,39,19\" href=\"right.html\"></map>";
    Document *page = TESTPAGE_Build(html.data(), html.size(), {.url = "http://h/dir/page.html"});
    ASSERT_NE(page, nullptr);
    ImageMap *nav = MAP_Find("http://h/dir/page.html#nav");
    ImageMap *far = MAP_Find("http://h/dir/maps.html#far");
    ASSERT_TRUE(nav && far);
    EXPECT_EQ(nav->refCount, 1);
    EXPECT_EQ(far->refCount, 1);
    // 25,5 lies in the second area, whose x runs from 20 to 39.
    EXPECT_STREQ(MAP_HitTest(nav, 25, 5), "http://h/dir/right.html");
    EXPECT_EQ(far->state, MAP_STATE_NEEDED);  // another file: fetched later
    // Frees the page but not the maps, which stay in the cache, so nav and far may still be read.
    TESTPAGE_FreeDocument(page);
    EXPECT_EQ(nav->refCount, 0);
    EXPECT_EQ(far->refCount, 0);

    HTML_SetStreamHooks(&savedStream);
    HTML_SetBuilderHooks(&savedBuilder);
    DOC_SetHooks(&savedDocument);
}

}  // namespace
