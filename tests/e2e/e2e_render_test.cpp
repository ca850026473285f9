// End-to-end tests of how pages render in the real program: small fixture
// pages opened by evantor.exe with its own start-up, captured from the
// screen, and checked by relations between what the captures show
// (lines, heights, gaps, colours, pictures before and after a change).
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace e2e;

using Band = std::pair<int, int>;

// Where a band's ink lies across.
struct InkSpan {
    int left = -1;   // first column with ink, -1 when none
    int right = -1;  // one past the last
    int widestGap = 0;  // widest run of empty columns between left and right
};

InkSpan SpanOf(const TextMap &text, const Band &band)
{
    InkSpan span;
    int gap = 0;
    for (int x = 0; x < text.width; ++x) {
        if (text.CountIn(x, band.first, x + 1, band.second) == 0) {
            ++gap;
            continue;
        }
        if (span.left < 0)
            span.left = x;
        else
            span.widestGap = std::max(span.widestGap, gap);
        span.right = x + 1;
        gap = 0;
    }
    return span;
}

// Pixels in which two pictures of one size differ; all of them when the
// sizes differ.
size_t Differences(const Picture &a, const Picture &b)
{
    if (a.width != b.width || a.height != b.height)
        return std::max(a.pixels.size(), b.pixels.size());
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        count += a.pixels[i] != b.pixels[i];
    return count;
}

// Pixels where `after` is not `before` moved left by `shift` columns
// (right for a negative shift), over the columns both show.
size_t ShiftDifferences(const Picture &before, const Picture &after, int shift)
{
    size_t count = 0;
    for (int y = 0; y < std::min(before.height, after.height); ++y)
        for (int x = std::max(0, -shift); x < after.width && x + shift < before.width; ++x)
            count += after.At(x, y) != before.At(x + shift, y);
    return count;
}

bool HasHorizontalBar(HWND view)
{
    return (GetWindowLongA(view, GWL_STYLE) & WS_HSCROLL) != 0;
}

// Real mouse input at points of the screen.

// Presses at `from`, moves to `to` in a few steps and lets go.
void DragFromTo(POINT from, POINT to)
{
    constexpr int kSteps = 8;
    MouseInput(from, MOUSEEVENTF_LEFTDOWN);
    Sleep(50);
    for (int i = 1; i <= kSteps; ++i)
        MouseInput(POINT{from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps});
    MouseInput(to, MOUSEEVENTF_LEFTUP);
}

// Points on the view's horizontal scroll bar, which lies just below the
// client area: the middle of an arrow, and the thumb at the left end.
POINT OnHorizontalBar(HWND view, int x)
{
    RECT client;
    GetClientRect(view, &client);
    POINT point = {x, client.bottom + GetSystemMetrics(SM_CYHSCROLL) / 2};
    ClientToScreen(view, &point);
    return point;
}

POINT LeftArrowOf(HWND view)
{
    return OnHorizontalBar(view, GetSystemMetrics(SM_CXHSCROLL) / 2);
}

POINT RightArrowOf(HWND view)
{
    RECT client;
    GetClientRect(view, &client);
    return OnHorizontalBar(view, client.right - GetSystemMetrics(SM_CXHSCROLL) / 2);
}

POINT LeftThumbOf(HWND view)
{
    return OnHorizontalBar(view, GetSystemMetrics(SM_CXHSCROLL) + 2);
}

// Pixels in which two pictures differ over the part both cover (from the
// top-left corner).
size_t CommonDifferences(const Picture &a, const Picture &b)
{
    size_t count = 0;
    for (int y = 0; y < std::min(a.height, b.height); ++y)
        for (int x = 0; x < std::min(a.width, b.width); ++x)
            count += a.At(x, y) != b.At(x, y);
    return count;
}

// A system command to the frame (what its caption buttons send); false
// when the frame did not take it within the bound.
bool SystemCommand(HWND frame, WPARAM command)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(frame, WM_SYSCOMMAND, command, 0, SMTO_NORMAL, kExitBound, &result)
        != 0;
}

