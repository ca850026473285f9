// End-to-end tests of the back/forward list, Reload, downloads, the Errors
// window and the splash in the real program, with real mouse and key input
// against the HTTP peer, whose log tells which pages were fetched.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace e2e;

class NavList : public ProgramTest {
protected:
    static bool ClickLink(HWND view, bool control = false)
    {
        return ClickFirstLine(view, control);
    }
};

// Two links followed, then Back, Back and Forward by the keys: each shows
// its page from the window's own cache, asking the peer nothing; Reload
// asks it again.
TEST_F(NavList, BackAndForwardShowCachedPagesAndReloadFetches)
{
    Program program;
    HWND frame = StartOnPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    HWND view = ViewOf(frame);
    for (const char *next : {"Nav B", "Nav C"}) {
        ASSERT_TRUE(ClickLink(view)) << "no link to click on the way to " << next;
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(next); }))
            << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
    }
    const int asked[] = {RequestsFor("/file/nav-a.htm"), RequestsFor("/file/nav-b.htm"),
                         RequestsFor("/file/nav-c.htm")};

    struct Step {
        WORD key;
        const char *caption;
    };
    for (const Step &step : {Step{VK_LEFT, "Nav B"}, Step{VK_LEFT, "Nav A"}, Step{VK_RIGHT, "Nav B"}}) {
        SCOPED_TRACE(step.caption);
        PressKey(step.key, VK_MENU);
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(step.caption); }))
            << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
        Picture picture;
        EXPECT_TRUE(SettledPicture(view, &picture)) << "the page is not shown";
    }
    Sleep(300);
    EXPECT_EQ(asked[0], RequestsFor("/file/nav-a.htm")) << "Back fetched the page again";
    EXPECT_EQ(asked[1], RequestsFor("/file/nav-b.htm")) << "Back or Forward fetched the page again";
    EXPECT_EQ(asked[2], RequestsFor("/file/nav-c.htm"));

    PressKey('R', VK_CONTROL);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return RequestsFor("/file/nav-b.htm") == asked[1] + 1; }))
        << "Reload asked the peer nothing; " << program.Describe();
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Nav B"); }));
    CloseAndExpectExit(program, frame);
}

// The text of a page's second paragraph (its own words; the link above
// changes colour once visited) as dark pixels; empty when the view shows
// fewer lines.
std::vector<char> OwnWords(const Picture &picture)
{
    const TextMap text = TextPixels(picture);
    const auto bands = TextBands(text);
    if (bands.size() < 2)
        return {};
    const auto begin = text.dark.begin() + static_cast<ptrdiff_t>(bands[1].first) * text.width;
    const auto end = text.dark.begin() + static_cast<ptrdiff_t>(bands[1].second) * text.width;
    return std::vector<char>(begin, end);
}

// The URL bar's push buttons from the left: 0 Back, 1 Forward.
bool CaptureButton(HWND frame, int which, Picture *picture)
{
    HWND combo = UrlBarOf(frame);
    std::vector<std::pair<LONG, HWND>> buttons;
    for (HWND b = combo ? FindWindowExA(GetParent(combo), nullptr, "Vantor_PUSHBTN", nullptr) : nullptr;
         b; b = FindWindowExA(GetParent(combo), b, "Vantor_PUSHBTN", nullptr)) {
        RECT r;
        GetWindowRect(b, &r);
        buttons.emplace_back(r.left, b);
    }
    std::sort(buttons.begin(), buttons.end());
    return static_cast<size_t>(which) < buttons.size()
        && CaptureView(buttons[static_cast<size_t>(which)].second, picture);
}

// A click on the frame's status bar, which makes it the active window.
void ActivateByClick(HWND frame)
{
    constexpr int kStatusBarId = 0x7f71;
    HWND status = GetDlgItem(frame, kStatusBarId);
    if (status)
        ClickWindow(status);
}

