// The frame's chrome on real windows under Wine: the status bar's panels,
// meter and progress notices, the URL bar's list of typed URLs, push
// buttons and the logo, and what a busy frame still takes.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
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
void RecordNotice(BrowserWindow *, const char *item)
{
    g_notices.push_back(item);
}

// A DDE listener hears each new figure once, in 64-bit arithmetic, and
// the window's own bar draws nothing for it.
TEST(StatusBar, ListenerHearsEachFigureOnce)
{
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DDE_LOAD);
    ASSERT_NE(nullptr, window);
    window->ddeSerial = 7;
    WIN_SetProgressServer(window, "LISTENER");
    g_notices.clear();
    STATBAR_SetNoticeSender(RecordNotice);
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
    STATBAR_SetNoticeSender(nullptr);
    const std::vector<std::string> expected = {"7,\"Fetching\",0", "7,\"Fetching\",60",
                                               "7,\"Fetching more\",60",
                                               "7,\"Fetching more\",80"};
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
    SetForegroundWindow(frame_);
    if (GetForegroundWindow() != frame_)
        GTEST_SKIP() << "the test window cannot become the foreground window";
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
    SetForegroundWindow(frame_);
    if (GetForegroundWindow() != frame_)
        GTEST_SKIP() << "the test window cannot become the foreground window";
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

// While a page is fetched only Esc and Stop respond: the menu bar answers
// HTERROR, Tab leaves the focus alone, the Stop button is enabled.
TEST(BusyFrame, OnlyEscAndStopWorkAtLevelThree)
{
    THR_Init();
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    ASSERT_NE(0, RegisterFrameClasses());
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_NE(nullptr, window);
    ASSERT_NE(0, FRAME_Create(window));
    ShowWindow(window->frame, SW_SHOW);
    ASSERT_NE(nullptr, window->toolbar);
    ASSERT_NE(nullptr, window->statusBar);
    ASSERT_NE(nullptr, window->linkedWindow);  // the Stop button
    StatusHooks hooks = {};
    hooks.enableLinked = [](BrowserWindow *, HWND button, int on) { TBAR_EnableButton(button, on); };
    PROG_SetHooks(&hooks);

    RECT frameRect;
    GetWindowRect(window->frame, &frameRect);
    const POINT menu = {frameRect.left + 20,
                        frameRect.top + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME)
                            + GetSystemMetrics(SM_CYMENU) / 2};
    auto hitAt = [&](POINT p) {
        return SendMessageA(window->frame, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    };
    EXPECT_EQ(HTMENU, hitAt(menu));
    EXPECT_EQ(0, PUSHBTN_IsEnabled(window->linkedWindow));

    ASSERT_NE(nullptr, THR_Create(Idle, nullptr, window));
    ASSERT_EQ(0, PROG_Push(window, PROG_LEVEL_BUSY, "Fetching"));
    EXPECT_EQ(HTERROR, hitAt(menu));
    EXPECT_EQ(HTCAPTION, hitAt(POINT{frameRect.left + 60, frameRect.top + 5}));
    EXPECT_EQ(1, PUSHBTN_IsEnabled(window->linkedWindow));
    SetFocus(window->frame);
    SendMessageA(window->frame, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_FALSE(TBAR_FocusInToolbar(window));
    EXPECT_TRUE(THR_OwnerHasThreads(window));
    SendMessageA(window->frame, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(THR_OwnerHasThreads(window));

    PROG_Pop(window);
    EXPECT_EQ(HTMENU, hitAt(menu));
    SendMessageA(window->frame, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(TBAR_FocusInToolbar(window));

    PROG_SetHooks(nullptr);
    Plan_close(window);
    MSG message;
    PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    g_app.exiting = 0;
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

TEST(SaveAs, KindsStartAtTheirFilter)
{
    // Pictures, sounds and plain text start at their first filter; pages
    // at the one chosen last time.
    struct Case {
        int kind, remembered, start;
    };
    const Case cases[] = {{6, 2, 1}, {4, 2, 1}, {8, 2, 1}, {3, 2, 2}, {2, 3, 3}, {99, 2, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(c.start, TBAR_SaveAsStartIndex(c.kind, c.remembered)) << c.kind;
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

}  // namespace
#endif
