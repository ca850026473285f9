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
#include "core/window.h"
#include "media/dibheader.h"
#include "media/image.h"
#include "ui/image_load.h"
#include "tests/memorybitmap.h"
#include "ui/view.h"

namespace {

// The depth and colour preferences of one test, put back afterwards.
struct Display {
    // These initialisers run before the constructor's body, so they catch the preferences as they
    // were before the test colours go in.
    uint32_t background = g_prefs.backgroundColor;
    uint32_t text = g_prefs.textColor;
    // The colours and the depth are set before PAL_Create because the palette made on an 8-bit
    // display takes the page and text colours as its entries 216 and 217.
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

// CreatePalette copies the record, so it can be freed at once. The caller owns the returned
// palette; Entry passes it on to its ImageInfo.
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
    // Pixels are given top row first but stored bottom up: in a picture of two rows, the first
    // given row lands in the second stride of the buffer.
    Entry(int32_t width, int32_t height, uint32_t flags, int32_t transparent,
          const std::vector<COLORREF> &palette, const std::vector<uint8_t> &pixels = {})
    {
        info.width = width;
        info.height = height;
        info.flags = flags;
        info.transparent = transparent;
        if (!palette.empty())
            info.palette = MakePalette(palette);
        // One-bit pictures get 1 bit per pixel, display-ready ones without a palette 24, the
        // others 8. On a 4-bit or 8-bit display a ready picture is later described as 8 bits, for
        // which the 24-bit buffer is more than large enough.
        const int bits = flags & IMG_ONE_BIT ? 1 : flags & IMG_DISPLAY_READY && palette.empty() ? 24 : 8;
        const int64_t stride = DIB_RowBytes(width, bits);
        info.bits = static_cast<unsigned char *>(MEM_Alloc(static_cast<size_t>(stride * height)));
        for (int32_t y = 0; y < height && !pixels.empty(); ++y)
            for (int64_t x = 0; x < stride && x < width; ++x)
                info.bits[(height - 1 - y) * stride + x] = pixels[y * width + x];
    }
    // Releases palette, pixels and header together, so a test must not free any of them separately
    // without clearing the field.
    ~Entry() { IMG_FreeImageData(&info); }
};

const BITMAPINFOHEADER &Head(const Entry &e)
{
    return e.info.header->bmiHeader;
}

// The table keeps blue first while a COLORREF keeps red lowest, so the colour is rebuilt from the
// named parts instead of compared as raw bytes.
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
    // On an 8-bit display pictures that are not display-ready end with transparent index 216, the
    // page colour's entry in the program palette, even when they came in opaque (-1). Ready
    // pictures keep -1. On the other depths the index is left as it was.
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
        // Declared before the entry, so it is destroyed after it: the picture goes while the
        // display's palette and depth are still in place.
        Display display(c.depth);
        EXPECT_EQ(PAL_DisplayDepth(), c.depth);
        Entry e(20, 3, c.flags, c.transparent,
                c.flags & (IMG_DISPLAY_READY | IMG_ONE_BIT) ? std::vector<COLORREF>{} : Gray(8));
        ASSERT_EQ(DIB_PrepareImage(nullptr, &e.info), 0);
        ASSERT_NE(e.info.header, nullptr);
        EXPECT_EQ(Head(e).biBitCount, c.bitCount);
        EXPECT_EQ(Head(e).biClrUsed, c.colorsUsed);
        // One-bit headers carry the width rounded up to whole 32-pixel rows, so 20 becomes 32. The
        // wider formats keep the real 20.
        EXPECT_EQ(Head(e).biWidth, c.bitCount == 1 ? 32 : 20);
        EXPECT_EQ(e.info.transparent, c.transparentAfter);
        EXPECT_EQ((e.info.flags & IMG_PROGRAM_PALETTE) != 0, c.programPalette);
        // Grey n is RGB(n, n, n), so entry 2 shows the own colours were copied, entry 3 that the
        // transparent one was replaced, and entry 9 that the table beyond the 8 given colours is
        // black.
        if (c.depth != 8 && c.bitCount == 8 && c.colorsUsed == 256) {
            // The image's own colours, the transparent one the page's.
            EXPECT_EQ(TableColor(e, 2), RGB(2, 2, 2));
            EXPECT_EQ(TableColor(e, 3), RGB(10, 20, 30));
            EXPECT_EQ(TableColor(e, 9), RGB(0, 0, 0));
        }
        // A two-colour picture brings no colours of its own: bit 0 takes the background preference
        // and bit 1 the text preference.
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
    // With no width there is nothing to describe. Preparing still returns 0, but it must drop the
    // header made before, so that no stale size is left to draw with.
    e.info.width = 0;
    EXPECT_EQ(DIB_PrepareImage(nullptr, &e.info), 0);
    EXPECT_EQ(e.info.header, nullptr);

