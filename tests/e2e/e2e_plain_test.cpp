// End-to-end tests in a plain Wine prefix: one as Wine makes it, without the
// font replacements and window settings of the tests' own session, as a
// user's own prefix is (tools/wine-session start-plain).
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <cstdlib>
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

// A page typed into the URL bar, from a server that keeps the connection:
// each picture's request goes out as the one before it has come, on the
// page's own connection, and every picture shows whole in its colours.
TEST_F(PlainPrefix, PicturesOverTheKeptConnectionShowWhenTheirPageIsTyped)
{
    const std::string state = WindowsPath(Env("EVANTOR_NGINX_STATE"));
    std::string portText, halves, ring;
    ASSERT_TRUE(ReadWholeFile(state + "\\port", &portText)) << "no nginx";
    const int port = std::atoi(portText.c_str());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(ReadWholeFile(FixturePath("img-halves.gif"), &halves));
    ASSERT_TRUE(ReadWholeFile(FixturePath("img-ring.gif"), &ring));
    // Names of this run: nothing of an earlier one is in the caches.
    const std::string tag = "plain-kept-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount());
    const std::vector<std::string> names = {tag + "-a.gif", tag + "-b.gif", tag + "-ring.gif",
                                            tag + "-c.gif"};
    const std::string *files[] = {&halves, &halves, &ring, &halves};
    std::string body = "<html><head><title>Kept</title></head>\n<body bgcolor=\"#FFFF00\"><p>";
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(WriteWholeFile(state + "\\www\\" + names[i], *files[i]));
        body += "<img src=\"" + names[i] + "\"> ";
    }
    const std::string page = tag + ".html";
    ASSERT_TRUE(WriteWholeFile(state + "\\www\\" + page, body + "</p></body></html>\n"));

    Program program;
    Picture picture;
    HWND frame = StartShown(program, &picture);
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND combo = UrlBarOf(frame);
    HWND edit = combo ? FindWindowExA(combo, nullptr, "Edit", nullptr) : nullptr;
    ASSERT_NE(nullptr, edit);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + page;
    ClickWindow(edit);
    PressKey('A', VK_CONTROL);
    ASSERT_TRUE(TypeKeys(url.c_str()));
    ASSERT_TRUE(WaitUntil(2000, [&] { return ControlText(edit) == url; })) << ControlText(edit);
    PressKey(VK_RETURN);

    // Three pictures of red and blue halves, one green ring, on yellow.
    auto count = [&](uint32_t colour) {
        return std::count(picture.pixels.begin(), picture.pixels.end(), colour);
    };
    const bool shown = WaitUntil(kLoadBound, [&] {
        return CaptureView(ViewOf(frame), &picture) && count(0xFF0000) == 3 * 400 &&
               count(0x0000FF) == 3 * 400 && count(0x008000) == 800;
    });
    EXPECT_TRUE(shown) << "red " << count(0xFF0000) << ", blue " << count(0x0000FF) << ", green "
                       << count(0x008000) << "; " << SavePicture(picture, "e2e-plain-kept.ppm");
    EXPECT_EQ(Caption("Kept"), TextOf(frame));
    EXPECT_EQ(url, ControlText(edit));

    // One request each, every one on the connection the page came on.
    std::string log;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        log.clear();
        return ReadWholeFile(state + "\\access.log", &log) &&
               log.find("GET /" + names.back() + " ") != std::string::npos;
    }));
    auto connectionOf = [&](const std::string &name) {
        const size_t at = log.find("GET /" + name + " ");
        const size_t field = at == std::string::npos ? at : log.find("conn=", at);
        if (field == std::string::npos || log.find("GET /" + name + " ", at + 1) != std::string::npos)
            return std::string("?");
        return log.substr(field + 5, log.find_first_of(" \n", field + 5) - field - 5);
    };
    const std::string connection = connectionOf(page);
    EXPECT_NE("?", connection) << log;
    for (const std::string &name : names)
        EXPECT_EQ(connection, connectionOf(name)) << name;
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif  // _WIN32
