// Navigation and the page-load and download threads, on window records
// without windows (one test gives its record a view), with fake protocols
// standing in for the network.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/document.h"
#include "net/nethost.h"
#include "net/request.h"
#include "ui/nav.h"

namespace {

// ---- What the fakes and hooks saw ------------------------------------------------

struct Fetch {
    std::string url;
    int method;
    std::string postData;
    std::string referrer;
    uint32_t flags;
    int outputFormat;
    std::string saveAsName;
    int statusDepth;
};

std::vector<std::string> g_events;  // hooks and fakes, in order
std::vector<Fetch> g_fetches;
std::vector<std::string> g_lines;   // the Errors window
std::vector<std::string> g_status;  // every status line drawn
std::vector<std::string> g_history; // global history: "url|title"
std::vector<std::string> g_navEntries;
std::vector<std::string> g_released;  // documents destroyed, by URL
int g_endProgress;
int g_keptClosed;
int g_blockingStarts;
int g_restartAnswer;
int g_viewerUrlMatches;

int Count(const std::vector<std::string> &list, const std::string &entry)
{
    return static_cast<int>(std::count(list.begin(), list.end(), entry));
}

int IndexOf(const std::vector<std::string> &list, const std::string &entry)
{
    auto it = std::find(list.begin(), list.end(), entry);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// ---- Pages the fake protocols serve -------------------------------------------------

enum class Serve {
    Page,          // a complete document
    Incomplete,    // a document whose body never ended
    Fail,          // an outcome of failure
    FailReported,  // delivered, but the protocol reported a failure itself
    Declined,      // the user gave the transfer up
    Elsewhere,     // delivered to a viewer or a file: no document
    Move,          // retargeted to `moveTo`
    MoveInPlace,   // says moved without retargeting
};

struct Page {
    Serve serve = Serve::Page;
    std::string moveTo;
    std::vector<std::string> anchors;  // element 1 .. n carry these names
    std::string title;
};

Page Serving(Serve serve, const char *moveTo = "")
{
    Page page;
    page.serve = serve;
    page.moveTo = moveTo;
    return page;
}

std::map<std::string, Page> g_pages;

// One background-image stand-in per document, so that its destruction can
// be told by URL (the image is released exactly then).
std::vector<std::pair<ImageInfo *, std::string>> g_images;
char g_imageSlots[256];

void ReleaseImage(ImageInfo *image)
{
    for (auto &entry : g_images) {
        if (entry.first == image) {
            g_released.push_back(entry.second);
            entry.first = nullptr;
        }
    }
}

void AddAnchor(Document *document, const std::string &name)
{
    int32_t index = document->elementCount++;
    Element &element = document->elements[index];
    element = Element{};
    element.type = ELEM_TEXT;
    element.next = -1;
    element.flags = ELEM_FLAG_NAME;
    element.nameOffset = document->pool.length;
    element.nameLength = static_cast<int16_t>(name.size());
    document->pool.ops->append(&document->pool, name.c_str(), static_cast<int>(name.size()));
    if (index > 0)
        document->elements[index - 1].next = index;
}

Document *g_lastMade;

Document *MakeDocument(BrowserWindow *window, Request *request, const Page &page)
{
    // As the builder does: the window's page goes first (an incomplete one
    // is freed), then the new one is made, often where the old one was.
    if (window && window->document)
        DOC_DetachFromWindow(window->document, window);
    Document *document = DOC_Create(window, request, nullptr);
    g_lastMade = document;
    if (!document)
        return nullptr;
    AddAnchor(document, "");  // element 0 names nothing
    document->elements[0].flags = 0;
    for (const std::string &name : page.anchors)
        AddAnchor(document, name);
    if (!page.title.empty())
        document->title = STR_Dup(page.title.c_str());
    size_t slot = g_images.size() % sizeof g_imageSlots;
    auto *image = reinterpret_cast<ImageInfo *>(&g_imageSlots[slot]);
    g_images.emplace_back(image, document->url);
    document->backgroundImage = image;
    document->complete = page.serve == Serve::Page ? 1 : 0;
    g_events.push_back("created " + std::string(document->url));
    return document;
}

int FakeLoad(Request *request, BrowserWindow *window)
{
    const std::string url = request->target->currentUrl;
    g_fetches.push_back({url, request->method, request->postData ? request->postData : "",
                         request->referrer ? request->referrer : "", request->flags,
                         request->outputFormat, request->saveAsName ? request->saveAsName : "",
                         window ? window->statusDepth : -1});
    g_events.push_back("fetch " + url);
    auto it = g_pages.find(url);
    if (it == g_pages.end())
        return REQ_FILE_NOT_FOUND;
    const Page &page = it->second;
    switch (page.serve) {
    case Serve::Page:
    case Serve::Incomplete:
        return MakeDocument(window, request, page) ? REQ_DONE : REQ_NO_MEMORY;
    case Serve::Fail:
        return REQ_FAILED;
    case Serve::FailReported:
        request->flags |= REQ_FLAG_FAILED;
        return REQ_DONE;
    case Serve::Declined:
        request->flags |= REQ_FLAG_DECLINED;
        return REQ_FAILED;
    case Serve::Elsewhere:
        return REQ_DONE;
    case Serve::Move:
        REQ_RetargetLoadTarget(request->target, page.moveTo.c_str());
        return REQ_MOVED;
    case Serve::MoveInPlace:
        return REQ_MOVED;
    }
    return REQ_FAILED;
}

// A transfer that never ends by itself ("gopher:" URLs).
int BlockingStep(BrowserWindow *, int state, void **argument)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    if (state == THR_ABORT) {
        *args->outcome = REQ_FAILED;
        return THR_FINISHED;
    }
    if (state == 0) {
        ++g_blockingStarts;
        g_events.push_back("blocking " + std::string(args->request->target->currentUrl));
    }
    THR_Block(THR_Current());
    return 5;
}

// ---- Hooks ---------------------------------------------------------------------------

std::string Num(long n)
{
    return std::to_string(n);
}

void InstallHooks()
{
    NavHooks nav = {};
    nav.noteUrl = [](BrowserWindow *, const char *url) { g_events.push_back("urlbar " + std::string(url)); };
    nav.refreshBars = [](BrowserWindow *) { g_events.push_back("bars"); };
    nav.updateTitle = [](BrowserWindow *) { g_events.push_back("title"); };
    nav.reformat = [](BrowserWindow *) { g_events.push_back("reformat"); };
    nav.markVisitedAnchors = [](Document *d) { g_events.push_back("visited " + std::string(d->url)); };
    nav.restartAtResizedImage = [](Document *) { return g_restartAnswer; };
    nav.scrollToElement = [](BrowserWindow *, int32_t e) { g_events.push_back("element " + Num(e)); };
    nav.scrollTo = [](BrowserWindow *, int32_t x, int32_t y) {
        g_events.push_back("scroll " + Num(x) + "," + Num(y));
    };
    nav.showFormControls = [](BrowserWindow *, Document *, int show) {
        g_events.push_back("forms " + Num(show));
    };
    nav.resetDocumentImages = [](Document *d, int maps) {
        g_events.push_back("reset images " + std::string(d->url) + " " + Num(maps));
    };
    nav.pushImageLoad = [](BrowserWindow *, int on, int reload) {
        g_events.push_back("images " + Num(on) + " " + Num(reload));
        return 0;
    };
    nav.activateViewer = [](const char *url) {
        if (std::strcmp(url, "http://host.example.com/picture.gif") != 0)
            return 0;
        ++g_viewerUrlMatches;
        return 1;
    };
    nav.addNavEntry = [](BrowserWindow *, const char *url, int kind, const char *post) {
        g_navEntries.push_back(std::string(url) + " " + Num(kind) + " " + (post ? post : ""));
    };
    nav.addGlobalHistory = [](const char *url, const char *title, int64_t when) {
        EXPECT_GT(when, 0);
        g_history.push_back(std::string(url) + "|" + (title ? title : ""));
    };
    nav.sendUrlEcho = [](BrowserWindow *) { g_events.push_back("echo"); };
    nav.sendLoadResult = [](long serial, long id, int success) {
        g_events.push_back("result " + Num(serial) + " " + Num(id) + " " + Num(success));
    };
    NAV_SetHooks(&nav);

    DocumentHooks document = {};
    document.releaseImage = ReleaseImage;
    DOC_SetHooks(&document);

    ErrorHooks errors = {};
    errors.showLine = [](BrowserWindow *, const char *line) { g_lines.push_back(line); };
    ERR_SetHooks(&errors);

    StatusHooks status = {};
    status.redrawLine = [](BrowserWindow *w) {
        const char *text = PROG_GetText(w);
        if (text && *text)
            g_status.push_back(text);
    };
    status.endProgress = [](BrowserWindow *) { ++g_endProgress; };
    PROG_SetHooks(&status);
}

// Runs threads until none can run; false when that took too many steps.
bool RunThreads(int limit = 10000)
{
    for (int i = 0; i < limit; ++i) {
        if (!THR_RunOnce())
            return true;
    }
    return false;
}

char *Heap(const char *text)
{
    return STR_Dup(text);
}

class NavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MEM_FailAfter(-1);
        THR_Init();
        ERR_Init();
        PREF_SetDefaults();
        NET_InstallPlatform();
        InstallHooks();
        PROTO_SetBuiltin("file", FakeLoad, nullptr);
        PROTO_SetBuiltin("http", FakeLoad, nullptr);
        PROTO_SetBuiltin("gopher", nullptr, BlockingStep);
        g_events.clear();
        g_fetches.clear();
        g_lines.clear();
        g_status.clear();
        g_history.clear();
        g_navEntries.clear();
        g_released.clear();
        g_images.clear();
        g_pages.clear();
        g_endProgress = 0;
        g_keptClosed = 0;
        g_blockingStarts = 0;
        g_restartAnswer = 0;
        g_viewerUrlMatches = 0;
        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, window_);
        ASSERT_NE(nullptr, window_->pageRequest);
    }

    void TearDown() override
    {
        MEM_FailAfter(-1);
        THR_KillOwner(window_);
        DOC_FreeWindowCache(window_);
        WIN_FreeRecord(window_);
        if (view_)
            DestroyWindow(view_);
        THR_Init();
        PROTO_SetBuiltin("file", nullptr, nullptr);
        PROTO_SetBuiltin("http", nullptr, nullptr);
        PROTO_SetBuiltin("gopher", nullptr, nullptr);
        PROTO_FreeAll();
        NAV_SetHooks(nullptr);
        DOC_SetHooks(nullptr);
        ERR_SetHooks(nullptr);
        PROG_SetHooks(nullptr);
    }

    int Open(const char *url, int add = 1, int postKind = 0, int reload = 0, int reloadImages = 0,
             const char *post = nullptr, const char *referrer = nullptr)
    {
        return NAV_OpenURL(window_, url, add, postKind, reload, reloadImages,
                           post ? Heap(post) : nullptr, referrer);
    }

    // Opens the URL and runs the load to its end.
    void Load(const char *url, int add = 1)
    {
        ASSERT_EQ(0, Open(url, add));
        ASSERT_TRUE(RunThreads());
        ASSERT_FALSE(THR_OwnerHasThreads(window_));
    }

    std::string Shown() const
    {
        return window_->document ? window_->document->url : "(none)";
    }

    Document *Cached(const char *url, int isPost = 0, const char *post = nullptr) const
    {
        char *key = DOC_MakeCacheKey(url, isPost, post);
        void *data = nullptr;
        int index = HASH_Find(&window_->documentCache, key, nullptr, &data);
        MEM_Free(key);
        return index >= 0 ? static_cast<Document *>(data) : nullptr;
    }

    // Lets every document go, keeping the cache table itself.
    void ClearCache()
    {
        if (window_->document)
            DOC_DetachFromWindow(window_->document, window_);
        while (HASH_Count(&window_->documentCache) > 0) {
            void *data = nullptr;
            HASH_GetEntry(&window_->documentCache, 0, nullptr, nullptr, &data);
            DOC_CacheRemove(window_, static_cast<Document *>(data));
        }
    }

    void GiveView()
    {
        view_ = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, view_);
        window_->view = view_;
    }

    BrowserWindow *window_ = nullptr;
    HWND view_ = nullptr;
};

