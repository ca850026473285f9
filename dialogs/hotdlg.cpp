// The Hotlist and History windows and the Edit Hotlist Entry dialog.
#include "dialogs/hotdlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"
#include "core/window.h"
#include "html/history.h"
#include "html/hotlist.h"
#include "html/lists.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/framecmd.h"
#include "ui/nav.h"
#include "ui/toolbar.h"

namespace {

// These two values double as array indexes into g_windows, g_selection and g_position, and as the
// history flag passed around below, so they must stay 0 and 1.
constexpr int kHotlist = 0;
constexpr int kHistory = 1;
// Stands for a coordinate absent from the INI file. It must be negative, because Place turns
// negative coordinates into 0.
constexpr int kMissingPosition = -100;

// One per open window. InitList allocates it and stores it in the dialog's DWLP_USER slot;
// ListProc frees it on WM_NCDESTROY.
struct ListWindow {
    int history;
    HWND list, remove, edit, exportButton, go, url, close;
    // The edit under way: the entry's URL when it began, and the results.
    char *editUrl;
    // EditProc writes both buffers on OK, and EditDone reads them when the result message arrives.
    // They live here rather than on Edit's stack because Edit returns while the dialog is still
    // open.
    char editTitle[HOTDLG_TITLE_MAX + 1];
    char editResult[HOTDLG_URL_MAX + 1];
};

// What HOTDLG_EditEntry hands to EditProc. The title and url pointers are read just once, during
// WM_INITDIALOG, so they need to last no longer than the creation call; the two buffers must last
// until the dialog has closed.
struct EditState {
    HWND owner;
    const char *title;
    const char *url;
    char *titleBuffer;
    char *urlBuffer;
    int titleLimit;
    int urlLimit;
    int accepted;
};

// Null while that window is closed. HOTDLG_Show relies on this to keep one window of each kind.
HWND g_windows[2];
// The list position to select at the next opening. Delete and Edit store it; InitList uses it once
// and sets it back to 0.
int g_selection[2];
// Screen coordinates of each window's top left corner, kept up to date by Place and WM_MOVE and
// written to the INI file on WM_CLOSE.
POINT g_position[2];
EditState g_edit;

// INI section names. ReadCoordinate and WritePosition must use the same ones, or saved places are
// no longer found.
const char *Section(int history)
{
    return history ? "History Window" : "Hotlist Window";
}

// Null until InitList has stored the state and again after WM_NCDESTROY, so callers test it before
// use.
ListWindow *StateOf(HWND dialog)
{
    return reinterpret_cast<ListWindow *>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// ---- Entries by list position ---------------------------------------------------

// History: newest first; hotlist: last added first.  -1 outside the list.
int IndexOf(int history, int position)
{
    // The tables run oldest first, the list newest first. With 5 entries, position 0 is index 4
    // and position 4 is index 0. LB_ERR, which is -1, comes out as -1 too, so "nothing selected"
    // needs no test of its own. The list box must keep insertion order for this to hold, so it
    // can't have the LBS_SORT style.
    const int count = history ? HIST_Count() : HASH_Count(&HOT_CurrentFolder()->entries);
    return position >= 0 && position < count ? count - 1 - position : -1;
}

// The same reflection as IndexOf, which is its own inverse: with 5 entries, index 3 is position 1,
// and position 1 is index 3.
int PositionOf(int history, int index)
{
    const int count = history ? HIST_Count() : HASH_Count(&HOT_CurrentFolder()->entries);
    return index >= 0 && index < count ? count - 1 - index : -1;
}

// Key, title and (hotlist) folder of the entry at a list position.
bool EntryAt(int history, int position, const char **key, const char **title,
             HotlistFolder **folder)
{
    const int index = IndexOf(history, position);
    if (index < 0)
        return false;
    // The key and title are passed on as the table gives them, with no copy made here. Open, Edit
    // and Refill take their own copy of the key before they go on.
    const HashTable *table = history ? HIST_Table() : &HOT_CurrentFolder()->entries;
    if (HASH_GetEntry(table, index, key, title, nullptr) != 0)
        return false;
    // A history entry is never a folder, so callers can use one test, a non-null folder, for both
    // windows.
    if (folder)
        *folder = history ? nullptr : HOT_FolderAt(HOT_CurrentFolder(), index);
    return true;
}

// The text of one row: a folder's title in square brackets, an entry's title, or its key when it
// has no title. A position outside the list gives an empty string.
std::string Shown(int history, int position)
{
    const char *key = nullptr;
    const char *title = nullptr;
    HotlistFolder *folder = nullptr;
    if (!EntryAt(history, position, &key, &title, &folder))
        return std::string();
    if (folder)
        return std::string("[") + (title ? title : "") + "]";
    return title ? title : key;
}

int Selected(ListWindow *state)
{
    return static_cast<int>(SendMessageA(state->list, LB_GETCURSEL, 0, 0));
}

// Must run after every change of selection or content. LB_SETCURSEL sends no LBN_SELCHANGE, so
// Fill and HistoryChanged call it themselves.
void UpdateControls(ListWindow *state)
{
    const int selected = Selected(state);
    const int count = static_cast<int>(SendMessageA(state->list, LB_GETCOUNT, 0, 0));
    const char *key = nullptr;
    HotlistFolder *folder = nullptr;
    const bool has = selected >= 0 && EntryAt(state->history, selected, &key, nullptr, &folder);
    // A folder can be deleted, but not opened or edited, and shows no URL. Export depends on the
    // whole list, not on the selection.
    EnableWindow(state->go, has && !folder);
    EnableWindow(state->remove, has);
    EnableWindow(state->edit, has && !folder && !state->history);
    EnableWindow(state->exportButton, count > 0);
    SetWindowTextA(state->url, has && !folder ? STR_ShortenUrl(key) : "");
}

void Fill(ListWindow *state, int select)
{
    // Drawing is off while the rows are replaced, to avoid flicker. Turning it on again does not
    // repaint what was missed, hence the InvalidateRect below.
    SendMessageA(state->list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(state->list, LB_RESETCONTENT, 0, 0);
    const int count = state->history ? HIST_Count() : HASH_Count(&HOT_CurrentFolder()->entries);
    for (int p = 0; p < count; ++p)
        SendMessageA(state->list, LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Shown(state->history, p).c_str()));
    // A position that no longer exists falls back to the first row; an empty list gets no
    // selection.
    if (count > 0)
        SendMessageA(state->list, LB_SETCURSEL, select >= 0 && select < count ? select : 0, 0);
    SendMessageA(state->list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(state->list, nullptr, TRUE);
    UpdateControls(state);
}

// Filled again with the same entry selected where it still is.
void Refill(HWND dialog)
{
    // Null means a closed window, so the refresh functions can pass g_windows entries without
    // checking them.
    ListWindow *state = dialog ? StateOf(dialog) : nullptr;
    if (!state)
        return;
    const int selected = Selected(state);
    const char *key = nullptr;
    std::string kept;
    if (selected >= 0 && EntryAt(state->history, selected, &key, nullptr, nullptr) && key)
        kept = key;
    int select = selected >= 0 ? selected : 0;
    if (!kept.empty()) {
        const HashTable *table = state->history ? HIST_Table() : &HOT_CurrentFolder()->entries;
        const int index = HASH_Find(table, kept.c_str(), nullptr, nullptr);
        if (index >= 0)
            select = PositionOf(state->history, index);
    }
    // Read before Fill, because LB_RESETCONTENT loses the scroll position.
    const int top = static_cast<int>(SendMessageA(state->list, LB_GETTOPINDEX, 0, 0));
    Fill(state, select);
    SendMessageA(state->list, LB_SETTOPINDEX, top, 0);
}

// One visit: the entry that moved leaves its place and comes first.
void HistoryChanged(int removedIndex, int added)
{
    HWND dialog = g_windows[kHistory];
    ListWindow *state = dialog ? StateOf(dialog) : nullptr;
    if (!state)
        return;
    // Neither a removal nor an addition is named, so the change can't be applied row by row and
    // the whole list is filled again.
    if (removedIndex < 0 && !added) {
        Refill(dialog);
        return;
    }
    // A moved entry leaves the count unchanged, so the new count also gives its old row. With 5
    // entries and removedIndex 1, old is 5 - 1 - 1 = 3.
    const int count = HIST_Count();
    int selected = Selected(state);
    if (removedIndex >= 0) {
        // The list still holds the entry where it was before the visit.
        const int old = count - 1 - removedIndex;
        SendMessageA(state->list, LB_DELETESTRING, old, 0);
        if (selected == old)
            selected = -2;  // the moved entry itself
        else if (selected > old)
            --selected;
    }
    SendMessageA(state->list, LB_INSERTSTRING, 0,
                 reinterpret_cast<LPARAM>(Shown(kHistory, 0).c_str()));
    // The selection follows its entry, not its row. If row 3 moved to the top, a selection on row
    // 4 drops to 3 and returns to 4, one on row 1 becomes 2, and one on row 3 becomes 0. With no
    // selection, the first row is taken.
    selected = selected == -2 ? 0 : (selected >= 0 ? selected + 1 : 0);
    SendMessageA(state->list, LB_SETCURSEL, selected, 0);
    UpdateControls(state);
}

// ---- Commands -------------------------------------------------------------------

// The frame window last active, else the first frame below the dialog.
BrowserWindow *Target(HWND dialog)
{
    if (BrowserWindow *window = FRAME_WindowOf(FRAME_LastActive()))
        return window;
    // GW_HWNDNEXT walks down the Z order, so the first match is the topmost frame beneath the
    // dialog.
    for (HWND h = GetWindow(dialog, GW_HWNDNEXT); h; h = GetWindow(h, GW_HWNDNEXT))
        if (BrowserWindow *window = FRAME_WindowOf(h))
            return window;
    return nullptr;
}

void Open(HWND dialog, ListWindow *state)
{
    BrowserWindow *target = Target(dialog);
    if (!target)
        return;
    if (target->frame)
        FRAME_ActivateWindow(target->frame);
    const char *key = nullptr;
    HotlistFolder *folder = nullptr;
    const int selected = Selected(state);
    // Double-clicks and Enter come here without passing the Go button's disabled state, so an
    // empty selection and folders are turned away here as well.
    if (selected < 0 || !EntryAt(state->history, selected, &key, nullptr, &folder) || folder)
        return;
    std::string url = key;  // the entry may move once the page is visited
    NAV_OpenURL(target, url.c_str(), 1, 0, 0, 0, nullptr, nullptr);
}

void Delete(ListWindow *state)
{
    const int selected = Selected(state);
    const int index = IndexOf(state->history, selected);
    if (index < 0)
        return;
    const int count = static_cast<int>(SendMessageA(state->list, LB_GETCOUNT, 0, 0));
    const int top = static_cast<int>(SendMessageA(state->list, LB_GETTOPINDEX, 0, 0));
    if (state->history)
        HIST_DeleteAt(index);
    else
        HOT_DeleteAt(index);
    // The position is kept, so the entry that followed the deleted one becomes selected. Deleting
    // the last row selects the one above: with 3 entries, position 2 becomes 1.
    int select = selected;
    if (selected == count - 1 && count > 1)
        select = selected - 1;
    g_selection[state->history] = select;
    Fill(state, select);
    SendMessageA(state->list, LB_SETTOPINDEX, top, 0);
}

void Edit(HWND dialog, ListWindow *state)
{
    const char *key = nullptr;
    const char *title = nullptr;
    HotlistFolder *folder = nullptr;
    const int selected = Selected(state);
    if (state->history || selected < 0 || !EntryAt(kHotlist, selected, &key, &title, &folder)
        || folder)
        return;
    // Drops a URL left over from an edit that never reached EditDone, such as one whose dialog
    // could not be made.
    MEM_Free(state->editUrl);
    // The old URL is copied because EditDone needs it to find the entry after the user has typed a
    // new one.
    state->editUrl = STR_Dup(key);
    if (!state->editUrl)
        return;
    g_selection[kHotlist] = selected;
    HOTDLG_EditEntry(dialog, title ? title : "", key, state->editTitle, state->editResult,
                     HOTDLG_TITLE_MAX, HOTDLG_URL_MAX);
}

void EditDone(HWND dialog, ListWindow *state, int accepted)
{
    // Ownership moves to the local, so the URL is freed once below, whether the edit was accepted,
    // refused or cancelled.
    char *oldUrl = state->editUrl;
    state->editUrl = nullptr;
    if (accepted && oldUrl) {
        HotlistFolder *folder = HOT_CurrentFolder();
        const int result = HOT_EditLink(folder, oldUrl, state->editResult, state->editTitle);
        if (result == -2)
            ERR_Report(FRAME_WindowOf(FRAME_LastActive()), HOT_TEXT_HAS_URL, nullptr, nullptr);
        else if (result == -3)
            ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
        // After a successful edit the entry is known by its new URL, after a failed one still by
        // the old. If neither is found, the current row stays selected.
        const int index = HOT_FindLink(folder, result == 0 ? state->editResult : oldUrl);
        Fill(state, index >= 0 ? PositionOf(kHotlist, index) : Selected(state));
    }
    MEM_Free(oldUrl);
    (void)dialog;
}

void Export(HWND dialog, ListWindow *state)
{
    BrowserWindow *target = Target(dialog);
    if (!target)
        return;
    if (target->frame)
        FRAME_ActivateWindow(target->frame);
    char path[MAX_PATH] = "";
    char title[256];
    RES_GetStringInto(state->history ? HOTDLG_TEXT_EXPORT_HISTORY : HOTDLG_TEXT_EXPORT_HOTLIST,
                      title, sizeof title);
    // A negative result or an empty path ends the export with nothing written.
    if (APP_SaveAsDialog(dialog, nullptr, path, sizeof path, 1, title) < 0 || !path[0])
        return;
    const int written = state->history ? HIST_Write(path, -1) : HOT_Write(path);
    // The frame was picked before the save dialog came up and may have been closed since, so it is
    // checked again before the written file is opened in it.
    if (written == 0 && WIN_IsLive(target))
        CC_OpenLocalFile(target, path);
}

// ---- Position -----------------------------------------------------------------

int ReadCoordinate(const char *section, const char *key)
{
    char text[32];
    // The empty default tells a missing key from a stored 0.
    GetPrivateProfileStringA(section, key, "", text, sizeof text, g_prefs.iniPath);
    if (!text[0])
        return kMissingPosition;
    return std::atoi(text);
}

void Place(HWND dialog, int history)
{
    RECT r = {};
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    int x = ReadCoordinate(Section(history), "x");
    int y = ReadCoordinate(Section(history), "y");
    const int screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    // The far edge is corrected before the near one, so a dialog larger than the screen ends at 0
    // with its top left corner visible. On a screen 1024 wide, a dialog of 400 saved at 900 moves
    // to 624; one of 1200 would get -176 and then 0. A missing position, -100, also becomes 0.
    if (x + width > screenWidth)
        x = screenWidth - width;
    if (x < 0)
        x = 0;
    if (y + height > screenHeight)
        y = screenHeight - height;
    if (y < 0)
        y = 0;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    g_position[history] = POINT{x, y};
    // Shown only once it is in place, so it does not appear elsewhere and jump.
    ShowWindow(dialog, SW_SHOW);
}

void WritePosition(int history)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(g_position[history].x));
    WritePrivateProfileStringA(Section(history), "x", text, g_prefs.iniPath);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(g_position[history].y));
    WritePrivateProfileStringA(Section(history), "y", text, g_prefs.iniPath);
}

