// End-to-end tests of the first browser window: the real evantor.exe is
// started with CreateProcess in this Wine session, against the local HTTP
// peer (tests/peers/httppeer.py) and the fixture pages, and its windows are
// found, read and captured from the screen.  Pixels are probed, never
// compared as whole pictures.
//
// Each start gets a fresh INI file in the Windows directory, the one the
// program reads, with a fixed window place and size.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef EVANTOR_EXE
#error "EVANTOR_EXE must name evantor.exe"
#endif

namespace {

constexpr char kFrameClass[] = "Vantor_Frame";
constexpr char kViewClass[] = "Vantor_HTML";
constexpr char kCaptionPrefix[] = "Zodevozi Vantor - [";
constexpr char kPageTitle[] = "Harbour Notes";
constexpr char kStartPageTitle[] = "Welcome to Zodevozi Vantor";
constexpr char kPageFile[] = "e2e-page.htm";

// Bounds of the waits (ms).
constexpr DWORD kStartBound = 15000;
constexpr DWORD kLoadBound = 15000;
constexpr DWORD kExitBound = 10000;
constexpr DWORD kPoll = 25;

// Where the first frame goes and how big it is.
constexpr int kFrameX = 40;
constexpr int kFrameY = 40;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// ---- Paths and the peer --------------------------------------------------------

std::string Env(const char *name)
{
    char buffer[4096];
    DWORD got = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return got > 0 && got < sizeof buffer ? std::string(buffer, got) : std::string();
}

// Wine maps the Unix root as drive Z:.
std::string WindowsPath(const std::string &path)
{
    if (path.size() < 1 || path[0] != '/')
        return path;
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string UrlPath(const std::string &windowsPath)
{
    std::string out = windowsPath;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string ProgramPath()
{
    return WindowsPath(EVANTOR_EXE);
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

bool WriteWholeFile(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// A name in the temporary directory.
std::string TempPath(const char *name)
{
    char dir[MAX_PATH];
    DWORD got = GetTempPathA(sizeof dir, dir);
    return std::string(got > 0 && got < sizeof dir ? dir : ".\\") + name;
}

// The HTTP peer's port, 0 when it is not running.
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

// A key for the peer's gates that no earlier run used (Wine reuses
// process ids).
std::string GateKey(const char *what)
{
    return std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-"
        + std::to_string(GetTickCount64());
}

// A fresh INI in the Windows directory: the frame's place and size fixed,
// nothing left from an earlier start.
void WriteFreshIni()
{
    char windows[MAX_PATH];
    UINT got = GetWindowsDirectoryA(windows, sizeof windows);
    ASSERT_TRUE(got > 0 && got < sizeof windows);
    std::string path = std::string(windows) + "\\evantor.ini";
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file) << path;
    std::fprintf(file, "[Document Windows]\nx=%d\ny=%d\nwidth=%d\nheight=%d\n", kFrameX, kFrameY,
                 kFrameWidth, kFrameHeight);
    std::fclose(file);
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

// ---- Windows of another process --------------------------------------------------

std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window)
{
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
    return TRUE;
}

// The visible top-level windows of a process, of one class (empty: any).
std::vector<HWND> TopWindows(DWORD process, const std::string &className)
{
    std::vector<HWND> all, found;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    for (HWND window : all) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process && IsWindowVisible(window)
            && (className.empty() || ClassOf(window) == className))
            found.push_back(window);
    }
    return found;
}

std::vector<HWND> FramesOf(DWORD process)
{
    return TopWindows(process, kFrameClass);
}

// Message boxes and other dialogs of the process.
std::vector<HWND> DialogsOf(DWORD process)
{
    return TopWindows(process, "#32770");
}

// The texts of a dialog's static controls.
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

// True once the window's thread takes messages again (within the bound).
// Under Xvfb without a window manager, Wine's X11 driver holds a thread up
// to 2 s after it hides a top-level window (a message box, say).
bool Responsive(HWND window)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kExitBound, &result) != 0;
}

HWND ViewOf(HWND frame)
{
    return FindWindowExA(frame, nullptr, kViewClass, nullptr);
}

std::string Caption(const char *title)
{
    return std::string(kCaptionPrefix) + title + "]";
}

// The modules of a process in lower case ("wsock32.dll"); empty when the
// list cannot be had.
std::vector<std::string> ModulesOf(DWORD process)
{
    std::vector<std::string> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
    if (snapshot == INVALID_HANDLE_VALUE)
        return names;
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        std::string name = entry.szModule;
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(name);
    }
    CloseHandle(snapshot);
    return names;
}

bool HasModule(const std::vector<std::string> &modules, const char *name)
{
    return std::find(modules.begin(), modules.end(), name) != modules.end();
}

// ---- The program -----------------------------------------------------------------

