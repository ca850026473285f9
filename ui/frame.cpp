// The browser frame window: class, creation, title, close, layout, the keys
// that scroll or stop, and the hand-off from a second program start.
#include "ui/frame.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/document.h"
#include "net/url.h"
#include "ui/app.h"
#include "ui/filedlg.h"
#include "ui/nav.h"
#include "ui/framecmd.h"
#include "ui/security.h"
#include "ui/statusbar.h"
#include "ui/toolbar.h"
#include "ui/view.h"

namespace {

// Runs the browser's top-level frames. FRAME_Create makes one from a BrowserWindow record and the
// saved place; during WM_CREATE the frame stores the record's pointer in its extra bytes and the
// record gets the frame's handle. FRAME_WndProc reads that pointer back for each message and hands
// it to the handlers, which must allow for null. Keys, wheel, cursor and clicks are filtered by
// the window's progress level, so a busy window reacts to little more than stopping, scrolling and
// sizing. Code that runs a dialog keeps the record's id and looks it up again afterwards.
constexpr size_t kTitleSize = 512;

// Set on activation and cleared when that frame is destroyed; read it through FRAME_LastActive,
// which also checks that the handle still exists.
HWND g_lastActive;
HCURSOR g_waitCursor;
HCURSOR g_busyCursor;
// The help id handled last, one for the menus of all frames; GDOC_OnMenuSelect does nothing when
// the same id comes again.
int g_helpShown;

// Counts records, not visible frames: one that is closing or has no frame yet counts too.
int DocumentWindowCount()
{
    int count = 0;
    for (BrowserWindow *record = WIN_FirstRecord(); record; record = record->next) {
        if (record->kind == WIN_KIND_DOCUMENT)
            ++count;
    }
    return count;
}

// The process is checked first because another running copy of the program has frames of the same
// class, and the record pointer in their extra bytes means nothing in this address space.
bool IsOurFrame(HWND window)
{
    if (!window)
        return false;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return false;
    char name[32];
    return GetClassNameA(window, name, sizeof name) > 0 && STR_CaseCmp(name, APP_FRAME_CLASS) == 0;
}

// Closes one window while others remain, and the whole program with the last one. The question is
// put only when this is the sole document window and threads are still running.
void FRAME_OnClose(HWND frame, BrowserWindow *window)
{
    if (window && WIN_IsOnlyDocumentWindow(window) && THR_AnyThreads()) {
        // The id is copied before the question, since the record behind the pointer may be freed
        // by the time it is answered.
        const int32_t id = window->id;
        if (!APP_ConfirmExit(frame))
            return;
        // The question is a message loop of its own: the window may have
        // closed meanwhile (a DDE client's exit), and there is nothing left
        // to close then.
        window = WIN_FindById(id);
        if (!window || window->closing)
            return;
    }
    // A frame without a record also takes the second branch.
    if (window && DocumentWindowCount() > 1)
        Plan_close(window);
    else
        GDOC_CloseAll();
}

// The Window menu lists the windows as they are now.  Only items of the
// pop-up change, so the bar itself is not drawn again: a redrawn bar costs
// the system a frame change and a repaint of every item, and WM_INITMENU
// comes with every accelerator key too (Ctrl+R, Ctrl+F...), not only when
// the menu opens.
void FRAME_RefreshWindowMenu(HWND, BrowserWindow *window, HMENU menu)
{
    FRAME_FillWindowList(window, menu, nullptr);
}

// Runs inside CreateWindowExA, so the record already has its frame when FRAME_Create gets the
// handle back. Returning -1 makes that creation fail with a null handle. A frame without a record
// gets its menus but no toolbar or status bar.
int FRAME_OnCreate(HWND frame, const CREATESTRUCTA *create)
{
    auto *window = static_cast<BrowserWindow *>(create->lpCreateParams);
    // Messages sent before this one, such as WM_NCCREATE, find a null pointer here.
    SetWindowLongPtrA(frame, 0, reinterpret_cast<LONG_PTR>(window));
    if (window)
        window->frame = frame;
    if (window && (!TBAR_Create(frame) || !STATBAR_Create(frame)))
        return -1;
    FRAME_AddCustomUrlMenu(GetMenu(frame));
    APP_AddSecurityMenu(frame);
    return 0;
}

// Scroll codes the view takes with its private scroll messages.
void FRAME_OnKeyDown(BrowserWindow *window, WPARAM key)
{
    if (!window)
        return;
    // Escape is handled ahead of the busy test because a busy window is the one that needs
    // stopping; the other keys are dropped at that level.
    if (key == VK_ESCAPE) {
        THR_KillOwner(window);
        return;
    }
    if (PROG_GetLevel(window) >= PROG_LEVEL_BUSY)
        return;
    // Vertical is the default; only the left and right arrows switch to the horizontal message.
    UINT message = GDOC_MSG_VSCROLL;
    WPARAM code;
    switch (key) {
    case VK_TAB:
        if (window->toolbar)
            SendMessageA(window->toolbar, TBAR_MSG_FOCUS_FIRST, 0, 0);
        return;
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_END: code = SB_BOTTOM; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_UP: code = SB_LINEUP; break;
    case VK_DOWN: code = SB_LINEDOWN; break;
    case VK_LEFT: message = GDOC_MSG_HSCROLL; code = SB_LINELEFT; break;
    case VK_RIGHT: message = GDOC_MSG_HSCROLL; code = SB_LINERIGHT; break;
    default: return;
    }
    if (window->view)
        SendMessageA(window->view, message, code, 0);
}

// The wheel turns into line steps of the view, as the arrow keys do; the
// focus is the frame's, so the wheel's messages come here.
void OnMouseWheel(BrowserWindow *window, int delta)
{
    // Shared by all frames. With a notch of 120, three deltas of 40 give 0, 0 and then 1 notch,
    // leaving no rest. Division truncates towards zero, so -150 gives -1 notch and keeps -30.
    static int s_rest;  // part of a notch left over (fine-grained wheels)
    if (!window || !window->view || PROG_GetLevel(window) >= PROG_LEVEL_BUSY)
        return;
    // The 3 stands if the system setting can't be read. A setting of 0 means the wheel scrolls
    // nothing, and then no rest is gathered either.
    UINT perNotch = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
    if (perNotch == 0)
        return;
    // That setting is the largest UINT, which would turn into -1 in the int arithmetic below and
    // scroll nothing.
    if (perNotch > 100)  // "a page per notch"
        perNotch = 100;
    s_rest += delta;
    const int notches = s_rest / WHEEL_DELTA;
    s_rest -= notches * WHEEL_DELTA;
    const WPARAM code = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
    // A delta of 240 at 3 lines a notch makes 2 * 3 = 6 line steps up.
    const int steps = (notches < 0 ? -notches : notches) * static_cast<int>(perNotch);
    // Each message is carried out before the call returns, so the view is tested again before the
    // next one.
    for (int i = 0; i < steps && window->view; ++i)
        SendMessageA(window->view, GDOC_MSG_VSCROLL, code, 0);
}

// The commands a frame carries out itself; document commands go on to the view.
void OnCommand(HWND frame, BrowserWindow *, WPARAM wParam, LPARAM lParam)
{
    // The low word is the command id and the high word the notification code; lParam is the
    // sending control, null for menus and accelerators.
    CC_OnCommand(frame, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
}

// Busy windows show what still works: while fetching, only the caption,
// the scroll bars and the sizing borders keep their own cursors.
bool OnSetCursor(HWND frame, BrowserWindow *window, int hit, int mouse)
{
    // A disabled window gets no button messages, but WM_SETCURSOR still arrives with the button
    // message in its high word, which is how a click on it is noticed.
    if (!IsWindowEnabled(frame)) {
        if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN) {
            // The window that blocks this one comes forward.
            FRAME_ShowActivePopup(frame);
            return true;
        }
        return false;
    }
    if (!window)
        return false;
    const int level = PROG_GetLevel(window);
    // At these levels the code only has to look after a link cursor. While the pointer is over the
    // view, returning true leaves that cursor alone; once it is elsewhere, the hover state and the
    // status text are cleared.
    if (level <= PROG_LEVEL_BACKGROUND) {
        if (!window->linkCursor)
            return false;
        if (hit == HTCLIENT && window->view) {
            // Both the pointer and the view's rectangle are in screen coordinates, so they compare
            // without conversion.
            POINT at;
            GetCursorPos(&at);
            RECT view;
            GetWindowRect(window->view, &view);
            if (PtInRect(&view, at) && hit != HTHSCROLL && hit != HTVSCROLL)
                return true;
        }
        window->linkCursor = 0;
        if (window->document)
            window->document->hoverElement = -1;
        STATBAR_SetText(window, "");
        return true;
    }
    const bool sizing = hit >= HTSIZEFIRST && hit <= HTSIZELAST;
    if (level >= PROG_LEVEL_BUSY) {
        // A minimised frame shows the busy cursor, as its icon is all there is to point at;
        // otherwise the caption and its buttons keep the arrow.
        if (hit == HTCAPTION || hit == HTMINBUTTON || hit == HTMAXBUTTON) {
            SetCursor(IsIconic(frame) ? g_busyCursor : LoadCursorA(nullptr, IDC_ARROW));
            return true;
        }
        if (hit == HTHSCROLL || hit == HTVSCROLL || sizing)
            return false;
        // The Stop button sets its own arrow.
        if (window->linkedWindow && hit == HTCLIENT) {
            POINT at;
            GetCursorPos(&at);
            if (WindowFromPoint(at) == window->linkedWindow)
                return false;
        }
        SetCursor(g_waitCursor);
        return true;
    }
    if (sizing)
        return false;
    // Between background and busy, links can still be followed, so the link cursor wins over the
    // busy one.
    SetCursor(window->linkCursor ? GDOC_LinkCursor() : g_busyCursor);
    return true;
}

// When not busy, a client click on an inactive frame only activates it and is swallowed; the next
// click acts. When busy, only the linked window and the scroll bars receive clicks, and a click
// elsewhere neither activates the frame nor goes any further.
LRESULT OnMouseActivate(HWND frame, BrowserWindow *window, int hit, UINT message, WPARAM wParam,
                        LPARAM lParam)
{
    if (PROG_GetLevel(window) < PROG_LEVEL_BUSY) {
        if (hit == HTCLIENT)
            return GetActiveWindow() == frame ? MA_ACTIVATE : MA_ACTIVATEANDEAT;
        return DefWindowProcA(frame, message, wParam, lParam);
    }
    POINT at;
    GetCursorPos(&at);
    HWND under = WindowFromPoint(at);
    if ((window && window->linkedWindow && under == window->linkedWindow) || hit == HTHSCROLL
        || hit == HTVSCROLL)
        return MA_ACTIVATE;
    return MA_NOACTIVATEANDEAT;
}

// Takes a request passed on by another start of the program: without a URL this frame comes
// forward, with one a new window opens. Messages that APP_ReadHandOff does not accept get the
// default handling. The URL string belongs to this function, which frees it.
LRESULT OnHandOff(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    char *url = nullptr;
    if (!APP_ReadHandOff(message, wParam, lParam, &url))
        return DefWindowProcA(frame, message, wParam, lParam);
    if (!url) {
        FRAME_BringToFront(frame);
        return 1;
    }
    GDOC_OpenInNewWindow(url, nullptr, 0, 0, 0, nullptr, nullptr);
    MEM_Free(url);
    // The head of the record list is taken as the window just opened.
    BrowserWindow *newest = WIN_FirstRecord();
    if (newest && newest->frame)
        FRAME_BringToFront(newest->frame);
    return 1;
}

}  // namespace

