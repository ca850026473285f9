// End-to-end tests of inline images in the real program: pictures from the
// HTTP peer drawn in their own colours, a transparent one over the page's
// colour and over a tiled background, fetches bounded by
// "Max_Connections", a stopped picture keeping its rows until the next
// load of the page fetches it again, a second window showing the same entry without a
// second fetch, and one picture shown in several boxes of a page (with and
// without a fragment) fetched once and drawn in each as it arrives; a
// picture on its way shows the page until its first rows, a reload reads
// the page's own map with the page, "Load Missing Image" of the
// context menu fetches a picture that failed, and a picture made the
// desktop's wallpaper from its context menu.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <set>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kCyan = 0x00FFFF;

// Where a colour lies in a picture: its bounding box and pixel count.
struct Block {
    int left = -1, top = -1, right = -1, bottom = -1;
    int count = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

Block Find(const Picture &picture, uint32_t color, int top = 0)
{
    Block b;
    for (int y = top; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (picture.At(x, y) != color)
                continue;
            if (b.count++ == 0) {
                b.left = x;
                b.top = y;
                b.right = x + 1;
                b.bottom = y + 1;
            }
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x + 1);
            b.bottom = std::max(b.bottom, y + 1);
        }
    return b;
}

// The answer body of one GET to the peer ("" when it gave none).
std::string PeerBody(int port, const std::string &path)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return "";
    DWORD timeout = 5000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout),
               sizeof timeout);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[1024];
        int got;
        while ((got = recv(s, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(got));
    }
    closesocket(s);
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? "" : answer.substr(body + 4);
}

class InlineImages : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        port_ = PeerPort();
        key_ = GateKey("img");
    }

    // An image URL of the peer, unique to this test run.
    std::string ImagePath(const std::string &path) const
    {
        return path + (path.find('?') == std::string::npos ? "?" : "&") + "run=" + key_;
    }
    std::string ImageUrl(const std::string &path) const
    {
        return PeerUrl(port_, ImagePath(path));
    }

    // Writes a page with that title and body to a local file; its path.
    std::string WritePage(const char *name, const char *title, const std::string &body)
    {
        const std::string path = TempPath(name);
        EXPECT_TRUE(WriteWholeFile(path, std::string("<html><head><title>") + title +
                                             "</title></head>\n" + body + "\n</html>\n"));
        return path;
    }

    // Starts the program on the page; its view, or NULL.
    HWND Open(Program &program, const std::string &page, const char *title)
    {
        frame_ = StartOn(program, "-nosplash " + page, Caption(title));
        return frame_ ? ViewOf(frame_) : nullptr;
    }

    // Captures the view until `done` holds for the picture (within the bound).
    bool WaitForPicture(HWND view, Picture *picture, const std::function<bool()> &done)
    {
        return WaitUntil(kLoadBound, [&] { return CaptureView(view, picture) && done(); });
    }

    // Captures the view until it holds that many red, blue and green pixels;
    // where each colour lies is left in the blocks.
    bool WaitForColours(HWND view, Picture *picture, int reds, int blues, int greens, Block *red,
                        Block *blue, Block *green)
    {
        return WaitForPicture(view, picture, [&] {
            *red = Find(*picture, kRed);
            *blue = Find(*picture, kBlue);
            *green = Find(*picture, kGreen);
            return red->count == reds && blue->count == blues && green->count == greens;
        });
    }

    int port_ = 0;
    std::string key_;
    HWND frame_ = nullptr;
};

TEST_F(InlineImages, PicturesShowInTheirOwnColoursAndTheBackgroundThroughTransparency)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    const std::string page = WritePage(
        "img-colours.htm", "Colours",
        "<body bgcolor=\"#FFFF00\" text=\"#000000\">\n<p>Halves <img src=\"" +
            ImageUrl("/file/img-halves.gif") + "\"> and a ring <img src=\"" +
            ImageUrl("/file/img-ring.gif") + "\"></p>\n</body>");
    Program program;
    HWND view = Open(program, page, "Colours");
    ASSERT_NE(nullptr, view) << program.Describe();

    Picture picture;
    Block red, blue, green;
    const bool drawn = WaitForColours(view, &picture, 400, 400, 800, &red, &blue, &green);
    ASSERT_TRUE(drawn) << "red " << red.count << ", blue " << blue.count << ", green "
                       << green.count << "; " << SavePicture(picture, "img-colours.ppm");
    // The two halves side by side, each 20 by 20.
    EXPECT_EQ(20, red.Width());
    EXPECT_EQ(20, red.Height());
    EXPECT_EQ(red.right, blue.left);
    EXPECT_EQ(red.top, blue.top);
    EXPECT_EQ(20, blue.Width());
    // The ring: 30 by 30 of green around a 10 by 10 hole showing the page's colour.
    ASSERT_EQ(30, green.Width());
    ASSERT_EQ(30, green.Height());
    for (int y = green.top + 10; y < green.top + 20; ++y)
        for (int x = green.left + 10; x < green.left + 20; ++x)
            ASSERT_EQ(kYellow, picture.At(x, y)) << x << "," << y;
    EXPECT_EQ(1, RequestsFor(ImagePath("/file/img-halves.gif")));
    CloseAndExpectExit(program, frame_);
}

