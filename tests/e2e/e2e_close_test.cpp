// End-to-end tests of the program's control paths: the real evantor.exe is
// started in this Wine session against the local HTTP peer
// (tests/peers/httppeer.py) and driven through its windows: the system menu
// of the application window, error reports while loads run, closing the
// program while a load step waits, and the start argument.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

namespace {

using namespace e2e;

constexpr char kPageTitle[] = "Harbour Notes";
constexpr char kStartPageTitle[] = "Welcome to Zodevozi Vantor";
constexpr char kPageFile[] = "e2e-page.htm";
constexpr char kExitQuestion[] = "Are you sure you want to exit?";
// A URL nobody answers.
constexpr char kRefusedUrl[] = "http://127.0.0.1:1/refused";

// Without a window manager Wine's X11 driver waits 2 s for each mapped
// top-level window it hides: an exit with two frames, a box and the
// application window takes about 8 s.
constexpr DWORD kBusyExitBound = 25000;

// ---- The peer's gate -------------------------------------------------------------------

// The fixture page through a gate of the peer: its head up to the second
// heading comes at once, the rest when the gate is released, at the latest
// when this goes (declared after the Program, it is released before the
// program is stopped).
class Gate {
public:
    Gate(int port, const char *what) : port_(port), key_(GateKey(what)) {}
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;
    ~Gate() { Release(); }

    // The page's URL, empty when the fixture cannot be read.
    std::string Url() const
    {
        std::string page;
        if (!ReadWholeFile(FixturePath(kPageFile), &page))
            return std::string();
        const size_t cut = page.find("<H2>Moorings");
        if (cut == std::string::npos)
            return std::string();
        return PeerUrl(port_, std::string("/gate/") + kPageFile + "?at=" + std::to_string(cut)
                                  + "&key=" + key_);
    }
    // True when the peer let the rest go (the first time only).
    bool Release()
    {
        if (released_)
            return false;
        released_ = true;
        return AskPeer(port_, "/release?key=" + key_);
    }

private:
    int port_;
    std::string key_;
    bool released_ = false;
};

// ---- Windows of the program --------------------------------------------------------

// Dark pixels in the lower half of the view, as it is on the screen: the
// part of the fixture page that comes after its gate; -1 when the view
// cannot be captured.
int LowerHalfText(HWND view)
{
    Picture picture;
    if (!CaptureView(view, &picture))
        return -1;
    int count = 0;
    for (int y = picture.height / 2; y < picture.height; y += 2) {
        for (int x = 0; x < picture.width; x += 2)
            count += Luma(picture.At(x, y)) < 80;
    }
    return count;
}

// Moves the process's other top-level windows (frames, boxes) right of the
// frame, so that a capture of its view sees only the view.
void ClearAround(DWORD process, HWND frame)
{
    RECT place;
    if (!GetWindowRect(frame, &place))
        return;
    for (HWND window : TopWindows(process, "")) {
        if (window != frame)
            SetWindowPos(window, nullptr, place.right + 20, place.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// A key pressed and let go, as the keyboard sends it, to the foreground
// window (the frame is brought there first).
bool PressKey(HWND window, WORD key)
{
    SetForegroundWindow(window);
    if (!WaitUntil(2000, [&] { return GetForegroundWindow() == window; }))
        return false;
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = key;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, input, sizeof(INPUT)) == 2;
}

// The exit question the program asks while a load runs, NULL when it is
// not up.
HWND ExitQuestion(const Program &program)
{
    HWND question = nullptr;
    for (HWND dialog : program.Dialogs()) {
        if (DialogText(dialog).find(kExitQuestion) != std::string::npos)
            question = dialog;
    }
    return question;
}

// WM_CLOSE to the frame ends the program with exit code 0; the exit
// question of a load still running is answered Yes.
void CloseProgram(Program &program, HWND frame)
{
    PostMessageA(frame, WM_CLOSE, 0, 0);
    const bool ended = WaitUntil(kExitBound, [&] {
        if (HWND question = ExitQuestion(program))
            PostMessageA(question, WM_COMMAND, IDYES, 0);
        return !program.Running();
    });
    EXPECT_TRUE(ended) << "still running after WM_CLOSE: " << program.Describe();
    DWORD code = 1234;
    if (ended && program.WaitExit(0, &code)) {
        EXPECT_EQ(0u, code);
    }
}

// The boxes a process shows, each read once and answered with OK.
class Boxes {
public:
    explicit Boxes(const Program &program) : program_(program) {}

    // Reads and answers what comes within the bound; all texts so far.
    const std::vector<std::string> &Answer(DWORD bound)
    {
        WaitUntil(bound, [&] {
            for (HWND dialog : program_.Dialogs()) {
                if (std::find(seen_.begin(), seen_.end(), dialog) != seen_.end())
                    continue;
                seen_.push_back(dialog);
                texts_.push_back(DialogText(dialog));
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            }
            return false;
        });
        return texts_;
    }
    const std::vector<std::string> &Texts() const { return texts_; }
    std::string All() const
    {
        std::string all;
        for (const std::string &text : texts_)
            all += (all.empty() ? "" : " // ") + text;
        return all;
    }
    void Clear() { texts_.clear(); }

private:
    const Program &program_;
    std::vector<HWND> seen_;
    std::vector<std::string> texts_;
};

class ProgramPaths : public ProgramTest {
protected:
    // Starts the program on the gated page; its frame once the head is
    // shown, NULL otherwise.
    HWND StartGated(Program &program, const Gate &gate)
    {
        return StartOn(program, "-nosplash " + gate.Url(), Caption(kPageTitle));
    }

    // A second start hands over the refused URL; the error box the first
    // process shows for it, NULL when none came.
    static HWND BoxOfRefusedStart(const Program &program, Program &second)
    {
        if (!second.Start(std::string("-nosplash ") + kRefusedUrl)) {
            ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
            return nullptr;
        }
        return program.WaitDialog(kLoadBound);
    }

    // Starts the program on a start argument that cannot be shown: it gives
    // one report (in `boxes`) and falls back to the start page in *frame.
    void StartFallingBack(Program &program, Boxes &boxes, const std::string &start, HWND *frame)
    {
        ASSERT_TRUE(program.Start("-nosplash " + start));
        *frame = program.WaitFrame();
        ASSERT_NE(nullptr, *frame) << program.Describe();
        const bool fellBack = WaitUntil(kLoadBound, [&] {
            boxes.Answer(0);
            return TextOf(*frame) == Caption(kStartPageTitle);
        });
        boxes.Answer(1000);
        ASSERT_TRUE(fellBack) << "caption \"" << TextOf(*frame) << "\"; " << program.Describe();
        ASSERT_EQ(1u, boxes.Texts().size()) << boxes.All();
    }
};

// ---- The tests -----------------------------------------------------------------------

// The application window's system menu, opened and dismissed with Escape
// while a page loads, leaves the loads running.  Escape leaves the program
// in the keyboard menu mode until the mouse moves (it is not moved here):
// the held rest of the page arrives once the peer sends it, and a page
// handed over by a second start opens in a new window.
TEST_F(ProgramPaths, LoadsGoOnAfterTheSystemMenu)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    Gate gate(port, "menu");
    HWND frame = StartGated(program, gate);
    if (!frame)
        return;
    HWND app = program.AppWindow();
    ASSERT_NE(nullptr, app) << program.Describe();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PostMessageA(app, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
        const bool opened =
            WaitUntil(kExitBound, [&] { return !TopWindows(program.Id(), "#32768").empty(); });
        ASSERT_TRUE(opened) << "the system menu did not open: " << program.Describe();
        PostMessageA(app, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(app, WM_KEYUP, VK_ESCAPE, 0);
        const bool closed =
            WaitUntil(kExitBound, [&] { return TopWindows(program.Id(), "#32768").empty(); });
        ASSERT_TRUE(closed) << "the system menu stayed open";
    }

    ASSERT_TRUE(gate.Release());
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return LowerHalfText(ViewOf(frame)) > 50; }))
        << "the rest of the page never arrived after the menu; " << program.Describe();

