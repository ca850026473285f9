// End-to-end tests of how the real program draws pictures: a page of the
// HTTP peer with a tiled background image and a transparent GIF, captured
// from the screen.  The tiles lie on the document's grid (also after Page
// Down scrolled the view by real key input) and show through the
// transparent pixels of the picture.
//
// pic-checker.gif, 8x8 in 4x4 squares, made with ImageMagick:
//   convert -size 4x4 xc:'#FF8000' -size 4x4 xc:'#0080FF' +append
//     ( -size 4x4 xc:'#0080FF' -size 4x4 xc:'#FF8000' +append ) -append pic-checker.gif
// (one shell line, the parentheses escaped).
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <string>

namespace {

using namespace e2e;

constexpr uint32_t kOrange = 0xFF8000, kAzure = 0x0080FF, kRingGreen = 0x008000;

// The background's colour at a document point.
uint32_t Checker(int x, int y)
{
    return ((x / 4 + y / 4) % 2) ? kAzure : kOrange;
}

// Pixels of the columns [left, right) whose colour is not the checker's at
// the document point (x, y + scrolled).
int Misses(const Picture &picture, int left, int right, int scrolled)
{
    int misses = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = left; x < right; ++x)
            misses += picture.At(x, y) != Checker(x, y + scrolled);
    return misses;
}

// The ring picture's box: the bounding box of its green, {-1} when none.
RECT RingBox(const Picture &picture)
{
    RECT box = {-1, -1, -1, -1};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.At(x, y) == kRingGreen) {
                if (box.left < 0 || x < box.left)
                    box.left = x;
                if (box.top < 0)
                    box.top = y;
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = y + 1;
            }
    return box;
}

class PictureDrawing : public ProgramTest {};

TEST_F(PictureDrawing, TilesLieOnTheDocumentGridAndShowThroughTransparentPixels)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    HWND frame = StartOn(program, "-nosplash " + PeerUrl(port, "/file/pic-page.htm"),
                         Caption("Picture page"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    ASSERT_NE(nullptr, view);
    Picture top;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        // The page's dots may not count as text on whichever checker colour
        // is the more common in the view: the ring tells that it is shown.
        return SettledPicture(view, &top, kLoadBound, false) && RingBox(top).left >= 0;
    })) << "the ring never showed; " << SavePicture(top, "picture-top.ppm") << " "
        << program.Describe();

    // Right of the text the view shows nothing but the background.
    const int left = top.width / 3, right = top.width - 4;
    ASSERT_GT(right - left, 40);
    EXPECT_EQ(Misses(top, left, right, 0), 0)
        << "the tiles are off the document grid; " << SavePicture(top, "picture-top.ppm");

    // The ring's transparent middle (10..19 of its 30 pixels) shows the
    // tiles where they lie, not the BGCOLOR or white.
    const RECT ring = RingBox(top);
    ASSERT_EQ(ring.right - ring.left, 30) << SavePicture(top, "picture-top.ppm");
    ASSERT_EQ(ring.bottom - ring.top, 30);
    int holes = 0;
    for (int y = ring.top + 10; y < ring.top + 20; ++y)
        for (int x = ring.left + 10; x < ring.left + 20; ++x)
            holes += top.At(x, y) == Checker(x, y);
    EXPECT_EQ(holes, 100) << SavePicture(top, "picture-top.ppm");
    EXPECT_EQ(top.At(ring.left + 2, ring.top + 2), kRingGreen);

    // Page Down: the view moves by a page less a line, and the tiles the
    // new part of the page shows continue the same grid.
    RECT client;
    GetClientRect(view, &client);
    const int line = (client.bottom + 1) >> 3;
    const int page = client.bottom + 1 - line;
    POINT inside = {client.right - 20, client.bottom / 2};
    ClientToScreen(view, &inside);
    ClickAt(inside);
    PressKey(VK_NEXT);
    Picture paged;
    ASSERT_TRUE(SettledPicture(view, &paged, kLoadBound, false));
    ASSERT_LT(RingBox(paged).left, 0) << "Page Down did not scroll; "
                                      << SavePicture(paged, "picture-paged.ppm");
    EXPECT_EQ(Misses(paged, left, right, page), 0)
        << "scrolled by " << page << ": " << SavePicture(paged, "picture-paged.ppm");
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif  // _WIN32
