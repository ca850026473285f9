// End-to-end: what has arrived of a page shows while the rest is held by
// the HTTP peer.  The peer's /steps/ cue sends a fixture in parts and
// stalls before each "<!--wait-->" until the test releases it; the view's
// pixels are read during the stall.  Each page's words have a colour of
// their own, so a capture tells whose words are on the screen.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace e2e;

// Well past what a page's first words may take to show; only a page that
// never shows them during the stall runs into it.
constexpr DWORD kShowBound = 3000;
// A colour's own pixels; fewer are anti-aliased edges or noise.
constexpr int kWords = 100;

// Pixels close to the colour (0x00RRGGBB).
int PixelsOf(const Picture &picture, uint32_t colour)
{
    auto alike = [](uint32_t a, uint32_t b, int shift) {
        const int one = static_cast<int>((a >> shift) & 0xFF);
        return std::abs(one - static_cast<int>((b >> shift) & 0xFF)) < 70;
    };
    int count = 0;
    for (uint32_t pixel : picture.pixels)
        count += alike(pixel, colour, 16) && alike(pixel, colour, 8) && alike(pixel, colour, 0);
    return count;
}

class LiveText : public ProgramTest {
protected:
    // Waits until the view shows at least kWords pixels of `shown` and none
    // of `gone`; the picture it saw last in *picture, the time taken in *took.
    static bool Shows(HWND view, uint32_t shown, uint32_t gone, Picture *picture,
                      ULONGLONG *took)
    {
        const ULONGLONG start = GetTickCount64();
        const bool seen = WaitUntil(kShowBound, [&] {
            return CaptureView(view, picture) && PixelsOf(*picture, shown) >= kWords &&
                   (gone == kNone || PixelsOf(*picture, gone) == 0);
        });
        *took = GetTickCount64() - start;
        return seen;
    }

    static constexpr uint32_t kNone = 0xFFFFFFFF;
};

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00A000, kBlue = 0x0000FF, kMagenta = 0xFF00FF;

// The old page's words are red, the arriving page's green.  Once the
// arriving page's title and first words (their paragraph not ended) are
// in, the view shows those words and nothing of the old page, while the
// peer still holds the rest.
TEST_F(LiveText, TheArrivingPageReplacesTheOldOneAtItsFirstWords)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    HWND frame = StartOn(program, "-nosplash " + PeerUrl(port, "/file/live-old.htm"),
                         Caption("Old page"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    Picture old;
    ASSERT_TRUE(SettledPicture(view, &old));
    ASSERT_GE(PixelsOf(old, kRed), kWords) << SavePicture(old, "e2e-live-old.ppm");

    // The link (the old page's first line) asks for the held page.
    ASSERT_TRUE(ClickFirstLine(view));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Arriving page"); }))
        << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
    Picture during;
    ULONGLONG took = 0;
    const bool shown = Shows(view, kGreen, kRed, &during, &took);
    const auto bands = TextBands(TextPixels(during));
    EXPECT_TRUE(shown) << "green " << PixelsOf(during, kGreen) << ", red " << PixelsOf(during, kRed)
                       << "; " << SavePicture(during, "e2e-live-arriving.ppm");
    // The first words alone: the rest has not come.
    EXPECT_EQ(1u, bands.size()) << BandsText(bands);
    std::printf("first words shown %llu ms after the new caption\n", took);

    ASSERT_TRUE(AskPeer(port, "/release?key=live-new"));
    Picture after;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return SettledPicture(view, &after) && TextBands(TextPixels(after)).size() >= 3;
    })) << BandsText(TextBands(TextPixels(after))) << "; "
        << SavePicture(after, "e2e-live-after.ppm");
    EXPECT_EQ(0, PixelsOf(after, kRed));
    EXPECT_TRUE(LoadEnded(frame));
    CloseAndExpectExit(program, frame);
}

// The peer sends one paragraph, stalls, the next, stalls...: each
// paragraph shows while the peer holds the next one back (not only when
// the next block comes), and stays shown through the stall.
TEST_F(LiveText, EachParagraphShowsWhenItArrives)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string key = GateKey("live-steps");
    Program program;
    HWND frame = StartOn(program, "-nosplash " + PeerUrl(port, "/steps/live-steps.htm?key=" + key),
                         Caption("Paragraph steps"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);

    const uint32_t colours[] = {kGreen, kBlue, kMagenta};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE("paragraph " + std::to_string(step + 1));
        if (step > 0) {
            ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
        }
        Picture picture;
        ULONGLONG took = 0;
        const uint32_t next = step < 2 ? colours[step + 1] : kNone;
        EXPECT_TRUE(Shows(view, colours[step], next, &picture, &took))
            << "its colour " << PixelsOf(picture, colours[step]) << " pixels; "
            << SavePicture(picture, "e2e-live-step.ppm");
        std::printf("paragraph %d shown %llu ms after its release (the first: after the caption)\n",
                    step + 1, took);
        for (int earlier = 0; earlier < step; ++earlier)
            EXPECT_GE(PixelsOf(picture, colours[earlier]), kWords) << "paragraph " << earlier + 1;
        // Still there a while later: nothing takes it away during the stall.
        Sleep(500);
        ASSERT_TRUE(CaptureView(view, &picture));
        EXPECT_GE(PixelsOf(picture, colours[step]), kWords)
            << SavePicture(picture, "e2e-live-later.ppm");
    }
    ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
    EXPECT_TRUE(LoadEnded(frame));
    CloseAndExpectExit(program, frame);
}

}  // namespace

#endif
