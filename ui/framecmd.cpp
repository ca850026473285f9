// The frame's commands, the window list and its arranging, and the Open URL
// prompt.
#include "ui/framecmd.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/mem.h"
#include "core/restext.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/document.h"
#include "net/url.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/nav.h"
#include "ui/security.h"
#include "ui/view.h"

namespace {

constexpr int kTextUntitled = 20047;      // "Untitled"
constexpr int kTextNoDocument = 20046;    // "(No Document)"
// Capacity of the stack array that AddFrom hands to a source. AddFrom also stops at this bound, so
// a source that returns a larger count cannot make it read past the array.
constexpr size_t kMaxSourceWindows = 256;
// The screen margin in FRAME_CascadeWindows is 7 steps, one less than this; change the two
// together or the last windows of a round run off the screen.
constexpr int kCascadeSteps = 8;
constexpr int kMaxOwnerDepth = 8;

// The commands that concern the document: the view carries them out.
constexpr int kForwarded[] = {
    GDOC_CMD_SAVE_AS,         GDOC_CMD_PRINT,         GDOC_CMD_CUT,           GDOC_CMD_COPY,
    GDOC_CMD_PASTE,           GDOC_CMD_SELECT_ALL,    GDOC_CMD_FIND,          GDOC_CMD_FIND_AGAIN,
    GDOC_CMD_VIEW_SOURCE,     GDOC_CMD_BACK,          GDOC_CMD_FORWARD,       GDOC_CMD_HOME,
    GDOC_CMD_ADD_TO_HOTLIST,  GDOC_CMD_LOAD_IMAGES,   GDOC_CMD_RELOAD,        GDOC_CMD_LOAD_IMAGE,
    GDOC_CMD_OPEN_IMAGE,      GDOC_CMD_COPY_IMAGE,    GDOC_CMD_IMAGE_WALLPAPER, GDOC_CMD_DOWNLOAD_IMAGE,
    GDOC_CMD_OPEN_LINK,       GDOC_CMD_OPEN_LINK_NEW, GDOC_CMD_DOWNLOAD_LINK, GDOC_CMD_LINK_TO_HOTLIST,
    GDOC_CMD_CLONE_WINDOW,    GDOC_CMD_SET_HOME,      GDOC_CMD_UNDO,          GDOC_CMD_VIEW_BACKGROUND,
    GDOC_CMD_BACKGROUND_WALLPAPER};

// Both are null until FRAME_SetWindowSources is called, and a null source adds no windows. They
// are kept apart because Place treats windows of the second one differently.
FrameWindowSource g_viewers;
FrameWindowSource g_players;

char g_lastUrl[NAV_URL_MAX + 1];   // the Open URL prompt's text, offered again
// Static, so the buffer is still valid when CC_OpenUrlDone reads it, even if the prompt call has
// returned by then.
char g_typedUrl[NAV_URL_MAX + 1];  // what the prompt returned

const AppSubsystemHooks &AppHooks()
{
    return *APP_Subsystems();
}

void CallFrameHook(void (*hook)(HWND), HWND frame)
{
    if (hook)
        hook(frame);
}

bool IsForwarded(int id)
{
    for (int forwarded : kForwarded) {
        if (forwarded == id)
            return true;
    }
    return false;
}

// Appends the source's windows, dropping null handles, dead windows and skip, which the caller has
// already put in the list. Windows already listed for other reasons are not filtered out.
void AddFrom(FrameWindowSource source, std::vector<HWND> *list, HWND skip)
{
    if (!source)
        return;
    HWND windows[kMaxSourceWindows];
    const size_t count = source(windows, kMaxSourceWindows);
    for (size_t i = 0; i < count && i < kMaxSourceWindows; ++i) {
        if (windows[i] && windows[i] != skip && IsWindow(windows[i]))
            list->push_back(windows[i]);
    }
}

bool InSource(FrameWindowSource source, HWND window)
{
    std::vector<HWND> list;
    AddFrom(source, &list, nullptr);
    for (HWND w : list) {
        if (w == window)
            return true;
    }
    return false;
}

// A browser window's entry text: its title as the caption shows it.
void TitleOf(HWND window, char *text, size_t size)
{
    // Emptied first so that the caller has a valid string even when the caption cannot be read.
    text[0] = '\0';
    BrowserWindow *record = FRAME_WindowOf(window);
    if (!record) {
        GetWindowTextA(window, text, static_cast<int>(size < 256 ? size : 256));
        return;
    }
    const Document *document = record->document;
    char untitled[256];
    char none[256];
    RES_GetStringInto(kTextUntitled, untitled, sizeof untitled);
    RES_GetStringInto(kTextNoDocument, none, sizeof none);
    char url[NAV_URL_MAX + 1] = "";
    if (document && document->url)
        NAV_ShownUrl(url, sizeof url, document->url);
    const char *title = WIN_GetTitleText(document ? document->title : nullptr,
                                         url[0] ? url : nullptr, document != nullptr, untitled, none);
    STR_CopyN(text, title ? title : "", size - 1);
}

// The Window pop-up of a menu bar: the one whose first item is Tile.
HMENU FRAME_FindWindowMenu(HMENU bar)
{
    // The pop-up is recognised by its first command rather than by position, since inserted menus
    // such as the custom URL one shift the positions. An invalid bar gives a count of -1 and so
    // null.
    const int count = GetMenuItemCount(bar);
    for (int i = 0; i < count; ++i) {
        HMENU popup = GetSubMenu(bar, i);
        if (popup && GetMenuItemID(popup, 0) == static_cast<UINT>(GDOC_CMD_TILE))
            return popup;
    }
    return nullptr;
}

bool IsArrangeable(HWND window)
{
    return FRAME_WindowOf(window) || InSource(g_viewers, window) || InSource(g_players, window);
}

// Bottom-most first.
std::vector<HWND> ArrangeableWindows()
{
    std::vector<HWND> found;
    for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT)) {
        // Iconic windows pass this test too; FRAME_TileWindows and FRAME_CascadeWindows skip them
        // themselves.
        if (top != g_app.appWindow && IsWindowVisible(top) && IsArrangeable(top))
            found.insert(found.begin(), top);
    }
    return found;
}

