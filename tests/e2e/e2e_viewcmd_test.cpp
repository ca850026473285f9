// End-to-end tests of the view's commands in the real program, by real keys
// and clicks: Save As and the downloads while their dialog outlives the
// window, what a save that cannot be made says, Home with the default
// settings, Window > Cascade, and links under an overlong BASE.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <ddeml.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kStartPageTitle[] = "Welcome to Zodevozi Vantor";

// One request of a DDE client of our own to the program; false when no
// conversation could be had.
bool DdeAsk(const char *topicName, const std::string &itemText)
{
    DWORD instance = 0;
    if (DdeInitializeA(&instance, nullptr, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return false;
    HSZ service = DdeCreateStringHandleA(instance, "VANTOR", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance, topicName, CP_WINANSI);
    HSZ item = DdeCreateStringHandleA(instance, itemText.c_str(), CP_WINANSI);
    HCONV conversation = DdeConnect(instance, service, topic, nullptr);
    if (conversation) {
        DWORD result = 0;
        HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT,
                                             XTYP_REQUEST, kExitBound, &result);
        if (data)
            DdeFreeDataHandle(data);
        DdeDisconnect(conversation);
    }
    DdeFreeStringHandle(instance, item);
    DdeFreeStringHandle(instance, topic);
    DdeFreeStringHandle(instance, service);
    DdeUninitialize(instance);
    return conversation != nullptr;
}

bool AskToExit()
{
    return DdeAsk("WWW_Exit", "0");
}

// The push buttons of the frame's button bar, left to right.
std::vector<HWND> Buttons(HWND frame)
{
    constexpr int kToolbarId = 0x7f73, kButtonBarId = 0x7f75;
    HWND toolbar = GetDlgItem(frame, kToolbarId);
    HWND bar = toolbar ? GetDlgItem(toolbar, kButtonBarId) : nullptr;
    std::vector<HWND> buttons;
    for (HWND b = bar ? GetWindow(bar, GW_CHILD) : nullptr; b; b = GetWindow(b, GW_HWNDNEXT))
        buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return buttons;
}

class ViewCommands : public ProgramTest {
protected:
    HWND StartOnPeerPage(Program &program, const char *file, const char *title)
    {
        const int port = PeerPort();
        if (port <= 0) {
            ADD_FAILURE() << "the HTTP peer is not running";
            return nullptr;
        }
        return StartOn(program, "-nosplash " + PeerUrl(port, std::string("/file/") + file),
                       Caption(title));
    }

    std::string StartPageUrl()
    {
        std::string exe = ProgramPath();
        return "file:///" + UrlPath(exe.substr(0, exe.find_last_of('\\') + 1) + "initial.htm");
    }
};

// While the file dialog of Save As or of a download is up, the window goes
// (a DDE client's exit, or the frame closed): the program ends cleanly and
// nothing is written.
TEST_F(ViewCommands, WindowThatGoesUnderItsFileDialogEndsCleanly)
{
    enum How { kContextMenu, kControlClick, kSaveAs };
    struct Case {
        const char *name;
        How how;
        bool dde;  // WWW_Exit, else WM_CLOSE to the frame
    };
    const Case cases[] = {
        {"Download Link to Disk, WWW_Exit", kContextMenu, true},
        {"Download Link to Disk, frame closed", kContextMenu, false},
        {"Ctrl+click, WWW_Exit", kControlClick, true},
        {"Save As, WWW_Exit", kSaveAs, true},
        {"Save As, frame closed", kSaveAs, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFreshIni();
        const std::string target = TempPath("evantor-outlived-dialog.htm");
        DeleteFileA(target.c_str());
        Program program;
        HWND frame = StartOnPeerPage(program, "nav-c.htm", "Nav C");
        ASSERT_NE(nullptr, frame);
        POINT link;
        ASSERT_TRUE(FirstLinePoint(ViewOf(frame), &link)) << program.Describe();
        SetForegroundWindow(frame);
        ASSERT_TRUE(WaitUntil(kExitBound, [&] { return GetForegroundWindow() == frame; }));
        Sleep(GetDoubleClickTime() + 100);
        if (c.how == kContextMenu) {
            MouseInput(link, MOUSEEVENTF_RIGHTDOWN);
            MouseInput(link, MOUSEEVENTF_RIGHTUP);
            ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !TopWindows(program.Id(), "#32768").empty(); }))
                << "no context menu: " << program.Describe();
            Sleep(200);
            // From the bottom: Add Link to Hotlist, then Download Link to Disk.
            PressKey(VK_UP);
            PressKey(VK_UP);
            PressKey(VK_RETURN);
        } else if (c.how == kControlClick) {
            ClickAtWith(link, VK_CONTROL);
        } else {
            PressKey('S', VK_CONTROL);
        }
        HWND dialog = program.WaitDialog(kLoadBound);
        ASSERT_NE(nullptr, dialog) << "no file dialog: " << program.Describe();
        // The name is typed, not yet accepted.
        HWND box = nullptr;
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
            return (box = GetDlgItem(dialog, 1148)) || (box = GetDlgItem(dialog, 1152));
        })) << "the dialog \"" << TextOf(dialog) << "\" has no file name box; "
            << program.Describe();
        SendMessageTimeoutA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()),
                            SMTO_ABORTIFHUNG, kLoadBound, nullptr);

        if (c.dde)
            ASSERT_TRUE(AskToExit()) << "no DDE conversation";
        else
            PostMessageA(frame, WM_CLOSE, 0, 0);
        DWORD code = 1234;
        ASSERT_TRUE(program.WaitExit(kExitBound, &code)) << program.Describe();
        EXPECT_EQ(0u, code) << "the program did not end cleanly";
        Sleep(200);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(target.c_str()))
            << "a file was written for a window that had gone";
        DeleteFileA(target.c_str());
    }
}