TEST_F(InlineImages, BackgroundTilesFillTheViewAndShowThroughATransparentPicture)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    const std::string page = WritePage(
        "img-tiles.htm", "Tiles",
        "<body bgcolor=\"#FFFF00\" background=\"" + ImageUrl("/file/img-tile.gif") +
            "\">\n<p>Tiles <img src=\"" + ImageUrl("/file/img-ring.gif") + "\"></p>\n</body>");
    Program program;
    HWND view = Open(program, page, "Tiles");
    ASSERT_NE(nullptr, view) << program.Describe();

    // Columns 0-3 of every 8 magenta, 4-7 cyan, from the page's top left.
    auto tiled = [](const Picture &p, int y, int left, int right) {
        for (int x = left; x < right; ++x)
            if (p.At(x, y) != ((x % 8) < 4 ? kMagenta : kCyan))
                return false;
        return true;
    };
    Picture picture;
    Block green;
    const bool drawn = WaitForPicture(view, &picture, [&] {
        green = Find(picture, kGreen);
        return green.count == 800 && picture.height > 40 &&
               tiled(picture, picture.height - 10, 0, picture.width - 30);
    });
    ASSERT_TRUE(drawn) << "green " << green.count << "; "
                       << SavePicture(picture, "img-tiles.ppm");
    // Below the text the whole width is tiles (the scroll bar aside), and
    // so is the ring's hole, in the page's own tile phase.
    for (int y = picture.height / 2; y < picture.height - 5; y += 7)
        EXPECT_TRUE(tiled(picture, y, 0, picture.width - 30)) << "row " << y;
    for (int y = green.top + 10; y < green.top + 20; ++y)
        EXPECT_TRUE(tiled(picture, y, green.left + 10, green.left + 20)) << "hole row " << y;
    // The background came first, once.
    EXPECT_EQ(1, RequestsFor(ImagePath("/file/img-tile.gif")));
    CloseAndExpectExit(program, frame_);
}

TEST_F(InlineImages, FetchesRunAtMostMaxConnectionsAtOnceAndEachUrlOnce)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    struct Case {
        int connections;
        int lowest, highest;  // the peer's most slow answers at one time
    };
    for (const Case &c : {Case{1, 1, 1}, Case{5, 2, 5}}) {
        SCOPED_TRACE("Max_Connections " + std::to_string(c.connections));
        WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
                 "[Main]\nMax_Connections=" + std::to_string(c.connections) + "\n");
        const std::string run = "c" + std::to_string(c.connections);
        std::string body = "<body bgcolor=\"#FFFF00\">\n<p>";
        std::vector<std::string> paths;
        for (int i = 1; i <= 7; ++i) {
            paths.push_back(ImagePath("/slow?file=img-halves.gif&n=3&ms=150&i=" + run +
                                      std::to_string(i)));
            body += "<img src=\"" + PeerUrl(port_, paths.back()) + "\"> ";
        }
        // The first picture once more: the same entry, no second fetch.
        body += "<img src=\"" + PeerUrl(port_, paths.front()) + "\">\n</body>";
        const std::string page = WritePage("img-slow.htm", "Slow pictures", body);
        ASSERT_EQ(0u, PeerBody(port_, "/peak?reset=1").rfind("peak=", 0)) << "the peer has no /peak";

        Program program;
        HWND view = Open(program, page, "Slow pictures");
        ASSERT_NE(nullptr, view) << program.Describe();
        Picture picture;
        Block red;
        const bool drawn = WaitForPicture(view, &picture, [&] {
            red = Find(picture, kRed);
            return red.count == 8 * 400;
        });
        EXPECT_TRUE(drawn) << "red " << red.count << "; "
                           << SavePicture(picture, "img-slow.ppm");
        const std::string peak = PeerBody(port_, "/peak");
        ASSERT_EQ(0u, peak.rfind("peak=", 0)) << peak;
        const int most = std::atoi(peak.c_str() + 5);
        EXPECT_GE(most, c.lowest) << peak;
        EXPECT_LE(most, c.highest) << peak;
        for (const std::string &path : paths)
            EXPECT_EQ(1, RequestsFor(path)) << path;
        CloseAndExpectExit(program, frame_);
    }
}

