/*
 * Exercises the request layer: building Requests and load targets, deciding on proxies, choosing a
 * Protocol, and dispatching a load through redirects. The first tests call plain functions and
 * compare results. ChooseTest asks which Protocol would be picked without running it, while
 * DispatchTest registers two fake protocols and drives them on real threads. The fakes append a
 * snapshot of the Request they were given to g_seen, so a test can check afterwards what a moved
 * load carried over. Settings are written into prefs_ before the call that reads them, and the
 * globals steering the fake protocols are reset in SetUp because they outlive a test.
 */
#include "net/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/stream.h"
#include "net/url.h"
#include "tests/net/net_fakes.h"

using namespace nettest;

namespace {

// Method names match by exact case, unlike URL schemes further down. Code 0 stands for unknown and
// null names alike, and codes outside 1 to 3 still give a printable text instead of null.
TEST(RequestMethods, NamesBothWays)
{
    EXPECT_EQ(REQ_MethodFromName("GET"), 1);
    EXPECT_EQ(REQ_MethodFromName("POST"), 2);
    EXPECT_EQ(REQ_MethodFromName("HEAD"), 3);
    EXPECT_EQ(REQ_MethodFromName("get"), 0);
    EXPECT_EQ(REQ_MethodFromName("PUT"), 0);
    EXPECT_EQ(REQ_MethodFromName(nullptr), 0);
    EXPECT_STREQ(REQ_MethodName(1), "GET");
    EXPECT_STREQ(REQ_MethodName(2), "POST");
    EXPECT_STREQ(REQ_MethodName(3), "HEAD");
    EXPECT_STREQ(REQ_MethodName(0), "INVALID-METHOD");
    EXPECT_STREQ(REQ_MethodName(4), "INVALID-METHOD");
}

class RequestTest : public NetFixture {};

TEST_F(RequestTest, RolesOfTheWindowRequests)
{
    Request *page = REQ_NewForRole(nullptr, REQ_ROLE_PAGE);
    Request *post = REQ_NewForRole(nullptr, REQ_ROLE_POST);
    Request *inl = REQ_NewForRole(nullptr, REQ_ROLE_INLINE);
    ASSERT_TRUE(page && post && inl);
    EXPECT_STREQ(ATOM_Name(page->outputFormat), "www/present");
    EXPECT_EQ(page->method, 0);
    EXPECT_EQ(LIST_Count(page->conversions), 14);
    EXPECT_EQ(post->method, REQ_METHOD_POST);
    EXPECT_STREQ(ATOM_Name(post->contentType), "application/x-www-form-urlencoded");
    EXPECT_STREQ(ATOM_Name(inl->outputFormat), "www/inline_image");
    EXPECT_EQ(REQ_NewForRole(nullptr, 7), nullptr);
    page->localPath = STR_Dup("c:\\x.htm");
    page->headText = STR_Dup("Server: x\r\n");
    REQ_Free(page);  // frees both texts (the leak checker watches)
    REQ_Free(post);
    REQ_Free(inl);
    REQ_Free(nullptr);
}

TEST_F(RequestTest, ConstructorsUnderMemoryFailure)
{
    // MEM_FailAfter(0) makes the next allocation fail and -1 turns injection off. Raising n moves
    // the failure point through both constructors one allocation at a time. A constructor must
    // return either null or a complete object, so a non-null result is checked for its last
    // details: the 14 conversions, the fragment copy.
    for (long n = 0; n < 40; ++n) {
        MEM_FailAfter(n);
        Request *r = REQ_NewWithFormat(0);
        LoadTarget *t = REQ_NewLoadTarget("http://h/p#frag");
        MEM_FailAfter(-1);
        if (r) {
            EXPECT_EQ(LIST_Count(r->conversions), 14);
        }
        if (t) {
            EXPECT_STREQ(t->currentFragment, "frag");
        }
        // Either pointer may be null here, so both free functions have to accept null.
        REQ_Free(r);
        REQ_FreeLoadTarget(t);
    }
}

// ---- Load targets ------------------------------------------------------------

TEST_F(RequestTest, TargetSplitsAtTheLastHashWhileUrlRoutinesTakeTheFirst)
{
    const char *url = "http://h/p#a#b";
    LoadTarget *t = REQ_NewLoadTarget(url);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->requestedUrl, "http://h/p#a");
    EXPECT_STREQ(t->currentUrl, "http://h/p#a");
    EXPECT_STREQ(t->requestedFragment, "b");
    EXPECT_STREQ(t->currentFragment, "b");
    char *fragment = URL_Parse(url, "", URL_PART_FRAGMENT);
    EXPECT_STREQ(fragment, "a#b");
    MEM_Free(fragment);
    REQ_FreeLoadTarget(t);

