// The frame's chrome on real windows under Wine: the status bar's panels,
// meter and progress notices, the URL bar's list of typed URLs, push
// buttons and the logo, and what a busy frame still takes.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/hash.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/thread.h"
#include "core/window.h"
#include "tests/ui/framechrome.h"
#include "ui/app.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/statusbar.h"
#include "ui/toolbar.h"
#include "ui/view.h"

namespace {

void Pump()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Pumps this thread's messages until `done` holds or the bound passes.
template <typename Done>
bool PumpUntil(DWORD bound, Done done)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (done())
            return true;
        if (GetTickCount() - start > bound)
            return false;
        Sleep(10);
    }
}

// A left click at a screen point, as the mouse sends it.
void ClickScreen(POINT at)
{
    const int width = GetSystemMetrics(SM_CXSCREEN) - 1;
    const int height = GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT input[3] = {};
    for (INPUT &i : input) {
        i.type = INPUT_MOUSE;
        i.mi.dx = width > 0 ? at.x * 65535 / width : 0;
        i.mi.dy = height > 0 ? at.y * 65535 / height : 0;
        i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(3, input, sizeof(INPUT));
}

POINT MiddleOf(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Makes the top-level window the foreground window: asked for first, then
// clicked where nothing else of it lies, as a user would; false when it
// still is not.
bool MakeForeground(HWND window, POINT click)
{
    SetForegroundWindow(window);
    if (PumpUntil(1000, [&] { return GetForegroundWindow() == window; }))
        return true;
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ClickScreen(click);
    return PumpUntil(2000, [&] { return GetForegroundWindow() == window; });
}

struct PanelCase {
    int width, height, b;
    RECT textOuter, textInner, meterInner;
};

TEST(StatusBar, PanelsFollowTheBarsSize)
{
    const PanelCase cases[] = {
        // A 22-pixel bar: the text panel spans y 4 to 19 (inner 5 to 18).
        {500, 22, 1, {4, 4, 390, 19}, {5, 5, 389, 18}, {395, 5, 495, 18}},
        {1000, 44, 2, {8, 8, 880, 38}, {10, 10, 878, 36}, {890, 10, 990, 36}},
        // Too narrow: the text panel keeps 40b and ends where it must,
        // partly outside the bar.
        {110, 22, 1, {-42, 4, 0, 19}, {-41, 5, -1, 18}, {5, 5, 105, 18}},
    };
    for (const PanelCase &c : cases) {
        StatusPanel text, meter;
        STATBAR_Layout(c.width, c.height, c.b, 100, &text, &meter);
        SCOPED_TRACE(c.width);
        EXPECT_TRUE(EqualRect(&c.textOuter, &text.outer)) << text.outer.left;
        EXPECT_TRUE(EqualRect(&c.textInner, &text.inner)) << text.inner.left;
        EXPECT_TRUE(EqualRect(&c.meterInner, &meter.inner)) << meter.inner.left;
    }
}

TEST(StatusBar, MeterClearsOnlyWhenItGoesDown)
{
    struct Case {
        int last, percent;
        LONG filledRight;
        LONG clearedLeft;  // -1: nothing cleared
    };
    const RECT inner = {10, 5, 110, 18};
    const Case cases[] = {
        {80, 30, 40, 40}, {30, 80, 90, -1}, {50, 0, 10, 10}, {0, 0, 10, -1},
        {20, 250, 110, -1}, {100, -5, 10, 10},
    };
    for (const Case &c : cases) {
        RECT filled, cleared;
        STATBAR_MeterSpans(inner, c.last, c.percent, &filled, &cleared);
        SCOPED_TRACE(std::to_string(c.last) + " -> " + std::to_string(c.percent));
        EXPECT_EQ(inner.left, filled.left);
        EXPECT_EQ(c.filledRight, filled.right);
        if (c.clearedLeft < 0) {
            EXPECT_TRUE(IsRectEmpty(&cleared));
        } else {
            EXPECT_EQ(c.clearedLeft, cleared.left);
            EXPECT_EQ(inner.right, cleared.right);
        }
    }
}

std::vector<std::string> g_notices;
void RecordNotice(BrowserWindow *, const char *text, int percent)
{
    g_notices.push_back(std::string(text) + "," + std::to_string(percent));
}

// A DDE listener hears every figure, in 64-bit arithmetic (repeats are
// dropped by the DDE client), and the window's own bar draws nothing for it.
TEST(StatusBar, ListenerHearsTheFigures)
{
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DDE_LOAD);
    ASSERT_NE(nullptr, window);
    window->ddeSerial = 7;
    WIN_SetProgressServer(window, "LISTENER");
    g_notices.clear();
    STATBAR_SetProgressSender(RecordNotice);
    StatusHooks hooks = {};
    hooks.redrawLine = STATBAR_Redraw;
    PROG_SetHooks(&hooks);
    ASSERT_EQ(0, PROG_Push(window, PROG_LEVEL_BUSY, "Fetching"));
    PROG_SetRange(window, 0, 100, 50000000);  // 50 MB
    window->statusTop->position = 30000000;
    for (int i = 0; i < 3; ++i)
        STATBAR_SetProgress(window, 0);
    STATBAR_Redraw(window);
    PROG_SetText(window, -1, "Fetching more");
    window->statusTop->position = 40000000;
    STATBAR_SetProgress(window, 0);
    PROG_SetHooks(nullptr);
    STATBAR_SetProgressSender(nullptr);
    const std::vector<std::string> expected = {"Fetching,0", "Fetching,60", "Fetching,60",
                                               "Fetching,60", "Fetching,60",
                                               "Fetching more,60", "Fetching more,80"};
    EXPECT_EQ(expected, g_notices);
    PROG_FreeAll(window);
    WIN_FreeRecord(window);
}

TEST(StatusBar, OverrideHidesTheBusyTextUntilEmptied)
{
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DDE_LOAD);
    ASSERT_NE(nullptr, window);
    ASSERT_EQ(0, PROG_Push(window, PROG_LEVEL_PARTS, "Loading Images"));
    EXPECT_STREQ("Loading Images", STATBAR_CurrentText(window));
    STATBAR_SetText(window, "Link: http://host.example/");
    EXPECT_STREQ("Link: http://host.example/", STATBAR_CurrentText(window));
    const std::string longText(400, 'x');
    STATBAR_SetText(window, longText.c_str());
    EXPECT_EQ(std::string(255, 'x'), STATBAR_CurrentText(window));
    STATBAR_SetText(window, "");
    EXPECT_STREQ("Loading Images", STATBAR_CurrentText(window));
    PROG_FreeAll(window);
    WIN_FreeRecord(window);
}

