// End-to-end tests of the frame window as a user drives it with the mouse
// and keys: where it opens again after a maximised or odd placement, a
// local path typed into the URL bar, accelerator keys inside the modeless
// dialogs, and the help page that F1 opens.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

namespace {

using namespace e2e;

constexpr char kStartPageTitle[] = "Welcome to Zodevozi Vantor";
constexpr char kHelpTitle[] = "Zodevozi Vantor Help";
constexpr char kPageTitle[] = "Harbour Notes";
constexpr char kPageFile[] = "e2e-page.htm";
constexpr char kMissingFile[] = "no-such-page.htm";
constexpr int kPromptEdit = 522;

std::string IniPath()
{
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, sizeof windows);
    return std::string(windows) + "\\evantor.ini";
}

std::string IniKey(const char *section, const char *key)
{
    char value[256] = "";
    GetPrivateProfileStringA(section, key, "(missing)", value, sizeof value, IniPath().c_str());
    return value;
}

RECT WorkArea()
{
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

std::string RectText(const RECT &r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right)
        + "," + std::to_string(r.bottom);
}

// The middle of the frame's caption bar, on the screen.
POINT CaptionPoint(HWND frame)
{
    RECT r;
    GetWindowRect(frame, &r);
    return POINT{(r.left + r.right) / 2,
                 r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
}

// A double click on the caption, which maximises or restores the frame.
void DoubleClickCaption(HWND frame)
{
    const POINT at = CaptionPoint(frame);
    MouseInput(at);
    for (int i = 0; i < 2; ++i) {
        MouseInput(at, MOUSEEVENTF_LEFTDOWN);
        MouseInput(at, MOUSEEVENTF_LEFTUP);
    }
}

bool BringForward(HWND window)
{
    SetForegroundWindow(window);
    const bool forward = WaitUntil(2000, [&] { return GetForegroundWindow() == window; });
    // The display's focus change follows, and with it the display's own
    // view of the keyboard, which holds none of the keys sent here: a Ctrl
    // pressed before it arrives counts as released.
    Sleep(200);
    return forward;
}

// The window that has the keyboard focus in the thread of `window`.
HWND FocusOf(HWND window)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// The process's dialog (not a frame) whose caption is `caption`, NULL when none.
HWND DialogCaptioned(const Program &program, const char *caption)
{
    for (HWND dialog : program.Dialogs()) {
        if (TextOf(dialog) == caption)
            return dialog;
    }
    return nullptr;
}

bool Contains(const RECT &outer, const RECT &inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
        && inner.bottom <= outer.bottom;
}

class FrameWindow : public ProgramTest {
protected:
    // The view of the frame holds text, settled: the page is shown.
    static bool ShowsText(HWND frame, const char *name)
    {
        Picture picture;
        const bool shown = SettledPicture(ViewOf(frame), &picture);
        if (!shown && !picture.pixels.empty())
            SavePicture(picture, name);
        return shown && TextPixels(picture).Count() > 200;
    }

    // Starts the program on its start page and waits until the page is
    // shown: while a page is fetched the frame takes no keys but Esc.
    HWND StartIdle(Program &program)
    {
        HWND frame = StartOn(program, "-nosplash", Caption(kStartPageTitle));
        if (frame && !ShowsText(frame, "start-view.ppm")) {
            ADD_FAILURE() << "the start page did not show";
            return nullptr;
        }
        return frame;
    }
};

// ---- The window's place ------------------------------------------------------------

// Maximised by a double click on its caption and closed, the window comes
// back maximised at the next start, with its restored place the one it had
// before; the INI keeps that place, not the maximised rectangle past the
// screen's edges.
TEST_F(FrameWindow, MaximisedWindowOpensMaximisedAgainWithItsRestoredPlace)
{
    Program first;
    HWND frame = StartIdle(first);
    ASSERT_NE(nullptr, frame);
    RECT restored;
    GetWindowRect(frame, &restored);
    ASSERT_TRUE(BringForward(frame));
    DoubleClickCaption(frame);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return IsZoomed(frame) != FALSE; }))
        << "the double click on the caption did not maximise the frame";
    CloseAndExpectExit(first, frame);

    EXPECT_EQ("yes", IniKey("Document Windows", "maximized"));
    EXPECT_EQ(std::to_string(restored.left), IniKey("Document Windows", "x"));
    EXPECT_EQ(std::to_string(restored.top), IniKey("Document Windows", "y"));
    EXPECT_EQ(std::to_string(restored.right - restored.left), IniKey("Document Windows", "width"));
    EXPECT_EQ(std::to_string(restored.bottom - restored.top), IniKey("Document Windows", "height"));

    Program second;
    frame = StartOn(second, "-nosplash", Caption(kStartPageTitle));
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(IsZoomed(frame)) << "the frame opened at " << [&] {
        RECT r;
        GetWindowRect(frame, &r);
        return RectText(r);
    }();
    // Its client area, the page in it, lies on the work area.
    RECT client;
    GetClientRect(frame, &client);
    MapWindowPoints(frame, nullptr, reinterpret_cast<POINT *>(&client), 2);
    EXPECT_TRUE(Contains(WorkArea(), client)) << RectText(client) << " is not inside "
                                              << RectText(WorkArea());
    EXPECT_TRUE(ShowsText(frame, "maximised-view.ppm"));

    ASSERT_TRUE(BringForward(frame));
    DoubleClickCaption(frame);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsZoomed(frame); }))
        << "the double click on the caption did not restore the frame";
    RECT now;
    GetWindowRect(frame, &now);
    EXPECT_EQ(RectText(restored), RectText(now));
    CloseAndExpectExit(second, frame);
    EXPECT_EQ("no", IniKey("Document Windows", "maximized"));
}