    t = REQ_NewLoadTarget("http://h/p");
    EXPECT_EQ(t->requestedFragment, nullptr);
    EXPECT_EQ(t->currentFragment, nullptr);
    REQ_FreeLoadTarget(t);
}

TEST_F(RequestTest, RetargetKeepsTheAskedFragmentUnlessTheNewUrlHasOne)
{
    // With just an HTTP proxy set, the ftp target starts with PROXY_NONE. The retarget to an http
    // URL then has to work out proxyKind again, and the later return to ftp has to clear it.
    std::strcpy(prefs_->httpProxy, "proxy:8080");
    LoadTarget *t = REQ_NewLoadTarget("ftp://h/p#top");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->proxyKind, PROXY_NONE);

    ASSERT_EQ(REQ_RetargetLoadTarget(t, "http://other/q"), 0);
    EXPECT_STREQ(t->currentUrl, "http://other/q");
    EXPECT_STREQ(t->currentFragment, "top");
    EXPECT_STREQ(t->requestedUrl, "ftp://h/p");
    EXPECT_EQ(t->proxyKind, PROXY_HTTP);
    EXPECT_EQ(t->moves, 1);

    // The cut is at the last '#' here too, so "#x" stays in the URL and "end" replaces the
    // inherited "top".
    ASSERT_EQ(REQ_RetargetLoadTarget(t, "ftp://third/r#x#end"), 0);
    EXPECT_STREQ(t->currentUrl, "ftp://third/r#x");
    EXPECT_STREQ(t->currentFragment, "end");
    EXPECT_EQ(t->proxyKind, PROXY_NONE);
    EXPECT_EQ(t->moves, 2);

    // A retarget that runs out of memory must leave the target as it was: the old URL stays usable
    // and the move is not counted.
    MEM_FailAfter(0);
    EXPECT_EQ(REQ_RetargetLoadTarget(t, "http://fourth/"), -1);
    MEM_FailAfter(-1);
    EXPECT_STREQ(t->currentUrl, "ftp://third/r#x");
    EXPECT_EQ(t->moves, 2);
    REQ_FreeLoadTarget(t);
}

// ---- Proxies ---------------------------------------------------------------------

TEST_F(RequestTest, NoProxyEntries)
{
    struct Case {
        const char *noProxy;
        const char *url;
        int bypassed;
    };
    const Case cases[] = {
        {"example.com", "http://www.example.com/", 1},
        {"example.com", "http://www.example.com:8080/", 1},
        {"example.com", "http://example.org/", 0},
        {"example.com", "http://WWW.EXAMPLE.COM/", 1},      // host names ignore case
        {"www.example.com", "http://example.com/", 0},      // name longer than the host
        {"example.com:81", "http://www.example.com:81/", 1},
        {"example.com:81", "http://www.example.com/", 0},
        {":82", "http://any.host:82/", 1},
        {":82", "http://any.host/", 0},
        {":80", "http://any.host/", 1},                     // http without a port is 80
        {"h:70", "gopher://h/", 1},
        {"h:21", "ftp://h/", 1},
        {"h:80", "news://h/", 1},                          // no default port: 0, counted as 80
        {"h:80", "HTTP://h/", 1},                          // schemes ignore case here too
        {"h:70", "GOPHER://h/", 1},
        {"h:80", "HTTP://h:80/", 1},
        {"h:80", "Gopher://h/", 0},
        {"a.org, b.org", "http://x.b.org/", 1},
        {"a.org,\tb.org", "http://x.a.org/", 1},
        {"a.org, ", "http://elsewhere.net/", 0},           // a trailing ", " adds no entry
        {" ,, ", "http://elsewhere.net/", 0},
        {"example.com", "http://user:pw@www.example.com/", 1},
        {"host:abc", "http://host/", 0},
        {"", "http://h/", 0},
        {"h", "http:///path", 0},                           // no host
    };
    for (const Case &c : cases) {
        // PROXY_IsBypassed takes just the URL, so the list must be in the preferences before the
        // call.
        std::strcpy(prefs_->noProxy, c.noProxy);
        EXPECT_EQ(PROXY_IsBypassed(c.url), c.bypassed) << "\"" << c.noProxy << "\" " << c.url;
    }
    EXPECT_EQ(PROXY_IsBypassed(nullptr), 0);
}