void Place(HWND window, const RECT &cell)
{
    // Windows from g_players are moved but keep their own size. The stacking order is left alone
    // for all, which the bottom-most-first placing relies on.
    const bool player = InSource(g_players, window);
    SetWindowPos(window, nullptr, cell.left, cell.top, cell.right - cell.left,
                 cell.bottom - cell.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (player ? SWP_NOSIZE : 0));
}

// Depth-first search for a visible, enabled window owned by owner. A disabled one is followed to
// the windows it owns: if a frame's dialog is disabled by its own message box, the message box is
// found. The depth limit bounds the recursion.
HWND FindEnabledOwned(HWND owner, int depth)
{
    if (!owner || depth > kMaxOwnerDepth)
        return nullptr;
    for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT)) {
        if (GetWindow(top, GW_OWNER) != owner || !IsWindowVisible(top))
            continue;
        if (IsWindowEnabled(top))
            return top;
        if (HWND inner = FindEnabledOwned(top, depth + 1))
            return inner;
    }
    return nullptr;
}

void CC_NewWindow()
{
    GDOC_OpenInNewWindow(nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
}

void CC_OpenLocal(HWND frame)
{
    CallFrameHook(AppHooks().openLocal, frame);
}

void CC_About(HWND frame)
{
    CallFrameHook(AppHooks().showAbout, frame);
}

void CC_Close(HWND frame)
{
    // Posted rather than sent, so the command handler has returned before the frame acts on the
    // close.
    PostMessageA(frame, WM_CLOSE, 0, 0);
}

void CC_Exit(HWND frame)
{
    // The user is asked only while threads are running; with none, all windows are closed without
    // a question.
    if (THR_AnyThreads() && !APP_ConfirmExit(frame))
        return;
    GDOC_CloseAll();
}

}  // namespace

// ---- Commands ---------------------------------------------------------------------

