// The back/forward list, Set Home Page and the header fetch on window
// records, with a fake "http" protocol standing in for the network; the
// window list, tiling, the Errors window and the splash's place on real
// (hidden) frames.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "net/nethost.h"
#include "net/request.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/framecmd.h"
#include "ui/nav.h"
#include "ui/navlist.h"
#include "ui/splash.h"

namespace {

struct Fetch {
    std::string url;
    int method;
    std::string postData;
    uint32_t flags;
};

std::vector<Fetch> g_fetches;
std::vector<std::string> g_headResults;  // "serial id success header"

int FakeLoad(Request *request, BrowserWindow *)
{
    g_fetches.push_back({request->target->currentUrl, request->method,
                         request->postData ? request->postData : "", request->flags});
    if (request->method == REQ_METHOD_HEAD)
        request->headText = STR_Dup("Server: fake\r\n");
    return REQ_DONE;
}

// A transfer that never ends by itself ("gopher:" URLs).
int BlockingStep(BrowserWindow *, int state, void **argument)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    if (state == THR_ABORT) {
        *args->outcome = REQ_FAILED;
        return THR_FINISHED;
    }
    THR_Block(THR_Current());
    return 5;
}

void RunThreads()
{
    for (int i = 0; i < 10000 && THR_RunOnce(); ++i) {
    }
}

std::string TempFile(const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + name;
}

void DrainQuit()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

class NavListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        THR_Init();
        ERR_Init();
        PREF_SetDefaults();
        NET_InstallPlatform();
        NAV_InstallListHooks();
        ErrorHooks errors = {};
        errors.showLine = [](BrowserWindow *, const char *) {};
        ERR_SetHooks(&errors);
        PROTO_SetBuiltin("http", FakeLoad, nullptr);
        PROTO_SetBuiltin("gopher", nullptr, BlockingStep);
        NAV_SetHeadResultSender([](long serial, long id, int success, const char *header) {
            g_headResults.push_back(std::to_string(serial) + " " + std::to_string(id) + " "
                                    + std::to_string(success) + " " + header);
        });
        g_fetches.clear();
        g_headResults.clear();
        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, window_);
    }

    void TearDown() override
    {
        if (WIN_IsLive(window_))
            Plan_close(window_);
        THR_Init();
        NAV_SetHeadResultSender(nullptr);
        PROTO_SetBuiltin("http", nullptr, nullptr);
        PROTO_SetBuiltin("gopher", nullptr, nullptr);
        PROTO_FreeAll();
        ERR_SetHooks(nullptr);
    }

    // The list as "url=post" texts newest first, with the current one marked.
    std::string List() const
    {
        std::string text;
        for (int i = 0; i < NAV_HistoryCount(window_); ++i) {
            const NavEntry *entry = NAV_HistoryEntry(window_, i);
            text += (text.empty() ? "" : " ") + std::string(i == window_->historyIndex ? "*" : "")
                + (std::strrchr(entry->url, '/') + 1)
                + (entry->postData ? "=" + std::string(entry->postData) : "");
        }
        return text;
    }

    BrowserWindow *window_ = nullptr;
};

// Each step: a name adds http://h/NAME (NAME=DATA as a POST of DATA),
// "<" is Back and ">" Forward.
TEST_F(NavListTest, ListFollowsVisitsBackAndForward)
{
    struct Case {
        std::vector<std::string> steps;
        const char *list;
    };
    const Case cases[] = {
        {{"A", "B", "C", "<", "<", "D"}, "*D A"},
        {{"A", "B", "<"}, "B *A"},
        {{"A", "B", "<", ">"}, "*B A"},
        {{"A", "<"}, "*A"},               // Back on the oldest: nothing
        {{"A", "B", ">"}, "*B A"},        // Forward on the newest: nothing
        {{"A", "A"}, "*A"},               // the same page again
        {{"F=x", "F=x"}, "*F=x"},         // the same POST again
        {{"F=x", "F=y"}, "*F=y F=x"},
        {{"F=x", "F"}, "*F F=x"},         // a GET of the posted URL is another entry
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        NAV_FreeHistory(window_);
        window_->history = LIST_Create();
        ASSERT_NE(nullptr, window_->history);
        for (const std::string &step : c.steps) {
            if (step == "<") {
                NAV_GoBack(window_);
            } else if (step == ">") {
                NAV_GoForward(window_);
            } else {
                const size_t equals = step.find('=');
                const std::string url = "http://h/" + step.substr(0, equals);
                const bool post = equals != std::string::npos;
                NAV_AddHistoryEntry(window_, url.c_str(), post ? 1 : 0,
                                    post ? step.substr(equals + 1).c_str() : nullptr);
            }
            RunThreads();
        }
        EXPECT_EQ(c.list, List());
    }
}

