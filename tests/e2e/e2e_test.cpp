// End-to-end tests of the first browser window: the real evantor.exe is
// started with CreateProcess in this Wine session, against the local HTTP
// peer (tests/peers/httppeer.py) and the fixture pages, and its windows are
// found, read and captured from the screen.  Pixels are probed, never
// compared as whole pictures.
//
// Each start gets a fresh INI file in the Windows directory, the one the
// program reads, with a fixed window place and size.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace e2e;

constexpr char kPageTitle[] = "Harbour Notes";
constexpr char kStartPageTitle[] = "Welcome to Zodevozi Vantor";
constexpr char kPageFile[] = "e2e-page.htm";

// ---- The tests -----------------------------------------------------------------------

class FirstWindow : public ProgramTest {};

// The fixture page laid out in the view: the heading is the first and
// tallest band of text at the top left, body lines follow, and nothing
// lies in the left margin or beside the short heading.
void ExpectFixtureLayout(const Picture &picture)
{
    TextMap text = TextPixels(picture);
    std::vector<std::pair<int, int>> bands = TextBands(text);
    SCOPED_TRACE("text bands: " + BandsText(bands));
    ASSERT_GE(bands.size(), 8u) << "too few lines of text";

    const auto heading = bands[0];
    EXPECT_LT(heading.first, 40) << "the heading is not near the top";
    EXPECT_GT(heading.second - heading.first, 1.3 * (bands[1].second - bands[1].first))
        << "the heading is not taller than the body text";
    // "Harbour Notes" ends well before the middle of a 600-pixel view.
    EXPECT_GT(text.CountIn(0, heading.first, picture.width / 3, heading.second), 100);
    EXPECT_EQ(0, text.CountIn(picture.width / 2, heading.first, picture.width, heading.second));
    EXPECT_EQ(0, text.CountIn(0, 0, 4, picture.height)) << "text in the left margin";

    // Most of the view is background; text is a few per cent.
    const double share = static_cast<double>(text.Count()) / picture.pixels.size();
    EXPECT_GT(share, 0.005);
    EXPECT_LT(share, 0.25);
    EXPECT_GT(Luma(Background(picture)), 160) << "the background is not light";
}

// The page through HTTP, a file: URL, a plain path, a path with blanks
// (the whole rest of the command line) and an Internet shortcut holding
// the HTTP URL: the same caption and the same lines of text in the same
// places.
TEST_F(FirstWindow, PageOpensFromEveryKindOfStartArgument)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    const std::string path = FixturePath(kPageFile);
    const std::string httpUrl = PeerUrl(port, std::string("/file/") + kPageFile);
    std::string page;
    ASSERT_TRUE(ReadWholeFile(path, &page));
    const std::string blanks = TempPath("e2e pages") + "\\harbour notes.htm";
    CreateDirectoryA(TempPath("e2e pages").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(blanks, page)) << blanks;
    const std::string shortcut = TempPath("e2e harbour.url");
    ASSERT_TRUE(WriteWholeFile(shortcut, "[InternetShortcut]\r\nURL=" + httpUrl + "\r\n"));

    const std::vector<std::pair<const char *, std::string>> starts = {
        {"http", httpUrl},
        {"file: URL", "file:///" + UrlPath(path)},
        {"path", path},
        {"path with blanks", blanks},
        {"Internet shortcut", shortcut},
    };
    std::vector<std::pair<int, int>> first;
    for (const auto &start : starts) {
        SCOPED_TRACE(std::string(start.first) + ": " + start.second);
        WriteFreshIni();
        Program program;
        HWND frame = StartOn(program, "-nosplash " + start.second, Caption(kPageTitle));
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(1u, program.Frames().size()) << program.Describe();
        EXPECT_TRUE(DialogsOf(program.Id()).empty()) << program.Describe();

        Picture picture;
        ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << "the view shows no settled text";
        ExpectFixtureLayout(picture);
        std::vector<std::pair<int, int>> bands = TextBands(TextPixels(picture));
        if (first.empty())
            first = bands;
        else
            EXPECT_EQ(BandsText(first), BandsText(bands)) << "laid out differently";

        CloseAndExpectExit(program, frame);
    }
    DeleteFileA(blanks.c_str());
    RemoveDirectoryA(TempPath("e2e pages").c_str());
    DeleteFileA(shortcut.c_str());
}

