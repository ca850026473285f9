// End-to-end tests in a plain Wine prefix: one as Wine makes it, without the
// font replacements and window settings of the tests' own session, as a
// user's own prefix is (tools/wine-session start-plain).
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace e2e;

using Band = std::pair<int, int>;

// The first and one past the last column of a band that hold ink.
std::pair<int, int> InkColumns(const TextMap &text, const Band &band)
{
    int left = -1, right = -1;
    for (int x = 0; x < text.width; ++x) {
        if (text.CountIn(x, band.first, x + 1, band.second) == 0)
            continue;
        if (left < 0)
            left = x;
        right = x + 1;
    }
    return {left, right};
}

class PlainPrefix : public ProgramTest {
protected:
    // Starts the program on the page of two lines and waits until it shows.
    HWND StartShown(Program &program, Picture *picture)
    {
        HWND frame = StartOn(program, "-nosplash " + FixturePath("text-fixed-pitch.htm"),
                             Caption("Fixed Pitch"));
        if (frame && !SettledPicture(ViewOf(frame), picture)) {
            ADD_FAILURE() << "the page did not show; " << program.Describe();
            return nullptr;
        }
        return frame;
    }
};

// Preformatted text is fixed-pitch also where "Courier New" is not to be
// had: ten narrow letters between bars take as much room as ten wide ones.
TEST_F(PlainPrefix, PreformattedTextIsFixedPitch)
{
    Program program;
    Picture picture;
    HWND frame = StartShown(program, &picture);
    ASSERT_NE(nullptr, frame);
    const TextMap text = TextPixels(picture);
    const std::vector<Band> bands = TextBands(text);
    ASSERT_EQ(2u, bands.size()) << "not the two lines: " << BandsText(bands) << "; "
                                << SavePicture(picture, "e2e-plain-pitch.ppm");
    const auto narrow = InkColumns(text, bands[0]);
    const auto wide = InkColumns(text, bands[1]);
    EXPECT_GT(wide.second - wide.first, 40) << "the line of wide letters is too short to tell";
    EXPECT_EQ(narrow.second - narrow.first, wide.second - wide.first)
        << "\"|iiiiiiiiii|\" spans " << narrow.first << " to " << narrow.second
        << ", \"|MMMMMMMMMM|\" " << wide.first << " to " << wide.second << ": "
        << SavePicture(picture, "e2e-plain-pitch.ppm");
    CloseAndExpectExit(program, frame);
}

// Closed with Alt+F4 in a prefix without a window manager, a second window
// leaves the screen and the first one stays shown with its page; Alt+F4
// there ends the program, and the window leaves the screen with it.
TEST_F(PlainPrefix, AltF4ClosesOneWindowThenTheProgram)
{
    Program program;
    Picture picture;
    HWND first = StartShown(program, &picture);
    ASSERT_NE(nullptr, first);

    SetForegroundWindow(first);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == first; }));
    PressKey('N', VK_CONTROL);
    HWND second = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND frame : program.Frames()) {
            if (frame != first && IsWindowVisible(frame))
                second = frame;
        }
        return second != nullptr;
    })) << program.Describe();
    ASSERT_TRUE(SettledPicture(ViewOf(second), &picture)) << program.Describe();

    SetForegroundWindow(second);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == second; }));
    PressKey(VK_F4, VK_MENU);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(second); })) << program.Describe();
    EXPECT_EQ(1u, program.Frames().size()) << program.Describe();
    ASSERT_TRUE(IsWindowVisible(first));
    // Its page is still there where the closed window lay over it.
    ASSERT_TRUE(SettledPicture(ViewOf(first), &picture)) << program.Describe();
    EXPECT_EQ(2u, TextBands(TextPixels(picture)).size())
        << SavePicture(picture, "e2e-plain-after-close.ppm");

    SetForegroundWindow(first);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == first; }));
    PressKey(VK_F4, VK_MENU);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return !program.Running(); })) << program.Describe();
    DWORD code = 1234;
    ASSERT_TRUE(program.WaitExit(0, &code));
    EXPECT_EQ(0u, code);
    EXPECT_FALSE(IsWindow(first));
}

// A page of missing pictures in a plain prefix, whose themed scroll bars
// are the costly part of the Errors window: each picture is named there
// once, and the page's text shows.
TEST_F(PlainPrefix, MissingPicturesAreEachNamedOnceInTheErrorsWindow)
{
    constexpr int kMissing = 20;
    std::string body = "<html><head><title>Gone</title></head><body><p>Gone pictures</p>\n";
    for (int i = 0; i < kMissing; ++i)
        body += "<img src=\"plain-gone-" + std::to_string(i) + ".gif\" width=8 height=8>\n";
    const std::string page = TempPath("plain-gone.htm");
    ASSERT_TRUE(WriteWholeFile(page, body + "</body></html>\n"));
    Program program;
    HWND frame = StartOn(program, "-nosplash " + page, Caption("Gone"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    auto errors = [&] { return ErrorsWindowOf(program.Id()); };
    auto named = [&](const std::string &text) {
        int count = 0;
        for (int i = 0; i < kMissing; ++i)
            count += text.find("plain-gone-" + std::to_string(i) + ".gif'") != std::string::npos;
        return count;
    };
    std::string text;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        HWND dialog = errors();
        text = dialog ? DialogText(dialog) : "";
        return named(text) == kMissing;
    })) << "the Errors window names " << named(text) << " of " << kMissing << ": " << text;
    for (int i = 0; i < kMissing; ++i) {
        const std::string name = "plain-gone-" + std::to_string(i) + ".gif'";
        EXPECT_EQ(text.find(name), text.rfind(name)) << name << " more than once";
    }
    HWND dialog = errors();
    ASSERT_NE(nullptr, dialog);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return errors() == nullptr; }));
    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << program.Describe();
    EXPECT_GE(TextBands(TextPixels(picture)).size(), 1u) << SavePicture(picture, "e2e-plain-gone.ppm");
    CloseAndExpectExit(program, frame);
    DeleteFileA(page.c_str());
}

}  // namespace
#endif  // _WIN32