TEST_F(InlineImages, AStoppedPictureKeepsItsRowsAndTheNextLoadFetchesItAgain)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    // About a third of the file, then the gate holds the rest back.
    const std::string path = "/gate/img-noise.gif?at=9000&key=" + key_;
    const std::string page = WritePage(
        "img-stop.htm", "Stopped picture",
        "<body bgcolor=\"#FFFF00\">\n<p>Noise<br><img src=\"" + PeerUrl(port_, path) +
            "\" width=160 height=120></p>\n</body>");
    Program program;
    HWND view = Open(program, page, "Stopped picture");
    ASSERT_NE(nullptr, view) << program.Describe();

    // The picture's box: the rows received show noise, the rest the page.
    auto noisyRows = [](const Picture &p, int *first, int *last) {
        *first = *last = -1;
        for (int y = 0; y < p.height; ++y) {
            std::set<uint32_t> colours;
            for (int x = 0; x < p.width; ++x)
                if (p.At(x, y) != kYellow)
                    colours.insert(p.At(x, y));
            if (colours.size() >= 40) {
                if (*first < 0)
                    *first = y;
                *last = y;
            }
        }
        return *first >= 0;
    };
    Picture picture;
    int first = -1, last = -1;
    const bool partial = WaitForPicture(view, &picture, [&] {
        return noisyRows(picture, &first, &last) && last - first + 1 >= 10;
    });
    ASSERT_TRUE(partial) << SavePicture(picture, "img-stop-before.ppm");
    Sleep(300);  // nothing more arrives behind the gate
    ASSERT_TRUE(CaptureView(view, &picture));
    noisyRows(picture, &first, &last);
    const int rowsBefore = last - first + 1;
    ASSERT_LT(rowsBefore, 100) << "the whole picture arrived before the gate";

    PressKey(VK_ESCAPE);
    Sleep(500);
    ASSERT_TRUE(CaptureView(view, &picture));
    int firstAfter = -1, lastAfter = -1;
    ASSERT_TRUE(noisyRows(picture, &firstAfter, &lastAfter))
        << SavePicture(picture, "img-stop-after.ppm");
    EXPECT_EQ(first, firstAfter);
    EXPECT_EQ(rowsBefore, lastAfter - firstAfter + 1) << "the rows received left the screen";
    EXPECT_EQ(1, RequestsFor(path));

    // The next load of the page (handed to the running program by a second
    // start: a new window) asks for the picture again; once the gate opens
    // it shows whole.
    Program again;
    ASSERT_TRUE(again.Start("-nosplash " + page));
    DWORD code = 0;
    EXPECT_TRUE(again.WaitExit(kExitBound, &code));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return RequestsFor(path) == 2; }))
        << RequestsFor(path) << " requests";
    ASSERT_TRUE(AskPeer(port_, "/release?key=" + key_));
    std::vector<HWND> frames;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        frames = program.Frames();
        return frames.size() == 2;
    })) << program.Describe();
    HWND other = frames[0] == frame_ ? frames[1] : frames[0];
    HWND otherView = ViewOf(other);
    ASSERT_NE(nullptr, otherView);
    const bool whole = WaitForPicture(otherView, &picture, [&] {
        return noisyRows(picture, &first, &last) && last - first + 1 == 120;
    });
    EXPECT_TRUE(whole) << last - first + 1 << " rows; "
                       << SavePicture(picture, "img-stop-again.ppm");
    PostMessageA(other, WM_CLOSE, 0, 0);
    CloseAndExpectExit(program, frame_);
}

TEST_F(InlineImages, ASecondWindowShowsTheCachedPictureWithoutFetchingIt)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    const std::string path = ImagePath("/file/img-halves.gif");
    const std::string page =
        WritePage("img-shared.htm", "Shared picture",
                  "<body bgcolor=\"#FFFF00\">\n<p>Shared <img src=\"" + PeerUrl(port_, path) +
                      "\"></p>\n</body>");
    Program program;
    HWND view = Open(program, page, "Shared picture");
    ASSERT_NE(nullptr, view) << program.Describe();
    Picture picture;
    ASSERT_TRUE(WaitForPicture(view, &picture, [&] { return Find(picture, kRed).count == 400; }))
        << SavePicture(picture, "img-shared-first.ppm");

    // A second start hands the page to the running program: a new window.
    Program second;
    ASSERT_TRUE(second.Start("-nosplash " + page));
    DWORD code = 0;
    EXPECT_TRUE(second.WaitExit(kExitBound, &code));
    std::vector<HWND> frames;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        frames = program.Frames();
        return frames.size() == 2;
    })) << program.Describe();
    HWND other = frames[0] == frame_ ? frames[1] : frames[0];
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(other) == Caption("Shared picture"); }))
        << TextOf(other);
    HWND otherView = ViewOf(other);
    ASSERT_NE(nullptr, otherView);
    Block red, blue;
    EXPECT_TRUE(WaitForPicture(otherView, &picture, [&] {
        red = Find(picture, kRed);
        blue = Find(picture, kBlue);
        return red.count == 400 && blue.count == 400 && red.right == blue.left;
    })) << SavePicture(picture, "img-shared-second.ppm");
    EXPECT_EQ(1, RequestsFor(path));
    PostMessageA(other, WM_CLOSE, 0, 0);
    CloseAndExpectExit(program, frame_);
}


