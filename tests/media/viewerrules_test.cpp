// The viewer's placement, scroll steps, Save As names, packed DIB sizes
// and print boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/dibheader.h"
#include "media/viewerrules.h"

namespace {

// The first two numbers are what the window adds around its client area, the last two the screen.
// A 200 x 100 picture thus needs a 220 x 160 window.
constexpr ViewerMetrics kScreen = {20, 60, 1024, 768};

}  // namespace

TEST(ViewerRules, SmallImageFitsWithBothBarsDisabled)
{
    const ViewerPlacement p = VIEWER_PlaceWindow(kScreen, 200, 100, 50, 40);
    // The 220 x 160 window ends at 270 and 200, well inside the screen, so the requested corner is
    // kept as given.
    EXPECT_EQ(50, p.x);
    EXPECT_EQ(40, p.y);
    EXPECT_EQ(220, p.width);
    EXPECT_EQ(160, p.height);
    EXPECT_EQ(200, p.clientWidth);
    EXPECT_EQ(100, p.clientHeight);
    EXPECT_EQ(0, p.hBar);
    EXPECT_EQ(0, p.vBar);
}

TEST(ViewerRules, LargeImageTakesTheScreenEdgeWithActiveBars)
{
    const ViewerPlacement p = VIEWER_PlaceWindow(kScreen, 3000, 2000, 50, 40);
    // With 20 added, 3000 pixels cannot fit in 1024 wherever the window stands, and 2000 cannot
    // fit in 768. The corner therefore goes to 0,0, the window takes the whole screen and both
    // bars become active.
    EXPECT_EQ(0, p.x);
    EXPECT_EQ(0, p.y);
    EXPECT_EQ(1024, p.width);
    EXPECT_EQ(768, p.height);
    EXPECT_EQ(1, p.hBar);
    EXPECT_EQ(1, p.vBar);
    // Moved left by what passes the screen, but fitting: no bar.
    const ViewerPlacement moved = VIEWER_PlaceWindow(kScreen, 1000, 100, 500, 40);
    // 1000 + 20 is 1020 pixels, which would end at 1520 from x = 500. Ending at 1024 instead gives
    // x = 4, with the client still at full width.
    EXPECT_EQ(4, moved.x);
    EXPECT_EQ(0, moved.hBar);
    EXPECT_EQ(1000, moved.clientWidth);
}

TEST(ViewerRules, ScrollSteps)
{
    // 1000 pixels in a 600-pixel client: a line is 80, a page 200.
    EXPECT_EQ(80, VIEWER_LineStep(1000, 600));
    // 400 pixels are hidden. The expected line step is a fifth of them and the page step half.
    EXPECT_EQ(200, VIEWER_PageStep(1000, 600));
    // Only 3 pixels are hidden here and a fifth of 3 is 0 in integers. The step must still be 1,
    // or the last pixels could not be reached by lines.
    EXPECT_EQ(1, VIEWER_LineStep(603, 600));
    EXPECT_EQ(80, VIEWER_ScrollTo(0, 1000, 600, VIEWER_SCROLL_LINE_ON, 0));
    // 300 + 200 would be 500, but the last useful position is 1000 - 600 = 400.
    EXPECT_EQ(400, VIEWER_ScrollTo(300, 1000, 600, VIEWER_SCROLL_PAGE_ON, 0));
    // 50 - 200 is below zero, so the result stops at the start.
    EXPECT_EQ(0, VIEWER_ScrollTo(50, 1000, 600, VIEWER_SCROLL_PAGE_BACK, 0));
    EXPECT_EQ(400, VIEWER_ScrollTo(0, 1000, 600, VIEWER_SCROLL_TO, 900));
    EXPECT_EQ(0, VIEWER_ScrollTo(0, 500, 600, VIEWER_SCROLL_LINE_ON, 0));  // all shown
    EXPECT_EQ(400, VIEWER_ClampPosition(700, 1000, 600));
    // A client wider than the picture would put the upper bound at -200. The position must come
    // out as 0, not negative.
    EXPECT_EQ(0, VIEWER_ClampPosition(300, 1000, 1200));
}

