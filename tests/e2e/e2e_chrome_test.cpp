// End-to-end tests of the frame's chrome in the real program, with real
// mouse and key input (SendInput): URLs typed into the URL bar, the logo
// turning while a page loads from the peer, the status bar's text during a
// load and over a link, and a screenshot of the whole frame inside Wine's
// virtual desktop, kept in the build tree.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <tlhelp32.h>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kPage[] = "chrome-page.htm";
constexpr char kTitle[] = "Chrome page";
constexpr int kStatusBarId = 0x7f71;

void Type(const std::string &text)
{
    for (char c : text) {
        INPUT input[2] = {};
        for (INPUT &one : input) {
            one.type = INPUT_KEYBOARD;
            one.ki.wScan = static_cast<unsigned char>(c);
            one.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        input[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof input[0]);
        Sleep(5);
    }
    Sleep(50);
}


HWND FocusOf(HWND frame)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(frame, nullptr), &info) ? info.hwndFocus
                                                                            : nullptr;
}

bool SamePicture(const Picture &a, const Picture &b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

bool PeerWasAsked(const std::string &path)
{
    for (const std::string &request : PeerRequests())
        if (request.find("GET " + path + " ") != std::string::npos)
            return true;
    return false;
}

class Chrome : public ProgramTest {
protected:
    HWND Open(Program &program, int port)
    {
        frame_ = StartOn(program, "-nosplash " + PeerUrl(port, std::string("/file/") + kPage),
                         Caption(kTitle));
        if (!frame_)
            return nullptr;
        combo_ = UrlBarOf(frame_);
        urlBar_ = combo_ ? GetParent(combo_) : nullptr;
        edit_ = combo_ ? FindWindowExA(combo_, nullptr, "Edit", nullptr) : nullptr;
        status_ = GetDlgItem(frame_, kStatusBarId);
        return edit_ && status_ ? frame_ : nullptr;
    }

    // A click into the URL bar (twice when the first only activated the
    // frame), all its text selected and replaced by `text`.
    bool TypeUrl(const std::string &text)
    {
        for (int attempt = 0; attempt < 3 && FocusOf(frame_) != edit_; ++attempt)
            ClickWindow(edit_);
        if (FocusOf(frame_) != edit_)
            return false;
        PressKey('A', VK_CONTROL);
        Type(text);
        return WaitUntil(2000, [&] { return ControlText(edit_) == text; });
    }

    // Types the peer's path into the URL bar, presses Ctrl+Enter and answers
    // the Save As dialog with target; *body is the file once it holds at least
    // `size` bytes (or when the wait ran out).
    void SaveTypedDownload(Program &program, int port, const std::string &path,
                           const std::string &target, size_t size, std::string *body)
    {
        ASSERT_TRUE(TypeUrl(PeerUrl(port, path)));
        PressKey(VK_RETURN, VK_CONTROL);
        DeleteFileA(target.c_str());
        HWND dialog = program.WaitDialog(kLoadBound);
        ASSERT_NE(nullptr, dialog) << "no Save As dialog: " << program.Describe();
        ASSERT_TRUE(AnswerSaveDialog(dialog, target)) << "\"" << TextOf(dialog) << "\"";
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
            return ReadWholeFile(target, body) && body->size() >= size;
        })) << "the file holds " << body->size() << " bytes";
    }

    // Enter on a URL that the peer holds after its first 40 bytes until
    // the key is released; false unless the peer was asked for it.
    bool LoadHeld(int port, const std::string &key)
    {
        const std::string held = std::string("/gate/") + kPage + "?at=40&key=" + key;
        if (!TypeUrl(PeerUrl(port, held)))
            return false;
        PressKey(VK_RETURN);
        return WaitUntil(kLoadBound, [&] { return PeerWasAsked(held); });
    }

    // The logo as it is on the screen.
    bool Logo(Picture *picture)
    {
        HWND logo = FindWindowExA(urlBar_, nullptr, "Vantor_ANIMBTN", nullptr);
        return logo && CaptureView(logo, picture);
    }

    // The logo once two looks a moment apart agree.
    bool SettledLogo(Picture *picture)
    {
        return WaitUntil(2000, [&] {
            Picture first;
            if (!Logo(&first))
                return false;
            Sleep(150);
            return Logo(picture) && SamePicture(first, *picture);
        });
    }

    HWND frame_ = nullptr;
    HWND urlBar_ = nullptr;
    HWND combo_ = nullptr;
    HWND edit_ = nullptr;
    HWND status_ = nullptr;
};

