// Tables: the grid the builder places cells on, and their layout against
// a stand-in measurer whose letters differ in width ("i", "l", blank and
// full stop 3 pixels, the rest 7; TH's bold face 4 and 8).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/layout.h"
#include "html/sgml.h"
#include "html/style.h"
#include "html/table.h"
#include "tests/html/standin.h"

namespace {

StyleSheet g_sheet;

class TableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, STYLE_InitDefault(&g_sheet));
        StandInOptions options;
        options.styleSheet = &g_sheet;
        options.tables = true;
        STANDIN_Install(options);
    }

    void TearDown() override
    {
        for (Document *d : documents)
            TESTPAGE_FreeDocument(d);
        HTML_SetBuilderHooks(nullptr);
        STANDIN_Uninstall();
        STYLE_FreeStyles(&g_sheet);
    }

    // The page through the text/html stream in blocks; laid out once at the
    // end unless `layout` is false.  `abort` stops the load instead of ending it.
    Document *Load(const std::string &page, bool layout = true, bool abort = false)
    {
        HTML_SetBuilderHooks(nullptr);
        g_standIn.document = nullptr;
        Stream *parser = HTML_Present(STANDIN_Window(), nullptr, nullptr, 0, 0, nullptr);
        EXPECT_NE(nullptr, parser);
        if (!parser)
            return nullptr;
        Document *d = g_standIn.document;
        documents.push_back(d);
        SGML_PutBlock(parser, page.data(), static_cast<int>(page.size()));
        if (abort)
            SGML_Abort(parser, -1);
        else
            SGML_Free(parser);
        if (layout)
            LAYOUT_Reformat(STANDIN_Window());
        return d;
    }

    std::vector<Document *> documents;
};

std::vector<int32_t> Chain(const Document *d)
{
    std::vector<int32_t> out;
    for (int32_t e = 0; e >= 0 && static_cast<int32_t>(out.size()) <= d->elementCount;
         e = d->elements[e].next)
        out.push_back(e);
    return out;
}

std::string TextAt(const Document *d, int32_t e)
{
    const Element &el = d->elements[e];
    return el.type == ELEM_TEXT ? std::string(d->pool.data + el.textOffset, el.textLength) : "";
}

// The first text run of the text, else the first that starts with it.
int32_t Find(const Document *d, const std::string &text)
{
    for (int32_t e : Chain(d))
        if (TextAt(d, e) == text)
            return e;
    for (int32_t e : Chain(d))
        if (TextAt(d, e).rfind(text, 0) == 0)
            return e;
    ADD_FAILURE() << "no text " << text;
    return 0;
}

// The cell holding the element (the nearest cell before it on the chain).
int32_t CellOf(const Document *d, int32_t element)
{
    for (int32_t e = element; e >= 0; e = d->elements[e].previous)
        if (d->elements[e].type == ELEM_CELL)
            return e;
    ADD_FAILURE() << "no cell";
    return 0;
}

// Each table as "columns x rows:" and each of its cells as
// "text@first column-end column,first row-end row", with "*" for a border.
std::string Grid(const Document *d)
{
    std::string out;
    const std::vector<int32_t> chain = Chain(d);
    for (size_t i = 0; i < chain.size(); ++i) {
        const int32_t e = chain[i];
        const Element &el = d->elements[e];
        if (el.type == ELEM_TABLE) {
            const TableRecord *t = TABLE_Record(d, e);
            out += (out.empty() ? "" : " ") + std::to_string(t->columnCount) + "x" +
                   std::to_string(t->rowCount) + ":";
        } else if (el.type == ELEM_CELL) {
            const TableLinks *l = TABLE_Links(d, e);
            std::string text;
            for (size_t j = i + 1; j < chain.size() && d->elements[chain[j]].type != ELEM_CELL_END &&
                                   d->elements[chain[j]].type != ELEM_TABLE;
                 ++j)
                text += TextAt(d, chain[j]);
            out += " " + text + "@" + std::to_string(l->firstColumn) + "-" +
                   std::to_string(l->endColumn) + "," + std::to_string(l->firstRow) + "-" +
                   std::to_string(l->endRow) + (el.border ? "*" : "");
        } else if (el.type == ELEM_TABLE_END) {
            out += " /";
        }
    }
    return out;
}

