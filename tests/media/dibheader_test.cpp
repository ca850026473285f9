// Display headers, the program palette's colours, the header each display
// gives an image, and the tiling geometry.
#include "media/dibheader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem.h"
#include "media/image.h"

namespace {

// Reads the table after the header as four-byte colours. It fits only headers that carry colours;
// one from DIB_MakePalIndexHeader holds 16-bit entries and must go through Indices, and nothing
// here checks which kind it was given.
const DibRgb *Rgb(tagBITMAPINFO *header)
{
    return static_cast<const DibRgb *>(DIB_Table(header));
}

const uint16_t *Indices(tagBITMAPINFO *header)
{
    return static_cast<const uint16_t *>(DIB_Table(header));
}

// The reserved byte counts too, so a table entry with the right colour but a stray fourth byte is
// a mismatch.
bool Same(DibRgb a, DibRgb b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.reserved == b.reserved;
}

constexpr DibRgb kWhite = {255, 255, 255, 0};
constexpr DibRgb kBlack = {0, 0, 0, 0};

}  // namespace

TEST(DibHeader, EveryBuilderFillsTheFixedFieldsAndItsDepth)
{
    const DibRgb palette[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    struct Case {
        const char *name;
        tagBITMAPINFO *header;
        // The width stored in the header, which at 1 bit can exceed the one asked for: 20 becomes
        // 32, while 16 stays 16.
        int32_t width;
        uint16_t bits;
        // Follows the table rather than the depth alone: the 16-colour header is 8 bits deep yet
        // counts 16, and true colour has no table, so 0. A palette of 3 still gives 256.
        uint32_t colors;
    } cases[] = {
        {"index", DIB_MakePalIndexHeader(20, 7, 0), 20, 8, 256},
        {"index 1-bit", DIB_MakePalIndexHeader(20, 7, 1), 32, 1, 2},
        {"rgb", DIB_MakeRgbHeader(20, 7, 0, palette, 3, -1), 20, 8, 256},
        {"rgb 1-bit", DIB_MakeRgbHeader(20, 7, 1, palette, 3, -1), 32, 1, 2},
        {"background", DIB_MakeRgbHeaderOnBackground(20, 7, 0, palette, 3, 1, 0, 0), 20, 8, 256},
        {"background 1-bit", DIB_MakeRgbHeaderOnBackground(16, 7, 1, palette, 3, 1, 0, 0), 16, 1, 2},
        {"vga", DIB_MakeVga16Header(20, 7), 20, 8, 16},
        {"true colour", DIB_MakeTrueColorHeader(20, 7), 20, 24, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.header, nullptr);
        const DibInfoHeader &h = *DIB_Info(c.header);
        EXPECT_EQ(h.size, 40u);
        EXPECT_EQ(h.width, c.width);
        // A positive height means a bottom-up DIB, with the last row of the picture first in
        // memory.
        EXPECT_EQ(h.height, 7);
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bitCount, c.bits);
        // 0 is BI_RGB, uncompressed, and for that format sizeImage may stay 0 as well.
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(h.sizeImage, 0u);
        EXPECT_EQ(h.xPelsPerMeter, 0);
        EXPECT_EQ(h.yPelsPerMeter, 0);
        EXPECT_EQ(h.colorsUsed, c.colors);
        EXPECT_EQ(h.colorsImportant, 0u);
        DIB_FreeHeader(c.header);
    }
}

TEST(DibHeader, SizesThatMakeNoImageGiveNoHeader)
{
    // The first pair names its type so that the bare braces after it can be deduced. INT32_MAX is
    // there for the 1-bit width, which is rounded up and would no longer fit in 32 bits.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {INT32_MAX, 1}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        EXPECT_EQ(DIB_MakePalIndexHeader(w, h, 1), nullptr);
        EXPECT_EQ(DIB_MakeRgbHeaderOnBackground(w, h, 1, nullptr, 0, -1, 0, 0), nullptr);
    }
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}}) {
        EXPECT_EQ(DIB_MakeTrueColorHeader(w, h), nullptr);
        EXPECT_EQ(DIB_MakeVga16Header(w, h), nullptr);
    }
}