// ---- URL bar's typed URLs ---------------------------------------------------------

std::vector<std::string> Items(HWND combo)
{
    std::vector<std::string> items;
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256] = {};
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

TEST(UrlBar, RecentListKeepsNewestFirstWithoutRepeatsUpToItsCap)
{
    HWND combo = CreateWindowExA(0, "COMBOBOX", "", CBS_DROPDOWN | WS_VSCROLL, 0, 0, 200, 100,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, combo);
    URLBAR_AddToList(combo, "http://a.example/");
    URLBAR_AddToList(combo, "http://b.example/");
    URLBAR_AddToList(combo, "");
    URLBAR_AddToList(combo, nullptr);
    URLBAR_AddToList(combo, "http://a.example/");
    URLBAR_AddToList(combo, "HTTP://A.example/");  // another URL: case counts
    EXPECT_EQ((std::vector<std::string>{"HTTP://A.example/", "http://a.example/",
                                        "http://b.example/"}),
              Items(combo));

    for (int i = 0; i < URLBAR_RECENT_MAX + 5; ++i)
        URLBAR_AddToList(combo, ("http://host.example/" + std::to_string(i)).c_str());
    const std::vector<std::string> items = Items(combo);
    ASSERT_EQ(static_cast<size_t>(URLBAR_RECENT_MAX), items.size());
    EXPECT_EQ("http://host.example/" + std::to_string(URLBAR_RECENT_MAX + 4), items.front());
    EXPECT_EQ("http://host.example/5", items.back());
    DestroyWindow(combo);
}

// ---- Push buttons and the logo ----------------------------------------------------

std::vector<WPARAM> g_commands;
LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_commands.push_back(wParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_app.instance = GetModuleHandleA(nullptr);
        ASSERT_NE(0, RegisterFrameClasses());
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RecorderProc;
        wc.hInstance = g_app.instance;
        wc.lpszClassName = "ChromeTestRecorder";
        RegisterClassA(&wc);
        frame_ = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 300, 200, nullptr, nullptr, g_app.instance, nullptr);
        ASSERT_NE(nullptr, frame_);
        window_ = WIN_NewRecord(WIN_KIND_DDE_LOAD);
        ASSERT_NE(nullptr, window_);
        window_->frame = frame_;
        g_commands.clear();
    }
    void TearDown() override
    {
        WIN_FreeRecord(window_);
        DestroyWindow(frame_);
    }
    // A point of the frame's client area that no button covers.
    POINT EmptySpot() const
    {
        POINT p = {250, 150};
        ClientToScreen(frame_, &p);
        return p;
    }
    HWND frame_ = nullptr;
    BrowserWindow *window_ = nullptr;
};