TEST_F(InlineImages, OnePictureShownTwiceIsFetchedOnceAndDrawnInEveryBoxAsItArrives)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    // The noise held back after about a third, asked for once plainly and
    // once with a fragment; below it two sized copies of the halves.
    const std::string noise = "/gate/img-noise.gif?at=9000&key=" + key_ + "-twice";
    const std::string halves = ImagePath("/file/img-halves.gif");
    const std::string page = WritePage(
        "img-twice.htm", "Twice",
        "<body bgcolor=\"#FFFF00\">\n<p><img src=\"" + PeerUrl(port_, noise) +
            "\" width=160 height=120> <img src=\"" + PeerUrl(port_, noise) +
            "#b\" width=160 height=120><br>\n<img src=\"" + PeerUrl(port_, halves) +
            "\" width=40 height=20> <img src=\"" + PeerUrl(port_, halves) +
            "\" width=40 height=20></p>\n</body>");
    Program program;
    HWND view = Open(program, page, "Twice");
    ASSERT_NE(nullptr, view) << program.Describe();

    // The noise boxes: 160 pixels of noise (no page colour in them) side
    // by side in the top row that has any, and the rows below that are
    // noise across each box.
    struct Box {
        int left = -1, top = -1, rows = 0;
    };
    auto noisy = [](const Picture &p, int left, int y) {
        std::set<uint32_t> colours;
        for (int x = left; x < left + 160; ++x) {
            if (p.At(x, y) == kYellow)
                return false;
            colours.insert(p.At(x, y));
        }
        return colours.size() >= 40;
    };
    auto noiseBoxes = [&](const Picture &p) {
        std::vector<Box> boxes;
        for (int y = 0; y < p.height && boxes.empty(); ++y) {
            for (int x = 0; x < p.width;) {
                int run = 0;
                while (x + run < p.width && p.At(x + run, y) != kYellow)
                    ++run;
                if (run > 0 && run % 160 == 0)
                    for (int left = x; left < x + run && noisy(p, left, y); left += 160)
                        boxes.push_back(Box{left, y, 0});
                x += run + 1;
            }
        }
        for (Box &b : boxes)
            while (b.top + b.rows < p.height && noisy(p, b.left, b.top + b.rows))
                ++b.rows;
        return boxes;
    };
    // Both boxes on one line, showing the same rows of the same picture.
    auto alike = [](const Picture &p, const std::vector<Box> &boxes) {
        if (boxes.size() != 2 || boxes[0].top != boxes[1].top || boxes[0].rows != boxes[1].rows)
            return false;
        for (int y = boxes[0].top; y < boxes[0].top + boxes[0].rows; ++y)
            for (int x = 0; x < 160; ++x)
                if (p.At(boxes[0].left + x, y) != p.At(boxes[1].left + x, y))
                    return false;
        return true;
    };
    auto describe = [](const std::vector<Box> &boxes) {
        std::string text = std::to_string(boxes.size()) + " noise boxes:";
        for (const Box &b : boxes)
            text += " (" + std::to_string(b.left) + "," + std::to_string(b.top) + ") " +
                    std::to_string(b.rows) + " rows;";
        return text;
    };

    Picture picture;
    std::vector<Box> boxes;
    Block red, blue;
    // While the noise arrives: the rows received in both boxes, and both
    // copies of the halves whole.
    const bool arriving = WaitForPicture(view, &picture, [&] {
        boxes = noiseBoxes(picture);
        if (boxes.size() != 2 || boxes[0].rows < 10)
            return false;
        red = Find(picture, kRed, boxes[0].top + 120);
        blue = Find(picture, kBlue, boxes[0].top + 120);
        return alike(picture, boxes) && red.count == 800 && blue.count == 800;
    });
    ASSERT_TRUE(arriving) << describe(boxes) << " red " << red.count << ", blue " << blue.count
                          << "; " << SavePicture(picture, "img-twice-arriving.ppm");
    Sleep(300);  // nothing more arrives behind the gate
    ASSERT_TRUE(CaptureView(view, &picture));
    boxes = noiseBoxes(picture);
    ASSERT_TRUE(alike(picture, boxes)) << describe(boxes) << "; "
                                       << SavePicture(picture, "img-twice-held.ppm");
    ASSERT_LT(boxes[0].rows, 100) << "the whole picture arrived before the gate";
    // Two red squares 20 by 20 side by side.
    EXPECT_EQ(20, red.Height());
    EXPECT_GT(red.Width(), 40);

    ASSERT_TRUE(AskPeer(port_, "/release?key=" + key_ + "-twice"));
    const bool whole = WaitForPicture(view, &picture, [&] {
        boxes = noiseBoxes(picture);
        return alike(picture, boxes) && boxes[0].rows == 120;
    });
    EXPECT_TRUE(whole) << describe(boxes) << "; " << SavePicture(picture, "img-twice-whole.ppm");
    EXPECT_EQ(1, RequestsFor(noise));
    EXPECT_EQ(1, RequestsFor(halves));
    ASSERT_TRUE(program.Running()) << program.Describe();
    CloseAndExpectExit(program, frame_);
}

