#include "net/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem.h"

namespace {

// Owns a result of URL_Parse / URL_Escape.
struct Owned {
    char *text;
    explicit Owned(char *t) : text(t) {}
    ~Owned() { MEM_Free(text); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

std::string Parse(const char *url, const char *base, int flags = URL_PART_ALL)
{
    Owned r(URL_Parse(url, base, flags));
    return r.text ? std::string(r.text) : std::string("<NULL>");
}

struct ParseCase {
    const char *url;
    const char *base;
    int flags;
    const char *expected;
};

const ParseCase kParseCases[] = {
    // relative forms; the base's query never takes part in the cut
    {"b.html", "http://h/dir/a.html", 31, "http://h/dir/b.html"},
    {"b.html", "http://h/dir/a.html?x=1/y", 31, "http://h/dir/b.html"},
    {"../c.html", "http://h/d1/d2/a.html", 31, "http://h/d1/c.html"},
    {"../../../c", "http://h/a/b", 31, "http://h/c"},
    {"./././c", "http://h/a/", 31, "http://h/a/c"},
    {"..", "http://h/a/b/c", 31, "http://h/a/"},
    {".", "http://h/a/b", 31, "http://h/a/"},
    {"/abs?q", "http://h/a/b?x", 31, "http://h/abs?q"},
    {"x.html", "http://h", 31, "http://h/x.html"},
    {"../x", "http://h", 31, "http://h/x"},
    {"//other/x", "http://h/y", 31, "http://other/x"},
    {"//other", "http://h/y#f", 31, "http://other/"},
    {"", "http://h/p?q", 31, "http://h/p?q"},
    // dot removal must not turn a path into a host
    {".//evil/x", "file:/", 31, "file:/.//evil/x"},
    {".//x", "http://h/", 31, "http://h//x"},
    // a link that is only a query replaces the base's query, not its name
    {"?page=2", "http://h/d/list?page=1", 31, "http://h/d/list?page=2"},
    // the query of a link is data, not path
    {"x?a=/../b", "http://h/d/p", 31, "http://h/d/x?a=/../b"},
    // a ':' after a non-scheme character does not make a scheme
    {"find?q=a:b", "http://h/d/p", 31, "http://h/d/find?q=a:b"},
    {"1x:y", "http://h/d/p", 31, "http://h/d/1x:y"},
    {"x-y+z.1:foo", "http://h/d/p", 31, "x-y+z.1:foo"},
    {"mailto:joe@x", "http://h/a", 31, "mailto:joe@x"},
    {"news:comp.os", "", 31, "news:comp.os"},
    {"http:x.html", "http://h/d/p", 31, "http://h/d/x.html"},
    // default ports; schemes ignore case and come out in lower case
    {"http://h:80/x", "", 31, "http://h/x"},
    {"gopher://h:70/", "", 31, "gopher://h/"},
    {"http://h:81/x", "", 31, "http://h:81/x"},
    {"HTTP://h:80/x", "", 31, "http://h/x"},
    {"GoPher://h:70/", "", 31, "gopher://h/"},
    {"x", "HTTP://h:80/a", 31, "http://h/x"},
    {"Http:x.html", "http://h/d/p", 31, "http://h/d/x.html"},
    {"Mailto:joe@x", "", 31, "mailto:joe@x"},
    {"HTTP://h/x", "", URL_PART_SCHEME, "http"},
    {"gopher://h:80/", "", 31, "gopher://h:80/"},
    {"http://h:70/", "", 31, "http://h:70/"},
    {"x", "http://h:80/a", 31, "http://h/x"},
    // a trailing dot names the same host; its port stays
    {"http://h.:81/x", "", 31, "http://h:81/x"},
    {"http://h./x", "", 31, "http://h/x"},
    {"http://h.:80/", "", 31, "http://h/"},
    {"http://h.:81/x", "", URL_PART_HOST, "h:81"},
    {"ftp://u:p@h.:21/x", "", URL_PART_HOST, "u:p@h:21"},
    {"http://./x", "", 31, "http://./x"},
    // host text is kept as written; a differently written host is another one
    {"http://WWW.Example.COM/A", "", 31, "http://WWW.Example.COM/A"},
    {"http://h/x", "http://h/y#z", 31, "http://h/x#z"},
    {"http://H/x", "http://h/y#z", 31, "http://H/x"},
    // a host ends at a query as well as at a path
    {"http://h", "", 31, "http://h/"},
    {"http://h?q=1", "", 31, "http://h/?q=1"},
    // fragments: everything after the first '#'; the base's one is inherited
    {"#frag", "http://h/p", 31, "http://h/p#frag"},
    {"x.html", "http://h/p#sec", 31, "http://h/x.html#sec"},
    {"p#a#b", "", URL_PART_FRAGMENT, "a#b"},
    {"x#a#b", "http://h/d/p", 31, "http://h/d/x#a#b"},
    {"c#/../x", "http://h/a/b", 31, "http://h/a/c#/../x"},
    {"ftp://other/x", "http://h/y#z", 31, "ftp://other/x"},
    // part selections
    {"http://h:81/x?q#f", "", URL_PART_HOST, "h:81"},
    {"http://h:81/x?q#f", "", URL_PART_SCHEME, "http"},
    {"x", "", URL_PART_SCHEME, ""},
    {"http://h/x?q#f", "", 25, "http://h"},
    {"http://h/x?q#f", "", 5, "/x?q"},
    {"http://h/x?q#f", "", 4, "x?q"},
    {"http://h/x?q#f", "", 7, "/x?q#f"},
    {"", "", 4, "/"},
    {"", "", 31, "/"},
    {"b", "dir/a", 31, "b"},
};

TEST(UrlParse, CombinesWithBase)
{
    for (const ParseCase &c : kParseCases) {
        SCOPED_TRACE(std::string(c.url) + " | " + c.base + " | " + std::to_string(c.flags));
        EXPECT_EQ(Parse(c.url, c.base, c.flags), c.expected);
    }
}

TEST(UrlParse, LeavesInputsAloneAndTakesNullAsEmpty)
{
    char url[] = "../x#f";
    char base[] = "http://h:80/a/b/c";
    Owned r(URL_Parse(url, base, URL_PART_ALL));
    ASSERT_NE(r.text, nullptr);
    EXPECT_STREQ(r.text, "http://h/a/x#f");
    EXPECT_STREQ(url, "../x#f");
    EXPECT_STREQ(base, "http://h:80/a/b/c");

    EXPECT_EQ(Parse(nullptr, "http://h/a", 31), "http://h/a");
    EXPECT_EQ(Parse("x", nullptr, 31), "x");
}

TEST(UrlParse, ResultIsStableWhenParsedAgain)
{
    for (const ParseCase &c : kParseCases) {
        if (c.flags != URL_PART_ALL)
            continue;
        std::string once = Parse(c.url, c.base);
        SCOPED_TRACE(once);
        EXPECT_EQ(Parse(once.c_str(), ""), once);
    }
}

TEST(UrlParse, OverLongTextFailsInsteadOfBeingCut)
{
    const std::string root = "http://h/";
    std::string longest = root + std::string(URL_MAX_LENGTH - root.size(), 'a');
    std::string tooLong = longest + "a";
    int error = -1;

    Owned ok(URL_Parse(longest.c_str(), "", URL_PART_ALL, &error));
    ASSERT_NE(ok.text, nullptr);
    EXPECT_EQ(ok.text, longest);
    EXPECT_EQ(error, URL_OK);

    Owned url(URL_Parse(tooLong.c_str(), "", URL_PART_ALL, &error));
    EXPECT_EQ(url.text, nullptr);
    EXPECT_EQ(error, URL_ERROR_TOO_LONG);

    error = -1;
    Owned base(URL_Parse("x", tooLong.c_str(), URL_PART_ALL, &error));
    EXPECT_EQ(base.text, nullptr);
    EXPECT_EQ(error, URL_ERROR_TOO_LONG);

    // each input fits, the combination does not
    std::string dir = root + std::string(600, 'd') + "/";
    std::string rel(600, 'r');
    error = -1;
    Owned joined(URL_Parse(rel.c_str(), dir.c_str(), URL_PART_ALL, &error));
    EXPECT_EQ(joined.text, nullptr);
    EXPECT_EQ(error, URL_ERROR_TOO_LONG);

    // a combination that only shrinks below the limit once simplified
    std::string up;
    for (int i = 0; i < 200; ++i)
        up += "../";
    up += "x";
    Owned climbed(URL_Parse(up.c_str(), dir.c_str(), URL_PART_ALL, &error));
    ASSERT_NE(climbed.text, nullptr);
    EXPECT_STREQ(climbed.text, "http://h/x");
}

TEST(UrlParse, OutOfMemoryIsAnOrdinaryResult)
{
    int error = -1;
    MEM_FailAfter(0);
    char *r = URL_Parse("b", "http://h/a", URL_PART_ALL, &error);
    MEM_FailAfter(-1);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(error, URL_ERROR_NO_MEMORY);

    // the result is still whole when only giving back the slack fails
    MEM_FailAfter(1);
    Owned kept(URL_Parse("b", "http://h/a", URL_PART_ALL, &error));
    MEM_FailAfter(-1);
    ASSERT_NE(kept.text, nullptr);
    EXPECT_STREQ(kept.text, "http://h/b");
    EXPECT_EQ(error, URL_OK);
}

struct SimplifyCase {
    const char *text;
    const char *expected;
};

TEST(UrlSimplify, RemovesDotSegments)
{
    const SimplifyCase cases[] = {
        {"/./x/./y", "/./x/y"},
        {"a/b/../c", "a/c"},
        {"a/b/c/../../d", "a/d"},
        {"a/./././b", "a/b"},
        {"a/b/./../c", "a/c"},
        {"http://h/../c", "http://h/c"},
        {"http://h/a/../../c", "http://h/c"},
        {"http://h/..", "http://h/"},
        {"/a/../../b", "/../b"},
        {"../../x", "../../x"},
        {"x/../y", "x/../y"},  // nothing before it to remove
        {"a/../../b/../c", "a/../../c"},
        // a trailing dot segment still names a directory
        {"a/b/..", "a/"},
        {"a/b/.", "a/b/"},
        {"/x/..", "/"},
        // queries and fragments are data
        {"a/b/../c?x=/../y#/./z", "a/c?x=/../y#/./z"},
        {"a/b/..?q", "a/?q"},
        {"a/.b/..c/x", "a/.b/..c/x"},
        {"", ""},
    };
    for (const SimplifyCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string buffer = c.text;
        URL_Simplify(buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.expected);
        std::string again = buffer.c_str();
        URL_Simplify(again.data());
        EXPECT_STREQ(again.c_str(), buffer.c_str());
    }
    URL_Simplify(nullptr);
}

struct EscapeCase {
    const char *text;
    int mask;
    char extra;
    const char *expected;
};

TEST(UrlEscape, EscapesWhatNoClassOfTheMaskHolds)
{
    const EscapeCase cases[] = {
        {"a b/c", URL_CLASS_PLUS, 0, "a%20b%2Fc"},
        {"a b/c", URL_CLASS_PATH, 0, "a%20b/c"},
        {"Az09*-.@_+/~", URL_CLASS_WORD, 0, "Az09*-.@_%2B%2F%7E"},
        {"Az09*-.@_+/~", URL_CLASS_PLUS, 0, "Az09*-.@_+%2F%7E"},
        {"Az09*-.@_+/~", URL_CLASS_PATH, 0, "Az09*-.@_+/%7E"},
        {"!\"#$%&'(),:;<=>?[\\]^`{|}", URL_CLASS_PATH, 0,
         "%21%22%23%24%25%26%27%28%29%2C%3A%3B%3C%3D%3E%3F%5B%5C%5D%5E%60%7B%7C%7D"},
        {"\x01\x1f\x7f\x80\xff", URL_CLASS_PATH, 0, "%01%1F%7F%80%FF"},
        {"C:|/x y", URL_CLASS_PATH, '|', "C%3A|/x%20y"},
        {"a\xe9", URL_CLASS_PATH, '\xe9', "a\xe9"},
        {"ab", 0, 0, "%61%62"},
        {"", URL_CLASS_PATH, 0, ""},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.text);
        Owned r(URL_Escape(c.text, c.mask, c.extra));
        ASSERT_NE(r.text, nullptr);
        EXPECT_STREQ(r.text, c.expected);
    }
    EXPECT_EQ(URL_Escape(nullptr, URL_CLASS_PATH, 0), nullptr);
}

TEST(UrlEscape, OutOfMemoryGivesNull)
{
    MEM_FailAfter(0);
    char *r = URL_Escape("a b", URL_CLASS_PATH, 0);
    MEM_FailAfter(-1);
    EXPECT_EQ(r, nullptr);
}

TEST(UrlEscape, UnescapeRestoresEveryByte)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    for (int mask : {0, int(URL_CLASS_WORD), int(URL_CLASS_PLUS), int(URL_CLASS_PATH)}) {
        Owned escaped(URL_Escape(all.c_str(), mask, 0));
        ASSERT_NE(escaped.text, nullptr);
        size_t length = 0;
        URL_Unescape(escaped.text, &length);
        EXPECT_EQ(std::string(escaped.text, length), all);
    }
}

TEST(UrlUnescape, DecodesOnlyTwoHexDigits)
{
    const SimplifyCase cases[] = {
        {"%41%2x", "A%2x"},
        {"100%", "100%"},
        {"a%2", "a%2"},
        {"%4", "%4"},
        {"%%41", "%A"},
        {"%e9%C3%7e", "\xe9\xc3~"},
        {"%g1%1g", "%g1%1g"},
        {"a+b%20c", "a+b c"},
        {"%2541", "%41"},  // decoded once only
        {"", ""},
    };
    for (const SimplifyCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string buffer = c.text;
        EXPECT_EQ(URL_Unescape(buffer.data()), buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.expected);
    }
    EXPECT_EQ(URL_Unescape(nullptr), nullptr);
}

TEST(UrlUnescape, UnsafeBytesCanBeRefused)
{
    // A decoded NUL would hide the rest from strlen; the length shows it.
    char text[] = "a%00b%0D%0a";
    size_t length = 0;
    URL_Unescape(text, &length);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::memcmp(text, "a\0b\r\n", 5), 0);
    EXPECT_EQ(URL_HasUnsafeBytes(text, length), 1);
    EXPECT_EQ(URL_HasUnsafeBytes("plain/name.txt", 14), 0);
    EXPECT_EQ(URL_HasUnsafeBytes("x\ry", 3), 1);
    EXPECT_EQ(URL_HasUnsafeBytes(nullptr, 0), 0);