// A page opened into the window while its Save As dialog is up (by a DDE
// client) pushes the page it showed out of a one-page cache: OK then saves
// what the window shows, whole.
TEST_F(ViewCommands, SaveAsWritesThePageTheWindowShowsWhenItsDialogCloses)
{
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight, "[Document Caching]\nNumber=1\n");
    std::string expected;
    ASSERT_TRUE(ReadWholeFile(FixturePath("nav-b.htm"), &expected));
    std::string crlf;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == '\n' && (i == 0 || expected[i - 1] != '\r'))
            crlf += '\r';
        crlf += expected[i];
    }
    const std::string target = TempPath("evantor-saved-under-a-load.htm");
    DeleteFileA(target.c_str());

    Program program;
    HWND frame = StartOnPeerPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    SetForegroundWindow(frame);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return GetForegroundWindow() == frame; }));
    PressKeyUntil('S', VK_CONTROL, 3000, [&] { return !program.Dialogs().empty(); });
    HWND dialog = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, dialog) << "no Save As dialog: " << program.Describe();
    ASSERT_TRUE(DdeAsk("WWW_OpenURL",
                       "\"" + PeerUrl(PeerPort(), "/file/nav-b.htm") + "\",\"\",1,0,\"\",\"\",\"\""));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Nav B"); }))
        << program.Describe();
    ASSERT_TRUE(AnswerSaveDialog(dialog, target));
    std::string saved;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return ReadWholeFile(target, &saved) && saved == crlf; }))
        << saved.size() << " bytes saved: " << saved.substr(0, 200) << "; " << program.Describe();
    CloseAndExpectExit(program, frame);
    DeleteFileA(target.c_str());
}

// With the default settings Home shows the start page, by the Navigate
// menu and by the toolbar's Home button: the URL bar names it, the caption
// is its title, the view shows its text, and nothing is reported.
TEST_F(ViewCommands, HomeShowsTheStartPage)
{
    Program program;
    HWND frame = StartOnPeerPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    HWND view = ViewOf(frame);
    Picture page;
    ASSERT_TRUE(SettledPicture(view, &page));
    const std::string pageBands = BandsText(TextBands(TextPixels(page)));

    for (const bool button : {false, true}) {
        SCOPED_TRACE(button ? "Home button" : "Navigate > Home");
        if (button) {
            // Back to the page first.
            PressKey(VK_LEFT, VK_MENU);
            ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Nav A"); }))
                << program.Describe();
            const std::vector<HWND> buttons = Buttons(frame);
            ASSERT_EQ(13u, buttons.size());
            Sleep(300);
            ClickWindow(buttons[8]);  // Open URL, Save As, ..., Hotlist, Home
        } else {
            SetForegroundWindow(frame);
            PressKey('N', VK_MENU);
            Sleep(300);
            PressKey('H');
        }
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(kStartPageTitle); }))
            << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
        const std::string shown = ControlText(UrlBarOf(frame));
        EXPECT_EQ(0u, shown.rfind("file:", 0)) << shown;
        EXPECT_GE(shown.size(), 12u);
        EXPECT_EQ("/initial.htm", shown.substr(shown.size() >= 12 ? shown.size() - 12 : 0)) << shown;
        Picture start;
        ASSERT_TRUE(SettledPicture(view, &start)) << "the start page shows no text";
        EXPECT_NE(pageBands, BandsText(TextBands(TextPixels(start))))
            << "the view still shows the page";
        EXPECT_EQ(nullptr, ErrorsWindowOf(program.Id())) << program.Describe();
    }
    CloseAndExpectExit(program, frame);
}

