// End-to-end tests of JPEG and XBM pictures: a page from the HTTP peer with a
// baseline JPEG, a progressive JPEG and an XBM bitmap, opened by the real
// evantor.exe; the view's capture must hold djpeg's pixels of both JPEGs
// and the bitmap's pixels in the text colour on the background.  A
// progressive JPEG held back after its first scan shows that scan, and
// sharpens to djpeg's pixels once the rest arrives, or stays when Esc stops
// the load.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kPageFile[] = "e2e-images.htm";
constexpr char kPageTitle[] = "Pictures";

// A picture read from a binary PPM (P6, 255) or a plain PBM (P1: 1 is
// black, kept as 0x000000, 0 as 0xFFFFFF).
bool ReadNetpbm(const std::string &path, Picture *picture)
{
    std::string text;
    if (!ReadWholeFile(path, &text))
        return false;
    char magic[3] = {};
    int width = 0, height = 0, used = 0;
    if (std::sscanf(text.c_str(), "%2s %d %d%n", magic, &width, &height, &used) != 3 || width <= 0
        || height <= 0)
        return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.assign(static_cast<size_t>(width) * height, 0);
    size_t at = static_cast<size_t>(used);
    if (std::string(magic) == "P6") {
        int maxval = 0, more = 0;
        if (std::sscanf(text.c_str() + at, "%d%n", &maxval, &more) != 1 || maxval != 255)
            return false;
        at += static_cast<size_t>(more) + 1;  // one blank after the header
        if (text.size() < at + picture->pixels.size() * 3)
            return false;
        for (uint32_t &p : picture->pixels) {
            const auto *rgb = reinterpret_cast<const unsigned char *>(&text[at]);
            p = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
            at += 3;
        }
        return true;
    }
    if (std::string(magic) != "P1")
        return false;
    for (uint32_t &p : picture->pixels) {
        while (at < text.size() && text[at] != '0' && text[at] != '1')
            ++at;
        if (at >= text.size())
            return false;
        p = text[at++] == '1' ? 0x000000 : 0xFFFFFF;
    }
    return true;
}

// Where the view shows the picture pixel for pixel: the top-left corners.
std::vector<POINT> PlacesOf(const Picture &view, const Picture &image)
{
    std::vector<POINT> places;
    for (int y = 0; y + image.height <= view.height; ++y)
        for (int x = 0; x + image.width <= view.width; ++x) {
            bool same = true;
            for (int j = 0; j < image.height && same; ++j)
                for (int i = 0; i < image.width && same; ++i)
                    same = view.At(x + i, y + j) == image.At(i, j);
            if (same)
                places.push_back(POINT {x, y});
        }
    return places;
}

// Where the view shows the bitmap: its 1 pixels in one ink that is not
// the background, its 0 pixels in the background.
std::vector<POINT> BitmapPlacesOf(const Picture &view, const Picture &bitmap, uint32_t background,
                                  uint32_t *ink)
{
    std::vector<POINT> places;
    int fx = -1, fy = -1;
    for (int j = 0; j < bitmap.height && fx < 0; ++j)
        for (int i = 0; i < bitmap.width && fx < 0; ++i)
            if (bitmap.At(i, j) == 0x000000)
                fx = i, fy = j;
    if (fx < 0)
        return places;
    for (int y = 0; y + bitmap.height <= view.height; ++y)
        for (int x = 0; x + bitmap.width <= view.width; ++x) {
            const uint32_t candidate = view.At(x + fx, y + fy);
            if (candidate == background)
                continue;
            bool same = true;
            for (int j = 0; j < bitmap.height && same; ++j)
                for (int i = 0; i < bitmap.width && same; ++i)
                    same = view.At(x + i, y + j)
                           == (bitmap.At(i, j) == 0x000000 ? candidate : background);
            if (same) {
                places.push_back(POINT {x, y});
                *ink = candidate;
            }
        }
    return places;
}