    const std::string name = "/ok/after-menu";
    Program second;
    ASSERT_TRUE(second.Start("-nosplash " + PeerUrl(port, name)));
    DWORD code = 1234;
    EXPECT_TRUE(second.WaitExit(kExitBound, &code)) << second.Describe();
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND window : program.Frames()) {
            if (TextOf(window) == Caption(name.c_str()))
                return true;
        }
        return false;
    })) << "the page handed over after the menu did not load: " << program.Describe();
}

// A second start hands over a URL nobody answers (port 1): the new
// window's load fails with one report, and while its box is up the first
// window's page goes on loading.
TEST_F(ProgramPaths, ErrorBoxLeavesOtherLoadsRunning)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    Gate gate(port, "box");
    HWND frame = StartGated(program, gate);
    if (!frame)
        return;
    Program second;
    HWND box = BoxOfRefusedStart(program, second);
    DWORD code = 1234;
    EXPECT_TRUE(second.WaitExit(kExitBound, &code)) << second.Describe();
    ASSERT_NE(nullptr, box) << "no error box: " << program.Describe();
    const std::string report = DialogText(box);
    ClearAround(program.Id(), frame);
    // The windows moved away leave the view to be painted again: on a busy
    // machine that may take longer than a moment.
    int before = -1;
    WaitUntil(kExitBound, [&] { return (before = LowerHalfText(ViewOf(frame))) == 0; });

    ASSERT_TRUE(gate.Release());
    EXPECT_EQ(0, before) << "the view showed more than the held page";
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return LowerHalfText(ViewOf(frame)) > 50; }))
        << "the first window's page stopped while the error box was up; " << program.Describe();
    EXPECT_TRUE(IsWindow(box)) << "the box went by itself";

    Boxes boxes(program);
    EXPECT_EQ(1u, boxes.Answer(2000).size()) << boxes.All();
    EXPECT_NE(std::string::npos, report.find(kRefusedUrl)) << report;
}