TEST_F(RequestTest, ProxyKindBySchemeAndSetting)
{
    // A proxy is used when the URL has a scheme, a proxy is set for that scheme, and the no-proxy
    // list does not cover the host. The cases below take these conditions away one at a time.
    std::strcpy(prefs_->httpProxy, "hp:8080");
    std::strcpy(prefs_->gopherProxy, "gp:8080");
    std::strcpy(prefs_->noProxy, "local.net");
    EXPECT_EQ(PROXY_KindForUrl("http://h/"), PROXY_HTTP);
    EXPECT_EQ(PROXY_KindForUrl("HTTP://h/"), PROXY_HTTP);
    EXPECT_EQ(PROXY_KindForUrl("gopher://h/"), PROXY_GOPHER);
    EXPECT_EQ(PROXY_KindForUrl("ftp://h/"), PROXY_NONE);  // no FTP proxy set
    EXPECT_EQ(PROXY_KindForUrl("news:alt.test"), PROXY_NONE);
    EXPECT_EQ(PROXY_KindForUrl("http://www.local.net/"), PROXY_NONE);
    EXPECT_EQ(PROXY_KindForUrl("no-scheme"), PROXY_NONE);
    // The same ftp URL gave PROXY_NONE above, so the setting is looked up at call time and not
    // remembered from an earlier answer.
    std::strcpy(prefs_->ftpProxy, "fp:21");
    EXPECT_EQ(PROXY_KindForUrl("ftp://h/"), PROXY_FTP);
}

// ---- Protocol choice ------------------------------------------------------------

int NoLoad(Request *, BrowserWindow *)
{
    return REQ_DONE;
}

// Keeps one Request for the whole test and a target that is replaced by every Choose call. The
// target stays in target_ so that a test can pass it to PROTO_Choose again and compare the
// Protocol pointer itself.
class ChooseTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        request_ = REQ_New();
        ASSERT_NE(request_, nullptr);
    }
    void TearDown() override
    {
        REQ_Free(request_);
        REQ_FreeLoadTarget(target_);
        NetFixture::TearDown();
    }
    std::string Choose(const char *url)
    {
        // On the first call target_ is still null, which REQ_FreeLoadTarget accepts.
        REQ_FreeLoadTarget(target_);
        target_ = REQ_NewLoadTarget(url);
        const Protocol *p = PROTO_Choose(request_, target_);
        return p ? p->name : "<none>";
    }
    Request *request_ = nullptr;
    LoadTarget *target_ = nullptr;
};

TEST_F(ChooseTest, BySchemeIgnoringCase)
{
    EXPECT_EQ(Choose("http://h/"), "http");
    EXPECT_EQ(Choose("HTTP://h/"), "http");
    EXPECT_EQ(Choose("Gopher://h/"), "gopher");
    EXPECT_EQ(Choose("mailto:a@b"), "mailto");
    EXPECT_EQ(Choose("tn3270://h"), "tn3270");
    EXPECT_EQ(Choose("abcdefghijklmno:x"), "<none>");   // 15 characters: no such protocol
    EXPECT_EQ(Choose("abcdefghijklmnop:x"), "<none>");  // 16: no scheme at all
    EXPECT_EQ(Choose("no-colon"), "<none>");
    EXPECT_EQ(Choose(""), "<none>");

    // Registration accepts both names, but a scheme is recognised up to 15 characters. The
    // 16-character protocol is therefore in the registry and still cannot be reached through a
    // URL.
    Protocol longName = {"abcdefghijklmno", NoLoad, nullptr};
    Protocol tooLong = {"abcdefghijklmnop", NoLoad, nullptr};
    ASSERT_EQ(PROTO_Register(&longName), 0);
    ASSERT_EQ(PROTO_Register(&tooLong), 0);
    EXPECT_EQ(Choose("abcdefghijklmno:x"), "abcdefghijklmno");
    EXPECT_EQ(Choose("abcdefghijklmnop:x"), "<none>");
    // The registry hands back the registered pointer itself, so these stack objects must be
    // removed before the test returns. Unregistering gives 1 when the entry was found and 0 on the
    // second try.
    EXPECT_EQ(PROTO_Unregister(&tooLong), 1);
    EXPECT_EQ(PROTO_Unregister(&longName), 1);
    EXPECT_EQ(PROTO_Unregister(&longName), 0);
}