TEST(ViewerRules, SaveAsNames)
{
    // The filter matters only when the name's extension does not settle the format: picture.bmp
    // saves as BMP under filter 1, and Picture.Gif is copied under filter 2. A foreign extension
    // refuses a GIF, while AIFF sound gets its own added after .wav.
    struct Case {
        const char *name;
        int kind, filter;
        const char *result;
        int action;
    } cases[] = {
        {"C:\\pics\\picture.bmp", VIEWER_KIND_GIF, 1, "C:\\pics\\picture.bmp", VIEWER_SAVE_BMP},
        {"C:\\pics\\picture", VIEWER_KIND_GIF, 2, "C:\\pics\\picture.BMP", VIEWER_SAVE_BMP},
        {"C:\\pics\\picture", VIEWER_KIND_GIF, 1, "C:\\pics\\picture.GIF", VIEWER_SAVE_COPY},
        {"C:\\pics\\Picture.Gif", VIEWER_KIND_GIF, 2, "C:\\pics\\Picture.Gif", VIEWER_SAVE_COPY},
        {"C:\\pics\\photo.jpg", VIEWER_KIND_GIF, 1, "C:\\pics\\photo.jpg", VIEWER_SAVE_REFUSED},
        {"C:\\pics\\photo.jpeg", VIEWER_KIND_JPEG, 1, "C:\\pics\\photo.jpeg", VIEWER_SAVE_COPY},
        // ".BMP" elsewhere in the path is not the name's extension.
        {"C:\\my.bmp.files\\photo.jpg", VIEWER_KIND_JPEG, 2, "C:\\my.bmp.files\\photo.jpg",
         VIEWER_SAVE_COPY},
        {"C:\\my.bmp.files\\photo", VIEWER_KIND_JPEG, 1, "C:\\my.bmp.files\\photo.JPG",
         VIEWER_SAVE_COPY},
        {"C:\\snd\\song", VIEWER_KIND_AU, 1, "C:\\snd\\song.AU", VIEWER_SAVE_COPY},
        {"C:\\snd\\song.au", VIEWER_KIND_AU, 1, "C:\\snd\\song.au", VIEWER_SAVE_COPY},
        {"C:\\snd\\song", VIEWER_KIND_AU, 2, "C:\\snd\\song", VIEWER_SAVE_COPY},
        {"C:\\snd\\song.wav", VIEWER_KIND_AIFF, 1, "C:\\snd\\song.wav.AIF", VIEWER_SAVE_COPY},
        {"C:\\snd\\song.AIFF", VIEWER_KIND_AIFF, 1, "C:\\snd\\song.AIFF", VIEWER_SAVE_COPY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The name is changed in place when an extension is added, so each case works on its own
        // writable copy with room to grow.
        char name[260];
        std::strcpy(name, c.name);
        EXPECT_EQ(c.action, VIEWER_SaveAsAction(name, sizeof name, c.kind, c.filter));
        EXPECT_STREQ(c.result, name);
    }
    char tight[8] = "picture";
    // The 7 letters and the NUL fill all 8 bytes, and .BMP would need 12. The call must refuse and
    // leave the name whole, not cut the extension short.
    EXPECT_EQ(VIEWER_SAVE_REFUSED, VIEWER_SaveAsAction(tight, sizeof tight, VIEWER_KIND_GIF, 2));
    EXPECT_STREQ("picture", tight);
}

// The table follows biClrUsed (1 << bits when 0), rows the bits per pixel.
TEST(ViewerRules, PackedDibSizes)
{
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 30 bytes, stored as 32. A table entry
    // takes 4 bytes, so 8 bits with no count given make 256 x 4 = 1024. The total is the 40-byte
    // header, the table and the rows, counted by the height without its sign.
    struct Case {
        int32_t width, height;
        uint16_t bits;
        uint32_t colorsUsed;
        uint64_t table, row, total;
    } cases[] = {
        {10, 3, 24, 0, 0, 32, 40 + 96},
        {10, 3, 8, 0, 1024, 12, 40 + 1024 + 36},
        {10, 3, 8, 16, 64, 12, 40 + 64 + 36},
        {10, 3, 4, 0, 64, 8, 40 + 64 + 24},
        {33, 2, 1, 0, 8, 8, 40 + 8 + 16},
        {10, -3, 24, 0, 0, 32, 40 + 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        DibInfoHeader h = {};
        h.size = sizeof h;
        h.width = c.width;
        h.height = c.height;
        h.planes = 1;
        h.bitCount = c.bits;
        h.colorsUsed = c.colorsUsed;
        PackedDibSize size = {};
        ASSERT_TRUE(VIEWER_PackedDibSize(&h, 0, &size));
        EXPECT_EQ(c.table, size.tableBytes);
        EXPECT_EQ(c.row, size.rowBytes);
        EXPECT_EQ(c.total, size.totalBytes);
    }
    DibInfoHeader huge = {};
    huge.size = sizeof huge;
    huge.width = 0x7FFFFFFF;
    huge.height = 0x7FFFFFFF;
    huge.bitCount = 24;
    PackedDibSize size = {};
    // One row alone is over 6 GB, past what 32 bits hold. The size must be refused, not wrapped to
    // something small.
    EXPECT_FALSE(VIEWER_PackedDibSize(&huge, uint64_t(1) << 31, &size));
    huge.width = 4;
    huge.height = 4;
    huge.bitCount = 8;
    huge.colorsUsed = 300;  // more colours than 8 bits name
    EXPECT_FALSE(VIEWER_PackedDibSize(&huge, 0, &size));
}

TEST(ViewerRules, PrintBox)
{
    // 1-inch margins at 300 dpi; each pixel 1/72 inch.
    ViewerPrintBox box = VIEWER_PrintBox(144, 72, 2400, 3300, 300, 300, 1.0, 0.5);
    // 1.0 inch at 300 dpi is 300 device pixels and 0.5 inch is 150. The 144 pixels are 2 inches
    // wide, so 600, and the 72 are 1 inch high, so 300.
    EXPECT_EQ(300, box.x);
    EXPECT_EQ(150, box.y);
    EXPECT_EQ(600, box.width);
    EXPECT_EQ(300, box.height);
    box = VIEWER_PrintBox(10, 10, 200, 200, 300, 300, 1.0, 1.0);  // page narrower than margins
    // The 1-inch offset is 300 pixels on a page of 200, so the box falls back to the page's
    // corner.
    EXPECT_EQ(0, box.x);
    EXPECT_EQ(0, box.y);
}