    for (const char *bad : {"RETR a%0D%0ADELE b", "x%00.txt", "x%0a", "raw\nline"}) {
        SCOPED_TRACE(bad);
        std::string buffer = bad;
        EXPECT_EQ(URL_UnescapeSafe(buffer.data()), -1);
        EXPECT_STREQ(buffer.c_str(), bad);
    }
    char good[] = "my%20file%2Etxt%0";  // a cut-off escape is no NUL
    EXPECT_EQ(URL_UnescapeSafe(good), 0);
    EXPECT_STREQ(good, "my file.txt%0");
    EXPECT_EQ(URL_UnescapeSafe(nullptr), -1);
}

TEST(UrlHideCredentials, LoginOfTheHostPartIsLeftOut)
{
    struct Case {
        const char *url;
        const char *shown;
    } const cases[] = {
        {"http://user:secret@host/page", "http://host/page"},
        {"ftp://anonymous@ftp.example.com:21/pub", "ftp://ftp.example.com:21/pub"},
        {"http://a@b:c@host/", "http://host/"},        // up to the last '@' of the host part
        {"http://u:p@host?x=a@b", "http://host?x=a@b"},
        {"http://u:p@host", "http://host"},
        {"http://host/a@b", "http://host/a@b"},          // in the path: not a login
        {"http://host/#me@there", "http://host/#me@there"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"news:12@host", "news:12@host"},
        {"user:pw@host", "user:pw@host"},                // no "//": nothing to hide
        {"", ""},
    };
    for (const Case &c : cases) {
        char buffer[URL_MAX_LENGTH + 1];
        size_t length = URL_HideCredentials(buffer, sizeof buffer, c.url);
        EXPECT_STREQ(c.shown, buffer) << c.url;
        EXPECT_EQ(std::strlen(c.shown), length) << c.url;
    }

    char small[8];
    EXPECT_EQ(7u, URL_HideCredentials(small, sizeof small, "http://user:pw@hostname/"));
    EXPECT_STREQ("http://", small);
    EXPECT_EQ(0u, URL_HideCredentials(small, sizeof small, nullptr));
    EXPECT_STREQ("", small);
}