    e.info.width = 4;
    DIB_PrepareImage(nullptr, &e.info);
    // The handle is kept aside because freeing clears the field. GetObjectType returns 0 for a
    // handle that no longer names an object, which proves the palette was really deleted.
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
        // 6 * 6 * 6 = 216 cube colours plus the page background and the page text make 218
        // entries.
        ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 218u);
        // The cube index is 36 * red + 6 * green + blue with levels 0 to 5 in steps of 51. Index
        // 50 = 36 + 2 * 6 + 2 is therefore (51, 102, 102), and 215 = 180 + 30 + 5 is white.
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
        // The update changes entries 216 and 217 of the existing palette. The handle fetched
        // earlier is read again on purpose: it has to stay valid and show the new colours.
        PAL_UpdateSysColors();
        GetPaletteEntries(palette, 216, 2, entries);
        EXPECT_EQ(RGB(entries[0].peRed, entries[0].peGreen, entries[0].peBlue), RGB(200, 100, 0));
        EXPECT_EQ(RGB(entries[1].peRed, entries[1].peGreen, entries[1].peBlue), RGB(1, 2, 3));

        MemoryBitmap target;
        ASSERT_TRUE(MEMBMP_Open(&target, 4, 4));
        EXPECT_EQ(PAL_Realize(target.dc), 1);
        MEMBMP_Close(&target);
    }
    // Without a program palette there is nothing to realize, so PAL_Realize answers 0 here against
    // 1 on the 8-bit display. Callers can thus use it on every depth.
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

// ---- Drawing --------------------------------------------------------------------

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kYellow = RGB(255, 255, 0), kMagenta = RGB(255, 0, 255),
                   kPage = RGB(0, 102, 204);

// GDI may still hold drawing in its batch, so it is flushed before the bitmap's memory is read
// directly. The memory has red in bits 16 to 23, while RGB puts red lowest, hence the swap.
COLORREF At(const MemoryBitmap &m, int x, int y)
{
    GdiFlush();
    const uint32_t p = m.bits[y * m.width + x];
    return RGB(p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff);
}

// FillRect leaves out the right and bottom edges of its rectangle, so width and height themselves
// are the right limits to cover every pixel.
void FillAll(const MemoryBitmap &m, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    RECT all = {0, 0, m.width, m.height};
    FillRect(m.dc, &all, brush);
    DeleteObject(brush);
}

// Pictures prepared on an 8-bit display refer to the program palette by index and the others carry
// real colours. The drawing call has to be told which, or it would misread the table.
int ColorUse(const ImageInfo &info)
{
    return info.flags & IMG_PROGRAM_PALETTE ? DIB_USE_INDICES : DIB_USE_RGB;
}

// A window showing a page with the colour kPage, told as the view tells
// the page behind a window's pictures.
struct Page;
// The hook is a plain function without captures, so it finds the current page through this
// pointer. Only one Page can be active at a time.
Page *g_shown;
struct Page {
    DibPage behind = {};
    BrowserWindow window = {};
    Page()
    {
        behind.hasColor = 1;
        behind.color = kPage;
        g_shown = this;
        // The hook stays installed after the Page is gone. That is why it checks g_shown for null,
        // and it answers 0 for any window other than this page's, leaving the result unfilled.
        DIB_SetPageHook([](BrowserWindow *w, DibPage *page) {
            if (!g_shown || w != &g_shown->window)
                return 0;
            *page = g_shown->behind;
            return 1;
        });
    }
    ~Page() { g_shown = nullptr; }
};

// The 4x2 picture red, T, blue, yellow / yellow, blue, T, red with T
// transparent: cube indices on 8-bit displays, palette indices elsewhere.
Entry *FourColours(int depth)
{
    // By the cube formula 180 is red, 5 is blue, 210 = 180 + 30 is yellow, and 216 is the page
    // colour's entry. The transparent index is given as -1 because preparing sets it to 216. The
    // caller deletes the entry.
    if (depth == 8)
        return new Entry(4, 2, 0, -1, {}, {180, 216, 5, 210, 210, 5, 216, 180});
    // The transparent index 1 holds green, a colour no check expects in a transparent draw, so a
    // pixel drawn without transparency is noticed at once.
    return new Entry(4, 2, 0, 1, {kRed, kGreen, kBlue, kYellow}, {0, 1, 2, 3, 3, 2, 1, 0});
}

}  // namespace