// The view's settled picture once its width is no longer `oldWidth`.
bool SettledAtNewWidth(HWND view, int oldWidth, Picture *picture)
{
    return WaitUntil(kLoadBound, [&] {
        Picture now;
        return CaptureView(view, &now) && now.width != oldWidth
            && SettledPicture(view, picture, kLoadBound / 4) && picture->width != oldWidth;
    });
}

// The test session runs Wine's windows unmanaged (tools/wine-session):
// without a window manager Wine would leave maximising a managed window to
// the manager, and nothing would happen.
class Rendering : public ProgramTest {
protected:
    // Starts the program on the fixture and waits for a settled view (one
    // that shows text, unless `needText` is false).
    HWND Open(Program &program, const char *file, const char *title, Picture *picture,
              bool needText = true)
    {
        HWND frame = StartOn(program, "-nosplash " + FixturePath(file), Caption(title));
        if (!frame)
            return nullptr;
        const bool settled = SettledPicture(ViewOf(frame), picture, kLoadBound, needText);
        EXPECT_TRUE(settled) << "the view does not settle" << (needText ? " on text" : "")
                             << ": " << program.Describe();
        return settled ? frame : nullptr;
    }
};

// A PRE line far wider than the window (wider than the 32767 pixels a
// scroll message can carry) stays one line that runs off the view's right
// edge, the blank lines of the block keep their space (two blank lines
// twice as much as one), and a horizontal scroll bar appears.  Dragging
// its thumb to the right end shows the end of the line and nothing else;
// an arrow then scrolls the picture by one line step (an eighth of the
// view), and the moved picture is what a full repaint there paints.
TEST_F(Rendering, WidePreformattedLineStaysOneLineAndScrollsSideways)
{
    Program program;
    Picture picture;
    HWND frame = Open(program, "render-pre.htm", "Wide Preformatted Text", &picture);
    ASSERT_NE(nullptr, frame);
    HWND view = ViewOf(frame);
    TextMap text = TextPixels(picture);
    const std::vector<Band> bands = TextBands(text);
    SCOPED_TRACE("text bands: " + BandsText(bands));

    // ABOVE, the four lines of the block, BELOW.
    ASSERT_EQ(6u, bands.size()) << "the block's lines were wrapped or lost";
    const InkSpan first = SpanOf(text, bands[1]);
    const InkSpan wide = SpanOf(text, bands[2]);
    EXPECT_LT(first.right, picture.width / 2);
    EXPECT_GE(wide.right, picture.width - 16) << "the wide line does not reach the view's edge";

    // Every line of the block starts with a capital, so the band tops
    // keep the line pitch.
    const int pitch = bands[2].first - bands[1].first;
    const int oneBlank = bands[3].first - bands[2].first - pitch;
    const int twoBlanks = bands[4].first - bands[3].first - pitch;
    EXPECT_GE(oneBlank, pitch / 3) << "the blank line was lost";
    EXPECT_NEAR(2 * oneBlank, twoBlanks, 1) << "two blank lines are not twice one";

    ASSERT_TRUE(HasHorizontalBar(view)) << "no horizontal scroll bar";

    // The thumb dragged past the bar's right end.
    RECT client;
    GetClientRect(view, &client);
    POINT beyond = RightArrowOf(view);
    beyond.x += 40;
    DragFromTo(LeftThumbOf(view), beyond);
    Picture end;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        return CaptureView(view, &end) && end.pixels != picture.pixels;
    })) << "the thumb did not scroll";
    ASSERT_TRUE(SettledPicture(view, &end));
    TextMap endText = TextPixels(end);
    const std::vector<Band> endBands = TextBands(endText);
    ASSERT_EQ(1u, endBands.size()) << "not only the wide line is left: " << BandsText(endBands)
                                   << "; " << SavePicture(end, "e2e-pre-end.ppm");
    EXPECT_NEAR(bands[2].first, endBands[0].first, 1) << "not the wide line";
    const InkSpan tail = SpanOf(endText, endBands[0]);
    EXPECT_LT(tail.right, end.width - 1) << "the end of the line is cut";
    EXPECT_GT(tail.right, end.width - 60) << "scrolled past the end of the line";

    // One click on the left arrow: the line step.
    const int step = (client.right + 1) >> 3;
    ClickAt(LeftArrowOf(view));
    Picture scrolled;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        return CaptureView(view, &scrolled) && scrolled.pixels != end.pixels;
    })) << "the arrow did not scroll";
    ASSERT_TRUE(SettledPicture(view, &scrolled));
    EXPECT_EQ(0u, ShiftDifferences(end, scrolled, -step))
        << "the picture did not move right by " << step << " pixels; before "
        << SavePicture(end, "e2e-pre-end.ppm") << ", after "
        << SavePicture(scrolled, "e2e-pre-scrolled.ppm");

    // What the scroll left is what a full paint at that place gives.
    InvalidateRect(view, nullptr, TRUE);
    Sleep(100);
    Picture repainted;
    ASSERT_TRUE(SettledPicture(view, &repainted));
    EXPECT_EQ(0u, Differences(scrolled, repainted))
        << "a full repaint differs from the scroll: " << SavePicture(scrolled, "e2e-pre-scrolled.ppm")
        << ", " << SavePicture(repainted, "e2e-pre-repainted.ppm");
    CloseAndExpectExit(program, frame);
}