// Back reopens an entry as it was loaded (a POST with its data) and adds
// nothing; Reload fetches the current entry again past every cache.
TEST_F(NavListTest, BackPostsAgainAndReloadBypassesTheCaches)
{
    NAV_AddHistoryEntry(window_, "http://h/form", 1, "q=1");
    NAV_AddHistoryEntry(window_, "http://h/result", 0, nullptr);
    NAV_GoBack(window_);
    RunThreads();
    ASSERT_EQ(1u, g_fetches.size());
    EXPECT_EQ("http://h/form", g_fetches[0].url);
    EXPECT_EQ(REQ_METHOD_POST, g_fetches[0].method);
    EXPECT_EQ("q=1", g_fetches[0].postData);
    EXPECT_EQ(0u, g_fetches[0].flags & REQ_FLAG_HISTORY);
    EXPECT_EQ(1, NAV_CanGoForward(window_));
    EXPECT_EQ(0, NAV_CanGoBack(window_));

    NAV_ReloadCurrent(window_);
    RunThreads();
    ASSERT_EQ(2u, g_fetches.size());
    EXPECT_EQ("http://h/form", g_fetches[1].url);
    EXPECT_NE(0u, g_fetches[1].flags & REQ_FLAG_RELOAD);
    EXPECT_EQ(2, NAV_HistoryCount(window_));
}

// A home page is one INI line: the line breaks of a URL never reach the
// file, so a page cannot add a section of its own.
TEST_F(NavListTest, HomePageKeepsNoControlCharacters)
{
    const std::string ini = TempFile("evantor-navlist-home.ini");
    DeleteFileA(ini.c_str());
    ASSERT_EQ(0, PREF_SetIniPath(ini.c_str()));
    NAV_AddHistoryEntry(window_, "http://h/a\r\n[SecurityProtocols]\r\nevil=Load,c:\\evil.dll\t", 0,
                        nullptr);
    NAV_SetHomeToCurrent(window_);
    EXPECT_STREQ("http://h/a[SecurityProtocols]evil=Load,c:\\evil.dll", g_prefs.homePage);
    char section[256] = "";
    GetPrivateProfileSectionA("SecurityProtocols", section, sizeof section, ini.c_str());
    EXPECT_STREQ("", section);
    char home[1024] = "";
    GetPrivateProfileStringA("Main", "Home Page", "", home, sizeof home, ini.c_str());
    EXPECT_STREQ(g_prefs.homePage, home);

    // Nothing to store: the setting stays.
    NAV_FreeHistory(window_);
    window_->history = LIST_Create();
    NAV_SetHomeToCurrent(window_);
    EXPECT_STREQ("http://h/a[SecurityProtocols]evil=Load,c:\\evil.dll", g_prefs.homePage);
    DeleteFileA(ini.c_str());
}

// The header fetch of a DDE client's window-less record answers the client
// and closes the record, whether it got the header or was stopped.
TEST_F(NavListTest, HeaderFetchAnswersAndClosesItsRecordEvenWhenStopped)
{
    struct Case {
        const char *url;
        bool stop;
        const char *result;
    };
    const Case cases[] = {
        {"http://h/head", false, "7 0 1 Server: fake\r\n"},
        {"gopher://h/held", true, "7 0 0 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        g_headResults.clear();
        BrowserWindow *record = WIN_NewRecord(WIN_KIND_DDE_LOAD);
        ASSERT_NE(nullptr, record);
        record->ddeSerial = 7;
        ASSERT_EQ(1, NAV_GetHeadInfo(record, c.url));
        RunThreads();
        if (c.stop) {
            EXPECT_TRUE(WIN_IsLive(record)) << "ended before it was stopped";
            THR_KillOwner(record);
            RunThreads();
        }
        ASSERT_EQ(1u, g_headResults.size());
        EXPECT_EQ(c.result, g_headResults[0]);
        EXPECT_FALSE(WIN_IsLive(record)) << "the window-less record was left behind";
    }
    ASSERT_FALSE(g_fetches.empty());
    EXPECT_EQ(REQ_METHOD_HEAD, g_fetches[0].method);
    EXPECT_NE(0u, g_fetches[0].flags & REQ_FLAG_RAW);
}

// ---- The window list and the Errors window, on hidden frames ----------------------

class FramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_app.instance = GetModuleHandleA(nullptr);
        THR_Init();
        ERR_Init();
        PREF_SetDefaults();
        ASSERT_NE(0, FRAME_RegisterClass());
        ASSERT_EQ(nullptr, WIN_FirstRecord()) << "a record of another test is left";
    }

    void TearDown() override
    {
        while (BrowserWindow *record = WIN_FirstRecord())
            Plan_close(record);
        g_app.exiting = 0;
        DrainQuit();
    }

    BrowserWindow *NewFrame()
    {
        BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
        if (window && !FRAME_Create(window))
            return nullptr;
        return window;
    }
};

