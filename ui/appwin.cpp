// The main loop, the application window, enabling the program's windows,
// the button-face brush and the generic window class.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <initializer_list>

#include "core/error.h"
#include "core/mem.h"
#include "core/modal.h"
#include "core/restext.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/style.h"
#include "net/async.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/view.h"

namespace {

enum { MENU_FILE, MENU_NAVIGATE, MENU_WINDOW, MENU_HELP };

int g_pumping;  // APP_PumpThreadsWhileIdle is running

// Modal loops under Wine send WM_ENTERIDLE only once (menus) or not at all
// (message boxes), and the keyboard menu mode lasts after Escape has closed
// the pop-up, until the mouse moves: a thread timer steps the threads while
// a menu loop or one of the program's own boxes runs.
int g_modalLoops;
UINT_PTR g_modalTimer;
constexpr UINT kModalPumpMs = USER_TIMER_MINIMUM;

void CALLBACK ModalPumpTimer(HWND, UINT, UINT_PTR, DWORD)
{
    APP_PumpThreadsWhileIdle(nullptr, 0);
}

// How long the loop runs steps between looks at the queue: short enough that
// input never waits noticeably, long enough that a transfer's steps are not
// paced by the looks.
constexpr int APP_STEP_SLICE_US = 2000;
// How long a close lets the threads' runnable steps go on before it asks
// whether to stop them: a page's layout, not a transfer.
constexpr int APP_EXIT_SETTLE_US = 400000;

// Error boxes of steps, waiting to be shown by the application window.
struct PendingBox {
    PendingBox *next;
    BrowserWindow *window;  // may be closed by the time the box shows
    int32_t id;             // the window's id: found again by it (0 for none,
                            // or for a window-less record)
    char line[1];           // the rest of the block
};
PendingBox *g_boxes;        // oldest first
PendingBox **g_boxesEnd = &g_boxes;
int g_boxesPosted;          // APP_MSG_SHOW_ERRORS is on its way
int g_showingBoxes;

// Never an ownerless box: it would go behind the program's windows.
void ShowBox(BrowserWindow *window, const char *line)
{
    HWND owner = WIN_IsLive(window) && window->frame ? window->frame : g_app.appWindow;
    APP_OnModalLoop(1);
    MessageBoxA(owner, line, nullptr, MB_OK | MB_ICONEXCLAMATION);
    APP_OnModalLoop(0);
}

void FreeBoxes()
{
    while (PendingBox *box = g_boxes) {
        g_boxes = box->next;
        MEM_Free(box);
    }
    g_boxesEnd = &g_boxes;
}

const AppSubsystemHooks &Hooks()
{
    return *APP_Subsystems();
}

bool EightBitDisplay()
{
    HDC screen = GetDC(nullptr);
    int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return bits == 8;
}

void AddItem(HMENU menu, UINT id, const char *text)
{
    AppendMenuA(menu, MF_STRING, id, text);
}

void BuildSystemMenu(HWND window)
{
    HMENU system = GetSystemMenu(window, FALSE);
    if (!system)
        return;
    for (UINT command : {SC_RESTORE, SC_SIZE, SC_MAXIMIZE, SC_MINIMIZE})
        DeleteMenu(system, command, MF_BYCOMMAND);

    HMENU *menus = g_app.sysMenus;
    for (int i = 0; i < 4; ++i)
        menus[i] = CreatePopupMenu();
    AddItem(menus[MENU_FILE], GDOC_CMD_NEW_WINDOW, "&New Window\tCtrl+N");
    AddItem(menus[MENU_FILE], GDOC_CMD_OPEN_URL, "Open &URL...\tCtrl+U");
    AddItem(menus[MENU_FILE], GDOC_CMD_OPEN_LOCAL, "&Open Local...\tCtrl+O");
    AddItem(menus[MENU_NAVIGATE], GDOC_CMD_HISTORY, "H&istory...\tCtrl+Y");
    AddItem(menus[MENU_NAVIGATE], GDOC_CMD_HOTLIST, "&Hotlist...\tCtrl+H");
    AddItem(menus[MENU_HELP], GDOC_CMD_HELP, "Vantor &Help Page\tF1");
    AddItem(menus[MENU_HELP], GDOC_CMD_ABOUT, "&About Vantor...");

    AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
    static const char *const titles[4] = {"&File", "&Navigate", "&Window", "&Help"};
    for (int i = 0; i < 4; ++i) {
        if (menus[i])
            AppendMenuA(system, MF_POPUP, reinterpret_cast<UINT_PTR>(menus[i]), titles[i]);
    }
    g_app.windowMenuFilled = 0;
}

// Takes the pop-ups out of the system menu before destroying them, so that
// the menu never holds a destroyed pop-up.
void DestroySystemMenus(HWND window)
{
    HMENU system = GetSystemMenu(window, FALSE);
    for (HMENU &menu : g_app.sysMenus) {
        if (!menu)
            continue;
        if (system) {
            for (int i = GetMenuItemCount(system) - 1; i >= 0; --i) {
                if (GetSubMenu(system, i) == menu)
                    RemoveMenu(system, static_cast<UINT>(i), MF_BYPOSITION);
            }
        }
        DestroyMenu(menu);
        menu = nullptr;
    }
}

void FillWindowMenu(HMENU menu)
{
    for (UINT id = GDOC_CMD_WINDOW_FIRST; id <= GDOC_CMD_WINDOW_LAST; ++id)
        DeleteMenu(menu, id, MF_BYCOMMAND);
    DeleteMenu(menu, GDOC_CMD_MORE_WINDOWS, MF_BYCOMMAND);
    if (!g_app.windowMenuFilled) {
        AddItem(menu, GDOC_CMD_TILE, "&Tile");
        AddItem(menu, GDOC_CMD_CASCADE, "&Cascade");
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        g_app.windowMenuFilled = 1;
    }
    if (Hooks().fillWindowList)
        Hooks().fillWindowList(nullptr, menu, nullptr);
}

// The topmost frame, brought forward; NULL when there is none.
HWND ActivateTopFrame()
{
    BrowserWindow *top = FRAME_FindTopDocWindow();
    if (!top || !top->frame)
        return nullptr;
    FRAME_ActivateWindow(top->frame);
    return top->frame;
}

void OnFrameCommand(void (*routine)(HWND))
{
    HWND frame = ActivateTopFrame();
    if (frame && routine)
        routine(frame);
}

LRESULT OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    const int id = static_cast<int>(wParam);
    const AppSubsystemHooks &hooks = Hooks();
    if (id >= GDOC_CMD_WINDOW_FIRST && id <= GDOC_CMD_WINDOW_LAST) {
        if (hooks.activateByIndex)
            hooks.activateByIndex(id, id, nullptr);
        return 0;
    }
    switch (id) {
    case GDOC_CMD_NEW_WINDOW:
        GDOC_OpenInNewWindow(nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    case GDOC_CMD_OPEN_URL:
        OnFrameCommand(hooks.openUrlPrompt);
        return 0;
    case GDOC_CMD_OPEN_LOCAL:
        OnFrameCommand(hooks.openLocal);
        return 0;
    case GDOC_CMD_HISTORY:
        if (hooks.showHistoryDialog)
            hooks.showHistoryDialog(window);
        return 0;
    case GDOC_CMD_HOTLIST:
        if (hooks.showHotlistDialog)
            hooks.showHotlistDialog(window);
        return 0;
    case GDOC_CMD_TILE:
        if (hooks.tileWindows)
            hooks.tileWindows();
        return 1;
    case GDOC_CMD_CASCADE:
        if (hooks.cascadeWindows)
            hooks.cascadeWindows();
        return 1;
    case GDOC_CMD_HELP:
        OnFrameCommand(APP_ShowHelp);
        return 0;
    case GDOC_CMD_ABOUT:
        OnFrameCommand(hooks.showAbout);
        return 0;
    case GDOC_CMD_MORE_WINDOWS:
        OnFrameCommand(hooks.selectWindow);
        return 0;
    default:
        return DefWindowProcA(window, WM_SYSCOMMAND, wParam, lParam);
    }
}

// A DDE-started load ran out of time: only the threads of its window stop.
void OnDdeTimeout(HWND window, UINT_PTR id)
{
    KillTimer(window, id);
    if (id <= APP_DDE_TIMER_BASE || id - APP_DDE_TIMER_BASE > 0x7fffffffu)
        return;
    const long serial = static_cast<long>(id - APP_DDE_TIMER_BASE);
    for (BrowserWindow *record = WIN_FirstRecord(); record; record = record->next) {
        if (record->ddeViewerWait == serial) {
            // The viewer never registered: its load gives up.
            record->ddeViewerWait = 0;
            THR_KillOwner(record);
            return;
        }
    }
}

void OnSysColorChange()
{
    APP_RebuildFaceBrush();
    APP_NotifyColorChange();
    const AppSubsystemHooks &hooks = Hooks();
    if (EightBitDisplay()) {
        if (hooks.paletteSysColors)
            hooks.paletteSysColors();
    } else if (hooks.rebuildImagePalettes) {
        hooks.rebuildImagePalettes();
    }
    if (hooks.soundColorsChanged)
        hooks.soundColorsChanged();
}

LRESULT OnPaletteMessage()
{
    const AppSubsystemHooks &hooks = Hooks();
    BrowserWindow *first = WIN_FirstRecord();
    while (first && !first->view)
        first = first->next;
    if (!EightBitDisplay() || !first || !hooks.realizePalette || !hooks.realizePalette(first->view))
        return 0;
    for (BrowserWindow *record = WIN_FirstRecord(); record; record = record->next) {
        if (record->view)
            InvalidateRect(record->view, nullptr, TRUE);
    }
    if (hooks.invalidateViewers)
        hooks.invalidateViewers();
    return 1;
}

}  // namespace