TEST_F(ChooseTest, ProxySourceTextAndNewestRegistrationFirst)
{
    // An ftp URL that goes through a proxy is fetched by the http protocol, because the proxy is
    // spoken to in HTTP. Emptying the setting brings the ftp protocol back for the same URL.
    std::strcpy(prefs_->ftpProxy, "fp:80");
    EXPECT_EQ(Choose("ftp://h/f"), "http");
    prefs_->ftpProxy[0] = '\0';
    EXPECT_EQ(Choose("ftp://h/f"), "ftp");

    // This entry has the same name as the built-in one, so comparing names would prove nothing;
    // the checks compare addresses. The newest registration wins until it is removed, then the
    // older one is found again.
    Protocol mine = {"ftp", NoLoad, nullptr};
    ASSERT_EQ(PROTO_Register(&mine), 0);
    Choose("ftp://h/f");
    EXPECT_EQ(PROTO_Choose(request_, target_), &mine);
    EXPECT_EQ(PROTO_Find("FTP"), &mine);
    PROTO_Unregister(&mine);
    EXPECT_NE(PROTO_Choose(request_, target_), &mine);

    // A non-null sourceText outranks the URL's scheme, even when the buffer is empty.
    ByteBuffer source = {};
    request_->sourceText = &source;
    EXPECT_EQ(Choose("http://h/"), "_viewsource_");
    // source is a local and is gone before TearDown frees the Request, so the pointer must not
    // stay behind.
    request_->sourceText = nullptr;
}

struct CacheAnswer {
    int found;
    int readOnly;
    int checked;
    int rule;
};
// The hook lambdas below capture nothing, so the current row's answer reaches them through this
// global.
CacheAnswer g_cacheAnswer;

TEST_F(ChooseTest, DiskCacheByVerifyPolicy)
{
    ProtoCacheHooks hooks = {
        [](const char *, int *readOnly, int *checked) {
            *readOnly = g_cacheAnswer.readOnly;
            *checked = g_cacheAnswer.checked;
            return g_cacheAnswer.found;
        },
        [](const char *) { return g_cacheAnswer.rule; },
    };
    PROTO_SetCacheHooks(&hooks);

    struct Case {
        int enabled;
        int policy;
        uint32_t flags;
        CacheAnswer answer;
        const char *expected;
    };
    // The inner braces are found, readOnly, checked and rule, in that order. Compare the rows that
    // differ in one value: under policy 1 the checked mark turns "http" into "dcache", under
    // policy 2 it does not help, and readOnly wins over policy 2.
    const Case cases[] = {
        {0, 0, 0, {1, 0, 0, 0}, "http"},     // cache off
        {1, 0, 0, {1, 0, 0, 0}, "dcache"},   // policy 0: always from the cache
        {1, 1, 0, {1, 0, 0, 0}, "http"},     // policy 1: first load of the run asks the server
        {1, 1, 0, {1, 0, 1, 0}, "dcache"},   // ... later ones come from the cache
        {1, 2, 0, {1, 0, 1, 0}, "http"},
        {1, 2, 0, {1, 1, 0, 0}, "dcache"},   // read-only caches are never checked
        {1, 0, REQ_FLAG_RELOAD, {1, 0, 1, 0}, "http"},  // a reload never uses it
        {1, 0, 0, {0, 0, 0, 1}, "dcache"},   // a read-only rule's prefix
        {1, 0, 0, {0, 0, 0, 0}, "http"},
    };
    // The settings, flags and cache answer are all written anew for each row, so no row depends on
    // the one before it.
    for (const Case &c : cases) {
        prefs_->diskCacheEnabled = c.enabled;
        prefs_->cacheVerifyPolicy = c.policy;
        request_->flags = c.flags;
        g_cacheAnswer = c.answer;
        EXPECT_EQ(Choose("http://h/doc"), c.expected)
            << "enabled " << c.enabled << " policy " << c.policy << " flags " << c.flags;
    }
}

// ---- Dispatch ----------------------------------------------------------------------