void CC_OnCommand(HWND frame, int id, HWND control, int code)
{
    BrowserWindow *window = FRAME_WindowOf(frame);
    const AppSubsystemHooks &hooks = AppHooks();
    // The security menu gets the first look at every id; a non-zero result means it has dealt with
    // the command, and nothing below runs.
    if (APP_SecurityMenuCommand(window, static_cast<UINT>(id)))
        return;
    if (id >= GDOC_CMD_WINDOW_FIRST && id <= GDOC_CMD_WINDOW_LAST) {
        // The index -1 makes FRAME_ActivateByIndex work from the menu id and take the foreground
        // frame as the head of the list.
        FRAME_ActivateByIndex(id, -1, nullptr);
        return;
    }
    if (id >= FRAME_CUSTOM_URL_FIRST && id <= FRAME_CUSTOM_URL_LAST) {
        if (window)
            CC_RunCustomUrlItem(window, id - FRAME_CUSTOM_URL_FIRST);
        return;
    }
    if (IsForwarded(id)) {
        CC_Forward(frame, id);
        return;
    }
    switch (id) {
    case GDOC_CMD_NEW_WINDOW:
        CC_NewWindow();
        return;
    case GDOC_CMD_OPEN_URL:
        CC_OpenUrl(frame);
        return;
    case GDOC_CMD_OPEN_LOCAL:
        CC_OpenLocal(frame);
        return;
    case GDOC_CMD_CLOSE:
        CC_Close(frame);
        return;
    case GDOC_CMD_PAGE_SETUP:
        if (window && GDOC_GetHooks()->pageSetup)
            GDOC_GetHooks()->pageSetup(window);
        return;
    case GDOC_CMD_EXIT:
        CC_Exit(frame);
        return;
    case GDOC_CMD_PREFERENCES:
        CallFrameHook(hooks.showPreferences, frame);
        return;
    case GDOC_CMD_HELPERS:
        CallFrameHook(hooks.showHelpers, frame);
        return;
    case GDOC_CMD_HISTORY:
        CallFrameHook(hooks.showHistoryDialog, frame);
        return;
    case GDOC_CMD_HOTLIST:
        CallFrameHook(hooks.showHotlistDialog, frame);
        return;
    case GDOC_CMD_TILE:
        FRAME_TileWindows();
        return;
    case GDOC_CMD_CASCADE:
        FRAME_CascadeWindows();
        return;
    case GDOC_CMD_HELP:
        APP_ShowHelp(frame);
        return;
    case GDOC_CMD_ABOUT:
        CC_About(frame);
        return;
    case GDOC_CMD_STOP:
        if (window)
            THR_KillOwner(window);
        return;
    case GDOC_CMD_NEXT_WINDOW:
        FRAME_ActivateWindow(FRAME_NextWindow(frame));
        return;
    case GDOC_CMD_MORE_WINDOWS:
        CallFrameHook(hooks.selectWindow, frame);
        return;
    default:
        // Unknown ids go to the default procedure with the message parameters packed together
        // again from id, code and control.
        DefWindowProcA(frame, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
        return;
    }
}

// Sends the command to the frame's view and returns once the view has handled it. Without a record
// or a view, an error carrying the command number is shown instead.
void CC_Forward(HWND frame, int id)
{
    BrowserWindow *window = FRAME_WindowOf(frame);
    if (window && window->view) {
        SendMessageA(window->view, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        return;
    }
    char text[ERR_TEXT_MAX + 1];
    const long number = id;
    ERR_FormatMessage(text, sizeof text, CC_TEXT_NO_FORWARD, nullptr, 0, &number, 1);
    ERR_ShowSystemError(window, ERR_ID_CARRIER, text, nullptr);
}

void CC_OpenLocalFile(BrowserWindow *window, const char *path)
{
    // Null here means either no path, which is ignored silently, or a failed conversion, which is
    // reported as lack of memory.
    char *local = path ? DOC_LocalPathToUrl(path) : nullptr;
    if (!local) {
        if (path)
            ERR_Report(window, ERR_ID_NO_MEMORY, nullptr, nullptr);
        return;
    }
    // The sizeof counts the 8 characters of the prefix and the terminator, so a converted path of
    // 10 characters needs 19 bytes.
    const size_t size = std::strlen(local) + sizeof "file:///";
    if (auto *url = static_cast<char *>(MEM_Alloc(size))) {
        std::snprintf(url, size, "file:///%s", local);
        GDOC_OpenUrlInWindow(window, url, nullptr);
        MEM_Free(url);
    } else {
        ERR_Report(window, ERR_ID_NO_MEMORY, nullptr, nullptr);
    }
    MEM_Free(local);
}

void CC_OpenUrl(HWND frame)
{
    char prompt[256];
    RES_GetStringInto(CC_TEXT_ENTER_URL, prompt, sizeof prompt);
    g_typedUrl[0] = '\0';
    // The answer is handled in CC_OpenUrlDone, not here. Without an installed prompt the command
    // does nothing.
    if (AppHooks().promptAsk)
        AppHooks().promptAsk(frame, CC_OPEN_URL_TITLE, prompt, g_lastUrl, g_typedUrl,
                             sizeof g_typedUrl, CC_OpenUrlDone);
}

void CC_OpenUrlDone(HWND frame)
{
    // Remembered before the frame is looked up, so the text is offered again even when the frame
    // has no record and nothing can be opened.
    STR_CopyN(g_lastUrl, g_typedUrl, sizeof g_lastUrl - 1);
    if (BrowserWindow *window = FRAME_WindowOf(frame))
        NAV_OpenURL(window, g_typedUrl, 1, 0, 0, 0, nullptr, nullptr);
}

void CC_NoteDialogActive(HWND dialog, WPARAM wParam)
{
    if (LOWORD(wParam) != WA_INACTIVE)
        g_app.modelessDialog = dialog;
    else if (g_app.modelessDialog == dialog)
        g_app.modelessDialog = nullptr;
}

bool CC_IsAcceleratorCommand(WPARAM wParam, LPARAM lParam)
{
    // In WM_COMMAND a high word of 1 with no control handle marks an accelerator; a menu choice
    // has 0 there, and a control's notification carries its handle.
    return HIWORD(wParam) == 1 && lParam == 0;
}

void CC_CloseDialog(HWND dialog, HWND owner)
{
    // The owner must be enabled before the dialog is hidden and destroyed. Windows cannot activate
    // a disabled owner and would bring some other window forward instead.
    EnableWindow(dialog, FALSE);
    if (owner)
        EnableWindow(owner, TRUE);
    ShowWindow(dialog, SW_HIDE);
    DestroyWindow(dialog);
}

// ---- The window list ----------------------------------------------------------------

void FRAME_SetWindowSources(FrameWindowSource viewers, FrameWindowSource players)
{
    g_viewers = viewers;
    g_players = players;
}

// Order: current, then the other document frames that are not closing, then viewers, then players.
// Menu numbers and dialog indexes are positions in this list, so filling and activating must pass
// the same current window to agree.
std::vector<HWND> FRAME_WindowList(HWND current)
{
    std::vector<HWND> list;
    if (current)
        list.push_back(current);
    for (BrowserWindow *record = WIN_FirstRecord(); record; record = record->next) {
        if (record->kind == WIN_KIND_DOCUMENT && record->frame && record->frame != current
            && !record->closing)
            list.push_back(record->frame);
    }
    AddFrom(g_viewers, &list, current);
    AddFrom(g_players, &list, current);
    return list;
}

void FRAME_FillWindowList(BrowserWindow *window, HMENU menu, HWND listBox)
{
    // Liveness is checked before the record's frame is read, as the caller may hold a record that
    // is gone.
    HWND current = window && WIN_IsLive(window) ? window->frame : nullptr;
    // With a current window, menu is a whole menu bar and its Window pop-up is looked up; without
    // one, menu itself is the pop-up to fill.
    HMENU popup = menu;
    if (menu && current) {
        popup = FRAME_FindWindowMenu(menu);  // none: only the list box is filled
        // The entries of the last filling are removed first, or they would pile up. Deleting an id
        // that is not in the menu simply fails.
        for (UINT id = GDOC_CMD_WINDOW_FIRST; popup && id <= GDOC_CMD_WINDOW_LAST; ++id)
            DeleteMenu(popup, id, MF_BYCOMMAND);
        if (popup)
            DeleteMenu(popup, GDOC_CMD_MORE_WINDOWS, MF_BYCOMMAND);
    }
    const std::vector<HWND> list = FRAME_WindowList(current);
    int n = 0;
    for (HWND entry : list) {
        char title[256];
        TitleOf(entry, title, sizeof title);
        if (listBox)
            SendMessageA(listBox, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(title));
        if (!popup)
            continue;
        ++n;
        // Entry n gets the id n above GDOC_CMD_MORE_WINDOWS, while FRAME_ActivateByIndex subtracts
        // GDOC_CMD_WINDOW_FIRST. The two constants must stay adjacent for entry 1 to mean position
        // 0.
        const int id = GDOC_CMD_MORE_WINDOWS + n;
        if (id > GDOC_CMD_WINDOW_LAST) {
            AppendMenuA(popup, MF_STRING, GDOC_CMD_MORE_WINDOWS, "&More Windows...");
            popup = nullptr;  // the list box, if any, still takes the rest
            continue;
        }
        char text[300];
        // The mark makes the first digit the access key: 3 for the third entry, but 1 again for
        // the tenth. The buffer has room for the number beside a full 255-character title.
        std::snprintf(text, sizeof text, "&%d %s", n, title);
        const UINT flags = MF_STRING | (entry == current ? MF_CHECKED : 0);
        AppendMenuA(popup, flags, static_cast<UINT_PTR>(id), text);
    }
}

// Two ways in: id -1 with a list position from a dialog, whose parent frame is the current window,
// or a menu id with index -1, where the foreground frame is. With both given, the id counts in a
// list without a current window.
void FRAME_ActivateByIndex(int id, int index, HWND dialog)
{
    HWND current = nullptr;
    int position;
    if (id == -1) {
        HWND parent = dialog ? GetParent(dialog) : nullptr;
        current = FRAME_WindowOf(parent) ? parent : nullptr;
        position = index;
    } else if (index == -1) {
        HWND foreground = GetForegroundWindow();
        current = FRAME_WindowOf(foreground) ? foreground : nullptr;
        position = id - GDOC_CMD_WINDOW_FIRST;
    } else {
        position = id - GDOC_CMD_WINDOW_FIRST;
    }
    // Position 0 is the current window itself, so there is nothing to activate.
    if (position < 0 || (current && position == 0))
        return;
    // Rebuilt with the same head as when it was filled. With frames A, B, C and B current, the
    // list is B, A, C, and position 2 activates C.
    const std::vector<HWND> list = FRAME_WindowList(current);
    if (static_cast<size_t>(position) < list.size())
        FRAME_ActivateWindow(list[static_cast<size_t>(position)]);
}

HWND FRAME_NextWindow(HWND window)
{
    // Listed without a current window to keep the order steady. With the current one in front,
    // repeated calls would only swap between two windows.
    const std::vector<HWND> list = FRAME_WindowList(nullptr);
    if (list.empty())
        return nullptr;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        if (list[i] == window)
            return list[i + 1];
    }
    // Reached for the last window and for one not in the list; both go on to the first. A sole
    // window is its own successor.
    return list.front();
}

void FRAME_ActivateWindow(HWND window)
{
    if (!window || !IsWindow(window))
        return;
    // Windows may have been destroyed since the list was built, hence the check above; callers may
    // also pass null.
    SetForegroundWindow(window);
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
}

BrowserWindow *FRAME_FindTopDocWindow()
{
    for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT)) {
        if (BrowserWindow *window = FRAME_WindowOf(top))
            return window;
    }
    return nullptr;
}