// A place that reaches past the work area, as an earlier version saved for
// a maximised window or a larger screen left, opens inside the work area.
TEST_F(FrameWindow, SavedPlacePastTheScreensEdgesOpensOnTheWorkArea)
{
    const RECT work = WorkArea();
    const int w = work.right - work.left, h = work.bottom - work.top;
    struct Case {
        const char *what;
        int x, y, width, height;
    };
    const Case cases[] = {
        {"a maximised rectangle", work.left - 4, work.top - 4, w + 8, h + 8},
        {"past the right and bottom edges", work.right - 200, work.bottom - 150, 640, 480},
        {"larger than the screen", work.left + 10, work.top + 10, 2 * w, 2 * h},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.x, c.y, c.width, c.height);
        Program program;
        HWND frame = StartOn(program, "-nosplash", Caption(kStartPageTitle));
        ASSERT_NE(nullptr, frame);
        RECT r;
        GetWindowRect(frame, &r);
        EXPECT_TRUE(Contains(work, r)) << RectText(r) << " is not inside " << RectText(work);
        EXPECT_FALSE(IsZoomed(frame));
        EXPECT_TRUE(ShowsText(frame, "fitted-view.ppm"));
        CloseAndExpectExit(program, frame);
    }
}

// ---- The URL bar ---------------------------------------------------------------------

// A local path typed into the URL bar, with a drive or from the root, opens
// the file: the page shows and the bar holds its file: URL.
TEST_F(FrameWindow, LocalPathTypedIntoTheUrlBarOpensTheFile)
{
    const std::string windowsPath = FixturePath(kPageFile);
    ASSERT_EQ(':', windowsPath[1]) << windowsPath;
    std::string rooted = windowsPath.substr(2);
    std::replace(rooted.begin(), rooted.end(), '\\', '/');
    const std::string url = "file:///" + windowsPath.substr(0, 1) + "|" + rooted;
    for (const std::string &typed : {windowsPath, rooted}) {
        SCOPED_TRACE(typed);
        WriteFreshIni();
        Program program;
        HWND frame = StartIdle(program);
        ASSERT_NE(nullptr, frame);
        HWND combo = UrlBarOf(frame);
        ASSERT_NE(nullptr, combo);
        ASSERT_TRUE(BringForward(frame));
        ClickWindow(combo);
        ASSERT_TRUE(WaitUntil(2000, [&] { return IsChild(combo, FocusOf(frame)); }))
            << "a click on the URL bar did not give it the focus";
        // The end of the start page's load puts its URL back into the bar
        // (the Loading Images step may end after the page shows): type
        // again when that took what was typed.
        bool typedIn = false;
        for (int attempt = 0; attempt < 3 && !typedIn; ++attempt) {
            PressKey('A', VK_CONTROL);
            ASSERT_TRUE(TypeKeys(typed.c_str()));
            typedIn = WaitUntil(2000, [&] { return ControlText(combo) == typed; });
        }
        ASSERT_TRUE(typedIn) << "the URL bar holds \"" << ControlText(combo) << "\"";
        PressKey(VK_RETURN);

        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(kPageTitle); }))
            << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
        EXPECT_TRUE(program.Dialogs().empty()) << program.Describe();
        EXPECT_TRUE(ShowsText(frame, "typed-path-view.ppm"));
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return ControlText(combo) == url; }))
            << "the URL bar holds \"" << ControlText(combo) << "\", wanted \"" << url << "\"";
        CloseAndExpectExit(program, frame);
    }
}