// Gives 1 when the class is already registered, so a repeated call does no harm.
int FRAME_RegisterClass()
{
    g_waitCursor = LoadCursorA(nullptr, IDC_WAIT);
    g_busyCursor = LoadCursorA(g_app.instance, MAKEINTRESOURCEA(APP_RES_BUSY_CURSOR));
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = FRAME_WndProc;
    // Room for one pointer at offset 0, the BrowserWindow record that FRAME_OnCreate stores.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_app.instance;
    wc.hIcon = LoadIconA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON));
    wc.hIconSm = APP_SmallIcon();
    wc.lpszMenuName = MAKEINTRESOURCEA(APP_RES_FRAME_MENU);
    wc.lpszClassName = APP_FRAME_CLASS;
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_CLASS, APP_FRAME_CLASS, nullptr);
        return 0;
    }
    return 1;
}

namespace {

// Leaves the place as it is when the monitor can't be queried.
void FitToWorkArea(HMONITOR monitor, AppPlace *place)
{
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info))
        return;
    const RECT &work = info.rcWork;
    // Edges become sizes: a work area from left 1920 to right 3200 is passed as x 1920, width
    // 1280.
    APP_FitWindowPlace(AppPlace{work.left, work.top, work.right - work.left, work.bottom - work.top},
                       PREF_DEFAULT_POSITION, place);
}

}  // namespace

