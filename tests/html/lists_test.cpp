// The global history and the hotlist: their file forms written and read
// back, expiry, the readers' handling of old and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/hash.h"
#include "core/mem.h"
#include "html/history.h"
#include "html/hotlist.h"
#include "html/sgml.h"
#include "net/request.h"

namespace {

// The formatters take title and heading as arguments, so tests that check the start of the output
// can build the expected text from these same strings.
constexpr char kHistTitle[] = "<title>Global History</title>\n";
constexpr char kHistHeading[] = "\n<h1>Global History Page</h1>\n";
constexpr char kHotTitle[] = "<title>Hotlist</title>\n";
constexpr char kHotHeading[] = "\n<h1>Hotlist Page</h1>\n";
// A fixed clock handed to HIST_Format, so that expiry does not depend on the day the test runs.
constexpr int64_t kNow = 1700000000;
constexpr int64_t kDay = 86400;

// Feeds the text to a reader made by the converter, as a fetch of the URL would.
void Read(Stream *(*converter)(BrowserWindow *, Request *, void *, int, int, Stream *),
          const std::string &text, const char *url = "file:///C:/data/list.htm")
{
    // The reader takes the file's own URL from the request's target; relative addresses in the
    // list are resolved against it.
    Request *request = REQ_New();
    ASSERT_NE(request, nullptr);
    request->target = REQ_NewLoadTarget(url);
    Stream *parser = converter(nullptr, request, nullptr, 0, 0, nullptr);
    ASSERT_NE(parser, nullptr);
    SGML_PutBlock(parser, text.data(), static_cast<int>(text.size()));
    // Freeing the parser ends the document, so it comes before the request and target that were
    // handed to the reader are released.
    SGML_Free(parser);
    REQ_FreeLoadTarget(request->target);
    REQ_Free(request);
}

// Formats the history as it stands now. The days argument sets the expiry, and a negative value
// keeps every entry.
std::string HistoryText(int days, int64_t now = kNow)
{
    ByteBuffer out = {};
    EXPECT_EQ(BUF_Init(&out), 0);
    EXPECT_EQ(HIST_Format(&out, days, now, kHistTitle, kHistHeading), 0);
    // The text is copied out with its explicit length before BUF_Release gives up the buffer.
    std::string text(BUF_Data(&out), static_cast<size_t>(BUF_Length(&out)));
    BUF_Release(&out);
    return text;
}

std::string HotlistText()
{
    ByteBuffer out = {};
    EXPECT_EQ(BUF_Init(&out), 0);
    EXPECT_EQ(HOT_Format(&out, kHotTitle, kHotHeading), 0);
    std::string text(BUF_Data(&out), static_cast<size_t>(BUF_Length(&out)));
    BUF_Release(&out);
    return text;
}

struct Entry {
    std::string key, title;
    long long time;
};

// Copies the table in its own order, so tests can check positions as well as contents. A null
// title becomes an empty string.
std::vector<Entry> History()
{
    std::vector<Entry> list;
    for (int i = 0; i < HIST_Count(); ++i) {
        const char *key = nullptr;
        const char *value = nullptr;
        void *data = nullptr;
        HASH_GetEntry(HIST_Table(), i, &key, &value, &data);
        // The table's data pointer holds the visit time itself and not an address, hence the cast
        // through uintptr_t.
        list.push_back({key, value ? value : "", static_cast<long long>(reinterpret_cast<uintptr_t>(data))});
    }
    return list;
}

// The tree as text: links "title=url", folders "[title](...)".
std::string Tree(const HotlistFolder *folder)
{
    std::string out;
    for (int i = 0; i < folder->entries.count; ++i) {
        const HashEntry &e = folder->entries.entries[i];
        if (!out.empty())
            out += " ";
        // HOT_FolderAt gives null for a link, which is how the two kinds of entry are told apart.
        if (const HotlistFolder *child = HOT_FolderAt(folder, i)) {
            EXPECT_EQ(child->parent, folder);
            out += "[" + std::string(e.value ? e.value : "") + "](" + Tree(child) + ")";
        } else {
            out += std::string(e.value ? e.value : "") + "=" + e.key;
        }
    }
    return out;
}

// The history is global to the process, so each test empties it and takes its hooks away again.
class HistoryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        HIST_Free();
        HIST_SetHooks(nullptr);
    }
};