TEST(DibDraw, TransparentPixelsShowThePageOnEveryDisplay)
{
    for (int depth : {32, 16, 4, 8}) {
        SCOPED_TRACE(depth);
        Display display(depth);
        Entry *e = FourColours(depth);
        DIB_PrepareImage(nullptr, &e->info);
        Page page;
        // With this scroll the box given in document coordinates moves by (-5, -7) in the target:
        // corner (7, 8) becomes (2, 1). Unequal offsets reveal a mix-up of the two axes.
        page.window.scrollX = 5;
        page.window.scrollY = 7;
        MemoryBitmap target;
        ASSERT_TRUE(MEMBMP_Open(&target, 10, 6));
        // Magenta is neither in the picture nor the page colour, so any pixel written outside the
        // box shows up.
        FillAll(target, kMagenta);
        PAL_Realize(target.dc);
        // Document box (7, 8) to (11, 10): the view's (2, 1) to (6, 3).
        EXPECT_EQ(DIB_DrawImage(&page.window, target.dc, 7, 8, 11, 10, 0, 0, 0, 4, 2, e->info.bits,
                                e->info.header, ColorUse(e->info), SRCCOPY, e->info.transparent),
                  2);
        // Each expected row reaches one pixel past the box on both sides: its columns 0 and 5 are
        // target x 1 and 6 and must still be magenta.
        const COLORREF expected[2][6] = {{kMagenta, kRed, kPage, kBlue, kYellow, kMagenta},
                                         {kMagenta, kYellow, kBlue, kPage, kRed, kMagenta}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(At(target, 1 + x, 1 + y), expected[y][x]) << x << "," << y;
        EXPECT_EQ(At(target, 2, 0), kMagenta);
        EXPECT_EQ(At(target, 2, 3), kMagenta);
        MEMBMP_Close(&target);
        // The entry is freed inside the loop body, while this round's Display still exists; the
        // next round makes a new one for its own depth.
        delete e;
    }
}

TEST(DibDraw, WhatLiesBehindFollowsThePreferences)
{
    Display display(32);
    // With a window and system colours on, the button face wins, even when document attributes are
    // ignored. Otherwise ignoring them, or a page without a colour, gives the background
    // preference. With no window to ask, that preference is used whatever the other settings say.
    struct Case {
        bool window, ignore, system, bgcolor;
        COLORREF behind;
    } cases[] = {
        {true, false, false, true, kPage},
        {true, true, false, true, RGB(10, 20, 30)},
        {true, false, true, false, GetSysColor(COLOR_BTNFACE)},
        {true, true, true, true, GetSysColor(COLOR_BTNFACE)},
        {true, false, false, false, RGB(10, 20, 30)},
        {false, false, true, true, RGB(10, 20, 30)},
    };
    // Display saves only the two colours, so these two settings are kept here and put back after
    // the loop; otherwise later tests would run with the last row's values.
    const int ignore = g_prefs.ignoreDocumentAttributes, system = g_prefs.useSystemColors;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << c.ignore << c.system << c.bgcolor);
        g_prefs.ignoreDocumentAttributes = c.ignore;
        g_prefs.useSystemColors = c.system;
        Entry *e = FourColours(32);
        DIB_PrepareImage(nullptr, &e->info);
        Page page;
        if (!c.bgcolor)
            page.behind.hasColor = 0;
        MemoryBitmap target;
        ASSERT_TRUE(MEMBMP_Open(&target, 4, 2));
        DIB_DrawImage(c.window ? &page.window : nullptr, target.dc, 0, 0, 4, 2, 0, 0, 0, 4, 2,
                      e->info.bits, e->info.header, DIB_USE_RGB, SRCCOPY, e->info.transparent);
        // Pixel (1, 0) is the transparent one and shows the colour behind. The red pixel beside it
        // proves that the picture itself was drawn.
        EXPECT_EQ(At(target, 1, 0), c.behind);
        EXPECT_EQ(At(target, 0, 0), kRed);
        MEMBMP_Close(&target);
        delete e;
    }
    g_prefs.ignoreDocumentAttributes = ignore;
    g_prefs.useSystemColors = system;
}