// ---- The grid ---------------------------------------------------------------------------

TEST_F(TableTest, CellsArePlacedOnTheGrid)
{
    struct Case {
        const char *html;
        const char *grid;
    } cases[] = {
        // A cell opens row 0 by itself; text outside every cell opens one.
        {"<table><td>a</table>", "1x1: a@0-1,0-1 /"},
        {"<table>x<tr><td>y</table>", "1x2: x@0-1,0-1 y@0-1,1-2 /"},
        // A ROWSPAN from above moves the next row's first cell to column 1.
        {"<table><tr><td rowspan=2>a<td>b<tr><td>c</table>",
         "2x2: a@0-1,0-2 b@1-2,0-1 c@1-2,1-2 /"},
        // A COLSPAN across a column covered from above is cut there.
        {"<table><tr><td>a<td rowspan=2>b<tr><td colspan=3>c</table>",
         "2x2: a@0-1,0-1 b@1-2,0-2 c@0-1,1-2 /"},
        // A ROWSPAN past the last row is cut to the table.
        {"<table><tr><td rowspan=5>a<tr><td>b</table>", "2x2: a@0-1,0-2 b@1-2,1-2 /"},
        // A row end followed by a row start advances one row.
        {"<table><tr><td>a</tr><tr><td>b</tr></table>", "1x2: a@0-1,0-1 b@0-1,1-2 /"},
        // Spans are 1 when empty or not positive, and at most 1000.
        {"<table><tr><td colspan=0 rowspan=-3>a<td colspan=\"\">b</table>",
         "2x1: a@0-1,0-1 b@1-2,0-1 /"},
        {"<table><tr><td colspan=2000000000>a</table>", "1000x1: a@0-1000,0-1 /"},
        // A top caption spans every column above the rows; one after the
        // first row goes below the table.
        {"<table><caption>c</caption><tr><td>a<td>b</table>",
         "2x2: c@0-2,0-1 a@0-1,1-2 b@1-2,1-2 /"},
        {"<table><tr><td>a<td>b<caption>c</caption></table>",
         "2x2: a@0-1,0-1 b@1-2,0-1 c@0-2,1-2 /"},
        // Borders: BORDER alone, or any value but a number 0; an empty cell
        // (blanks and breaks do not count) loses its border unless every
        // cell is to have one.
        {"<table border><td>a<td> <br> <td></table>", "3x1: a@0-1,0-1* @1-2,0-1 @2-3,0-1 /"},
        {"<table border=yes><td>a</table><table border=0><td>b</table>",
         "1x1: a@0-1,0-1* / 1x1: b@0-1,0-1 /"},
        {"<table border borderstyle=all><td></table>", "1x1: @0-1,0-1* /"},
        {"<table border borderstyle=none><td>a</table>", "1x1: a@0-1,0-1 /"},
        // A table in a cell nests; one directly in a table opens a cell.
        {"<table><td>a<table><td>b</table>c</table>", "1x1: a@0-1,0-1 1x1: b@0-1,0-1 / /"},
        {"<table><table><td>b</table></table>", "1x1: @0-1,0-1 1x1: b@0-1,0-1 / /"},
        // A table left open is closed at the page's end.
        {"<table><tr><td>a<td><table><td>b", "2x1: a@0-1,0-1 @1-2,0-1 1x1: b@0-1,0-1 / /"},
        // Table markup outside any table adds nothing.
        {"</table><tr><td>a</tr><caption>b</caption>", ""},
    };
    for (const Case &c : cases) {
        const Document *d = Load(c.html, false);
        EXPECT_EQ(c.grid, Grid(d)) << c.html;
        // Every table's column and row vectors hold one entry per edge.
        for (int32_t i = 0; i < d->tables.count; ++i) {
            const TableRecord &t = d->tables.items[i];
            EXPECT_EQ(t.columnCount + 1, t.columnPositions.count) << c.html;
            EXPECT_EQ(t.columnCount + 1, t.widestWidths.count) << c.html;
            EXPECT_EQ(t.rowCount + 1, t.rowPositions.count) << c.html;
            EXPECT_EQ(t.rowCount + 1, t.rowHeights.count) << c.html;
        }
    }
}

