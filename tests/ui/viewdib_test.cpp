// The view's picture hooks as the program installs them: rows of a picture
// land at their place in the view, transparent pixels show the page of the
// window the view context belongs to, and the background tiles follow the
// scroll position.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/document.h"
#include "media/dib.h"
#include "media/dibheader.h"
#include "media/image.h"
#include "tests/memorybitmap.h"
#include "ui/view.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kGray = RGB(9, 9, 9), kPage = RGB(0, 102, 204);

// Pixels are 32-bit with red in bits 16 to 23, while a COLORREF keeps red in the lowest byte, so
// the channels are taken apart and rebuilt before comparing.
COLORREF At(const MemoryBitmap &m, int x, int y)
{
    // GDI may batch drawing calls; without the flush, reading the bitmap's memory directly could
    // return old pixels.
    GdiFlush();
    const uint32_t p = m.bits[y * m.width + x];
    return RGB(p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff);
}

class ViewDibTest : public ::testing::Test {
protected:
    // Copied when the fixture is constructed, before SetUp installs the hooks, so TearDown can put
    // back whatever was there.
    ViewHooks saved = *GDOC_GetHooks();
    MemoryBitmap target;
    BrowserWindow *window = nullptr;
    Document document = {};
    ImageInfo picture = {};

    void SetUp() override
    {
        GDOC_InstallDibHooks();
        PAL_SetDisplayDepth(32);
        PAL_Create();
        ASSERT_TRUE(MEMBMP_Open(&target, 12, 8));
        HBRUSH gray = CreateSolidBrush(kGray);
        RECT all = {0, 0, 12, 8};
        FillRect(target.dc, &all, gray);
        DeleteObject(gray);
        window = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(window, nullptr);
        // drawImage receives a device context but no window; this field is what ties the two
        // together.
        window->viewDC = target.dc;
        window->scrollX = 20;
        window->scrollY = 30;
        window->document = &document;
        document.flags = DOC_FLAG_BGCOLOR;
        document.backgroundColor = kPage;
    }
    void TearDown() override
    {
        IMG_FreeImageData(&picture);
        // The document is a member of the fixture, so it is detached before the record is freed.
        // The null check matters because TearDown also runs when an assertion in SetUp fails.
        if (window)
            window->document = nullptr;
        WIN_FreeRecord(window);
        MEMBMP_Close(&target);
        PAL_Destroy();
        PAL_SetDisplayDepth(0);
        GDOC_SetHooks(&saved);
    }
    // A 2-wide picture whose row y has palette index `rows[y]` (index 1
    // transparent: red, green, blue, red...).
    void MakePicture(const std::vector<uint8_t> &rows, int32_t transparent)
    {
        picture.width = 2;
        picture.height = static_cast<int32_t>(rows.size());
        picture.transparent = transparent;
        LOGPALETTE *record = PAL_AllocLogPalette(3);
        const COLORREF colors[3] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i)
            record->palPalEntry[i] = PALETTEENTRY{GetRValue(colors[i]), GetGValue(colors[i]),
                                                  GetBValue(colors[i]), 0};
        // CreatePalette copies the entries, so the record can be freed at once.
        picture.palette = CreatePalette(record);
        MEM_Free(record);
        // Two 8-bit pixels are padded to a 4-byte row, and rows are stored bottom-up: with five
        // rows, row 0 starts at byte 16 and row 4 at byte 0.
        picture.bits = static_cast<unsigned char *>(MEM_Alloc(4 * rows.size()));
        for (size_t y = 0; y < rows.size(); ++y)
            picture.bits[(rows.size() - 1 - y) * 4] = picture.bits[(rows.size() - 1 - y) * 4 + 1] =
                rows[y];
        DIB_PrepareImage(window, &picture);
    }
};

}  // namespace