TEST(DibHeader, ColourTablesHoldIndicesOrTheGivenColours)
{
    const uint32_t page = 0x00332211, ink = 0x00665544;  // COLORREF: red 0x11 / 0x44
    // DibRgb starts with blue while a COLORREF keeps red in its low byte, so 0x00332211 turns into
    // 0x33, 0x22, 0x11.
    const DibRgb background = {0x33, 0x22, 0x11, 0};
    const DibRgb text = {0x66, 0x55, 0x44, 0};

    tagBITMAPINFO *index = DIB_MakePalIndexHeader(4, 4, 0);
    // Entries 0 to 217 map to themselves: the 216 cube colours and the two after them. The rest of
    // the 256 are 0.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Indices(index)[i], i < 218 ? i : 0) << i;
    DIB_FreeHeader(index);
    tagBITMAPINFO *indexOne = DIB_MakePalIndexHeader(4, 4, 1);
    // A 1-bit image has only two pixel values, and they point at the two entries just past the
    // cube, 216 for a 0 bit and 217 for a 1 bit.
    EXPECT_EQ(Indices(indexOne)[0], 216);
    EXPECT_EQ(Indices(indexOne)[1], 217);
    DIB_FreeHeader(indexOne);

    // A palette shorter than 256 leaves the rest 0; the transparent entry
    // is white, or the background on the page's colour.
    const DibRgb palette[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    struct Case {
        tagBITMAPINFO *header;
        DibRgb transparent;
    } cases[] = {{DIB_MakeRgbHeader(4, 4, 0, palette, 3, 1), kWhite},
                 {DIB_MakeRgbHeaderOnBackground(4, 4, 0, palette, 3, 1, page, ink), background}};
    for (const Case &c : cases) {
        EXPECT_TRUE(Same(Rgb(c.header)[0], palette[0]));
        // Both headers were built with transparent index 1, so {4, 5, 6} must be gone from this
        // entry while its neighbours keep their palette colours.
        EXPECT_TRUE(Same(Rgb(c.header)[1], c.transparent));
        EXPECT_TRUE(Same(Rgb(c.header)[2], palette[2]));
        for (int i = 3; i < 256; ++i)
            ASSERT_TRUE(Same(Rgb(c.header)[i], kBlack)) << i;
        DIB_FreeHeader(c.header);
    }
    // No transparent index: the palette as it is.
    tagBITMAPINFO *plain = DIB_MakeRgbHeaderOnBackground(4, 4, 0, palette, 3, -1, page, ink);
    EXPECT_TRUE(Same(Rgb(plain)[1], palette[1]));
    DIB_FreeHeader(plain);

    tagBITMAPINFO *one = DIB_MakeRgbHeader(4, 4, 1, palette, 3, -1);
    // At 1 bit the given palette plays no part: entry 0 is white, not {1, 2, 3}, and entry 1 is
    // black.
    EXPECT_TRUE(Same(Rgb(one)[0], kWhite));
    EXPECT_TRUE(Same(Rgb(one)[1], kBlack));
    DIB_FreeHeader(one);
    tagBITMAPINFO *oneOnPage = DIB_MakeRgbHeaderOnBackground(4, 4, 1, palette, 3, -1, page, ink);
    // On a background the two entries are the page's colour for 0 bits and the ink for 1 bits,
    // even with no transparent index.
    EXPECT_TRUE(Same(Rgb(oneOnPage)[0], background));
    EXPECT_TRUE(Same(Rgb(oneOnPage)[1], text));
    DIB_FreeHeader(oneOnPage);

    tagBITMAPINFO *vga = DIB_MakeVga16Header(4, 4);
    // Blue comes first here too, so entry 1 is dark red and entry 4 dark blue. The darker grey,
    // 128, sits at 7, before 192 at 8.
    const DibRgb expected[16] = {{0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},
                                 {0, 128, 128, 0},   {128, 0, 0, 0},   {128, 0, 128, 0},
                                 {128, 128, 0, 0},   {128, 128, 128, 0}, {192, 192, 192, 0},
                                 {0, 0, 255, 0},     {0, 255, 0, 0},   {0, 255, 255, 0},
                                 {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0},
                                 {255, 255, 255, 0}};
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(Same(Rgb(vga)[i], expected[i])) << i;
    DIB_FreeHeader(vga);
}

TEST(DibHeader, ProgramPaletteColours)
{
    // The index works out as 36 * red + 6 * green + blue, each 0 to 5 in steps of 51. 50 is 36 +
    // 12 + 2, so red 51, green 102, blue 102. Indices outside 0 to 215 give black.
    struct Case {
        int index;
        DibRgb rgb;  // blue, green, red
    } cases[] = {{0, kBlack}, {215, kWhite}, {50, {102, 102, 51, 0}}, {5, {255, 0, 0, 0}},
                 {180, {0, 0, 255, 0}}, {216, kBlack}, {-1, kBlack}};
    for (const Case &c : cases)
        EXPECT_TRUE(Same(PAL_CubeColor(c.index), c.rgb)) << c.index;
    EXPECT_TRUE(Same(PAL_VgaColor(16), kBlack));
    EXPECT_TRUE(Same(PAL_VgaColor(-1), kBlack));
    // Three different bytes reveal a channel swapped in just one of the two conversions.
    EXPECT_EQ(DIB_ColorrefOf(DIB_RgbOf(0x00a1b2c3)), 0x00a1b2c3u);
}

TEST(DibHeader, EachDisplayChoosesItsHeader)
{
    // Depth 8 takes palette indices whatever the flags, adds IMG_PROGRAM_PALETTE, and replaces the
    // transparent index by 216 unless the image is display-ready. At the other depths a
    // display-ready image gets the display's own format and any other goes on the background, with
    // index and flags unchanged.
    struct Case {
        int depth;
        uint32_t flags;
        int32_t transparent;
        int header;
        int32_t transparentAfter;
        uint32_t flagsAfter;
    } cases[] = {
        {8, 0, -1, DIB_HEADER_PAL_INDEX, 216, IMG_PROGRAM_PALETTE},
        {8, 0, 3, DIB_HEADER_PAL_INDEX, 216, IMG_PROGRAM_PALETTE},
        {8, IMG_ONE_BIT, -1, DIB_HEADER_PAL_INDEX, 216, IMG_ONE_BIT | IMG_PROGRAM_PALETTE},
        {8, IMG_DISPLAY_READY, -1, DIB_HEADER_PAL_INDEX, -1, IMG_DISPLAY_READY | IMG_PROGRAM_PALETTE},
        {4, IMG_DISPLAY_READY, -1, DIB_HEADER_VGA16, -1, IMG_DISPLAY_READY},
        {4, 0, 7, DIB_HEADER_RGB_ON_BACKGROUND, 7, 0},
        {4, IMG_ONE_BIT, -1, DIB_HEADER_RGB_ON_BACKGROUND, -1, IMG_ONE_BIT},
        {16, IMG_DISPLAY_READY, -1, DIB_HEADER_TRUE_COLOR, -1, IMG_DISPLAY_READY},
        {24, IMG_DISPLAY_READY, -1, DIB_HEADER_TRUE_COLOR, -1, IMG_DISPLAY_READY},
        {32, IMG_DISPLAY_READY | IMG_FETCHING, -1, DIB_HEADER_TRUE_COLOR, -1,
         IMG_DISPLAY_READY | IMG_FETCHING},
        {32, 0, 5, DIB_HEADER_RGB_ON_BACKGROUND, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " flags " << c.flags);
        const DibChoice choice = DIB_ChooseHeader(c.depth, c.flags, c.transparent);
        EXPECT_EQ(choice.header, c.header);
        EXPECT_EQ(choice.transparent, c.transparentAfter);
        EXPECT_EQ(choice.flags, c.flagsAfter);
    }
}

TEST(DibTiles, GridStartsOnTheImageGridAndCoversTheArea)
{
    struct Case {
        // Right and bottom are inclusive: 0 to 99 needs 10 columns of 10, 0 to 100 needs 11.
        int64_t left, top, right, bottom;
        int32_t w, h;
        // The start rounds down, not towards zero: left -5 with width 10 starts at -10, and (4 +
        // 10) / 10 + 1 gives 2 columns. Starting at 0 would leave -5 to -1 uncovered.
        int64_t firstX, firstY, columns, rows;
    } cases[] = {
        {0, 0, 99, 49, 10, 10, 0, 0, 10, 5},
        {0, 0, 100, 50, 10, 10, 0, 0, 11, 6},  // a tile whose edge is the area's edge counts
        {15, 25, 15, 25, 10, 10, 10, 20, 1, 1},
        {37, 3, 120, 70, 16, 32, 32, 0, 6, 3},
        {-5, -15, 4, 4, 10, 10, -10, -20, 2, 3},  // left of and above the origin
        {0, 0, 999, 999, 1, 1, 0, 0, 1000, 1000},
        {5, 5, 4, 10, 10, 10, 0, 0, 0, 0},  // empty area
        {0, 0, 10, 10, 0, 10, 0, 0, 0, 0},  // no image
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.w << "x" << c.h);
        const DibTileGrid g = DIB_TileGridFor(c.left, c.top, c.right, c.bottom, c.w, c.h);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        // An empty grid has no first tile, so the cover checks below would not hold for it.
        if (c.columns) {
            EXPECT_EQ(g.firstX, c.firstX);
            EXPECT_EQ(g.firstY, c.firstY);
            // The tiles cover the area and none lies wholly outside it.
            EXPECT_LE(g.firstX, c.left);
            EXPECT_GT(g.firstX + c.w, c.left);
            // The - 1 turns the end of the last tile into its last pixel, to match the inclusive
            // right edge.
            EXPECT_GE(g.firstX + g.columns * c.w - 1, c.right);
            EXPECT_LE(g.firstX + (g.columns - 1) * c.w, c.right);
        }
    }
}