TEST(DibDraw, BorderShrinksTheBoxAndOpaqueImagesDrawOnce)
{
    Display display(32);
    Entry e(4, 2, 0, -1, {kRed, kGreen, kBlue, kYellow}, {0, 1, 2, 3, 3, 2, 1, 0});
    DIB_PrepareImage(nullptr, &e.info);
    MemoryBitmap target;
    ASSERT_TRUE(MEMBMP_Open(&target, 8, 6));
    FillAll(target, kMagenta);
    // Box (1, 1) to (7, 5) with a border of 2 leaves (3, 3) to (5, 3)...
    // scaled: the 4x2 picture into 2x0 draws nothing; into the box of
    // border 1 it is 4x2 at (2, 2).
    EXPECT_EQ(DIB_DrawImage(nullptr, target.dc, 1, 1, 7, 5, 1, 0, 0, 4, 2, e.info.bits,
                            e.info.header, DIB_USE_RGB, SRCCOPY, -1),
              2);
    EXPECT_EQ(At(target, 1, 1), kMagenta);
    // The 6x4 box loses one pixel on each side, so the picture is drawn unscaled from (2, 2) to
    // (5, 3). The pixels just outside it, (1, 1) and (6, 3), stay magenta.
    EXPECT_EQ(At(target, 2, 2), kRed);
    EXPECT_EQ(At(target, 3, 2), kGreen);  // no transparency asked for
    EXPECT_EQ(At(target, 5, 3), kRed);
    EXPECT_EQ(At(target, 6, 3), kMagenta);
    MEMBMP_Close(&target);
}

TEST(DibDraw, TwoColourImageOnAnEightBitDisplayDrawsInThePageColours)
{
    // The background entry it gets as transparent index lies beyond its
    // two colours: it is drawn as it is, bit 0 in the page colour.
    Display display(8);
    g_prefs.backgroundColor = RGB(0, 51, 102);
    g_prefs.textColor = RGB(153, 0, 0);
    // The palette was made with the colours set by Display, so after changing the preferences its
    // two page entries have to be refreshed before anything is prepared or drawn.
    PAL_UpdateSysColors();
    Entry e(8, 1, IMG_ONE_BIT, -1, {}, {0xa5});
    DIB_PrepareImage(nullptr, &e.info);
    ASSERT_EQ(e.info.transparent, 216);
    ASSERT_EQ(e.info.header->bmiHeader.biClrUsed, 2u);
    // The 40-byte header and the first 4 bytes of its table are copied, to prove below that
    // drawing leaves the shared header as it found it.
    const std::vector<unsigned char> before(reinterpret_cast<unsigned char *>(e.info.header),
                                            reinterpret_cast<unsigned char *>(e.info.header) + 44);
    MemoryBitmap target;
    ASSERT_TRUE(MEMBMP_Open(&target, 8, 1));
    PAL_Realize(target.dc);
    Page page;
    EXPECT_EQ(DIB_DrawImage(&page.window, target.dc, 0, 0, 8, 1, 0, 0, 0, 8, 1, e.info.bits,
                            e.info.header, DIB_USE_INDICES, SRCCOPY, e.info.transparent),
              1);
    // The highest bit is the leftmost pixel. 0xa5 is 1010 0101, so pixels 0, 2, 5 and 7 take the
    // text colour and the rest the page colour.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(At(target, x, 0), (0xa5 >> (7 - x)) & 1 ? RGB(153, 0, 0) : RGB(0, 51, 102)) << x;
    EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<unsigned char *>(e.info.header),
                                         reinterpret_cast<unsigned char *>(e.info.header) + 44),
              before);
    MEMBMP_Close(&target);
}

TEST(DibStretch, PrintingScalesWithoutTransparency)
{
    struct Case {
        int depth;
        uint32_t flags;
    } cases[] = {{32, 0}, {4, 0}, {8, 0}, {32, IMG_DISPLAY_READY}, {24, IMG_DISPLAY_READY},
                 {16, IMG_DISPLAY_READY}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.flags);
        Display display(c.depth);
        Entry *e = nullptr;
        // Stretching gets no window and so knows no page: where a palette picture is transparent,
        // white paper shows. Display-ready pictures have no such pixel, and the variable then
        // holds their second colour instead.
        COLORREF transparentShows = RGB(255, 255, 255);
        if (c.flags & IMG_DISPLAY_READY) {
            // 24-bit rows: blue, green, red bytes.
            e = new Entry(2, 1, IMG_DISPLAY_READY, -1, {});
            const unsigned char row[6] = {0, 0, 255, 255, 0, 0};
            std::memcpy(e->info.bits, row, sizeof row);
            transparentShows = kBlue;
        } else {
            e = FourColours(c.depth);
        }
        DIB_PrepareImage(nullptr, &e->info);
        MemoryBitmap target;
        ASSERT_TRUE(MEMBMP_Open(&target, 8, 4));
        FillAll(target, kMagenta);
        // The 4x2 picture doubles to fill 8x4, so source pixel (x, y) covers the target from (2x,
        // 2y). The transparent (1, 0) is checked at (3, 1), the last pixel of its square. The 2x1
        // ready picture grows four times instead.
        DIB_StretchImage(target.dc, 0, 0, 8, 4, 0, 0, e->info.width, e->info.height, &e->info);
        if (c.flags & IMG_DISPLAY_READY) {
            EXPECT_EQ(At(target, 0, 0), kRed);
            EXPECT_EQ(At(target, 7, 3), transparentShows);
        } else {
            // Each pixel is 2x2 now; the transparent one is white.
            EXPECT_EQ(At(target, 0, 0), kRed);
            EXPECT_EQ(At(target, 3, 1), transparentShows);
            EXPECT_EQ(At(target, 5, 0), kBlue);
            EXPECT_EQ(At(target, 6, 3), kRed);
            EXPECT_EQ(At(target, 0, 2), kYellow);
        }
        MEMBMP_Close(&target);
        delete e;
    }
}

