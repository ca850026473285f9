// End-to-end tests of the program's control paths: the real evantor.exe is
// started in this Wine session against the local HTTP peer
// (tests/peers/httppeer.py) and driven through its windows: the system menu
// of the application window, error reports while loads run, closing the
// program while a load step waits, and the start argument.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#ifndef EVANTOR_EXE
#error "EVANTOR_EXE must name evantor.exe"
#endif

namespace {

constexpr char kFrameClass[] = "Vantor_Frame";
constexpr char kHiddenClass[] = "Vantor_Hidden";
constexpr char kViewClass[] = "Vantor_HTML";
constexpr char kCaptionPrefix[] = "Zodevozi Vantor - [";
constexpr char kPageTitle[] = "Harbour Notes";
constexpr char kStartPageTitle[] = "Welcome to Zodevozi Vantor";
constexpr char kPageFile[] = "e2e-page.htm";

// Bounds of the waits (ms).
constexpr DWORD kStartBound = 15000;
constexpr DWORD kLoadBound = 15000;
constexpr DWORD kExitBound = 10000;
// Without a window manager Wine's X11 driver waits 2 s for each mapped
// top-level window it hides: an exit with two frames, a box and the
// application window takes about 8 s.
constexpr DWORD kBusyExitBound = 25000;
constexpr DWORD kPoll = 25;

// ---- Paths, files and the peer -------------------------------------------------------

std::string Env(const char *name)
{
    char buffer[4096];
    DWORD got = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return got > 0 && got < sizeof buffer ? std::string(buffer, got) : std::string();
}

// Wine maps the Unix root as drive Z:.
std::string WindowsPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string FixturePath(const char *name)
{
    std::string source = Env("EVANTOR_SOURCE_DIR");
    if (source.empty())
        source = EVANTOR_SOURCE_TREE;
    return WindowsPath(source + "/tests/fixtures/" + name);
}

bool ReadWholeFile(const std::string &path, std::string *text)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    text->clear();
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text->append(buffer, got);
    std::fclose(file);
    return true;
}

std::string IniPath()
{
    char windows[MAX_PATH];
    UINT got = GetWindowsDirectoryA(windows, sizeof windows);
    return std::string(got > 0 && got < sizeof windows ? windows : "C:\\windows") + "\\evantor.ini";
}

// A fresh INI in the Windows directory with the given extra text.
void WriteFreshIni(const std::string &extra = std::string())
{
    FILE *file = std::fopen(IniPath().c_str(), "w");
    ASSERT_NE(nullptr, file) << IniPath();
    std::fprintf(file, "[Document Windows]\nx=40\ny=40\nwidth=640\nheight=480\n%s", extra.c_str());
    std::fclose(file);
}

int PeerPort()
{
    std::string state = Env("EVANTOR_PEER_STATE");
    std::string text;
    if (state.empty() || !ReadWholeFile(WindowsPath(state + "/port"), &text))
        return 0;
    return std::atoi(text.c_str());
}

std::string PeerUrl(int port, const std::string &path)
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// One GET to the peer; true when it answered 200.
bool AskPeer(int port, const std::string &path)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    DWORD timeout = 5000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout),
               sizeof timeout);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[1024];
        int got;
        while ((got = recv(s, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(got));
    }
    closesocket(s);
    return answer.compare(0, 12, "HTTP/1.0 200") == 0;
}

// A key for the peer's gates that no earlier run used.
std::string GateKey(const char *what)
{
    return std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-"
        + std::to_string(GetTickCount64());
}

// The fixture page through a gate: its head up to the second heading comes
// at once, the rest when the key is released.
std::string GatedPage(int port, const std::string &key)
{
    std::string page;
    if (!ReadWholeFile(FixturePath(kPageFile), &page))
        return std::string();
    const size_t cut = page.find("<H2>Moorings");
    if (cut == std::string::npos)
        return std::string();
    return PeerUrl(port, std::string("/gate/") + kPageFile + "?at=" + std::to_string(cut)
                             + "&key=" + key);
}

bool WaitUntil(DWORD bound, const std::function<bool()> &done)
{
    const ULONGLONG end = GetTickCount64() + bound;
    for (;;) {
        if (done())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(kPoll);
    }
}

// ---- Windows of the program --------------------------------------------------------

std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window)
{
    char text[2048] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string Caption(const std::string &title)
{
    return std::string(kCaptionPrefix) + title + "]";
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
    return TRUE;
}

// The top-level windows of a process of one class (empty: any), visible
// ones only unless `hiddenToo`.
std::vector<HWND> TopWindows(DWORD process, const std::string &className, bool hiddenToo = false)
{
    std::vector<HWND> all, found;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    for (HWND window : all) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process && (hiddenToo || IsWindowVisible(window))
            && (className.empty() || ClassOf(window) == className))
            found.push_back(window);
    }
    return found;
}