// ---- Main loop ---------------------------------------------------------------

namespace {

// One message as the main loop handles it; false for WM_QUIT.
bool HandleMessage(MSG &message, bool *altKeyTaken)
{
    if (message.message == WM_QUIT)
        return false;
    HWND dialog = g_app.modelessDialog;
    if (dialog && IsWindow(dialog) && IsDialogMessageA(dialog, &message)) {
        if (g_app.accelerators)
            TranslateAcceleratorA(dialog, g_app.accelerators, &message);
        return true;
    }
    if ((message.message == WM_SYSKEYUP || message.message == WM_KEYUP) && *altKeyTaken
        && (message.wParam == VK_MENU || message.wParam == VK_F10)) {
        // The default handling would take this Alt as pressed alone (it
        // never saw the key the accelerator took) and open the menu bar.
        *altKeyTaken = false;
        return true;
    }
    if (!g_app.accelerators || !message.hwnd
        || !TranslateAcceleratorA(message.hwnd, g_app.accelerators, &message)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    } else if (message.message == WM_SYSKEYDOWN) {
        *altKeyTaken = true;
    }
    return true;
}

// A slice of the threads' steps, then what their steps leave to the window:
// a first screen they laid out, a start page they ended.  The number of
// steps run.
int RunSlice()
{
    const int ran = THR_RunFor(APP_STEP_SLICE_US);
    if (ran)
        GDOC_PaintFirstScreens();
    APP_CheckStartWindow();
    return ran;
}

}  // namespace