std::string MenuText(HMENU menu, UINT id)
{
    char text[300] = "";
    GetMenuStringA(menu, id, text, sizeof text, MF_BYCOMMAND);
    return text;
}

TEST_F(FramesTest, WindowMenuShowsNineWindowsThenMoreAndTheListAll)
{
    std::vector<BrowserWindow *> windows;
    for (int i = 0; i < 12; ++i) {
        windows.push_back(NewFrame());
        ASSERT_NE(nullptr, windows.back());
    }
    BrowserWindow *current = windows[3];
    HMENU bar = GetMenu(current->frame);
    ASSERT_NE(nullptr, bar);
    HWND list = CreateWindowA("LISTBOX", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(nullptr, list);
    // Twice: the second fill replaces the first.
    FRAME_FillWindowList(current, bar, nullptr);
    FRAME_FillWindowList(current, bar, list);

    HMENU popup = nullptr;
    for (int i = 0; i < GetMenuItemCount(bar) && !popup; ++i) {
        HMENU sub = GetSubMenu(bar, i);
        if (sub && GetMenuItemID(sub, 0) == static_cast<UINT>(GDOC_CMD_TILE))
            popup = sub;
    }
    ASSERT_NE(nullptr, popup);
    EXPECT_EQ("&1 (No Document)", MenuText(popup, GDOC_CMD_WINDOW_FIRST));
    EXPECT_TRUE(GetMenuState(popup, GDOC_CMD_WINDOW_FIRST, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(popup, GDOC_CMD_WINDOW_FIRST + 1, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ("&9 (No Document)", MenuText(popup, GDOC_CMD_WINDOW_LAST));
    EXPECT_EQ("&More Windows...", MenuText(popup, GDOC_CMD_MORE_WINDOWS));
    int numbered = 0;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        const UINT id = GetMenuItemID(popup, i);
        numbered += id >= static_cast<UINT>(GDOC_CMD_WINDOW_FIRST)
            && id <= static_cast<UINT>(GDOC_CMD_WINDOW_LAST);
    }
    EXPECT_EQ(9, numbered);
    EXPECT_EQ(12, SendMessageA(list, LB_GETCOUNT, 0, 0));
    DestroyWindow(list);

    // The order: the current window, then the others newest first.
    const std::vector<HWND> order = FRAME_WindowList(current->frame);
    ASSERT_EQ(12u, order.size());
    EXPECT_EQ(current->frame, order[0]);
    EXPECT_EQ(windows[11]->frame, order[1]);
    EXPECT_EQ(windows[0]->frame, order[11]);
    // The next window after the oldest is the newest again.
    EXPECT_EQ(windows[11]->frame, FRAME_NextWindow(windows[0]->frame));
    EXPECT_EQ(windows[10]->frame, FRAME_NextWindow(windows[11]->frame));
}

// The foreground window once the messages that make it have run.
HWND SettledForeground()
{
    MSG message;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(10);
    }
    return GetForegroundWindow();
}

// An entry of the Window menus or of the Select Window dialog brings the
// window of that place in the list forward (restored when iconic); the
// current window's own entry does nothing.
TEST_F(FramesTest, ActivateByIndexBringsTheListedWindowForward)
{
    std::vector<HWND> w;  // oldest first
    for (int i = 0; i < 4; ++i) {
        BrowserWindow *window = NewFrame();
        ASSERT_NE(nullptr, window);
        SetWindowPos(window->frame, nullptr, 30 * i, 30 * i, 300, 200,
                     SWP_NOZORDER | SWP_SHOWWINDOW);
        w.push_back(window->frame);
    }
    HWND dialog = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, w[0], nullptr, nullptr,
                                nullptr);
    ASSERT_NE(nullptr, dialog);
    const int first = GDOC_CMD_WINDOW_FIRST;
    struct Case {
        const char *how;
        HWND foreground;  // made so first
        int id, index;
        HWND dialog;
        HWND expected;
    };
    const Case cases[] = {
        // A frame's menu: the foreground frame, then the others newest first.
        {"frame menu, entry 3", w[1], first + 2, -1, nullptr, w[2]},
        {"frame menu, entry 2", w[1], first + 1, -1, nullptr, w[3]},
        {"frame menu, entry 4", w[2], first + 3, -1, nullptr, w[0]},
        {"frame menu, its own entry", w[2], first, -1, nullptr, w[2]},
        // The dialog's parent is the current window.
        {"Select Window, position 1", w[1], -1, 1, dialog, w[3]},
        {"Select Window, position 3", w[1], -1, 3, dialog, w[1]},
        {"Select Window, position 0", w[1], -1, 0, dialog, w[1]},
        // The application window's menu: no current window, newest first.
        {"application menu, entry 1", w[1], first, first, nullptr, w[3]},
        {"application menu, entry 3", w[3], first + 2, first + 2, nullptr, w[1]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        SetForegroundWindow(c.foreground);
        ASSERT_EQ(c.foreground, SettledForeground());
        FRAME_ActivateByIndex(c.id, c.index, c.dialog);
        EXPECT_EQ(c.expected, SettledForeground());
    }

    ShowWindow(w[2], SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(w[2]));
    SetForegroundWindow(w[1]);
    ASSERT_EQ(w[1], SettledForeground());
    FRAME_ActivateByIndex(first + 2, -1, nullptr);
    EXPECT_FALSE(IsIconic(w[2])) << "the iconic window stayed an icon";
    EXPECT_EQ(w[2], SettledForeground());
    DestroyWindow(dialog);
}

// Columns of the tiled windows, left to right, by how many there are.
TEST(Tile, ColumnsHoldTheirShare)
{
    struct Case {
        int count;
        int rows;  // most windows a column
        std::vector<int> columns;
    };
    const Case cases[] = {
        {1, 10, {1}}, {2, 10, {1, 1}}, {4, 10, {1, 1, 2}}, {7, 10, {2, 2, 3}},
        // From three full columns on, each holds `rows` and the rest start again at the left.
        {7, 2, {3, 2, 2}},
    };
    constexpr int kWidth = 900, kHeight = 600;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        const std::vector<RECT> cells = FRAME_TileCells(c.count, kWidth, kHeight, c.rows);
        ASSERT_EQ(static_cast<size_t>(c.count), cells.size());
        const int width = c.count <= 2 ? kWidth / c.count : kWidth / 3;
        std::vector<int> columns(c.columns.size(), 0);
        for (const RECT &cell : cells) {
            EXPECT_EQ(width, cell.right - cell.left);
            const size_t column = static_cast<size_t>(cell.left / width);
            ASSERT_LT(column, columns.size());
            ++columns[column];
            EXPECT_LE(cell.bottom, kHeight);
        }
        EXPECT_EQ(c.columns, columns);
    }
    // One window fills the area.
    const std::vector<RECT> one = FRAME_TileCells(1, kWidth, kHeight, 10);
    EXPECT_EQ(kHeight, one[0].bottom - one[0].top);
}

std::string EditText(HWND dialog)
{
    char text[8192] = "";
    GetDlgItemTextA(dialog, ERRDLG_EDIT, text, sizeof text);
    return text;
}

// The list's text once the messages of a burst, gathered for a tenth of a
// second, are in.
std::string ShownText(HWND dialog)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 400) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
    return EditText(dialog);
}

