// The display palette and the display headers of cached images, on each
// display depth the program acts on (the depth comes through its seam, so
// the 8-bit and 4-bit paths run on a true-colour X server), and the
// drawing routines on memory contexts read back pixel by pixel.
#include "media/dib.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "media/dibheader.h"
#include "media/image.h"
#include "tests/memorybitmap.h"

namespace {

// The depth and colour preferences of one test, put back afterwards.
struct Display {
    uint32_t background = g_prefs.backgroundColor;
    uint32_t text = g_prefs.textColor;
    explicit Display(int depth)
    {
        g_prefs.backgroundColor = RGB(10, 20, 30);
        g_prefs.textColor = RGB(40, 50, 60);
        PAL_SetDisplayDepth(depth);
        PAL_Create();
    }
    ~Display()
    {
        PAL_Destroy();
        PAL_SetDisplayDepth(0);
        g_prefs.backgroundColor = background;
        g_prefs.textColor = text;
    }
};

HPALETTE MakePalette(const std::vector<COLORREF> &colors)
{
    LOGPALETTE *record = PAL_AllocLogPalette(static_cast<int>(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i)
        record->palPalEntry[i] = PALETTEENTRY{GetRValue(colors[i]), GetGValue(colors[i]),
                                              GetBValue(colors[i]), 0};
    HPALETTE palette = CreatePalette(record);
    MEM_Free(record);
    return palette;
}

// A cache entry as a decoder leaves it: bits with `pixels` (top row
// first, one byte per pixel or a 1-bit row), its palette and flags.
struct Entry {
    ImageInfo info = {};
    Entry(int32_t width, int32_t height, uint32_t flags, int32_t transparent,
          const std::vector<COLORREF> &palette, const std::vector<uint8_t> &pixels = {})
    {
        info.width = width;
        info.height = height;
        info.flags = flags;
        info.transparent = transparent;
        if (!palette.empty())
            info.palette = MakePalette(palette);
        const int bits = flags & IMG_ONE_BIT ? 1 : flags & IMG_DISPLAY_READY && palette.empty() ? 24 : 8;
        const int64_t stride = DIB_RowBytes(width, bits);
        info.bits = static_cast<unsigned char *>(MEM_Alloc(static_cast<size_t>(stride * height)));
        for (int32_t y = 0; y < height && !pixels.empty(); ++y)
            for (int64_t x = 0; x < stride && x < width; ++x)
                info.bits[(height - 1 - y) * stride + x] = pixels[y * width + x];
    }
    ~Entry() { IMG_FreeImageData(&info); }
};

const BITMAPINFOHEADER &Head(const Entry &e)
{
    return e.info.header->bmiHeader;
}

COLORREF TableColor(const Entry &e, int index)
{
    const RGBQUAD q = e.info.header->bmiColors[index];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

std::vector<COLORREF> Gray(int n)
{
    std::vector<COLORREF> colors;
    for (int i = 0; i < n; ++i)
        colors.push_back(RGB(i, i, i));
    return colors;
}

}  // namespace

TEST(DibPrepare, EachDisplayGetsItsHeader)
{
    struct Case {
        int depth;
        uint32_t flags;
        int32_t transparent;
        int bitCount;
        uint32_t colorsUsed;
        int32_t transparentAfter;
        bool programPalette;
    } cases[] = {
        {8, 0, 3, 8, 256, 216, true},
        {8, 0, -1, 8, 256, 216, true},
        {8, IMG_ONE_BIT, -1, 1, 2, 216, true},
        {8, IMG_DISPLAY_READY, -1, 8, 256, -1, true},
        {4, 0, 3, 8, 256, 3, false},
        {4, IMG_DISPLAY_READY, -1, 8, 16, -1, false},
        {4, IMG_ONE_BIT, -1, 1, 2, -1, false},
        {16, IMG_DISPLAY_READY, -1, 24, 0, -1, false},
        {32, IMG_DISPLAY_READY, -1, 24, 0, -1, false},
        {32, 0, 3, 8, 256, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " flags " << c.flags);
        Display display(c.depth);
        EXPECT_EQ(PAL_DisplayDepth(), c.depth);
        Entry e(20, 3, c.flags, c.transparent,
                c.flags & (IMG_DISPLAY_READY | IMG_ONE_BIT) ? std::vector<COLORREF>{} : Gray(8));
        ASSERT_EQ(DIB_PrepareImage(nullptr, &e.info), 0);
        ASSERT_NE(e.info.header, nullptr);
        EXPECT_EQ(Head(e).biBitCount, c.bitCount);
        EXPECT_EQ(Head(e).biClrUsed, c.colorsUsed);
        EXPECT_EQ(Head(e).biWidth, c.bitCount == 1 ? 32 : 20);
        EXPECT_EQ(e.info.transparent, c.transparentAfter);
        EXPECT_EQ((e.info.flags & IMG_PROGRAM_PALETTE) != 0, c.programPalette);
        if (c.depth != 8 && c.bitCount == 8 && c.colorsUsed == 256) {
            // The image's own colours, the transparent one the page's.
            EXPECT_EQ(TableColor(e, 2), RGB(2, 2, 2));
            EXPECT_EQ(TableColor(e, 3), RGB(10, 20, 30));
            EXPECT_EQ(TableColor(e, 9), RGB(0, 0, 0));
        }
        if (c.depth == 4 && c.bitCount == 1) {
            EXPECT_EQ(TableColor(e, 0), RGB(10, 20, 30));
            EXPECT_EQ(TableColor(e, 1), RGB(40, 50, 60));
        }
        // Preparing again replaces the header.
        EXPECT_EQ(DIB_PrepareImage(nullptr, &e.info), 0);
        EXPECT_EQ(Head(e).biBitCount, c.bitCount);
    }
}

TEST(DibPrepare, AnEntryWithoutSizeGetsNoHeaderAndFreeingEmptiesIt)
{
    Display display(32);
    Entry e(4, 4, 0, -1, Gray(4));
    DIB_PrepareImage(nullptr, &e.info);
    ASSERT_NE(e.info.header, nullptr);
    e.info.width = 0;
    EXPECT_EQ(DIB_PrepareImage(nullptr, &e.info), 0);
    EXPECT_EQ(e.info.header, nullptr);

    e.info.width = 4;
    DIB_PrepareImage(nullptr, &e.info);
    HPALETTE palette = reinterpret_cast<HPALETTE>(e.info.palette);
    IMG_FreeImageData(&e.info);
    EXPECT_EQ(e.info.palette, nullptr);
    EXPECT_EQ(e.info.bits, nullptr);
    EXPECT_EQ(e.info.header, nullptr);
    EXPECT_EQ(GetObjectType(palette), 0u);  // deleted
    IMG_FreeImageData(&e.info);  // nothing left: nothing happens
    IMG_FreeImageData(nullptr);
    EXPECT_EQ(DIB_PrepareImage(nullptr, nullptr), 0);
}

TEST(ProgramPalette, EightBitDisplaysHaveTheCubeAndThePageColours)
{
    {
        Display display(8);
        HPALETTE palette = reinterpret_cast<HPALETTE>(PAL_ProgramPalette());
        ASSERT_NE(palette, nullptr);
        PALETTEENTRY entries[256] = {};
        ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 218u);
        struct Case {
            int index;
            COLORREF color;
        } cases[] = {{0, RGB(0, 0, 0)},       {50, RGB(51, 102, 102)}, {215, RGB(255, 255, 255)},
                     {5, RGB(0, 0, 255)},     {36, RGB(51, 0, 0)},     {216, RGB(10, 20, 30)},
                     {217, RGB(40, 50, 60)}};
        for (const Case &c : cases)
            EXPECT_EQ(RGB(entries[c.index].peRed, entries[c.index].peGreen, entries[c.index].peBlue),
                      c.color)
                << c.index;
        g_prefs.backgroundColor = RGB(200, 100, 0);
        g_prefs.textColor = RGB(1, 2, 3);
        PAL_UpdateSysColors();
        GetPaletteEntries(palette, 216, 2, entries);
        EXPECT_EQ(RGB(entries[0].peRed, entries[0].peGreen, entries[0].peBlue), RGB(200, 100, 0));
        EXPECT_EQ(RGB(entries[1].peRed, entries[1].peGreen, entries[1].peBlue), RGB(1, 2, 3));

        MemoryBitmap target;
        ASSERT_TRUE(MEMBMP_Open(&target, 4, 4));
        EXPECT_EQ(PAL_Realize(target.dc), 1);
        MEMBMP_Close(&target);
    }
    for (int depth : {4, 16, 32}) {
        Display display(depth);
        EXPECT_EQ(PAL_ProgramPalette(), nullptr);
        MemoryBitmap target;
        ASSERT_TRUE(MEMBMP_Open(&target, 4, 4));
        EXPECT_EQ(PAL_Realize(target.dc), 0);
        MEMBMP_Close(&target);
        PAL_UpdateSysColors();  // no palette: nothing to do
    }
}