struct Seen {
    // A snapshot of a Request at the moment a load starts. The URL is copied because a retarget
    // replaces the target's text; the other pointers are kept as they are, so tests can check that
    // a moved load got the very same object.
    int method;
    uint32_t flags;
    std::string url;
    const char *postData;
    const char *saveAsName;
    Stream *sink;
    int outputFormat;
    List *conversions;
    int contentType;
};
std::vector<Seen> g_seen;
int g_movesLeft;        // moves the fake protocol makes before it delivers
bool g_alwaysMove;
// When set, a load blocks on its first step, before it is recorded in g_seen.
bool g_blockInLoad;

Seen Record(const Request *r)
{
    // The values are matched to Seen by position, so the order here must follow the order of its
    // fields.
    return {r->method, r->flags, r->target->currentUrl, r->postData, r->saveAsName, r->sink,
            r->outputFormat, r->conversions, r->contentType};
}

// A thread protocol: moves g_movesLeft times, then delivers and leaves
// results on the Request.
int FakeThreadLoad(BrowserWindow *, int state, void **argument)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    // A killed load still writes its outcome, so that whoever started it does not read an unset
    // value.
    if (state == THR_ABORT) {
        *args->outcome = REQ_FAILED;
        return THR_FINISHED;
    }
    if (state == 0 && g_blockInLoad) {
        THR_Block(THR_Current());
        // Hands back a state other than 0, so a resumed call would pass the blocking test and go
        // on to load.
        return 3;
    }
    Request *r = args->request;
    // Recorded before deciding to move or deliver, so loads that end in a move are counted too.
    // One move gives two entries.
    g_seen.push_back(Record(r));
    if (g_alwaysMove || g_movesLeft > 0) {
        --g_movesLeft;
        std::string next = "fake://moved/" + std::to_string(g_seen.size());
        *args->outcome = REQ_RetargetLoadTarget(r->target, next.c_str()) < 0 ? REQ_NO_MEMORY : REQ_MOVED;
        return THR_FINISHED;
    }
    r->contentType = ATOM_Get("text/html");
    r->lastModified = 1234567890123LL;
    // The Request owns its header text, and one from an earlier load may still be there, so it is
    // released before being replaced.
    MEM_Free(r->headText);
    r->headText = STR_Dup("Server: fake\r\n");
    *args->outcome = REQ_DONE;
    return THR_FINISHED;
}

int g_directCalls;
int FakeDirectLoad(Request *r, BrowserWindow *)
{
    ++g_directCalls;
    g_seen.push_back(Record(r));
    // An arbitrary negative result, used to show that the dispatcher passes a direct protocol's
    // return value through unchanged.
    return -403;
}

// Runs loads to their end on real threads. StartLoad makes a single attempt and returns the raw
// outcome word, with a move showing up as REQ_MOVED; LoadWithRedirect follows moves itself and
// returns 1 for success or 0 for failure.
class DispatchTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        g_seen.clear();
        g_movesLeft = 0;
        g_alwaysMove = false;
        g_blockInLoad = false;
        g_directCalls = 0;
        ASSERT_EQ(PROTO_Register(&fake_), 0);
        ASSERT_EQ(PROTO_Register(&direct_), 0);
        request_ = REQ_NewWithFormat(0);
        ASSERT_NE(request_, nullptr);
    }
    void TearDown() override
    {
        // REQ_Free leaves the target alone, although request_ points at it, so the target is freed
        // separately.
        REQ_Free(request_);
        REQ_FreeLoadTarget(target_);
        NetFixture::TearDown();
    }

    void Target(const char *url)
    {
        REQ_FreeLoadTarget(target_);
        target_ = REQ_NewLoadTarget(url);
        // The old target was just freed, so the Request must be pointed at the new one before the
        // next load.
        request_->target = target_;
    }

    // Runs PROTO_StartLoad to the end; returns the outcome word.
    int StartLoad()
    {
        // A value the tests never expect, so an outcome that was not written shows up as a
        // mismatch. The thread writes to this local, which is why the threads must finish before
        // the function returns.
        int outcome = 12345;
        // The arguments are on the heap and are not freed here: the thread owns them once it has
        // been created.
        auto *args = static_cast<LoadArgs *>(MEM_Alloc(sizeof(LoadArgs)));
        args->request = request_;
        args->outcome = &outcome;
        EXPECT_NE(THR_Create(PROTO_StartLoad, args, nullptr), nullptr);
        EXPECT_TRUE(RunThreads());
        return outcome;
    }

    int LoadWithRedirect()
    {
        int result = 12345;
        auto *args = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
        args->request = request_;
        args->result = &result;
        EXPECT_NE(THR_Create(PROTO_LoadWithRedirect, args, nullptr), nullptr);
        EXPECT_TRUE(RunThreads());
        return result;
    }

    Protocol fake_ = {"fake", nullptr, FakeThreadLoad};
    Protocol direct_ = {"direct", FakeDirectLoad, nullptr};
    Request *request_ = nullptr;
    LoadTarget *target_ = nullptr;
};