// Gives 1 once the frame exists, 0 without a record or when creation fails. The frame is created
// hidden, as the style has no WS_VISIBLE.
int FRAME_Create(BrowserWindow *window)
{
    if (!window)
        return 0;
    AppPlace place = {g_prefs.windowX, g_prefs.windowY, g_prefs.windowWidth,
                      g_prefs.windowHeight};
    const bool maximized = g_prefs.windowMaximized != 0;
    // Only the first frame takes the saved place.
    g_prefs.windowX = PREF_DEFAULT_POSITION;
    // Width and height are not reset, so later windows open at the saved size, but at a default
    // position and not maximised.
    g_prefs.windowY = 0;
    g_prefs.windowMaximized = 0;
    // A place saved on a larger screen, or by hand, must still open where
    // the user can reach it.
    const POINT corner = {place.x == PREF_DEFAULT_POSITION ? 0 : place.x,
                          place.x == PREF_DEFAULT_POSITION ? 0 : place.y};
    // With the default position the corner is 0,0, which lies on the primary monitor. A corner off
    // every screen still gets the nearest monitor.
    FitToWorkArea(MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), &place);
    // Created maximised, the frame keeps the saved place as its restored one.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | (maximized ? WS_MAXIMIZE : 0);
    // The last argument reaches FRAME_OnCreate as lpCreateParams. The application window becomes
    // the owner, not a parent, because the style has no WS_CHILD; destroying it destroys the
    // frames too.
    HWND frame = CreateWindowExA(0, APP_FRAME_CLASS, APP_PRODUCT_TITLE, style, place.x, place.y,
                                 place.width, place.height, g_app.appWindow, nullptr,
                                 g_app.instance, window);
    if (!frame) {
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, APP_FRAME_CLASS, nullptr);
        return 0;
    }
    // Where the system chose the place, it too must lie on the work area.
    RECT placed;
    // A maximised frame is left out, as its rectangle is the maximised one and must not be
    // shifted. Only the position is corrected here, not the size.
    if (place.x == PREF_DEFAULT_POSITION && !maximized && GetWindowRect(frame, &placed)) {
        AppPlace fitted = {placed.left, placed.top, placed.right - placed.left,
                           placed.bottom - placed.top};
        FitToWorkArea(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &fitted);
        if (fitted.x != placed.left || fitted.y != placed.top)
            SetWindowPos(frame, nullptr, fitted.x, fitted.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FRAME_UpdateTitle(window);
    return 1;
}

// Null for windows that are not this process's frames, and for a frame before WM_CREATE or after
// WM_NCDESTROY.
BrowserWindow *FRAME_WindowOf(HWND frame)
{
    if (!IsOurFrame(frame))
        return nullptr;
    return reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(frame, 0));
}