// A page shown again from the window's cache is what the view paints, the
// URL bar names it, and Back and Forward turn on and off with the place in
// the list, as they do for a page fetched.
TEST_F(NavList, PagesShownAgainArePaintedWithTheirUrlAndButtons)
{
    constexpr int kBack = 0, kForward = 1;
    Program program;
    HWND frame = StartOnPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    HWND view = ViewOf(frame);
    HWND combo = UrlBarOf(frame);
    ASSERT_NE(nullptr, combo);

    const char *files[] = {"nav-a.htm", "nav-b.htm", "nav-c.htm"};
    const char *titles[] = {"Nav A", "Nav B", "Nav C"};
    std::vector<char> words[3];
    Picture backOff, forwardOff, backOn;
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(titles[page]);
        if (page > 0) {
            ASSERT_TRUE(ClickLink(view));
            ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(titles[page]); }))
                << program.Describe();
        }
        Picture picture;
        ASSERT_TRUE(SettledPicture(view, &picture));
        words[page] = OwnWords(picture);
        ASSERT_FALSE(words[page].empty()) << SavePicture(picture, "evantor-nav-first.ppm");
        EXPECT_EQ(PeerUrl(PeerPort(), std::string("/file/") + files[page]), ControlText(combo));
        if (page == 0) {
            ASSERT_TRUE(CaptureButton(frame, kBack, &backOff));
            ASSERT_TRUE(CaptureButton(frame, kForward, &forwardOff));
        } else if (page == 1) {
            ASSERT_TRUE(CaptureButton(frame, kBack, &backOn));
            EXPECT_NE(backOff.pixels, backOn.pixels) << "Back did not turn on";
        }
    }
    ASSERT_NE(words[1], words[2]) << "the pages cannot be told apart";

    struct Step {
        WORD key;
        int page;
        bool backOn, forwardOn;
    };
    for (const Step &step : {Step{VK_LEFT, 1, true, true}, Step{VK_LEFT, 0, false, true},
                             Step{VK_RIGHT, 1, true, true}, Step{VK_RIGHT, 2, true, false}}) {
        SCOPED_TRACE(titles[step.page]);
        Sleep(300);
        PressKey(step.key, VK_MENU);
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(titles[step.page]); }))
            << program.Describe();
        Picture picture;
        const bool shown = WaitUntil(kLoadBound, [&] {
            return CaptureView(view, &picture) && OwnWords(picture) == words[step.page];
        });
        EXPECT_TRUE(shown) << "the view does not paint the page: "
                           << SavePicture(picture, "evantor-nav-again.ppm");
        const std::string url = PeerUrl(PeerPort(), std::string("/file/") + files[step.page]);
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return ControlText(combo) == url; }))
            << "the URL bar shows " << ControlText(combo);
        Picture back, forward;
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
            return CaptureButton(frame, kBack, &back) && CaptureButton(frame, kForward, &forward)
                && (back.pixels != backOff.pixels) == step.backOn
                && (forward.pixels != forwardOff.pixels) == step.forwardOn;
        })) << "Back should be " << (step.backOn ? "on" : "off") << ", Forward "
            << (step.forwardOn ? "on" : "off");
    }
    CloseAndExpectExit(program, frame);
}

// The program's open menus: pop-up menu windows and the frame's menu bar
// in menu mode.
bool InMenuMode(DWORD process, HWND frame)
{
    if (!TopWindows(process, "#32768").empty())
        return true;
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(frame, nullptr), &info)
        && (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE));
}

// Alt+Left and Alt+Right are done with when the keys are let go: the menu
// bar is not left highlighted, so Down scrolls the page and opens no menu.
TEST_F(NavList, AltArrowsLeaveNoMenuMode)
{
    Program program;
    HWND frame = StartOnPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(ClickLink(ViewOf(frame)));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Nav B"); }));
    struct Step {
        WORD key;
        const char *caption;
        bool altUpFirst;  // Alt let go before the arrow, as fingers roll off
    };
    for (const Step &step : {Step{VK_LEFT, "Nav A", false}, Step{VK_RIGHT, "Nav B", false},
                             Step{VK_LEFT, "Nav A", true}, Step{VK_RIGHT, "Nav B", true}}) {
        SCOPED_TRACE(step.caption);
        Sleep(300);
        KeyInput(VK_MENU, false);
        KeyInput(step.key, false);
        if (step.altUpFirst)
            KeyInput(VK_MENU, true);
        KeyInput(step.key, true);
        if (!step.altUpFirst)
            KeyInput(VK_MENU, true);
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(step.caption); }));
        Sleep(300);
        EXPECT_FALSE(InMenuMode(program.Id(), frame)) << "the menu bar is in menu mode";
        PressKey(VK_DOWN);
        Sleep(500);
        EXPECT_TRUE(TopWindows(program.Id(), "#32768").empty()) << "Down opened a menu";
        if (InMenuMode(program.Id(), frame)) {
            PressKey(VK_ESCAPE);
            PressKey(VK_ESCAPE);
        }
    }
    CloseAndExpectExit(program, frame);
}