// ---- Loading a page --------------------------------------------------------------------

TEST_F(NavTest, LoadShowsTheDocumentAndEndsWithItsNotices)
{
    g_pages["file:///c|/docs/a.htm"] = {};
    window_->ddeSerial = 7;
    ASSERT_EQ(0, Open("file:///c|/docs/a.htm", 1, 0, 0, 0, nullptr, "http://from.example.com/"));
    EXPECT_TRUE(THR_OwnerHasThreads(window_));
    ASSERT_TRUE(RunThreads());

    EXPECT_EQ("file:///c|/docs/a.htm", Shown());
    ASSERT_EQ(1u, g_fetches.size());
    EXPECT_EQ(REQ_METHOD_GET, g_fetches[0].method);
    EXPECT_EQ("http://from.example.com/", g_fetches[0].referrer);
    EXPECT_EQ(REQ_FLAG_HISTORY, g_fetches[0].flags & (REQ_FLAG_HISTORY | REQ_FLAG_RELOAD));
    EXPECT_EQ(ATOM_Get("www/present"), g_fetches[0].outputFormat);
    EXPECT_EQ(1, g_fetches[0].statusDepth);
    EXPECT_EQ(1, Count(g_status, "Accessing URL: file:///c|/docs/a.htm"));

    // The end: bars, URL echo, then the DDE answer, once each.
    const std::string result = "result 7 " + Num(window_->id) + " 1";
    ASSERT_EQ(1, Count(g_events, result));
    EXPECT_EQ(1, Count(g_events, "echo"));
    EXPECT_LT(IndexOf(g_events, "created file:///c|/docs/a.htm"), IndexOf(g_events, "echo"));
    EXPECT_LT(IndexOf(g_events, "echo"), IndexOf(g_events, result));
    EXPECT_EQ("urlbar file:///c|/docs/a.htm", g_events.front());
    EXPECT_TRUE(g_lines.empty());

    // Nothing of the finished load is left in the window's request.
    EXPECT_EQ(0, window_->statusDepth);
    EXPECT_EQ(nullptr, window_->pageRequest->target);
    EXPECT_EQ(nullptr, window_->pageRequest->referrer);
    EXPECT_EQ(0u, window_->pageRequest->flags & REQ_FLAG_HISTORY);
}