// ---- Background tiles -------------------------------------------------------------

namespace {

// A 3x2 tile: red green blue / yellow T magenta, T transparent.
Entry *Tile(int depth)
{
    // Cube indices again: 30 is full green and 185 = 180 + 5 is magenta. 216 stands for the
    // transparent pixel, since it is the page colour's entry.
    if (depth == 8)
        return new Entry(3, 2, 0, -1, {}, {180, 30, 5, 210, 216, 185});
    // The transparent entry is the nearly black RGB(1, 1, 1), which no check accepts, so a tile
    // drawn without the page colour behind it fails.
    return new Entry(3, 2, 0, 4, {kRed, kGreen, kBlue, kYellow, RGB(1, 1, 1), kMagenta},
                     {0, 1, 2, 3, 4, 5});
}

// The colour expected at a document position. The remainder is taken twice because C++ gives a
// negative one for negative numbers: for x = -1 it is -1, plus 3 is 2, the tile's last column.
COLORREF TileColor(int64_t x, int64_t y)
{
    const COLORREF colors[2][3] = {{kRed, kGreen, kBlue}, {kYellow, kPage, kMagenta}};
    return colors[((y % 2) + 2) % 2][((x % 3) + 3) % 3];
}

}  // namespace

TEST(DibTile, TilesLieOnTheDocumentGridWithThePageBehind)
{
    for (int depth : {32, 4, 8}) {
        SCOPED_TRACE(depth);
        Display display(depth);
        Entry *tile = Tile(depth);
        DIB_PrepareImage(nullptr, &tile->info);
        Page page;
        page.behind.background = &tile->info;
        MemoryBitmap target;
        ASSERT_TRUE(MEMBMP_Open(&target, 40, 20));
        // A grey outside the tile's colours, so a gap between tiles would not pass for a drawn
        // pixel.
        FillAll(target, RGB(9, 9, 9));
        PAL_Realize(target.dc);
        // The view scrolled to (5, 3): the area (10, 5)-(39, 18) of the
        // document lands at (5, 2)-(34, 15).
        DIB_TileBackground(&page.window, target.dc, 10, 5, 39, 18, 5, 3);
        // The area includes its last row and column: document 39 - 5 = 34 and 18 - 3 = 15. Its
        // first pixel, document (10, 5), is tile pixel (1, 1), the transparent one, so tiles that
        // started at the area's corner instead of the document's origin would fail at once.
        for (int y = 2; y <= 15; ++y)
            for (int x = 5; x <= 34; ++x)
                ASSERT_EQ(At(target, x, y), TileColor(x + 5, y + 3)) << x << "," << y;
        if (depth == 8) {
            // The page colour went into the program palette's background entry.
            PALETTEENTRY entry = {};
            GetPaletteEntries(reinterpret_cast<HPALETTE>(PAL_ProgramPalette()), 216, 1, &entry);
            EXPECT_EQ(RGB(entry.peRed, entry.peGreen, entry.peBlue), kPage);
        }
        MEMBMP_Close(&target);
        delete tile;
    }
}