// Enter opens the typed URL here, Shift+Enter in a new window, Ctrl+Enter
// downloads it; the last two leave this window's document alone.
TEST_F(Chrome, TypedUrlOpensHereInANewWindowOrAsADownload)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_NE(nullptr, Open(program, port)) << program.Describe();

    const std::string tag = GateKey("typed");
    const std::string here = "/ok/here-" + tag;
    ASSERT_TRUE(TypeUrl(PeerUrl(port, here))) << ControlText(edit_) << " focus " << FocusOf(frame_)
                                              << " edit " << edit_;
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption(here.c_str()); }))
        << TextOf(frame_);
    EXPECT_EQ(1u, program.Frames().size());
    EXPECT_EQ(frame_, FocusOf(frame_));  // Enter gave the focus back to the frame

    const std::string fresh = "/ok/new-" + tag;
    ASSERT_TRUE(TypeUrl(PeerUrl(port, fresh)));
    PressKey(VK_RETURN, VK_SHIFT);
    HWND other = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND frame : program.Frames())
            if (frame != frame_ && TextOf(frame) == Caption(fresh.c_str()))
                other = frame;
        return other != nullptr;
    })) << program.Describe();
    EXPECT_EQ(Caption(here.c_str()), TextOf(frame_));
    PostMessageA(other, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return program.Frames().size() == 1; }));

    // A body of several megabytes, so that it comes in many receives: the
    // file holds exactly the peer's bytes.
    SetForegroundWindow(frame_);
    const std::string saved = "/dated?lm=download-" + tag + "&size=3500000";
    std::string expected;
    ASSERT_TRUE(FetchFromPeer(port, saved, &expected));
    ASSERT_EQ(3500000u, expected.size());
    // A download without a file name asks where it goes.
    const std::string target = TempPath("evantor-typed-download.htm");
    std::string body;
    ASSERT_NO_FATAL_FAILURE(SaveTypedDownload(program, port, saved, target, expected.size(), &body));
    EXPECT_TRUE(PeerWasAsked(saved));
    EXPECT_TRUE(body == expected) << "the file's " << body.size() << " bytes differ";
    EXPECT_EQ(Caption(here.c_str()), TextOf(frame_));
    EXPECT_EQ(1u, program.Frames().size());
    CloseAndExpectExit(program, frame_);
    DeleteFileA(target.c_str());
}

// A binary body goes to its file in receives of up to a megabyte, handed
// over whole: 24 MB typed and saved arrive whole and in order.
TEST_F(Chrome, ABigBinaryDownloadArrivesWholeInItsFile)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_NE(nullptr, Open(program, port)) << program.Describe();
    const std::string saved =
        "/type/application/octet-stream/big-" + GateKey("binary") + ".bin?size=24000000";
    std::string expected;
    ASSERT_TRUE(FetchFromPeer(port, saved, &expected));
    ASSERT_EQ(24000000u, expected.size());
    const std::string before = TextOf(frame_);
    const std::string target = TempPath("evantor-binary-download.bin");
    std::string body;
    ASSERT_NO_FATAL_FAILURE(SaveTypedDownload(program, port, saved, target, expected.size(), &body));
    EXPECT_TRUE(body == expected) << "the file's " << body.size() << " bytes differ";
    // The page the download was typed over stays.
    EXPECT_EQ(before, TextOf(frame_));
    CloseAndExpectExit(program, frame_);
    DeleteFileA(target.c_str());
}

// The status bar's meter once a load has ended: empty (face colour), not
// left as it was.  Its right end lies four borders and a bevel inside the bar.
bool MeterLooksEmpty(HWND frame)
{
    constexpr int kStatusBarId = 0x7f71;
    HWND status = GetDlgItem(frame, kStatusBarId);
    Picture bar;
    if (!status || !CaptureView(status, &bar))
        return false;
    const int b = GetSystemMetrics(SM_CYBORDER);
    // Near its left end, where any figure above a few percent is dark.
    const int meterWidth = GetSystemMetrics(SM_CXFULLSCREEN) <= 800 ? 50 : 100;
    const int x = bar.width - 5 * b - meterWidth + 3;
    return x > 0 && Luma(bar.At(x, bar.height / 2)) > 128;
}