// The files of the Windows directory that "Set Image As Wallpaper" makes.
std::set<std::string> WallpaperFiles()
{
    char directory[MAX_PATH] = "";
    GetWindowsDirectoryA(directory, sizeof directory);
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(directory) + "\\kzt*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(std::string(directory) + "\\" + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

uint32_t Little32(const std::string &bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The colour (0xRRGGBB) of pixel (x, y), y from the top, of an 8-bit .BMP
// file; -1 when it is not one or the pixel lies outside.
int64_t BmpPixel(const std::string &file, int x, int y)
{
    if (file.size() < 54 + 1024 || file.compare(0, 2, "BM") != 0 || uint8_t(file[28]) != 8)
        return -1;
    const int32_t width = int32_t(Little32(file, 18)), height = int32_t(Little32(file, 22));
    const size_t stride = (size_t(width) + 3) & ~size_t(3);
    const size_t at = Little32(file, 10) + size_t(height - 1 - y) * stride + size_t(x);
    if (x < 0 || y < 0 || x >= width || y >= height || at >= file.size())
        return -1;
    const size_t entry = 54 + 4 * size_t(uint8_t(file[at]));
    return int64_t(uint8_t(file[entry + 2])) << 16 | int64_t(uint8_t(file[entry + 1])) << 8 |
           uint8_t(file[entry]);
}

// "Set Image As Wallpaper" from the picture's context menu writes the
// picture as a new .BMP file in the Windows directory, with its own
// colours, and makes it the desktop's wallpaper.
TEST_F(InlineImages, SetImageAsWallpaperMakesTheDesktopShowThePicture)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    const std::string page = WritePage(
        "img-wallpaper.htm", "Wallpaper",
        "<body>\n<p><img src=\"" + ImageUrl("/file/img-halves.gif") + "\"></p>\n</body>");
    Program program;
    HWND view = Open(program, page, "Wallpaper");
    ASSERT_NE(nullptr, view) << program.Describe();
    Picture picture;
    Block red;
    ASSERT_TRUE(WaitForPicture(view, &picture, [&] {
        red = Find(picture, kRed);
        return red.count == 400;
    })) << "red " << red.count << "; " << SavePicture(picture, "img-wallpaper.ppm");
    const std::set<std::string> before = WallpaperFiles();

    SetForegroundWindow(frame_);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return GetForegroundWindow() == frame_; }));
    POINT at = {(red.left + red.right) / 2, (red.top + red.bottom) / 2};
    ClientToScreen(view, &at);
    MouseInput(at, MOUSEEVENTF_RIGHTDOWN);
    MouseInput(at, MOUSEEVENTF_RIGHTUP);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !TopWindows(program.Id(), "#32768").empty(); }))
        << "no context menu: " << program.Describe();
    Sleep(200);
    // From the bottom, over the four link items (greyed here, not skipped)
    // and the separator: Set Image As Wallpaper.
    for (int i = 0; i < 5; ++i)
        PressKey(VK_UP);
    PressKey(VK_RETURN);

    std::string made;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (const std::string &name : WallpaperFiles())
            if (!before.count(name))
                made = name;
        char wallpaper[MAX_PATH] = "";
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof wallpaper, wallpaper, 0);
        return !made.empty() && lstrcmpiA(wallpaper, made.c_str()) == 0;
    })) << "no new wallpaper file made the desktop's: " << program.Describe();
    std::string file;
    ASSERT_TRUE(ReadWholeFile(made, &file)) << made;
    EXPECT_EQ(54u + 1024u + 40u * 20u, file.size());
    EXPECT_EQ(kRed, BmpPixel(file, 5, 0));
    EXPECT_EQ(kBlue, BmpPixel(file, 35, 19));
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char *>(""), SPIF_UPDATEINIFILE);
    DeleteFileA(made.c_str());
    CloseAndExpectExit(program, frame_);
}