LPARAM At(int x, int y)
{
    return MAKELPARAM(x, y);
}

TEST_F(ButtonTest, ReleasingOutsideSendsNothingComingBackInSendsTheCommand)
{
    HWND button = PUSHBTN_Create(window_, frame_, 10, 27, 20492, 20493, 20494, 24, 24);
    ASSERT_NE(nullptr, button);
    struct Step {
        UINT message;
        int x, y;
        int face;  // 0 up, 1 down
    };
    const Step outAndUp[] = {
        {WM_LBUTTONDOWN, 5, 5, 1}, {WM_MOUSEMOVE, 40, 5, 0}, {WM_LBUTTONUP, 40, 5, 0}};
    const Step outAndBack[] = {{WM_LBUTTONDOWN, 5, 5, 1}, {WM_MOUSEMOVE, 40, 5, 0},
                               {WM_MOUSEMOVE, 6, 6, 1}, {WM_LBUTTONUP, 6, 6, 0}};
    // Moves count only while the button's frame is the foreground window.
    ASSERT_TRUE(MakeForeground(frame_, EmptySpot()));
    for (const auto &steps : {std::vector<Step>(std::begin(outAndUp), std::end(outAndUp)),
                              std::vector<Step>(std::begin(outAndBack), std::end(outAndBack))}) {
        g_commands.clear();
        for (const Step &step : steps) {
            SendMessageA(button, step.message, step.message == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                         At(step.x, step.y));
            EXPECT_EQ(step.face, PUSHBTN_Face(button)) << step.message << " at " << step.x;
        }
        const std::vector<WPARAM> sent = steps.size() == 3 ? std::vector<WPARAM>{}
                                                           : std::vector<WPARAM>{27};
        EXPECT_EQ(sent, g_commands);
    }
    // The edges are outside.
    EXPECT_FALSE(PUSHBTN_Inside(0, 5, 26, 26));
    EXPECT_FALSE(PUSHBTN_Inside(26, 5, 26, 26));
    EXPECT_TRUE(PUSHBTN_Inside(25, 25, 26, 26));
}

TEST_F(ButtonTest, DisabledButtonIgnoresClicksUntilEnabled)
{
    HWND button = PUSHBTN_Create(window_, frame_, 10, 43, 20507, 20508, 0, 24, 24);
    ASSERT_NE(nullptr, button);
    TBAR_EnableButton(button, 0);
    EXPECT_EQ(2, PUSHBTN_Face(button));
    EXPECT_TRUE(IsWindowEnabled(button));  // only the record changes
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    SendMessageA(button, WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_TRUE(g_commands.empty());
    EXPECT_NE(button, GetCapture());
    TBAR_EnableButton(button, 1);
    EXPECT_EQ(0, PUSHBTN_Face(button));
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    SendMessageA(button, WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_EQ(std::vector<WPARAM>{43}, g_commands);
}

TEST_F(ButtonTest, DestroyingTheHoveredButtonForgetsTheHover)
{
    HWND button = PUSHBTN_Create(window_, frame_, 10, 15, 20483, 20484, 20485, 24, 24);
    ASSERT_NE(nullptr, button);
    ASSERT_TRUE(MakeForeground(frame_, EmptySpot()));
    SendMessageA(button, WM_MOUSEMOVE, 0, At(5, 5));
    ASSERT_EQ(button, PUSHBTN_Hovered());
    DestroyWindow(button);
    EXPECT_EQ(nullptr, PUSHBTN_Hovered());
    // A new button shows its help again (the hover was not left stale).
    HWND other = PUSHBTN_Create(window_, frame_, 10, 16, 20510, 20511, 20512, 24, 24);
    SendMessageA(other, WM_MOUSEMOVE, 0, At(5, 5));
    EXPECT_EQ(other, PUSHBTN_Hovered());
    DestroyWindow(other);
}

TEST_F(ButtonTest, LogoStartsAndStopsOnce)
{
    HWND logo = TBAR_CreateAnimButton(frame_, 100, ANIMBTN_FIRST_BITMAP);
    ASSERT_NE(nullptr, logo);
    EXPECT_EQ(0, TBAR_AnimStart(logo));
    EXPECT_EQ(1, TBAR_AnimStart(logo));
    const DWORD until = GetTickCount() + 2000;
    MSG message;
    while (TBAR_AnimFrame(logo) == 0 && GetTickCount() < until) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        else
            Sleep(10);
    }
    EXPECT_NE(0, TBAR_AnimFrame(logo));
    EXPECT_EQ(1, TBAR_AnimStop(logo));
    EXPECT_EQ(0, TBAR_AnimFrame(logo));
    EXPECT_EQ(0, TBAR_AnimStop(logo));
    EXPECT_EQ(0, TBAR_AnimFrame(logo));
    DestroyWindow(logo);
}

// ---- A busy frame -------------------------------------------------------------------

int Idle(BrowserWindow *, int, void **)
{
    return THR_FINISHED;
}

// The commands that reach a frame, and its own procedure, which takes all
// of them but Open URL (whose prompt is not the concern here).
std::vector<int> g_frameCommands;
WNDPROC g_frameProc;
LRESULT CALLBACK CommandRecorder(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        g_frameCommands.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == 3)
            return 0;
    }
    return CallWindowProcA(g_frameProc, frame, message, wParam, lParam);
}