// While a page is held by the peer the logo turns and the status bar
// shows the load; once it has arrived the logo stands at its first picture and the
// meter is empty again.
TEST_F(Chrome, LogoTurnsAndStatusShowsTheLoadUntilItEnds)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_NE(nullptr, Open(program, port)) << program.Describe();
    // The first page's load ends a little after its caption shows.
    EXPECT_TRUE(LoadEnded(frame_)) << "status \"" << TextOf(status_) << "\"";
    Picture still;
    ASSERT_TRUE(SettledLogo(&still));
    EXPECT_EQ("", TextOf(status_));

    const std::string key = GateKey("logo");
    ASSERT_TRUE(LoadHeld(port, key));

    std::set<std::vector<uint32_t>> seen;
    WaitUntil(3000, [&] {
        Picture now;
        if (Logo(&now) && !SamePicture(now, still))
            seen.insert(now.pixels);
        return seen.size() >= 3;
    });
    EXPECT_GE(seen.size(), 3u) << "the logo did not turn while the page loaded";
    // Each picture's white surround is keyed to the button face.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const uint32_t faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    seen.insert(still.pixels);
    for (const std::vector<uint32_t> &pixels : seen) {
        Picture shown = still;
        shown.pixels = pixels;
        for (const POINT corner : {POINT{2, 2}, POINT{still.width - 3, 2}, POINT{2, still.height - 3},
                                   POINT{still.width - 3, still.height - 3}})
            EXPECT_EQ(faceRgb, shown.At(corner.x, corner.y) & 0xffffff)
                << "logo corner " << corner.x << "," << corner.y;
    }
    const std::string during = TextOf(status_);
    EXPECT_NE(std::string::npos, during.find(std::to_string(port))) << during;

    ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(status_).empty(); })) << TextOf(status_);
    Picture after;
    ASSERT_TRUE(WaitUntil(2000, [&] { return Logo(&after) && SamePicture(after, still); }))
        << "the logo did not stop at its first picture";
    EXPECT_TRUE(WaitUntil(2000, [&] { return MeterLooksEmpty(frame_); }))
        << "the status meter stayed full after the load";
    Sleep(400);
    ASSERT_TRUE(Logo(&after));
    EXPECT_TRUE(SamePicture(after, still)) << "the logo went on turning after the load";
    CloseAndExpectExit(program, frame_);
}

// Text typed into the URL bar while a page loads is still there when the
// load ends, and Enter opens it.
TEST_F(Chrome, TextTypedWhileAPageLoadsIsKeptWhenItEnds)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_NE(nullptr, Open(program, port)) << program.Describe();
    // The first page's load ends a little after its caption shows, and
    // the logo's first picture is drawn after that.
    EXPECT_TRUE(LoadEnded(frame_)) << "status \"" << TextOf(status_) << "\"";
    Picture still;
    ASSERT_TRUE(SettledLogo(&still));

    const std::string key = GateKey("typing");
    ASSERT_TRUE(LoadHeld(port, key));

    const std::string next = "/ok/typed-while-loading-" + key;
    ASSERT_TRUE(TypeUrl(PeerUrl(port, next))) << ControlText(edit_);
    ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(status_).empty(); })) << TextOf(status_);
    Sleep(300);
    EXPECT_EQ(PeerUrl(port, next), ControlText(edit_)) << "the end of the load replaced the text";
    EXPECT_EQ(edit_, FocusOf(frame_));

    PressKey(VK_RETURN);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption(next.c_str()); }))
        << TextOf(frame_);
    EXPECT_EQ(PeerUrl(port, next), ControlText(edit_));
    // The load is over once the logo stands still again.
    Picture now;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return Logo(&now) && SamePicture(now, still); }));
    Sleep(400);
    CloseAndExpectExit(program, frame_);
}