TEST(UrlShownForm, APasswordsQueryIsHidden)
{
    const struct {
        const char *url;
        int secret;
        const char *shown;
    } cases[] = {
        {"http://u:p@host/in?pw=hush#top", 1, "http://host/in?..."},
        {"http://u:p@host/in?pw=hush#top", 0, "http://host/in?pw=hush#top"},
        {"http://host/in", 1, "http://host/in"},
        {"http://host/?", 1, "http://host/?..."},
    };
    for (const auto &c : cases) {
        char buffer[URL_MAX_LENGTH + 1];
        const size_t length = URL_ShownForm(buffer, sizeof buffer, c.url, c.secret);
        EXPECT_STREQ(c.shown, buffer) << c.url;
        EXPECT_EQ(std::strlen(c.shown), length) << c.url;
    }
    // Cut to fit, never with part of the query.
    char small[12];
    EXPECT_EQ(11u, URL_ShownForm(small, sizeof small, "http://h/a?pw=hush", 1));
    EXPECT_STREQ("http://h/a?", small);
}

TEST(UrlStrip, TrimsTypedText)
{
    char typed[] = "  http://h/ \r\n";
    char *start = URL_Strip(typed);
    EXPECT_EQ(start, typed + 2);
    EXPECT_STREQ(start, "http://h/");
    EXPECT_EQ(typed[11], '\0');

    char inner[] = "\ta b\t";
    EXPECT_STREQ(URL_Strip(inner), "a b");
    char blank[] = " \r\n\t";
    EXPECT_STREQ(URL_Strip(blank), "");
    char empty[] = "";
    EXPECT_STREQ(URL_Strip(empty), "");
    EXPECT_EQ(URL_Strip(nullptr), nullptr);
}

}  // namespace
