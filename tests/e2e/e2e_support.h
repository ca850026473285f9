// What the end-to-end tests share: starting the real evantor.exe in this
// Wine session with a fresh INI file, finding its windows, the local HTTP
// peer, and capturing the view from the screen to look at its pixels.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

constexpr char kFrameClass[] = "Vantor_Frame";
constexpr char kViewClass[] = "Vantor_HTML";
// The hidden application window (the task bar's entry).
constexpr char kHiddenClass[] = "Vantor_Hidden";
constexpr char kCaptionPrefix[] = "Zodevozi Vantor - [";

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

std::string Env(const char *name);
// Wine maps the Unix root as drive Z:.
std::string WindowsPath(const std::string &path);
std::string UrlPath(const std::string &windowsPath);
std::string ProgramPath();
std::string FixturePath(const char *name);
bool ReadWholeFile(const std::string &path, std::string *text);
bool WriteWholeFile(const std::string &path, const std::string &text);
// A name in the temporary directory.
std::string TempPath(const char *name);
// The HTTP peer's port, 0 when it is not running.
int PeerPort();
std::string PeerUrl(int port, const std::string &path);
// One GET to the peer; true when it answered 200.
bool AskPeer(int port, const std::string &path);
// The same, with the body of the answer (after its header) in *body.
bool FetchFromPeer(int port, const std::string &path, std::string *body);
// A key for the peer's gates that no earlier run used (Wine reuses
// process ids).
std::string GateKey(const char *what);
// A fresh INI in the Windows directory: the frame's place and size fixed,
// nothing left from an earlier start.
// `extra` is appended as it is (more sections).
void WriteIni(int x, int y, int width, int height, const std::string &extra = "");
void WriteFreshIni();
bool WaitUntil(DWORD bound, const std::function<bool()> &done);

// Names the file in a Save As dialog of the program and presses OK: false
// when the dialog shows no file name box.
bool AnswerSaveDialog(HWND dialog, const std::string &path);
// What a control of another process holds, asked of the control (its
// window text kept by the system is not its contents).
std::string ControlText(HWND control);

// ---- Windows of another process --------------------------------------------------

std::string ClassOf(HWND window);
std::string TextOf(HWND window);
// The visible top-level windows of a process, of one class (empty: any).
std::vector<HWND> TopWindows(DWORD process, const std::string &className);
std::vector<HWND> FramesOf(DWORD process);
// The process's hidden application window, NULL when there is none.
HWND AppWindowOf(DWORD process);
// Message boxes and other dialogs of the process.
std::vector<HWND> DialogsOf(DWORD process);
// The process's Errors window, NULL when it is not open.
HWND ErrorsWindowOf(DWORD process);
// The texts of a dialog's static and edit controls.
std::string DialogText(HWND dialog);
// True once the window's thread takes messages again (within the bound).
bool Responsive(HWND window);
HWND ViewOf(HWND frame);
// The URL bar's combo box in the frame's toolbar, NULL when there is none.
HWND UrlBarOf(HWND frame);
// True once the frame's status bar is empty again (the load has ended)
// within the bound.
bool LoadEnded(HWND frame, DWORD bound = kLoadBound);
std::string Caption(const char *title);
// The modules of a process in lower case ("wsock32.dll"); empty when the
// list cannot be had.
std::vector<std::string> ModulesOf(DWORD process);
bool HasModule(const std::vector<std::string> &modules, const char *name);

// ---- The program -----------------------------------------------------------------

// One start of evantor.exe; whatever still runs at the end is closed, and
// killed when it does not end within the bound.
class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program() { Stop(); }

    bool Start(const std::string &arguments);
    DWORD Id() const { return info_.dwProcessId; }
    bool Running() const
    {
        return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
    }
    // True when the program ended within the bound; its exit code in *code.
    bool WaitExit(DWORD bound, DWORD *code);
    std::vector<HWND> Frames() const { return FramesOf(Id()); }
    std::vector<HWND> Dialogs() const { return DialogsOf(Id()); }
    HWND AppWindow() const { return AppWindowOf(Id()); }
    // The first frame of the process, NULL when none came within the bound.
    HWND WaitFrame(DWORD bound = kStartBound) const;
    // The first dialog of the process, NULL when none came within the bound.
    HWND WaitDialog(DWORD bound) const;
    // What the process shows, for failure messages.
    std::string Describe() const;
    void Stop();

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
// context cannot be read here, the screen can), cut at the screen's right
// and bottom edges.
bool CaptureView(HWND view, Picture *picture);
int Luma(uint32_t pixel);
// The picture's most common colour.
uint32_t Background(const Picture &picture);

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