// Ctrl+click on a link to a picture asks where to save it; the file then
// holds exactly the peer's bytes.
TEST_F(NavList, DownloadWritesTheServersBytes)
{
    std::string expected;
    ASSERT_TRUE(ReadWholeFile(FixturePath("img-noise.gif"), &expected));
    const std::string target = TempPath("evantor-download-test.gif");
    DeleteFileA(target.c_str());

    Program program;
    HWND frame = StartOnPage(program, "nav-c.htm", "Nav C");
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(ClickLink(ViewOf(frame), true));
    HWND dialog = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, dialog) << "no Save As dialog: " << program.Describe();
    ASSERT_TRUE(AnswerSaveDialog(dialog, target))
        << "the dialog \"" << TextOf(dialog) << "\" has no file name box";

    std::string saved;
    const bool same = WaitUntil(kLoadBound, [&] {
        return ReadWholeFile(target, &saved) && saved.size() == expected.size() && saved == expected;
    });
    EXPECT_TRUE(same) << saved.size() << " bytes saved of " << expected.size() << "; "
                      << program.Describe();
    EXPECT_EQ(Caption("Nav C"), TextOf(frame)) << "the download replaced the page";
    CloseAndExpectExit(program, frame);
    DeleteFileA(target.c_str());
}

// A report made before the first window exists (a security module that
// cannot be loaded) waits for that window and opens its Errors dialog,
// followed by an empty line; closing the dialog gives the window back.
TEST_F(NavList, ErrorBeforeTheFirstWindowShowsInItsErrorsWindow)
{
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[SecurityProtocols]\nNowhere=nowhere_Load,c:\\no-such-dir\\nowhere.dll\n");
    Program program;
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    ASSERT_TRUE(program.Start("-nosplash " + PeerUrl(port, "/file/nav-a.htm")));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND dialog = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, dialog) << program.Describe();
    EXPECT_EQ("Errors", TextOf(dialog));
    const std::string text = DialogText(dialog);
    EXPECT_NE(std::string::npos, text.find("nowhere.dll")) << text;
    EXPECT_GE(text.size(), 4u);
    EXPECT_EQ("\r\n\r\n", text.substr(text.size() >= 4 ? text.size() - 4 : 0)) << text;
    EXPECT_FALSE(IsWindowEnabled(frame)) << "the window takes input under its Errors dialog";

    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(dialog); }));
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Nav A"); }))
        << program.Describe();
    CloseAndExpectExit(program, frame);
}

// A page without a title, opened over a titled one and held back after its
// first part: once the view shows its text, the caption names its address,
// not the page before.
TEST_F(NavList, CaptionNamesAnUntitledPageOnceItShows)
{
    std::string page;
    ASSERT_TRUE(ReadWholeFile(FixturePath("untitled.htm"), &page));
    const size_t cut = page.find("<!--rest-->");
    ASSERT_NE(std::string::npos, cut);
    const int port = PeerPort();
    const std::string key = GateKey("untitled");
    const std::string url =
        PeerUrl(port, "/gate/untitled.htm?at=" + std::to_string(cut) + "&key=" + key);
    Program program;
    HWND frame = StartOnPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    Picture before;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &before));
    const TextMap old = TextPixels(before);
    Sleep(300);
    PressKey('U', VK_CONTROL);
    HWND prompt = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, prompt) << program.Describe();
    DWORD_PTR got = 0;
    SendMessageTimeoutA(GetDlgItem(prompt, 522), WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(url.c_str()), SMTO_ABORTIFHUNG, kLoadBound, &got);
    PostMessageA(prompt, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(prompt); }));
    // The view shows text other than the page before: the new page's
    // first part, the rest held.  The caption is read then.
    std::string caption;
    const bool shown = WaitUntil(kLoadBound, [&] {
        Picture picture;
        if (!CaptureView(ViewOf(frame), &picture))
            return false;
        const TextMap now = TextPixels(picture);
        if (now.width != old.width || now.height != old.height || now.Count() < 100)
            return false;
        int changed = 0;
        for (size_t i = 0; i < now.dark.size(); ++i)
            changed += now.dark[i] != old.dark[i];
        caption = TextOf(frame);
        return changed > 200;
    });
    AskPeer(port, "/release?key=" + key);
    ASSERT_TRUE(shown) << "the held page never showed; caption \"" << caption << "\"";
    // A long address is shortened at its start.
    EXPECT_NE(std::string::npos, caption.find("untitled.htm?at=")) << caption;
    CloseAndExpectExit(program, frame);
}

