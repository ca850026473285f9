// The pure parts of the FTP, gopher and news clients: reply lines, logins
// and PASV replies, listings, menu and CSO lines, the article window and
// the pages made of news answers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "core/mem.h"
#include "core/tree.h"
#include "net/ftp.h"
#include "net/gopher.h"
#include "net/lineread.h"
#include "net/markup.h"
#include "net/news.h"
#include "tests/net/net_fakes.h"

namespace {

using nettest::NewRecStream;
using nettest::Recorder;

// Feeds fixed texts to the parsers and page writers of the FTP, gopher and news clients, with no
// connection and no thread. URLs are split into commands or refused, replies are turned into
// codes, ports and article windows, and listing, menu and article lines are turned into HTML. The
// HTML tests begin a Markup, pass lines to it, copy its buffer into a string and release the
// buffer before they search the copy. FTP listings go into a recording stream instead.
InputBuffer Block(const std::string &bytes)
{
    InputBuffer block{};
    // The bytes must fit into block.data, as the copy has no check of its own; end is then the
    // count of bytes that may be read.
    std::memcpy(block.data, bytes.data(), bytes.size());
    block.end = static_cast<int>(bytes.size());
    return block;
}

// Every line LINE_Take cuts from the bytes, given in pieces.
std::vector<std::string> Lines(const std::vector<std::string> &pieces, size_t size)
{
    std::vector<std::string> lines;
    std::vector<char> line(size);
    // The length lives outside the loop over the pieces, so a line begun in one block goes on in
    // the next. It returns to 0 only after a whole line has been taken.
    size_t length = 0;
    for (const std::string &piece : pieces) {
        InputBuffer block = Block(piece);
        while (LINE_Take(&block, line.data(), size, &length)) {
            lines.emplace_back(line.data(), length);
            length = 0;
        }
    }
    // Characters after the last LF are not returned, as no call reported them as a line.
    return lines;
}

TEST(LineTake, CutsLinesAcrossBlocksAndKeepsByte255)
{
    // "220 o" and "ne" join into one line, and the zero byte inside "three" is dropped while byte
    // 255 stays. The s suffix on the third literal is needed, since a plain literal would end at
    // its zero byte.
    EXPECT_EQ((std::vector<std::string>{"220 one", "two\xff three", "last"}),
              Lines({"220 o", "ne\r\ntwo\xff", " thr\0ee\r\nla"s, "st\n"}, 64));
    // Only the first size - 1 characters of a line count; the rest goes.
    EXPECT_EQ((std::vector<std::string>{"abcd", "ef"}), Lines({"abcdefgh\nef\n"}, 5));
}

// "220-" opens a reply that only a line with the same number and no dash completes. "221 not the
// end" has another number, and " 150 inside" is indented, so both are passed over. A line without
// a number gives 0 and completes at once.
TEST(LineCode, FtpMultiLineRepliesAreReadAsOne)
{
    struct Case {
        std::vector<std::string> lines;
        int code;  // of the line that completes the reply
    } cases[] = {
        {{"220-Welcome", "220-more", "221 not the end", "220 ready"}, 220},
        {{"230 logged in"}, 230},
        {{"150-", " 150 inside", "150 begins"}, 150},
        {{"no number"}, 0},
        {{"42"}, 42},
    };
    for (const Case &c : cases) {
        // Holds the state of an open reply from one call to the next and must be 0 again when the
        // reply is complete.
        int open = 0;
        int code = -2;
        size_t used = 0;
        for (const std::string &line : c.lines) {
            ++used;
            code = LINE_FtpReply(line.c_str(), &open);
            // The code -2 asks for another line; anything else ends the reply.
            if (code != -2)
                break;
        }
        EXPECT_EQ(c.code, code) << c.lines[0];
        // A reply that completed too early would leave lines unused, even if its code were right.
        EXPECT_EQ(c.lines.size(), used) << c.lines[0];
        EXPECT_EQ(0, open);
    }
}

// ---- FTP ----------------------------------------------------------------------

TEST(FtpLogin, SplitsTheLoginAndRefusesCommandsHiddenInIt)
{
    FtpLogin login;
    // The user ends at the first colon, so the password keeps the second one. %40 is decoded only
    // after the split, which is why it does not end the login as a plain @ would. The port stays
    // part of the host.
    ASSERT_EQ(0, FTP_SplitLogin("ftp://jo%40home:se:cret@ftp.example.com:2121/pub", &login));
    EXPECT_STREQ("ftp.example.com:2121", login.host);
    EXPECT_STREQ("jo@home", login.user);
    EXPECT_STREQ("se:cret", login.password);
    EXPECT_EQ(1, login.hasPassword);
    EXPECT_EQ(nullptr, std::strstr(login.key, "se:cret")) << "the key holds the password";

    // A URL without a login leaves the user empty and hasPassword 0.
    ASSERT_EQ(0, FTP_SplitLogin("ftp://ftp.example.com/", &login));
    EXPECT_STREQ("", login.user);
    EXPECT_EQ(0, login.hasPassword);

    // A kept connection is matched by user and password alike.
    FtpLogin a, b, c;
    ASSERT_EQ(0, FTP_SplitLogin("ftp://ann:one@h/", &a));
    ASSERT_EQ(0, FTP_SplitLogin("ftp://ann:two@h/", &b));
    ASSERT_EQ(0, FTP_SplitLogin("ftp://bob:one@h/", &c));
    // The key differs when only the password does, although the check above shows that it does not
    // contain the password as text.
    EXPECT_STRNE(a.key, b.key);
    EXPECT_STRNE(a.key, c.key);

    // FTP commands end at a line break, so a decoded CR or LF in the user or the password would
    // start a second command. A zero byte is refused as well, as it would cut the C string short.
    for (const char *url : {"ftp://ann%0d%0aDELE%20x:pw@h/", "ftp://ann:pw%0aQUIT@h/",
                            "ftp://ann%00:pw@h/"}) {
        EXPECT_EQ(-1, FTP_SplitLogin(url, &login)) << url;
    }
}

// Escapes are decoded first and the result is then checked, so "%0a" is refused just as a real
// line break would be. A URL without a path gives "/".
TEST(FtpPath, IsUnescapedAndRefusedWithLineBreaks)
{
    struct Case {
        const char *url;
        const char *path;  // NULL: refused
    } cases[] = {
        {"ftp://h", "/"},
        {"ftp://h/pub/a%20b.txt", "/pub/a b.txt"},
        {"ftp://h/x%0d%0aDELE%20y", nullptr},
        {"ftp://h/x%0ay", nullptr},
        {"ftp://h/x%00y", nullptr},
    };
    for (const Case &c : cases) {
        // Starts at 1 so that the call has to clear it. A NULL path with 0 here means the path was
        // refused, not that memory ran out.
        int noMemory = 1;
        char *path = FTP_UrlPath(c.url, &noMemory);
        EXPECT_EQ(0, noMemory);
        if (c.path) {
            ASSERT_NE(nullptr, path) << c.url;
            EXPECT_STREQ(c.path, path);
        } else {
            EXPECT_EQ(nullptr, path) << c.url;
        }
        // The path is a separate allocation that the caller has to release.
        MEM_Free(path);
    }
}

// The port is the fifth number times 256 plus the sixth: 4 * 256 + 1 = 1025 and 195 * 256 + 80 =
// 50000. The parentheses are optional. Too few numbers, a number above 255 and port 0 are refused,
// and a number with too many digits must not wrap into a valid one.
TEST(FtpPasv, ReadsThePortOnly)
{
    struct Case {
        const char *text;
        int port;  // -1: refused
    } cases[] = {
        {"227 Entering Passive Mode (10,0,0,1,4,1)", 1025},
        {"227 =127,0,0,1,195,80", 50000},
        {"227 (10,0,0,1,4)", -1},
        {"227 Entering Passive Mode", -1},
        {"227 (1,2,3,4,256,1)", -1},
        {"227 (1,2,3,4,0,0)", -1},
        {"227 (1,2,3,4,99999999999999999999,1)", -1},
    };
    for (const Case &c : cases) {
        int port = -7;
        EXPECT_EQ(c.port < 0 ? -1 : 0, FTP_ParsePasv(c.text, &port)) << c.text;
        // The port is looked at only after a success; a refusal promises nothing about it.
        if (c.port >= 0) {
            EXPECT_EQ(c.port, port) << c.text;
        }
    }
    // Only a number followed by "bytes" counts, so "(x)" is passed over. A missing length and one
    // too large to hold both give 0.
    EXPECT_EQ(1234, FTP_AnnouncedLength("150 Opening (x) for f (1234 bytes)"));
    EXPECT_EQ(0, FTP_AnnouncedLength("150 Opening for f"));
    EXPECT_EQ(0, FTP_AnnouncedLength("150 (99999999999 bytes)"));
}

TEST(FtpListing, NamesAreSortedIgnoringCaseAndLinkedBelowTheDirectory)
{
    AvlTree *names = FTP_NewNameList();
    ASSERT_NE(nullptr, names);
    // "Alpha" and "alpha" differ only in case; both must be kept even though the order ignores
    // case.
    for (const char *name : {"beta", "Alpha", "gamma", "alpha", "a<b>&\"c"})
        ASSERT_EQ(0, FTP_AddName(names, name, std::strlen(name)));
    Recorder recorder;
    Stream *stream = NewRecStream(&recorder);
    ASSERT_EQ(0, FTP_WriteListing(stream, "ftp://h/pub", names));
    // Freeing the stream leaves the recorder alone, so the page can still be read from it.
    STREAM_Free(stream);
    FTP_FreeNameList(names);
    const std::string &page = recorder.data;
    EXPECT_NE(std::string::npos, page.find("<TITLE>pub directory</TITLE>"));
    // The angle brackets around the name match the visible link text and not the same name inside
    // an HREF.
    const size_t a = page.find(">a&lt;b&gt;&amp;&quot;c<");
    const size_t alpha = page.find(">Alpha<");
    const size_t alpha2 = page.find(">alpha<");
    const size_t beta = page.find("HREF=\"pub/beta\"");
    const size_t gamma = page.find(">gamma<");
    // Each position must be known before the comparisons below: npos is the largest size_t, so a
    // missing later name would count as being in order.
    ASSERT_NE(std::string::npos, a) << page;
    ASSERT_NE(std::string::npos, alpha) << page;
    ASSERT_NE(std::string::npos, alpha2) << page;
    ASSERT_NE(std::string::npos, beta) << page;
    ASSERT_NE(std::string::npos, gamma) << page;
    EXPECT_LT(a, alpha);
    // Both spellings must come before "beta", but their order between themselves is left open.
    EXPECT_LT(alpha, beta);
    EXPECT_LT(alpha2, beta);
    EXPECT_LT(beta, gamma);
    // The name is percent-encoded inside the link, while the visible text uses HTML entities.
    EXPECT_NE(std::string::npos, page.find("HREF=\"pub/a%3Cb%3E%26%22c\""));

    Recorder top;
    stream = NewRecStream(&top);
    names = FTP_NewNameList();
    FTP_AddName(names, "x", 1);
    ASSERT_EQ(0, FTP_WriteListing(stream, "ftp://h", names));
    STREAM_Free(stream);
    FTP_FreeNameList(names);
    EXPECT_NE(std::string::npos, top.data.find("Top Level Directory"));
    EXPECT_NE(std::string::npos, top.data.find("HREF=\"/x\""));
}

// ---- Gopher -----------------------------------------------------------------------

TEST(GopherUrl, CommandsAndRefusals)
{
    struct Case {
        const char *url;
        int result;
        char type;
        bool search;
        const char *command;
    } cases[] = {
        {"gopher://h", 0, '1', false, "\r\n"},
        {"gopher://h/", 0, '1', false, "\r\n"},
        {"gopher://h/0/a%20b.txt", 0, '0', false, "/a b.txt\r\n"},
        {"gopher://h/7/find", 0, '7', true, nullptr},
        {"gopher://h/7/find?", 0, '7', true, nullptr},
        {"gopher://h/7/find?C%2B%2B+code", 0, '7', false, "/find\tC++ code\r\n"},
        {"gopher://h/2?jane+doe", 0, '2', false, "query jane doe\r\n"},
        {"gopher://h/2", 0, '2', true, nullptr},
        {"gopher://h/0/x%0d%0aQUIT", -1, '0', false, nullptr},
        {"gopher://h/7/find?a%0aRCPT", -1, '7', false, nullptr},
        {"gopher://h/2?a%00b", -1, '2', false, nullptr},
    };
    for (const Case &c : cases) {
        GopherTarget target;
        EXPECT_EQ(c.result, GOPHER_ReadUrl(c.url, &target)) << c.url;
        if (c.result == 0) {
            EXPECT_EQ(c.type, target.type) << c.url;
            EXPECT_EQ(c.search, target.search != 0) << c.url;
            // A search type without query text has no command yet; search is set instead to show
            // that the text must be asked for.
            if (c.command) {
                ASSERT_NE(nullptr, target.command) << c.url;
                EXPECT_STREQ(c.command, target.command) << c.url;
            } else {
                EXPECT_EQ(nullptr, target.command) << c.url;
            }
        }
        // The target is released after refusals too, so GOPHER_ReadUrl must leave it fit for that
        // whatever it returns.
        GOPHER_FreeTarget(&target);
    }
    for (int port : {25, 110, 119, 143, 6667, 21})
        EXPECT_EQ(1, GOPHER_IsBlockedPort(port)) << port;
    // These must stay open; without them a check that blocks every port would pass.
    for (int port : {70, 80, 105, 7070})
        EXPECT_EQ(0, GOPHER_IsBlockedPort(port)) << port;
}

std::string MenuHtml(const char *line)
{
    Markup m;
    EXPECT_TRUE(MARK_Begin(&m));
    GOPHER_MenuLine(&m, line);
    // The string copies the bytes, so the buffer can be released before the result is used.
    std::string html(BUF_Data(&m.buffer) ? BUF_Data(&m.buffer) : "", m.buffer.length);
    BUF_Release(&m.buffer);
    return html;
}

// A line holds type and title, selector, host and port, separated by tabs. A bad host or a port
// that is negative, above 65535 or followed by other text yields no link, and the line is shown as
// escaped text. Port 0 is left out of the link. For type w the selector is itself the URL, so the
// quote in it must be escaped to stay inside the HREF.
TEST(GopherMenu, LinesAsLinksOrText)
{
    struct Case {
        const char *line;
        const char *has;     // in the HTML
        const char *hasNot;  // not in it (NULL: nothing)
    } cases[] = {
        {"0A file\t/with blank.txt\thost.example\t70", "HREF=\"//host.example:70/0/with%20blank.txt\"",
         nullptr},
        {"1Top\t\thost.example\t0", "HREF=\"//host.example/1\"", ":0"},
        {"0Nowhere\t\terror.host\t1", "Nowhere", "HREF"},
        {"0Evil\t/x\tev\"il host\t70", "0Evil", "HREF"},
        {"0Evil\t/x\thost\t70\"><script>", "&lt;script&gt;", "HREF"},
        {"0Odd\t/x\thost\t-70", "0Odd", "HREF"},
        {"0Odd\t/x\thost\t99999", "0Odd", "HREF"},
        {"8Log in\tguest@x:/y\thost.example\t23", "HREF=\"telnet://guest%40x%3a%2fy@host.example:23/\"",
         nullptr},
        {"TMainframe\t\tibm.example\t23", "HREF=\"tn3270://ibm.example:23/\"", nullptr},
        {"wWeb <page>\thttp://x/\"y\tignored\t70", "HREF=\"http://x/&quot;y\"", "<page>"},
        {"0\xe9t\xe9\t/\xe9\thost\t70", "/0/%e9", nullptr},
        {"iJust text", "iJust text", "HREF"},
    };
    for (const Case &c : cases) {
        const std::string html = MenuHtml(c.line);
        EXPECT_NE(std::string::npos, html.find(c.has)) << c.line << "\n" << html;
        // Many cases matter for what must be missing, such as a link built from a bad host.
        if (c.hasNot) {
            EXPECT_EQ(std::string::npos, html.find(c.hasNot)) << c.line << "\n" << html;
        }
    }
    EXPECT_EQ(1, GOPHER_IsEndLine("."));
    EXPECT_EQ(0, GOPHER_IsEndLine(".."));
}

// The number after "-200:" is the record. When it changes the line becomes a heading, otherwise it
// is plain text: "name: Jane" opens record 1, "phone: 555" follows in it, and "name: John" opens
// record 2. "-2", "5" and "50" are too short to hold a full code and add no heading.
TEST(GopherCso, RecordsAndShortLines)
{
    const char *lines[] = {"102:2:There were 2 matches.", "-200:1:name: Jane", "-200:1:phone: 555",
                           "-200:2:name: John", "-2", "-200", "5", "50", "200:Ok."};
    // The page carries the current record from line to line and starts zeroed, so record 1 already
    // counts as a change.
    CsoPage page{};
    Markup m;
    ASSERT_TRUE(MARK_Begin(&m));
    int done = 0;
    for (const char *line : lines) {
        done = GOPHER_CsoLine(&page, &m, line);
        if (done)
            break;
    }
    EXPECT_EQ(1, done);
    const std::string html(BUF_Data(&m.buffer), m.buffer.length);
    BUF_Release(&m.buffer);
    EXPECT_NE(std::string::npos, html.find("<H2>name: Jane\n</H2>")) << html;
    EXPECT_NE(std::string::npos, html.find("phone: 555\n")) << html;
    EXPECT_NE(std::string::npos, html.find("<H2>name: John\n</H2>")) << html;
    // Counts the headings, since the searches above would not notice a third one.
    EXPECT_EQ(2u, [&] {
        size_t n = 0;
        for (size_t at = html.find("<H2>"); at != std::string::npos; at = html.find("<H2>", at + 1))
            ++n;
        return n;
    }()) << html;

    CsoPage failed{};
    ASSERT_TRUE(MARK_Begin(&m));
    // An error is a single line that both ends the answer and puts its text in a heading.
    EXPECT_EQ(1, GOPHER_CsoLine(&failed, &m, "501:No matches to your query."));
    const std::string error(BUF_Data(&m.buffer), m.buffer.length);
    BUF_Release(&m.buffer);
    EXPECT_NE(std::string::npos, error.find("<H2>No matches to your query.</H2>")) << error;
}

// ---- News ---------------------------------------------------------------------------

TEST(NewsUrl, KindsCommandsAndRefusals)
{
    struct Case {
        const char *url;
        int result;
        int kind;
        const char *command;
    } cases[] = {
        {"news:abc@host", 0, NEWS_KIND_ARTICLE, "ARTICLE <abc@host>\r\n"},
        {"news:<abc@host>", 0, NEWS_KIND_ARTICLE, "ARTICLE <abc@host>\r\n"},
        {"news:*", 0, NEWS_KIND_GROUP_LIST, "LIST NEWSGROUPS\r\n"},
        {"news:comp.test", 0, NEWS_KIND_GROUP, "GROUP comp.test\r\n"},
        {"news:comp.test/90-120", 0, NEWS_KIND_GROUP, "GROUP comp.test\r\n"},
        {"news:abc@host\r\nQUIT", -1, 0, nullptr},
        {"news:comp.test\nPOST", -1, 0, nullptr},
        {"news:", -1, 0, nullptr},
    };
    for (const Case &c : cases) {
        NewsTarget target;
        EXPECT_EQ(c.result, NEWS_ReadUrl(c.url, &target)) << c.url;
        if (c.result == 0) {
            EXPECT_EQ(c.kind, target.kind) << c.url;
            EXPECT_STREQ(c.command, target.command) << c.url;
        }
        NEWS_FreeTarget(&target);
    }
    NewsTarget ranged;
    ASSERT_EQ(0, NEWS_ReadUrl("news:comp.test/90-120", &ranged));
    EXPECT_STREQ("comp.test", ranged.group);
    // The range is stored as asked for; fitting it to the articles the group has is left to
    // NEWS_ArticleWindow.
    EXPECT_EQ(90, ranged.first);
    EXPECT_EQ(120, ranged.last);
    NEWS_FreeTarget(&ranged);
}

// Passed as a callback to the index and article writers, which take their visible texts from it by
// id. Unknown ids give an empty string and not NULL.
const char *Texts(int id)
{
    switch (id) {
    case NEWS_TEXT_INDEX_TITLE: return "Newsgroup %s (Articles %d - %d)";
    case NEWS_TEXT_INDEX_COUNT: return "There are %d articles in %s.  Articles %d - %d are shown.";
    case NEWS_TEXT_EARLIER: return "Earlier articles";
    case NEWS_TEXT_LATER: return "Later articles";
    case NEWS_TEXT_NEWSGROUPS: return "Newsgroups:";
    case NEWS_TEXT_REFERENCES: return "References:";
    default: return "";
    }
}

// The reply gives count, first and last article. Without a range the window is the last 20: 500 -
// 19 = 481. A range is first cut to what exists, so 90-120 becomes 100-120. A neighbour link also
// spans 20 unless few articles would remain beyond it: before 130 it would be 110-129, leaving
// only 100-109, so the link takes 100-129. In the same way a group of 30 is shown whole.
TEST(NewsWindowTest, WindowsAndTheirEarlierAndLaterLinks)
{
    struct Case {
        const char *reply;
        const char *url;
        int result;
        int64_t first, last;
        const char *earlier;  // HREF of the earlier link, NULL none
        const char *later;
    } cases[] = {
        {"211 401 100 500 g", "news:g", NEWS_WINDOW_OK, 481, 500, "news:g/461-480", nullptr},
        {"211 401 100 500 g", "news:g/90-120", NEWS_WINDOW_OK, 100, 120, nullptr, "news:g/121-140"},
        {"211 30 1 30 g", "news:g", NEWS_WINDOW_OK, 1, 30, nullptr, nullptr},
        {"211 401 100 500 g", "news:g/470-480", NEWS_WINDOW_OK, 470, 480, "news:g/450-469",
         "news:g/481-500"},
        {"211 401 100 500 g", "news:g/130-150", NEWS_WINDOW_OK, 130, 150, "news:g/100-129",
         "news:g/151-170"},
        {"211 0 0 0 g", "news:g", NEWS_WINDOW_EMPTY_GROUP, 0, 0, nullptr, nullptr},
        {"211 5 10 9 g", "news:g", NEWS_WINDOW_EMPTY_GROUP, 0, 0, nullptr, nullptr},
        {"211 401 100 500 g", "news:g/600-700", NEWS_WINDOW_EMPTY, 0, 0, nullptr, nullptr},
        // Near the largest article number the arithmetic does not wrap.
        {"211 100 2147483000 2147483647 g", "news:g/2147483600-2147483610", NEWS_WINDOW_OK,
         2147483600, 2147483610, "news:g/2147483580-2147483599", "news:g/2147483611-2147483647"},
        {"211 100 2147483000 99999999999999 g", "news:g", NEWS_WINDOW_OK, 2147483628, 2147483647,
         "news:g/2147483608-2147483627", nullptr},
    };
    for (const Case &c : cases) {
        NewsTarget target;
        ASSERT_EQ(0, NEWS_ReadUrl(c.url, &target));
        NewsWindow window;
        EXPECT_EQ(c.result, NEWS_ArticleWindow(c.reply, &target, &window)) << c.url;
        // The window is used below after the target is gone, so it must not point into the
        // target's memory.
        NEWS_FreeTarget(&target);
        // The other results carry no window, so their numbers are not compared and no page is
        // made.
        if (c.result != NEWS_WINDOW_OK)
            continue;
        EXPECT_EQ(c.first, window.first) << c.url;
        EXPECT_EQ(c.last, window.last) << c.url;
        Markup m;
        ASSERT_TRUE(MARK_Begin(&m));
        NEWS_IndexHead(&m, &window, Texts);
        const std::string html(BUF_Data(&m.buffer), m.buffer.length);
        BUF_Release(&m.buffer);
        // Presence is compared in both directions, so a link that should not be there fails as
        // well.
        const bool hasEarlier = html.find("Earlier articles") != std::string::npos;
        const bool hasLater = html.find("Later articles") != std::string::npos;
        EXPECT_EQ(c.earlier != nullptr, hasEarlier) << c.url << "\n" << html;
        EXPECT_EQ(c.later != nullptr, hasLater) << c.url << "\n" << html;
        if (c.earlier) {
            // The closing quote is part of the search text; without it a longer last number would
            // match too.
            EXPECT_NE(std::string::npos, html.find(std::string("HREF=\"") + c.earlier + "\""))
                << html;
        }
        if (c.later) {
            EXPECT_NE(std::string::npos, html.find(std::string("HREF=\"") + c.later + "\""))
                << html;
        }
    }
}

// Ids and subjects are first collected by article number, then each From line writes one entry.
// The page therefore follows the order of the From lines, here 8 before 7, and not the numbers or
// the order in which ids came in.
TEST(NewsIndexTest, ArticlesFoundByNumberInFromOrder)
{
    NewsIndex *index = NEWS_NewIndex(1, 5000);
    ASSERT_NE(nullptr, index);
    // The ids arrive from 5000 down to 1, so an article's place in the input does not match its
    // number and must be found by it.
    for (int n = 5000; n >= 1; --n) {
        const std::string id = std::to_string(n) + " <" + std::to_string(n) + "@x>";
        ASSERT_EQ(0, NEWS_IndexId(index, id.c_str()));
    }
    ASSERT_EQ(0, NEWS_IndexSubject(index, "7 Seven"));
    ASSERT_EQ(0, NEWS_IndexSubject(index, "8"));
    // A number outside the window is passed over and returns 0, so one odd line does not fail the
    // whole index.
    ASSERT_EQ(0, NEWS_IndexSubject(index, "99999 not in the window"));
    Markup m;
    ASSERT_TRUE(MARK_Begin(&m));
    NEWS_IndexFrom(index, &m, "8 jo@x (Jo Ann)", "(No subject)");
    NEWS_IndexFrom(index, &m, "7 Bob <bob@x>", "(No subject)");
    // A From line with no name still gives an entry, with nothing after the dash.
    NEWS_IndexFrom(index, &m, "6", "(No subject)");
    NEWS_IndexFrom(index, &m, "99999 Nobody", "(No subject)");
    // Looks up each of the 5000 articles once more. The searches below include the names "Jo Ann"
    // and "Bob", so these later entries cannot satisfy them.
    for (int n = 1; n <= 5000; ++n)
        NEWS_IndexFrom(index, &m, (std::to_string(n) + " a").c_str(), "-");
    const std::string html(BUF_Data(&m.buffer), m.buffer.length);
    BUF_Release(&m.buffer);
    NEWS_FreeIndex(index);
    // The id loses its angle brackets in the link, and the missing subject of article 8 is
    // replaced by the text passed in.
    const size_t eight = html.find("<LI><A HREF=\"news:8@x\">#8 &quot;(No subject)&quot; - Jo Ann</A>");
    const size_t seven = html.find("<LI><A HREF=\"news:7@x\">#7 &quot;Seven&quot; - Bob</A>");
    ASSERT_NE(std::string::npos, eight) << html.substr(0, 400);
    ASSERT_NE(std::string::npos, seven) << html.substr(0, 400);
    EXPECT_LT(eight, seven);
    EXPECT_NE(std::string::npos, html.find("#6 &quot;(No subject)&quot; - </A>"));
    EXPECT_EQ(std::string::npos, html.find("99999"));
}

TEST(NewsLines, DotsNamesAndGroupLists)
{
    // The lines are arrays and not literals because NEWS_DataLineEnds may change them in place.
    char end[] = ".";
    char endCr[] = ".\r";
    char dots[] = "..";
    char dotted[] = "..dotted";
    char plain[] = "text";
    EXPECT_EQ(1, NEWS_DataLineEnds(end));
    EXPECT_EQ(1, NEWS_DataLineEnds(endCr));
    // A leading double dot stands for a text line that begins with one dot, so the first dot is
    // removed and the data goes on. Only a lone dot, with or without a CR, ends it.
    EXPECT_EQ(0, NEWS_DataLineEnds(dots));
    EXPECT_STREQ(".", dots);
    EXPECT_EQ(0, NEWS_DataLineEnds(dotted));
    EXPECT_STREQ(".dotted", dotted);
    EXPECT_EQ(0, NEWS_DataLineEnds(plain));

    // A name in parentheses is preferred, then the text before "<" without outer spaces, then the
    // whole address. An unclosed parenthesis is not a comment, so that text is kept as it stands.
    struct Name {
        const char *from;
        const char *name;
    } names[] = {
        {"jo@x (Jo Ann)", "Jo Ann"},
        {"  Jo Ann <jo@x>  ", "Jo Ann"},
        {"jo@x", "jo@x"},
        {"", ""},
        {"(unclosed <jo@x>", "(unclosed"},
    };
    for (const Name &n : names) {
        char name[64];
        NEWS_DisplayName(n.from, name, sizeof name);
        EXPECT_STREQ(n.name, name) << n.from;
    }

    Markup m;
    ASSERT_TRUE(MARK_Begin(&m));
    NEWS_GroupListLine(&m, "comp.test\tTesting <b>");
    // A description of just "?" means that there is none, so the group is listed without it. A
    // space separates name and description as well as a tab does.
    NEWS_GroupListLine(&m, "alt.quiet ?");
    NEWS_GroupListLine(&m, "alt.bare");
    const std::string html(BUF_Data(&m.buffer), m.buffer.length);
    BUF_Release(&m.buffer);
    EXPECT_NE(std::string::npos, html.find("<DT><A HREF=\"news:comp.test\">comp.test</A>\n<DD>Testing &lt;b&gt;"));
    EXPECT_NE(std::string::npos, html.find("news:alt.quiet"));
    EXPECT_EQ(std::string::npos, html.find("<DD>?"));
    EXPECT_NE(std::string::npos, html.find("news:alt.bare"));
}

// Header names match in any case and a space after the colon is optional; headers not listed for
// display are left out. The empty line ends the headers, and the lines after it go into the PRE
// block as escaped text.
TEST(NewsArticleTest, HeadersLinksAndBody)
{
    const char *lines[] = {
        "Subject:", "From:", "Date:", "Organization:x", "NEWSGROUPS: comp.a,comp.b",
        "References: <1@x> <2@x>", "X-Other: skipped", "",
        "See <3@x> and <not an id>.", ".", "<b>&",
    };
    NewsArticle article;
    Markup m;
    ASSERT_TRUE(MARK_Begin(&m));
    // Sets up the article's state, which the declaration above leaves uninitialised, so it must
    // come before any line.
    NEWS_ArticleStart(&article, &m);
    for (const char *line : lines)
        NEWS_ArticleLine(&article, &m, line, Texts);
    // Must follow the last line, as it writes the closing tags for whichever part is still open.
    NEWS_ArticleEnd(&article, &m);
    const std::string html(BUF_Data(&m.buffer), m.buffer.length);
    BUF_Release(&m.buffer);
    // The title is written even when the subject is empty, while the heading is left out.
    EXPECT_NE(std::string::npos, html.find("<TITLE></TITLE>")) << html;
    EXPECT_EQ(std::string::npos, html.find("skipped")) << html;
    EXPECT_EQ(std::string::npos, html.find("<H2>")) << "an empty subject has no heading";
    EXPECT_NE(std::string::npos, html.find("<A HREF=\"news:comp.a\">comp.a</A><BR>\n<A HREF=\"news:comp.b\">comp.b</A><BR>"))
        << html;
    EXPECT_NE(std::string::npos, html.find("<A HREF=\"news:1@x\">1@x</A>")) << html;
    // In the body only "<3@x>", which holds an @, becomes a link, and its brackets stay visible.
    // In the References header the link text is shown without them.
    EXPECT_NE(std::string::npos, html.find("See <A HREF=\"news:3@x\">&lt;3@x&gt;</A> and &lt;not an id&gt;."))
        << html;
    EXPECT_NE(std::string::npos, html.find("&lt;b&gt;&amp;\n</PRE>")) << html;

    // Data that ends inside the headers closes the ADDRESS.
    ASSERT_TRUE(MARK_Begin(&m));
    // The same article is started again here, so nothing from the finished one, which had reached
    // its body, may remain.
    NEWS_ArticleStart(&article, &m);
    NEWS_ArticleLine(&article, &m, "Subject: cut", Texts);
    NEWS_ArticleEnd(&article, &m);
    const std::string cut(BUF_Data(&m.buffer), m.buffer.length);
    BUF_Release(&m.buffer);
    EXPECT_NE(std::string::npos, cut.find("<TITLE>cut</TITLE>"));
    // Compares the last place of the tag with the page length less the tag's own, so the page must
    // end with it.
    EXPECT_EQ(cut.size() - std::strlen("</ADDRESS>\n"), cut.rfind("</ADDRESS>\n"));
}

}  // namespace