// All of the URL bar selected to be typed over stays selected when the load
// ends and the bar shows the same URL again: what is typed then replaces it
// and does not go in front of it.
TEST_F(Chrome, TextSelectedWhileAPageLoadsStaysSelectedWhenItEnds)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_NE(nullptr, Open(program, port)) << program.Describe();
    EXPECT_TRUE(LoadEnded(frame_)) << "status \"" << TextOf(status_) << "\"";

    const std::string key = GateKey("selected");
    ASSERT_TRUE(LoadHeld(port, key));
    const std::string held = ControlText(edit_);
    ASSERT_FALSE(held.empty());
    for (int attempt = 0; attempt < 3 && FocusOf(frame_) != edit_; ++attempt)
        ClickWindow(edit_);
    ASSERT_EQ(edit_, FocusOf(frame_));
    const LRESULT all = MAKELRESULT(0, held.size());
    for (int attempt = 0; attempt < 3 && SendMessageA(edit_, EM_GETSEL, 0, 0) != all; ++attempt) {
        PressKey('A', VK_CONTROL);
        WaitUntil(1000, [&] { return SendMessageA(edit_, EM_GETSEL, 0, 0) == all; });
    }
    ASSERT_EQ(all, SendMessageA(edit_, EM_GETSEL, 0, 0));

    ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(status_).empty(); })) << TextOf(status_);
    Sleep(300);
    EXPECT_EQ(held, ControlText(edit_));
    EXPECT_EQ(all, SendMessageA(edit_, EM_GETSEL, 0, 0)) << "the end of the load dropped the selection";

    const std::string next = PeerUrl(port, "/ok/typed-over-" + key);
    Type(next);
    EXPECT_TRUE(WaitUntil(2000, [&] { return ControlText(edit_) == next; })) << ControlText(edit_);
    CloseAndExpectExit(program, frame_);
}

// The Help menu opened by the keys: 1 when its last item (About) is drawn
// in black text, 0 when it is greyed, -1 when the menu did not open.  The
// first item comes up highlighted, the last never.
int AboutEnabled(DWORD process, HWND frame)
{
    SetForegroundWindow(frame);
    Sleep(200);
    PressKey('H', VK_MENU);
    std::vector<HWND> popups;
    if (!WaitUntil(kLoadBound, [&] { return !(popups = TopWindows(process, "#32768")).empty(); }))
        return -1;
    Sleep(300);
    Picture picture;
    const bool captured = CaptureView(popups.front(), &picture);
    PressKey(VK_ESCAPE);
    PressKey(VK_ESCAPE);
    WaitUntil(kExitBound, [&] { return TopWindows(process, "#32768").empty(); });
    if (!captured)
        return -1;
    int black = 0;
    for (int y = picture.height * 3 / 5; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            black += Luma(picture.At(x, y)) < 60;
    return black > 10 ? 1 : 0;
}

// Commands greyed while a page is fetched come back once it has arrived:
// About in the Help menu is greyed only during the fetch.
TEST_F(Chrome, CommandsGreyedWhileFetchingComeBack)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_NE(nullptr, Open(program, port)) << program.Describe();
    ASSERT_EQ(1, AboutEnabled(program.Id(), frame_));

    const std::string key = GateKey("greyed");
    // Held before the first byte: the window is fetching.
    const std::string held = std::string("/gate/") + kPage + "?at=0&key=" + key;
    ASSERT_TRUE(TypeUrl(PeerUrl(port, held)));
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return PeerWasAsked(held); }));
    EXPECT_EQ(0, AboutEnabled(program.Id(), frame_)) << "About is not greyed while fetching";
    ASSERT_TRUE(AskPeer(port, "/release?key=" + key));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(status_).empty(); })) << TextOf(status_);
    Sleep(300);
    EXPECT_EQ(1, AboutEnabled(program.Id(), frame_)) << "About stayed greyed";
    CloseAndExpectExit(program, frame_);
}

// An address typed past the bound is refused whole; none of it is fetched
// cut short.
TEST_F(Chrome, ATypedUrlTooLongIsRefusedNotCut)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_NE(nullptr, Open(program, port)) << program.Describe();
    const std::string path = std::string("/file/") + kPage + "?" + std::string(1100, 'q');
    ASSERT_TRUE(TypeUrl(PeerUrl(port, path)));
    PressKey(VK_RETURN);
    HWND errors = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, errors) << program.Describe();
    EXPECT_NE(std::string::npos, DialogText(errors).find("longer than 1024 characters"))
        << DialogText(errors);
    EXPECT_EQ("", RequestStarting(std::string("GET /file/") + kPage + "?q"))
        << "a cut address was fetched";
    PostMessageA(errors, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(errors); }));
    CloseAndExpectExit(program, frame_);
}