// The page arrives in two pieces: the first is shown while the peer holds
// the rest, and the rest joins it once released.
TEST_F(FirstWindow, SlowPageIsPaintedBeforeItsLastByte)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    std::string page;
    ASSERT_TRUE(ReadWholeFile(FixturePath(kPageFile), &page));
    const size_t cut = page.find("<H2>Moorings");
    ASSERT_NE(std::string::npos, cut);
    const std::string key = GateKey("slow");
    const std::string url = PeerUrl(
        port, std::string("/gate/") + kPageFile + "?at=" + std::to_string(cut) + "&key=" + key);

    Program program;
    HWND frame = StartOn(program, "-nosplash " + url, Caption(kPageTitle));
    if (!frame) {
        AskPeer(port, "/release?key=" + key);
        return;
    }
    // The heading and the first paragraph (but for its last line, which a
    // page still loading keeps back until more text comes), nothing below.
    Picture early;
    const bool shown = SettledPicture(ViewOf(frame), &early);
    const bool held = AskPeer(port, "/release?key=" + key);  // after the capture: still held
    ASSERT_TRUE(held) << "the peer did not take the release";
    ASSERT_TRUE(shown) << "nothing was painted while the rest of the page was held";
    TextMap earlyText = TextPixels(early);
    std::vector<std::pair<int, int>> earlyBands = TextBands(earlyText);
    EXPECT_GE(earlyBands.size(), 2u) << BandsText(earlyBands);
    EXPECT_LE(earlyBands.size(), 4u) << BandsText(earlyBands);
    EXPECT_EQ(0, earlyText.CountIn(0, early.height / 2, early.width, early.height))
        << "the lower half shows text that had not arrived: " << BandsText(earlyBands);

    // The rest: the lists fill the lower half, the top stays as it was.
    Picture late;
    bool grown = WaitUntil(kLoadBound, [&] {
        return CaptureView(ViewOf(frame), &late)
            && TextPixels(late).CountIn(0, late.height / 2, late.width, late.height) > 200;
    });
    EXPECT_TRUE(grown) << "the rest of the page never appeared; " << program.Describe();
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &late));
    ExpectFixtureLayout(late);
    std::vector<std::pair<int, int>> lateBands = TextBands(TextPixels(late));
    ASSERT_GE(lateBands.size(), earlyBands.size());
    EXPECT_EQ(
        BandsText(earlyBands),
        BandsText({lateBands.begin(), lateBands.begin() + static_cast<long>(earlyBands.size())}))
        << "the first piece moved when the rest came";
    CloseAndExpectExit(program, frame);
}