LRESULT CALLBACK FRAME_WndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *window = reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(frame, 0));
    switch (message) {
    case WM_CREATE:
        return FRAME_OnCreate(frame, reinterpret_cast<const CREATESTRUCTA *>(lParam));
    case WM_DESTROY:
        if (g_lastActive == frame)
            g_lastActive = nullptr;
        // A window-less DDE load still running keeps the program; its
        // close ends the loop instead.
        if (!WIN_FirstRecord())
            PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // Later messages must not find the record. The record drops its handle only if it is still
        // live and still names this frame; WIN_IsLive is asked before the pointer is followed.
        SetWindowLongPtrA(frame, 0, 0);
        if (window && WIN_IsLive(window) && window->frame == frame)
            window->frame = nullptr;
        return DefWindowProcA(frame, message, wParam, lParam);
    case WM_SIZE:
    case TBAR_MSG_RELAYOUT:
        // A minimised frame has no client area to divide; restoring it brings another WM_SIZE.
        if (!IsIconic(frame))
            FRAME_Layout(window);
        return message == WM_SIZE ? DefWindowProcA(frame, message, wParam, lParam) : 0;
    case WM_ACTIVATE:
        // Only the low word is the activation state; the high word tells whether the frame is
        // minimised.
        if (LOWORD(wParam) != WA_INACTIVE)
            g_lastActive = frame;
        // The default handling gives an activated frame the keyboard focus, which the scroll keys
        // and the wheel depend on.
        return DefWindowProcA(frame, message, wParam, lParam);
    case WM_CLOSE:
        FRAME_OnClose(frame, window);
        return 0;
    case WM_KEYDOWN:
        FRAME_OnKeyDown(window, wParam);
        return 0;
    case WM_SETCURSOR:
        if (OnSetCursor(frame, window, LOWORD(lParam), HIWORD(lParam)))
            return TRUE;
        return DefWindowProcA(frame, message, wParam, lParam);
    case WM_MOUSEACTIVATE:
        return OnMouseActivate(frame, window, LOWORD(lParam), message, wParam, lParam);
    case WM_NCHITTEST: {
        const LRESULT hit = DefWindowProcA(frame, message, wParam, lParam);
        if (PROG_GetLevel(window) < PROG_LEVEL_BUSY)
            return hit;
        // The range from HTHSCROLL to HTBOTTOMRIGHT holds the scroll bars, the minimise and
        // maximise buttons and the sizing borders. Client area, menu bar and close button fall
        // outside it and become HTERROR while the window is busy.
        return hit == HTCAPTION || (hit >= HTHSCROLL && hit <= HTBOTTOMRIGHT) ? hit : HTERROR;
    }
    case WM_NCLBUTTONDOWN:
        GDOC_CloseDropDown();  // a click on the border or caption
        return DefWindowProcA(frame, message, wParam, lParam);
    case WM_MOUSEWHEEL:
        OnMouseWheel(window, GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_COMMAND:
        OnCommand(frame, window, wParam, lParam);
        return 0;
    case WM_INITMENU:
        FRAME_RefreshWindowMenu(frame, window, reinterpret_cast<HMENU>(wParam));
        GDOC_OnInitMenu(window, reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_MENUSELECT:
        // For a pop-up the low word is its position in the menu, not a command id, and could be
        // mistaken for one.
        if (!(HIWORD(wParam) & MF_POPUP))
            APP_SecurityMenuSelect(window, LOWORD(wParam));
        GDOC_OnMenuSelect(window, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
        return DefWindowProcA(frame, message, wParam, lParam);
    case WM_ENTERIDLE:
        // An open menu or modal dialog runs its own message loop, so the loads get their turns
        // from here.
        APP_PumpThreadsWhileIdle(frame, wParam);
        return 0;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        APP_OnModalLoop(message == WM_ENTERMENULOOP);
        return 0;
    case APP_MSG_HANDOFF:
    case WM_COPYDATA:
        return OnHandOff(frame, message, wParam, lParam);
    default:
        return DefWindowProcA(frame, message, wParam, lParam);
    }
}

void FRAME_BringToFront(HWND frame)
{
    if (!frame)
        return;
    // Bringing a minimised frame to the foreground does not open it, so it is restored first.
    if (IsIconic(frame))
        ShowWindow(frame, SW_RESTORE);
    SetForegroundWindow(frame);
}

void FRAME_SetTitle(BrowserWindow *window, const char *text)
{
    // A load sets the caption at each of its steps, mostly to what it is.
    if (window)
        WIN_SetTextIfChanged(window->frame, text);
}

void FRAME_UpdateTitle(BrowserWindow *window)
{
    if (!window || !window->frame)
        return;
    // Cleared only once there is a frame; without one, a title that is due stays due.
    window->titleDue = 0;
    char title[kTitleSize];
    const Document *document = window->document;
    if (!document) {
        const char *texts[] = {APP_PRODUCT_TITLE};
        ERR_FormatMessage(title, sizeof title, FRAME_TEXT_NO_DOCUMENT, texts, 1, nullptr, 0);
    } else {
        char untitled[256];
        RES_GetStringInto(FRAME_TEXT_UNTITLED, untitled, sizeof untitled);
        // An untitled page shows its URL: never with the login in it.
        const size_t size = document->url ? std::strlen(document->url) + 1 : 1;
        char *url = static_cast<char *>(MEM_Alloc(size));
        if (url)
            NAV_ShownUrl(url, size, document->url);
        const char *text = WIN_GetTitleText(document->title, url, 1, untitled, "");
        // A title too long for the buffer is cut at 511 characters and loses its closing bracket.
        std::snprintf(title, sizeof title, "%s - [%s]", APP_PRODUCT_TITLE, text);
        // Freed only after the title is built, because text may point into it.
        MEM_Free(url);
    }
    FRAME_SetTitle(window, title);
}

HWND FRAME_LastActive()
{
    return g_lastActive && IsWindow(g_lastActive) ? g_lastActive : nullptr;
}

void FRAME_Layout(BrowserWindow *window)
{
    if (!window || !window->frame)
        return;
    TBAR_Resize(window->frame);
    STATBAR_Resize(window->frame);
    GDOC_ResizeView(window->frame);
}

// Maps a menu selection to the string id of its help. Flags of 0xffff with no menu mean the menu
// has closed. The entries of the window list share one help text: item 60 gives 57.
int FRAME_MenuHelpId(int item, UINT flags, HMENU menu)
{
    if ((!menu && flags == 0xffff) || (flags & MF_SYSMENU) || (flags & MF_POPUP))
        return FRAME_HELP_NONE;
    if (item >= GDOC_CMD_WINDOW_FIRST && item <= GDOC_CMD_WINDOW_LAST)
        return GDOC_CMD_WINDOW_FIRST;
    return item;
}

void GDOC_OnMenuSelect(BrowserWindow *window, int item, UINT flags, HMENU menu)
{
    const int help = FRAME_MenuHelpId(item, flags, menu);
    if (help == g_helpShown)
        return;
    // Noted before the text is looked up, so an item without help is not looked up again while it
    // stays selected.
    g_helpShown = help;
    if (help == FRAME_HELP_NONE) {
        STATBAR_SetText(window, nullptr);
        return;
    }
    if (help >= FRAME_CUSTOM_URL_FIRST && help <= FRAME_CUSTOM_URL_LAST) {
        const char *value = nullptr;
        // The id's distance from the first custom id is the entry's index. A leading '+' marks a
        // program to run and is left out of the help.
        HASH_GetEntry(&g_prefs.customMenu, help - FRAME_CUSTOM_URL_FIRST, nullptr, &value, nullptr);
        if (value && *value == '+')
            ++value;
        if (value && *value)
            STATBAR_SetText(window, value);
        return;
    }
    if (help >= FRAME_SECURITY_FIRST && help <= FRAME_SECURITY_LAST)
        return;  // the security module's help, shown by its menu
    // The command id is also the string id; without such a string the text stays empty and clears
    // the status bar.
    char text[256] = "";
    LoadStringA(g_app.instance, static_cast<UINT>(help), text, sizeof text);
    STATBAR_SetText(window, text);
}

void FRAME_OpenLocal(HWND frame)
{
    const BrowserWindow *asking = FRAME_WindowOf(frame);
    // Gives up when the windows can't be disabled. Once they are, the second APP_EnableWindows
    // call must come before any return, or they would stay disabled.
    if (!asking || !APP_EnableWindows(0, 1))
        return;
    const int32_t id = asking->id;
    // Folder and filter are remembered for the rest of the run and shared by all windows; the
    // first dialog starts in the program's folder.
    static char s_directory[MAX_PATH];
    static DWORD s_filterIndex = 1;
    if (!s_directory[0])
        PREF_GetProgramDir(s_directory, sizeof s_directory);
    std::string filter = RES_GetString(FRAME_TEXT_OPEN_FILTER);
    // The dialog wants its filter strings separated by NULs and ended by two. "Text|*.txt" becomes
    // "Text", NUL, "*.txt", NUL, and the string's own terminator is the second.
    for (char &c : filter)
        if (c == '|')
            c = '\0';
    filter.push_back('\0');
    char path[MAX_PATH] = "";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = frame;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = s_filterIndex;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = s_directory;
    ofn.lpstrTitle = RES_GetString(FRAME_TEXT_OPEN_LOCAL);
    // OFN_NOCHANGEDIR keeps the process's current directory as it was, so the folder is remembered
    // in s_directory instead.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    const BOOL chosen = FILEDLG_Open(&ofn);
    APP_EnableWindows(1, 1);
    // The window may have closed while the dialog was open.
    BrowserWindow *window = WIN_FindById(id);
    if (!chosen || !window || window->closing)
        return;
    s_filterIndex = ofn.nFilterIndex;
    // nFileOffset is where the file name starts: 8 in "C:\docs\a.htm", so "C:\docs\" is kept. The
    // bound leaves room for the terminator.
    if (ofn.nFileOffset > 0 && ofn.nFileOffset < sizeof s_directory) {
        std::memcpy(s_directory, path, ofn.nFileOffset);
        s_directory[ofn.nFileOffset] = '\0';
    }
    CC_OpenLocalFile(window, path);
}

void FRAME_AddCustomUrlMenu(HMENU menuBar)
{
    if (!menuBar || !g_prefs.customMenuEnabled)
        return;
    const int count = HASH_Count(&g_prefs.customMenu);
    if (count <= 0)
        return;
    HMENU popup = CreatePopupMenu();
    if (!popup)
        return;
    // Entries beyond the reserved id range are left out. Separators use up an index too, so an
    // item's id always leads back to its own entry.
    for (int i = 0; i < count && i <= FRAME_CUSTOM_URL_LAST - FRAME_CUSTOM_URL_FIRST; ++i) {
        const char *key = nullptr;
        const char *value = nullptr;
        HASH_GetEntry(&g_prefs.customMenu, i, &key, &value, nullptr);
        if (value && std::strcmp(value, "-") != 0)
            AppendMenuA(popup, MF_STRING, static_cast<UINT_PTR>(FRAME_CUSTOM_URL_FIRST + i), key);
        else
            AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    }
    // Position 3 makes it the fourth menu on the bar. Once inserted, the pop-up belongs to the bar
    // and goes with it; if that fails, it must be destroyed here.
    if (!InsertMenuA(menuBar, 3, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                     g_prefs.customMenuTitle))
        DestroyMenu(popup);
}

// Does nothing for an index without an entry, an empty value or a separator. A plain value opens
// as a URL in the window; "+notepad.exe" runs notepad.exe.
void CC_RunCustomUrlItem(BrowserWindow *window, int index)
{
    const char *value = nullptr;
    if (HASH_GetEntry(&g_prefs.customMenu, index, nullptr, &value, nullptr) < 0 || !value
        || !*value || std::strcmp(value, "-") == 0)
        return;
    if (*value != '+') {
        GDOC_OpenUrlInWindow(window, value, nullptr);
        return;
    }
    const char *command = value + 1;
    // WinExec reports success with a value above 31; lower values are error codes.
    if (WinExec(command, SW_SHOW) > 31)
        return;
    // A backslash means the command names a path, which gets a different message from a bare
    // program name.
    const int id = std::strchr(command, '\\') ? FRAME_TEXT_NO_PROGRAM_THERE : FRAME_TEXT_NO_PROGRAM;
    char text[ERR_TEXT_MAX + 1];
    const char *texts[] = {command};
    ERR_FormatMessage(text, sizeof text, id, texts, 1, nullptr, 0);
    ERR_Report(nullptr, ERR_ID_CARRIER, text, nullptr);
}
