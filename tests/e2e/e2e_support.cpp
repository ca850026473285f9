// What the end-to-end tests share (e2e_support.h).
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <tlhelp32.h>

#include "tests/memorybitmap.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#ifndef EVANTOR_EXE
#error "EVANTOR_EXE must name evantor.exe"
#endif

namespace e2e {

// ---- Paths and the peer --------------------------------------------------------

std::string Env(const char *name)
{
    char buffer[4096];
    DWORD got = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return got > 0 && got < sizeof buffer ? std::string(buffer, got) : std::string();
}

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

std::string TempPath(const char *name)
{
    char dir[MAX_PATH];
    DWORD got = GetTempPathA(sizeof dir, dir);
    return std::string(got > 0 && got < sizeof dir ? dir : ".\\") + name;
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

bool FetchFromPeer(int port, const std::string &path, std::string *body)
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
        char buffer[65536];
        int got;
        while ((got = recv(s, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(got));
    }
    closesocket(s);
    const size_t end = answer.find("\r\n\r\n");
    if (body)
        *body = end == std::string::npos ? std::string() : answer.substr(end + 4);
    return answer.compare(0, 12, "HTTP/1.0 200") == 0;
}

bool AskPeer(int port, const std::string &path)
{
    return FetchFromPeer(port, path, nullptr);
}

std::string GateKey(const char *what)
{
    return std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-"
        + std::to_string(GetTickCount64());
}

void WriteIni(int x, int y, int width, int height, const std::string &extra)
{
    char windows[MAX_PATH];
    UINT got = GetWindowsDirectoryA(windows, sizeof windows);
    ASSERT_TRUE(got > 0 && got < sizeof windows);
    std::string path = std::string(windows) + "\\evantor.ini";
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file) << path;
    std::fprintf(file, "[Document Windows]\nx=%d\ny=%d\nwidth=%d\nheight=%d\n", x, y, width,
                 height);
    std::fputs(extra.c_str(), file);
    std::fclose(file);
}

void WriteFreshIni()
{
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight);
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

bool AnswerSaveDialog(HWND dialog, const std::string &path)
{
    // The file name box is a combo box or an edit, by the dialog's style.
    HWND box = nullptr;
    if (!WaitUntil(kLoadBound, [&] {
            return (box = GetDlgItem(dialog, 1148)) || (box = GetDlgItem(dialog, 1152));
        }))
        return false;
    DWORD_PTR result = 0;
    SendMessageTimeoutA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                        SMTO_ABORTIFHUNG, kLoadBound, &result);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    return true;
}

std::string ControlText(HWND control)
{
    char text[2048] = {};
    SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 2000, nullptr);
    return text;
}

std::string TextOf(HWND window)
{
    char text[2048] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

static BOOL CALLBACK CollectWindow(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
    return TRUE;
}

static std::vector<HWND> TopWindowsOf(DWORD process, const std::string &className,
                                      bool hiddenToo)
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

std::vector<HWND> TopWindows(DWORD process, const std::string &className)
{
    return TopWindowsOf(process, className, false);
}

std::vector<HWND> FramesOf(DWORD process)
{
    return TopWindows(process, kFrameClass);
}

HWND AppWindowOf(DWORD process)
{
    std::vector<HWND> found = TopWindowsOf(process, kHiddenClass, true);
    return found.empty() ? nullptr : found.front();
}

std::vector<HWND> DialogsOf(DWORD process)
{
    return TopWindows(process, "#32770");
}

HWND ErrorsWindowOf(DWORD process)
{
    for (HWND dialog : DialogsOf(process))
        if (TextOf(dialog) == "Errors")
            return dialog;
    return nullptr;
}

std::string DialogText(HWND dialog)
{
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectWindow, reinterpret_cast<LPARAM>(&children));
    std::string text;
    for (HWND child : children) {
        // A box's text is a static's; the Errors window's lines are an edit's,
        // whose text only WM_GETTEXT reads from another process.
        std::string t;
        if (ClassOf(child) == "Static") {
            t = TextOf(child);
        } else if (ClassOf(child) == "Edit") {
            char lines[8192] = "";
            DWORD_PTR got = 0;
            SendMessageTimeoutA(child, WM_GETTEXT, sizeof lines, reinterpret_cast<LPARAM>(lines),
                                SMTO_ABORTIFHUNG, kExitBound, &got);
            t = lines;
        }
        if (!t.empty())
            text += (text.empty() ? "" : " | ") + t;
    }
    return text;
}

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

HWND UrlBarOf(HWND frame)
{
    constexpr int kToolbarId = 0x7f73, kUrlBarId = 0x7f74;
    HWND toolbar = GetDlgItem(frame, kToolbarId);
    HWND urlBar = toolbar ? GetDlgItem(toolbar, kUrlBarId) : nullptr;
    return urlBar ? FindWindowExA(urlBar, nullptr, "ComboBox", nullptr) : nullptr;
}