// The start page's request reaches its server before the window shows:
// the server works on the page while the frame maps and paints.  One loop
// watches both, the socket first, so that a slow turn of the loop can only
// let the program pass.  The page then shows as any other.
TEST_F(FirstWindow, TheStartRequestGoesOutBeforeTheWindowShows)
{
    std::string page;
    ASSERT_TRUE(ReadWholeFile(FixturePath(kPageFile), &page));
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(INVALID_SOCKET, listener);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 4));
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size));
    const std::string url = PeerUrl(ntohs(address.sin_port), "/first.htm");

    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + url));
    SOCKET client = INVALID_SOCKET;
    std::string request;
    bool shownFirst = false;
    // Whether the socket has something to take now.
    auto ready = [](SOCKET socket) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval now = {};
        return select(0, &readable, nullptr, nullptr, &now) == 1;
    };
    bool asked = false;
    for (const ULONGLONG end = GetTickCount64() + kStartBound; !asked && !shownFirst;) {
        if (client == INVALID_SOCKET && ready(listener))
            client = accept(listener, nullptr, nullptr);
        while (client != INVALID_SOCKET && ready(client)) {
            char buffer[2048];
            const int got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        asked = request.find("\r\n\r\n") != std::string::npos;
        shownFirst = !asked && !program.Frames().empty();
        if (GetTickCount64() >= end)
            break;
        Sleep(1);
    }
    EXPECT_FALSE(shownFirst) << "the window showed before the request came";
    ASSERT_TRUE(asked) << program.Describe();
    EXPECT_EQ(0u, request.find("GET /first.htm HTTP/1.0\r\n")) << request;
    // While the answer is held, the window made after the request shows the
    // load: the status line names it and the URL bar's list holds it.
    HWND early = program.WaitFrame();
    ASSERT_NE(nullptr, early) << program.Describe();
    HWND status = GetDlgItem(early, 0x7f71);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return TextOf(status).find(url) != std::string::npos; }))
        << "status \"" << TextOf(status) << "\"";
    EXPECT_NE(CB_ERR, SendMessageA(UrlBarOf(early), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(url.c_str())));
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                               + std::to_string(page.size()) + "\r\n\r\n" + page;
    send(client, answer.data(), static_cast<int>(answer.size()), 0);
    closesocket(client);
    closesocket(listener);

    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(kPageTitle); }))
        << program.Describe();
    EXPECT_EQ(url, ControlText(UrlBarOf(frame)));
    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture));
    ExpectFixtureLayout(picture);
    // The application window is on the screen too, minimised, and the
    // frame kept the activation.
    EXPECT_TRUE(WaitUntil(kExitBound, [&] {
        HWND app = program.AppWindow();
        return app && IsWindowVisible(app) && IsIconic(app);
    })) << program.Describe();
    EXPECT_EQ(frame, GetForegroundWindow());
    CloseAndExpectExit(program, frame);
}

// A start URL that fails (a file that does not exist) leaves the window on
// the start page beside the program.  An error report on the way is
// answered; it must name the file.
TEST_F(FirstWindow, FailingStartUrlFallsBackToTheStartPage)
{
    const std::string missing = FixturePath("no-such-page.htm");
    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + missing));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    std::vector<std::string> reports;
    const bool fellBack = WaitUntil(kLoadBound, [&] {
        for (HWND dialog : DialogsOf(program.Id())) {
            // A box found while it is still being made has no text yet: it
            // is read and answered on a later turn.
            const std::string text = DialogText(dialog);
            if (text.empty())
                continue;
            reports.push_back(text);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        }
        return TextOf(frame) == Caption(kStartPageTitle);
    });
    ASSERT_TRUE(fellBack) << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
    for (const std::string &report : reports)
        EXPECT_NE(std::string::npos, report.find("no-such-page.htm")) << report;

    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture));
    std::vector<std::pair<int, int>> bands = TextBands(TextPixels(picture));
    EXPECT_GE(bands.size(), 5u) << "the start page shows little text: " << BandsText(bands);
    EXPECT_EQ(1u, program.Frames().size()) << program.Describe();
    CloseAndExpectExit(program, frame);
}

// Without a start URL, and with only an option the program does not know,
// the window opens the home page: by default the start page beside the
// program.
TEST_F(FirstWindow, NoStartUrlOpensTheHomePage)
{
    for (const char *arguments : {"-nosplash", "-nosplash -x"}) {
        SCOPED_TRACE(arguments);
        WriteFreshIni();
        Program program;
        HWND frame = StartOn(program, arguments, Caption(kStartPageTitle));
        ASSERT_NE(nullptr, frame);
        EXPECT_TRUE(DialogsOf(program.Id()).empty()) << program.Describe();
        Picture picture;
        ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture));
        EXPECT_GE(TextBands(TextPixels(picture)).size(), 5u);
        CloseAndExpectExit(program, frame);
    }
}