std::vector<HWND> DialogsOf(DWORD process)
{
    return TopWindows(process, "#32770");
}

std::string DialogText(HWND dialog)
{
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectWindow, reinterpret_cast<LPARAM>(&children));
    std::string text;
    for (HWND child : children) {
        std::string t = ClassOf(child) == "Static" ? TextOf(child) : std::string();
        if (!t.empty())
            text += (text.empty() ? "" : " | ") + t;
    }
    return text;
}

HWND ViewOf(HWND frame)
{
    return FindWindowExA(frame, nullptr, kViewClass, nullptr);
}

// Dark pixels in the lower half of the view, as it is on the screen: the
// part of the fixture page that comes after its gate.
int LowerHalfText(HWND view)
{
    RECT client;
    POINT origin = {0, 0};
    if (!view || !GetClientRect(view, &client) || !ClientToScreen(view, &origin)
        || client.right <= 0 || client.bottom <= 0)
        return -1;
    HDC screen = GetDC(nullptr);
    int count = 0;
    const int top = client.bottom / 2;
    for (int y = top; y < client.bottom; y += 2) {
        for (int x = 0; x < client.right; x += 2) {
            COLORREF c = GetPixel(screen, origin.x + x, origin.y + y);
            int luma = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
            count += luma < 80;
        }
    }
    ReleaseDC(nullptr, screen);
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

// ---- The program -----------------------------------------------------------------

class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program() { Stop(); }

    bool Start(const std::string &arguments)
    {
        std::string exe = WindowsPath(EVANTOR_EXE);
        std::string dir = exe.substr(0, exe.find_last_of('\\'));
        std::string line = "\"" + exe + "\" " + arguments;
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessA(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            dir.c_str(), &startup, &info_))
            return false;
        CloseHandle(info_.hThread);
        info_.hThread = nullptr;
        return true;
    }

    DWORD Id() const { return info_.dwProcessId; }
    bool Running() const
    {
        return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
    }
    bool WaitExit(DWORD bound, DWORD *code)
    {
        if (!info_.hProcess || WaitForSingleObject(info_.hProcess, bound) != WAIT_OBJECT_0)
            return false;
        GetExitCodeProcess(info_.hProcess, code);
        return true;
    }

    std::vector<HWND> Frames() const { return TopWindows(Id(), kFrameClass); }
    std::vector<HWND> Dialogs() const { return DialogsOf(Id()); }
    HWND AppWindow() const
    {
        std::vector<HWND> found = TopWindows(Id(), kHiddenClass, true);
        return found.empty() ? nullptr : found.front();
    }

    HWND WaitFrame(DWORD bound = kStartBound) const
    {
        HWND frame = nullptr;
        WaitUntil(bound, [&] {
            std::vector<HWND> frames = Frames();
            if (!frames.empty())
                frame = frames.front();
            return frame != nullptr || !Running();
        });
        return frame;
    }

    // The first dialog that comes within the bound, NULL when none.
    HWND WaitDialog(DWORD bound) const
    {
        HWND found = nullptr;
        WaitUntil(bound, [&] {
            std::vector<HWND> dialogs = Dialogs();
            found = dialogs.empty() ? nullptr : dialogs.front();
            return found != nullptr || !Running();
        });
        return found;
    }

    std::string Describe() const
    {
        std::string text = Running() ? "running;" : "ended;";
        for (HWND window : TopWindows(Id(), "")) {
            text += " [" + ClassOf(window) + " \"" + TextOf(window) + "\"";
            if (ClassOf(window) == "#32770")
                text += ": " + DialogText(window);
            text += "]";
        }
        return text;
    }

    void Stop()
    {
        if (!info_.hProcess)
            return;
        if (Running()) {
            for (HWND dialog : Dialogs())
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            for (HWND frame : Frames())
                PostMessageA(frame, WM_CLOSE, 0, 0);
            WaitUntil(2000, [&] {
                for (HWND dialog : Dialogs())
                    PostMessageA(dialog, WM_COMMAND, IDYES, 0);
                return !Running();
            });
            if (Running())
                TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, kExitBound);
        }
        CloseHandle(info_.hProcess);
        info_.hProcess = nullptr;
    }

private:
    PROCESS_INFORMATION info_ = {};
};

// WM_CLOSE to the frame ends the program with exit code 0; the exit
// question of a load still running is answered Yes.
void CloseProgram(Program &program, HWND frame)
{
    PostMessageA(frame, WM_CLOSE, 0, 0);
    const bool ended = WaitUntil(kExitBound, [&] {
        for (HWND dialog : program.Dialogs()) {
            if (DialogText(dialog).find("Are you sure you want to exit?") != std::string::npos)
                PostMessageA(dialog, WM_COMMAND, IDYES, 0);
        }
        return !program.Running();
    });
    EXPECT_TRUE(ended) << "still running after WM_CLOSE: " << program.Describe();
    DWORD code = 1234;
    if (ended && program.WaitExit(0, &code)) {
        EXPECT_EQ(0u, code);
    }
}

class ProgramPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    static void TearDownTestSuite() { WSACleanup(); }

    void SetUp() override
    {
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(WindowsPath(EVANTOR_EXE).c_str()))
            << EVANTOR_EXE << " is missing";
        ASSERT_EQ(nullptr, FindWindowA(kFrameClass, nullptr))
            << "another program's browser window is open; these tests need the desktop to "
               "themselves";
        WriteFreshIni();
    }

    HWND StartOn(Program &program, const std::string &arguments, const std::string &caption)
    {
        EXPECT_TRUE(program.Start(arguments)) << "CreateProcess failed: " << GetLastError();
        HWND frame = program.WaitFrame();
        EXPECT_NE(nullptr, frame) << "no frame window: " << program.Describe();
        if (!frame)
            return nullptr;
        bool titled = WaitUntil(kLoadBound, [&] { return TextOf(frame) == caption; });
        EXPECT_TRUE(titled) << "caption \"" << TextOf(frame) << "\", wanted \"" << caption << "\"; "
                            << program.Describe();
        return titled ? frame : nullptr;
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
    if (port <= 0) {
        GTEST_SKIP() << "the HTTP peer is not running";
    }
    const std::string key = GateKey("menu");
    Program program;
    HWND frame = StartOn(program, "-nosplash " + GatedPage(port, key), Caption(kPageTitle));
    if (!frame) {
        AskPeer(port, "/release?key=" + key);
        return;
    }
    HWND app = program.AppWindow();
    ASSERT_NE(nullptr, app) << program.Describe();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PostMessageA(app, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
        const bool opened =
            WaitUntil(kExitBound, [&] { return !TopWindows(program.Id(), "#32768").empty(); });
        if (!opened)
            AskPeer(port, "/release?key=" + key);
        ASSERT_TRUE(opened) << "the system menu did not open: " << program.Describe();
        PostMessageA(app, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(app, WM_KEYUP, VK_ESCAPE, 0);
        const bool closed =
            WaitUntil(kExitBound, [&] { return TopWindows(program.Id(), "#32768").empty(); });
        if (!closed)
            AskPeer(port, "/release?key=" + key);
        ASSERT_TRUE(closed) << "the system menu stayed open";
    }

    ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return LowerHalfText(ViewOf(frame)) > 50; }))
        << "the rest of the page never arrived after the menu; " << program.Describe();

    const std::string name = "/ok/after-menu";
    Program second;
    ASSERT_TRUE(second.Start("-nosplash " + PeerUrl(port, name)));
    DWORD code = 1234;
    EXPECT_TRUE(second.WaitExit(kExitBound, &code)) << second.Describe();
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND window : program.Frames()) {
            if (TextOf(window) == Caption(name))
                return true;
        }
        return false;
    })) << "the page handed over after the menu did not load: " << program.Describe();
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

// A second start hands over a URL nobody answers (port 1): the new
// window's load fails with one report, and while its box is up the first
// window's page goes on loading.
TEST_F(ProgramPaths, ErrorBoxLeavesOtherLoadsRunning)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_SKIP() << "the HTTP peer is not running";
    }
    const std::string key = GateKey("box");
    Program program;
    HWND frame = StartOn(program, "-nosplash " + GatedPage(port, key), Caption(kPageTitle));
    if (!frame) {
        AskPeer(port, "/release?key=" + key);
        return;
    }
    Program second;
    ASSERT_TRUE(second.Start("-nosplash http://127.0.0.1:1/refused"));
    DWORD code = 1234;
    EXPECT_TRUE(second.WaitExit(kExitBound, &code)) << second.Describe();
    HWND box = program.WaitDialog(kLoadBound);
    if (!box)
        AskPeer(port, "/release?key=" + key);
    ASSERT_NE(nullptr, box) << "no error box: " << program.Describe();
    const std::string report = DialogText(box);
    ClearAround(program.Id(), frame);
    Sleep(300);
    const int before = LowerHalfText(ViewOf(frame));

    ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
    EXPECT_EQ(0, before) << "the view showed more than the held page";
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return LowerHalfText(ViewOf(frame)) > 50; }))
        << "the first window's page stopped while the error box was up; " << program.Describe();
    EXPECT_TRUE(IsWindow(box)) << "the box went by itself";

    Boxes boxes(program);
    EXPECT_EQ(1u, boxes.Answer(2000).size()) << boxes.All();
    EXPECT_NE(std::string::npos, report.find("http://127.0.0.1:1/refused")) << report;
}

