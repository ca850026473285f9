// Start-up: the time from the start of evantor.exe to its first frame
// window, to the page title in its caption, to the first paint of a 2 MB
// local page and to the end of that page's load, in milliseconds.  A
// Windows program run under Wine in the same session as the browser
// (bench/startup.sh does that).
//
//   startup EVANTOR_EXE [--runs N] [--megabytes M] [--local] [--picture BMP]
//           [FILE...]
//
// The page is the benchmarks' page (bench/page.h: the given HTML files,
// by default the Debian documentation page.cpp lists) of M megabytes
// (default 2), written to a temporary file that the browser is started on.
// --local starts it with "-local".
// --picture saves the view as last seen (at the bottom of the page), to
// check that it shows the page's end.
//
// Seen from outside: the first paint is the first capture of the view
// (from the screen, every kPaintPoll ms) that holds text on a light
// background.  The program shows no sign of a finished load, so its end is
// the last moment the program's thread used processor time before kQuiet
// ms of none (polled every kCpuPoll ms; the kernel counts in 10 ms ticks),
// confirmed by the bottom of the document staying put.  The processor time
// the thread used up to then is printed too.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/page.h"
#include "tests/memorybitmap.h"

namespace {

constexpr char kTitle[] = "evantor start-up";
constexpr char kFrameClass[] = "Vantor_Frame";
constexpr char kViewClass[] = "Vantor_HTML";
constexpr UINT kViewVScroll = 1344;  // the view's own scroll message: wParam a scroll code
constexpr DWORD kPaintPoll = 5;
constexpr DWORD kCpuPoll = 10;
constexpr DWORD kQuiet = 2000;
constexpr DWORD kSettle = 500;  // for the repaint after a scroll
constexpr DWORD kStartBound = 30000;
constexpr DWORD kLoadBound = 300000;

std::string g_picture;  // where the last capture of each run goes, empty: nowhere

// Wine maps the Unix root as drive Z:.
std::string WindowsPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool WriteIni()
{
    char windows[MAX_PATH];
    UINT got = GetWindowsDirectoryA(windows, sizeof windows);
    if (got == 0 || got >= sizeof windows)
        return false;
    FILE *file = std::fopen((std::string(windows) + "\\evantor.ini").c_str(), "w");
    if (!file)
        return false;
    std::fprintf(file, "[Document Windows]\nx=40\ny=40\nwidth=640\nheight=480\n");
    std::fclose(file);
    return true;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
    return TRUE;
}

HWND FrameOf(DWORD process)
{
    std::vector<HWND> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    for (HWND window : all) {
        DWORD owner = 0;
        char name[64] = "";
        GetWindowThreadProcessId(window, &owner);
        GetClassNameA(window, name, sizeof name);
        if (owner == process && IsWindowVisible(window) && std::strcmp(name, kFrameClass) == 0)
            return window;
    }
    return nullptr;
}

bool TitleShown(HWND frame, const std::string &caption)
{
    char text[512] = "";
    GetWindowTextA(frame, text, sizeof text);
    return caption == text;
}

// The view's client area as it is on the screen.
struct Capture {
    HDC screen = nullptr;
    MemoryBitmap image;
    const uint32_t *bits = nullptr;
    int width = 0;
    int height = 0;