TEST_F(DispatchTest, ThreadAndDirectProtocols)
{
    Target("fake://h/page");
    EXPECT_EQ(StartLoad(), REQ_DONE);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].method, REQ_METHOD_GET);  // 0 is taken as GET
    EXPECT_EQ(g_seen[0].url, "fake://h/page");
    EXPECT_TRUE(g_reports.empty());

    // The upper-case scheme still finds the protocol registered as "direct".
    Target("DIRECT:thing");
    EXPECT_EQ(StartLoad(), -403);
    EXPECT_EQ(g_directCalls, 1);

    // An empty URL ends the load before the missing output format is filled in. The next real load
    // replaces 0 with "www/present".
    request_->outputFormat = 0;
    Target("");
    EXPECT_EQ(StartLoad(), 0);  // nothing to load
    EXPECT_EQ(request_->outputFormat, 0);
    Target("fake://h/");
    StartLoad();
    EXPECT_STREQ(ATOM_Name(request_->outputFormat), "www/present");
}

TEST_F(DispatchTest, UnsupportedSchemeIsAReportedFailure)
{
    Target("unknown://h/x");
    // The outcome is REQ_DONE although nothing was loaded: the failure has already been reported
    // and is marked by REQ_FLAG_FAILED. A caller of PROTO_StartLoad has to look at the flag as
    // well as the outcome.
    EXPECT_EQ(StartLoad(), REQ_DONE);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].id, 20088);
    EXPECT_EQ(g_reports[0].text1, "unknown://h/x");
    EXPECT_TRUE(request_->flags & REQ_FLAG_FAILED);

    // A built-in scheme whose client is not installed is no better.
    Target("news:alt.test");
    // LoadWithRedirect folds the marked failure into its result, so here it gives 0. The report
    // count is 2 because the one from the first load is still in g_reports.
    EXPECT_EQ(LoadWithRedirect(), 0);
    EXPECT_EQ(ReportCount(20088), 2);

    // The failure mark does not stick to the next load.
    Target("fake://h/");
    EXPECT_EQ(LoadWithRedirect(), 1);
    EXPECT_FALSE(request_->flags & REQ_FLAG_FAILED);
}

TEST_F(DispatchTest, MovedPostBecomesGetWithoutItsBody)
{
    Recorder sinkRecorder;
    Stream *sink = NewRecStream(&sinkRecorder);
    request_->method = REQ_METHOD_POST;
    request_->postData = "a=1&b=2";
    request_->contentType = ATOM_Get("application/x-www-form-urlencoded");
    request_->sink = sink;
    request_->flags = REQ_FLAG_HISTORY;
    Target("fake://h/form#part");
    g_movesLeft = 1;
    EXPECT_EQ(LoadWithRedirect(), 1);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].method, REQ_METHOD_POST);
    EXPECT_STREQ(g_seen[0].postData, "a=1&b=2");
    // Only what belongs to the submission is dropped: method, body and body type. The history flag
    // and the sink stay, since the answer still goes to the same place.
    EXPECT_EQ(g_seen[1].method, REQ_METHOD_GET);
    EXPECT_EQ(g_seen[1].postData, nullptr);
    EXPECT_EQ(g_seen[1].contentType, 0);
    EXPECT_EQ(g_seen[1].url, "fake://moved/1");
    EXPECT_EQ(g_seen[1].flags, REQ_FLAG_HISTORY);
    EXPECT_EQ(g_seen[1].sink, sink);
    // The caller's form Request is ready for the next submission.
    EXPECT_EQ(request_->method, REQ_METHOD_POST);
    // The fake load set "text/html" on the Request it was given, yet the caller's form type
    // survives. For methods other than POST the loaded type does reach the caller, as
    // MovesKeepWhatTheFetchIsFor checks.
    EXPECT_STREQ(ATOM_Name(request_->contentType), "application/x-www-form-urlencoded");
    EXPECT_STREQ(target_->currentFragment, "part");
    // The fake protocol never touches the sink, so the test still owns it.
    STREAM_Free(sink);
}