// Row numbers are 32-bit: a table past 32767 rows does not wrap.
TEST_F(TableTest, RowsPast32767KeepTheirNumbers)
{
    std::string page = "<table>";
    for (int i = 0; i < 40000; ++i)
        page += "<tr><td>";
    page += "<td>last</table>";
    const Document *d = Load(page, false);
    const int32_t last = CellOf(d, Find(d, "last"));
    EXPECT_EQ(39999, TABLE_Links(d, last)->firstRow);
    EXPECT_EQ(40000, TABLE_Record(d, d->elements[last].tableLinks >= 0
                                         ? TABLE_Links(d, last)->tableElement
                                         : -1)
                         ->rowCount);
}

// ---- Layout -------------------------------------------------------------------------------

// Column and row edges of the table holding the element.
const TableRecord *TableOf(const Document *d, int32_t element)
{
    return TABLE_Record(d, TABLE_Links(d, CellOf(d, element))->tableElement);
}

DocRect CellBox(Document *d, int32_t element)
{
    DocRect r = {};
    EXPECT_EQ(1, LAYOUT_GetCellRect(d, CellOf(d, element), &r));
    return r;
}

TEST_F(TableTest, CellsLieSideBySideInTheirColumns)
{
    Document *d = Load("<p>above<table border><tr><td rowspan=2>a<td>bb<tr><td>c</table>below");
    const int32_t a = Find(d, "a"), b = Find(d, "bb"), c = Find(d, "c"), below = Find(d, "below");
    const TableRecord *t = TableOf(d, a);
    const int32_t *x = t->columnPositions.items, *y = t->rowPositions.items;
    // Widest widths with one pixel between columns and rows: "a" is 7
    // pixels, "bb" 14, each with 2 on both sides.
    EXPECT_EQ(std::vector<int32_t>({10, 22, 41}), std::vector<int32_t>(x, x + 3));
    EXPECT_EQ(d->elements[a].box.left, x[0] + 2);
    // The ROWSPAN moved "c" into column 1, under "bb".
    EXPECT_EQ(d->elements[c].box.left, x[1] + 2);
    EXPECT_EQ(d->elements[b].box.left, x[1] + 2);
    EXPECT_EQ(d->elements[c].box.top, y[1] + 2);
    // "a" spans both rows and sits in their middle.
    const DocRect cellA = CellBox(d, a);
    EXPECT_EQ(y[0], cellA.top);
    EXPECT_EQ(y[2], cellA.bottom);
    EXPECT_EQ(cellA.top + cellA.bottom, d->elements[a].box.top + d->elements[a].box.bottom);
    // The table is one line; the text after it starts below it.
    DocRect outline = {};
    ASSERT_EQ(1, LAYOUT_GetTableRect(d, TABLE_Links(d, CellOf(d, a))->tableElement, &outline));
    EXPECT_EQ(std::vector<int32_t>({10, y[0], 41, y[2]}),
              std::vector<int32_t>({outline.left, outline.top, outline.right, outline.bottom}));
    EXPECT_GE(d->elements[below].box.top, y[2]);
    EXPECT_LE(d->elements[Find(d, "above")].box.bottom, y[0]);
    EXPECT_GE(d->height, y[2]);
}

TEST_F(TableTest, ASpanAsksItsShareOfEachColumn)
{
    // 13 wide letters and 2 narrow ones: 97 pixels, 101 with the insets.
    Document *d = Load("<table><tr><td colspan=2>mmmmmmmmmmmmmii<tr><td>i<td>i</table>");
    const TableRecord *t = TableOf(d, Find(d, "mmm"));
    EXPECT_EQ(51, t->widestWidths.items[0]);
    EXPECT_EQ(51, t->widestWidths.items[1]);
    EXPECT_EQ(51, t->narrowestWidths.items[0]);
    EXPECT_EQ(10 + 52 + 52, t->columnPositions.items[2]);
}