// H1 to H6 with the same capitals, then body text: each heading at least
// as tall and as wide as the next, H6 not smaller than body text.  Nothing
// is wider than the view, so there is no horizontal scroll bar.
TEST_F(Rendering, HeadingsShrinkInOrderDownToBodyText)
{
    WriteIni(kFrameX, kFrameY, kFrameWidth, 700);
    Program program;
    Picture picture;
    HWND frame = Open(program, "render-headings.htm", "Heading Sizes", &picture);
    ASSERT_NE(nullptr, frame);
    TextMap text = TextPixels(picture);
    const std::vector<Band> bands = TextBands(text);
    SCOPED_TRACE("text bands: " + BandsText(bands));
    ASSERT_EQ(7u, bands.size());
    const char *names[] = {"H1", "H2", "H3", "H4", "H5", "H6", "body text"};
    for (size_t i = 0; i + 1 < bands.size(); ++i) {
        SCOPED_TRACE(std::string(names[i]) + " against " + names[i + 1]);
        const InkSpan upper = SpanOf(text, bands[i]);
        const InkSpan lower = SpanOf(text, bands[i + 1]);
        EXPECT_GE(bands[i].second - bands[i].first, bands[i + 1].second - bands[i + 1].first);
        EXPECT_GE(upper.right - upper.left, lower.right - lower.left);
    }
    EXPECT_FALSE(HasHorizontalBar(ViewOf(frame))) << "a scroll bar for a page that fits";
    CloseAndExpectExit(program, frame);
}

// Words in links, fixed-pitch, bold and plain runs side by side: no hole
// between two words is wider than a blank between plain words (the first
// line).
TEST_F(Rendering, NoGapWiderThanABlankBeforeALinkOrFixedPitchRun)
{
    Program program;
    Picture picture;
    HWND frame = Open(program, "render-gaps.htm", "Runs Side by Side", &picture);
    ASSERT_NE(nullptr, frame);
    TextMap text = TextPixels(picture);
    const std::vector<Band> bands = TextBands(text);
    SCOPED_TRACE("text bands: " + BandsText(bands));
    ASSERT_EQ(3u, bands.size());
    const int blank = SpanOf(text, bands[0]).widestGap;
    ASSERT_GT(blank, 0);
    for (size_t line = 1; line < bands.size(); ++line) {
        SCOPED_TRACE("line " + std::to_string(line + 1));
        EXPECT_LE(SpanOf(text, bands[line]).widestGap, blank + 2)
            << "a hole wider than the blank of plain text (" << blank << " pixels): "
            << SavePicture(picture, "e2e-gaps.ppm");
    }
    CloseAndExpectExit(program, frame);
}