// While a page is fetched only Esc and Stop respond: the menu bar answers
// HTERROR, Tab leaves the focus alone, a click on another button is eaten,
// and a click on Stop (real mouse input) stops the load as Esc does.
TEST(BusyFrame, OnlyEscAndStopWorkAtLevelThree)
{
    THR_Init();
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    ASSERT_NE(0, RegisterFrameClasses());
    // As start-up does: the Stop button is a push button enabled by its record.
    StatusHooks hooks = {};
    hooks.enableLinked = [](BrowserWindow *, HWND button, int on) { TBAR_EnableButton(button, on); };
    PROG_SetHooks(&hooks);
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_NE(nullptr, window);
    ASSERT_NE(0, FRAME_Create(window));
    SetWindowPos(window->frame, HWND_TOP, 20, 20, 500, 300, SWP_SHOWWINDOW);
    ASSERT_NE(nullptr, window->toolbar);
    ASSERT_NE(nullptr, window->statusBar);
    ASSERT_NE(nullptr, window->buttons);
    HWND openUrl = window->buttons[0];
    HWND stop = window->linkedWindow;
    ASSERT_NE(nullptr, openUrl);
    ASSERT_NE(nullptr, stop);
    ASSERT_EQ(window->buttons[11], stop);
    g_frameCommands.clear();
    g_frameProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        window->frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CommandRecorder)));

    RECT frameRect;
    GetWindowRect(window->frame, &frameRect);
    const POINT menu = {frameRect.left + 20,
                        frameRect.top + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME)
                            + GetSystemMetrics(SM_CYMENU) / 2};
    auto hitAt = [&](POINT p) {
        return SendMessageA(window->frame, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    };
    EXPECT_EQ(HTMENU, hitAt(menu));
    EXPECT_EQ(0, PUSHBTN_IsEnabled(stop));
    const POINT status = MiddleOf(window->statusBar);
    ASSERT_TRUE(MakeForeground(window->frame, status));

    // The busy state of a fetch: a load thread and a status frame at level 3.
    auto fetch = [&] {
        ASSERT_NE(nullptr, THR_Create(Idle, nullptr, window));
        ASSERT_EQ(0, PROG_Push(window, PROG_LEVEL_BUSY, "Fetching"));
    };
    fetch();
    EXPECT_EQ(HTERROR, hitAt(menu));
    EXPECT_EQ(HTCAPTION, hitAt(POINT{frameRect.left + 60, frameRect.top + 5}));
    EXPECT_EQ(1, PUSHBTN_IsEnabled(stop));
    EXPECT_EQ(1, PUSHBTN_IsEnabled(openUrl));
    SetFocus(window->frame);
    SendMessageA(window->frame, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_FALSE(GDOC_FocusInToolbar(window));

    ClickScreen(MiddleOf(openUrl));
    PumpUntil(500, [] { return !g_frameCommands.empty(); });
    EXPECT_TRUE(g_frameCommands.empty()) << "a click on Open URL came through: "
                                         << g_frameCommands.front();
    EXPECT_TRUE(THR_OwnerHasThreads(window));

    g_frameCommands.clear();
    ClickScreen(MiddleOf(stop));
    EXPECT_TRUE(PumpUntil(2000, [&] { return !THR_OwnerHasThreads(window); }))
        << "the click on Stop did not stop the load";
    EXPECT_EQ(std::vector<int>{43}, g_frameCommands);
    PROG_Pop(window);

    fetch();
    SendMessageA(window->frame, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(THR_OwnerHasThreads(window));
    PROG_Pop(window);

    EXPECT_EQ(HTMENU, hitAt(menu));
    SendMessageA(window->frame, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(GDOC_FocusInToolbar(window));

    SetWindowLongPtrA(window->frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameProc));
    PROG_SetHooks(nullptr);
    Plan_close(window);
    MSG message;
    PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    g_app.exiting = 0;
}

DWORD g_barClock;
DWORD BarClock()
{
    return g_barClock;
}

std::string BarText(const BrowserWindow *window)
{
    char text[300] = "";
    GetWindowTextA(window->statusBar, text, sizeof text);
    return text;
}

// A browser window shown without taking the focus, its status bar on the
// test's clock from `clock`.
void OpenBarWindow(BrowserWindow **window, DWORD clock)
{
    THR_Init();
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    ASSERT_NE(0, RegisterFrameClasses());
    *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_NE(nullptr, *window);
    ASSERT_NE(0, FRAME_Create(*window));
    ShowWindow((*window)->frame, SW_SHOWNOACTIVATE);
    STATBAR_SetClock(BarClock);
    g_barClock = clock;
}

void CloseBarWindow(BrowserWindow *window)
{
    STATBAR_SetClock(nullptr);
    Plan_close(window);
    MSG message;
    PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    g_app.exiting = 0;
}

// A page of many pictures changes the status text hundreds of times a
// second: a change after a quiet spell shows at once, the ones right after
// it are drawn together, the last one, when 100 ms have passed.
TEST(StatusBar, ABurstOfChangesIsDrawnOnceItsGapIsOver)
{
    BrowserWindow *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenBarWindow(&window, 100000));
    STATBAR_SetText(window, "Fetching image 1");
    EXPECT_EQ("Fetching image 1", BarText(window));
    g_barClock += 10;
    STATBAR_SetText(window, "Receiving image 1");
    STATBAR_SetProgress(window, 40);
    STATBAR_SetText(window, "Fetching image 2");
    EXPECT_EQ("Fetching image 1", BarText(window)) << "a change inside the gap was drawn at once";
    EXPECT_TRUE(PumpUntil(3000, [&] { return BarText(window) == "Fetching image 2"; }))
        << "the last change of the burst was never drawn: " << BarText(window);
    g_barClock += 1000;
    STATBAR_SetText(window, "Link: http://host.example/");
    EXPECT_EQ("Link: http://host.example/", BarText(window));
    // A load's first status frame redraws the meter, then the text: one
    // change, so the text shows at once too, not when the gap is over.
    g_barClock += 1000;
    STATBAR_SetText(window, "");
    g_barClock += 1000;
    ASSERT_EQ(0, PROG_Push(window, PROG_LEVEL_BUSY, "Accessing URL: ftp://host.example/"));
    STATBAR_SetProgress(window, 0);
    STATBAR_Redraw(window);
    EXPECT_EQ("Accessing URL: ftp://host.example/", BarText(window))
        << "the bar showed no load while one ran";
    PROG_FreeAll(window);
    CloseBarWindow(window);
}

COLORREF MeterPixel(const BrowserWindow *window)
{
    RECT client;
    GetClientRect(window->statusBar, &client);
    StatusPanel text, meter;
    STATBAR_Layout(client.right, client.bottom, APP_BorderHeight(), g_app.smallScreen ? 50 : 100,
                   &text, &meter);
    HDC dc = GetDC(window->statusBar);
    const COLORREF pixel =
        GetPixel(dc, meter.inner.left + 2, (meter.inner.top + meter.inner.bottom) / 2);
    ReleaseDC(window->statusBar, dc);
    return pixel;
}

// At the end of a load the meter is hidden (-1): drawn empty, not left full.
TEST(StatusBar, TheMeterEmptiesWhenTheLoadEnds)
{
    BrowserWindow *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenBarWindow(&window, 200000));
    UpdateWindow(window->frame);
    STATBAR_SetProgress(window, 100);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), MeterPixel(window));
    g_barClock += 1000;
    STATBAR_SetProgress(window, -1);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), MeterPixel(window)) << "the meter stayed full";
    // Within the gap too: the hidden meter is drawn when the gap is over.
    g_barClock += 1000;
    STATBAR_SetProgress(window, 100);
    g_barClock += 10;
    STATBAR_SetProgress(window, -1);
    EXPECT_TRUE(PumpUntil(3000, [&] { return MeterPixel(window) == GetSysColor(COLOR_BTNFACE); }))
        << "the meter stayed full";
    CloseBarWindow(window);
}