// The program closed while an error box is up and another page loads: the
// exit question comes, and Yes ends the program with exit code 0.  From the
// task bar (the application window's Close) and by the Exit command of the
// other window.
TEST_F(ProgramPaths, ClosingWhileAnErrorBoxIsUpEndsCleanly)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    constexpr WPARAM kExitCommand = 10;
    for (const bool taskBar : {true, false}) {
        SCOPED_TRACE(taskBar ? "task bar" : "Exit command");
        WriteFreshIni();
        Program program;
        Gate gate(port, "close-box");
        HWND frame = StartGated(program, gate);
        if (!frame)
            return;
        Program second;
        HWND box = BoxOfRefusedStart(program, second);
        ASSERT_NE(nullptr, box) << program.Describe();

        if (taskBar)
            PostMessageA(program.AppWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            PostMessageA(frame, WM_COMMAND, kExitCommand, 0);
        HWND question = nullptr;
        WaitUntil(kExitBound, [&] {
            question = ExitQuestion(program);
            return question != nullptr || !program.Running();
        });
        ASSERT_NE(nullptr, question) << "no exit question: " << program.Describe();
        PostMessageA(question, WM_COMMAND, IDYES, 0);

        DWORD code = 1234;
        const bool ended = program.WaitExit(kBusyExitBound, &code);
        gate.Release();
        ASSERT_TRUE(ended) << "still running after Yes: " << program.Describe();
        EXPECT_EQ(0u, code);
    }
}

// A start argument naming a local file that is not there, as a path with
// a drive, a rooted path and a file: URL: one report that the file cannot be
// found, then the start page.  F1 there, with a help page set that is not
// there, gives one report as well and opens no window.
TEST_F(ProgramPaths, MissingFilesAreReportedOnceAndLeaveNoWindow)
{
    const std::string missing = FixturePath("no-such-page.htm");
    ASSERT_EQ(':', missing[1]);
    std::string url = missing.substr(2);
    std::replace(url.begin(), url.end(), '\\', '/');
    const std::string starts[] = {missing, missing.substr(2), "file:///" + missing.substr(0, 1) + "|" + url};
    for (const std::string &start : starts) {
        SCOPED_TRACE(start);
        WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
                 "[Main]\nHelp_File=help\\no-such-topics.htm\n");
        Program program;
        Boxes boxes(program);
        HWND frame = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartFallingBack(program, boxes, start, &frame));
        EXPECT_NE(std::string::npos, boxes.Texts()[0].find("no-such-page.htm")) << boxes.All();
        EXPECT_NE(std::string::npos, boxes.Texts()[0].find("could not be found")) << boxes.All();

        if (&start == &starts[0]) {
            boxes.Clear();
            ASSERT_TRUE(PressKey(frame, VK_F1)) << "F1 could not be pressed";
            boxes.Answer(2000);
            ASSERT_EQ(1u, boxes.Texts().size()) << boxes.All();
            EXPECT_NE(std::string::npos, boxes.Texts()[0].find("no-such-topics.htm")) << boxes.All();
            EXPECT_NE(std::string::npos, boxes.Texts()[0].find("could not be found")) << boxes.All();
            EXPECT_EQ(1u, program.Frames().size()) << "an empty window was left: " << program.Describe();
        }
        CloseProgram(program, frame);
    }
}

// A start URL longer than an address may be is refused with its beginning
// shown, not cut and fetched; the window falls back to the start page.
TEST_F(ProgramPaths, OverlongStartUrlIsRefused)
{
    const std::string url = "http://127.0.0.1:1/" + std::string(1500, 'x');
    Program program;
    Boxes boxes(program);
    HWND frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartFallingBack(program, boxes, url, &frame));
    EXPECT_NE(std::string::npos, boxes.Texts()[0].find("longer than 1024 characters"))
        << boxes.All();
    EXPECT_NE(std::string::npos, boxes.Texts()[0].find("http://127.0.0.1:1/xxx")) << boxes.All();
    CloseProgram(program, frame);
}

// A page that has come whole but is still being laid out is no load to ask
// about: closing the moment its status has gone ends the program without the
// exit question.
TEST_F(ProgramPaths, ClosingAsAWholePageIsLaidOutAsksNothing)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    HWND frame =
        StartOn(program, "-nosplash " + PeerUrl(port, "/deep-table?n=1000"), Caption("Deep tables"));
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(LoadEnded(frame)) << program.Describe();
    PostMessageA(frame, WM_CLOSE, 0, 0);
    HWND question = nullptr;
    const bool ended = WaitUntil(kBusyExitBound, [&] {
        if (!question)
            question = ExitQuestion(program);
        if (question)
            PostMessageA(question, WM_COMMAND, IDYES, 0);
        return !program.Running();
    });
    EXPECT_EQ(nullptr, question) << "the exit question for a page already come";
    ASSERT_TRUE(ended) << "still running after WM_CLOSE: " << program.Describe();
    DWORD code = 1234;
    EXPECT_TRUE(program.WaitExit(0, &code));
    EXPECT_EQ(0u, code);
}

}  // namespace
#endif  // _WIN32