TEST_F(TableTest, ColumnsShareTheWidthThereIs)
{
    const std::string page =
        "<table><tr><td>" + std::string(30, 'm') + " mm m mmmmm iiii<td>m m<td>m m</table>";
    struct Case {
        const char *name;
        int32_t viewWidth;
        std::vector<int32_t> widths;  // of the three columns, gaps left out
    } cases[] = {
        // The widest widths fit: the first cell's text on one line.
        {"widest", 1000, {294, 21, 21}},
        // Not even the narrowest widths fit: they overflow the window.  A
        // word's width takes the blank after it.
        {"narrowest", 200, {217, 14, 14}},
    };
    for (const Case &c : cases) {
        g_standIn.viewWidth = c.viewWidth;
        Document *d = Load(page);
        const TableRecord *t = TableOf(d, Find(d, "mmm"));
        std::vector<int32_t> widths;
        for (int i = 0; i < 3; ++i)
            widths.push_back(t->columnPositions.items[i + 1] - t->columnPositions.items[i] - 1);
        EXPECT_EQ(c.widths, widths) << c.name;
        EXPECT_EQ(c.viewWidth == 200, t->columnPositions.items[3] > c.viewWidth) << c.name;
    }
    // In between, the room is shared by how much more each column wants.
    g_standIn.viewWidth = 300;
    Document *d = Load(page);
    const int32_t first = Find(d, "mmm");
    const TableRecord *t = TableOf(d, first);
    const int32_t *x = t->columnPositions.items;
    const int32_t available = 300 - 2 * 10;
    EXPECT_GE(x[3] - x[0], available - 1);
    EXPECT_LE(x[3] - x[0], available + 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(x[c + 1] - x[c] - 1, t->narrowestWidths.items[c]);
        EXPECT_LT(x[c + 1] - x[c] - 1, t->widestWidths.items[c]);
    }
    // The first cell's words wrapped inside its column.
    std::vector<int32_t> tops;
    for (int32_t e = first; d->elements[e].type == ELEM_TEXT; e = d->elements[e].next) {
        tops.push_back(d->elements[e].box.top);
        EXPECT_LE(d->elements[e].box.right, x[1]);
    }
    EXPECT_LT(tops.front(), tops.back());
}

// A cell in a row made taller by its neighbour: its contents move down by
// the whole difference at the bottom, by half of it in the middle.
TEST_F(TableTest, VerticalAlignmentMovesContentsDown)
{
    struct Case {
        const char *valign;
        int32_t share;  // of the spare height, in halves
    } cases[] = {{"top", 0}, {"middle", 1}, {"bottom", 2}};
    for (const Case &c : cases) {
        Document *d = Load(std::string("<table><tr><td>one<br>two<br>three<td valign=") + c.valign +
                           ">x</table>");
        const int32_t x = Find(d, "x");
        const DocRect cell = CellBox(d, x);
        const int32_t tall = d->elements[Find(d, "three")].box.bottom + 2 - cell.top;
        const int32_t own = d->elements[x].box.bottom - d->elements[x].box.top + 4;
        const int32_t spare = cell.bottom - cell.top - own;
        EXPECT_EQ(tall + 1, cell.bottom - cell.top) << c.valign;
        EXPECT_EQ(cell.top + 2 + spare * c.share / 2, d->elements[x].box.top) << c.valign;
    }
}

// Tables three deep: each inner table lies inside its cell, cells of a row
// lie side by side, and every table ends placed.
TEST_F(TableTest, TablesNestThreeDeep)
{
    Document *d = Load("<table border><tr><td>a<td><table border><tr><td>b<td>"
                       "<table border><tr><td>c<td>dd</table></table><td>e</table>after");
    const int32_t a = Find(d, "a"), b = Find(d, "b"), c = Find(d, "c"), dd = Find(d, "dd"),
                  e = Find(d, "e");
    for (auto [left, right] : {std::pair{a, b}, std::pair{c, dd}, std::pair{b, c}, std::pair{dd, e}})
        EXPECT_LT(d->elements[left].box.right, d->elements[right].box.left)
            << TextAt(d, left) << " " << TextAt(d, right);
    for (int32_t inner : {b, c}) {
        const int32_t table = TABLE_Links(d, CellOf(d, inner))->tableElement;
        const DocRect box = d->elements[table].box;
        const DocRect outer = CellBox(d, table);
        EXPECT_GE(box.left, outer.left + 2);
        EXPECT_GE(box.top, outer.top + 2);
        EXPECT_LE(box.right, outer.right);
        EXPECT_LE(box.bottom, outer.bottom);
    }
    for (int32_t i = 0; i < d->tables.count; ++i)
        EXPECT_EQ(4, d->tables.items[i].tableState);
    // The text of the deepest cells shares one baseline row with "a".
    EXPECT_EQ(d->elements[c].box.bottom - d->elements[c].box.top,
              d->elements[a].box.bottom - d->elements[a].box.top);
    EXPECT_GT(d->elements[Find(d, "after")].box.top, d->elements[c].box.bottom);
}