int APP_MessageLoop()
{
    MSG message;
    // An Alt accelerator was handled and its Alt is still down.
    bool altKeyTaken = false;
    // The queue was found empty and nothing has run since: looking again is
    // a round trip to the system for nothing.
    bool queueEmpty = false;
    // A message of the last slice woke a thread.
    bool readied = false;
    for (;;) {
        // A load just started, or woken by its socket's notice, goes first:
        // paints and other messages can wait one short slice, a server
        // cannot start answering before it has the request.
        if (readied || THR_TakeReadied()) {
            readied = false;
            RunSlice();
            // Then the messages have a slice of their own, at least one of
            // them: taken one at a time between slices, input would wait
            // behind a stream of posted notices.
            using Clock = std::chrono::steady_clock;
            const Clock::time_point end =
                Clock::now() + std::chrono::microseconds(APP_STEP_SLICE_US);
            queueEmpty = true;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (!HandleMessage(message, &altKeyTaken))
                    return static_cast<int>(message.wParam);
                // A socket's notice just woke its load: the load's next
                // step (a request to send) goes before the input behind it.
                readied = THR_TakeWoken() != 0;
                if (readied || Clock::now() >= end) {
                    queueEmpty = false;
                    break;
                }
            }
            continue;
        }
        if (!queueEmpty && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!HandleMessage(message, &altKeyTaken))
                return static_cast<int>(message.wParam);
            continue;
        }
        queueEmpty = false;
        const int ran = RunSlice();
        // Messages posted since the queue was last looked at are unread: the
        // wait returns at once for them.  Idle turns keep the glyphs of
        // the fonts a page brought, one font a turn.
        if (!ran && !FONT_KeepNextGlyphs())
            WaitMessage();
    }
}