// A report from before any window shows in the first window's dialog,
// followed by an empty line; a later one goes below it in the same dialog.
// While the dialog is open the window takes no input.
TEST_F(FramesTest, ErrorsWindowCollectsEarlyAndLaterMessages)
{
    ErrorHooks errors = {};
    errors.showLine = ERRDLG_ShowMessage;
    ERR_SetHooks(&errors);
    ERR_Report(nullptr, ERR_ID_NOT_FOUND, "early.htm", nullptr);
    EXPECT_STREQ("'early.htm' could not be found.\r\n", ERRDLG_PendingText());

    // One for a frame made but not shown yet waits with them.
    BrowserWindow *window = NewFrame();
    ASSERT_NE(nullptr, window);
    ERR_Report(window, ERR_ID_NOT_FOUND, "hidden.htm", nullptr);
    EXPECT_EQ(nullptr, window->errorsDialog);
    EXPECT_STREQ("'early.htm' could not be found.\r\n'hidden.htm' could not be found.\r\n",
                 ERRDLG_PendingText());
    ShowWindow(window->frame, SW_SHOWNA);
    ERRDLG_FlushEarlyMessages(window);
    HWND dialog = window->errorsDialog;
    ASSERT_NE(nullptr, dialog);
    EXPECT_STREQ("", ERRDLG_PendingText());
    ERR_Report(window, ERR_ID_NO_MEMORY, nullptr, nullptr);
    EXPECT_EQ(dialog, window->errorsDialog) << "a second dialog for the second message";
    EXPECT_EQ("'early.htm' could not be found.\r\n'hidden.htm' could not be found.\r\n\r\n",
              EditText(dialog))
        << "a message right after another waits for the next insertion";
    EXPECT_EQ("'early.htm' could not be found.\r\n'hidden.htm' could not be found.\r\n\r\n"
              "Insufficient memory for requested operation.  Close unused applications and try "
              "again.\r\n",
              ShownText(dialog));
    EXPECT_FALSE(IsWindowEnabled(window->frame));

    // Many more: all kept in order, and the newest is the one in view.
    constexpr int kMore = 40;
    for (int i = 0; i < kMore; ++i)
        ERR_Report(window, ERR_ID_NOT_FOUND, ("page" + std::to_string(i) + ".htm").c_str(), nullptr);
    HWND edit = GetDlgItem(dialog, ERRDLG_EDIT);
    const std::string all = ShownText(dialog);
    EXPECT_EQ(0u, all.find("'early.htm' could not be found.\r\n'hidden.htm' could not be found."
                           "\r\n\r\nInsufficient memory"))
        << all;
    EXPECT_NE(std::string::npos, all.find("'page0.htm' could not be found.\r\n'page1.htm'"));
    const std::string last = "'page" + std::to_string(kMore - 1) + ".htm' could not be found.\r\n";
    EXPECT_EQ(last, all.substr(all.size() >= last.size() ? all.size() - last.size() : 0));
    RECT client;
    GetClientRect(edit, &client);
    const size_t lastStart = all.rfind(last);
    const LRESULT place = SendMessageA(edit, EM_POSFROMCHAR, static_cast<WPARAM>(lastStart), 0);
    EXPECT_GT(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0)
        << "the list shows its top, not the newest message";
    ASSERT_NE(-1, place) << "the newest message is not in view";
    EXPECT_GE(static_cast<short>(HIWORD(place)), 0);
    EXPECT_LT(static_cast<short>(HIWORD(place)), client.bottom);

    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);  // Esc
    MSG message;
    while (PeekMessageA(&message, dialog, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(nullptr, window->errorsDialog);
    EXPECT_TRUE(IsWindowEnabled(window->frame));

    // The next message opens a new, empty dialog.
    ERR_Report(window, ERR_ID_NOT_FOUND, "late.htm", nullptr);
    ASSERT_NE(nullptr, window->errorsDialog);
    EXPECT_EQ("'late.htm' could not be found.\r\n", EditText(window->errorsDialog));
    ERR_SetHooks(nullptr);
}

TEST(Splash, CentredWithItsBorder)
{
    struct Case {
        int screenWidth, screenHeight, width, height;
        RECT placed;
    };
    const Case cases[] = {
        {640, 480, 300, 200, {170, 140, 472, 342}},
        {1024, 768, 301, 201, {362, 284, 665, 487}},  // each half taken down
    };
    for (const Case &c : cases) {
        const RECT r = SPLASH_Placement(c.screenWidth, c.screenHeight, c.width, c.height);
        EXPECT_EQ(c.placed.left, r.left);
        EXPECT_EQ(c.placed.top, r.top);
        EXPECT_EQ(c.placed.right, r.right);
        EXPECT_EQ(c.placed.bottom, r.bottom);
    }
}

}  // namespace
#endif  // _WIN32
