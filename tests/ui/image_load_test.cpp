// Loading a page's pictures on the cooperative threads, against a stand-in
// protocol whose loads last a number of steps: fetches stay within
// "Max_Connections" however workers end, every URL is fetched once, a stop
// leaves nothing counted or marked as fetching, the "GIF" stream hands
// its rows to the cache and tells the entry how a load ended, and copies of
// a cached picture carry its colours.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/document.h"
#include "media/dib.h"
#include "media/gif.h"
#include "media/gifstream.h"
#include "html/map.h"
#include "media/image.h"
#include "net/request.h"
#include "net/stream.h"
#include "ui/image_load.h"
#include "ui/nav.h"
#include "ui/view.h"

namespace {

// ---- The stand-in protocol ----

int g_stepsPerLoad = 5;  // steps a load takes; 0: it never ends
bool g_deliver = true;   // a finished load hands rows to the cache
int g_running = 0;       // loads under way
int g_mostRunning = 0;
int g_reloads = 0;       // loads asked to pass the disk cache by
std::map<std::string, int> g_loads;  // loads started per URL
std::map<std::string, std::string> g_nextAtLoad;  // what the window fetches next, per load

struct StandInLoad {
    LoadArgs args;
    int steps;
};

int StandInStep(BrowserWindow *window, int state, void **argument)
{
    auto *load = static_cast<StandInLoad *>(*argument);
    if (state == 0) {
        // The record comes as LoadArgs; the step keeps its own copy.
        auto *own = static_cast<StandInLoad *>(MEM_Alloc(sizeof(StandInLoad)));
        own->args = *static_cast<LoadArgs *>(*argument);
        MEM_Free(*argument);
        *argument = own;
        load = own;
        g_loads[REQ_CurrentUrl(load->args.request)]++;
        const char *next = IMG_NextFetchUrl(window);
        g_nextAtLoad[REQ_CurrentUrl(load->args.request)] = next ? next : "";
        if (load->args.request->flags & REQ_FLAG_RELOAD)
            g_reloads++;
        g_mostRunning = std::max(g_mostRunning, ++g_running);
        return 1;
    }
    if (state == THR_ABORT) {
        --g_running;
        *load->args.outcome = REQ_FAILED;
        return THR_FINISHED;
    }
    if (g_stepsPerLoad == 0 || ++load->steps < g_stepsPerLoad)
        return 1;
    --g_running;
    if (g_deliver) {
        auto *bits = static_cast<unsigned char *>(MEM_Alloc(8));
        if (!IMG_SetDecodedImage(load->args.request, bits, 2, 2, nullptr, -1, 0))
            MEM_Free(bits);
    }
    *load->args.outcome = g_deliver ? REQ_DONE : REQ_FAILED;
    return THR_FINISHED;
}

Protocol g_standIn = {"standin", nullptr, StandInStep};

class ImageLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        THR_Init();
        IMG_InstallHooks();
        PROTO_Register(&g_standIn);
        saved_ = g_prefs;
        g_prefs.reformatHandling = 0;
        g_prefs.imageCacheSize = 50;
        g_stepsPerLoad = 5;
        g_deliver = true;
        g_running = g_mostRunning = g_reloads = 0;
        g_loads.clear();
        g_nextAtLoad.clear();
        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, window_);
    }
    void TearDown() override
    {
        THR_KillOwner(window_);
        for (BrowserWindow *w : others_) {
            THR_KillOwner(w);
            w->document = nullptr;
            WIN_Unlink(w);
            WIN_FreeRecord(w);
        }
        window_->document = nullptr;
        for (Document *d : documents_) {
            DOC_Destroy(nullptr, d);
            MEM_Free(d);
        }
        WIN_Unlink(window_);
        WIN_FreeRecord(window_);
        IMG_FreeCache();
        PROTO_Unregister(&g_standIn);
        g_prefs = saved_;
    }

    // A page whose elements show the URLs, in order, through the builder's
    // routine; shown in the window.
    Document *Page(BrowserWindow *window, const std::vector<std::string> &urls)
    {
        Document *d = DOC_New("standin://host/page.html");
        EXPECT_NE(nullptr, d);
        for (size_t i = 0; i < urls.size(); i++) {
            Element &e = d->elements[i];
            e.type = ELEM_IMAGE;
            e.next = i + 1 < urls.size() ? static_cast<int32_t>(i + 1) : -1;
            e.imageLinks = DOC_AddImageLinks(d);
            d->imageLinks.items[e.imageLinks].image =
                IMG_GetEntry(urls[i].c_str(), 0, 0, d, static_cast<int32_t>(i));
        }
        d->elementCount = static_cast<int32_t>(urls.size());
        window->document = d;
        documents_.push_back(d);
        return d;
    }

    static std::vector<std::string> Urls(int count)
    {
        std::vector<std::string> urls;
        for (int i = 0; i < count; i++)
            urls.push_back("standin://host/p" + std::to_string(i) + ".gif");
        return urls;
    }

    // Starts the loading thread of the window as navigation does.
    static Thread *StartLoading(BrowserWindow *window)
    {
        auto start = [](BrowserWindow *w, int state, void **) {
            if (state == 0)
                return IMG_PushImageLoad(w, 1, 0) < 0 ? THR_ABORT : 1;
            return THR_FINISHED;
        };
        return THR_Create(start, nullptr, window);
    }

    // Runs steps until nothing is runnable or the bound is reached, calling
    // `each` after every step; false when the bound was reached.
    template <typename Each>
    bool Run(int bound, Each each)
    {
        for (int i = 0; i < bound; i++) {
            if (!THR_RunOnce())
                return true;
            each();
        }
        return false;
    }
    bool Run(int bound = 100000)
    {
        return Run(bound, [] {});
    }

    BrowserWindow *window_ = nullptr;
    std::vector<BrowserWindow *> others_;
    std::vector<Document *> documents_;
    Preferences saved_;
};

