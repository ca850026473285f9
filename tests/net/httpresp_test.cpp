// Judging HTTP responses: status actions, header application, moves, dates.
#include "net/httpresp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "net/httpmsg.h"
#include "net/url.h"
#include "tests/net/net_fakes.h"

using namespace nettest;

namespace {

// An atom without text becomes an empty string, because building a std::string from NULL is
// undefined.
std::string Name(int atom)
{
    const char *name = ATOM_Name(atom);
    return name ? name : "";
}

// ---- Dates -------------------------------------------------------------------------

// The C library's time zone; NULL removes the setting.
void SetZone(const char *zone)
{
#ifdef _WIN32
    _putenv_s("TZ", zone ? zone : "");
    _tzset();
#else
    if (zone)
        setenv("TZ", zone, 1);
    else
        unsetenv("TZ");
    // The C library takes over a changed TZ when tzset is called; the environment alone could
    // leave the time functions on the old zone.
    tzset();
#endif
}

class DateTest : public ::testing::Test {
protected:
    // Local time is the zone's: with UTC the seconds are those of the text.
    void SetUp() override
    {
        // The text is copied before SetZone runs, since the pointer from getenv may go stale once
        // the environment changes. hadZone_ keeps an unset TZ apart from an empty one.
        const char *zone = std::getenv("TZ");
        hadZone_ = zone != nullptr;
        saved_ = zone ? zone : "";
        SetZone("UTC0");
    }
    void TearDown() override { SetZone(hadZone_ ? saved_.c_str() : nullptr); }
    std::string saved_;
    bool hadZone_ = false;
};

// The results count seconds from 1 January 1970 UTC. For the two-digit year, 70 gives 1900 + 70 =
// 1970, and 2 January is one day in: 24 * 3600 = 86400.
TEST_F(DateTest, TheThreeFormsGiveTheSameSecond)
{
    const long long nov6 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char *text;
        long long seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},      // RFC 1123
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},     // RFC 850
        {"Sun Nov  6 08:49:37 1994", nov6},           // asctime
        {"06 NOVEMBER 1994 08:49:37", nov6},          // month by its first letters
        {"Friday, 02-Jan-70 00:00:00 GMT", 86400},    // two digits: 1900 + the number
        {"Tue, 19 Jan 2038 03:14:07 GMT", 2147483647},  // the last 32-bit second
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.seconds, HTTP_ParseDate(c.text)) << c.text;
}

// Zero stands for no date. The upper limit is that of a signed 32-bit count: 03:14:07 on 19
// January 2038 is 2147483647 and is accepted above, while one second later is refused. The year 05
// is read as 1905, before 1970, and so gives zero too.
TEST_F(DateTest, TextsThatAreNoDateGiveZero)
{
    const char *cases[] = {
        nullptr,
        "",
        "yesterday",
        "Sun, 06 Nov 1994",                 // no time
        "Sun, 06 Nov 1994 08:49 GMT",       // no seconds
        "Sun, 06 Foo 1994 08:49:37 GMT",    // no such month
        "Sun Nov  6 08:49:37",              // asctime without the year
        "Sun, 31 Apr 1994 08:49:37 GMT",    // no such day
        "Sun, 06 Nov 1994 24:00:00 GMT",    // no such hour
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Tue, 19 Jan 2038 03:14:08 GMT",    // past 32-bit calendar time
        "Thu, 01 Jan 1960 00:00:00 GMT",    // before it
        "Sun, 06-Nov-05 08:49:37 GMT",      // 1905
        "Sun, 0000000000006 Nov 1994 08:49:37 GMT",
    };
    for (const char *text : cases)
        EXPECT_EQ(0, HTTP_ParseDate(text)) << (text ? text : "NULL");
}

// ---- Status lines and actions -------------------------------------------------------