// The hotlist is global too, and HOT_Init has to succeed before a test may use HOT_Top.
class HotlistTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(HOT_Init(), 0); }
    void TearDown() override
    {
        HOT_Free();
        HOT_SetHooks(nullptr);
    }
};

TEST_F(HistoryTest, AVisitMovesItsUrlToTheEndWithoutTheLogin)
{
    std::vector<std::pair<int, int>> told;
    HistoryHooks hooks = {};
    // The hook lambda captures nothing, so it reaches the local vector through this static
    // pointer, which is set anew on each run.
    static std::vector<std::pair<int, int>> *seen;
    seen = &told;
    hooks.changed = [](int removed, int added) { seen->push_back({removed, added}); };
    HIST_SetHooks(&hooks);
    EXPECT_EQ(HIST_AddAndRefresh("http://h/a", "A", kNow - 10), 0);
    EXPECT_EQ(HIST_AddAndRefresh("http://user:secret@h/b", "   ", kNow - 5), 0);
    // Page a stood at index 0 and moves to the end, so the hook hears removed 0, added 1. The
    // first two visits displaced nothing and report -1.
    EXPECT_EQ(HIST_AddAndRefresh("http://h/a", "\t A again", kNow), 0);
    const std::vector<Entry> list = History();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key, "http://h/b");
    EXPECT_EQ(list[0].title, "http://h/b");  // blank title: the URL, without the login
    EXPECT_EQ(list[1].key, "http://h/a");
    EXPECT_EQ(list[1].title, "A again");
    EXPECT_EQ(list[1].time, kNow);
    // The window hears which entry left its place; no refill.
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{-1, 1}, {-1, 1}, {0, 1}}));
    long long when = 0;
    EXPECT_EQ(HIST_Lookup("http://h/a", &when), 1);
    EXPECT_EQ(when, kNow);
    EXPECT_EQ(HIST_Lookup("http://h/c", &when), 0);
}

TEST_F(HistoryTest, ExpiryKeepsWhatTheDaysSay)
{
    struct Case {
        int days;
        int64_t age;   // seconds before now; negative: in the future
        bool kept;
    };
    // Age counts in whole days. With a limit of 60, an age of 61 * 86400 - 1 = 5270399 seconds is
    // still 60 days and stays, while one second more makes 61 and goes. A limit of 0 drops even a
    // visit made now, and -1 keeps everything. Visits in the future stay; the last case gives the
    // time 2550000000, which no longer fits a signed 32-bit number.
    const Case cases[] = {
        {60, 60 * kDay, true},      {60, 61 * kDay, false}, {60, 61 * kDay - 1, true},
        {0, 0, false},              {-1, 5000 * kDay, true}, {60, -30 * kDay, true},
        {1, -kNow / 2, true},
    };
    for (const Case &c : cases) {
        // Only the entry of the current case may be in the table, or an earlier one with the same
        // URL could decide the result.
        HIST_Free();
        ASSERT_EQ(HIST_Add("http://h/page", "Page", kNow - c.age), 0);
        const std::string text = HistoryText(c.days);
        SCOPED_TRACE(std::to_string(c.days) + " days, age " + std::to_string(c.age));
        // rfind with position 0 can match only at the start, so this means "begins with". Title
        // and heading are written even when no entry is kept.
        EXPECT_EQ(text.rfind(std::string(kHistTitle) + kHistHeading, 0), 0u);
        EXPECT_EQ(text.find("http://h/page") != std::string::npos, c.kept);
    }
}