class JpegAndXbmPictures : public ProgramTest {};

TEST_F(JpegAndXbmPictures, PageShowsBaselineAndProgressiveJpegsAndAnXbm)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Picture photo, bitmap;
    ASSERT_TRUE(ReadNetpbm(FixturePath("jpeg/baseline.ppm"), &photo)) << "djpeg's picture";
    ASSERT_TRUE(ReadNetpbm(FixturePath("xbm/p37x9.pbm"), &bitmap));

    WriteFreshIni();
    Program program;
    HWND frame = StartOn(program, "-nosplash " + PeerUrl(port, std::string("/file/") + kPageFile),
                         Caption(kPageTitle));
    ASSERT_NE(nullptr, frame);
    HWND view = ViewOf(frame);

    Picture picture;
    std::vector<POINT> photos, bitmaps;
    uint32_t ink = 0;
    const bool shown = WaitUntil(kLoadBound, [&] {
        if (!CaptureView(view, &picture))
            return false;
        photos = PlacesOf(picture, photo);
        bitmaps = BitmapPlacesOf(picture, bitmap, Background(picture), &ink);
        return photos.size() == 2 && bitmaps.size() == 1;
    });
    EXPECT_TRUE(shown) << "JPEGs shown " << photos.size() << ", bitmaps " << bitmaps.size()
                       << "; capture " << SavePicture(picture, "e2e-images.ppm") << "\n"
                       << program.Describe();
    if (photos.size() == 2 && bitmaps.size() == 1) {
        // In the page's order along one line: baseline, progressive, bitmap.
        EXPECT_LT(photos[0].x + photo.width, photos[1].x);
        EXPECT_LT(photos[1].x + photo.width, bitmaps[0].x);
        EXPECT_LT(Luma(ink), 80) << "the bitmap's 1 pixels are not in the text colour";
    }
    EXPECT_TRUE(DialogsOf(program.Id()).empty()) << program.Describe();
    CloseAndExpectExit(program, frame);
}

