// Layout of pages built through the program's own text/html stream, as a
// load builds them: reflowing at another width, pages that stop early,
// requested fragments, and lines that arrive in many blocks.  Text is
// measured by a stand-in whose letters differ in width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/htmlstream.h"
#include "html/layout.h"
#include "html/sgml.h"
#include "html/style.h"
#include "html/textpool.h"
#include "tests/html/standin.h"

namespace {

// ---- The stand-in measurer and window ---------------------------------------------------

// Bold has a baseline of its own.
StandInOptions Options(StyleSheet *sheet)
{
    StandInOptions options;
    options.bold = {4, 8, 20};
    options.boldOverFixed = true;
    options.styleSheet = sheet;
    options.tables = true;
    return options;
}

StyleSheet g_sheet;
std::vector<int32_t> g_scrolls;  // elements scrolled to
int g_reformats;

void CountedReformat(BrowserWindow *window)
{
    ++g_reformats;
    LAYOUT_Reformat(window);
}

int ScrollTo(BrowserWindow *, int32_t element)
{
    g_scrolls.push_back(element);
    return 1;
}

// One element of the chain and where layout put it.
struct Placed {
    int type;
    std::string text;
    DocRect box;
    int32_t baseline;
    bool operator==(const Placed &o) const
    {
        return type == o.type && text == o.text && box.left == o.box.left &&
               box.top == o.box.top && box.right == o.box.right && box.bottom == o.box.bottom &&
               baseline == o.baseline;
    }
};

// The laid-out page: its chain with boxes, its lines (as texts and extents)
// and its size.
struct Snapshot {
    std::vector<Placed> chain;
    std::vector<std::string> lines;
    int32_t width = 0, height = 0;
    bool operator==(const Snapshot &o) const
    {
        return chain == o.chain && lines == o.lines && width == o.width && height == o.height;
    }
};

std::string TextOf(const Document *d, int32_t e)
{
    const Element &el = d->elements[e];
    return el.type == ELEM_TEXT ? std::string(d->pool.data + el.textOffset,
                                              static_cast<size_t>(el.textLength))
                                : std::string();
}

Snapshot Take(const Document *d)
{
    Snapshot s;
    int32_t steps = 0;
    for (int32_t e = 0; e >= 0 && steps++ <= d->elementCount; e = d->elements[e].next) {
        const Element &el = d->elements[e];
        s.chain.push_back(Placed{el.type, TextOf(d, e), el.box, ELEM_Baseline(el)});
    }
    for (int32_t l = 0; l <= d->lastValidLine; ++l) {
        std::string line =
            std::to_string(d->lines[l].top) + "-" + std::to_string(d->lines[l].bottom) + ":";
        for (int32_t e = d->lines[l].firstElement; e >= 0; e = d->elements[e].next) {
            line += TextOf(d, e) + "|";
            if (e == d->lines[l].lastElement)
                break;
        }
        s.lines.push_back(line);
    }
    s.width = d->width;
    s.height = d->height;
    return s;
}

std::string Describe(const Snapshot &s)
{
    std::string out;
    for (const std::string &l : s.lines)
        out += l + "\n";
    return out;
}

void PrintTo(const Snapshot &s, std::ostream *out)
{
    *out << s.chain.size() << " elements, " << s.lines.size() << " lines, " << s.width << " x "
         << s.height;
}

// Pages whose lines break in different places at different widths.
const char kPage[] =
    "<html><head><title>t</title></head><body>\n"
    "<h1>A heading that is long enough to wrap in a narrow view</h1>\n"
    "<p>Text with <b>bold</b> and <a href=x>a link that runs on</a> words and a wordthat"
    "<b>continues</b>bold across runs, repeated so that several lines fill up. Text with <b>bold</b> and "
    "<tt>fixed pitch</tt> words and a longlonglonglonglonglonglonglonglonglonglonglongword.\n"
    "<ul><li>first item with some text that is long enough to wrap at least once in the view"
    "<li>second item<ul><li>nested item, nested item, nested item, nested item</ul></ul>\n"
    "<center>centred text on a line of its own that wraps when the view is narrow enough</center>\n"
    "<pre>pre\tformatted\n\ttext that stays on its line however narrow the view is\n\n</pre>\n"
    "<hr size=4><blockquote>quoted words, quoted words, quoted words, quoted words, quoted words, "
    "quoted words, quoted words</blockquote>\n"
    "<p align=right>right aligned paragraph text that is long enough to wrap twice or more "
    "in the view of this test<br>after a break<br><br>and blank lines\n"
    "<h2>End</h2><address>the address</address>\n"
    "<p>Mixed<b>bold</b>and<i>italic</i>pieces without blanks between them, "
    "iiiiiiiiii mmmmmmmmmm iiiiiiiiii mmmmmmmmmm iiiiiiiiii mmmmmmmmmm iiiiiiiiii mmmmmmmmmm.\n"
    "</body></html>\n";

class LayoutReflowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        STANDIN_Install(Options(&g_sheet));
        g_scrolls.clear();
        g_reformats = 0;
        ASSERT_EQ(0, STYLE_InitDefault(&g_sheet));
    }

    void TearDown() override
    {
        for (Document *d : documents)
            TESTPAGE_FreeDocument(d);
        STYLE_FreeStyles(&g_sheet);
        HTML_SetBuilderHooks(nullptr);
        STANDIN_Uninstall();
    }

    // The page through the text/html stream in blocks of `block` bytes; with
    // `incremental` the stream reformats after every block (as a load does),
    // else the page is laid out once at the end.  `stop` aborts the load
    // after that many bytes instead of ending it.
    Document *Load(const std::string &page, int block, bool incremental, size_t stop = SIZE_MAX)
    {
        HtmlBuilderHooks hooks = {};
        if (incremental)
            hooks.reformat = CountedReformat;
        hooks.scrollToElement = ScrollTo;
        HTML_SetBuilderHooks(&hooks);
        g_standIn.document = nullptr;
        Stream *parser = HTML_Present(STANDIN_Window(), nullptr, nullptr, 0, 0, nullptr);
        EXPECT_NE(nullptr, parser);
        if (!parser)
            return nullptr;
        Document *d = g_standIn.document;
        documents.push_back(d);
        const size_t end = std::min(stop, page.size());
        for (size_t at = 0; at < end; at += static_cast<size_t>(block))
            SGML_PutBlock(parser, page.data() + at,
                          static_cast<int>(std::min(static_cast<size_t>(block), end - at)));
        if (stop < page.size())
            SGML_Abort(parser, -1);
        else
            SGML_Free(parser);
        HTML_SetBuilderHooks(nullptr);
        if (!incremental)
            LAYOUT_Reformat(STANDIN_Window());
        return d;
    }

    // A fresh one-shot layout of the page at the width.
    Snapshot Fresh(const std::string &page, int32_t width)
    {
        Document *current = g_standIn.document;
        const int32_t saved = g_standIn.viewWidth;
        g_standIn.viewWidth = width;
        Snapshot s = Take(Load(page, 1 << 20, false));
        g_standIn.viewWidth = saved;
        g_standIn.document = current;
        return s;
    }

    void Reflow(Document *d, int32_t width)
    {
        g_standIn.document = d;
        g_standIn.viewWidth = width;
        LAYOUT_Reformat(STANDIN_Window());
    }

    std::vector<Document *> documents;
};