TEST_F(HistoryTest, FileRoundTripKeepsMarkupCharactersAndForgesNothing)
{
    ASSERT_EQ(HIST_Add("http://h/q?a=1&b=\"2\"", "Fish & <Chips>", kNow - 3 * kDay), 0);
    // Written raw, this title would close its own anchor and open a second one with a link and
    // time of its choosing.
    ASSERT_EQ(HIST_Add("http://h/evil", "</a><a href=\"http://forged/\" name=\"1\">x", kNow - kDay), 0);
    ASSERT_EQ(HIST_Add("http://h/new", "New", kNow), 0);
    const std::string text = HistoryText(-1);
    // The search includes the closing quote, so it finds only an unescaped copy; the title's words
    // may still appear with their quotes as entities.
    EXPECT_EQ(text.find("http://forged/\""), std::string::npos);
    // Newest first in the file.
    EXPECT_LT(text.find("http://h/new"), text.find("http://h/evil"));
    // Emptied first, so that whatever is found afterwards came from the file.
    HIST_Free();
    Read(HIST_NewStream, text);
    // The file lists the newest entry first, so the order must be turned round before comparing by
    // position.
    HIST_SortOldestFirst();
    const std::vector<Entry> list = History();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].key, "http://h/q?a=1&b=\"2\"");
    EXPECT_EQ(list[0].title, "Fish & <Chips>");
    EXPECT_EQ(list[0].time, kNow - 3 * kDay);
    EXPECT_EQ(list[1].title, "</a><a href=\"http://forged/\" name=\"1\">x");
    EXPECT_EQ(list[2].key, "http://h/new");
}

TEST_F(HistoryTest, OldFilesReadAsBefore)
{
    // Written without entities; relative addresses against the file's URL;
    // an anchor without HREF gives the one before no second title.
    Read(HIST_NewStream,
         "<title>Global History</title>\n<a href=\"http://h/a?x=1&y=2\" name=\"100\">A &amp; B</a><p>\n"
         "<a name=\"7\">stray</a><p>\n<a href=\"page.htm\" name=\"99999999999\">Rel</a><p>\n"
         "<a href=\"http://h/b\">no time</a>\n",
         "file:///C:/data/globhist.htm");
    const std::vector<Entry> list = History();
    // Four anchors were read, but the stray one without HREF adds no entry.
    ASSERT_EQ(list.size(), 3u);
    // The bare "&y" names no entity and stays as typed, whereas "&amp;" in the title is decoded.
    EXPECT_EQ(list[0].key, "http://h/a?x=1&y=2");
    EXPECT_EQ(list[0].title, "A & B");
    EXPECT_EQ(list[0].time, 100);
    EXPECT_EQ(list[1].key, "file:///C:/data/page.htm");
    // 99999999999 is too large for an unsigned 32-bit time and is held at its maximum instead of
    // wrapping round.
    EXPECT_EQ(list[1].time, 4294967295LL);
    EXPECT_EQ(list[2].key, "http://h/b");
    // An anchor without NAME gets time 0.
    EXPECT_EQ(list[2].time, 0);
}

TEST_F(HistoryTest, TheFileDoesNotPutBackAnOlderVisit)
{
    ASSERT_EQ(HIST_Add("http://h/a", "This run", kNow), 0);
    Read(HIST_NewStream, "<a href=\"http://h/a\" name=\"1000\">From the file</a>");
    const std::vector<Entry> list = History();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, "This run");
    EXPECT_EQ(list[0].time, kNow);
    // The outcome is 1 although the file's single entry changed nothing.
    EXPECT_EQ(HIST_ReaderOutcome(), 1);
}