// The program closed while an error box is up and another page loads: the
// exit question comes, and Yes ends the program with exit code 0.  From the
// task bar (the application window's Close) and by the Exit command of the
// other window.
TEST_F(ProgramPaths, ClosingWhileAnErrorBoxIsUpEndsCleanly)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_SKIP() << "the HTTP peer is not running";
    }
    constexpr WPARAM kExitCommand = 10;
    for (const bool taskBar : {true, false}) {
        SCOPED_TRACE(taskBar ? "task bar" : "Exit command");
        WriteFreshIni();
        const std::string key = GateKey("close-box");
        Program program;
        HWND frame = StartOn(program, "-nosplash " + GatedPage(port, key), Caption(kPageTitle));
        if (!frame) {
            AskPeer(port, "/release?key=" + key);
            return;
        }
        Program second;
        ASSERT_TRUE(second.Start("-nosplash http://127.0.0.1:1/refused"));
        HWND box = program.WaitDialog(kLoadBound);
        if (!box)
            AskPeer(port, "/release?key=" + key);
        ASSERT_NE(nullptr, box) << program.Describe();

        if (taskBar)
            PostMessageA(program.AppWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            PostMessageA(frame, WM_COMMAND, kExitCommand, 0);
        HWND question = nullptr;
        WaitUntil(kExitBound, [&] {
            for (HWND dialog : program.Dialogs()) {
                if (DialogText(dialog).find("Are you sure you want to exit?") != std::string::npos)
                    question = dialog;
            }
            return question != nullptr || !program.Running();
        });
        if (!question)
            AskPeer(port, "/release?key=" + key);
        ASSERT_NE(nullptr, question) << "no exit question: " << program.Describe();
        PostMessageA(question, WM_COMMAND, IDYES, 0);

        DWORD code = 1234;
        const bool ended = program.WaitExit(kBusyExitBound, &code);
        AskPeer(port, "/release?key=" + key);
        ASSERT_TRUE(ended) << "still running after Yes: " << program.Describe();
        EXPECT_EQ(0u, code);
    }
}

// A start argument naming a local file that is not there, as a path with
// a drive, a rooted path and a file: URL: one report that the file cannot be
// found, then the start page.  F1 there (the help page is not shipped) gives
// one report as well and opens no window.
TEST_F(ProgramPaths, MissingFilesAreReportedOnceAndLeaveNoWindow)
{
    const std::string missing = FixturePath("no-such-page.htm");
    ASSERT_EQ(':', missing[1]);
    std::string url = missing.substr(2);
    std::replace(url.begin(), url.end(), '\\', '/');
    const std::string starts[] = {missing, missing.substr(2), "file:///" + missing.substr(0, 1) + "|" + url};
    for (const std::string &start : starts) {
        SCOPED_TRACE(start);
        WriteFreshIni();
        Program program;
        ASSERT_TRUE(program.Start("-nosplash " + start));
        HWND frame = program.WaitFrame();
        ASSERT_NE(nullptr, frame) << program.Describe();
        Boxes boxes(program);
        const bool fellBack = WaitUntil(kLoadBound, [&] {
            boxes.Answer(0);
            return TextOf(frame) == Caption(kStartPageTitle);
        });
        boxes.Answer(1000);
        ASSERT_TRUE(fellBack) << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
        ASSERT_EQ(1u, boxes.Texts().size()) << boxes.All();
        EXPECT_NE(std::string::npos, boxes.Texts()[0].find("no-such-page.htm")) << boxes.All();
        EXPECT_NE(std::string::npos, boxes.Texts()[0].find("could not be found")) << boxes.All();

        if (&start == &starts[0]) {
            boxes.Clear();
            ASSERT_TRUE(PressKey(frame, VK_F1)) << "F1 could not be pressed";
            boxes.Answer(2000);
            ASSERT_EQ(1u, boxes.Texts().size()) << boxes.All();
            EXPECT_NE(std::string::npos, boxes.Texts()[0].find("topics.htm")) << boxes.All();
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
    ASSERT_TRUE(program.Start("-nosplash " + url));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    Boxes boxes(program);
    const bool fellBack = WaitUntil(kLoadBound, [&] {
        boxes.Answer(0);
        return TextOf(frame) == Caption(kStartPageTitle);
    });
    boxes.Answer(1000);
    ASSERT_TRUE(fellBack) << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
    ASSERT_EQ(1u, boxes.Texts().size()) << boxes.All();
    EXPECT_NE(std::string::npos, boxes.Texts()[0].find("longer than 1024 characters"))
        << boxes.All();
    EXPECT_NE(std::string::npos, boxes.Texts()[0].find("http://127.0.0.1:1/xxx")) << boxes.All();
    CloseProgram(program, frame);
}

}  // namespace
#endif  // _WIN32