TEST(DibTile, ANewPictureOrPageColourIsTiledAfresh)
{
    Display display(32);
    Entry *tile = Tile(32);
    DIB_PrepareImage(nullptr, &tile->info);
    Page page;
    page.behind.background = &tile->info;
    MemoryBitmap target;
    ASSERT_TRUE(MEMBMP_Open(&target, 12, 4));
    // This first call gives the drawing code a chance to keep a tiled copy. The later calls change
    // the picture or the colour behind it and expect that nothing old is shown.
    DIB_TileBackground(&page.window, target.dc, 0, 0, 11, 3, 0, 0);
    EXPECT_EQ(At(target, 0, 0), kRed);
    EXPECT_EQ(At(target, 4, 1), kPage);

    // New rows arrive and the picture is prepared again.
    tile->info.bits[4] = 2;  // rows bottom up, 4 bytes each: (0, 0) is byte 4
    // The entry and its pixel buffer keep their addresses; only the contents and the prepared
    // header are new. Comparing the picture's pointer alone would not notice the change.
    DIB_PrepareImage(nullptr, &tile->info);
    DIB_TileBackground(&page.window, target.dc, 0, 0, 11, 3, 0, 0);
    EXPECT_EQ(At(target, 0, 0), kBlue);
    // 9 % 3 = 0 and 2 % 2 = 0, so this is the changed pixel again in another tile: the new row
    // must reach the repeats, not just the first tile.
    EXPECT_EQ(At(target, 9, 2), kBlue);

    // Only the page colour changes here and the picture is not prepared again. The tile's
    // transparent pixel has to follow all the same, at (4, 1) and in its repeat at (10, 3).
    page.behind.color = RGB(7, 7, 7);
    DIB_TileBackground(&page.window, target.dc, 0, 0, 11, 3, 0, 0);
    EXPECT_EQ(At(target, 4, 1), RGB(7, 7, 7));
    EXPECT_EQ(At(target, 10, 3), RGB(7, 7, 7));

    // A one-pixel picture covers the whole area.
    Entry dot(1, 1, 0, -1, {kGreen}, {0});
    DIB_PrepareImage(nullptr, &dot.info);
    // Page holds a bare pointer to the picture, so the entry must exist for as long as anything is
    // drawn with it.
    page.behind.background = &dot.info;
    DIB_TileBackground(&page.window, target.dc, 0, 0, 11, 3, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(At(target, x, y), kGreen) << x << "," << y;
    MEMBMP_Close(&target);
    delete tile;
}

TEST(DibTile, TransparentImageShowsTheTilesThroughIt)
{
    Display display(32);
    Entry *tile = Tile(32);
    DIB_PrepareImage(nullptr, &tile->info);
    Entry *image = FourColours(32);
    DIB_PrepareImage(nullptr, &image->info);
    Page page;
    page.behind.background = &tile->info;
    // The scroll offset has to enter the tile position too. View pixel (5, 1) is document (5, 11),
    // tile pixel (2, 1), and shows magenta; view (6, 2) is document (6, 12), tile pixel (0, 0),
    // and shows red.
    page.window.scrollY = 10;
    MemoryBitmap target;
    ASSERT_TRUE(MEMBMP_Open(&target, 10, 4));
    // The picture at document (4, 11): view (4, 1).
    DIB_DrawImage(&page.window, target.dc, 4, 11, 8, 13, 0, 0, 0, 4, 2, image->info.bits,
                  image->info.header, DIB_USE_RGB, SRCCOPY, image->info.transparent);
    EXPECT_EQ(At(target, 4, 1), kRed);
    EXPECT_EQ(At(target, 5, 1), TileColor(5, 11));
    EXPECT_EQ(At(target, 6, 2), TileColor(6, 12));
    EXPECT_EQ(At(target, 7, 2), kRed);
    MEMBMP_Close(&target);
    delete image;
    delete tile;
}

// ---- Bitmaps ------------------------------------------------------------------------

TEST(DibBlit, KeyColourLeavesThePageAndTheBitmapIsKept)
{
    Display display(32);
    MemoryBitmap target;
    ASSERT_TRUE(MEMBMP_Open(&target, 6, 2));
    FillAll(target, kGreen);
    HBITMAP bitmap = CreateCompatibleBitmap(target.dc, 4, 1);
    HDC dc = CreateCompatibleDC(target.dc);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF pixels[4] = {kMagenta, kRed, kMagenta, kBlue};
    for (int x = 0; x < 4; ++x)
        SetPixel(dc, x, 0, pixels[x]);
    // A bitmap can be selected into only one device context at a time, so it is released here
    // before the blit routine selects it into its own.
    SelectObject(dc, old);

    DIB_BlitColorKey(target.dc, bitmap, 1, 1, kMagenta);
    // The bitmap starts at x = 1. Its magenta pixels, at 1 and 3, keep the green below, while red
    // and blue arrive at 2 and 4; columns 0 and 5 lie outside it.
    const COLORREF expected[6] = {kGreen, kGreen, kRed, kGreen, kBlue, kGreen};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(At(target, x, 1), expected[x]) << x;
    EXPECT_EQ(At(target, 2, 0), kGreen);

    // Selected once more to read it back: a colour-key blit that worked on the source bitmap
    // itself would have changed these pixels.
    old = SelectObject(dc, bitmap);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(dc, x, 0), pixels[x]) << x;
    SelectObject(dc, old);

    // The plain blit knows no key colour, so magenta is copied like the others.
    DIB_BlitBitmap(target.dc, bitmap, 0, 0, 4, 1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(target, x, 0), pixels[x]) << x;
    // The context goes before the bitmap. The bitmap was already deselected above, which matters
    // because GDI does not delete one that is still selected.
    DeleteDC(dc);
    DeleteObject(bitmap);
    MEMBMP_Close(&target);
}