// A progressive JPEG whose later scans the peer holds back: the first scan
// shows as a coarse picture over the box's top rows (the library finishes a
// first scan of DC values only once the next scan has begun); once the rest
// arrives the box holds djpeg's pixels, and when Esc stops the load instead
// the rows shown stay.
TEST_F(JpegAndXbmPictures, ProgressiveJpegShowsItsFirstScanThenSharpensOrKeepsItWhenStopped)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Picture photo;
    ASSERT_TRUE(ReadNetpbm(FixturePath("jpeg/baseline.ppm"), &photo)) << "djpeg's picture";
    std::string file;
    ASSERT_TRUE(ReadWholeFile(FixturePath("jpeg/progressive.jpg"), &file));
    // Up to the second scan's header: the first scan and the table after it.
    size_t second = 0;
    for (size_t i = 0, scans = 0; i + 1 < file.size() && !second; ++i)
        if (static_cast<unsigned char>(file[i]) == 0xFF && static_cast<unsigned char>(file[i + 1]) == 0xDA
            && ++scans == 2)
            second = i;
    ASSERT_GT(second, 0u);

    constexpr uint32_t kYellow = 0xFFFF00;
    // The rows painted across the picture's width from its top-left corner
    // (the first pixel that is not the page colour).
    auto paintedRows = [&](const Picture &p, POINT *corner) {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x + 61 <= p.width; ++x) {
                if (p.At(x, y) == kYellow)
                    continue;
                *corner = POINT {x, y};
                int rows = 0;
                for (; y + rows < p.height && rows < 45; ++rows) {
                    bool full = true;
                    for (int i = 0; i < 61 && full; ++i)
                        full = p.At(x + i, y + rows) != kYellow;
                    if (!full || (x + 61 < p.width && p.At(x + 61, y + rows) != kYellow))
                        break;
                }
                return rows;
            }
        return 0;
    };

    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Esc stops the load" : "the rest arrives");
        const std::string key = GateKey(stop ? "stopped-scan" : "progressive");
        const std::string image = PeerUrl(
            port, "/gate/jpeg/progressive.jpg?at=" + std::to_string(second) + "&key=" + key);
        const std::string page = TempPath("jpeg-scans.htm");
        ASSERT_TRUE(WriteWholeFile(page, "<html><head><title>Scans</title></head>\n"
                                         "<body bgcolor=\"#FFFF00\"><img src=\"" + image +
                                             "\" width=61 height=45></body></html>\n"));
        WriteFreshIni();
        Program program;
        HWND frame = StartOn(program, "-nosplash " + page, Caption("Scans"));
        ASSERT_NE(nullptr, frame);
        HWND view = ViewOf(frame);

        Picture gated;
        POINT corner = {};
        int rows = 0;
        const bool firstScan = WaitUntil(kLoadBound, [&] {
            return CaptureView(view, &gated) && (rows = paintedRows(gated, &corner)) >= 8;
        });
        ASSERT_TRUE(firstScan) << SavePicture(gated, "jpeg-scans-first.ppm") << "\n"
                               << program.Describe();
        Sleep(300);  // nothing more arrives behind the gate
        ASSERT_TRUE(CaptureView(view, &gated));
        rows = paintedRows(gated, &corner);
        EXPECT_LT(rows, 45) << "the whole picture showed before the gate opened";
        EXPECT_TRUE(PlacesOf(gated, photo).empty()) << "the whole picture showed before the gate opened";

        if (stop) {
            // The scan received stays, also when the view paints anew.
            PressKey(VK_ESCAPE);
            Sleep(500);
            InvalidateRect(view, nullptr, TRUE);
            Sleep(300);
            Picture after;
            ASSERT_TRUE(CaptureView(view, &after));
            POINT cornerAfter = {};
            EXPECT_EQ(paintedRows(after, &cornerAfter), rows) << SavePicture(after, "jpeg-scans-stopped.ppm");
            EXPECT_EQ(cornerAfter.x, corner.x);
            EXPECT_EQ(cornerAfter.y, corner.y);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < 61; ++x)
                    ASSERT_EQ(after.At(corner.x + x, corner.y + y), gated.At(corner.x + x, corner.y + y))
                        << x << "," << y;
            // The load has ended: the rest, now sent, reaches nothing.
            AskPeer(port, "/release?key=" + key);
            Sleep(500);
            ASSERT_TRUE(CaptureView(view, &after));
            EXPECT_TRUE(PlacesOf(after, photo).empty()) << "the load went on after Esc";
            EXPECT_EQ(paintedRows(after, &cornerAfter), rows);
            CloseAndExpectExit(program, frame);
            continue;
        }

        ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
        Picture final;
        std::vector<POINT> places;
        const bool sharp = WaitUntil(kLoadBound, [&] {
            return CaptureView(view, &final) && (places = PlacesOf(final, photo)).size() == 1;
        });
        ASSERT_TRUE(sharp) << SavePicture(final, "jpeg-scans-last.ppm") << "\n" << program.Describe();
        EXPECT_EQ(places[0].x, corner.x);
        EXPECT_EQ(places[0].y, corner.y);
        // The first scan's rows were the same picture, coarser: near in
        // colour on average, yet most pixels changed.
        int changed = 0;
        long long distance = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 61; ++x) {
                const uint32_t a = gated.At(corner.x + x, corner.y + y), b = photo.At(x, y);
                changed += a != b;
                for (int shift : {0, 8, 16})
                    distance += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            }
        EXPECT_GT(changed, rows * 61 / 2);
        EXPECT_LT(distance / (rows * 61 * 3), 40) << "the first scan is not the picture";
        CloseAndExpectExit(program, frame);
    }
}

}  // namespace

#endif  // _WIN32