TEST_F(HotlistTest, NestedFoldersRoundTrip)
{
    HotlistFolder *top = HOT_Top();
    ASSERT_EQ(HOT_AddLink(top, "http://h/1", "One & \"only\""), 1);
    // Two folders may share a name, so the round trip must keep both News folders apart by
    // position.
    HotlistFolder *news = HOT_AddFolder(top, "News");
    HotlistFolder *parent = HOT_AddFolder(top, "PARENT");
    HotlistFolder *news2 = HOT_AddFolder(top, "News");
    ASSERT_TRUE(news && parent && news2);
    ASSERT_EQ(HOT_AddLink(news, "http://h/n?a=1&b=\"q\"", "<b>bold</b>"), 1);
    // Written raw, this name would close one list and open another, which would shift the nesting
    // of all that follows.
    HotlistFolder *deep = HOT_AddFolder(news, "</dl><dl>Deep");
    ASSERT_EQ(HOT_AddLink(deep, "http://h/deep", "Deep link"), 1);
    ASSERT_EQ(HOT_AddLink(parent, "http://h/p", "In PARENT"), 1);
    ASSERT_EQ(HOT_AddLink(news2, "http://h/n2", "Second news"), 1);
    ASSERT_EQ(HOT_AddLink(news2, "http://h/1", "Same URL, other folder"), 1);
    ASSERT_EQ(HOT_AddLink(top, "http://h/last", "Last"), 1);
    const std::string before = Tree(top);
    const std::string text = HotlistText();
    // Frees every folder below the top, so news, parent, news2 and deep may not be used from here
    // on. The comparison therefore rests on the string taken before.
    HOT_FreeTree(nullptr);
    EXPECT_EQ(HOT_Top()->entries.count, 0);
    Read(HOT_NewStream, text);
    EXPECT_EQ(Tree(HOT_Top()), before);
    EXPECT_EQ(HOT_ReaderOutcome(), 1);
    // And the text it writes again is the same.
    EXPECT_EQ(HotlistText(), text);
}

TEST_F(HotlistTest, WritesTheFolderForm)
{
    HotlistFolder *news = HOT_AddFolder(HOT_Top(), "News");
    ASSERT_EQ(HOT_AddLink(news, "http://h/n", "N"), 1);
    // An exact match, including the line ends and the four spaces of indent per level.
    EXPECT_EQ(HotlistText(), std::string(kHotTitle) + kHotHeading
                                 + "<h3>News</h3>\n<dl><br>\n    <dt><a href=\"http://h/n\">N</a><br>\n"
                                   "</dl><br>\n");
}