// A second start hands its URL to the running program and ends at once
// with exit code 0; the running program opens the URL in a new window and
// its first window keeps its page.  Without a URL the second start only
// brings the running program forward.  Closing one of two windows leaves
// the program running; closing the last ends it.
TEST_F(FirstWindow, SecondStartHandsOverAndClosingTheLastWindowEnds)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program first;
    HWND frame = StartOn(first, "-nosplash " + FixturePath(kPageFile), Caption(kPageTitle));
    ASSERT_NE(nullptr, frame);

    {
        SCOPED_TRACE("second start without a URL");
        Program second;
        ASSERT_TRUE(second.Start("-nosplash"));
        DWORD code = 1234;
        ASSERT_TRUE(second.WaitExit(kExitBound, &code)) << second.Describe();
        EXPECT_EQ(0u, code);
        Sleep(300);  // a window the hand-off might open wrongly
        EXPECT_EQ(1u, first.Frames().size()) << first.Describe();
        EXPECT_EQ(Caption(kPageTitle), TextOf(frame));
    }

    const std::string name = "/ok/handed-over";
    HWND handed = nullptr;
    {
        SCOPED_TRACE("second start with a URL");
        Program second;
        ASSERT_TRUE(second.Start("-nosplash " + PeerUrl(port, name)));
        DWORD code = 1234;
        ASSERT_TRUE(second.WaitExit(kExitBound, &code)) << second.Describe();
        EXPECT_EQ(0u, code);
        const bool shown = WaitUntil(kLoadBound, [&] {
            for (HWND window : first.Frames()) {
                if (TextOf(window) == Caption(name.c_str()))
                    handed = window;
            }
            return handed != nullptr;
        });
        ASSERT_TRUE(shown) << "the running program does not show " << name << ": "
                           << first.Describe();
        EXPECT_EQ(2u, first.Frames().size()) << first.Describe();
        EXPECT_NE(frame, handed);
        EXPECT_EQ(Caption(kPageTitle), TextOf(frame)) << "the first window lost its page";
        Picture picture;
        EXPECT_TRUE(SettledPicture(ViewOf(handed), &picture))
            << "the handed-over page shows no text";
    }

    PostMessageA(handed, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(handed); })) << first.Describe();
    Sleep(300);
    EXPECT_TRUE(first.Running()) << "closing one of two windows ended the program";
    EXPECT_EQ(1u, first.Frames().size()) << first.Describe();
    CloseAndExpectExit(first, frame);
}

// Closing the window while its page still loads asks first: No keeps the
// program and its load, Yes ends it with exit code 0.
TEST_F(FirstWindow, ClosingWhileLoadingAsksFirst)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    std::string page;
    ASSERT_TRUE(ReadWholeFile(FixturePath(kPageFile), &page));
    const size_t cut = page.find("<H2>Moorings");
    ASSERT_NE(std::string::npos, cut);

    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDNO ? "answered No" : "answered Yes");
        WriteFreshIni();
        const std::string key = GateKey(answer == IDNO ? "close-no" : "close-yes");
        Program program;
        HWND frame = StartOn(program,
                             "-nosplash "
                                 + PeerUrl(port,
                                           std::string("/gate/") + kPageFile
                                               + "?at=" + std::to_string(cut) + "&key=" + key),
                             Caption(kPageTitle));
        if (!frame) {
            AskPeer(port, "/release?key=" + key);
            return;
        }
        PostMessageA(frame, WM_CLOSE, 0, 0);
        HWND question = nullptr;
        WaitUntil(kExitBound, [&] {
            std::vector<HWND> dialogs = DialogsOf(program.Id());
            question = dialogs.empty() ? nullptr : dialogs.front();
            return question != nullptr || !program.Running();
        });
        if (!question)
            AskPeer(port, "/release?key=" + key);
        ASSERT_NE(nullptr, question) << "no question while the page loads: " << program.Describe();
        EXPECT_NE(std::string::npos, DialogText(question).find("Are you sure you want to exit?"))
            << DialogText(question);
        PostMessageA(question, WM_COMMAND, answer, 0);

        if (answer == IDYES) {
            DWORD code = 1234;
            const bool ended = program.WaitExit(kExitBound, &code);
            AskPeer(port, "/release?key=" + key);
            ASSERT_TRUE(ended) << "Yes did not end the program: " << program.Describe();
            EXPECT_EQ(0u, code);
            continue;
        }
        ASSERT_TRUE(WaitUntil(kExitBound, [&] { return DialogsOf(program.Id()).empty(); }));
        ASSERT_TRUE(Responsive(frame)) << program.Describe();
        EXPECT_TRUE(program.Running());
        EXPECT_TRUE(IsWindow(frame)) << "No closed the window";
        // The load goes on to its end; then a close needs no question.
        ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
        Picture picture;
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
            return CaptureView(ViewOf(frame), &picture)
                && TextPixels(picture).CountIn(0, picture.height / 2, picture.width, picture.height)
                > 200;
        })) << "the load did not go on after No";
        ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture));
        ASSERT_TRUE(Responsive(frame));
        CloseAndExpectExit(program, frame);
    }
}