// The pointer over a link shows its URL; off the link the line empties.
TEST_F(Chrome, LinkUnderThePointerShowsItsUrl)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_NE(nullptr, Open(program, port)) << program.Describe();
    HWND view = ViewOf(frame_);
    Picture picture;
    ASSERT_TRUE(view && SettledPicture(view, &picture));
    const auto bands = TextBands(TextPixels(picture));
    ASSERT_GE(bands.size(), 2u) << BandsText(bands);

    SetForegroundWindow(frame_);
    POINT link = {30, (bands[0].first + bands[0].second) / 2};
    ClientToScreen(view, &link);
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        MouseInput(POINT{link.x + attempt, link.y});
        shown = WaitUntil(1500, [&] {
            return TextOf(status_).find("/ok/linked-target") != std::string::npos;
        });
    }
    EXPECT_TRUE(shown) << TextOf(status_);
    EXPECT_EQ(0u, TextOf(status_).find("Link: ")) << TextOf(status_);

    RECT client;
    GetClientRect(view, &client);
    POINT away = {client.right / 2, client.bottom - 10};
    ClientToScreen(view, &away);
    MouseInput(away);
    EXPECT_TRUE(WaitUntil(1500, [&] { return TextOf(status_).empty(); })) << TextOf(status_);
    CloseAndExpectExit(program, frame_);
}

// ---- The whole frame inside a virtual desktop --------------------------------------

std::vector<DWORD> ChildrenOf(DWORD parent)
{
    std::vector<DWORD> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == parent)
            children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

void Kill(DWORD id)
{
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, kExitBound);
        CloseHandle(process);
    }
}

bool SaveBmp(const Picture &picture, const std::string &path)
{
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = picture.width;
    info.biHeight = -picture.height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    const DWORD bytes = static_cast<DWORD>(picture.pixels.size() * 4);
    file.bfType = 0x4d42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + bytes;
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out) == 1
        && std::fwrite(&info, sizeof info, 1, out) == 1
        && std::fwrite(picture.pixels.data(), 1, bytes, out) == bytes;
    return std::fclose(out) == 0 && ok;
}

TEST_F(Chrome, WholeFrameInAVirtualDesktopIsKeptAsAPicture)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string path = "/file/" + std::string(kPage) + "?shot=" + GateKey("shot");
    const std::string exe = ProgramPath();
    std::string line = "explorer.exe /desktop=evantorshot,1024x768 \"" + exe + "\" -nosplash "
        + PeerUrl(port, path);
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const std::string dir = exe.substr(0, exe.find_last_of('\\'));
    ASSERT_TRUE(CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.c_str(), &startup, &info))
        << GetLastError();
    CloseHandle(info.hThread);

    // Its windows live on another desktop: the peer's log and the screen
    // tell when the page is there.
    EXPECT_TRUE(WaitUntil(kStartBound, [&] { return PeerWasAsked(path); }));
    Picture shot, before;
    const auto capture = [&](Picture *picture) {
        HDC screen = GetDC(nullptr);
        picture->width = 1024;
        picture->height = 768;
        picture->pixels.assign(1024 * 768, 0);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 1024;
        bi.bmiHeader.biHeight = -768;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void *bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool ok = false;
        if (memory && bitmap) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            ok = BitBlt(memory, 0, 0, 1024, 768, screen, 0, 0, SRCCOPY) != 0;
            GdiFlush();
            const uint32_t *p = static_cast<const uint32_t *>(bits);
            for (size_t i = 0; i < picture->pixels.size(); ++i)
                picture->pixels[i] = p[i] & 0xffffff;
            SelectObject(memory, old);
        }
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return ok;
    };
    WaitUntil(kLoadBound, [&] {
        if (!capture(&shot))
            return false;
        const bool settled = SamePicture(shot, before);
        before = shot;
        if (!settled)
            Sleep(300);
        return settled;
    });
    const std::string out = WindowsPath(Env("EVANTOR_PEER_STATE") + "/../../frame-shot.bmp");
    EXPECT_TRUE(SaveBmp(shot, out)) << out;

    // The frame's caption bar runs across its top in the caption colour;
    // its status bar sits at the bottom of its 640 by 480 pixels.
    const uint32_t caption = GetSysColor(COLOR_ACTIVECAPTION);
    const uint32_t wanted = ((caption & 0xff) << 16) | (caption & 0xff00) | ((caption >> 16) & 0xff);
    int captionPixels = 0;
    for (int x = kFrameX + 30; x < kFrameX + kFrameWidth - 80; ++x)
        for (int y = kFrameY; y < kFrameY + 20; ++y)
            captionPixels += shot.At(x, y) == wanted;
    EXPECT_GT(captionPixels, 100) << "no caption at the frame's top; see " << out;

    for (DWORD child : ChildrenOf(info.dwProcessId))
        Kill(child);
    Kill(info.dwProcessId);
    CloseHandle(info.hProcess);
}

}  // namespace
#endif