bool QuitWasPosted()
{
    MSG message;
    return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

// A window-less DDE load keeps the program after its last frame closes;
// the loop ends when that load's record goes.
TEST(LastFrame, WindowlessLoadKeepsTheProgramUntilItEnds)
{
    THR_Init();
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    ASSERT_NE(0, RegisterFrameClasses());
    QuitWasPosted();
    BrowserWindow *load = WIN_NewRecord(WIN_KIND_DDE_LOAD);
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(load && window);
    ASSERT_NE(0, FRAME_Create(window));
    Plan_close(window);
    EXPECT_FALSE(QuitWasPosted());
    Plan_close(load);
    EXPECT_TRUE(QuitWasPosted());
    g_app.exiting = 0;
}

// What the Save As dialog showed, read off the real dialog by a second
// thread that then answers it: the filter it chose (0-based) and, with a
// name, OK on that name in filter `choose`; else Cancel.
struct DialogAnswer {
    int choose = -1;
    std::string name;
    int shownFilter = -2;  // -2: no dialog came
    std::string caption;
};

BOOL CALLBACK FindDialogOfThisProcess(HWND window, LPARAM data)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::string(name) == "#32770") {
        *reinterpret_cast<HWND *>(data) = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindOwnDialog()
{
    HWND found = nullptr;
    EnumWindows(FindDialogOfThisProcess, reinterpret_cast<LPARAM>(&found));
    return found;
}

DWORD WINAPI AnswerDialog(void *data)
{
    auto *answer = static_cast<DialogAnswer *>(data);
    constexpr int kFilterCombo = 0x470, kNameCombo = 0x47c, kNameEdit = 0x480;
    HWND dialog = nullptr;
    HWND filters = nullptr;
    for (int i = 0; i < 1000 && !filters; ++i) {
        Sleep(10);
        dialog = FindOwnDialog();
        filters = dialog ? GetDlgItem(dialog, kFilterCombo) : nullptr;
    }
    if (!filters)
        return 0;
    // Let the dialog finish setting itself up before it is read.
    Sleep(500);
    char caption[256] = "";
    GetWindowTextA(dialog, caption, sizeof caption);
    answer->caption = caption;
    answer->shownFilter = static_cast<int>(SendMessageA(filters, CB_GETCURSEL, 0, 0));
    if (answer->name.empty() || answer->choose < 0) {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    SendMessageA(filters, CB_SETCURSEL, static_cast<WPARAM>(answer->choose), 0);
    // As the list tells its dialog when the user picks an entry.
    for (WORD notice : {CBN_SELCHANGE, CBN_SELENDOK})
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kFilterCombo, notice),
                     reinterpret_cast<LPARAM>(filters));
    HWND name = GetDlgItem(dialog, kNameCombo);
    if (!name)
        name = GetDlgItem(dialog, kNameEdit);
    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer->name.c_str()));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    return 0;
}