// Ctrl+U asks for an address, offering the last one typed; OK opens it in
// the window.
TEST_F(NavList, OpenUrlPromptOpensTheTypedAddress)
{
    Program program;
    HWND frame = StartOnPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    const std::string url = PeerUrl(PeerPort(), "/file/nav-c.htm");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Sleep(300);
        PressKey('U', VK_CONTROL);
        HWND prompt = program.WaitDialog(kLoadBound);
        ASSERT_NE(nullptr, prompt) << program.Describe();
        EXPECT_EQ("Open URL", TextOf(prompt));
        HWND edit = GetDlgItem(prompt, 522);
        ASSERT_NE(nullptr, edit);
        char shown[1100] = "";
        DWORD_PTR got = 0;
        SendMessageTimeoutA(edit, WM_GETTEXT, sizeof shown, reinterpret_cast<LPARAM>(shown),
                            SMTO_ABORTIFHUNG, kLoadBound, &got);
        EXPECT_EQ(round == 0 ? "" : url, std::string(shown)) << "not the last address typed";
        SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>((url + "  ").c_str()),
                            SMTO_ABORTIFHUNG, kLoadBound, &got);
        PostMessageA(prompt, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Nav C"); }))
            << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
        EXPECT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(prompt); }));
    }
    CloseAndExpectExit(program, frame);
}

// A window under its own Open URL prompt stays disabled when another
// window's Save As dialog ends, and comes back when its prompt closes.
TEST_F(NavList, AWindowUnderItsPromptStaysDisabledAfterAnotherWindowsDialog)
{
    Program program;
    HWND first = StartOnPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, first);
    Sleep(300);
    PressKey('N', VK_CONTROL);
    HWND second = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND f : program.Frames())
            if (f != first)
                second = f;
        return second != nullptr;
    })) << program.Describe();

    // Side by side, so that the prompt covers no part of the other window.
    SetWindowPos(second, nullptr, kFrameX + kFrameWidth + 10, kFrameY, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ActivateByClick(first);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == first; }));
    PressKey('U', VK_CONTROL);
    HWND prompt = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, prompt) << program.Describe();
    ASSERT_EQ(first, GetWindow(prompt, GW_OWNER));
    EXPECT_FALSE(IsWindowEnabled(first));

    ActivateByClick(second);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == second; }))
        << "the foreground is \"" << TextOf(GetForegroundWindow()) << "\"";
    Sleep(300);
    PressKey('S', VK_CONTROL);
    HWND saveAs = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND d : program.Dialogs())
            if (d != prompt)
                saveAs = d;
        return saveAs != nullptr;
    })) << "no Save As dialog: " << program.Describe();
    PostMessageA(saveAs, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(saveAs); }));
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(second) != FALSE; }));
    EXPECT_FALSE(IsWindowEnabled(first)) << "the window takes input under its prompt";

    PostMessageA(prompt, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(prompt); }));
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(first) != FALSE; }));
    PostMessageA(second, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return program.Frames().size() == 1; }));
    CloseAndExpectExit(program, first);
}

