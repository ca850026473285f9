// Printing arithmetic: margins in printer pixels, page cuts and the header
// and footer codes, with a fixed clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/prefs.h"
#include "ui/printcalc.h"

namespace {

constexpr int32_t kLetterWidth = 2550;   // 8.5 x 11 inches at 300 dpi
constexpr int32_t kLetterHeight = 3300;

PageSetup Margins(float left, float top, float right, float bottom)
{
    PageSetup setup = {};
    setup.marginLeft = left;
    setup.marginTop = top;
    setup.marginRight = right;
    setup.marginBottom = bottom;
    return setup;
}

TEST(PrintGeometry, MarginsInPrinterPixels)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        PageSetup setup;
        PrintGeometry expected;  // left, top, right, bottom
    } cases[] = {
        {Margins(0.75f, 0.75f, 0.75f, 0.75f), {225, 225, 2325, 3075, 2550, 3300}},
        {Margins(1.0f, 0.5f, 0.25f, 2.0f), {300, 150, 2475, 2700, 2550, 3300}},
        // Larger than the paper: the whole page, never a negative size.
        {Margins(5.0f, 0.75f, 5.0f, 0.75f), {0, 225, 2550, 3075, 2550, 3300}},
        {Margins(0.75f, 6.0f, 0.75f, 6.0f), {225, 0, 2325, 3300, 2550, 3300}},
        // A printable size of exactly 0 is no page either.
        {Margins(4.25f, 5.5f, 4.25f, 5.5f), {0, 0, 2550, 3300, 2550, 3300}},
        // What a hand-edited INI file may hold counts as no margin.
        {Margins(-1.0f, inf, nan, -inf), {0, 0, 2550, 3300, 2550, 3300}},
        {Margins(1e30f, 0.0f, 0.0f, 0.0f), {0, 0, 2550, 3300, 2550, 3300}},
    };
    for (const Case &c : cases) {
        PrintGeometry g;
        ASSERT_EQ(1, PRINT_PageGeometry(&c.setup, kLetterWidth, kLetterHeight, 300, 300, &g));
        EXPECT_EQ(c.expected.left, g.left) << c.setup.marginLeft;
        EXPECT_EQ(c.expected.top, g.top) << c.setup.marginTop;
        EXPECT_EQ(c.expected.right, g.right) << c.setup.marginRight;
        EXPECT_EQ(c.expected.bottom, g.bottom) << c.setup.marginBottom;
        EXPECT_GT(g.right - g.left, 0);
        EXPECT_GT(g.bottom - g.top, 0);
    }
    PrintGeometry g;
    const PageSetup setup = Margins(0.75f, 0.75f, 0.75f, 0.75f);
    EXPECT_EQ(0, PRINT_PageGeometry(&setup, 0, kLetterHeight, 300, 300, &g));
    EXPECT_EQ(0, PRINT_PageGeometry(&setup, kLetterWidth, kLetterHeight, 300, 0, &g));
}

TEST(PrintGeometry, HeaderNeedsTwoLinesOfMarginAndFooterSitsBelowTheBottom)
{
    // 50-pixel text: a header needs a top margin over 100 pixels.
    PrintGeometry g = {225, 225, 2325, 3075, 2550, 3300};
    PrintBands b = PRINT_Bands(g, 50, 4);
    EXPECT_TRUE(b.header);
    EXPECT_EQ(175, b.headerY);
    EXPECT_TRUE(b.footer);
    EXPECT_EQ(3075 + 50 + 4, b.footerY);
    EXPECT_GT(b.footerY, g.bottom);

    g.top = 100;   // exactly two lines: no header
    g.bottom = 3200;
    b = PRINT_Bands(g, 50, 4);
    EXPECT_FALSE(b.header);
    EXPECT_FALSE(b.footer);
}

std::vector<int32_t> Offsets(const std::vector<PrintSpan> &spans, int32_t documentHeight,
                             int32_t height)
{
    std::vector<int32_t> offsets;
    EXPECT_EQ(0, PRINT_PageOffsets(spans.data(), spans.size(), documentHeight, height, &offsets));
    return offsets;
}