// Runs the program's Save As dialog for the kind, answered as asked.
int SaveAsAnswered(int kind, DialogAnswer *answer, std::string *path)
{
    HANDLE thread = CreateThread(nullptr, 0, AnswerDialog, answer, 0, nullptr);
    if (!thread)
        return -3;
    char name[MAX_PATH] = "";
    const int chosen = APP_SaveAsDialog(nullptr, nullptr, name, sizeof name, kind, "Save As");
    WaitForSingleObject(thread, 15000);
    CloseHandle(thread);
    *path = name;
    return chosen;
}

// Pictures, sounds and plain text start at their first filter; pages at
// the one chosen last time, as the dialog itself shows.
TEST(SaveAs, KindsStartAtTheirFilter)
{
    g_app.instance = GetModuleHandleA(nullptr);
    char dir[MAX_PATH] = "";
    GetTempPathA(sizeof dir, dir);
    const std::string target = std::string(dir) + "evantor-save-as-kinds.txt";
    DeleteFileA(target.c_str());

    DialogAnswer first;
    first.choose = 1;  // "Plain Text" of the page's two
    first.name = target;
    std::string path;
    EXPECT_EQ(2, SaveAsAnswered(3, &first, &path));
    EXPECT_EQ("Save As", first.caption);
    EXPECT_EQ(target, path);

    struct Case {
        int kind;
        int shown;  // 0-based
    };
    const Case cases[] = {{3, 1}, {6, 0}, {4, 0}, {8, 0}, {3, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        DialogAnswer answer;
        EXPECT_EQ(-1, SaveAsAnswered(c.kind, &answer, &path));
        EXPECT_EQ(c.shown, answer.shownFilter);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(target.c_str()));
}

std::vector<std::string> g_lines;
void RecordLine(BrowserWindow *, const char *line)
{
    g_lines.push_back(line);
}

// Entries become items (separators for "-"), inserted after File, Edit
// and Navigate; a command that cannot start names why by its path.
TEST(CustomUrlMenu, ItemsAfterNavigateAndCommandsThatFailSayWhy)
{
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    g_prefs.customMenuEnabled = 1;
    HASH_FreeContents(&g_prefs.customMenu);
    ASSERT_EQ(0, HASH_Init(&g_prefs.customMenu));
    ASSERT_EQ(0, HASH_Add(&g_prefs.customMenu, "Home", "http://host.example/", nullptr));
    ASSERT_EQ(0, HASH_Add(&g_prefs.customMenu, "__CustomURLSeparator1", "-", nullptr));
    ASSERT_EQ(0, HASH_Add(&g_prefs.customMenu, "Plain", "+no-such-program-here.exe", nullptr));
    ASSERT_EQ(0, HASH_Add(&g_prefs.customMenu, "Placed", "+c:\\nowhere\\nothing.exe", nullptr));
    HMENU bar = CreateMenu();
    for (const char *name : {"File", "Edit", "Navigate", "Help"})
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), name);
    FRAME_AddCustomUrlMenu(bar);
    char title[64] = {};
    GetMenuStringA(bar, 3, title, sizeof title, MF_BYPOSITION);
    EXPECT_STREQ("URL", title);
    HMENU popup = GetSubMenu(bar, 3);
    ASSERT_NE(nullptr, popup);
    EXPECT_EQ(4, GetMenuItemCount(popup));
    EXPECT_EQ(static_cast<UINT>(FRAME_CUSTOM_URL_FIRST), GetMenuItemID(popup, 0));
    EXPECT_NE(0u, GetMenuState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR);

    ErrorHooks hooks = {};
    hooks.showLine = RecordLine;
    ERR_SetHooks(&hooks);
    ERR_SetBatching(nullptr, 0);
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DDE_LOAD);
    ASSERT_NE(nullptr, window);
    struct Case {
        int index;
        const char *expected;
    };
    const Case cases[] = {
        {2, "Unable to launch program 'no-such-program-here.exe'.  Please make sure it is in "
            "your path."},
        {3, "Unable to launch program 'c:\\nowhere\\nothing.exe'.  Please make sure it exists "
            "in the specified directory."},
    };
    for (const Case &c : cases) {
        g_lines.clear();
        CC_RunCustomUrlItem(window, c.index);
        ASSERT_EQ(1u, g_lines.size()) << c.index;
        EXPECT_NE(std::string::npos, g_lines[0].find(c.expected)) << g_lines[0];
    }
    g_lines.clear();
    CC_RunCustomUrlItem(window, 1);  // a separator does nothing
    CC_RunCustomUrlItem(window, 9);
    EXPECT_TRUE(g_lines.empty());
    ERR_SetHooks(nullptr);
    WIN_FreeRecord(window);
    DestroyMenu(bar);
    HASH_FreeContents(&g_prefs.customMenu);
    PREF_SetDefaults();
}