// Brings forward the enabled window that is open over this one, such as a dialog. Returns 1 when
// there was one, else 0 with nothing changed.
int FRAME_ShowActivePopup(HWND window)
{
    HWND found = FindEnabledOwned(window, 0);
    if (!found)
        return 0;
    SetForegroundWindow(found);
    return 1;
}

void FRAME_CascadeWindows()
{
    const int stepX = GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
    const int stepY = GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME);
    // Leaves room for 7 steps. With a step of 26 and a usable width of 1024, windows are 842 wide,
    // and the eighth starts at 182 and ends exactly at 1024.
    const int width = GetSystemMetrics(SM_CXFULLSCREEN) - 7 * GetSystemMetrics(SM_CXFRAME)
        - 7 * GetSystemMetrics(SM_CXSIZE);
    const int height = GetSystemMetrics(SM_CYFULLSCREEN) - GetSystemMetrics(SM_CYICONSPACING)
        - 7 * GetSystemMetrics(SM_CYFRAME) - 7 * GetSystemMetrics(SM_CYSIZE);
    int step = 0;
    for (HWND window : ArrangeableWindows()) {
        // Skipped before the step advances, so iconic windows leave no gap in the cascade.
        if (IsIconic(window))
            continue;
        const RECT cell = {step * stepX, step * stepY, step * stepX + width, step * stepY + height};
        Place(window, cell);
        step = (step + 1) % kCascadeSteps;
    }
}