// Until the first rows of a picture arrive its box shows the page (or its
// placeholder), never a box of unset pixels: the size is known and the
// rows are held back at the gate.  GIF, progressive and baseline JPEG.
TEST_F(InlineImages, APictureOnItsWayShowsThePageUntilItsFirstRows)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    struct Case {
        const char *file;
        int at;  // the header, the colour tables and the picture's size: no row yet
        int width, height;
    };
    const Case cases[] = {{"img-noise.gif", 830, 160, 120},
                          {"jpeg/progressive.jpg", 260, 61, 45},
                          {"jpeg/baseline.jpg", 640, 61, 45}};
    // Nothing on the page is black: text and placeholder are blue.
    auto black = [](const Picture &p) {
        int count = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                count += p.At(x, y) == 0;
        return count;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string key = key_ + "-early-" + std::to_string(c.at);
        const std::string path = std::string("/gate/") + c.file + "?at=" + std::to_string(c.at) +
                                 "&key=" + key;
        const std::string page = WritePage(
            "img-early.htm", "Early picture",
            "<body bgcolor=\"#FFFF00\" text=\"#0000FF\">\n<p>Early<br><img src=\"" +
                PeerUrl(port_, path) + "\" width=" + std::to_string(c.width) + " height=" +
                std::to_string(c.height) + " alt=\"\"></p>\n</body>");
        Program program;
        HWND view = Open(program, page, "Early picture");
        ASSERT_NE(nullptr, view) << program.Describe();
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return RequestsFor(path) == 1; }));
        Picture picture;
        for (int i = 0; i < 8; ++i) {
            Sleep(150);
            ASSERT_TRUE(CaptureView(view, &picture));
            ASSERT_EQ(0, black(picture)) << SavePicture(picture, "img-early.ppm");
        }
        ASSERT_TRUE(AskPeer(port_, "/release?key=" + key));
        // Then the whole picture in its box.
        int drawn = 0;
        EXPECT_TRUE(WaitForPicture(view, &picture, [&] {
            drawn = 0;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x)
                    drawn += picture.At(x, y) != kYellow && picture.At(x, y) != kBlue;
            return drawn >= c.width * c.height * 9 / 10;
        })) << drawn << " pixels; " << SavePicture(picture, "img-early-whole.ppm");
        Sleep(1000);  // the load ends with the connection, after the last rows
        CloseAndExpectExit(program, frame_);
    }
}

// A reload of a page whose picture takes its areas from a map in the page
// itself reads the map with the page: the page is asked for once per load,
// and a click on the picture still follows the area under it.
TEST_F(InlineImages, AReloadReadsThePagesOwnMapWithThePage)
{
    ASSERT_GT(port_, 0) << "the HTTP peer is not running";
    const std::string path = ImagePath("/file/map-own-page.htm");
    Program program;
    frame_ = StartOn(program, "-nosplash " + PeerUrl(port_, path), Caption("Own map"));
    ASSERT_NE(nullptr, frame_) << program.Describe();
    HWND view = ViewOf(frame_);
    ASSERT_NE(nullptr, view);
    Picture picture;
    Block red, blue;
    auto drawn = [&] {
        red = Find(picture, kRed);
        blue = Find(picture, kBlue);
        return red.count == 400 && blue.count == 400 && red.right == blue.left;
    };
    ASSERT_TRUE(WaitForPicture(view, &picture, drawn)) << SavePicture(picture, "img-ownmap.ppm");
    const int pictureAsked = RequestsFor("/file/img-halves.gif?own");
    EXPECT_EQ(1, RequestsFor(path));

    SetForegroundWindow(frame_);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return GetForegroundWindow() == frame_; }));
    PressKey('R', VK_CONTROL);
    // The reload fetches the picture again; a fetch of the map would follow it.
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        return RequestsFor("/file/img-halves.gif?own") == pictureAsked + 1;
    })) << program.Describe();
    ASSERT_TRUE(WaitForPicture(view, &picture, drawn))
        << SavePicture(picture, "img-ownmap-reloaded.ppm");
    Sleep(700);
    EXPECT_EQ(2, RequestsFor(path)) << "the page was fetched again for its own map";

    POINT at = {blue.left + 10, blue.top + 10};
    ClientToScreen(view, &at);
    Sleep(GetDoubleClickTime() + 100);
    ClickAt(at);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("/ok/right"); }))
        << "caption \"" << TextOf(frame_) << "\"; " << program.Describe();
    CloseAndExpectExit(program, frame_);
}