// Four windows (three more by Ctrl+N), then Window, Tile by the keys: three
// columns of a third of the screen holding 1, 1 and 2 windows.
TEST_F(NavList, TileArrangesFourWindowsInThreeColumns)
{
    Program program;
    HWND frame = StartOnPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    for (size_t count = 2; count <= 4; ++count) {
        Sleep(300);
        PressKey('N', VK_CONTROL);
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
            const auto frames = program.Frames();
            if (frames.size() != count)
                return false;
            for (HWND f : frames)
                if (TextOf(f).rfind(kCaptionPrefix, 0) != 0 || TextOf(f).find("No Document") != std::string::npos)
                    return false;
            return true;
        })) << "window " << count << " did not open: " << program.Describe();
    }
    Sleep(500);
    ASSERT_TRUE(PressKeyUntil('W', VK_MENU, 2000,
                              [&] { return !TopWindows(program.Id(), "#32768").empty(); }))
        << "the Window menu did not open";
    PressKey('T');

    const int third = GetSystemMetrics(SM_CXFULLSCREEN) / 3;
    std::vector<int> columns;
    const bool tiled = WaitUntil(kLoadBound, [&] {
        columns.assign(3, 0);
        for (HWND f : program.Frames()) {
            RECT r;
            GetWindowRect(f, &r);
            if (r.right - r.left != third || r.left % third != 0 || r.left / third > 2)
                return false;
            ++columns[static_cast<size_t>(r.left / third)];
        }
        return true;
    });
    EXPECT_TRUE(tiled) << "the windows were not tiled: " << program.Describe();
    EXPECT_EQ((std::vector<int>{1, 1, 2}), columns);

    // The Window menu lists the windows as it opens: entry 2 is the first
    // window after this one.
    const HWND before = GetForegroundWindow();
    const std::vector<HWND> frames = program.Frames();
    ASSERT_NE(std::find(frames.begin(), frames.end(), before), frames.end());
    ASSERT_TRUE(PressKeyUntil('W', VK_MENU, 2000,
                              [&] { return !TopWindows(program.Id(), "#32768").empty(); }))
        << "the Window menu did not open again";
    PressKey('2');
    HWND now = nullptr;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        now = GetForegroundWindow();
        return now != before && std::find(frames.begin(), frames.end(), now) != frames.end();
    })) << "entry 2 of the Window menu brought no other window forward";
    for (HWND f : program.Frames())
        if (f != frame)
            PostMessageA(f, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return program.Frames().size() == 1; }));
    CloseAndExpectExit(program, frame);
}

// Without "-nosplash" a splash window shows centred on the screen and goes
// about 3000 ms later; with it none shows.
TEST_F(NavList, SplashShowsCentredAndGoesUnlessTurnedOff)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    constexpr char kSplashClass[] = "Vantor_Splash";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-nosplash" : "splash");
        WriteFreshIni();
        Program program;
        const ULONGLONG started = GetTickCount64();
        ASSERT_TRUE(program.Start(std::string(quiet ? "-nosplash " : "")
                                  + PeerUrl(port, "/file/nav-a.htm")));
        HWND splash = nullptr;
        WaitUntil(kStartBound, [&] {
            const auto found = TopWindows(program.Id(), kSplashClass);
            if (!found.empty())
                splash = found[0];
            return splash != nullptr || !program.Frames().empty();
        });
        if (quiet) {
            HWND frame = program.WaitFrame();
            ASSERT_NE(nullptr, frame);
            // Watched until the page is shown: the whole start-up.
            EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
                if (!TopWindows(program.Id(), kSplashClass).empty())
                    splash = frame;
                return TextOf(frame) == Caption("Nav A");
            })) << program.Describe();
            EXPECT_EQ(nullptr, splash) << "a splash with -nosplash";
            CloseAndExpectExit(program, frame);
            continue;
        }
        ASSERT_NE(nullptr, splash) << "no splash after " << GetTickCount64() - started << " ms; "
                                   << program.Describe();
        RECT r;
        GetWindowRect(splash, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) / 2 - (width - 2) / 2, r.left);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN) / 2 - (height - 2) / 2, r.top);
        EXPECT_EQ(302, width);
        EXPECT_EQ(202, height);
        EXPECT_TRUE(WaitUntil(3000 + kLoadBound, [&] {
            return TopWindows(program.Id(), kSplashClass).empty();
        })) << "the splash stayed";
        EXPECT_GE(GetTickCount64() - started, 2900u) << "the splash went before its time";
        HWND frame = program.WaitFrame();
        ASSERT_NE(nullptr, frame);
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Nav A"); }));
        CloseAndExpectExit(program, frame);
    }
}

}  // namespace
#endif  // _WIN32
