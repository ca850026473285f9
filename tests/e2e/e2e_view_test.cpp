// End-to-end tests of the view's input in the real program: real mouse
// and key input (SendInput, which Wine delivers as the hardware's) to
// evantor.exe showing a page of the HTTP peer: a click follows a link,
// Page Down and the wheel scroll, a drag and Ctrl+C copy the text.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace e2e;

constexpr char kPage[] = "view-page.htm";
constexpr char kTitle[] = "View page";

class ViewInput : public ProgramTest {
protected:
    // The page opened with its three lines shown, and the clipboard
    // emptied for what a test copies.
    void OpenWithEmptyClipboard(Program &program, HWND *view)
    {
        const int port = PeerPort();
        ASSERT_GT(port, 0) << "the HTTP peer is not running";
        *view = Open(program, port);
        ASSERT_NE(nullptr, *view) << program.Describe();
        ASSERT_GE(bands_.size(), 3u) << BandsText(bands_);
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
    }

    // Starts the program on the page and waits for its text; the view.
    HWND Open(Program &program, int port)
    {
        frame_ = StartOn(program, "-nosplash " + PeerUrl(port, std::string("/file/") + kPage),
                         Caption(kTitle));
        if (!frame_)
            return nullptr;
        HWND view = ViewOf(frame_);
        Picture picture;
        if (!view || !SettledPicture(view, &picture))
            return nullptr;
        // Lines of text; a link's underline may make a thin band of its own.
        for (const auto &band : TextBands(TextPixels(picture)))
            if (band.second - band.first >= 6)
                bands_.push_back(band);
        picture_ = picture;
        return view;
    }

    // The screen point of a client point of the view.
    static POINT Screen(HWND view, int x, int y)
    {
        POINT p = {x, y};
        ClientToScreen(view, &p);
        return p;
    }

    // Where a band's ink starts and ends across.
    std::pair<int, int> InkOf(const std::pair<int, int> &band) const
    {
        const TextMap text = TextPixels(picture_);
        int left = -1, right = -1;
        for (int x = 0; x < text.width; ++x) {
            if (text.CountIn(x, band.first, x + 1, band.second)) {
                if (left < 0)
                    left = x;
                right = x + 1;
            }
        }
        return {left, right};
    }

    HWND frame_ = nullptr;
    Picture picture_;
    std::vector<std::pair<int, int>> bands_;
};

// The rows of `after` are those of `before` `shift` rows further down,
// but for a few pixels (the edges of the repainted strip).
size_t VerticalShiftDifferences(const Picture &before, const Picture &after, int shift)
{
    if (before.width != after.width || before.height != after.height || shift <= 0 ||
        shift >= before.height)
        return before.pixels.size();
    size_t count = 0;
    for (int y = 0; y + shift < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            count += after.At(x, y) != before.At(x, y + shift);
    return count;
}

std::string ClipboardText()
{
    std::string text;
    if (!OpenClipboard(nullptr))
        return "<no clipboard>";
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char *bytes = static_cast<const char *>(GlobalLock(data))) {
            text = bytes;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

TEST_F(ViewInput, ClickingALinkLoadsItsTargetWithTheReferrer)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    HWND view = Open(program, port);
    ASSERT_NE(nullptr, view) << program.Describe();
    ASSERT_GE(bands_.size(), 3u) << BandsText(bands_);
    const auto link = bands_[0];
    const auto ink = InkOf(link);
    ASSERT_GE(ink.first, 0);
    const POINT at = Screen(view, (ink.first + ink.second) / 2, (link.first + link.second) / 2);
    ClickAt(at);

    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("/ok/target"); }))
        << "caption \"" << TextOf(frame_) << "\"; " << program.Describe();
    const std::string referer =
        "Referer: " + PeerUrl(port, std::string("/file/") + kPage) + "\r\n";
    bool asked = false;
    for (const std::string &request : PeerRequests()) {
        if (request.rfind("GET /ok/target ", 0) == 0) {
            asked = true;
            EXPECT_NE(std::string::npos, request.find(referer)) << request;
        }
    }
    EXPECT_TRUE(asked) << "the peer saw no request for the link's target";
    CloseAndExpectExit(program, frame_);
}