TEST_F(DispatchTest, MovesKeepWhatTheFetchIsFor)
{
    struct Case {
        int method;
        uint32_t flags;
        const char *saveAs;
        const char *format;
    };
    const Case cases[] = {
        {REQ_METHOD_HEAD, REQ_FLAG_RAW, nullptr, "www/present"},      // HEAD information fetch
        {REQ_METHOD_GET, REQ_FLAG_RAW, "report.zip", "www/unknown"},  // download
        {REQ_METHOD_GET, REQ_FLAG_RELOAD | REQ_FLAG_HISTORY, nullptr, "www/present"},
        {REQ_METHOD_NONE, REQ_FLAG_SOURCE_WINDOW, nullptr, "www/present"},
    };
    for (const Case &c : cases) {
        g_seen.clear();
        request_->method = c.method;
        request_->flags = c.flags | REQ_FLAG_FROM_CACHE;  // a leftover of an earlier load
        request_->saveAsName = c.saveAs;
        request_->outputFormat = ATOM_Get(c.format);
        // Cleared for every row, so the text found after the load must come from this row's load.
        MEM_Free(request_->headText);
        request_->headText = nullptr;
        Target("fake://h/start");
        // Three moves make four loads. The checks start at index 1, the first load that runs on a
        // moved Request.
        g_movesLeft = 3;
        ASSERT_EQ(LoadWithRedirect(), 1);
        ASSERT_EQ(g_seen.size(), 4u);
        for (size_t i = 1; i < g_seen.size(); ++i) {
            const Seen &s = g_seen[i];
            // A method of 0 is turned into GET when a load starts, while HEAD must stay HEAD
            // through all the moves.
            EXPECT_EQ(s.method, c.method == 0 ? REQ_METHOD_GET : c.method) << i;
            // Equal flags also mean that the leftover REQ_FLAG_FROM_CACHE was cleared and not
            // carried along.
            EXPECT_EQ(s.flags, c.flags) << i;
            EXPECT_EQ(s.saveAsName, c.saveAs) << i;
            EXPECT_STREQ(ATOM_Name(s.outputFormat), c.format) << i;
            EXPECT_EQ(s.conversions, request_->conversions) << i;  // the caller's conversions
        }
        // What the last load learned reaches the caller's Request.
        EXPECT_STREQ(request_->headText, "Server: fake\r\n");
        EXPECT_STREQ(ATOM_Name(request_->contentType), "text/html");
        EXPECT_EQ(request_->lastModified, 1234567890123LL);
        EXPECT_EQ(request_->flags, c.flags);
    }
}