// What a drop-down list's grandparent was told: {message, wParam}.
std::vector<std::pair<UINT, WPARAM>> g_told;

LRESULT CALLBACK TellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= TBAR_MSG_TAB && message <= TBAR_MSG_CONTROL_FOCUS)
        g_told.push_back({message, wParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

// The frame and the application window show the program icon's own small
// picture in their captions and task-bar entries, one icon for both.
TEST(ChildWindows, TopLevelClassesShareTheSmallProgramIcon)
{
    g_app.instance = GetModuleHandleA(nullptr);
    ASSERT_NE(0, RegisterFrameClasses());
    ASSERT_NE(0, APP_RegisterHiddenClass());
    for (const char *name : {APP_FRAME_CLASS, APP_HIDDEN_CLASS}) {
        WNDCLASSEXA info = {};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetClassInfoExA(g_app.instance, name, &info)) << name;
        EXPECT_EQ(APP_SmallIcon(), info.hIconSm) << name;
        ICONINFO icon = {};
        ASSERT_TRUE(GetIconInfo(info.hIconSm, &icon)) << name;
        BITMAP mask = {};
        GetObjectA(icon.hbmMask, sizeof mask, &mask);
        EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), mask.bmWidth) << name;
        DeleteObject(icon.hbmMask);
        DeleteObject(icon.hbmColor);
    }
}