TEST_F(ViewInput, PageDownAndTheWheelMoveTheView)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    HWND view = Open(program, port);
    ASSERT_NE(nullptr, view) << program.Describe();
    RECT client;
    GetClientRect(view, &client);
    const int line = (client.bottom + 1) >> 3;
    const int page = client.bottom + 1 - line;
    // The keys and the wheel go to the frame, which has the focus.
    const POINT inside = Screen(view, client.right / 2, client.bottom / 2);
    ClickAt(inside);
    Picture top;
    ASSERT_TRUE(SettledPicture(view, &top));

    PressKey(VK_NEXT);
    Picture paged;
    ASSERT_TRUE(SettledPicture(view, &paged));
    const size_t pixels = top.pixels.size();
    size_t changed = 0;
    for (size_t i = 0; i < pixels && paged.pixels.size() == pixels; ++i)
        changed += top.pixels[i] != paged.pixels[i];
    EXPECT_GT(changed, pixels / 50) << "Page Down left the view as it was";
    EXPECT_LT(VerticalShiftDifferences(top, paged, page), pixels / 200)
        << "Page Down did not move the view by " << page << " rows; "
        << SavePicture(top, "view-top.ppm") << " " << SavePicture(paged, "view-paged.ppm");

    PressKey(VK_PRIOR);
    Picture back;
    ASSERT_TRUE(SettledPicture(view, &back));
    EXPECT_LT(VerticalShiftDifferences(back, paged, page), pixels / 200) << "Page Up";

    // One notch down: the system's lines per notch (3 unless set otherwise).
    UINT perNotch = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
    MouseInput(inside, MOUSEEVENTF_WHEEL, static_cast<DWORD>(-WHEEL_DELTA));
    Picture wheeled;
    ASSERT_TRUE(SettledPicture(view, &wheeled));
    EXPECT_LT(VerticalShiftDifferences(back, wheeled, static_cast<int>(perNotch) * line),
              pixels / 200)
        << "the wheel did not move the view by " << perNotch << " lines of " << line << "; "
        << SavePicture(wheeled, "view-wheeled.ppm");
    MouseInput(inside, MOUSEEVENTF_WHEEL, static_cast<DWORD>(WHEEL_DELTA));
    Picture unwheeled;
    ASSERT_TRUE(SettledPicture(view, &unwheeled));
    EXPECT_LT(VerticalShiftDifferences(unwheeled, wheeled, static_cast<int>(perNotch) * line),
              pixels / 200)
        << "the wheel did not bring the view back";
    CloseAndExpectExit(program, frame_);
}

// The URL bar's list, opened from its edit with F4, is closed when the
// page scrolls under it.  Under Wine the open list takes the wheel and the
// keys itself, so the page is scrolled as its scroll bar does it.
TEST_F(ViewInput, ScrollingThePageClosesTheUrlBarsOpenList)
{
    Program program;
    HWND view = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWithEmptyClipboard(program, &view));
    HWND combo = UrlBarOf(frame_);
    HWND edit = combo ? FindWindowExA(combo, nullptr, "Edit", nullptr) : nullptr;
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return SendMessageA(combo, CB_GETCOUNT, 0, 0) > 0; }))
        << "the page's URL is not in the list";
    Picture top;
    ASSERT_TRUE(SettledPicture(view, &top));

    ClickWindow(edit);
    PressKey(VK_F4);
    ASSERT_TRUE(WaitUntil(2000, [&] { return !TopWindows(program.Id(), "ComboLBox").empty(); }))
        << "F4 did not open the list";
    PostMessageA(view, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_TRUE(WaitUntil(2000, [&] { return TopWindows(program.Id(), "ComboLBox").empty(); }))
        << "the list stayed open while the page scrolled";
    Picture scrolled;
    ASSERT_TRUE(SettledPicture(view, &scrolled));
    // Below where the list hung, the page has moved.
    size_t changed = 0;
    for (int y = top.height / 2; y < top.height && scrolled.height == top.height; ++y)
        for (int x = 0; x < top.width; ++x)
            changed += top.At(x, y) != scrolled.At(x, y);
    EXPECT_GT(changed, top.pixels.size() / 100) << "the page did not scroll";
    CloseAndExpectExit(program, frame_);
}

// Ctrl+C, and what it put on the clipboard without its line ends.
std::string CopiedSelection()
{
    PressKey('C', VK_CONTROL);
    std::string text;
    WaitUntil(5000, [&] {
        text = ClipboardText();
        return !text.empty();
    });
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

TEST_F(ViewInput, ADragAndCtrlCCopyTheSelectedText)
{
    Program program;
    HWND view = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWithEmptyClipboard(program, &view));
    // From just inside the first letter of "Selectable words here" (the
    // drag starts 7 rows lower, still on its line) to the start of the
    // next paragraph.
    const auto words = bands_[1], next = bands_[2];
    const int startX = InkOf(words).first + 2;
    const int middle = (words.first + words.second) / 2;
    const POINT down = Screen(view, startX, middle - 4);
    const POINT started = Screen(view, startX, middle + 3);
    const POINT end = Screen(view, InkOf(next).first + 1, (next.first + next.second) / 2);
    MouseInput(down);
    MouseInput(down, MOUSEEVENTF_LEFTDOWN);
    MouseInput(started);
    MouseInput(POINT{(started.x + end.x) / 2 + 40, (started.y + end.y) / 2});
    MouseInput(end);
    MouseInput(end, MOUSEEVENTF_LEFTUP);

    EXPECT_EQ(CopiedSelection(), "Selectable words here") << program.Describe();
    CloseAndExpectExit(program, frame_);
}

// The selection starts where the button went down, also when the pointer's
// first move after it goes far past the drag threshold.
TEST_F(ViewInput, ADragSelectsFromWhereTheButtonWentDown)
{
    Program program;
    HWND view = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWithEmptyClipboard(program, &view));
    const auto words = bands_[1], next = bands_[2];
    const int middle = (words.first + words.second) / 2;
    const POINT down = Screen(view, InkOf(words).first + 2, middle);
    const POINT end = Screen(view, InkOf(next).first + 1, (next.first + next.second) / 2);
    MouseInput(down);
    MouseInput(down, MOUSEEVENTF_LEFTDOWN);
    // One move of 60 pixels along the line: the drag is told from a click
    // several letters later.
    MouseInput(POINT{down.x + 60, down.y});
    MouseInput(end);
    MouseInput(end, MOUSEEVENTF_LEFTUP);

    EXPECT_EQ(CopiedSelection(), "Selectable words here") << program.Describe();
    CloseAndExpectExit(program, frame_);
}

}  // namespace
#endif  // _WIN32