// One start of evantor.exe; whatever still runs at the end is closed, and
// killed when it does not end within the bound.
class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program() { Stop(); }

    bool Start(const std::string &arguments)
    {
        std::string exe = ProgramPath();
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

    // True when the program ended within the bound; its exit code in *code.
    bool WaitExit(DWORD bound, DWORD *code)
    {
        if (!info_.hProcess || WaitForSingleObject(info_.hProcess, bound) != WAIT_OBJECT_0)
            return false;
        GetExitCodeProcess(info_.hProcess, code);
        return true;
    }

    std::vector<HWND> Frames() const { return FramesOf(Id()); }

    // The first frame of the process, NULL when none came within the bound.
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

    // What the process shows, for failure messages.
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
            for (HWND dialog : DialogsOf(Id()))
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            for (HWND frame : Frames())
                PostMessageA(frame, WM_CLOSE, 0, 0);
            // The exit question, when a load still runs.
            WaitUntil(2000, [&] {
                for (HWND dialog : DialogsOf(Id()))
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

// ---- Pictures of the view ----------------------------------------------------------

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The view's client area as it is on the screen (another process's window
// context cannot be read here, the screen can).
bool CaptureView(HWND view, Picture *picture)
{
    RECT client;
    POINT origin = {0, 0};
    if (!view || !GetClientRect(view, &client) || !ClientToScreen(view, &origin)
        || client.right <= 0 || client.bottom <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        if (ok) {
            picture->width = client.right;
            picture->height = client.bottom;
            const auto *p = static_cast<const uint32_t *>(bits);
            picture->pixels.assign(p, p + static_cast<size_t>(client.right) * client.bottom);
            for (uint32_t &pixel : picture->pixels)
                pixel &= 0xffffff;
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

int Luma(uint32_t pixel)
{
    return (((pixel >> 16) & 255) * 30 + ((pixel >> 8) & 255) * 59 + (pixel & 255) * 11) / 100;
}

// The picture's most common colour.
uint32_t Background(const Picture &picture)
{
    std::vector<uint32_t> sorted = picture.pixels;
    std::sort(sorted.begin(), sorted.end());
    uint32_t best = 0;
    size_t bestRun = 0;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i])
            ++j;
        if (j - i > bestRun) {
            bestRun = j - i;
            best = sorted[i];
        }
        i = j;
    }
    return best;
}

// Text pixels: far darker than the background (anti-aliased edges aside).
struct TextMap {
    int width = 0;
    int height = 0;
    std::vector<char> dark;

    bool At(int x, int y) const { return dark[static_cast<size_t>(y) * width + x] != 0; }
    int CountIn(int left, int top, int right, int bottom) const
    {
        int count = 0;
        for (int y = std::max(0, top); y < std::min(height, bottom); ++y)
            for (int x = std::max(0, left); x < std::min(width, right); ++x)
                count += At(x, y);
        return count;
    }
    int Count() const { return CountIn(0, 0, width, height); }
};

TextMap TextPixels(const Picture &picture)
{
    TextMap map;
    map.width = picture.width;
    map.height = picture.height;
    map.dark.resize(picture.pixels.size());
    const int ground = Luma(Background(picture));
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        map.dark[i] = Luma(picture.pixels[i]) < ground - 110;
    return map;
}

// Runs of rows that hold text, top to bottom: {first row, end row}.
std::vector<std::pair<int, int>> TextBands(const TextMap &map)
{
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < map.height;) {
        if (!map.CountIn(0, y, map.width, y + 1)) {
            ++y;
            continue;
        }
        int end = y;
        while (end < map.height && map.CountIn(0, end, map.width, end + 1))
            ++end;
        bands.emplace_back(y, end);
        y = end;
    }
    return bands;
}

std::string BandsText(const std::vector<std::pair<int, int>> &bands)
{
    std::string text;
    for (const auto &band : bands)
        text += std::to_string(band.first) + "-" + std::to_string(band.second) + " ";
    return text;
}

// The view's picture once it holds text and has stopped changing (two
// captures alike, kStable apart), within the bound; false otherwise.
bool SettledPicture(HWND view, Picture *picture, DWORD bound = kLoadBound)
{
    constexpr DWORD kStable = 300;
    Picture last;
    ULONGLONG lastAt = 0;
    return WaitUntil(bound, [&] {
        Picture now;
        if (!CaptureView(view, &now))
            return false;
        if (!last.pixels.empty() && now.pixels == last.pixels) {
            if (GetTickCount64() - lastAt >= kStable && TextPixels(now).Count() > 0) {
                *picture = now;
                return true;
            }
            return false;
        }
        last = now;
        lastAt = GetTickCount64();
        return false;
    });
}

// ---- The tests -----------------------------------------------------------------------

class FirstWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    static void TearDownTestSuite() { WSACleanup(); }

    void SetUp() override
    {
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ProgramPath().c_str()))
            << ProgramPath() << " is missing";
        ASSERT_EQ(nullptr, FindWindowA(kFrameClass, nullptr))
            << "another program's browser window is open; these tests need the desktop to "
               "themselves";
        WriteFreshIni();
    }

    // Starts the program and waits for its frame and the caption.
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

    // WM_CLOSE to the frame ends the program with exit code 0.
    void CloseAndExpectExit(Program &program, HWND frame)
    {
        PostMessageA(frame, WM_CLOSE, 0, 0);
        DWORD code = 1234;
        ASSERT_TRUE(program.WaitExit(kExitBound, &code))
            << "still running after WM_CLOSE: " << program.Describe();
        EXPECT_EQ(0u, code);
    }
};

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
            reports.push_back(DialogText(dialog));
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

}  // namespace
#endif  // _WIN32