bool LoadEnded(HWND frame, DWORD bound)
{
    constexpr int kStatusBarId = 0x7f71;
    HWND status = GetDlgItem(frame, kStatusBarId);
    return status && WaitUntil(bound, [&] { return TextOf(status).empty(); });
}

std::string Caption(const char *title)
{
    return std::string(kCaptionPrefix) + title + "]";
}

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

bool Program::Start(const std::string &arguments)
{
    std::string exe = ProgramPath();
    std::string dir = exe.substr(0, exe.find_last_of('\\'));
    std::string line = "\"" + exe + "\" " + arguments;
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // Wine now and then refuses to start a process on a loaded machine
    // (ERROR_INTERNAL_ERROR); a second try a moment later goes through.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(300);
        started = CreateProcessA(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 dir.c_str(), &startup, &info_) != FALSE;
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    if (!started)
        return false;
    CloseHandle(info_.hThread);
    info_.hThread = nullptr;
    return true;
}

bool Program::WaitExit(DWORD bound, DWORD *code)
{
    if (!info_.hProcess || WaitForSingleObject(info_.hProcess, bound) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(info_.hProcess, code);
    return true;
}

HWND Program::WaitFrame(DWORD bound) const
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

HWND Program::WaitDialog(DWORD bound) const
{
    HWND found = nullptr;
    WaitUntil(bound, [&] {
        std::vector<HWND> dialogs = Dialogs();
        found = dialogs.empty() ? nullptr : dialogs.front();
        return found != nullptr || !Running();
    });
    return found;
}

std::string Program::Describe() const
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

void Program::Stop()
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

// ---- Pictures of the view ----------------------------------------------------------

bool CaptureView(HWND view, Picture *picture)
{
    RECT client;
    POINT origin = {0, 0};
    if (!view || !GetClientRect(view, &client) || !ClientToScreen(view, &origin) || origin.x < 0
        || origin.y < 0)
        return false;
    const int width = std::min<int>(client.right, GetSystemMetrics(SM_CXSCREEN) - origin.x);
    const int height = std::min<int>(client.bottom, GetSystemMetrics(SM_CYSCREEN) - origin.y);
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    MemoryBitmap memory;
    bool ok = false;
    if (MEMBMP_Open(&memory, width, height, screen)) {
        ok = BitBlt(memory.dc, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        if (ok) {
            picture->width = width;
            picture->height = height;
            const uint32_t *p = memory.bits;
            picture->pixels.assign(p, p + static_cast<size_t>(width) * height);
            for (uint32_t &pixel : picture->pixels)
                pixel &= 0xffffff;
        }
        MEMBMP_Close(&memory);
    }
    ReleaseDC(nullptr, screen);
    return ok;
}

int Luma(uint32_t pixel)
{
    return (((pixel >> 16) & 255) * 30 + ((pixel >> 8) & 255) * 59 + (pixel & 255) * 11) / 100;
}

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

bool SettledPicture(HWND view, Picture *picture, DWORD bound, bool needText)
{
    constexpr DWORD kStable = 300;
    Picture last;
    ULONGLONG lastAt = 0;
    return WaitUntil(bound, [&] {
        Picture now;
        if (!CaptureView(view, &now))
            return false;
        if (!last.pixels.empty() && now.pixels == last.pixels) {
            const bool stable = GetTickCount64() - lastAt >= kStable;
            if (stable && (!needText || TextPixels(now).Count() > 0)) {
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

std::string SavePicture(const Picture &picture, const char *name)
{
    std::string path = TempPath(name);
    std::string data = "P6 " + std::to_string(picture.width) + " " + std::to_string(picture.height)
        + " 255\n";
    data.reserve(data.size() + picture.pixels.size() * 3);
    for (uint32_t pixel : picture.pixels) {
        data += static_cast<char>(pixel >> 16);
        data += static_cast<char>(pixel >> 8);
        data += static_cast<char>(pixel);
    }
    return WriteWholeFile(path, data) ? path : std::string();
}

// ---- The fixture -----------------------------------------------------------------

void ProgramTest::SetUpTestSuite()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

void ProgramTest::TearDownTestSuite()
{
    WSACleanup();
}

void ProgramTest::SetUp()
{
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ProgramPath().c_str()))
        << ProgramPath() << " is missing";
    ASSERT_EQ(nullptr, FindWindowA(kFrameClass, nullptr))
        << "another program's browser window is open; these tests need the desktop to "
           "themselves";
    WriteFreshIni();
}

HWND ProgramTest::StartOnPage(Program &program, const char *file, const char *title)
{
    const int port = PeerPort();
    if (port <= 0) {
        ADD_FAILURE() << "the HTTP peer is not running";
        return nullptr;
    }
    HWND frame = StartOn(program, "-nosplash " + PeerUrl(port, std::string("/file/") + file),
                         Caption(title));
    EXPECT_NE(nullptr, frame) << program.Describe();
    return frame;
}

HWND ProgramTest::StartOn(Program &program, const std::string &arguments,
                          const std::string &caption)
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

void ProgramTest::CloseAndExpectExit(Program &program, HWND frame)
{
    // A load still running makes the close ask first: one whose page has
    // come (its caption seen) but whose last steps are still to run is let
    // end.  A load that goes on is closed after the wait all the same.
    LoadEnded(frame, 3000);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 1234;
    ASSERT_TRUE(program.WaitExit(kExitBound, &code))
        << "still running after WM_CLOSE: " << program.Describe();
    EXPECT_EQ(0u, code);
}

void MouseInput(POINT at, DWORD flags, DWORD data)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    const int64_t width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Rounded up, so that the point is the pixel meant.
    input.mi.dx = static_cast<LONG>((at.x * 65536LL + width - 1) / width);
    input.mi.dy = static_cast<LONG>((at.y * 65536LL + height - 1) / height);
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    input.mi.mouseData = data;
    SendInput(1, &input, sizeof input);
    Sleep(30);
}

void ClickAt(POINT at)
{
    MouseInput(at);
    MouseInput(at, MOUSEEVENTF_LEFTDOWN);
    MouseInput(at, MOUSEEVENTF_LEFTUP);
    Sleep(100);
}

void ClickAtWith(POINT at, WORD modifier)
{
    MouseInput(at);
    Sleep(300);  // the window's entry seen before the key goes down
    KeyInput(modifier, false);
    ClickAt(at);
    KeyInput(modifier, true);
}

void ClickWindow(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

bool LinePoint(HWND view, size_t line, POINT *at)
{
    Picture picture;
    if (!SettledPicture(view, &picture))
        return false;
    const TextMap text = TextPixels(picture);
    const auto bands = TextBands(text);
    if (bands.size() <= line)
        return false;
    const auto &band = bands[line];
    int left = -1;
    for (int x = 0; x < text.width && left < 0; ++x)
        if (text.CountIn(x, band.first, x + 1, band.second))
            left = x;
    *at = POINT{left + 20, (band.first + band.second) / 2};
    ClientToScreen(view, at);
    return true;
}

bool FirstLinePoint(HWND view, POINT *at)
{
    return LinePoint(view, 0, at);
}

bool ClickLine(HWND view, size_t line, bool control)
{
    // Not a double click with the one before.
    Sleep(GetDoubleClickTime() + 100);
    POINT at;
    if (!LinePoint(view, line, &at))
        return false;
    if (control)
        ClickAtWith(at, VK_CONTROL);
    else
        ClickAt(at);
    return true;
}

bool ClickFirstLine(HWND view, bool control)
{
    return ClickLine(view, 0, control);
}

void KeyInput(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
    Sleep(30);
}

void PressKey(WORD key, WORD modifier)
{
    if (modifier)
        KeyInput(modifier, false);
    KeyInput(key, false);
    KeyInput(key, true);
    if (modifier)
        KeyInput(modifier, true);
}

bool PressKeyUntil(WORD key, WORD modifier, DWORD bound, const std::function<bool()> &done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        PressKey(key, modifier);
        if (WaitUntil(bound, done))
            return true;
    }
    return false;
}

void TypeText(const char *text)
{
    for (const char *p = text; *p; ++p)
        PressKey(static_cast<WORD>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p));
}

bool TypeKeys(const char *text)
{
    for (const char *p = text; *p; ++p) {
        const SHORT key = VkKeyScanA(*p);
        if (key == -1)
            return false;
        const bool shift = (key & 0x100) != 0;
        PressKey(static_cast<WORD>(key & 0xff), shift ? VK_SHIFT : 0);
    }
    return true;
}

std::vector<std::string> PeerRequests()
{
    std::vector<std::string> requests;
    const std::string dir = WindowsPath(Env("EVANTOR_PEER_STATE") + "/log");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*.req").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return requests;
    do {
        std::string text;
        if (ReadWholeFile(dir + "\\" + found.cFileName, &text))
            requests.push_back(text);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return requests;
}

std::string RequestStarting(const std::string &start)
{
    for (const std::string &request : PeerRequests())
        if (request.rfind(start, 0) == 0)
            return request;
    return std::string();
}

int RequestsFor(const std::string &path)
{
    const std::string line = "GET " + path + " HTTP/1.0\r\n";
    int count = 0;
    for (const std::string &request : PeerRequests())
        count += request.rfind(line, 0) == 0;
    return count;
}

}  // namespace e2e
#endif  // _WIN32