// ---- Reflow ---------------------------------------------------------------------------------

// A page laid out at one width and reflowed at others has, at each width,
// the chain, boxes and lines of a page laid out at that width alone; the
// pieces of runs split at one width are joined again at the next, and the
// element array does not grow from one round of resizes to the next.
TEST_F(LayoutReflowTest, AReflowGivesTheLayoutOfAFreshStartAtThatWidth)
{
    for (bool incremental : {false, true}) {
        g_standIn.viewWidth = 500;
        Document *d = Load(kPage, 64, incremental);
        ASSERT_EQ(Take(d), Fresh(kPage, 500));
        int32_t elementsAfterFirstRound = 0;
        for (int round = 0; round < 3; ++round) {
            for (int32_t width : {1000, 500, 230, 1000, 500}) {
                Reflow(d, width);
                const Snapshot fresh = Fresh(kPage, width);
                EXPECT_EQ(Take(d), fresh) << "width " << width << " round " << round << "\n"
                                          << Describe(Take(d)) << "--- fresh:\n" << Describe(fresh);
            }
            if (round == 0)
                elementsAfterFirstRound = d->elementCount;
        }
        EXPECT_EQ(elementsAfterFirstRound, d->elementCount);
    }
}

// A selection inside a piece of a split run still marks the same
// characters once the pieces are joined again.
TEST_F(LayoutReflowTest, ASelectionInAPieceKeepsItsCharactersWhenPiecesJoin)
{
    g_standIn.viewWidth = 230;
    Document *d = Load(kPage, 1 << 20, false);
    // The first piece of a split run and its last one.
    int32_t piece = -1, head = -1;
    for (int32_t e = 0; e >= 0; e = d->elements[e].next)
        if (d->elements[e].type == ELEM_TEXT && (d->elements[e].flags & LAYOUT_FLAG_CONTINUATION) &&
            d->elements[e].textLength > 3) {
            piece = e;
            head = d->elements[e].previous;
            break;
        }
    ASSERT_GE(piece, 0);
    const std::string headChar = TextOf(d, head).substr(1, 1);
    const std::string pieceChar = TextOf(d, piece).substr(2, 1);
    d->selectionStart = TextPosition{head, 1};
    d->selectionEnd = TextPosition{piece, 2};
    Reflow(d, 1000);
    for (const TextPosition *p : {&d->selectionStart, &d->selectionEnd}) {
        ASSERT_GE(p->element, 0);
        EXPECT_EQ(0, d->elements[p->element].flags & LAYOUT_FLAG_CONTINUATION);
    }
    EXPECT_EQ(headChar, TextOf(d, d->selectionStart.element).substr(d->selectionStart.offset, 1));
    EXPECT_EQ(pieceChar, TextOf(d, d->selectionEnd.element).substr(d->selectionEnd.offset, 1));
}