// Window > Cascade by the keys: the windows, bottom-most first, step down
// and right by a caption button and a frame each, all of one size.
TEST_F(ViewCommands, CascadeStepsTheWindowsFromTheTopLeft)
{
    Program program;
    HWND frame = StartOnPeerPage(program, "nav-a.htm", "Nav A");
    ASSERT_NE(nullptr, frame);
    constexpr size_t kWindows = 3;
    for (size_t count = 2; count <= kWindows; ++count) {
        Sleep(300);
        SetForegroundWindow(program.Frames().front());
        PressKey('N', VK_CONTROL);
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
            const auto frames = program.Frames();
            if (frames.size() != count)
                return false;
            for (HWND f : frames)
                if (TextOf(f).find("No Document") != std::string::npos)
                    return false;
            return true;
        })) << "window " << count << " did not open: " << program.Describe();
    }
    // Apart first, so that every window has to move.
    int shift = 0;
    for (HWND f : program.Frames()) {
        SetWindowPos(f, nullptr, 300 + shift, 200 + shift, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        shift += 17;
    }
    Sleep(300);
    HWND front = program.Frames().front();
    SetForegroundWindow(front);
    ASSERT_TRUE(WaitUntil(2000, [&] { return GetForegroundWindow() == front; }));
    ASSERT_TRUE(PressKeyUntil('W', VK_MENU, 2000,
                              [&] { return !TopWindows(program.Id(), "#32768").empty(); }))
        << "the Window menu did not open";
    PressKey('C');

    const int stepX = GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
    const int stepY = GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME);
    const int width = GetSystemMetrics(SM_CXFULLSCREEN) - 7 * GetSystemMetrics(SM_CXFRAME)
        - 7 * GetSystemMetrics(SM_CXSIZE);
    const int height = GetSystemMetrics(SM_CYFULLSCREEN) - GetSystemMetrics(SM_CYICONSPACING)
        - 7 * GetSystemMetrics(SM_CYFRAME) - 7 * GetSystemMetrics(SM_CYSIZE);
    std::string places;
    const bool cascaded = WaitUntil(kLoadBound, [&] {
        std::vector<int> steps;
        places.clear();
        for (HWND f : program.Frames()) {
            RECT r;
            GetWindowRect(f, &r);
            places += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " "
                + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + ")";
            if (r.right - r.left != width || r.bottom - r.top != height || r.left % stepX != 0
                || r.left / stepX * stepY != r.top)
                return false;
            steps.push_back(r.left / stepX);
        }
        std::sort(steps.begin(), steps.end());
        return steps == std::vector<int>{0, 1, 2};
    });
    EXPECT_TRUE(cascaded) << "steps " << stepX << "x" << stepY << ", size " << width << "x"
                          << height << "; the windows: " << places;
    // The window in front was on top: it takes the last step.
    RECT r;
    GetWindowRect(front, &r);
    EXPECT_EQ(2 * stepX, r.left) << places;

    for (HWND f : program.Frames())
        if (f != frame)
            PostMessageA(f, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return program.Frames().size() == 1; }));
    CloseAndExpectExit(program, frame);
}

// Save As onto a name that cannot be a file says what stood in the way,
// not that the disk may be full, and writes nothing.
TEST_F(ViewCommands, SaveAsSaysWhatStoodInTheWay)
{
    const std::string folder = TempPath("evantor-no-such-folder");
    RemoveDirectoryA(folder.c_str());
    struct Case {
        std::string path;
        const char *says;
    };
    const Case cases[] = {
        {folder + "\\page.htm", "The folder does not exist."},
        {TempPath("CON"), "The name is that of a device, not of a file."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        WriteFreshIni();
        Program program;
        HWND frame = StartOnPeerPage(program, "nav-a.htm", "Nav A");
        ASSERT_NE(nullptr, frame);
        SetForegroundWindow(frame);
        ASSERT_TRUE(WaitUntil(kExitBound, [&] { return GetForegroundWindow() == frame; }));
        PressKeyUntil('S', VK_CONTROL, 3000, [&] { return !program.Dialogs().empty(); });
        HWND dialog = program.WaitDialog(kLoadBound);
        ASSERT_NE(nullptr, dialog) << "no Save As dialog: " << program.Describe();
        ASSERT_TRUE(AnswerSaveDialog(dialog, c.path));
        // A device's name looks like a file that is there: the dialog asks
        // whether to replace it, and the user says yes.
        HWND errors = nullptr;
        WaitUntil(kLoadBound, [&] {
            for (HWND d : program.Dialogs())
                if (DialogText(d).find("replace it") != std::string::npos)
                    PostMessageA(d, WM_COMMAND, IDYES, 0);
            return (errors = ErrorsWindowOf(program.Id())) != nullptr;
        });
        ASSERT_NE(nullptr, errors) << program.Describe();
        const std::string text = DialogText(errors);
        EXPECT_NE(std::string::npos, text.find("Unable to save '" + c.path + "'.  " + c.says)) << text;
        EXPECT_EQ(std::string::npos, text.find("Disk may be full")) << text;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.c_str()));
        PostMessageA(errors, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
        CloseAndExpectExit(program, frame);
    }
}