TextMap TextPixels(const Picture &picture);
// Runs of rows that hold text, top to bottom: {first row, end row}.
std::vector<std::pair<int, int>> TextBands(const TextMap &map);
std::string BandsText(const std::vector<std::pair<int, int>> &bands);
// The view's picture once it holds text (unless `needText` is false) and
// has stopped changing (two captures alike, kStable apart), within the
// bound; false otherwise.
bool SettledPicture(HWND view, Picture *picture, DWORD bound = kLoadBound, bool needText = true);
// Writes the picture as a PPM file of that name in the temporary
// directory, for a look after a failure; the path (empty when it could
// not be written).
std::string SavePicture(const Picture &picture, const char *name);

// ---- Real input (SendInput, which Wine delivers as the hardware's) ---------------

// A mouse event at a screen point (the pointer moves there with it): flags
// MOUSEEVENTF_*, data the wheel's turn.
void MouseInput(POINT at, DWORD flags = 0, DWORD data = 0);
// A left click at a screen point, and in the middle of a window.
void ClickAt(POINT at);
void ClickWindow(HWND window);
// A left click at a screen point with a modifier key (VK_CONTROL, VK_SHIFT)
// held.  The pointer goes there first: when it enters a window without the
// key, Wine takes the modifiers' state from the X server, where no
// SendInput key is down, and lets the key go before the click.
void ClickAtWith(POINT at, WORD modifier);
// Once the view's picture has settled, the screen point 20 pixels into the
// first line of text it shows (a link there on most test pages), and a
// click there with Ctrl held when asked; false when the view shows no text.
bool FirstLinePoint(HWND view, POINT *at);
bool ClickFirstLine(HWND view, bool control = false);
// The same for the view's line of text of that index from the top (0 the
// first); false when it shows fewer lines.
bool LinePoint(HWND view, size_t line, POINT *at);
bool ClickLine(HWND view, size_t line, bool control = false);
// A key going down or up, and a key pressed and let go with a modifier
// (VK_SHIFT, VK_CONTROL) held, if any.
void KeyInput(WORD key, bool up);
void PressKey(WORD key, WORD modifier = 0);
// The key pressed until `done` holds, up to three times, each given `bound`
// ms: a window that has just come forward gets the display's keyboard a
// moment later (longer on a busy machine), and a key before then is lost.
bool PressKeyUntil(WORD key, WORD modifier, DWORD bound, const std::function<bool()> &done);
// Letters, digits and blanks typed as their keys.
void TypeText(const char *text);
// Any printable text typed as the keyboard layout's keys, with Shift where
// a character needs it (":" "\\" "/" "." "_" ...); false when a character
// has no key.
bool TypeKeys(const char *text);

// ---- The HTTP peer's log ------------------------------------------------------------

// Every request the peer has logged (request line, header and body each).
std::vector<std::string> PeerRequests();
// The first logged request that starts with the text, "" when none.
std::string RequestStarting(const std::string &start);
// How many logged requests are "GET path HTTP/1.0".
int RequestsFor(const std::string &path);

// ---- The fixture -----------------------------------------------------------------

// Every test has the desktop to itself and starts with a fresh INI file.
class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Starts the program and waits for its frame and the caption.
    HWND StartOn(Program &program, const std::string &arguments, const std::string &caption);
    // The program started (without a splash) on a fixture page of the HTTP
    // peer, shown; its frame, or NULL after a failure.
    HWND StartOnPage(Program &program, const char *file, const char *title);
    // WM_CLOSE to the frame ends the program with exit code 0.
    void CloseAndExpectExit(Program &program, HWND frame);
};

}  // namespace e2e