    bool Take(HWND view)
    {
        RECT client;
        POINT origin = {0, 0};
        if (!GetClientRect(view, &client) || !ClientToScreen(view, &origin) || client.right <= 0
            || client.bottom <= 0)
            return false;
        if (client.right != width || client.bottom != height)
            Resize(client.right, client.bottom);
        if (!image.bitmap)
            return false;
        bool ok = BitBlt(image.dc, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        return ok;
    }
    void Resize(int w, int h)
    {
        Free();
        screen = GetDC(nullptr);
        if (MEMBMP_Open(&image, w, h, screen)) {
            bits = image.bits;
            width = w;
            height = h;
        }
    }
    void Free()
    {
        MEMBMP_Close(&image);
        if (screen)
            ReleaseDC(nullptr, screen);
        *this = Capture {};
    }
    ~Capture() { Free(); }

    // Text on a light background; a window not painted yet is all black.
    bool HasText() const
    {
        size_t dark = 0, light = 0;
        const size_t n = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t p = bits[i];
            const uint32_t luma = ((p >> 16) & 255) * 30 + ((p >> 8) & 255) * 59 + (p & 255) * 11;
            dark += luma < 96 * 100;
            light += luma > 160 * 100;
        }
        return dark > 0 && light > n / 2;
    }
    // As a 32-bit BMP file.
    bool Save(const std::string &path) const
    {
        FILE *file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        BITMAPINFOHEADER info = {};
        info.biSize = sizeof info;
        info.biWidth = width;
        info.biHeight = -height;
        info.biPlanes = 1;
        info.biBitCount = 32;
        const DWORD bytes = static_cast<DWORD>(width) * height * 4;
        BITMAPFILEHEADER head = {};
        head.bfType = 0x4d42;
        head.bfOffBits = sizeof head + sizeof info;
        head.bfSize = head.bfOffBits + bytes;
        bool ok = std::fwrite(&head, sizeof head, 1, file) == 1
            && std::fwrite(&info, sizeof info, 1, file) == 1
            && std::fwrite(bits, 1, bytes, file) == bytes;
        std::fclose(file);
        return ok;
    }
    uint64_t Hash() const
    {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
            h = (h ^ (bits[i] & 0xffffff)) * 1099511628211ull;
        return h;
    }
};

// Processor time of a thread of another process (Wine reads it from /proc).
double ThreadMs(HANDLE thread)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user))
        return -1;
    auto ms = [](const FILETIME &t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32)
                                   | t.dwLowDateTime)
            / 1e4;
    };
    return ms(kernel) + ms(user);
}

struct Times {
    double window = -1, title = -1, paint = -1, loaded = -1, cpu = -1, exited = -1;
};