// What a picture's new rows invalidate of its box: only what arrived since
// the last showing, scaled to the box, and the whole box once a later pass
// began (it is drawn over the whole picture).
TEST(NewRowsBand, CoversTheRowsThatArrivedSinceTheLastShowing)
{
    struct Case {
        const char *name;
        int32_t height, firstPass, pass, passShown, shown, ready;
        LONG boxHeight, top, bottom;  // the band, relative to the box
    };
    const Case cases[] = {
        {"first block", 30, 1, 0, 0, 0, 10, 30, 0, 10},
        {"next block", 30, 1, 0, 0, 10, 25, 30, 10, 25},
        {"nothing new", 30, 1, 0, 0, 25, 25, 30, 25, 25},
        {"a later pass begins at the top", 30, 0, 1, 0, 30, 5, 30, 0, 30},
        {"within a later pass", 30, 0, 1, 1, 5, 12, 30, 5, 12},
        {"box twice the picture", 30, 1, 0, 0, 10, 25, 60, 20, 50},
        {"box a third, rounded out", 30, 1, 0, 0, 10, 25, 10, 3, 9},
        {"rows beyond the picture held", 30, 1, 0, 0, -4, 90, 30, 0, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo entry = {};
        entry.height = c.height;
        entry.firstPass = c.firstPass;
        entry.pass = c.pass;
        entry.passShown = c.passShown;
        entry.rowsShown = c.shown;
        entry.rowsReady = c.ready;
        const RECT inner = {7, 100, 47, 100 + c.boxHeight};
        const RECT band = IMG_NewRowsBand(inner, &entry);
        EXPECT_EQ(7, band.left);
        EXPECT_EQ(47, band.right);
        EXPECT_EQ(100 + c.top, band.top);
        EXPECT_EQ(100 + c.bottom, band.bottom);
    }
}

TEST_F(ImageLoading, FetchesStayWithinMaxConnectionsAndEachUrlLoadsOnce)
{
    struct Case {
        int connections;
        int most;  // loads under way at one time
    };
    g_stepsPerLoad = 50;  // long enough for every allowed fetch to overlap
    for (const Case &c : {Case{1, 1}, Case{2, 2}, Case{5, 5}}) {
        SCOPED_TRACE("Max_Connections " + std::to_string(c.connections));
        g_prefs.maxConnections = c.connections;
        g_mostRunning = 0;
        g_loads.clear();
        std::vector<std::string> urls = Urls(7);
        urls.push_back(urls[0]);  // the same picture twice: one entry, one fetch
        Document *d = Page(window_, urls);
        ASSERT_NE(nullptr, StartLoading(window_));
        int mostCounted = 0;
        ASSERT_TRUE(Run(100000, [&] {
            mostCounted = std::max(mostCounted, window_->imageThreads);
            ASSERT_GE(window_->imageThreads, 0);
        })) << g_loads.size() << " loads, " << g_running << " running, "
            << window_->imageThreads << " counted";
        EXPECT_EQ(c.most, g_mostRunning);
        EXPECT_LE(mostCounted, c.connections);
        EXPECT_EQ(0, window_->imageThreads);
        EXPECT_EQ(0, THR_OwnerHasThreads(window_));
        EXPECT_EQ(0, PROG_GetLevel(window_));
        EXPECT_EQ(7u, g_loads.size());
        for (const auto &[url, count] : g_loads)
            EXPECT_EQ(1, count) << url;
        for (int32_t i = 0; i < d->elementCount; i++) {
            const ImageInfo *entry = DOC_ImageOf(d, i);
            EXPECT_EQ(0u, entry->flags) << entry->url;
            EXPECT_NE(nullptr, entry->bits);
            EXPECT_NE(nullptr, entry->header) << "no display header after the fetch";
        }
        EXPECT_EQ(0, d->imagesMissing);
        // Everything is there now: another pass fetches nothing.
        g_loads.clear();
        ASSERT_NE(nullptr, StartLoading(window_));
        ASSERT_TRUE(Run());
        EXPECT_TRUE(g_loads.empty());
        documents_.pop_back();
        window_->document = nullptr;
        DOC_Destroy(nullptr, d);
        MEM_Free(d);
        IMG_FreeCache();
    }
}

// "Load Missing Image" of a picture that failed fetches it again, as the
// page's other pictures are fetched: not past the disk cache.
TEST_F(ImageLoading, OnePictureAskedForAgainIsFetchedAlsoAfterItFailed)
{
    g_deliver = false;
    Document *d = Page(window_, Urls(1));
    ASSERT_NE(nullptr, StartLoading(window_));
    ASSERT_TRUE(Run());
    ImageInfo *entry = DOC_ImageOf(d, 0);
    ASSERT_EQ(IMG_FAILED, entry->flags);

    g_deliver = true;
    g_loads.clear();
    IMG_LoadOneImage(window_, 0);
    ASSERT_TRUE(Run());
    EXPECT_EQ(1, g_loads[entry->url]);
    EXPECT_EQ(0, g_reloads);
    EXPECT_EQ(0u, entry->flags);
    EXPECT_NE(nullptr, entry->header);
    EXPECT_EQ(0, d->imagesMissing);
}

// A reset sends the page's pictures with data back to needing a fetch, but
// leaves an entry being fetched alone: a decoder writes into its bits.
TEST_F(ImageLoading, AResetLeavesEntriesBeingFetched)
{
    Document *d = Page(window_, {"standin://host/done.gif", "standin://host/loading.gif",
                                 "standin://host/waiting.gif", "standin://host/done.gif"});
    ImageInfo *done = DOC_ImageOf(d, 0), *loading = DOC_ImageOf(d, 1), *waiting = DOC_ImageOf(d, 2);
    done->bits = static_cast<unsigned char *>(MEM_Alloc(8));
    done->width = done->height = 2;
    done->flags = IMG_DISPLAY_READY;
    loading->bits = static_cast<unsigned char *>(MEM_Alloc(8));
    loading->width = loading->height = 2;
    loading->flags = IMG_FETCHING;
    EXPECT_EQ(1, IMG_ResetDocumentImages(d, 1));
    EXPECT_EQ(IMG_NEEDS_FETCH, done->flags);
    EXPECT_EQ(nullptr, done->bits);
    EXPECT_EQ(0, done->width);
    EXPECT_EQ(IMG_FETCHING, loading->flags);
    EXPECT_NE(nullptr, loading->bits);
    EXPECT_EQ(IMG_NEEDS_FETCH, waiting->flags);
    // Nothing left to reset.
    EXPECT_EQ(0, IMG_ResetDocumentImages(d, 1));
    loading->flags = 0;
}

// A reload's reset lets the maps of other files go, so that they are read
// again, but keeps a map of the page's own file: it was read with the page.
TEST_F(ImageLoading, AResetKeepsThePagesOwnMapsAndReleasesTheOthers)
{
    Document *d = Page(window_, Urls(2));
    auto filled = [](const char *file) {
        MapLoad *load = MAP_OpenLoad("m", file, file);
        EXPECT_NE(nullptr, load);
        MAP_AddArea(load, "0,0,10,10", "/x", 0, nullptr);
        ImageMap *map = load->map;
        MAP_CloseLoad(load);
        return map;
    };
    ImageMap *own = filled(d->url);
    ImageMap *other = filled("standin://host/maps.html");
    ImageLinks &first = d->imageLinks.items[d->elements[0].imageLinks];
    ImageLinks &second = d->imageLinks.items[d->elements[1].imageLinks];
    first.imageMap = own;
    second.imageMap = other;
    ASSERT_NE(nullptr, NAV_GetHooks()->resetDocumentImages);
    NAV_GetHooks()->resetDocumentImages(d, 1);
    EXPECT_EQ(MAP_STATE_LOADED, own->state);
    EXPECT_EQ(1, own->areaCount);
    EXPECT_EQ(MAP_STATE_NEEDED, other->state);
    EXPECT_EQ(0, other->areaCount);
    first.imageMap = second.imageMap = nullptr;
    MAP_FreeAll();
}

TEST_F(ImageLoading, AWorkerEndedBeforeItsFirstStepIsUncountedOnce)
{
    g_prefs.maxConnections = 2;
    g_stepsPerLoad = 0;  // nothing ends by itself
    Document *d = Page(window_, Urls(5));
    Thread *loader = StartLoading(window_);
    ASSERT_NE(nullptr, loader);
    // The first two fetch workers are killed the moment they are made,
    // before they ran a step.
    int killed = 0;
    int nextId = loader->id + 1;
    ASSERT_FALSE(Run(5000, [&] {
        while (Thread *t = THR_Find(nextId)) {
            nextId++;
            if (killed < 2 && t->top && t->top->step == IMG_FetchWorker && t->top->state == 0) {
                THR_Kill(t);
                killed++;
            }
        }
        ASSERT_GE(window_->imageThreads, 0);
        ASSERT_LE(window_->imageThreads, 2);
    })) << "the loads should still be running";
    EXPECT_EQ(2, killed);
    // Three pictures were left: two load, the third waits its turn.
    EXPECT_EQ(2, window_->imageThreads);
    EXPECT_EQ(2, g_running);
    EXPECT_EQ(2, g_mostRunning);
    // A stop: every fetch and the loading thread end, nothing stays counted
    // or marked, and the page remembers pictures are missing.  A request
    // sent ahead for the next picture goes with its connection.
    window_->kept.sentAhead = static_cast<char *>(MEM_Alloc(8));
    THR_KillOwner(window_);
    EXPECT_EQ(nullptr, window_->kept.sentAhead);
    EXPECT_EQ(nullptr, IMG_NextFetchUrl(window_));
    EXPECT_EQ(0, window_->imageThreads);
    EXPECT_EQ(0, g_running);
    EXPECT_EQ(0, PROG_GetLevel(window_));
    EXPECT_EQ(1, d->imagesMissing);
    for (int32_t i = 0; i < d->elementCount; i++)
        EXPECT_EQ(IMG_NEEDS_FETCH, DOC_ImageOf(d, i)->flags);
}

// While a picture loads over the connection the next one will use, the
// loading thread names the picture it fetches next (an HTTP load sends its
// request ahead): the next element whose picture still needs data, none
// after the last, and none once the thread has ended.
TEST_F(ImageLoading, EachFetchKnowsThePictureThatComesAfterIt)
{
    g_prefs.maxConnections = 1;
    std::vector<std::string> urls = Urls(5);
    urls[3] = urls[1];  // has its data by then: passed over
    Document *d = Page(window_, urls);
    EXPECT_EQ(nullptr, IMG_NextFetchUrl(window_));
    ASSERT_NE(nullptr, StartLoading(window_));
    ASSERT_TRUE(Run());
    const std::map<std::string, std::string> expected = {
        {urls[0], urls[1]}, {urls[1], urls[2]}, {urls[2], urls[4]}, {urls[4], ""}};
    EXPECT_EQ(expected, g_nextAtLoad);
    EXPECT_EQ(nullptr, IMG_NextFetchUrl(window_));

    // Fetched side by side, none is named: the next may be on its way.
    documents_.pop_back();
    window_->document = nullptr;
    DOC_Destroy(nullptr, d);
    MEM_Free(d);
    IMG_FreeCache();
    g_prefs.maxConnections = 3;
    g_nextAtLoad.clear();
    Page(window_, Urls(5));
    ASSERT_NE(nullptr, StartLoading(window_));
    ASSERT_TRUE(Run());
    ASSERT_EQ(5u, g_nextAtLoad.size());
    for (const auto &[url, next] : g_nextAtLoad)
        EXPECT_EQ("", next) << url;
}

// ---- The "GIF" stream ----

std::vector<unsigned char> Fixture(const char *name)
{
    std::string path = std::string("Z:") + EVANTOR_SOURCE_TREE + "/tests/fixtures/gif/" + name;
    std::vector<unsigned char> data;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF)
            data.push_back(static_cast<unsigned char>(c));
        std::fclose(file);
    }
    return data;
}

class GifStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IMG_InstallHooks();
        saved_ = g_prefs;
        target_.requestedUrl = const_cast<char *>(kUrl);
        request_.target = &target_;
    }
    void TearDown() override
    {
        IMG_FreeCache();
        g_prefs = saved_;
    }

    // Feeds the first `length` bytes in blocks of 100.
    static void Feed(Stream *stream, const std::vector<unsigned char> &data, size_t length)
    {
        for (size_t at = 0; at < length; at += 100) {
            const size_t n = std::min<size_t>(100, length - at);
            STREAM_PutBlock(stream, reinterpret_cast<const char *>(data.data() + at),
                            static_cast<int>(n));
        }
    }

    static constexpr const char *kUrl = "http://host/picture.gif";
    Request request_ = {};
    LoadTarget target_ = {};
    Preferences saved_;
};

TEST_F(GifStreamTest, HowALoadEndsDecidesTheEntry)
{
    const std::vector<unsigned char> file = Fixture("plain.gif");
    ASSERT_GT(file.size(), 400u);
    int32_t width = 0, height = 0;
    GifRgbQuad quads[256];
    const GifOptions options = {32, 0, 1, nullptr};
    unsigned char *whole = GIF_DecodeBuffer(file.data(), file.size(), &width, &height, quads,
                                            nullptr, &options);
    ASSERT_NE(nullptr, whole);
    const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;

    enum End { kFree, kStop, kFail };
    struct Case {
        const char *name;
        int progressive;
        size_t bytes;  // fed before the end; 0: the whole file
        End end;
        uint32_t flags;
        bool rows;     // the entry keeps pixel rows
        bool all;      // all of them, as the whole file decodes
    };
    const size_t half = file.size() / 2;
    const Case cases[] = {
        {"whole file", 1, 0, kFree, 0, true, true},
        {"whole file, shown at the end", 0, 0, kFree, 0, true, true},
        {"cut short: the rows received", 1, half, kFree, 0, true, false},
        {"stopped with rows shown", 1, half, kStop, IMG_PARTIAL, true, false},
        {"stopped before any row", 1, 12, kStop, IMG_NEEDS_FETCH, false, false},
        {"stopped, not shown progressively", 0, half, kStop, IMG_NEEDS_FETCH, false, false},
        {"transfer failed", 1, half, kFail, IMG_FAILED, false, false},
        {"header only", 1, 12, kFree, IMG_FAILED, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_prefs.progressiveImages = c.progressive;
        ImageInfo *entry = IMG_GetEntry(kUrl, 0, 0, nullptr, -1);
        ASSERT_NE(nullptr, entry);
        Stream *stream = GIF_New(nullptr, &request_, nullptr, 0, 0, nullptr);
        ASSERT_NE(nullptr, stream);
        ASSERT_STREQ("GIF", stream->streamClass->name);
        const size_t bytes = c.bytes ? c.bytes : file.size();
        Feed(stream, file, bytes);
        if (c.progressive && bytes >= half) {
            EXPECT_NE(nullptr, entry->bits) << "no rows while the data arrives";
        }
        if (!c.progressive) {
            EXPECT_EQ(nullptr, entry->bits) << "rows before the end of the data";
        }
        if (c.end == kFree) {
            STREAM_Free(stream);
        } else {
            STREAM_Abort(stream, c.end == kStop ? FMT_ABORT_BY_USER : 0);
        }
        EXPECT_EQ(c.flags, entry->flags);
        ASSERT_EQ(c.rows, entry->bits != nullptr);
        if (c.rows) {
            EXPECT_EQ(width, entry->width);
            EXPECT_EQ(height, entry->height);
            EXPECT_NE(nullptr, entry->palette);
            // Without progressive display the fetch builds the header.
            EXPECT_EQ(c.progressive != 0, entry->header != nullptr);
            const bool same = std::equal(whole, whole + stride * height, entry->bits);
            EXPECT_EQ(c.all, same);
            if (c.all) {
                EXPECT_EQ(height, entry->rowsReady);
            } else if (c.end == kStop) {
                EXPECT_GT(entry->rowsReady, 0);
                EXPECT_LT(entry->rowsReady, height);
            }
        } else {
            EXPECT_EQ(0, entry->width);
        }
        IMG_FreeCache();
    }
    MEM_Free(whole);

    // Data for a URL the cache does not hold is decoded and dropped.
    Stream *stream = GIF_New(nullptr, &request_, nullptr, 0, 0, nullptr);
    ASSERT_NE(nullptr, stream);
    Feed(stream, file, file.size());
    STREAM_Free(stream);
    EXPECT_EQ(0, IMG_CacheCount());
}


// A copy of a block that ends where readable memory ends.  A read past it
// is counted, and the page behind it made readable so that the test goes
// on to fail rather than the program dying.
struct GuardedCopy {
    unsigned char *base = nullptr;
    unsigned char *copy = nullptr;
    size_t page = 0;
    void *handler = nullptr;
    static GuardedCopy *current;
    static int overruns;

    static LONG CALLBACK OnFault(EXCEPTION_POINTERS *fault)
    {
        const EXCEPTION_RECORD *record = fault->ExceptionRecord;
        if (!current || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
            record->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        auto *at = reinterpret_cast<unsigned char *>(record->ExceptionInformation[1]);
        unsigned char *guard = current->base + current->page;
        if (at < guard || at >= guard + current->page)
            return EXCEPTION_CONTINUE_SEARCH;
        overruns++;
        DWORD old = 0;
        VirtualProtect(guard, current->page, PAGE_READONLY, &old);
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    GuardedCopy(const void *data, size_t size)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        page = system.dwPageSize;
        base = static_cast<unsigned char *>(
            VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (!base || size > page || !VirtualProtect(base + page, page, PAGE_NOACCESS, &old))
            return;
        copy = base + page - size;
        std::memcpy(copy, data, size);
        current = this;
        overruns = 0;
        handler = AddVectoredExceptionHandler(1, OnFault);
    }
    ~GuardedCopy()
    {
        if (handler)
            RemoveVectoredExceptionHandler(handler);
        current = nullptr;
        if (base)
            VirtualFree(base, 0, MEM_RELEASE);
    }
};
GuardedCopy *GuardedCopy::current;
int GuardedCopy::overruns;

// Save as BMP, Set as Wallpaper (a .BMP file) and Copy Image of an XBM
// picture on an 8-bit display: 0 bits in the page colour, 1 bits in the
// text colour, and nothing read beyond the picture's display header.
TEST(PictureCopies, AOneBitPictureOnAnEightBitDisplayKeepsThePageColours)
{
    IMG_InstallHooks();
    const Preferences saved = g_prefs;
    g_prefs.backgroundColor = RGB(0, 51, 102);
    g_prefs.textColor = RGB(153, 0, 0);
    PAL_SetDisplayDepth(8);
    PAL_Create();

    // 20 by 2: the top row starts with four set pixels, the bottom row is clear.
    ImageInfo entry = {};
    entry.width = 20;
    entry.height = 2;
    entry.flags = IMG_ONE_BIT;
    entry.transparent = -1;
    const unsigned char rows[8] = {0, 0, 0, 0, 0xF0, 0x0F, 0xA0, 0};  // bottom row first
    entry.bits = static_cast<unsigned char *>(MEM_Alloc(sizeof rows));
    ASSERT_NE(nullptr, entry.bits);
    std::memcpy(entry.bits, rows, sizeof rows);
    DIB_PrepareImage(nullptr, &entry);
    ASSERT_NE(nullptr, entry.header);
    ASSERT_TRUE(entry.flags & IMG_PROGRAM_PALETTE);
    ASSERT_EQ(1, entry.header->bmiHeader.biBitCount);
    // The header's table holds program-palette indices of 16 bits.
    const size_t headerSize =
        sizeof(BITMAPINFOHEADER) + entry.header->bmiHeader.biClrUsed * sizeof(WORD);
    GuardedCopy guarded(entry.header, headerSize);
    ASSERT_NE(nullptr, guarded.copy);
    ASSERT_NE(nullptr, guarded.handler);
    BITMAPINFO *own = entry.header;
    entry.header = reinterpret_cast<BITMAPINFO *>(guarded.copy);

    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    const std::string path = std::string(directory) + "image_load_test.bmp";
    EXPECT_EQ(1, GDOC_SaveImageAsBmp(path.c_str(), &entry));
    EXPECT_EQ(0, GuardedCopy::overruns) << "read past the display header";
    std::vector<unsigned char> file;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            file.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    DeleteFileA(path.c_str());
    // File header, info header, two colours (blue, green, red, 0), the rows.
    ASSERT_EQ(14u + 40u + 8u + sizeof rows, file.size());
    EXPECT_EQ(1, file[14 + 14]);  // bits per pixel
    const std::vector<unsigned char> colours(file.begin() + 54, file.begin() + 62);
    EXPECT_EQ((std::vector<unsigned char>{102, 51, 0, 0, 0, 0, 153, 0}), colours);
    EXPECT_TRUE(std::equal(rows, rows + sizeof rows, file.begin() + 62));

    // Copy Image on an 8-bit display puts a device bitmap on the clipboard.
    HBITMAP bitmap = GDOC_ImageToBitmap(nullptr, &entry);
    ASSERT_NE(nullptr, bitmap);
    EXPECT_EQ(0, GuardedCopy::overruns) << "read past the display header";
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = 20;
    format.bmiHeader.biHeight = -2;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> pixels(40);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(2, GetDIBits(screen, bitmap, 0, 2, pixels.data(), &format, DIB_RGB_COLORS));
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    std::vector<uint32_t> expected(40, 0x003366);
    for (int x = 0; x < 20; x++) {
        if ((rows[4 + x / 8] >> (7 - x % 8)) & 1)
            expected[x] = 0x990000;
        pixels[x] &= 0xFFFFFF;
        pixels[20 + x] &= 0xFFFFFF;
    }
    EXPECT_EQ(expected, pixels);

    entry.header = own;
    IMG_FreeImageData(&entry);
    PAL_Destroy();
    PAL_SetDisplayDepth(0);
    g_prefs = saved;
}

}  // namespace