// "-local": the socket library is never mapped, no network warning comes
// up, and local files open.  A start without it maps wsock32.dll, which
// shows the module list can be read at all.
TEST_F(FirstWindow, LocalStartsWithoutTheSocketLibrary)
{
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "-local" : "without -local");
        WriteFreshIni();
        Program program;
        HWND frame = StartOn(
            program, std::string(local ? "-local " : "") + "-nosplash " + FixturePath(kPageFile),
            Caption(kPageTitle));
        ASSERT_NE(nullptr, frame);
        Picture picture;
        ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture));
        ExpectFixtureLayout(picture);
        EXPECT_TRUE(DialogsOf(program.Id()).empty()) << program.Describe();

        std::vector<std::string> modules = ModulesOf(program.Id());
        ASSERT_TRUE(HasModule(modules, "user32.dll")) << "the module list cannot be read";
        EXPECT_EQ(!local, HasModule(modules, "wsock32.dll"));
        if (local) {
            EXPECT_FALSE(HasModule(modules, "ws2_32.dll"));
        }
        CloseAndExpectExit(program, frame);
    }
}

// The file dialogs' library (and the shell's and OLE's it would bring), the
// shell's folder chooser and the sound library are not mapped for the first
// page; Save As and Open Local load the first when they first open.
TEST_F(FirstWindow, TheFirstPageShowsWithoutTheFileDialogsLibrary)
{
    WriteFreshIni();
    Program program;
    HWND frame = StartOn(program, "-nosplash " + FixturePath(kPageFile), Caption(kPageTitle));
    ASSERT_NE(nullptr, frame);
    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture));
    ExpectFixtureLayout(picture);

    std::vector<std::string> modules = ModulesOf(program.Id());
    ASSERT_TRUE(HasModule(modules, "user32.dll")) << "the module list cannot be read";
    EXPECT_FALSE(HasModule(modules, "comdlg32.dll"));
    EXPECT_FALSE(HasModule(modules, "shell32.dll"));
    EXPECT_FALSE(HasModule(modules, "winmm.dll"));

    // Ctrl+O still brings up the Open Local dialog, which Esc leaves.
    SetForegroundWindow(frame);
    PressKey('O', VK_CONTROL);
    HWND dialog = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, dialog) << "no Open Local dialog: " << program.Describe();
    EXPECT_EQ("Open Local", TextOf(dialog));
    EXPECT_TRUE(HasModule(ModulesOf(program.Id()), "comdlg32.dll"));
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(dialog); }));
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    EXPECT_EQ(Caption(kPageTitle), TextOf(frame));
    // The keyboard comes back to the window.
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == frame; }))
        << "the foreground is \"" << TextOf(GetForegroundWindow()) << "\"";
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif  // _WIN32