bool RunOnce(const std::string &exe, const std::string &page, bool local, Times *times)
{
    if (!WriteIni()) {
        std::fprintf(stderr, "startup: cannot write the INI file\n");
        return false;
    }
    std::string dir = exe.substr(0, exe.find_last_of('\\'));
    std::string line = "\"" + exe + "\" " + (local ? "-local " : "") + "-nosplash " + page;
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const double start = Now();
    if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir.c_str(), &startup, &info)) {
        std::fprintf(stderr, "startup: cannot start %s (%lu)\n", exe.c_str(), GetLastError());
        return false;
    }
    const std::string caption = std::string("Zodevozi Vantor - [") + kTitle + "]";

    HWND frame = nullptr, view = nullptr;
    Capture capture;
    bool ok = false;
    // Window, title and first paint.
    while (Now() - start < kStartBound && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
        if (!frame && (frame = FrameOf(info.dwProcessId)) != nullptr) {
            times->window = Now() - start;
            view = FindWindowExA(frame, nullptr, kViewClass, nullptr);
        }
        if (frame && times->title < 0 && TitleShown(frame, caption))
            times->title = Now() - start;
        if (view && capture.Take(view) && capture.HasText()) {
            times->paint = Now() - start;
            ok = true;
            break;
        }
        Sleep(kPaintPoll);
    }
    // The load's end: the last time the program's thread took processor
    // time before kQuiet ms without any; confirmed when the bottom of the
    // document no longer moves.
    if (ok) {
        double used = ThreadMs(info.hThread), busyAt = Now();
        ok = false;
        while (!ok && Now() - start < kLoadBound) {
            Sleep(kCpuPoll);
            const double at = Now();
            if (times->title < 0 && TitleShown(frame, caption))
                times->title = at - start;
            const double now = ThreadMs(info.hThread);
            if (now != used) {
                used = now;
                busyAt = at;
                continue;
            }
            if (at - busyAt < kQuiet)
                continue;
            // Quiet: the bottom must stay where it is for a while.
            uint64_t bottom[2] = {0, 1};
            for (uint64_t &hash : bottom) {
                DWORD_PTR result = 0;
                SendMessageTimeoutA(view, kViewVScroll, SB_BOTTOM, 0, SMTO_NORMAL, 5000, &result);
                Sleep(kSettle);
                if (capture.Take(view))
                    hash = capture.Hash();
            }
            if (bottom[0] == bottom[1]) {
                times->loaded = busyAt - start;
                times->cpu = used;
                ok = true;
            } else {
                used = ThreadMs(info.hThread);
                busyAt = Now();
            }
        }
        if (!g_picture.empty())
            capture.Save(g_picture);
    }
    if (frame)
        PostMessageA(frame, WM_CLOSE, 0, 0);
    const double closed = Now();
    if (WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0)
        times->exited = Now() - closed;
    else
        TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return ok;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: startup EVANTOR_EXE [--runs N] [--megabytes M] [--local] "
                     "[--picture BMP] [FILE...]\n");
        return 2;
    }
    std::string exe = WindowsPath(argv[1]);
    int runs = 3;
    double megabytes = 2;
    bool local = false;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--megabytes") && i + 1 < argc)
            megabytes = std::max(0.01, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--picture") && i + 1 < argc)
            g_picture = WindowsPath(argv[++i]);
        else if (!std::strcmp(argv[i], "--local"))
            local = true;
        else
            files.push_back(WindowsPath(argv[i]));
    }
    // The default sources are Unix paths: Wine finds them on drive Z:.
    if (files.empty())
        SetCurrentDirectoryA("Z:\\");
    std::vector<const char *> names;
    for (const std::string &file : files)
        names.push_back(file.c_str());
    PageSources sources;
    if (!PAGE_LoadSources(names, &sources, false))
        return 1;
    const std::string html
        = PAGE_Make(sources, static_cast<size_t>(megabytes * 1024 * 1024), kTitle, true);
    char temp[MAX_PATH];
    DWORD got = GetTempPathA(sizeof temp, temp);
    if (got == 0 || got >= sizeof temp)
        return 1;
    const std::string page = std::string(temp) + "evantor-startup.htm";
    FILE *out = std::fopen(page.c_str(), "wb");
    if (!out || std::fwrite(html.data(), 1, html.size(), out) != html.size()) {
        std::fprintf(stderr, "startup: cannot write %s\n", page.c_str());
        return 1;
    }
    std::fclose(out);
    std::printf("page %s: %zu bytes from %zu files%s\n", page.c_str(), html.size(),
                sources.bodies.size(), local ? ", started with -local" : "");

    std::vector<double> window, title, paint, loaded, cpu, exited;
    int failed = 0;
    for (int run = 1; run <= runs; ++run) {
        Times t;
        const bool ok = RunOnce(exe, page, local, &t);
        std::printf("run %d: window %.0f ms, title %.0f ms, first paint %.0f ms, load end %.0f ms "
                    "(processor %.0f ms), exit after close %.0f ms%s\n",
                    run, t.window, t.title, t.paint, t.loaded, t.cpu, t.exited,
                    ok ? "" : " (incomplete)");
        std::fflush(stdout);
        if (!ok) {
            ++failed;
            continue;
        }
        window.push_back(t.window);
        title.push_back(t.title);
        paint.push_back(t.paint);
        loaded.push_back(t.loaded);
        cpu.push_back(t.cpu);
        exited.push_back(t.exited);
    }
    DeleteFileA(page.c_str());
    if (!paint.empty())
        std::printf("median of %zu: window %.0f ms, title %.0f ms, first paint %.0f ms, "
                    "load end %.0f ms (processor %.0f ms), exit after close %.0f ms\n",
                    paint.size(), Median(window), Median(title), Median(paint), Median(loaded),
                    Median(cpu), Median(exited));
    return failed ? 1 : 0;
}