// ---- .BMP files and colour changes ------------------------------------------------

namespace {

std::vector<std::string> g_lines;

// A file that cannot be opened gives an empty vector, so the caller's size check fails before any
// byte of it is looked at.
std::vector<unsigned char> ReadFile(const std::string &path)
{
    std::vector<unsigned char> bytes;
    if (FILE *in = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(in)) != EOF)
            bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(in);
    }
    return bytes;
}

// The table starts after the 14 + 40 header bytes with 4 bytes per entry, blue first. Entry 216 is
// at 54 + 864 = 918. The file must really have a table that long.
COLORREF FileColor(const std::vector<unsigned char> &file, int index)
{
    const size_t at = 54 + 4 * static_cast<size_t>(index);
    return RGB(file[at + 2], file[at + 1], file[at]);
}

// Collects error lines for as long as it lives. The hook cannot capture, so the lines go to a
// global, which is emptied first so that counts start from zero.
struct Reports {
    Reports()
    {
        g_lines.clear();
        ErrorHooks errors = {};
        errors.showLine = [](BrowserWindow *, const char *line) { g_lines.push_back(line); };
        ERR_SetHooks(&errors);
    }
    ~Reports() { ERR_SetHooks(nullptr); }
};

}  // namespace

// Both ways a picture becomes a file, the display's writer and the view's
// Save as BMP (what "Set Image As Wallpaper" writes), give the colours the
// display draws with: on an 8-bit display the page colour where the
// picture is transparent.
TEST(DibBmp, FilesCarryTheColoursTheDisplayDrawsWith)
{
    IMG_InstallHooks();
    GDOC_InstallDibHooks();
    Reports reports;
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    const std::string path = std::string(directory) + "dib_test.bmp";
    // The prefix is everything before the pixels: 1078 with a full table of 256, 62 with two
    // colours, 54 with none. A 5x3 picture adds three rows of 8, 4 or 16 bytes, giving files of
    // 1102, 74 and 102 bytes.
    struct Case {
        int depth;
        uint32_t flags;
        size_t prefix;
        COLORREF first, transparentEntry, last;
    } cases[] = {
        // Program palette: the cube, the page colour, then zeros.
        {8, 0, 1078, RGB(0, 0, 0), RGB(10, 20, 30), RGB(0, 0, 0)},
        {32, 0, 1078, kRed, RGB(10, 20, 30), RGB(0, 0, 0)},
        {4, IMG_DISPLAY_READY, 1078, RGB(0, 0, 0), RGB(0, 0, 128), RGB(0, 0, 0)},
        {24, IMG_DISPLAY_READY, 54, 0, 0, 0},
        {32, IMG_ONE_BIT, 62, RGB(10, 20, 30), RGB(40, 50, 60), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.flags);
        Display display(c.depth);
        Entry e(5, 3, c.flags, c.depth == 8 || c.flags ? -1 : 1,
                c.depth == 8 || c.flags ? std::vector<COLORREF>{} : std::vector<COLORREF>{kRed, kGreen});
        DIB_PrepareImage(nullptr, &e.info);
        // Both writers use the same path, so the second has to replace the first one's file and
        // pass the same checks.
        for (int view = 0; view < 2; ++view) {
            SCOPED_TRACE(view ? "view's Save as BMP" : "display's writer");
            ASSERT_EQ(view ? GDOC_SaveImageAsBmp(path.c_str(), &e.info)
                           : DIB_WriteBmpFile(path.c_str(), e.info.header, e.info.bits),
                      1);
            const std::vector<unsigned char> file = ReadFile(path);
            const int bits = e.info.header->bmiHeader.biBitCount;
            const size_t stride = static_cast<size_t>(DIB_RowBytes(5, bits));
            ASSERT_EQ(file.size(), c.prefix + 3 * stride);
            // The 4-bit display's table uses only 16 entries but is still written in full, so
            // entry 255 must read as zero.
            if (c.prefix == 1078) {
                EXPECT_EQ(FileColor(file, 0), c.first);
                // Picks the entry to compare: 4 on the 4-bit display, 1 + 215 = 216 on the 8-bit
                // one, and 1, the picture's own transparent index, on the 32-bit one.
                EXPECT_EQ(FileColor(file, c.depth == 4 ? 4 : 1 + (c.depth == 8) * 215), c.transparentEntry);
                EXPECT_EQ(FileColor(file, 255), c.last);
            } else if (c.prefix == 62) {
                EXPECT_EQ(FileColor(file, 0), c.first);
                EXPECT_EQ(FileColor(file, 1), c.transparentEntry);
            }
            if (c.depth == 8) {
                EXPECT_EQ(FileColor(file, 50), RGB(51, 102, 102));
            }
        }
    }
    DeleteFileA(path.c_str());
    // The rounds above all succeeded, so nothing may have been reported. It also makes the count
    // of one line below belong to the failed save alone.
    EXPECT_TRUE(g_lines.empty());

    // A folder that is not there: reported with the path, nothing written.
    Display display(32);
    Entry e(5, 3, 0, -1, {kRed});
    DIB_PrepareImage(nullptr, &e.info);
    const std::string missing = std::string(directory) + "no such folder\\x.bmp";
    EXPECT_EQ(DIB_WriteBmpFile(missing.c_str(), e.info.header, e.info.bits), 0);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("Unable to save '" + missing + "'.  Disk may be full."),
              std::string::npos)
        << g_lines[0];
    // The view's save says so once.
    EXPECT_EQ(GDOC_SaveImageAsBmp(missing.c_str(), &e.info), 0);
    // One line from the first failure plus one from this: a second report by an inner routine
    // would make it three.
    EXPECT_EQ(g_lines.size(), 2u);
}