// A picture that failed (its file was no GIF) shows its broken box; once
// the file is mended, "Load Missing Image" of its context menu fetches it
// and the picture shows.
TEST_F(InlineImages, LoadMissingImageFetchesAPictureThatFailed)
{
    const std::string picturePath = TempPath("img-mended.gif");
    ASSERT_TRUE(WriteWholeFile(picturePath, "not a picture at all"));
    const std::string page = WritePage(
        "img-mended.htm", "Mended picture",
        "<body bgcolor=\"#FFFF00\">\n<p>Mended<br><img src=\"img-mended.gif\" width=40 "
        "height=20 alt=\"gone\"></p>\n</body>");
    Program program;
    HWND view = Open(program, page, "Mended picture");
    ASSERT_NE(nullptr, view) << program.Describe();
    // The broken box: its red cross.
    Picture picture;
    Block cross;
    ASSERT_TRUE(WaitForPicture(view, &picture, [&] {
        cross = Find(picture, kRed);
        return cross.count > 0 && cross.count < 200;
    })) << SavePicture(picture, "img-mended-broken.ppm");

    std::string halves;
    ASSERT_TRUE(ReadWholeFile(FixturePath("img-halves.gif"), &halves));
    ASSERT_TRUE(WriteWholeFile(picturePath, halves));
    POINT at = {(cross.left + cross.right) / 2, (cross.top + cross.bottom) / 2};
    ClientToScreen(view, &at);
    SetForegroundWindow(frame_);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return GetForegroundWindow() == frame_; }));
    Sleep(GetDoubleClickTime() + 100);
    MouseInput(at, MOUSEEVENTF_RIGHTDOWN);
    MouseInput(at, MOUSEEVENTF_RIGHTUP);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !TopWindows(program.Id(), "#32768").empty(); }))
        << "no context menu: " << program.Describe();
    Sleep(200);
    // From the top: Clone Window, Set Home Page, Copy Image, Load Missing Image.
    for (int i = 0; i < 4; ++i)
        PressKey(VK_DOWN);
    PressKey(VK_RETURN);
    Block red, blue;
    EXPECT_TRUE(WaitForPicture(view, &picture, [&] {
        red = Find(picture, kRed);
        blue = Find(picture, kBlue);
        return red.count == 400 && blue.count == 400 && red.right == blue.left;
    })) << "red " << red.count << ", blue " << blue.count << "; "
        << SavePicture(picture, "img-mended.ppm");
    if (!TopWindows(program.Id(), "#32768").empty())
        PressKey(VK_ESCAPE);
    CloseAndExpectExit(program, frame_);
    DeleteFileA(picturePath.c_str());
}

// A page of many pictures the server does not have: the Errors window
// names each one once, with the last message in view, and the page itself
// shows.
TEST_F(InlineImages, EveryMissingPictureIsNamedOnceInTheErrorsWindow)
{
    constexpr int kMissing = 30;
    std::string body = "<body bgcolor=\"#FFFF00\">\n<p>Gone</p>\n";
    for (int i = 0; i < kMissing; ++i)
        body += "<img src=\"" + ImageUrl("/gone/" + std::to_string(i) + ".gif") +
                "\" width=8 height=8>\n";
    const std::string page = WritePage("img-gone.htm", "Gone pictures", body + "</body>");
    Program program;
    HWND view = Open(program, page, "Gone pictures");
    ASSERT_NE(nullptr, view) << program.Describe();
    auto errors = [&] { return ErrorsWindowOf(program.Id()); };
    const std::string last = "/gone/" + std::to_string(kMissing - 1) + ".gif";
    std::string text;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        HWND dialog = errors();
        text = dialog ? DialogText(dialog) : "";
        return text.find(last) != std::string::npos;
    })) << "the Errors window says: " << text;
    Sleep(300);  // nothing more comes
    HWND dialog = errors();
    ASSERT_NE(nullptr, dialog);
    text = DialogText(dialog);
    for (int i = 0; i < kMissing; ++i) {
        const std::string name = "/gone/" + std::to_string(i) + ".gif";
        const size_t at = text.find(name);
        ASSERT_NE(std::string::npos, at) << name << " is not named: " << text;
        EXPECT_EQ(std::string::npos, text.find(name, at + name.size())) << name << " twice";
    }
    // The fetches run side by side: the last message is whichever ended last.
    HWND edit = GetDlgItem(dialog, 1345);
    RECT client;
    GetClientRect(edit, &client);
    const size_t lastLine = text.rfind("The server", text.size() - 3);
    ASSERT_NE(std::string::npos, lastLine);
    const LRESULT place = SendMessageA(edit, EM_POSFROMCHAR, static_cast<WPARAM>(lastLine), 0);
    ASSERT_NE(-1, place) << "the last message is not in view";
    EXPECT_LT(static_cast<short>(HIWORD(place)), client.bottom);
    EXPECT_GT(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);

    Picture picture;
    EXPECT_TRUE(WaitForPicture(view, &picture, [&] { return Find(picture, kYellow).count > 1000; }))
        << SavePicture(picture, "img-gone.ppm");
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return errors() == nullptr; }));
    CloseAndExpectExit(program, frame_);
}