TEST_F(ViewDibTest, RowsLandAtTheirPlaceAndTransparencyShowsTheWindowsPage)
{
    MakePicture({0, 1, 2, 2, 0}, 1);
    const RECT inner = {3, 2, 5, 7};  // view coordinates
    // The row range excludes its end: rows 1 and 2 land at y = 2 + 1 and 2 + 2. Row 1 is
    // transparent and shows the page, and the rest stays gray.
    GDOC_GetHooks()->drawImage(target.dc, &picture, &inner, 1, 3);
    const COLORREF column[8] = {kGray, kGray, kGray, kPage, kBlue, kGray, kGray, kGray};
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(At(target, 3, y), column[y]) << y;
        EXPECT_EQ(At(target, 4, y), column[y]) << y;
    }
    EXPECT_EQ(At(target, 5, 4), kGray);
    // The rest of the picture later.
    GDOC_GetHooks()->drawImage(target.dc, &picture, &inner, 3, 9);
    // The end of 9 is cut to the picture's five rows, so only y 5 and 6 change; y 2 stays gray
    // because row 0 was never asked for.
    EXPECT_EQ(At(target, 3, 5), kBlue);
    EXPECT_EQ(At(target, 3, 6), kRed);
    EXPECT_EQ(At(target, 3, 7), kGray);
    EXPECT_EQ(At(target, 3, 2), kGray);

    // Printing: the whole picture scaled, no transparency.
    const RECT wide = {6, 0, 10, 8};
    GDOC_GetHooks()->stretchImage(target.dc, &picture, &wide);
    EXPECT_EQ(At(target, 6, 0), kRed);
    EXPECT_EQ(At(target, 9, 2), RGB(255, 255, 255));
    EXPECT_EQ(At(target, 9, 4), kBlue);
    EXPECT_EQ(At(target, 9, 7), kRed);
}

TEST_F(ViewDibTest, BackgroundTilesFollowTheScrollPosition)
{
    MakePicture({0, 2}, -1);  // red over blue
    document.backgroundImage = &picture;
    RECT area = {20, 30, 32, 38};  // the view's client area in the document
    GDOC_GetHooks()->tileBackground(window, target.dc, &area);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(At(target, 7, y), y % 2 ? kBlue : kRed) << y;
    window->scrollY = 31;
    OffsetRect(&area, 0, 1);
    GDOC_GetHooks()->tileBackground(window, target.dc, &area);
    EXPECT_EQ(At(target, 7, 0), kBlue);
    EXPECT_EQ(At(target, 7, 7), kRed);
    document.backgroundImage = nullptr;
}

namespace {

// The cache's answer for an 8-bit picture on an 8-bit display: its header
// and the program palette's colours as RGB.
BITMAPINFOHEADER g_cubeHeader;
RGBQUAD g_cubeColors[256];
// Each index is 36 * red + 6 * green + blue with levels 0 to 5, so white is 180 + 30 + 5 = 215.
// Four bytes fill the row without padding.
unsigned char g_cubeBits[4] = {180, 30, 5, 215};  // red, green, blue, white

// Ignores the picture it is given and lends pointers to static storage, which is why the test can
// pass an ImageInfo that was never filled.
int CubeDib(const ImageInfo *, PictureDib *dib)
{
    dib->header = &g_cubeHeader;
    dib->colors = g_cubeColors;
    dib->colorCount = 256;
    dib->bits = g_cubeBits;
    return 1;
}

}  // namespace

TEST_F(ViewDibTest, AnEightBitDisplaysBitmapOfAPictureHasItsColours)
{
    // Replaces the 32-bit palette from SetUp; TearDown destroys this one and resets the depth.
    PAL_Destroy();
    PAL_SetDisplayDepth(8);
    PAL_Create();
    g_cubeHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 1, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    for (int i = 0; i < 216; ++i) {
        const DibRgb c = PAL_CubeColor(i);
        g_cubeColors[i] = RGBQUAD{c.blue, c.green, c.red, 0};
    }
    ViewHooks hooks = *GDOC_GetHooks();
    hooks.pictureDib = CubeDib;
    GDOC_SetHooks(&hooks);

    HBITMAP bitmap = GDOC_ImageToBitmap(nullptr, &picture);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF expected[4] = {kRed, kGreen, kBlue, RGB(255, 255, 255)};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(dc, x, 0), expected[x]) << x;
    // A bitmap cannot be deleted while selected into a device context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}