TEST_F(DispatchTest, MoveLoopEndsAfterTwentyMoves)
{
    g_alwaysMove = true;
    Target("fake://h/loop");
    EXPECT_EQ(LoadWithRedirect(), 0);
    // The first load plus twenty followed moves makes 21. The last of them moves once more, which
    // is over the limit and ends in a report and a failure. Below, a chain of exactly twenty moves
    // has the same number of loads but succeeds.
    EXPECT_EQ(g_seen.size(), static_cast<size_t>(REQ_MAX_MOVES + 1));
    EXPECT_EQ(ReportCount(NET_TEXT_TOO_MANY_MOVES), 1);
    EXPECT_TRUE(request_->flags & REQ_FLAG_FAILED);

    // Twenty moves are followed.
    g_alwaysMove = false;
    g_seen.clear();
    g_reports.clear();
    g_movesLeft = REQ_MAX_MOVES;
    Target("fake://h/long");
    EXPECT_EQ(LoadWithRedirect(), 1);
    EXPECT_EQ(g_seen.size(), static_cast<size_t>(REQ_MAX_MOVES + 1));
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(DispatchTest, PageLoadOfATargetMovedTooOftenFails)
{
    // Navigation loads again after each 29998 through PROTO_StartLoad.
    Target("fake://h/x");
    g_alwaysMove = true;
    int outcome = 0;
    int loads = 0;
    while ((outcome = StartLoad()) == REQ_MOVED && loads < 100)
        ++loads;
    // 21 attempts end in REQ_MOVED. The next one gives REQ_DONE, which the fake protocol cannot
    // return while g_alwaysMove is set, so it is the dispatcher that refuses the target.
    EXPECT_EQ(loads, REQ_MAX_MOVES + 1);
    EXPECT_EQ(outcome, REQ_DONE);
    EXPECT_TRUE(request_->flags & REQ_FLAG_FAILED);
    ASSERT_EQ(ReportCount(NET_TEXT_TOO_MANY_MOVES), 1);
}

TEST_F(DispatchTest, KilledWhileMovedFreesTheMovedRequest)
{
    Target("fake://h/a");
    g_movesLeft = 1;
    int result = 12345;
    auto *args = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
    args->request = request_;
    args->result = &result;
    Thread *thread = THR_Create(PROTO_LoadWithRedirect, args, nullptr);
    // Run until the first load moved and the second one is under way.
    for (int i = 0; i < 100 && g_seen.size() < 1; ++i)
        THR_RunOnce();
    // Switched on after the first load was recorded, so it is the second load, running on the
    // moved Request, that stops in its first step.
    g_blockInLoad = true;
    RunThreads();
    ASSERT_TRUE(THR_IsAlive(thread));
    // The kill arrives while the inner load is blocked. The result must still be written, as 0,
    // and the moved Request released.
    THR_Kill(thread);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(request_->method, REQ_METHOD_GET);  // set when its own load started
    // The moved Request shared this list, so freeing it must leave the caller's 14 conversions in
    // place.
    EXPECT_EQ(LIST_Count(request_->conversions), 14);
}

TEST_F(DispatchTest, RedirectUnderMemoryFailure)
{
    for (long n = 0; n < 30; ++n) {
        g_seen.clear();
        g_reports.clear();
        g_movesLeft = 2;
        Target("fake://h/m");
        int result = 12345;
        auto *args = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
        args->request = request_;
        args->result = &result;
        Thread *thread = THR_Create(PROTO_LoadWithRedirect, args, nullptr);
        ASSERT_NE(thread, nullptr);
        // Injection starts after the arguments and the thread exist, so the failures fall within
        // the load itself.
        MEM_FailAfter(n);
        EXPECT_TRUE(RunThreads());
        long failures = MEM_InjectedFailures();
        MEM_FailAfter(-1);
        // With no injected failure the load had all the memory it asked for and must succeed.
        // After a failure both results are allowed: the fake protocol, for one, reports REQ_DONE
        // even if its copy of the header text could not be made.
        if (failures == 0) {
            EXPECT_EQ(result, 1);
        } else {
            EXPECT_TRUE(result == 0 || result == 1) << n;
        }
        MEM_Free(request_->headText);
        request_->headText = nullptr;
    }
}

TEST_F(DispatchTest, SourceViewPutsTheWholeTextAsOneBlock)
{
    Recorder r;
    request_->sink = NewRecStream(&r);
    request_->outputFormat = ATOM_Get("*/*");
    ByteBuffer source;
    ASSERT_EQ(BUF_Init(&source), 0);
    // The length is 11 bytes, with CR and LF counting one each: 3 + 1 + 2 + 1 + 4. The line break
    // must come out unchanged.
    BUF_Write(&source, "<p>a\r\nb</p>", 11);
    request_->sourceText = &source;
    Target("http://h/page");
    EXPECT_EQ(StartLoad(), REQ_DONE);
    EXPECT_EQ(r.data, "<p>a\r\nb</p>");
    EXPECT_EQ(r.blocks.size(), 1u);
    // Showing the source frees the sink, so every further load in this test needs a new stream.
    EXPECT_EQ(r.frees, 1);
    EXPECT_EQ(request_->flags & REQ_FLAG_FAILED, 0u);

    // A stream that refuses the text fails the request; it reports that
    // itself when freed.
    Recorder refusing;
    // Refuses from the very first write.
    refusing.refuseAt = 0;
    request_->sink = NewRecStream(&refusing);
    EXPECT_EQ(StartLoad(), REQ_DONE);
    EXPECT_EQ(refusing.frees, 1);
    EXPECT_NE(request_->flags & REQ_FLAG_FAILED, 0u);

    // The last stream has been freed, so the pointer must not be used again. Without a sink the
    // outcome itself is REQ_FAILED, unlike a refusal, which gives REQ_DONE and the failure flag.
    request_->sink = nullptr;
    EXPECT_EQ(StartLoad(), REQ_FAILED);  // no stream for it
    request_->sourceText = nullptr;
    BUF_Release(&source);
}

}  // namespace