TEST(HttpStatusCode, NumberAfterTheFirstWord)
{
    // The number has to be the second word: in "HTTP/1.0 OK 200" that word is OK, so the result is
    // 0 although a number follows. Runs of blanks between the words do not matter.
    const std::pair<const char *, long> cases[] = {
        {"HTTP/1.0 200 OK", 200},
        {"HTTP/1.1   404   Not Found", 404},
        {"http/1.0 301", 301},
        {"HTTP/1.0", 0},
        {"HTTP/1.0 OK 200", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.second, HTTP_StatusCode(c.first)) << (c.first ? c.first : "NULL");
}

// Gives HTTP_MapStatus a request whose target has already moved once, so the URL first asked for
// and the current one differ and a report shows which of the two it names.
class MapStatusTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        target_ = REQ_NewLoadTarget("http://host/asked");
        ASSERT_NE(nullptr, target_);
        ASSERT_EQ(0, REQ_RetargetLoadTarget(target_, "http://host/moved-to"));
        request_.target = target_;
    }
    void TearDown() override
    {
        REQ_FreeLoadTarget(target_);
        NetFixture::TearDown();
    }
    LoadTarget *target_ = nullptr;
    Request request_ = {};
};

// With the preference off, 404 ends the load with DONE and report 20067; with it on, 404 is
// DELIVER and nothing is reported. Moves, 401 and 402 act alike either way. The rows 299, 300,
// 399, 400 and 599 pin the ends of the ranges; 100, 600 and 0 lie outside them and share the
// report of 410.
TEST_F(MapStatusTest, ActionsAndReportsWithServerErrorsShownOrNot)
{
    struct Case {
        long status;
        int actionOff;  // "Show Server Errors" off
        int reportOff;  // text reported then, 0 none
        int actionOn;
    } cases[] = {
        {200, HTTP_ACTION_DELIVER, 0, HTTP_ACTION_DELIVER},
        {203, HTTP_ACTION_DELIVER, 0, HTTP_ACTION_DELIVER},
        {204, HTTP_ACTION_DONE, 20068, HTTP_ACTION_DELIVER},
        {299, HTTP_ACTION_DELIVER, 0, HTTP_ACTION_DELIVER},
        {300, HTTP_ACTION_MOVED, 0, HTTP_ACTION_MOVED},
        {304, HTTP_ACTION_MOVED, 0, HTTP_ACTION_MOVED},
        {399, HTTP_ACTION_MOVED, 0, HTTP_ACTION_MOVED},
        {400, HTTP_ACTION_DONE, 20065, HTTP_ACTION_DELIVER},
        {401, HTTP_ACTION_AUTHENTICATE, 0, HTTP_ACTION_AUTHENTICATE},
        {402, HTTP_ACTION_PAY, 0, HTTP_ACTION_PAY},
        {403, HTTP_ACTION_DONE, 20066, HTTP_ACTION_DELIVER},
        {404, HTTP_ACTION_DONE, 20067, HTTP_ACTION_DELIVER},
        {410, HTTP_ACTION_DONE, 20064, HTTP_ACTION_DELIVER},
        {500, HTTP_ACTION_DONE, 20069, HTTP_ACTION_DELIVER},
        {599, HTTP_ACTION_DONE, 20069, HTTP_ACTION_DELIVER},
        {100, HTTP_ACTION_DONE, 20064, HTTP_ACTION_DELIVER},
        {600, HTTP_ACTION_DONE, 20064, HTTP_ACTION_DELIVER},
        {0, HTTP_ACTION_DONE, 20064, HTTP_ACTION_DELIVER},
    };
    for (const Case &c : cases) {
        // Reports pile up in g_reports, so they are cleared before both calls; one left from the
        // first would count against the second.
        g_reports.clear();
        prefs_->showServerErrors = 0;
        EXPECT_EQ(c.actionOff, HTTP_MapStatus(nullptr, c.status, &request_)) << c.status;
        if (c.reportOff) {
            ASSERT_EQ(1u, g_reports.size()) << c.status;
            EXPECT_EQ(c.reportOff, g_reports[0].id) << c.status;
            // The report names the URL that was asked for, not the one the target has since moved
            // to.
            EXPECT_EQ("http://host/asked", g_reports[0].text1) << c.status;
        } else {
            EXPECT_TRUE(g_reports.empty()) << c.status;
        }
        g_reports.clear();
        prefs_->showServerErrors = 1;
        EXPECT_EQ(c.actionOn, HTTP_MapStatus(nullptr, c.status, &request_)) << c.status;
        EXPECT_TRUE(g_reports.empty()) << c.status;
    }
}