// History: no editing; Close takes Export's place and Export Edit's.
void ArrangeForHistory(HWND dialog, ListWindow *state)
{
    auto placeOf = [dialog](HWND control) {
        RECT r = {};
        GetWindowRect(control, &r);
        // GetWindowRect gives screen coordinates, but SetWindowPos on a child control expects the
        // parent's client coordinates. A RECT is converted as two points.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
        return r;
    };
    // Both places are read before anything moves, since Export is itself one of the controls
    // moved.
    const RECT edit = placeOf(state->edit);
    const RECT exportPlace = placeOf(state->exportButton);
    ShowWindow(state->edit, SW_HIDE);
    SetWindowPos(state->close, nullptr, exportPlace.left, exportPlace.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(state->exportButton, nullptr, edit.left, edit.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

// ---- The window procedures ----------------------------------------------------------

BOOL InitList(HWND dialog, int history)
{
    g_windows[history] = dialog;
    g_app.modelessDialog = dialog;
    auto *state = static_cast<ListWindow *>(MEM_Alloc(sizeof(ListWindow)));
    if (!state) {
        ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
        DestroyWindow(dialog);
        return FALSE;
    }
    state->history = history;
    // From here on StateOf finds the state, so messages sent during the rest of the set-up, such
    // as WM_MOVE from Place, are handled.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    state->list = GetDlgItem(dialog, HOTDLG_LIST);
    state->remove = GetDlgItem(dialog, HOTDLG_DELETE);
    state->edit = GetDlgItem(dialog, HOTDLG_EDIT);
    state->exportButton = GetDlgItem(dialog, HOTDLG_EXPORT);
    state->go = GetDlgItem(dialog, HOTDLG_GOTO);
    state->url = GetDlgItem(dialog, HOTDLG_URL);
    state->close = GetDlgItem(dialog, IDCANCEL);
    // Comes after all the handles are stored, because Fill and UpdateControls send to them.
    Fill(state, g_selection[history]);
    SetWindowTextA(dialog, history ? "History" : "Hotlist");
    g_selection[history] = 0;
    if (history)
        ArrangeForHistory(dialog, state);
    Place(dialog, history);
    return TRUE;
}

INT_PTR CALLBACK ListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListWindow *state = StateOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        return InitList(dialog, lParam ? kHistory : kHotlist);
    case WM_ACTIVATE:
        CC_NoteDialogActive(dialog, wParam);
        return FALSE;
    case WM_COMMAND: {
        // Accelerator commands are left unhandled here, so their ids are not taken for the
        // dialog's own controls.
        if (!state || CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == HOTDLG_LIST) {
            if (code == LBN_SELCHANGE)
                UpdateControls(state);
            else if (code == LBN_DBLCLK)
                Open(dialog, state);
            return TRUE;
        }
        // BN_CLICKED is 0, which is also the code the dialog manager sends with IDOK for Enter and
        // IDCANCEL for Esc, so both keys pass this test.
        if (code != BN_CLICKED)
            return FALSE;
        switch (id) {
        case IDCANCEL:
        case HOTDLG_CLOSE:
            // Posted rather than sent, so the button's own message is finished before the dialog
            // goes away.
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        case IDOK:
        case HOTDLG_GOTO:
            Open(dialog, state);
            break;
        case HOTDLG_DELETE:
            Delete(state);
            break;
        case HOTDLG_EDIT:
            Edit(dialog, state);
            break;
        case HOTDLG_EXPORT:
            Export(dialog, state);
            break;
        default:
            return FALSE;
        }
        return TRUE;
    }
    case HOTDLG_MSG_RESULT:
        if (state)
            EditDone(dialog, state, wParam == 1);
        return TRUE;
    case WM_MOVE:
        // A minimized window reports a position off the screen, which must not be saved.
        // GetWindowRect is used because lParam holds the client area's corner, while Place sets
        // the window's corner.
        if (state && !IsIconic(dialog)) {
            RECT r = {};
            GetWindowRect(dialog, &r);
            g_position[state->history] = POINT{r.left, r.top};
        }
        return FALSE;
    case WM_CLOSE:
        if (state)
            WritePosition(state->history);
        CC_CloseDialog(dialog, nullptr);
        return TRUE;
    case WM_NCDESTROY:
        // The last message a window gets, so the state can be freed here. Clearing DWLP_USER
        // afterwards makes StateOf return null instead of a freed pointer.
        if (state) {
            if (g_windows[state->history] == dialog)
                g_windows[state->history] = nullptr;
            MEM_Free(state->editUrl);
            MEM_Free(state);
        }
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        if (g_app.modelessDialog == dialog)
            g_app.modelessDialog = nullptr;
        return FALSE;
    case WM_QUERYDRAGICON:
        // One of the few messages whose result a dialog procedure returns directly rather than
        // through DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(LoadIconA(g_app.instance, MAKEINTRESOURCEA(32528)));
    case WM_ENTERIDLE:
        APP_PumpThreadsWhileIdle(dialog, wParam);
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK EditProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // The dialog is modeless, so disabling the owner is what keeps the user from changing the
        // list during an edit.
        if (g_edit.owner)
            EnableWindow(g_edit.owner, FALSE);
        g_edit.accepted = 0;
        // The limits count the terminating null, the edit control's does not. Limits of 256 and
        // 1025 allow 255 and 1024 characters.
        SendDlgItemMessageA(dialog, HOTDLG_EDIT_TITLE, EM_LIMITTEXT, g_edit.titleLimit - 1, 0);
        SendDlgItemMessageA(dialog, HOTDLG_EDIT_URL, EM_LIMITTEXT, g_edit.urlLimit - 1, 0);
        SetDlgItemTextA(dialog, HOTDLG_EDIT_TITLE, g_edit.title);
        SetDlgItemTextA(dialog, HOTDLG_EDIT_URL, g_edit.url);
        g_app.modelessDialog = dialog;
        return TRUE;
    case WM_ACTIVATE:
        CC_NoteDialogActive(dialog, wParam);
        return FALSE;
    case WM_COMMAND:
        if (CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            // The caller's buffers are written only on OK; after a cancel they hold whatever they
            // held before.
            GetDlgItemTextA(dialog, HOTDLG_EDIT_TITLE, g_edit.titleBuffer, g_edit.titleLimit);
            GetDlgItemTextA(dialog, HOTDLG_EDIT_URL, g_edit.urlBuffer, g_edit.urlLimit);
            g_edit.accepted = 1;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            g_edit.accepted = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    // Reached from OK, Cancel and the title bar. In the last case accepted is still 0 from
    // WM_INITDIALOG, so it counts as a cancel.
    case WM_CLOSE: {
        HWND owner = g_edit.owner;
        const int accepted = g_edit.accepted;
        g_edit.owner = nullptr;
        CC_CloseDialog(dialog, owner);
        // Posted after the dialog has been told to close, so the owner deals with the result from
        // its own message loop, outside this procedure.
        if (owner)
            PostMessageA(owner, HOTDLG_MSG_RESULT, accepted ? 1 : 0, 0);
        return TRUE;
    }
    case WM_NCDESTROY:
        if (g_app.modelessDialog == dialog)
            g_app.modelessDialog = nullptr;
        return FALSE;
    case WM_ENTERIDLE:
        APP_PumpThreadsWhileIdle(dialog, wParam);
        return FALSE;
    default:
        return FALSE;
    }
}

void ShowHistory(HWND)
{
    HOTDLG_Show(kHistory);
}

void ShowHotlist(HWND)
{
    HOTDLG_Show(kHotlist);
}

}  // namespace

void HOTDLG_Show(int history)
{
    // Any non-zero value becomes 1, because it is used as an array index next.
    history = history ? kHistory : kHotlist;
    if (HWND open = g_windows[history]) {
        // An open window that is disabled is waiting for a dialog of its own, so that popup is
        // brought up if there is one; otherwise the window itself is activated.
        if (!IsWindowEnabled(open) && FRAME_ShowActivePopup(open))
            return;
        FRAME_ActivateWindow(open);
        return;
    }
    if (!CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(HOTDLG_RES_DIALOG), g_app.appWindow,
                            ListProc, history))
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_WINDOW, "Hotlist", nullptr);
}