TEST_F(HotlistTest, ReaderKeepsDepthAcrossListsThatOpenNoFolder)
{
    struct Case {
        const char *what;
        const char *file;
        const char *tree;
    };
    // A list that opens no folder must still be counted, or its end tag would close the folder
    // around it. In the first case the inner </dl> belongs to the empty heading, so c still lands
    // in F and only the next </dl> leads out to d. An end tag at the top level has nothing to
    // close and is ignored.
    const Case cases[] = {
        {"empty H3",
         "<h3>F</h3><dl><dt><a href=\"http://h/a\">a</a>"
         "<dt><h3></h3><dl><dt><a href=\"http://h/b\">b</a></dl>"
         "<dt><a href=\"http://h/c\">c</a></dl><a href=\"http://h/d\">d</a>",
         "[F](a=http://h/a b=http://h/b c=http://h/c) d=http://h/d"},
        {"a list without a heading",
         "<h3>F</h3><dl><dl><a href=\"http://h/a\">a</a></dl><a href=\"http://h/b\">b</a></dl>"
         "<a href=\"http://h/c\">c</a>",
         "[F](a=http://h/a b=http://h/b) c=http://h/c"},
        {"empty anchor text and a repeated URL are dropped",
         "<a href=\"http://h/a\">  </a><a href=\"http://h/b\">b</a><a href=\"http://h/b\">again</a>",
         "b=http://h/b"},
        {"a stray end of list",
         "</dl></dl><h3>F</h3><dl><a href=\"http://h/a\">a</a></dl><a href=\"http://h/b\">b</a>",
         "[F](a=http://h/a) b=http://h/b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HOT_FreeTree(nullptr);
        Read(HOT_NewStream, c.file);
        EXPECT_EQ(Tree(HOT_Top()), c.tree);
    }
}

TEST_F(HotlistTest, FoldersPastFifteenLevelsKeepTheirLinksAtTheDeepest)
{
    std::string file;
    // Seventeen nested headings go past the limit. The ones too deep open no folder, but their
    // lists still count, so all seventeen end tags are needed before "top" lands at the top level.
    for (int i = 0; i < 17; ++i)
        file += "<dt><h3>L" + std::to_string(i) + "</h3><dl>";
    file += "<a href=\"http://h/deep\">deep</a>";
    for (int i = 0; i < 17; ++i)
        file += "</dl>";
    file += "<a href=\"http://h/top\">top</a>";
    Read(HOT_NewStream, file);
    const HotlistFolder *f = HOT_Top();
    ASSERT_EQ(f->entries.count, 2);
    EXPECT_STREQ(f->entries.entries[1].key, "http://h/top");
    int depth = 0;
    // Each folder on the way down has the next one as its first entry; the walk stops where the
    // first entry is a link.
    while (HOT_FolderAt(f, 0)) {
        f = HOT_FolderAt(f, 0);
        ++depth;
    }
    EXPECT_EQ(depth, HOT_MAX_DEPTH);
    // The headings past the limit leave no trace here, only their link.
    ASSERT_EQ(f->entries.count, 1);
    EXPECT_STREQ(f->entries.entries[0].key, "http://h/deep");
}

TEST_F(HotlistTest, AddDeleteAndEdit)
{
    static int saves;
    saves = 0;
    HotlistHooks hooks = {};
    // Counts the call and returns 0 to the caller.
    hooks.save = [] { return ++saves, 0; };
    HOT_SetHooks(&hooks);
    // HOT_Add takes the title before the URL, the reverse of HOT_AddLink.
    EXPECT_EQ(HOT_Add("x", "http://h/x"), 1);
    EXPECT_EQ(HOT_Add(" \t\r\n", "http://h/blank"), 1);
    // The URL is already at the top level, so nothing is added and nothing saved.
    EXPECT_EQ(HOT_Add("again", "http://h/x"), 0);
    HotlistFolder *folder = HOT_AddFolder(HOT_Top(), "F");
    HOT_AddLink(HOT_AddFolder(folder, "G"), "http://h/g", "g");
    EXPECT_EQ(Tree(HOT_Top()), "x=http://h/x http://h/blank=http://h/blank [F]([G](g=http://h/g))");
    // Only the two successful HOT_Add calls saved; HOT_AddFolder and HOT_AddLink change the tree
    // without calling the hook.
    EXPECT_EQ(saves, 2);
    // An edit finds its link by the URL it had; a URL another link has changes nothing.
    EXPECT_EQ(HOT_EditLink(HOT_Top(), "http://h/x", "http://h/blank", "t"), -2);
    EXPECT_EQ(HOT_EditLink(HOT_Top(), "http://h/gone", "http://h/y", "t"), -1);
    EXPECT_EQ(HOT_Add("new", "http://h/new"), 1);  // positions shift meanwhile
    EXPECT_EQ(HOT_EditLink(HOT_Top(), "http://h/x", "http://h/y", "Why"), 0);
    // Keeping its own URL is no clash, so a link can change its title alone.
    EXPECT_EQ(HOT_EditLink(HOT_Top(), "http://h/y", "http://h/y", "Same URL"), 0);
    EXPECT_EQ(Tree(HOT_Top()),
              "Same URL=http://h/y http://h/blank=http://h/blank [F]([G](g=http://h/g)) new=http://h/new");
    // A folder goes with what is below it.
    EXPECT_EQ(HOT_DeleteAt(2), 0);
    EXPECT_EQ(Tree(HOT_Top()), "Same URL=http://h/y http://h/blank=http://h/blank new=http://h/new");
    EXPECT_EQ(HOT_DeleteAt(3), -1);
    // The hotlist file is plain text: no login of the page's URL goes there.
    EXPECT_EQ(HOT_Add("", "ftp://joe:secret@h/pub/"), 1);
    EXPECT_EQ(Tree(HOT_Top()), "Same URL=http://h/y http://h/blank=http://h/blank new=http://h/new "
                               "ftp://h/pub/=ftp://h/pub/");
}

}  // namespace
