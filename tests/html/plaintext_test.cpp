// A document as plain text, as Save As (text) and Copy write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "html/plaintext.h"
#include "html/style.h"
#include "net/mime.h"
#include "net/nethost.h"
#include "tests/html/testpage.h"

namespace {

class PlainTextTest : public ::testing::Test {
protected:
    Document *document = nullptr;
    void SetUp() override { ASSERT_NE(nullptr, STYLE_MakeDefault()); }
    void TearDown() override
    {
        TESTPAGE_FreeDocument(document);
        STYLE_FreeDefault();
    }
    std::string Text(const std::string &html)
    {
        TESTPAGE_FreeDocument(document);
        document = TESTPAGE_Build(html.data(), html.size(), {.styleSheet = STYLE_GetDefault()});
        EXPECT_NE(nullptr, document);
        if (!document)
            return "";
        ByteBuffer *text = DOC_DocumentText(document);
        EXPECT_NE(nullptr, text);
        std::string result(BUF_Data(text), static_cast<size_t>(BUF_Length(text)));
        BUF_Free(text);
        return result;
    }
    static std::vector<std::string> Lines(const std::string &text)
    {
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
            lines.push_back(text.substr(from, at - from));
        lines.push_back(text.substr(from));
        return lines;
    }
    static bool HasLine(const std::vector<std::string> &lines, const std::string &line)
    {
        for (const std::string &l : lines)
            if (l == line)
                return true;
        return false;
    }
};

TEST_F(PlainTextTest, RunningTextWrapsAtSeventyTwoColumns)
{
    // No blank at all: cut at 72.
    std::vector<std::string> lines = Lines(Text("<p>" + std::string(200, 'x') + "</p>"));
    EXPECT_TRUE(HasLine(lines, std::string(72, 'x')));
    EXPECT_TRUE(HasLine(lines, std::string(56, 'x')));
    EXPECT_EQ(Text("<p>" + std::string(200, 'x') + "</p>").find(std::string(73, 'x')),
              std::string::npos);

    // A word that would cross column 72 starts the next line; the line
    // before it ends with the blank.
    const std::string first = std::string(68, 'a') + " ";
    lines = Lines(Text("<p>" + first + "bbbbbbbb cc</p>"));
    EXPECT_TRUE(HasLine(lines, first));
    EXPECT_TRUE(HasLine(lines, "bbbbbbbb cc"));
}

TEST_F(PlainTextTest, RulesBreaksAndImages)
{
    std::vector<std::string> lines = Lines(Text("<p>above</p><hr><p>below</p>"));
    EXPECT_TRUE(HasLine(lines, std::string(72, '-')));

    // In running text a BR at a line start adds no empty line; in PRE each does.
    const std::string normal = Text("<p>one<br><br><br>two</p>");
    EXPECT_NE(normal.find("one\r\ntwo"), std::string::npos) << normal;
    const std::string pre = Text("<pre>one<br><br>two</pre>");
    EXPECT_NE(pre.find("one\r\n\r\ntwo"), std::string::npos) << pre;

    // Images give nothing, not even their ALT text.
    const std::string image = Text("<p>left <img src=\"a.gif\" alt=\"PICTURE\"> right</p>");
    EXPECT_EQ(image.find("PICTURE"), std::string::npos) << image;
    EXPECT_NE(image.find("right"), std::string::npos) << image;
}

TEST_F(PlainTextTest, TheSelectionFromStartToEnd)
{
    Text("<p>alpha <b>bravo</b> charlie</p>");
    std::vector<int32_t> runs;
    for (int32_t i = 0; i >= 0 && i < document->elementCount; i = document->elements[i].next)
        if (document->elements[i].type == ELEM_TEXT)
            runs.push_back(i);
    ASSERT_EQ(runs.size(), 3u);
    auto selected = [&](TextPosition start, TextPosition end) {
        document->selectionStart = start;
        document->selectionEnd = end;
        ByteBuffer *text = DOC_SelectionText(document);
        std::string result = text ? std::string(BUF_Data(text), BUF_Length(text)) : "<none>";
        BUF_Free(text);
        return result;
    };
    EXPECT_EQ(selected({runs[0], 1}, {runs[0], 4}), "lph");  // inside one word
    EXPECT_EQ(selected({runs[0], 3}, {runs[2], 3}), "ha bravo ch");
    EXPECT_EQ(selected({runs[1], 0}, {runs[1], 0}), "");
    EXPECT_EQ(selected({-1, -1}, {-1, -1}), "<none>");
    // An end past its run is cut to the run.
    EXPECT_EQ(selected({runs[2], 1}, {runs[2], 500}), "charlie");
    // A drag upwards leaves the anchor last: the text still reads forwards,
    // not from the anchor to the end of the page.
    EXPECT_EQ(selected({runs[2], 3}, {runs[0], 3}), "ha bravo ch");
    EXPECT_EQ(selected({runs[0], 4}, {runs[0], 1}), "lph");
    // Offsets before or past their runs are held to them.
    EXPECT_EQ(selected({runs[0], -7}, {runs[1], 99}), "alpha bravo");
    EXPECT_EQ(selected({runs[0], 99}, {runs[2], 0}), "bravo");
}

// A write that fails for lack of memory gives no text at all, never one cut
// short; with memory enough the text is whole.
TEST_F(PlainTextTest, LostWritesGiveNoText)
{
    std::string page = "<p>";
    for (int i = 0; i < 3000; ++i)
        page += "word" + std::to_string(i) + " ";
    const std::string whole = Text(page + "</p>");
    ASSERT_GT(whole.size(), 2u * BUF_STEP);  // the buffer has to grow
    int cut = 0, none = 0;
    for (long successes = 0; successes < 40; ++successes) {
        MEM_FailAfter(successes);
        ByteBuffer *text = DOC_DocumentText(document);
        MEM_FailAfter(-1);
        if (!text) {
            ++none;
            continue;
        }
        cut += std::string(BUF_Data(text), static_cast<size_t>(BUF_Length(text))) != whole;
        BUF_Free(text);
    }
    EXPECT_EQ(0, cut);
    EXPECT_GT(none, 0);
}

// ---- The "PlainText" stream ----------------------------------------------------

struct Progress {
    std::vector<long> ranges, positions;
};
Progress g_progress;
void Range(BrowserWindow *, long units) { g_progress.ranges.push_back(units); }
void Position(BrowserWindow *, long at) { g_progress.positions.push_back(at); }

class PlainStreamTest : public ::testing::Test {
protected:
    TestPage page;
    TestPageOptions options;
    HtmlStreamHooks saved{};
    NetHost savedHost{};
    void SetUp() override
    {
        ASSERT_NE(nullptr, STYLE_MakeDefault());
        options.styleSheet = STYLE_GetDefault();
        saved = *HTML_GetStreamHooks();
        savedHost = *NET_GetHost();
        NetHost host = savedHost;
        host.setProgressRange = Range;
        host.setProgressPosition = Position;
        NET_SetHost(&host);
        g_progress = {};
    }
    void TearDown() override
    {
        HTML_SetStreamHooks(&saved);
        NET_SetHost(&savedHost);
        TESTPAGE_Close(&page);
        STYLE_FreeDefault();
    }
    // The stream made as a text/plain load makes it.
    Stream *Open(int32_t length = 0, long failAfter = -1)
    {
        page.request = REQ_New();
        page.request->target = REQ_NewLoadTarget("http://example.org/notes.txt");
        page.request->contentLength = length;
        HtmlStreamHooks hooks = saved;
        hooks.createBuilder = testpage_detail::CreateBuilder;
        HTML_SetStreamHooks(&hooks);
        testpage_detail::g_options = &options;
        testpage_detail::g_page = &page;
        if (failAfter >= 0)
            MEM_FailAfter(failAfter);
        Stream *stream = PLAIN_NewStream(nullptr, page.request, nullptr, 0, 0, nullptr);
        MEM_FailAfter(-1);
        testpage_detail::g_options = nullptr;
        testpage_detail::g_page = nullptr;
        return stream;
    }
    // The body in blocks; the document as text: runs as they are, a line
    // break as "|", a tab as ">".
    std::string Show(const std::string &body, size_t block = 0, int32_t length = 0)
    {
        Stream *stream = Open(length);
        EXPECT_NE(nullptr, stream);
        if (!stream)
            return "<no stream>";
        const size_t step = block ? block : std::max<size_t>(body.size(), 1);
        for (size_t at = 0; at < body.size(); at += step)
            STREAM_PutBlock(stream, body.data() + at,
                            static_cast<int>(std::min(step, body.size() - at)));
        STREAM_Free(stream);
        // The PRE style's own line break comes first.
        std::string shown = Shown(page.document);
        EXPECT_EQ(0u, shown.rfind("|", 0)) << shown.substr(0, 40);
        return shown.empty() ? shown : shown.substr(1);
    }
    static std::string Shown(const Document *d)
    {
        std::string shown;
        for (int32_t i = 0; d && i >= 0 && i < d->elementCount; i = d->elements[i].next) {
            const Element &e = d->elements[i];
            if (e.type == ELEM_TEXT)
                shown.append(d->pool.data + e.textOffset, static_cast<size_t>(e.textLength));
            else if (e.type == ELEM_BREAK)
                shown += '|';
            else if (e.type == ELEM_TAB)
                shown += '>';
        }
        return shown;
    }
};

TEST_F(PlainStreamTest, TextShowsAsItStands)
{
    struct Case {
        std::string body;
        std::string shown;
    } cases[] = {
        {"<B>bold?</B> &amp; <!-- not a comment -->", "<B>bold?</B> &amp; <!-- not a comment -->"},
        {"a\tb\t\tc", "a>b>>c"},
        {"one\ntwo\rthree", "one|two|three"},
        // CR LF and LF CR are one line end each (blocks of 3 bytes cut one).
        {"one\r\ntwo\n\rthree\r\n\r\nfour", "one|two|three||four"},
        {"ab\r\ncd\r\r", "ab|cd||"},
        {"  two  blanks  ", "  two  blanks  "},
        // The first line end is the text's own, not the markup's as after <PRE>.
        {"\nsecond line", "|second line"},
    };
    for (const Case &c : cases) {
        TESTPAGE_Close(&page);
        EXPECT_EQ(c.shown, Show(c.body, 3)) << c.body;
        ASSERT_NE(nullptr, page.document);
        EXPECT_EQ(nullptr, page.document->source);  // the source view stays empty
    }
}

TEST_F(PlainStreamTest, ALongLineIsShownWhole)
{
    std::string line;
    for (int i = 0; i < 100000; ++i)
        line += static_cast<char>('a' + i % 26);
    const std::string shown = Show(line + "\nend", 4096);
    EXPECT_EQ(line.size() + 4, shown.size());
    EXPECT_TRUE(shown == line + "|end") << "the line is not shown whole";
    // Every run within its 16-bit length.
    const Document *d = page.document;
    for (int32_t i = 0; i < d->elementCount; ++i)
        EXPECT_GE(d->elements[i].textLength, 0) << i;
}

TEST_F(PlainStreamTest, ProgressOnlyWithAKnownLength)
{
    Show(std::string(300, 'x'), 100);
    EXPECT_TRUE(g_progress.ranges.empty());
    EXPECT_TRUE(g_progress.positions.empty());
    g_progress = {};
    TESTPAGE_Close(&page);
    Show(std::string(300, 'x'), 100, 300);
    EXPECT_EQ(std::vector<long>{300}, g_progress.ranges);
    EXPECT_EQ((std::vector<long>{100, 200, 300}), g_progress.positions);
}

// A builder that cannot be made leaves nothing behind (the host build's
// leak check sees the stream otherwise); so does every allocation failing
// on the way.
TEST_F(PlainStreamTest, NoBuilderNoStream)
{
    HtmlStreamHooks hooks = saved;
    hooks.createBuilder = nullptr;
    HTML_SetStreamHooks(&hooks);
    EXPECT_EQ(nullptr, PLAIN_NewStream(nullptr, nullptr, nullptr, 0, 0, nullptr));
    for (long successes = 0; successes < 12; ++successes) {
        TESTPAGE_Close(&page);
        Stream *stream = Open(0, successes);
        if (stream) {
            STREAM_PutBlock(stream, "ok", 2);
            STREAM_Free(stream);
        }
    }
}

TEST_F(PlainStreamTest, TheRegistryShowsTextFiles)
{
    ASSERT_NE(nullptr, MIME_InitTypes());
    PLAIN_Install();
    const FileType *type = MIME_FindType("text/plain");
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(PLAIN_NewStream, type->builtIn);
    MIME_SetBuiltIn("text/plain", nullptr);
    MIME_FreeTypes();
}

}  // namespace