// ---- Pages that stop early ------------------------------------------------------------

// Whether a valid line holds a text run that starts with the text.
bool Shows(const Document *d, const std::string &text)
{
    for (int32_t l = 0; l <= d->lastValidLine; ++l)
        for (int32_t e = d->lines[l].firstElement; e >= 0; e = d->elements[e].next) {
            if (TextOf(d, e).compare(0, text.size(), text) == 0)
                return true;
            if (e == d->lines[l].lastElement)
                break;
        }
    return false;
}

// A load that stops (the user's Stop, a connection cut off) shows its last
// line, also after later reformats and reflows; the page still counts as
// incomplete (it is fetched again, not kept).
TEST_F(LayoutReflowTest, AStoppedLoadShowsItsLastLine)
{
    const std::string page = kPage;
    const size_t stop = page.find("<p>Mixed<b>") + std::strlen("<p>Mixed<b>");
    for (int block : {64, 1 << 20}) {
        Document *d = Load(page, block, true, stop);
        EXPECT_EQ(0, d->complete);
        EXPECT_TRUE(Shows(d, "Mixed")) << "block " << block;
        EXPECT_EQ(d->lineCount - 1, d->lastValidLine);
        const int32_t lines = d->lastValidLine;
        LAYOUT_Reformat(STANDIN_Window());
        EXPECT_EQ(lines, d->lastValidLine);
        for (int32_t width : {1000, 500}) {
            Reflow(d, width);
            EXPECT_TRUE(Shows(d, "Mixed")) << "block " << block << " width " << width;
        }
        EXPECT_EQ(lines, d->lastValidLine);
    }
}

// ---- Requested fragments ---------------------------------------------------------------

// The element that carries the anchor name.
int32_t Named(const Document *d, const std::string &name)
{
    for (int32_t e = 0; e >= 0; e = d->elements[e].next) {
        const Element &el = d->elements[e];
        if (el.nameLength == static_cast<int16_t>(name.size()) &&
            std::string(d->pool.data + el.nameOffset, name.size()) == name)
            return e;
    }
    return -1;
}