TEST(PrintPages, LinesAreNeverSplitAtThePageBottom)
{
    // Lines of 30 pixels on a page of 100: the fourth line straddles 100
    // and starts the next page.
    std::vector<PrintSpan> lines;
    for (int32_t y = 0; y < 300; y += 30)
        lines.push_back({y, y + 30});
    EXPECT_EQ(90, PRINT_CutPage(lines.data(), lines.size(), 0, 100));
    EXPECT_EQ((std::vector<int32_t>{0, 90, 180, 270}), Offsets(lines, 300, 100));

    // A line ending exactly at the bottom stays.
    const std::vector<PrintSpan> exact = {{0, 50}, {50, 100}, {100, 150}};
    EXPECT_EQ(100, PRINT_CutPage(exact.data(), exact.size(), 0, 100));

    // A picture taller than the page is cut across pages, the text after
    // it still whole.
    const std::vector<PrintSpan> tall = {{0, 20}, {20, 270}, {270, 290}};
    EXPECT_EQ((std::vector<int32_t>{0, 20, 120, 220}), Offsets(tall, 290, 100));

    // A table that runs past the page starts the next one; there a row
    // that runs past moves whole, and the table, which began at the page
    // top, does not hold the cut.
    const std::vector<PrintSpan> table = {{0, 40}, {40, 400}, {40, 80}, {80, 150}, {80, 110}};
    EXPECT_EQ(40, PRINT_CutPage(table.data(), table.size(), 0, 100));
    EXPECT_EQ(40, PRINT_CutPage(table.data(), table.size(), 40, 100));
    EXPECT_EQ(100, PRINT_CutPage(table.data(), table.size(), 80, 100));

    // Moving the cut up can make an element walked before straddle it.
    const std::vector<PrintSpan> order = {{60, 95}, {90, 120}};
    EXPECT_EQ(60, PRINT_CutPage(order.data(), order.size(), 0, 100));
}

TEST(PrintPages, EveryPageAdvances)
{
    // No element, an empty document, a page height of 0: one page, no loop.
    EXPECT_EQ((std::vector<int32_t>{0}), Offsets({}, 0, 100));
    EXPECT_EQ(1, PRINT_CutPage(nullptr, 0, 0, 0));
    EXPECT_EQ(5u, Offsets({}, 5, 0).size());
    // Every element starting at the page top and running past it.
    const std::vector<PrintSpan> overlap = {{0, 500}, {0, 500}};
    EXPECT_EQ((std::vector<int32_t>{0, 100, 200, 300, 400}), Offsets(overlap, 500, 100));
}

// Wednesday 9 June 1993, 21:49.
PrintCodes Codes(int32_t page, int32_t pageCount, const char *url, const char *title)
{
    PrintCodes codes = {};
    codes.now.tm_year = 93;
    codes.now.tm_mon = 5;
    codes.now.tm_mday = 9;
    codes.now.tm_hour = 21;
    codes.now.tm_min = 49;
    codes.now.tm_wday = 3;
    codes.page = page;
    codes.pageCount = pageCount;
    codes.url = url;
    codes.title = title;
    return codes;
}

std::string Expand(const PrintCodes &codes, const char *text)
{
    char out[PRINT_EXPAND_SIZE + 1];
    const size_t length = PRINT_ExpandText(codes, text, out, sizeof out);
    EXPECT_EQ(std::strlen(out), length);
    return out;
}

TEST(PrintCodes, ExpandsEveryCode)
{
    const PrintCodes codes = Codes(2, 5, "http://ann:secret@host.example/a?b=c", "Home Page");
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"Page &p of &P", "Page 2 of 5"},
        {"&&", "&"},
        {"100&", "100&"},
        {"&", "&"},
        {"a&xb&", "a&xb&"},
        {"&d", "Jun  9 1993"},
        {"&D", " 9 Jun 1993"},
        {"&t", "09:49 PM"},
        {"&T", "21:49"},
        {"&u", "http://host.example/a?b=c"},
        {"&U|&w|&W", "http://host.example/a?b=c|Home Page|Home Page"},
        {"&&p", "&p"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, Expand(codes, c.text)) << c.text;

    PrintCodes secret = codes;
    secret.secretQuery = 1;
    EXPECT_EQ("http://host.example/a?...", Expand(secret, "&u"));
    EXPECT_EQ("[]", Expand(Codes(1, 1, nullptr, nullptr), "[&u&w]"));
}

TEST(PrintCodes, LongExpansionsAreCutAtTheBuffer)
{
    const std::string title(600, 'T');
    const PrintCodes codes = Codes(1, 1, nullptr, title.c_str());
    const std::string out = Expand(codes, "x &w &p");
    EXPECT_EQ(PRINT_EXPAND_SIZE, out.size());
    EXPECT_EQ("x " + title.substr(0, PRINT_EXPAND_SIZE - 2), out);

    char small[8];
    EXPECT_EQ(7u, PRINT_ExpandText(codes, "Page &p of &P", small, sizeof small));
    EXPECT_STREQ("Page 1 ", small);
}

}  // namespace