// ---- Keys in the modeless dialogs ----------------------------------------------------

// Ctrl+N is the New Window command, whose number is also the one of a
// dialog's Cancel: pressed in the Errors window or the Open URL prompt it
// closes neither, and in the browser window it still opens a new one.
TEST_F(FrameWindow, CtrlNLeavesTheErrorsWindowAndThePromptOpen)
{
    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + FixturePath(kMissingFile)));
    HWND errors = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (errors = DialogCaptioned(program, "Errors")); }))
        << program.Describe();
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame);

    // Tab after Ctrl+N moves the focus between the Errors window's controls:
    // once it has moved, Ctrl+N has been handled.
    ASSERT_TRUE(BringForward(errors));
    const HWND focused = FocusOf(errors);
    PressKey('N', VK_CONTROL);
    PressKey(VK_TAB);
    WaitUntil(kLoadBound, [&] { return !IsWindow(errors) || FocusOf(errors) != focused; });
    ASSERT_TRUE(IsWindow(errors) && IsWindowVisible(errors))
        << "Ctrl+N closed the Errors window; " << program.Describe();
    EXPECT_NE(focused, FocusOf(errors));
    EXPECT_EQ(1u, program.Frames().size()) << program.Describe();

    // Esc closes it, and the browser window takes keys again.
    ASSERT_TRUE(BringForward(errors));
    PressKey(VK_ESCAPE);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(errors); })) << program.Describe();
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(kStartPageTitle); }))
        << TextOf(frame);
    ASSERT_TRUE(ShowsText(frame, "fallback-view.ppm"));

    // The Open URL prompt: the text typed after Ctrl+N lands in its edit.
    ASSERT_TRUE(BringForward(frame));
    PressKey('U', VK_CONTROL);
    HWND prompt = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (prompt = DialogCaptioned(program, "Open URL")); }))
        << program.Describe();
    ASSERT_TRUE(BringForward(prompt));
    PressKey('N', VK_CONTROL);
    TypeText("x");
    HWND edit = GetDlgItem(prompt, kPromptEdit);
    WaitUntil(kLoadBound, [&] { return !IsWindow(prompt) || ControlText(edit) == "x"; });
    ASSERT_TRUE(IsWindow(prompt) && IsWindowVisible(prompt))
        << "Ctrl+N closed the Open URL prompt; " << program.Describe();
    EXPECT_EQ("x", ControlText(edit));
    EXPECT_EQ(1u, program.Frames().size()) << program.Describe();
    PressKey(VK_ESCAPE);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(prompt); })) << program.Describe();
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(frame) != FALSE; }));

    // In the browser window Ctrl+N is New Window.
    ASSERT_TRUE(BringForward(frame));
    PressKey('N', VK_CONTROL);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return program.Frames().size() == 2; }))
        << program.Describe();
}

// ---- Help ------------------------------------------------------------------------------

// F1 opens the program's help page, shipped beside it, in a window of its
// own: the page shows and no error is reported.
TEST_F(FrameWindow, F1OpensTheHelpPage)
{
    Program program;
    HWND frame = StartIdle(program);
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(BringForward(frame));
    PressKey(VK_F1);
    HWND help = nullptr;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND window : program.Frames()) {
            if (TextOf(window) == Caption(kHelpTitle))
                help = window;
        }
        return help != nullptr;
    })) << program.Describe();
    ASSERT_NE(nullptr, help);
    EXPECT_TRUE(ShowsText(help, "help-view.ppm"));
    EXPECT_TRUE(program.Dialogs().empty()) << program.Describe();
    EXPECT_EQ(Caption(kStartPageTitle), TextOf(frame));
}

}  // namespace
#endif  // _WIN32