TEST_F(NavTest, RequestFlagsFollowTheArguments)
{
    struct Case {
        const char *url;
        int add, reload;
        uint32_t flags;
    } const cases[] = {
        {"file:///1.htm", 0, 0, 0},
        {"file:///2.htm", 1, 0, REQ_FLAG_HISTORY},
        {"file:///3.htm", 0, 1, REQ_FLAG_RELOAD},
        {"file:///4.htm", 1, 1, REQ_FLAG_HISTORY | REQ_FLAG_RELOAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        g_pages[c.url] = {};
        g_fetches.clear();
        // Left by an earlier transfer; it must not make this one quiet.
        window_->pageRequest->flags |= REQ_FLAG_DECLINED | REQ_FLAG_HISTORY | REQ_FLAG_RELOAD;
        ASSERT_EQ(0, Open(c.url, c.add, 0, c.reload, 0));
        ASSERT_TRUE(RunThreads());
        ASSERT_EQ(1u, g_fetches.size());
        EXPECT_EQ(c.flags, g_fetches[0].flags);
    }
}

TEST_F(NavTest, FormPostUsesTheFormRequestAndItsData)
{
    g_pages["http://host.example.com/cgi"] = {};
    ASSERT_EQ(0, Open("http://host.example.com/cgi", 1, 1, 1, 0, "name=value"));
    ASSERT_TRUE(RunThreads());
    ASSERT_EQ(1u, g_fetches.size());
    EXPECT_EQ(REQ_METHOD_POST, g_fetches[0].method);
    EXPECT_EQ("name=value", g_fetches[0].postData);
    EXPECT_EQ(ATOM_Get("application/x-www-form-urlencoded"), window_->postRequest->contentType);
    EXPECT_EQ(nullptr, window_->postRequest->postData);  // freed with the job
    EXPECT_EQ(nullptr, window_->postRequest->target);
    EXPECT_NE(nullptr, Cached("http://host.example.com/cgi", 1, "name=value"));
}

TEST_F(NavTest, WindowWithAViewLoadsImagesThenFinishes)
{
    GiveView();
    WIN_SetKeptConnectionCloser(WIN_KEPT_HTTP, [](KeptConnection *k) {
        ++g_keptClosed;
        k->kind = 0;
    });
    g_pages["http://host.example.com/1"] = {};
    g_pages["http://host.example.com/2"] = {};

    // Reformatting while the page arrives: form controls and the layout come
    // before the images; afterwards only a resized image reformats.
    window_->kept.kind = WIN_KEPT_HTTP;
    g_restartAnswer = 0;
    ASSERT_EQ(0, Open("http://host.example.com/1", 1, 0, 0, 1));
    ASSERT_TRUE(RunThreads());
    std::vector<std::string> tail(
        g_events.begin() + IndexOf(g_events, "created http://host.example.com/1") + 1, g_events.end());
    EXPECT_EQ((std::vector<std::string>{"reset images http://host.example.com/1 1", "forms 1",
                                        "title", "reformat", "images 1 1", "bars", "echo"}),
              tail);
    EXPECT_EQ(1, g_keptClosed);

    // Laid out only at the end.
    g_prefs.reformatHandling = 0;
    g_prefs.displayInlineImages = 0;
    g_events.clear();
    ASSERT_EQ(0, Open("http://host.example.com/2"));
    ASSERT_TRUE(RunThreads());
    tail.assign(g_events.begin() + IndexOf(g_events, "created http://host.example.com/2") + 1,
                g_events.end());
    EXPECT_EQ((std::vector<std::string>{"title", "images 0 0", "reformat", "forms 1", "bars", "echo"}),
              tail);
    EXPECT_EQ(1, g_keptClosed);  // no kept connection this time
    WIN_SetKeptConnectionCloser(WIN_KEPT_HTTP, nullptr);
}

// ---- Failures ----------------------------------------------------------------------------

TEST_F(NavTest, FailedLoadsAreFailuresAndReportedOnce)
{
    struct Case {
        const char *name;
        Serve serve;
        long serial;
        bool line;  // "The attempt to load ... failed." shown
        int success = 0;  // told to the DDE client
    } const cases[] = {
        {"failure", Serve::Fail, 0, true},
        {"failure, DDE client", Serve::Fail, 12, false},
        {"declined by the user", Serve::Declined, 12, false},
        {"declined, no DDE", Serve::Declined, 0, false},
        {"reported by the protocol", Serve::FailReported, 12, false},
        {"reported, no DDE", Serve::FailReported, 0, false},
        // Nothing new in the window, but the load is done.
        {"went to a viewer", Serve::Elsewhere, 12, false, NAV_LOAD_HANDED_ON},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_pages["http://host.example.com/x"] = Serving(c.serve);
        g_lines.clear();
        g_events.clear();
        window_->ddeSerial = c.serial;
        ASSERT_EQ(0, Open("http://host.example.com/x"));
        ASSERT_TRUE(RunThreads());
        EXPECT_EQ(c.line ? 1u : 0u, g_lines.size());
        if (c.line) {
            EXPECT_EQ("The attempt to load 'http://host.example.com/x' failed.", g_lines[0]);
        }
        if (c.serial) {
            EXPECT_EQ(1, Count(g_events, "result 12 " + Num(window_->id) + " " + Num(c.success)));
        } else {
            for (const std::string &event : g_events)
                EXPECT_NE(0u, event.rfind("result", 0)) << event;  // no DDE answer
        }
        EXPECT_EQ(1, Count(g_events, "echo"));
        EXPECT_EQ(0, window_->statusDepth);
        EXPECT_EQ(nullptr, window_->pageRequest->target);
        EXPECT_FALSE(THR_OwnerHasThreads(window_));
    }
}

TEST_F(NavTest, AFormPasswordInAUrlIsNeverShownRecordedOrSentOn)
{
    NavHooks nav = *NAV_GetHooks();
    nav.isSecretUrl = [](const char *url) { return std::strstr(url, "pw=secret") ? 1 : 0; };
    NAV_SetHooks(&nav);
    const char *secret = "http://host.example.com/s?u=a&pw=secret";
    g_pages[secret] = Serving(Serve::Fail);
    ASSERT_EQ(0, Open(secret, 0, 0, 0, 0, nullptr, "http://host.example.com/login?pw=secret#f"));
    ASSERT_TRUE(RunThreads());
    ASSERT_EQ(1u, g_fetches.size());
    EXPECT_EQ("http://host.example.com/login", g_fetches[0].referrer);
    EXPECT_EQ(1, Count(g_status, "Accessing URL: http://host.example.com/s?..."));
    EXPECT_EQ(1, Count(g_events, "urlbar http://host.example.com/s?..."));
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ("The attempt to load 'http://host.example.com/s?...' failed.", g_lines[0]);
    for (const std::vector<std::string> *texts : {&g_status, &g_events, &g_lines})
        for (const std::string &text : *texts)
            if (text.rfind("fetch ", 0) != 0) {  // the stand-in protocol's own record
                EXPECT_EQ(std::string::npos, text.find("secret")) << text;
            }

    // Too long to open: the beginning it reports stops at the query.
    g_lines.clear();
    const std::string longSecret = "http://host.example.com/s?pw=secret&" + std::string(NAV_URL_MAX, 'x');
    EXPECT_EQ(-1, Open(longSecret.c_str(), 0));
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_NE(std::string::npos, g_lines[0].find("'http://host.example.com/s?...'")) << g_lines[0];

    // Shown, even when asked to record it: no history of it.
    g_pages[secret] = {};
    Load(secret, 1);
    EXPECT_EQ(secret, Shown());
    EXPECT_TRUE(g_history.empty());
}

// A page that replaces an incomplete one is made after the old one was
// freed, often at its address: it is still the load's new page (title,
// images, success), not taken for the page from before.
TEST_F(NavTest, NewPageWhereTheOldOneWasFreedIsStillNew)
{
    GiveView();
    g_pages["http://host.example.com/stopped"] = Serving(Serve::Incomplete);
    g_pages["http://host.example.com/next"] = {};
    Load("http://host.example.com/stopped");
    Document *before = window_->document;
    ASSERT_NE(nullptr, before);
    g_events.clear();
    window_->ddeSerial = 6;
    ASSERT_EQ(0, Open("http://host.example.com/next"));
    ASSERT_TRUE(RunThreads());
    EXPECT_EQ(before, g_lastMade) << "the allocator did not reuse the block: no fault to show";
    EXPECT_EQ("http://host.example.com/next", Shown());
    EXPECT_EQ(1, Count(g_events, "title"));
    EXPECT_EQ(1, Count(g_events, "images 1 0"));
    EXPECT_EQ(1, Count(g_events, "result 6 " + Num(window_->id) + " 1"));
}

TEST_F(NavTest, AbortedLoadAnswersItsOwnRequestWithFailure)
{
    window_->ddeSerial = 5;
    ASSERT_EQ(0, Open("gopher://slow.example.com/1", 1, 0, 0, 0, nullptr, "http://r.example.com/"));
    RunThreads();
    ASSERT_EQ(1, g_blockingStarts);
    EXPECT_EQ(1, window_->statusDepth);

    THR_KillOwner(window_);
    EXPECT_EQ(1, Count(g_events, "result 5 " + Num(window_->id) + " 0"));
    EXPECT_EQ(-1, IndexOf(g_events, "result 5 " + Num(window_->id) + " 1"));
    EXPECT_EQ(0, window_->statusDepth);
    EXPECT_EQ(nullptr, window_->pageRequest->target);
    EXPECT_EQ(nullptr, window_->pageRequest->referrer);
    EXPECT_TRUE(g_lines.empty());  // stopping is no error
}

TEST_F(NavTest, NewDdeRequestIsNotAnsweredByTheLoadItReplaces)
{
    g_pages["file:///next.htm"] = {};
    window_->ddeSerial = 5;
    ASSERT_EQ(0, Open("gopher://slow.example.com/1"));
    RunThreads();

    // The DDE server gives the window its next request, then opens it.
    window_->ddeSerial = 9;
    ASSERT_EQ(0, Open("file:///next.htm"));
    ASSERT_TRUE(RunThreads());
    EXPECT_EQ(-1, IndexOf(g_events, "result 9 " + Num(window_->id) + " 0"));
    EXPECT_EQ(1, Count(g_events, "result 9 " + Num(window_->id) + " 1"));
    EXPECT_EQ("file:///next.htm", Shown());
}

TEST_F(NavTest, LoadKilledBeforeItRanStartsNoTransfer)
{
    window_->ddeSerial = 3;
    ASSERT_EQ(0, Open("gopher://slow.example.com/1"));
    THR_KillOwner(window_);
    EXPECT_EQ(0, g_blockingStarts);
    EXPECT_EQ(1, Count(g_events, "result 3 " + Num(window_->id) + " 0"));
    EXPECT_EQ(0, window_->statusDepth);
    EXPECT_FALSE(THR_OwnerHasThreads(window_));
}

TEST_F(NavTest, ReferrerOfTheKilledLoadIsCopiedFirst)
{
    g_pages["file:///back.htm"] = {};
    ASSERT_EQ(0, Open("gopher://slow.example.com/1", 1, 0, 0, 0, nullptr,
                      "http://referrer.example.com/page"));
    RunThreads();
    ASSERT_STREQ("http://referrer.example.com/page", window_->pageRequest->referrer);
    // Back and Forward pass the page request's referrer, which the killed
    // load frees.
    ASSERT_EQ(0, Open("file:///back.htm", 0, 0, 0, 0, nullptr, window_->pageRequest->referrer));
    ASSERT_TRUE(RunThreads());
    ASSERT_EQ(1u, g_fetches.size());
    EXPECT_EQ("http://referrer.example.com/page", g_fetches[0].referrer);
}

TEST_F(NavTest, MissingUrlIsRefused)
{
    EXPECT_EQ(-1, NAV_OpenURL(window_, nullptr, 1, 1, 0, 0, Heap("a=b"), nullptr));
    EXPECT_EQ(-1, NAV_OpenURL(window_, "", 1, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(-1, NAV_OpenURL(window_, "  \t", 1, 0, 0, 0, nullptr, nullptr));
    // A place in the current document, without one.
    EXPECT_EQ(-1, NAV_OpenURL(window_, "#top", 1, 0, 0, 0, Heap("x"), nullptr));
    EXPECT_EQ(std::vector<std::string>(4, "No URL was specified."), g_lines);
    EXPECT_EQ(3, Count(g_events, "bars"));
    EXPECT_FALSE(THR_OwnerHasThreads(window_));
    EXPECT_TRUE(g_fetches.empty());
}

// A URL longer than a working URL holds is refused with its beginning
// shown, never cut to another address and fetched; one that just fits is
// fetched whole.
TEST_F(NavTest, OverlongUrlIsRefusedNotCut)
{
    const std::string head = "http://user:pw@host.example.com/";
    const std::string fits = head + std::string(NAV_URL_MAX - head.size(), 'a');
    const std::string over = fits + "b";
    g_pages[fits] = {};
    EXPECT_EQ(-1, Open(over.c_str(), 1, 1, 0, 0, "a=b"));
    EXPECT_FALSE(THR_OwnerHasThreads(window_));
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ("The address beginning 'http://host.example.com/" + std::string(NAV_URL_SHOWN - 24, 'a')
                  + "' is longer than 1024 characters; the program does not open it.",
              g_lines[0]);

    Load(fits.c_str());
    ASSERT_EQ(1u, g_fetches.size());
    EXPECT_EQ(fits, g_fetches[0].url);
    EXPECT_EQ(fits, Shown());

    // A place in the current document, too far along.
    g_lines.clear();
    const std::string fragment = "#" + std::string(10, 'f');
    EXPECT_EQ(-1, Open(fragment.c_str()));
    EXPECT_EQ(1u, g_lines.size());
    EXPECT_EQ(1u, g_fetches.size());
    EXPECT_EQ(fits, Shown());
}

TEST_F(NavTest, OutOfMemoryIsReportedAndLeavesNothingRunning)
{
    g_pages["file:///a.htm"] = {};
    bool loaded = false;
    for (long n = 0; n < 200 && !loaded; ++n) {
        g_lines.clear();
        MEM_FailAfter(n);
        int result = Open("file:///a.htm", 1, 1, 1, 0, "post=1", "http://ref/");
        RunThreads();
        bool failed = MEM_InjectedFailures() > 0;
        MEM_FailAfter(-1);
        RunThreads();
        EXPECT_FALSE(THR_OwnerHasThreads(window_)) << n;
        EXPECT_EQ(0, window_->statusDepth) << n;
        EXPECT_EQ(nullptr, window_->postRequest->postData) << n;
        EXPECT_EQ(nullptr, window_->postRequest->target) << n;
        if (!failed) {
            EXPECT_EQ(0, result);
            EXPECT_EQ("file:///a.htm", Shown());
            loaded = true;
        } else if (result < 0) {
            ASSERT_FALSE(g_lines.empty()) << n;
        }
    }
    EXPECT_TRUE(loaded);
}

// ---- Documents already at hand ------------------------------------------------------------

TEST_F(NavTest, FragmentOfTheCurrentDocumentOnlyScrolls)
{
    Page page;
    page.anchors = {"one", "two"};
    g_pages["file:///doc.htm"] = page;
    Load("file:///doc.htm");
    Document *document = window_->document;
    ASSERT_NE(nullptr, document);
    document->savedScrollX = 3;
    document->savedScrollY = 40;

    struct Case {
        const char *url;
        const char *scroll;
    } const cases[] = {
        {"#two", "element 2"},
        {"file:///doc.htm#one", "element 1"},
        {"FILE:///doc.htm#nowhere", "element 0"},  // a missing anchor: the top
        {"file:///doc.htm", "scroll 3,40"},       // no fragment: where it was left
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        g_events.clear();
        window_->ddeSerial = 4;
        ASSERT_EQ(0, Open(c.url));
        EXPECT_FALSE(THR_OwnerHasThreads(window_));
        EXPECT_EQ(document, window_->document);
        EXPECT_EQ(0, window_->ddeSerial);
        EXPECT_EQ(1, Count(g_events, "visited file:///doc.htm"));
        EXPECT_EQ(1, Count(g_events, c.scroll));
    }
    EXPECT_EQ(1u, g_fetches.size());

    // With reload it is fetched again; the old document goes for good.
    ASSERT_EQ(0, Open("#two", 1, 0, 1, 0));
    ASSERT_TRUE(RunThreads());
    EXPECT_EQ(2u, g_fetches.size());
    EXPECT_EQ((std::vector<std::string>{"file:///doc.htm"}), g_released);
    EXPECT_EQ("file:///doc.htm", Shown());
}

TEST_F(NavTest, CachedDocumentIsShownAgainWithoutFetching)
{
    Page a;
    a.title = "Page A";
    a.anchors = {"end"};
    g_pages["http://host.example.com/a"] = a;
    g_pages["http://host.example.com/b"] = {};
    Load("http://host.example.com/a");
    Document *first = window_->document;
    Load("http://host.example.com/b");
    EXPECT_EQ(0, first->refCount);
    ASSERT_EQ(first, Cached("http://host.example.com/a"));

    g_events.clear();
    window_->ddeSerial = 6;
    ASSERT_EQ(0, Open("http://host.example.com/a#end"));
    EXPECT_FALSE(THR_OwnerHasThreads(window_));
    EXPECT_EQ(first, window_->document);
    EXPECT_EQ(1, first->refCount);
    EXPECT_EQ(2u, g_fetches.size());
    EXPECT_EQ(0, window_->ddeSerial);
    EXPECT_EQ(1, Count(g_events, "visited http://host.example.com/a"));
    EXPECT_EQ(1, Count(g_events, "element 1"));
    EXPECT_EQ((std::vector<std::string>{"http://host.example.com/a 0 "}), g_navEntries);
    EXPECT_EQ((std::vector<std::string>{"http://host.example.com/a|Page A"}), g_history);
    // Now the newest entry of the cache: the last one to be let go.
    void *data = nullptr;
    HASH_GetEntry(&window_->documentCache, HASH_Count(&window_->documentCache) - 1, nullptr,
                  nullptr, &data);
    EXPECT_EQ(first, data);
    EXPECT_NE(nullptr, Cached("http://host.example.com/b"));
    EXPECT_TRUE(g_released.empty());

    // Without add-to-history (Back and Forward) nothing is entered.
    g_navEntries.clear();
    g_history.clear();
    ASSERT_EQ(0, Open("http://host.example.com/b", 0));
    EXPECT_TRUE(g_navEntries.empty());
    EXPECT_TRUE(g_history.empty());
    EXPECT_EQ(2u, g_fetches.size());

    // Reload images: the images are fetched again, the DDE request stays.
    window_->ddeSerial = 8;
    g_events.clear();
    ASSERT_EQ(0, Open("http://host.example.com/a", 0, 0, 0, 1));
    EXPECT_EQ(1, Count(g_events, "reset images http://host.example.com/a 1"));
    EXPECT_EQ(8, window_->ddeSerial);
}

TEST_F(NavTest, PostedDocumentsAreCachedByTheirData)
{
    g_pages["http://host.example.com/q"] = {};
    g_pages["http://host.example.com/other"] = {};
    ASSERT_EQ(0, Open("http://host.example.com/q", 1, 1, 0, 0, "k=1"));
    ASSERT_TRUE(RunThreads());
    Load("http://host.example.com/other");
    ASSERT_EQ(0, Open("http://host.example.com/q", 1, 1, 0, 0, "k=1"));  // same data: cached
    EXPECT_FALSE(THR_OwnerHasThreads(window_));
    ASSERT_EQ(0, Open("http://host.example.com/q", 1, 1, 0, 0, "k=2"));  // other data: posted
    ASSERT_TRUE(RunThreads());
    ASSERT_EQ(3u, g_fetches.size());
    EXPECT_EQ("k=2", g_fetches[2].postData);
    EXPECT_EQ("http://host.example.com/q 1 k=1", g_navEntries.at(0));
}

TEST_F(NavTest, DocumentThatMayNotBeReusedIsDestroyedAndFetchedAgain)
{
    struct Case {
        const char *name;
        Serve serve;    // of the first load
        bool current;   // still shown when opened again
        int reload;
    } const cases[] = {
        {"incomplete, shown", Serve::Incomplete, true, 0},
        {"complete, shown, reload", Serve::Page, true, 1},
        {"complete, cached, reload", Serve::Page, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearCache();
        g_released.clear();
        g_fetches.clear();
        g_pages["http://host.example.com/a"] = Serving(c.serve);
        g_pages["http://host.example.com/b"] = {};
        Load("http://host.example.com/a");
        if (!c.current)
            Load("http://host.example.com/b");
        g_pages["http://host.example.com/a"] = {};

        ASSERT_EQ(0, Open("http://host.example.com/a", 1, 0, c.reload, 1));
        // Gone before the new fetch, exactly once.
        EXPECT_EQ((std::vector<std::string>{"http://host.example.com/a"}), g_released);
        EXPECT_EQ(nullptr, Cached("http://host.example.com/a"));
        if (c.current) {
            EXPECT_EQ(nullptr, window_->document);
        }
        ASSERT_TRUE(RunThreads());
        EXPECT_EQ(c.current ? 2u : 3u, g_fetches.size());
        EXPECT_NE(nullptr, Cached("http://host.example.com/a"));
        EXPECT_EQ(1, window_->document->refCount);
    }
}

TEST_F(NavTest, DroppedDocumentStillPrintedGoesWhenThePrintingCopyDoes)
{
    g_pages["http://host.example.com/a"] = {};
    g_pages["http://host.example.com/b"] = {};
    Load("http://host.example.com/a");
    Document *copy = DOC_CloneForPrint(window_->document);
    ASSERT_NE(nullptr, copy);
    Load("http://host.example.com/b");

    ASSERT_EQ(0, Open("http://host.example.com/a", 1, 0, 1, 0));
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(nullptr, Cached("http://host.example.com/a"));
    DOC_FreeClone(copy);
    EXPECT_EQ((std::vector<std::string>{"http://host.example.com/a"}), g_released);
    ASSERT_TRUE(RunThreads());
}

TEST_F(NavTest, UrlShownByAViewerBringsItForward)
{
    window_->ddeSerial = 2;
    ASSERT_EQ(0, Open("http://host.example.com/picture.gif"));
    EXPECT_FALSE(THR_OwnerHasThreads(window_));
    EXPECT_EQ(1, g_viewerUrlMatches);
    EXPECT_EQ(0, window_->ddeSerial);

    g_pages["http://host.example.com/picture.gif"] = Serving(Serve::Elsewhere);
    ASSERT_EQ(0, Open("http://host.example.com/picture.gif", 1, 0, 1, 1));  // reload: fetched
    ASSERT_TRUE(RunThreads());
    EXPECT_EQ(1, g_viewerUrlMatches);
    EXPECT_EQ(1u, g_fetches.size());
}

// ---- Moves ------------------------------------------------------------------------------------

TEST_F(NavTest, MovedLoadIsFetchedAgainWithGetAndAnsweredOnceAtTheEnd)
{
    Page moved = Serving(Serve::Move, "http://new.example.com/page");
    g_pages["http://old.example.com/form"] = moved;
    g_pages["http://new.example.com/page"] = {};
    window_->ddeSerial = 3;
    WIN_SetProgressServer(window_, "CLIENT");
    ASSERT_EQ(0, Open("http://old.example.com/form", 1, 1, 0, 0, "a=b", "http://ref.example.com/"));
    ASSERT_TRUE(RunThreads());

    ASSERT_EQ(2u, g_fetches.size());
    EXPECT_EQ(REQ_METHOD_POST, g_fetches[0].method);
    EXPECT_EQ("a=b", g_fetches[0].postData);
    EXPECT_EQ("http://new.example.com/page", g_fetches[1].url);
    EXPECT_EQ(REQ_METHOD_GET, g_fetches[1].method);
    EXPECT_EQ("", g_fetches[1].postData);
    EXPECT_EQ("", g_fetches[1].referrer);
    EXPECT_NE(0u, g_fetches[1].flags & REQ_FLAG_HISTORY);
    // The window stays busy under one status frame across the move.
    EXPECT_EQ(1, g_fetches[1].statusDepth);
    EXPECT_EQ(1, Count(g_status, "Accessing URL: http://new.example.com/page"));

    EXPECT_EQ("http://new.example.com/page", Shown());
    EXPECT_EQ((std::vector<std::string>{"http://old.example.com/form|Document moved"}), g_history);
    const std::string result = "result 3 " + Num(window_->id) + " 1";
    EXPECT_EQ(1, Count(g_events, result));
    EXPECT_EQ(1, Count(g_events, "echo"));
    EXPECT_LT(IndexOf(g_events, "created http://new.example.com/page"), IndexOf(g_events, "echo"));
    EXPECT_EQ(1, g_endProgress);
    EXPECT_EQ(0, window_->statusDepth);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(NavTest, MovedToADocumentInTheCacheEndsThere)
{
    g_pages["http://new.example.com/page"] = {};
    g_pages["http://other.example.com/"] = {};
    Load("http://new.example.com/page");
    Load("http://other.example.com/");
    g_pages["http://old.example.com/"] = Serving(Serve::Move, "http://new.example.com/page");
    g_events.clear();
    window_->ddeSerial = 0;
    ASSERT_EQ(0, Open("http://old.example.com/"));
    ASSERT_TRUE(RunThreads());
    EXPECT_EQ(3u, g_fetches.size());
    EXPECT_EQ("http://new.example.com/page", Shown());
    EXPECT_EQ(1, Count(g_events, "echo"));
    EXPECT_EQ(0, window_->statusDepth);
}

TEST_F(NavTest, MovesAreCapped)
{
    struct Case {
        const char *name;
        Page a, b;
    } const cases[] = {
        {"two pages moved to each other", Serving(Serve::Move, "http://loop.example.com/b"),
         Serving(Serve::Move, "http://loop.example.com/a")},
        {"moved without a new location", Serving(Serve::MoveInPlace), Serving(Serve::Page)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_pages["http://loop.example.com/a"] = c.a;
        g_pages["http://loop.example.com/b"] = c.b;
        g_fetches.clear();
        g_lines.clear();
        g_events.clear();
        ASSERT_EQ(0, Open("http://loop.example.com/a", 1, 0, 1, 0));
        ASSERT_TRUE(RunThreads());
        EXPECT_FALSE(THR_OwnerHasThreads(window_));
        EXPECT_EQ(static_cast<size_t>(REQ_MAX_MOVES + 1), g_fetches.size());
        ASSERT_EQ(1u, g_lines.size());
        EXPECT_NE(std::string::npos, g_lines[0].find("was moved too many times"));
        EXPECT_EQ(1, Count(g_events, "echo"));
        EXPECT_EQ(0, window_->statusDepth);
    }
}

// ---- Credentials --------------------------------------------------------------------------------

TEST_F(NavTest, CredentialsStayOutOfStatusErrorsAndHistory)
{
    g_pages["http://user:secret@host.example.com/private"] = Serving(Serve::Fail);
    ASSERT_EQ(0, Open("http://user:secret@host.example.com/private"));
    ASSERT_TRUE(RunThreads());
    // The protocol gets the real URL; people only see it without the login.
    ASSERT_EQ(1u, g_fetches.size());
    EXPECT_EQ("http://user:secret@host.example.com/private", g_fetches[0].url);
    EXPECT_EQ(1, Count(g_status, "Accessing URL: http://host.example.com/private"));
    EXPECT_EQ((std::vector<std::string>{"The attempt to load 'http://host.example.com/private' failed."}),
              g_lines);

    Page a;
    a.title = "A";
    g_pages["http://user:secret@a.example.com/"] = Serving(Serve::Move, "http://user:secret@a.example.com/new");
    g_pages["http://user:secret@a.example.com/new"] = a;
    g_pages["http://b.example.com/"] = {};
    Load("http://user:secret@a.example.com/");
    Load("http://b.example.com/");
    ASSERT_EQ(0, Open("http://user:secret@a.example.com/new"));  // from the cache
    EXPECT_EQ((std::vector<std::string>{"http://a.example.com/|Document moved",
                                        "http://a.example.com/new|A"}),
              g_history);
    // Back and Forward must log in again: the in-memory list keeps the URL.
    EXPECT_EQ((std::vector<std::string>{"http://user:secret@a.example.com/new 0 "}), g_navEntries);
    for (const std::string &text : g_status)
        EXPECT_EQ(std::string::npos, text.find("secret")) << text;
}

// ---- The Load Images command -----------------------------------------------------------------------

TEST_F(NavTest, LoadImagesCommandReformatsWhenAnImageChangedSize)
{
    g_pages["file:///a.htm"] = {};
    Load("file:///a.htm");
    struct Case {
        bool argument;
        int restart;
        std::vector<std::string> events;
    } const cases[] = {
        {true, 0, {"images 1 0", "bars"}},
        {true, 1, {"images 1 0", "reformat", "bars"}},
        {false, 0, {"images 0 0", "bars"}},  // "Display Inline Images" is off
    };
    g_prefs.displayInlineImages = 0;
    for (const Case &c : cases) {
        g_events.clear();
        g_restartAnswer = c.restart;
        NavImageJob *job = nullptr;
        if (c.argument) {
            job = static_cast<NavImageJob *>(MEM_Alloc(sizeof(NavImageJob)));
            *job = {window_, 1, 0};
        }
        ASSERT_NE(nullptr, THR_Create(NAV_StartImageLoading, job, window_));
        ASSERT_TRUE(RunThreads());
        EXPECT_EQ(c.events, g_events);
    }
}

// ---- Downloads ------------------------------------------------------------------------------------------

TEST_F(NavTest, DownloadSavesThroughARawRequestAndAnswersItsResult)
{
    struct Case {
        const char *name;
        Serve serve;
        long serial;
        int success;
        bool line;
    } const cases[] = {
        {"saved", Serve::Elsewhere, 4, 1, false},
        {"failed", Serve::Fail, 0, 0, true},
        {"failed, DDE client", Serve::Fail, 4, 0, false},
        {"declined", Serve::Declined, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_pages["http://u:pw@files.example.com/f.zip"] = Serving(c.serve);
        g_fetches.clear();
        g_events.clear();
        g_lines.clear();
        g_status.clear();
        window_->ddeSerial = c.serial;
        DownloadJob *job = NAV_NewDownloadJob(window_, "http://u:pw@files.example.com/f.zip",
                                              "http://ref.example.com/", "C:\\out.zip", 42);
        ASSERT_NE(nullptr, job);
        EXPECT_EQ(c.serial, job->ddeSerial);
        ASSERT_NE(nullptr, THR_Create(NAV_DownloadThread, job, window_));
        ASSERT_TRUE(RunThreads());

        ASSERT_EQ(1u, g_fetches.size());
        EXPECT_NE(0u, g_fetches[0].flags & REQ_FLAG_RAW);
        EXPECT_EQ(ATOM_Get("www/unknown"), g_fetches[0].outputFormat);
        EXPECT_EQ("C:\\out.zip", g_fetches[0].saveAsName);
        EXPECT_EQ("http://ref.example.com/", g_fetches[0].referrer);
        EXPECT_EQ(1, Count(g_status, "Downloading: http://files.example.com/f.zip"));
        if (c.serial) {
            EXPECT_EQ(1, Count(g_events, "result 4 " + Num(window_->id) + " " + Num(c.success)));
        }
        EXPECT_EQ(c.line ? 1u : 0u, g_lines.size());
        if (c.line) {
            EXPECT_EQ("The attempt to load 'http://files.example.com/f.zip' failed.", g_lines[0]);
        }
        EXPECT_EQ(0, window_->statusDepth);
        EXPECT_EQ(1, Count(g_events, "echo"));
    }

    // Stopped before it ran: nothing fetched, answered as a failure.
    g_fetches.clear();
    g_events.clear();
    window_->ddeSerial = 4;
    DownloadJob *job = NAV_NewDownloadJob(window_, "http://files.example.com/f.zip", nullptr,
                                          nullptr, 0);
    ASSERT_NE(nullptr, THR_Create(NAV_DownloadThread, job, window_));
    THR_KillOwner(window_);
    EXPECT_TRUE(g_fetches.empty());
    EXPECT_EQ(1, Count(g_events, "result 4 " + Num(window_->id) + " 0"));
    EXPECT_EQ(0, window_->statusDepth);
}

}  // namespace
#endif  // _WIN32