// ---- Response headers ------------------------------------------------------------------

// .gif is a registered binary type and a name without suffix plain text;
// other suffixes are unknown.
int FakeSuffixType(const char *url, int *encoding)
{
    std::string text = url;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    // For pic.gif, seven characters, the comparison below starts at index 3; a bare .gif is too
    // short for it and counts as unknown.
    std::string name = text.substr(text.rfind('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0) {
        *encoding = ATOM_Get("binary");
        return ATOM_Get("image/gif");
    }
    if (!name.empty() && name.find('.') == std::string::npos) {
        *encoding = ATOM_Get("8bit");
        return ATOM_Get("text/plain");
    }
    // Zero means no guess, and *encoding is not written on this path. An empty name, from a URL
    // ending in a slash, comes here too.
    return 0;
}

// Runs HTTP_ApplyResponseHeaders with the suffix lookup replaced by FakeSuffixType. That hook is
// not part of the fixture, so TearDown has to reset it or the fake would reach later tests.
class ResponseHeadersTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        HTTP_SetTypeFromSuffix(FakeSuffixType);
    }
    void TearDown() override
    {
        HTTP_SetTypeFromSuffix(nullptr);
        HDR_Free(block_);
        REQ_FreeLoadTarget(target_);
        NetFixture::TearDown();
    }

    // Applies the headers to a Request for the URL; the type's name.
    std::string Apply(const char *url, std::vector<std::pair<const char *, const char *>> headers,
                      int proxied = 0)
    {
        // The previous headers and target go first; both are NULL on the first call. request_ is
        // not reset, so values from an earlier Apply stay in it and a test can see whether a
        // response without that header clears them.
        HDR_Free(block_);
        block_ = static_cast<HeaderBlock *>(MEM_Alloc(sizeof(HeaderBlock)));
        for (const auto &h : headers)
            HDR_NewHeader(block_, h.first, h.second);
        REQ_FreeLoadTarget(target_);
        target_ = REQ_NewLoadTarget(url);
        request_.target = target_;
        // The tests expect 0 or 1 here, so a call that forgets to write the flag is noticed.
        known_ = -1;
        return Name(HTTP_ApplyResponseHeaders(&request_, block_, proxied, &known_));
    }

    HeaderBlock *block_ = nullptr;
    LoadTarget *target_ = nullptr;
    Request request_ = {};
    int known_ = -1;
};

TEST_F(ResponseHeadersTest, KeepAliveOnlyWhenTheServerSaysKeepAlive)
{
    const std::pair<const char *, int> cases[] = {
        {"Keep-Alive", 1}, {"keep-alive", 1}, {"close", 0}, {"Keep-Alive, close", 0},
    };
    for (const auto &c : cases) {
        // The flag starts as the opposite of the expected answer, so the call has to write it. For
        // "Keep-Alive, close" it starts at 1 and must become 0: finding the word in the value is
        // not enough.
        request_.keepAlive = 1 - c.second;
        Apply("http://h/p.html", {{"Connection", c.first}});
        EXPECT_EQ(c.second, request_.keepAlive) << c.first;
    }
    request_.keepAlive = 1;
    Apply("http://h/p.html", {});
    EXPECT_EQ(0, request_.keepAlive);
    Apply("http://h/p.html", {{"Connection", "close"}, {"connection", "Keep-Alive"}});
    EXPECT_EQ(1, request_.keepAlive);
}