// Computes count cells without touching any window; rows is the most that fit in a column. Empty
// for a count or an area that is not positive. Divisions round down, so a few pixels may stay free
// at the right and bottom.
std::vector<RECT> FRAME_TileCells(int count, int width, int height, int rows)
{
    std::vector<RECT> cells;
    if (count <= 0 || width <= 0 || height <= 0)
        return cells;
    if (rows < 1)
        rows = 1;
    if (count <= 2) {
        const int w = width / count;
        for (int i = 0; i < count; ++i)
            cells.push_back(RECT{i * w, 0, (i + 1) * w, height});
        return cells;
    }
    const int w = width / 3;
    if (count < 3 * rows) {
        // The last column takes the remainder: 7 windows with rows 4 give 2, 2 and 3. The count is
        // at least 3 here, so no column is empty and the height division is never by zero.
        const int inColumn[3] = {count / 3, count / 3, count - 2 * (count / 3)};
        for (int column = 0; column < 3; ++column) {
            const int h = height / inColumn[column];
            for (int row = 0; row < inColumn[column]; ++row)
                cells.push_back(RECT{column * w, row * h, (column + 1) * w, (row + 1) * h});
        }
        return cells;
    }
    const int h = height / rows;
    for (int i = 0; i < count; ++i) {
        // Fills column by column and starts over after 3 * rows cells. With 8 windows and rows 2,
        // windows 6 and 7 get the cells of 0 and 1 and, being higher in the stacking order, lie
        // over them.
        const int column = (i / rows) % 3;
        const int row = i % rows;
        cells.push_back(RECT{column * w, row * h, (column + 1) * w, (row + 1) * h});
    }
    return cells;
}