namespace {

std::vector<ImageInfo *> g_cache;

// Stands in for the walk over the program's image cache. The entries are only borrowed, so the
// list must be emptied before they are destroyed.
void WalkCache(void (*visit)(ImageInfo *entry))
{
    for (ImageInfo *entry : g_cache)
        visit(entry);
}

}  // namespace

TEST(PaletteRebuild, TransparentAndTwoColourImagesTakeTheNewPageColour)
{
    Display display(32);
    // One picture of each kind: with a transparent index, fully opaque, and two-colour. Only the
    // first and last depend on the page's colours.
    Entry gif(2, 1, 0, 1, {kRed, kGreen}, {0, 1});
    Entry opaque(2, 1, 0, -1, {kRed, kGreen}, {0, 1});
    Entry xbm(16, 1, IMG_ONE_BIT, -1, {});
    for (Entry *e : {&gif, &opaque, &xbm})
        DIB_PrepareImage(nullptr, &e->info);
    // The address is compared after the rebuild. If the opaque picture had been prepared afresh,
    // its header would have been replaced, which is work it does not need.
    const void *opaqueHeader = opaque.info.header;
    g_cache = {&gif.info, &opaque.info, &xbm.info};
    PAL_SetImageWalk(WalkCache);

    g_prefs.backgroundColor = RGB(1, 2, 3);
    g_prefs.textColor = RGB(4, 5, 6);
    // The rebuild reads the preferences, so both colours are set before it, and the walk must be
    // installed for it to reach the pictures.
    PAL_RebuildImagePalettes();
    EXPECT_EQ(TableColor(gif, 0), kRed);
    EXPECT_EQ(TableColor(gif, 1), RGB(1, 2, 3));
    PALETTEENTRY entry = {};
    ASSERT_NE(gif.info.palette, nullptr);
    // The new page colour has to reach both the header's table and the picture's palette object.
    // If only one changed, a later prepare from the palette could bring the old colour back.
    GetPaletteEntries(reinterpret_cast<HPALETTE>(gif.info.palette), 1, 1, &entry);
    EXPECT_EQ(RGB(entry.peRed, entry.peGreen, entry.peBlue), RGB(1, 2, 3));
    EXPECT_EQ(TableColor(xbm, 0), RGB(1, 2, 3));
    EXPECT_EQ(TableColor(xbm, 1), RGB(4, 5, 6));
    EXPECT_EQ(opaque.info.header, opaqueHeader);  // untouched
    EXPECT_EQ(TableColor(opaque, 1), kGreen);
    // The walk and the list are cleared before the entries leave scope, since both would otherwise
    // lead a later rebuild to destroyed objects.
    PAL_SetImageWalk(nullptr);
    g_cache.clear();
}