TEST_F(ResponseHeadersTest, TypeCharsetAndBoundary)
{
    // The type comes back in lower case while the charset keeps the header's spelling. The quotes
    // around the boundary are removed, and the blank inside it stays.
    EXPECT_EQ("text/html",
              Apply("http://h/p", {{"Content-Type", "Text/HTML; Charset=UTF-8; boundary=\"b 1\""}}));
    EXPECT_EQ("UTF-8", Name(request_.charset));
    EXPECT_EQ("b 1", Name(request_.boundary));
    EXPECT_EQ("text/html", Name(request_.contentType));

    EXPECT_EQ("image/gif", Apply("http://h/p", {{"content-type", "image/gif"}}));
    // Nothing of the previous response may leak into this one: without a charset parameter a
    // default replaces UTF-8, and without a boundary the field is 0.
    EXPECT_EQ("iso-8859-1", Name(request_.charset));
    EXPECT_EQ(0, request_.boundary);

    std::snprintf(prefs_->defaultCharset, sizeof prefs_->defaultCharset, "%s", "windows-1252");
    Apply("http://h/p", {{"Content-Type", "text/plain"}});
    EXPECT_EQ("windows-1252", Name(request_.charset));
}

// The known flag tells a length of zero from no length: "0" gives known 1 and length 0, while a
// missing or unusable header gives 0 for both. 2147483647 is the largest int32_t and is taken;
// 2147483648 is one too many and counts as unknown instead of wrapping.
TEST_F(ResponseHeadersTest, ContentLengthIsKnownOnlyWhenItIsALength)
{
    struct Case {
        const char *value;  // NULL: no header
        int known;
        int32_t length;
    } cases[] = {
        {"42", 1, 42},          {"0", 1, 0},           {" 7 ", 1, 7},
        {"2147483647", 1, 2147483647},
        {"2147483648", 0, 0},   {"-5", 0, 0},          {"12abc", 0, 0},
        {"99999999999999999999", 0, 0},                {nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        request_.contentLength = 99;
        if (c.value)
            Apply("http://h/p.html", {{"Content-Length", c.value}});
        else
            Apply("http://h/p.html", {});
        EXPECT_EQ(c.known, known_) << (c.value ? c.value : "none");
        EXPECT_EQ(c.length, request_.contentLength) << (c.value ? c.value : "none");
    }
}

TEST_F(ResponseHeadersTest, DatesAndEncoding)
{
    Apply("http://h/p.html", {{"Content-Type", "text/html"},
                              {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"},
                              {"Expires", "never"},
                              {"Content-Transfer-Encoding", "8bit"}});
    EXPECT_EQ(HTTP_ParseDate("Sun, 06 Nov 1994 08:49:37 GMT"), request_.lastModified);
    // Were the date unreadable, both sides of the comparison above would be 0 and still agree, so
    // this check is needed as well.
    EXPECT_NE(0, request_.lastModified);
    EXPECT_EQ(0, request_.expires);
    EXPECT_EQ("8bit", Name(request_.encoding));

    request_.lastModified = 5;
    Apply("http://h/p.html", {{"Content-Type", "text/html"}});
    EXPECT_EQ(0, request_.lastModified);
    EXPECT_EQ(0, request_.encoding);
}

// The suffix counts when no type was sent, and for a proxied response also when the type is
// text/plain or application/octet-stream. A guess that is used brings its encoding along: proxied
// pic.gif with text/plain becomes image/gif and binary, although the header said 7bit. For
// file.xyz without a type there is no guess, and the header's 7bit is dropped as well.
TEST_F(ResponseHeadersTest, SuffixGuessWithoutTypeAndForProxiedVagueTypes)
{
    struct Case {
        const char *url;
        const char *type;  // NULL: no Content-Type
        int proxied;
        const char *expected;
        const char *encoding;
    } cases[] = {
        {"http://h/pic.gif", nullptr, 0, "image/gif", "binary"},
        {"http://h/readme", nullptr, 0, "text/plain", "8bit"},
        {"http://h/file.xyz", nullptr, 0, "application/octet-stream", ""},
        {"http://h/pic.gif", "text/plain", 1, "image/gif", "binary"},
        {"http://h/pic.gif", "application/octet-stream", 1, "image/gif", "binary"},
        {"http://h/pic.gif", "text/plain", 0, "text/plain", "7bit"},
        {"http://h/pic.gif", "text/html", 1, "text/html", "7bit"},
        // The guess is as vague: type and encoding stay.
        {"http://h/file.xyz", "text/plain", 1, "text/plain", "7bit"},
        {"http://h/readme", "application/octet-stream", 1, "application/octet-stream", "7bit"},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<const char *, const char *>> headers = {
            {"Content-Transfer-Encoding", "7bit"}};
        if (c.type)
            headers.push_back({"Content-Type", c.type});
        EXPECT_EQ(c.expected, Apply(c.url, headers, c.proxied)) << c.url << " " << c.proxied;
        EXPECT_EQ(c.encoding, Name(request_.encoding)) << c.url << " " << c.proxied;
    }
}

TEST_F(ResponseHeadersTest, LocationIsLeftToTheMove)
{
    Apply("http://h/p.html", {{"Content-Type", "text/html"}, {"Location", "http://elsewhere/"}});
    EXPECT_STREQ("http://h/p.html", target_->currentUrl);
    EXPECT_EQ(0, target_->moves);
}

// In a POST contentType describes the body being sent, so the type of the answer is handed back as
// the result and must not overwrite the field.
TEST_F(ResponseHeadersTest, PostKeepsTheTypeOfTheBodyItSends)
{
    int form = ATOM_Get("application/x-www-form-urlencoded");
    request_.method = REQ_METHOD_POST;
    request_.contentType = form;
    EXPECT_EQ("text/html", Apply("http://h/cgi", {{"Content-Type", "text/html"}}));
    EXPECT_EQ(form, request_.contentType);
}

// ---- Moves -------------------------------------------------------------------------------

TEST(HttpResolveMove, RelativeLocationsAreReadAgainstTheMovedUrl)
{
    struct Case {
        const char *location;
        int result;
        const char *target;
    } cases[] = {
        {"http://other/x.html", HTTP_MOVE_OK, "http://other/x.html"},
        {"/b", HTTP_MOVE_OK, "http://h:81/b"},
        {"c.html#part", HTTP_MOVE_OK, "http://h:81/a/c.html#part"},
        {"ftp://h/pub", HTTP_MOVE_OK, "ftp://h/pub"},
        {"news:comp.x", HTTP_MOVE_OK, "news:comp.x"},
        {"file:///c:/x", HTTP_MOVE_REFUSED, "file:///c:/x"},
        {"FILE:///c|/autoexec.bat", HTTP_MOVE_REFUSED, nullptr},
        {"mailto:a@b", HTTP_MOVE_REFUSED, nullptr},
        {"telnet://h", HTTP_MOVE_REFUSED, nullptr},
        {"rlogin://h", HTTP_MOVE_REFUSED, nullptr},
        {"tn3270://h", HTTP_MOVE_REFUSED, nullptr},
    };
    // The base has a port and a directory: /b replaces the whole path but keeps port 81, and
    // c.html#part replaces just the last name, x.html, and keeps its fragment.
    for (const Case &c : cases) {
        char *target = nullptr;
        EXPECT_EQ(c.result, HTTP_ResolveMove(c.location, "http://h:81/a/x.html", &target))
            << c.location;
        // A refused move still hands back its address, which the caller has to free like an
        // accepted one.
        ASSERT_NE(nullptr, target) << c.location;
        if (c.target) {
            EXPECT_STREQ(c.target, target);
        }
        MEM_Free(target);
    }
    std::string tooLong = "http://h/" + std::string(URL_MAX_LENGTH, 'x');
    // The pointer starts at a value that is not NULL and is not followed, so the check below
    // proves that the call itself cleared it.
    char *target = reinterpret_cast<char *>(1);
    EXPECT_EQ(HTTP_MOVE_TOO_LONG, HTTP_ResolveMove(tooLong.c_str(), "http://h/", &target));
    EXPECT_EQ(nullptr, target);
    // Short itself, too long once read against the moved URL.
    std::string base = "http://h/" + std::string(URL_MAX_LENGTH - 12, 'd') + "/x";
    // The base has 9 + (URL_MAX_LENGTH - 12) + 2 characters, one below the limit. Replacing its
    // final x with the 11 characters of longer-name makes URL_MAX_LENGTH + 9.
    target = reinterpret_cast<char *>(1);
    EXPECT_EQ(HTTP_MOVE_TOO_LONG, HTTP_ResolveMove("longer-name", base.c_str(), &target));
    EXPECT_EQ(nullptr, target);
}

}  // namespace