LRESULT CALLBACK DefChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return WIN_DefChildProc(window, message, wParam, lParam);
}

// The program's child windows leave their non-client paint out only where
// there is nothing outside the client area: a bordered one still gets its
// border, and a plain one is its own background to the edge.
TEST(ChildWindows, ABorderIsStillPaintedWhereThereIsOne)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA top = {};
    top.lpfnWndProc = DefWindowProcA;
    top.hInstance = instance;
    top.hbrBackground = CreateSolidBrush(RGB(0, 0, 255));
    top.lpszClassName = "ChromeTestBlue";
    RegisterClassA(&top);
    WNDCLASSA child = {};
    child.lpfnWndProc = DefChildProc;
    child.hInstance = instance;
    child.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    child.lpszClassName = "ChromeTestChild";
    RegisterClassA(&child);
    HWND parent = CreateWindowExA(WS_EX_TOOLWINDOW, top.lpszClassName, "", WS_POPUP, 0, 0, 300,
                                  120, nullptr, nullptr, instance, nullptr);
    ASSERT_NE(nullptr, parent);
    HWND bordered = CreateWindowExA(0, child.lpszClassName, "", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                    10, 10, 100, 50, parent, nullptr, instance, nullptr);
    HWND plain = CreateWindowExA(0, child.lpszClassName, "", WS_CHILD | WS_VISIBLE, 150, 10, 100,
                                 50, parent, nullptr, instance, nullptr);
    ASSERT_NE(nullptr, bordered);
    ASSERT_NE(nullptr, plain);
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    UpdateWindow(parent);
    Pump();
    HDC dc = GetDC(parent);
    const struct {
        int x, y;
        COLORREF colour;
    } cases[] = {{10, 10, GetSysColor(COLOR_WINDOWFRAME)}, {109, 59, GetSysColor(COLOR_WINDOWFRAME)},
                 {60, 35, RGB(255, 255, 255)},           {150, 10, RGB(255, 255, 255)},
                 {249, 59, RGB(255, 255, 255)},          {130, 35, RGB(0, 0, 255)}};
    for (const auto &c : cases)
        EXPECT_EQ(c.colour, GetPixel(dc, c.x, c.y)) << c.x << "," << c.y;
    ReleaseDC(parent, dc);
    DestroyWindow(parent);
    UnregisterClassA(child.lpszClassName, instance);
    UnregisterClassA(top.lpszClassName, instance);
    DeleteObject(top.hbrBackground);
}

// Tab, Enter and Esc in a subclassed drop-down list, and its focus, reach
// the window two levels up; other keys stay with the list.
TEST(DropDownList, SubclassHandsTheBarKeysAndTheFocusToItsGrandparent)
{
    g_app.instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TellProc;
    wc.hInstance = g_app.instance;
    wc.lpszClassName = "ChromeTestTold";
    RegisterClassA(&wc);
    HWND top = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                               200, nullptr, nullptr, g_app.instance, nullptr);
    ASSERT_NE(nullptr, top);
    HWND middle = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top,
                                  nullptr, g_app.instance, nullptr);
    HWND list = GWC_DDL_Create(middle, RECT{10, 10, 200, 110},
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST);
    ASSERT_NE(nullptr, list);
    GWC_DDL_InstallSubclass(list);
    const WPARAM self = reinterpret_cast<WPARAM>(list);
    const struct {
        WPARAM key;
        UINT told;  // 0: nothing
    } cases[] = {{VK_TAB, TBAR_MSG_TAB}, {VK_RETURN, TBAR_MSG_ENTER}, {VK_ESCAPE, TBAR_MSG_ESCAPE},
                 {'A', 0}};
    for (const auto &c : cases) {
        g_told.clear();
        SendMessageA(list, WM_KEYDOWN, c.key, 0);
        if (c.told) {
            ASSERT_EQ(1u, g_told.size()) << c.key;
            EXPECT_EQ(c.told, g_told[0].first) << c.key;
            EXPECT_EQ(self, g_told[0].second) << c.key;
        } else {
            EXPECT_TRUE(g_told.empty()) << c.key;
        }
    }
    g_told.clear();
    SetFocus(list);
    ASSERT_FALSE(g_told.empty());
    EXPECT_EQ(TBAR_MSG_CONTROL_FOCUS, g_told.back().first);
    EXPECT_EQ(self, g_told.back().second);
    DestroyWindow(top);
}

}  // namespace
#endif