// A table whose end never came is closed with the page, whether the page
// ended or stopped: its cells are laid out side by side.
TEST_F(TableTest, ATableLeftOpenIsLaidOutAtThePageEnd)
{
    for (bool abort : {false, true}) {
        Document *d = Load("<p>x<table><tr><td>a<td>b", true, abort);
        const int32_t a = Find(d, "a"), b = Find(d, "b");
        EXPECT_LT(d->elements[a].box.right, d->elements[b].box.left) << abort;
        EXPECT_EQ(d->elements[a].box.top, d->elements[b].box.top) << abort;
        EXPECT_GT(d->elements[a].box.top, d->elements[Find(d, "x")].box.top) << abort;
        EXPECT_EQ(2, TableOf(d, a)->columnCount);
    }
}

// Laid out for printing (whole, with split runs joined on each line), a
// cell's wrapped text keeps its lines inside its column.
TEST_F(TableTest, PrintingKeepsWrappedCellTextInItsColumn)
{
    Document *d = Load("<table border><tr><td>words that wrap in a narrow column of the page"
                       "<td>" + std::string(40, 'm') + "</table>after", false);
    const DocRect rect = {0, 0, 300, 1000};
    LAYOUT_FormatInRect(d, &rect);
    const int32_t first = Find(d, "words");
    const DocRect cell = CellBox(d, first);
    int lines = 0;
    for (int32_t e = first; d->elements[e].type == ELEM_TEXT; e = d->elements[e].next, ++lines) {
        EXPECT_GE(d->elements[e].box.left, cell.left) << TextAt(d, e);
        EXPECT_LE(d->elements[e].box.right, cell.right) << TextAt(d, e);
    }
    EXPECT_GT(lines, 2);
    EXPECT_GE(d->elements[Find(d, "after")].box.top, cell.bottom);
}

// Tables nested far deeper than any page needs: the deepest ones are not
// made, their text lands in the deepest table that is, and the page lays
// out (each level's cells are laid out inside the level around them).
TEST_F(TableTest, TablesNestedTooDeepBecomeTextOfTheDeepestTable)
{
    std::string page;
    for (int i = 0; i < 5000; ++i)
        page += "<table border><tr><td>" + std::to_string(i) + "<td>";
    page += "deepest";
    Document *d = Load(page);
    EXPECT_EQ(TABLE_NEST_MAX, d->tables.count);
    const int32_t deepest = Find(d, "deepest");
    const TableRecord *t = TableOf(d, deepest);
    EXPECT_EQ(t, &d->tables.items[TABLE_NEST_MAX - 1]);
    EXPECT_GT(t->rowCount, 1000);
    // Laid out inside all of them, below the first level's first cell.
    EXPECT_GT(d->elements[deepest].box.left, d->elements[Find(d, "0")].box.right);
    EXPECT_GT(d->height, 0);
}

// An anchor open around a table makes links of its text, never of the
// table's parts, whose boxes cover whole cells.
TEST_F(TableTest, TablePartsAreNoLinks)
{
    const Document *d = Load("<a href=x><table><td>a<td>b</table></a>", false);
    int parts = 0;
    for (int32_t e : Chain(d)) {
        const Element &el = d->elements[e];
        if (el.type >= ELEM_TABLE && el.type <= ELEM_CELL_END) {
            ++parts;
            EXPECT_EQ(0, el.flags & ELEM_FLAG_ANCHOR) << "element type " << int(el.type);
        }
    }
    EXPECT_EQ(6, parts);
    EXPECT_NE(0, d->elements[Find(d, "b")].flags & ELEM_FLAG_ANCHOR);
}

}  // namespace