void APP_SendFirstRequest(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    const unsigned sentBefore = NET_SendsFinished();
    HWND notices = NET_NoticeWindow();
    MSG message;
    for (;;) {
        while (THR_RunOnce()) {
            if (NET_SendsFinished() != sentBefore || Clock::now() >= end)
                return;
        }
        if (!notices || NET_WaitCount() == 0)
            return;  // ended, or waiting on something else than a server
        if (PeekMessageA(&message, notices, NET_MSG_SOCKET, NET_MSG_LOOKUP, PM_REMOVE)) {
            DispatchMessageA(&message);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()),
                                  QS_POSTMESSAGE);
    }
}

void APP_PumpThreadsWhileIdle(HWND, WPARAM)
{
    // A modal loop opened by a step (or by a step run from here) must not
    // run steps of other threads inside it.
    if (g_pumping || THR_Current())
        return;
    g_pumping = 1;
    MSG message;
    while (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && THR_RunOnce()) {
    }
    g_pumping = 0;
}

void APP_ShowErrorLine(BrowserWindow *window, const char *line)
{
    if (!line)
        line = "";
    // A box shown inside a step would stop every load until it is
    // dismissed: the application window shows it after the step instead.
    if (!THR_Current() || !g_app.appWindow) {
        ShowBox(window, line);
        return;
    }
    const size_t length = std::strlen(line);
    auto *box = static_cast<PendingBox *>(MEM_Alloc(sizeof(PendingBox) + length));
    if (!box) {
        ShowBox(window, line);
        return;
    }
    box->window = window;
    box->id = window ? window->id : 0;
    std::memcpy(box->line, line, length + 1);
    *g_boxesEnd = box;
    g_boxesEnd = &box->next;
    // While a box is up, its loop shows this one next.
    if (g_showingBoxes || g_boxesPosted)
        return;
    g_boxesPosted = PostMessageA(g_app.appWindow, APP_MSG_SHOW_ERRORS, 0, 0) ? 1 : 0;
    if (!g_boxesPosted)
        APP_ShowQueuedErrors();  // shown late rather than lost
}

void APP_ShowQueuedErrors()
{
    g_boxesPosted = 0;
    // One box at a time: lines that come while one is up wait their turn.
    if (g_showingBoxes)
        return;
    g_showingBoxes = 1;
    while (PendingBox *box = g_boxes) {
        g_boxes = box->next;
        if (!g_boxes)
            g_boxesEnd = &g_boxes;
        // Nothing more once the program exits, nor for a window closed since.
        if (g_app.exiting) {
            MEM_Free(box);
            FreeBoxes();
            break;
        }
        // Each box is a message loop of its own, which may close windows
        // (and make new records where closed ones were).
        BrowserWindow *window = box->id ? WIN_FindById(box->id) : box->window;
        if (!box->window || (box->id ? window != nullptr : WIN_IsLive(window)))
            ShowBox(window, box->line);
        MEM_Free(box);
    }
    g_showingBoxes = 0;
}

void APP_OnModalLoop(int entering)
{
    if (entering) {
        if (g_modalLoops++ == 0 && !g_modalTimer)
            g_modalTimer = SetTimer(nullptr, 0, kModalPumpMs, ModalPumpTimer);
        return;
    }
    if (g_modalLoops > 0 && --g_modalLoops == 0 && g_modalTimer) {
        KillTimer(nullptr, g_modalTimer);
        g_modalTimer = 0;
    }
}

// ---- Application window ---------------------------------------------------------

int APP_RegisterHiddenClass()
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = APP_HiddenWndProc;
    wc.hInstance = g_app.instance;
    wc.hIcon = LoadIconA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON));
    wc.hIconSm = APP_SmallIcon();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOWTEXT + 1));
    wc.lpszClassName = APP_HIDDEN_CLASS;
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_CLASS, APP_HIDDEN_CLASS, nullptr);
        return 0;
    }
    return 1;
}

int APP_CreateHiddenWindow()
{
    // Made minimised: minimising a made window afterwards (CloseWindow)
    // costs the system a second placement of it, on the way to the first
    // window's paint.
    HWND window = CreateWindowExA(0, APP_HIDDEN_CLASS, APP_PRODUCT_TITLE,
                                  WS_OVERLAPPEDWINDOW | WS_MINIMIZE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, g_app.instance,
                                  nullptr);
    if (!window) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_WINDOW, APP_HIDDEN_CLASS, nullptr);
        return 0;
    }
    g_app.appWindow = window;
    // Sockets already selected keep their notice window.
    if (!NET_NoticeWindow())
        NET_SetNoticeWindow(window);
    LOCK_SetDialogWindow(window);
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    return 1;
}