int HOTDLG_IsHotlistOpen()
{
    return g_windows[kHotlist] ? 1 : 0;
}

int HOTDLG_IsHistoryOpen()
{
    return g_windows[kHistory] ? 1 : 0;
}

HWND HOTDLG_GetHotlistWindow()
{
    return g_windows[kHotlist];
}

HWND HOTDLG_GetHistoryWindow()
{
    return g_windows[kHistory];
}

void HOTDLG_RefreshHotlist()
{
    Refill(g_windows[kHotlist]);
}

void HOTDLG_RefreshHistory()
{
    Refill(g_windows[kHistory]);
}

void HOTDLG_EnableAll(int enable)
{
    for (HWND window : g_windows)
        if (window)
            EnableWindow(window, enable ? TRUE : FALSE);
}

void HOTDLG_CloseAll()
{
    // Sent, not posted, so WM_CLOSE has been handled and both positions written by the time this
    // returns. The array keeps its size when a closing window clears its entry, so the loop is not
    // disturbed.
    for (HWND window : g_windows)
        if (window)
            SendMessageA(window, WM_CLOSE, 0, 0);
}

// Returns as soon as the dialog exists, not when the user is done. The buffers must therefore
// outlive the call and hold at least titleLimit and urlLimit bytes. The parameters are kept in
// g_edit, so a second call replaces those of a dialog still open.
int HOTDLG_EditEntry(HWND owner, const char *title, const char *url, char *titleBuffer,
                     char *urlBuffer, int titleLimit, int urlLimit)
{
    if (!titleBuffer || !urlBuffer || titleLimit < 1 || urlLimit < 1)
        return -1;
    // Set before the dialog is created, because WM_INITDIALOG reads it inside CreateDialogParamA.
    g_edit = EditState{owner, title ? title : "", url ? url : "", titleBuffer, urlBuffer,
                       titleLimit, urlLimit, 0};
    if (!CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(HOTDLG_RES_EDIT), owner, EditProc, 0)) {
        g_edit = EditState{};
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_WINDOW, "Edit Hotlist Entry", nullptr);
        return -1;
    }
    return 0;
}

void HOTDLG_Install()
{
    // Starts from a copy of the hooks now in force, so those not set here keep their values. The
    // hotlist hooks are treated the same way below, while the history hooks start empty and only
    // changed is set.
    AppSubsystemHooks app = *APP_Subsystems();
    app.loadHistory = HIST_Load;
    app.saveHistory = [] { HIST_Save(); };
    app.freeHistory = LISTS_FreeHistory;
    app.loadHotlist = HOT_Load;
    app.freeHotlist = LISTS_FreeHotlist;
    app.showHistoryDialog = ShowHistory;
    app.showHotlistDialog = ShowHotlist;
    app.refreshHistoryDialog = HOTDLG_RefreshHistory;
    app.closeListDialogs = HOTDLG_CloseAll;
    app.enableListDialogs = HOTDLG_EnableAll;
    APP_SetSubsystemHooks(&app);
    HistoryHooks history = {};
    history.changed = HistoryChanged;
    HIST_SetHooks(&history);
    HotlistHooks hotlist = *HOT_GetHooks();
    hotlist.refresh = HOTDLG_RefreshHotlist;
    HOT_SetHooks(&hotlist);
}