TEST(DibTiles, SmallTilesAreRepeatedWithinTheBudget)
{
    struct Case {
        int32_t w, h;
    } cases[] = {{1, 1}, {1, 500}, {3, 7}, {128, 128}, {200, 1}, {1000, 1000}, {100000, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const DibRepeat r = DIB_TileRepeat(c.w, c.h);
        ASSERT_GE(r.across, 1);
        ASSERT_GE(r.down, 1);
        // The leading int64_t makes the whole product 64-bit, as it is evaluated from the left.
        const int64_t pixels = int64_t{c.w} * r.across * c.h * r.down;
        // Big tiles are left as they are; the repeated tile stays small.
        if (int64_t{c.w} * c.h >= 65536) {
            EXPECT_EQ(r.across, 1);
            EXPECT_EQ(r.down, 1);
        } else {
            EXPECT_LE(pixels, 65536);
        }
    }
    // A one-pixel tile becomes a tile a screen needs few blits of.
    const DibRepeat dot = DIB_TileRepeat(1, 1);
    // The tile is one pixel, so the repeat counts are also the size in pixels of the repeated
    // tile.
    EXPECT_GE(dot.across * dot.down, 128 * 128);
    // This checks shape as well as area: 128 by 128 covers 1024 by 768 in 8 * 6 = 48 tiles, while
    // 16384 by 1 would need 768 rows.
    const DibTileGrid screen = DIB_TileGridFor(0, 0, 1023, 767, dot.across, dot.down);
    EXPECT_LE(screen.columns * screen.rows, 64);
}

TEST(DibRows, RowBytesArePaddedToFour)
{
    // Rows round up to whole 32-bit units: 5 pixels of 24 bits are 15 bytes, stored as 16. -1
    // marks a width or depth of zero or less, and also a row too long, as INT32_MAX pixels of 32
    // bits come to over 8 GB.
    struct Case {
        int64_t width, bits, bytes;
    } cases[] = {{1, 8, 4},  {4, 8, 4},   {5, 8, 8},   {20, 1, 4},  {33, 1, 8}, {3, 24, 12},
                 {5, 24, 16}, {0, 8, -1},  {-2, 8, -1}, {4, 0, -1},  {9, 1, 4},  {1, 1, 4},
                 {7, 4, 4},   {9, 4, 8},   {1, 32, 4},  {10, 0, -1}, {INT32_MAX, 32, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(DIB_RowBytes(c.width, c.bits), c.bytes) << c.width << "x" << c.bits;
}

// A large pixel block freed goes to the next image it fits, filled as
// asked; one much larger than wanted, a small request or an injected
// allocation failure do not get it.
TEST(DibBits, AFreedLargeBlockServesTheNextImageThatFitsIt)
{
    // Drops any block kept from earlier, since the pointer comparisons below rely on the spare
    // being the one freed here.
    DIB_ReleaseSpareBits();
    // Twice the constant, so the request for big / 2 - 1 is both under half of the block and one
    // byte short of DIB_SPARE_SMALLEST.
    const size_t big = 2 * DIB_SPARE_SMALLEST;
    unsigned char *first = DIB_AllocBits(big, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[big - 1], 0);
    // Dirties the block, so that reuse without a new fill would show.
    std::memset(first, 0x5A, big);
    DIB_FreeBits(first);

    // Less than half of it wanted: a fresh block.
    unsigned char *small = DIB_AllocBits(big / 2 - 1, 7);
    ASSERT_NE(small, nullptr);
    // The spare still occupies its memory, so a fresh block cannot share its address. From here
    // first serves only for comparison.
    EXPECT_NE(small, first);
    EXPECT_EQ(small[0], 7);
    // Freeing the small block must not push out the spare, which the next request expects to get.
    DIB_FreeBits(small);

    unsigned char *again = DIB_AllocBits(big - 100, 216);
    ASSERT_EQ(again, first);
    // Start, middle and last byte of the size asked for; the 100 bytes beyond it are not looked
    // at.
    for (size_t i : {size_t(0), big / 2, big - 101})
        EXPECT_EQ(again[i], 216) << i;
    DIB_FreeBits(again);

    // The spare is back and fits exactly, yet the request must still fail, so that reuse cannot
    // hide an injected failure.
    MEM_FailAfter(0);
    EXPECT_EQ(DIB_AllocBits(big, 0), nullptr);
    // Ends the injection, which the MEM_Alloc below needs in order to succeed.
    MEM_FailAfter(-1);

    // Blocks that never came from here are simply freed.
    DIB_FreeBits(MEM_Alloc(big));
    DIB_FreeBits(nullptr);
    DIB_ReleaseSpareBits();
}