void APP_DestroyHiddenWindow()
{
    HWND window = g_app.appWindow;
    if (!window)
        return;
    g_app.appWindow = nullptr;
    if (NET_NoticeWindow() == window)
        NET_SetNoticeWindow(nullptr);
    LOCK_SetDialogWindow(nullptr);
    APP_DestroyTopLevel(window);
    FreeBoxes();  // reports nobody will see any more
}

void APP_DestroyTopLevel(HWND window)
{
    // Without a window manager Wine's display driver waits two seconds for
    // each withdrawal of a managed window, hiding included.  A window marked
    // hidden is destroyed at once, and leaves the screen with it; unlike
    // hiding, this passes the activation on to no other window.
    SetWindowLongPtrA(window, GWL_STYLE, GetWindowLongPtrA(window, GWL_STYLE) & ~WS_VISIBLE);
    DestroyWindow(window);
}

LRESULT CALLBACK APP_HiddenWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        BuildSystemMenu(window);
        return 0;
    case WM_DESTROY:
        DestroySystemMenus(window);
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
        if (THR_AnyThreads() && !APP_ConfirmExit(window))
            return 0;
        GDOC_CloseAll();
        // Without a browser window no frame's end would stop the loop.
        if (message == WM_CLOSE)
            PostQuitMessage(0);
        return 1;
    case WM_QUERYOPEN:
        ActivateTopFrame();
        return 0;
    case WM_SYSCOLORCHANGE:
        OnSysColorChange();
        return 0;
    case WM_SYSCOMMAND:
        return OnSysCommand(window, wParam, lParam);
    case WM_TIMER:
        OnDdeTimeout(window, wParam);
        return 0;
    case WM_INITMENUPOPUP:
        if (reinterpret_cast<HMENU>(wParam) == g_app.sysMenus[MENU_WINDOW]
            && g_app.sysMenus[MENU_WINDOW])
            FillWindowMenu(g_app.sysMenus[MENU_WINDOW]);
        return 0;
    case WM_ENTERIDLE:
        APP_PumpThreadsWhileIdle(window, wParam);
        return 0;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        APP_OnModalLoop(message == WM_ENTERMENULOOP);
        return 0;
    case WM_PALETTECHANGED:
        if (reinterpret_cast<HWND>(wParam) == window)
            return 0;
        return OnPaletteMessage();
    case WM_QUERYNEWPALETTE:
        return OnPaletteMessage();
    case APP_MSG_SHOW_ERRORS:
        APP_ShowQueuedErrors();
        return 0;
    case LOCK_DIALOG_MESSAGE:
        APP_OnModalLoop(1);
        LOCK_RunPostedDialog(reinterpret_cast<ModalDialogRequest *>(lParam));
        APP_OnModalLoop(0);
        return 0;
    case NET_MSG_SOCKET:
        NET_OnSocketEvent(wParam, lParam);
        return 0;
    case NET_MSG_LOOKUP:
        NET_OnLookupDone(wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

UINT_PTR APP_DdeTimerId(long serial)
{
    // Serials run from 1 to 0x7fffffff; anything else a client sends names
    // no timer of ours (and must never reach a connect timer's id).
    if (serial <= 0)
        return 0;
    return APP_DDE_TIMER_BASE + static_cast<UINT_PTR>(serial);
}

void APP_StartDdeTimeout(long serial, unsigned seconds)
{
    const UINT_PTR id = APP_DdeTimerId(serial);
    if (g_app.appWindow && id)
        SetTimer(g_app.appWindow, id, seconds * 1000u, nullptr);
}

// ---- Enabling the program's windows -----------------------------------------------

namespace {

struct OwnedDialogSearch {
    HWND owner;
    HWND except;  // the dialog that is closing
    bool found;
};

BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<OwnedDialogSearch *>(data);
    char name[16];
    if (window != search->except && GetWindow(window, GW_OWNER) == search->owner
        && IsWindowVisible(window) && GetClassNameA(window, name, sizeof name)
        && std::strcmp(name, "#32770") == 0) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

// The frame has an open dialog of its own (its Errors window, a prompt)
// that keeps it disabled.
bool HoldsOwnDialog(const BrowserWindow *record, HWND except = nullptr)
{
    if (record->errorsDialog && record->errorsDialog != except && IsWindow(record->errorsDialog))
        return true;
    OwnedDialogSearch search{record->frame, except, false};
    EnumThreadWindows(GetCurrentThreadId(), FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

int APP_EnableWindows(int enable, int withLock)
{
    if (!enable && withLock && !LOCK_TryAcquire(LOCK_Program())) {
        MessageBeep(MB_ICONERROR);
        return 0;
    }
    for (BrowserWindow *record = WIN_FirstRecord(); record; record = record->next) {
        // A frame under its own Errors window or prompt stays disabled
        // until that dialog closes.
        if (record->frame && (!enable || !HoldsOwnDialog(record)))
            EnableWindow(record->frame, enable ? TRUE : FALSE);
    }
    const AppSubsystemHooks &hooks = Hooks();
    if (hooks.enableViewerWindows)
        hooks.enableViewerWindows(enable);
    if (hooks.enableListDialogs)
        hooks.enableListDialogs(enable);
    if (g_app.appWindow)
        EnableWindow(g_app.appWindow, enable ? TRUE : FALSE);
    if (enable && withLock)
        LOCK_Release(LOCK_Program());
    return 1;
}

void APP_EnableOwnerOf(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner)
        return;
    for (BrowserWindow *record = WIN_FirstRecord(); record; record = record->next) {
        if (record->frame == owner && !HoldsOwnDialog(record, dialog))
            EnableWindow(owner, TRUE);
    }
}

int APP_ConfirmExit(HWND owner)
{
    // Work that waits on nothing outside (a page come whole and being laid
    // out, a load's last tidying) is let end first: the question is for
    // loads still waiting on a server, not for one a few steps from its end.
    THR_RunFor(APP_EXIT_SETTLE_US);
    if (!THR_AnyThreads())
        return 1;
    char question[256];
    RES_GetStringInto(APP_TEXT_CONFIRM_EXIT, question, sizeof question);
    APP_EnableWindows(0, 0);
    APP_OnModalLoop(1);
    int answer = MessageBoxA(owner, question, APP_PRODUCT_TITLE, MB_YESNO);
    APP_OnModalLoop(0);
    APP_EnableWindows(1, 0);
    return answer == IDYES;
}

// ---- Program icon -------------------------------------------------------------------

HICON APP_SmallIcon()
{
    static HICON s_icon;
    if (!s_icon)
        s_icon = static_cast<HICON>(LoadImageA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    return s_icon;
}

// ---- Face brush ---------------------------------------------------------------------

int APP_CreateFaceBrush()
{
    APP_RebuildFaceBrush();
    APP_PushExitRoutine(APP_DeleteFaceBrush);
    return 1;
}

void APP_RebuildFaceBrush()
{
    APP_DeleteFaceBrush();
    g_app.faceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
}

void APP_DeleteFaceBrush()
{
    if (g_app.faceBrush) {
        DeleteObject(g_app.faceBrush);
        g_app.faceBrush = nullptr;
    }
}

void APP_NotifyColorChange()
{
    for (BrowserWindow *record = WIN_FirstRecord(); record; record = record->next) {
        if (record->view)
            SendMessageA(record->view, APP_MSG_COLORS_CHANGED, 0, 0);
    }
}

// ---- Generic window class --------------------------------------------------------------

int APP_DropDownHeight()
{
    // A measurement makes and destroys a list: hundreds of round trips to the
    // window system, so it is made when first asked, not at start-up.
    if (g_app.dropDownHeight == 0 && Hooks().measureDropDownHeight)
        g_app.dropDownHeight = Hooks().measureDropDownHeight();
    return g_app.dropDownHeight;
}

int GWC_RegisterClass()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = GWC_WndProc;
    wc.hInstance = g_app.instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = g_app.faceBrush;
    wc.lpszClassName = APP_GWC_CLASS;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_CLASS, APP_GWC_CLASS, nullptr);
        return 0;
    }
    return 1;
}

LRESULT CALLBACK GWC_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_CREATE)
        return DefWindowProcA(window, message, wParam, lParam);
    auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
    auto *params = create ? static_cast<const GwcCreateParams *>(create->lpCreateParams) : nullptr;
    if (!params || !params->procedure)
        return -1;
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(params->procedure));
    // The real procedure sees the same creation record, its data included.
    return CallWindowProcA(params->procedure, window, WM_CREATE, wParam, lParam);
}