// A page asked for at a fragment is laid out block by block while the
// fragment has not come (or never comes), as a page without one is, and
// scrolled to the fragment once it is there.
TEST_F(LayoutReflowTest, AFragmentStillToComeDoesNotHoldBackLayout)
{
    std::string page = kPage;
    page.insert(page.find("<h2>End"), "<a name=end>the end</a>");
    const Snapshot expected = Fresh(page, 500);
    const size_t blocks = (page.size() + 63) / 64;
    for (const char *fragment : {"nowhere", "end"}) {
        g_standIn.fragment = fragment;
        g_reformats = 0;
        g_scrolls.clear();
        Document *d = Load(page, 64, true);
        EXPECT_EQ(expected, Take(d)) << fragment;
        // A reformat for (nearly) every block, not one at the end.
        EXPECT_GT(static_cast<size_t>(g_reformats), blocks / 2) << fragment;
        if (std::strcmp(fragment, "end") == 0) {
            ASSERT_FALSE(g_scrolls.empty());
            EXPECT_EQ(Named(d, "end"), g_scrolls.back());
        } else {
            EXPECT_TRUE(g_scrolls.empty());
        }
    }
}

// ---- Lines that arrive in many blocks -----------------------------------------------------

std::string Repeat(const std::string &start, const std::string &piece, size_t bytes,
                   const std::string &end = "")
{
    std::string page = start;
    while (page.size() < bytes)
        page += piece;
    return page + end;
}

// A line that arrives over many blocks is laid out as if it came in one,
// and (where nothing after the line moves its boxes) each byte of it is
// measured a bounded number of times, not once per block.
TEST_F(LayoutReflowTest, ALineArrivingInManyBlocksIsMeasuredOnlyWhereItGrew)
{
    const size_t kBytes = 100000;  // a few runs of the longest length
    struct Case {
        const char *name;
        std::string page;
        bool bounded;  // the measuring stays in proportion to the page
    } cases[] = {
        {"long PRE line", Repeat("<pre>", "word ", kBytes, "</pre>end"), true},
        {"long word", Repeat("<p>", "xxxxxxxx", kBytes, " end"), true},
        {"breaks that start no line", Repeat("<p>", "<br>", kBytes / 4, "text"), true},
        {"PRE line with links", Repeat("<pre>", "word <a href=x>link</a> ", kBytes), true},
        {"words and blanks", Repeat("<p>", "iiii mmmm ", kBytes), true},
        {"centred long word", Repeat("<center>", "xxxxxxxx", kBytes / 4, "</center>"), false},
        {"PRE line with bold words on a lower baseline",
         Repeat("<pre>", "word <b>bold</b> ", kBytes / 4), false},
    };
    for (const Case &c : cases) {
        const Snapshot expected = Fresh(c.page, 500);
        for (int block : {512, 4096}) {
            g_standIn.bytesMeasured = 0;
            Document *d = Load(c.page, block, true);
            EXPECT_EQ(expected, Take(d)) << c.name << ", blocks of " << block;
            if (c.bounded) {
                EXPECT_LE(g_standIn.bytesMeasured, static_cast<long>(4 * c.page.size()))
                    << c.name << ", blocks of " << block;
            }
        }
    }
}

// Tables, nested and side by side, arriving in 4 KiB blocks are laid out
// as a page that came in one piece, and so are the reflows of it.
TEST_F(LayoutReflowTest, TablesArrivingInBlocksAreLaidOutAsInOnePiece)
{
    std::string page = "<p>Before the tables, text that wraps over a few lines of the view.\n";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        page += "<table border><caption>Table " + n + "</caption><tr><th>name<th>value\n"
                "<tr><td rowspan=2>cell " + n + " with words that wrap in a narrow column"
                "<td valign=bottom>x<tr><td><table border><tr><td colspan=2>inner " + n +
                "<tr><td>a<td><table><td>deep<b>bold</b> " + n + "</table></table>\n"
                "<tr><td align=right>right<td align=center>centred</table>\n"
                "<center><table border=1><td>centred table " + n + "<td>with<br>two lines"
                "</table></center><p>Text between tables " + n + ".\n";
    }
    const Snapshot expected = Fresh(page, 500);
    ASSERT_GT(page.size(), static_cast<size_t>(4 * 4096));
    Document *d = Load(page, 4096, true);
    EXPECT_EQ(expected, Take(d));
    for (int32_t width : {300, 800, 500}) {
        Reflow(d, width);
        EXPECT_EQ(Fresh(page, width), Take(d)) << width;
    }
}

}  // namespace