// A page from a server that keeps the connection: every picture comes over
// the page's own connection, one after another, and shows whole, the small
// ones that arrive with their header in one receive as well as the large
// one whose body spans many blocks, and the ones after it.
TEST_F(InlineImages, EveryPictureOfAPageOverTheKeptConnectionShows)
{
    const std::string stateDir = Env("EVANTOR_NGINX_STATE");
    ASSERT_FALSE(stateDir.empty()) << "EVANTOR_NGINX_STATE is not set: no nginx";
    const std::string state = WindowsPath(stateDir);
    std::string portText, halves, ring, noise;
    ASSERT_TRUE(ReadWholeFile(state + "\\port", &portText));
    const int port = std::atoi(portText.c_str());
    ASSERT_GT(port, 0) << "nginx is not running";
    ASSERT_TRUE(ReadWholeFile(FixturePath("img-halves.gif"), &halves));
    ASSERT_TRUE(ReadWholeFile(FixturePath("img-ring.gif"), &ring));
    ASSERT_TRUE(ReadWholeFile(FixturePath("img-noise.gif"), &noise));
    ASSERT_GT(noise.size(), 20000u);

    // Names of this run: nothing of an earlier run is in the image cache.
    const std::string tag = "kept-" + key_;
    std::vector<std::string> names = {tag + "-noise.gif", tag + "-halves1.gif",
                                      tag + "-halves2.gif", tag + "-ring.gif",
                                      tag + "-halves3.gif"};
    const std::string *files[] = {&noise, &halves, &halves, &ring, &halves};
    std::string body = "<body bgcolor=\"#FFFF00\" text=\"#000000\">\n<p>";
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(WriteWholeFile(state + "\\www\\" + names[i], *files[i]));
        body += "<img src=\"" + names[i] + "\"> ";
    }
    const std::string page = tag + ".html";
    ASSERT_TRUE(WriteWholeFile(state + "\\www\\" + page,
                               "<html><head><title>Kept</title></head>\n" + body +
                                   "</p>\n</body>\n</html>\n"));

    Program program;
    HWND view = Open(program, "http://127.0.0.1:" + std::to_string(port) + "/" + page, "Kept");
    ASSERT_NE(nullptr, view) << program.Describe();
    Picture picture;
    Block red, blue, green;
    const bool drawn = WaitForColours(view, &picture, 3 * 400, 3 * 400, 800, &red, &blue, &green);
    EXPECT_TRUE(drawn) << "red " << red.count << ", blue " << blue.count << ", green "
                       << green.count << "; " << SavePicture(picture, "img-kept.ppm");

    // One request each, all on the connection the page came on.
    std::string log;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        log.clear();
        ReadWholeFile(state + "\\access.log", &log);
        return log.find("GET /" + names.back() + " ") != std::string::npos;
    }));
    auto connectionOf = [&](const std::string &name, int *requests) {
        std::string connection;
        *requests = 0;
        for (size_t at = log.find("GET /" + name + " "); at != std::string::npos;
             at = log.find("GET /" + name + " ", at + 1)) {
            ++*requests;
            const size_t field = log.find("conn=", at);
            const size_t end = log.find('\n', field);
            if (field != std::string::npos)
                connection = log.substr(field + 5, end == std::string::npos ? end : end - field - 5);
        }
        return connection;
    };
    int requests = 0;
    const std::string pageConnection = connectionOf(page, &requests);
    EXPECT_EQ(1, requests);
    ASSERT_FALSE(pageConnection.empty()) << log;
    for (const std::string &name : names) {
        EXPECT_EQ(pageConnection, connectionOf(name, &requests)) << name;
        EXPECT_EQ(1, requests) << name;
    }
    CloseAndExpectExit(program, frame_);
}

}  // namespace
#endif