// Maximised and restored again, a page paints exactly what a fresh start
// at each of the two sizes paints.  The fresh start at the maximised size
// has a frame of that size at the screen's corner, so it reaches past the
// screen's edges by the frame's borders: only what both show is compared.
TEST_F(Rendering, MaximisedAndRestoredPaintsAsAFreshStart)
{
    const char *file = "e2e-page.htm";
    const char *title = "Harbour Notes";
    Picture small, large, restored;
    RECT maximised = {};
    {
        Program program;
        HWND frame = Open(program, file, title, &small);
        ASSERT_NE(nullptr, frame);
        HWND view = ViewOf(frame);
        ASSERT_TRUE(SystemCommand(frame, SC_MAXIMIZE)) << program.Describe();
        ASSERT_TRUE(IsZoomed(frame));
        ASSERT_TRUE(SettledAtNewWidth(view, small.width, &large)) << "nothing painted maximised";
        GetWindowRect(frame, &maximised);
        ASSERT_TRUE(SystemCommand(frame, SC_RESTORE)) << program.Describe();
        ASSERT_FALSE(IsZoomed(frame));
        ASSERT_TRUE(SettledAtNewWidth(view, large.width, &restored)) << "nothing painted restored";
        EXPECT_EQ(0u, Differences(small, restored))
            << "restored differs from the fresh start: " << SavePicture(small, "e2e-fresh-small.ppm")
            << ", " << SavePicture(restored, "e2e-restored.ppm");
        CloseAndExpectExit(program, frame);
    }
    // A fresh start in a maximised window (the program keeps a saved place
    // inside the work area, so the maximised size alone would not do).
    WriteIni(0, 0, maximised.right - maximised.left, maximised.bottom - maximised.top,
             "maximized=yes\n");
    Program program;
    Picture fresh;
    HWND frame = Open(program, file, title, &fresh);
    ASSERT_NE(nullptr, frame);
    ASSERT_GE(fresh.width, large.width * 9 / 10);
    ASSERT_GE(fresh.height, large.height * 9 / 10);
    EXPECT_EQ(0u, CommonDifferences(large, fresh))
        << "maximised differs from a fresh start: " << SavePicture(large, "e2e-maximised.ppm")
        << ", " << SavePicture(fresh, "e2e-fresh-large.ppm");
    CloseAndExpectExit(program, frame);
}

// With "Reformat_Handling" off the page is laid out once it has arrived,
// and shows as it does with the setting on.
TEST_F(Rendering, PageShowsWithReformatHandlingOff)
{
    Picture on, off;
    {
        Program program;
        HWND frame = Open(program, "e2e-page.htm", "Harbour Notes", &on);
        ASSERT_NE(nullptr, frame);
        CloseAndExpectExit(program, frame);
    }
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight, "[Main]\nReformat_Handling=0\n");
    Program program;
    HWND frame = Open(program, "e2e-page.htm", "Harbour Notes", &off);
    ASSERT_NE(nullptr, frame) << "the page stays blank";
    EXPECT_EQ(0u, Differences(on, off)) << SavePicture(on, "e2e-reformat-on.ppm") << ", "
                                         << SavePicture(off, "e2e-reformat-off.ppm");
    CloseAndExpectExit(program, frame);
}

// BGCOLOR="white" TEXT="black" (names, not hexadecimal colours) leave a
// readable page: a light ground and dark text.
TEST_F(Rendering, NamedBodyColoursKeepThePageReadable)
{
    Program program;
    Picture picture;
    HWND frame = Open(program, "render-colors.htm", "Named Colours", &picture, false);
    ASSERT_NE(nullptr, frame);
    const int ground = Luma(Background(picture));
    EXPECT_GT(ground, 200) << "the page's ground is not light";
    int dark = 0;
    for (uint32_t pixel : picture.pixels)
        dark += Luma(pixel) < 80;
    EXPECT_GT(dark, 500) << "no dark text on the page";
    EXPECT_GE(TextBands(TextPixels(picture)).size(), 4u)
        << SavePicture(picture, "e2e-named-colours.ppm");
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif  // _WIN32