// A page whose BASE is far longer than an address may be: following its
// link, which would be longer still, says so instead of naming another
// protocol or host.
TEST_F(ViewCommands, LinkUnderAnOverlongBaseSaysItIsTooLong)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    std::string base = PeerUrl(port, "/file/");
    while (base.size() < 100 * 1024)
        base += "d/";
    const std::string page = TempPath("evantor-long-base.htm");
    ASSERT_TRUE(WriteWholeFile(page, "<html><head><title>Long Base</title><base href=\"" + base
                                         + "\"></head><body><p><a href=\"nav-a.htm\">Follow the "
                                           "link under the long base</a></p></body></html>\n"));
    Program program;
    HWND frame = StartOn(program, "-nosplash " + page, Caption("Long Base"));
    ASSERT_NE(nullptr, frame);
    POINT link;
    ASSERT_TRUE(FirstLinePoint(ViewOf(frame), &link)) << program.Describe();
    Sleep(GetDoubleClickTime() + 100);
    SetForegroundWindow(frame);
    ClickAt(link);
    HWND errors = nullptr;
    WaitUntil(kLoadBound, [&] { return (errors = ErrorsWindowOf(program.Id())) != nullptr; });
    ASSERT_NE(nullptr, errors) << program.Describe();
    const std::string text = DialogText(errors);
    EXPECT_NE(std::string::npos,
              text.find("The address beginning '" + base.substr(0, 40)))
        << text;
    EXPECT_NE(std::string::npos, text.find("is longer than 1024 characters")) << text;
    EXPECT_EQ(Caption("Long Base"), TextOf(frame));
    PostMessageA(errors, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    CloseAndExpectExit(program, frame);
    DeleteFileA(page.c_str());
}

// The context menu on a link, and then one of its items from the bottom:
// 1 Add Link to Hotlist, 2 Download Link to Disk.
bool ChooseFromLinkMenu(Program &program, POINT link, int fromBottom,
                        const std::function<void()> &meanwhile = nullptr)
{
    Sleep(GetDoubleClickTime() + 100);
    MouseInput(link, MOUSEEVENTF_RIGHTDOWN);
    MouseInput(link, MOUSEEVENTF_RIGHTUP);
    if (!WaitUntil(kLoadBound, [&] { return !TopWindows(program.Id(), "#32768").empty(); }))
        return false;
    Sleep(200);
    if (meanwhile)
        meanwhile();
    for (int i = 0; i < fromBottom; ++i)
        PressKey(VK_UP);
    PressKey(VK_RETURN);
    return true;
}

// Download Link to Disk of a link past the bound (its BASE and its HREF,
// each within what a page may give, together longer) refuses it, as
// following it does: nothing is asked for and nothing fetched cut short.
TEST_F(ViewCommands, DownloadOfALinkTooLongIsRefusedNotCut)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    std::string base = PeerUrl(port, "/file/");
    while (base.size() < 900)
        base += "d/";
    const std::string page = TempPath("evantor-long-link.htm");
    ASSERT_TRUE(WriteWholeFile(page, "<html><head><title>Long Link</title><base href=\"" + base
                                         + "\"></head><body><p><a href=\"nav-a.htm?"
                                         + std::string(300, 'q')
                                         + "\">A link far too long</a></p></body></html>\n"));
    Program program;
    HWND frame = StartOn(program, "-nosplash " + page, Caption("Long Link"));
    ASSERT_NE(nullptr, frame);
    POINT at;
    ASSERT_TRUE(FirstLinePoint(ViewOf(frame), &at)) << program.Describe();
    SetForegroundWindow(frame);
    ASSERT_TRUE(ChooseFromLinkMenu(program, at, 2)) << "no context menu: " << program.Describe();
    HWND dialog = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, dialog) << program.Describe();
    EXPECT_EQ("Errors", TextOf(dialog)) << "a download was offered: " << program.Describe();
    EXPECT_NE(std::string::npos, DialogText(dialog).find("is longer than 1024 characters"))
        << DialogText(dialog);
    EXPECT_EQ("", RequestStarting("GET /file/d/")) << "a cut address was fetched";
    if (TextOf(dialog) == "Errors")
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    else
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(dialog); }));
    CloseAndExpectExit(program, frame);
    DeleteFileA(page.c_str());
}

}  // namespace
#endif  // _WIN32