void FRAME_TileWindows()
{
    // Iconic windows are dropped before counting, since the count decides the layout and they
    // would leave empty cells.
    std::vector<HWND> windows;
    for (HWND window : ArrangeableWindows()) {
        if (!IsIconic(window))
            windows.push_back(window);
    }
    const int height = GetSystemMetrics(SM_CYFULLSCREEN) - GetSystemMetrics(SM_CYICONSPACING);
    const int minimum = GetSystemMetrics(SM_CYMIN);
    // The row limit is how many windows of minimum height fit: a height of 700 and a minimum of 28
    // allow 25. The height leaves one row of icons free at the bottom.
    const std::vector<RECT> cells =
        FRAME_TileCells(static_cast<int>(windows.size()), GetSystemMetrics(SM_CXFULLSCREEN), height,
                        minimum > 0 ? height / minimum : 1);
    for (size_t i = 0; i < windows.size() && i < cells.size(); ++i)
        Place(windows[i], cells[i]);
}

void FRAME_RefreshHistoryDialog()
{
    // Nothing to refill while no History dialog is open (or none exists).
    if (AppHooks().refreshHistoryDialog)
        AppHooks().refreshHistoryDialog();
}

void GDOC_NudgeCursor(BrowserWindow *window)
{
    POINT at;
    // Setting the pointer to where it already is makes Windows send a mouse move, so the window
    // beneath chooses its cursor shape anew without the user moving the mouse.
    if (window && window->frame && GetCursorPos(&at))
        SetCursorPos(at.x, at.y);
}

// ---- Installing ---------------------------------------------------------------------

void CC_Install()
{
    // Starts from a copy of the hooks in force and replaces just these entries, so hooks set by
    // other parts survive. The view hooks below are handled the same way.
    AppSubsystemHooks app = *APP_Subsystems();
    app.openUrlPrompt = CC_OpenUrl;
    app.tileWindows = FRAME_TileWindows;
    app.cascadeWindows = FRAME_CascadeWindows;
    app.activateByIndex = FRAME_ActivateByIndex;
    app.fillWindowList = FRAME_FillWindowList;
    APP_SetSubsystemHooks(&app);

    ViewHooks view = *GDOC_GetHooks();
    view.nudgeCursor = GDOC_NudgeCursor;
    GDOC_SetHooks(&view);
}
