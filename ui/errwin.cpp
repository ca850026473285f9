// The Errors window of each browser window.
#include "ui/errwin.h"

#include <cstring>

#include "core/error.h"
#include "core/mem.h"
#include "core/restext.h"
#include "core/thread.h"
#include "core/window.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/framecmd.h"
#include "ui/view.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

// Messages that come in quick succession (a page's missing pictures, one
// each) go into the list together, at most this often: each insertion
// redraws the list's scroll bar, which a themed Wine draws in several
// milliseconds.  The first of a burst shows at once.
constexpr DWORD kInsertGap = 100;
constexpr UINT_PTR kInsertTimer = 1;

struct ErrorsData {
    HWND edit;
    BrowserWindow *owner;  // NULL for the dialog without a window
    char *waiting;         // messages not yet in the list, each ended by CR LF
    DWORD lastInsert;      // tick count of the last insertion
    int timerSet;
};

HWND g_windowlessDialog;  // the dialog of reports with no window
char *g_pending;          // messages from before the first window, each ended by CR LF

// The window's dialog slot (the program-wide one without a window).
HWND *DialogSlot(BrowserWindow *window)
{
    if (!window)
        return &g_windowlessDialog;
    return WIN_IsLive(window) ? &window->errorsDialog : nullptr;
}

HWND OwnerFrame(BrowserWindow *window)
{
    return window && WIN_IsLive(window) ? window->frame : nullptr;
}

// The edit keeps the whole list: each message goes in at its end, so that
// many messages cost no more than their own length each.
void Append(HWND edit, const char *text)
{
    const LRESULT length = SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

// *held = *held + text (+ CR LF); false, and unchanged, when memory runs out.
bool AddTo(char **held, const char *text, bool lineEnd)
{
    const size_t old = *held ? std::strlen(*held) : 0;
    const size_t add = std::strlen(text);
    const size_t end = lineEnd ? sizeof kLineEnd - 1 : 0;
    auto *joined = static_cast<char *>(MEM_Alloc(old + add + end + 1));
    if (!joined)
        return false;
    if (old)
        std::memcpy(joined, *held, old);
    std::memcpy(joined + old, text, add);
    std::memcpy(joined + old + add, kLineEnd, end);
    joined[old + add + end] = '\0';
    MEM_Free(*held);
    *held = joined;
    return true;
}

void Hold(const char *text)
{
    AddTo(&g_pending, text, true);
}

// The dialog could not be made: a box.  Inside a step the application
// window shows it after the step, so that the other loads go on.
void ShowBox(BrowserWindow *window, const char *text)
{
    if (THR_Current()) {
        APP_ShowErrorLine(window, text);
        return;
    }
    char caption[256];
    RES_GetStringInto(ERRDLG_TEXT_CAPTION, caption, sizeof caption);
    APP_OnModalLoop(1);
    MessageBoxA(OwnerFrame(window), text, caption, MB_OK | MB_ICONWARNING);
    APP_OnModalLoop(0);
}

void OnInitDialog(HWND dialog, BrowserWindow *window)
{
    g_app.modelessDialog = dialog;
    if (HWND *slot = DialogSlot(window))
        *slot = dialog;
    RECT r;
    GetWindowRect(dialog, &r);
    SetWindowPos(dialog, nullptr, r.left + GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXBORDER),
                 r.top + GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYBORDER), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(dialog, SW_SHOW);
    if (HWND frame = OwnerFrame(window))
        EnableWindow(frame, FALSE);
    auto *data = static_cast<ErrorsData *>(MEM_Alloc(sizeof(ErrorsData)));
    if (!data) {
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        if (HWND frame = OwnerFrame(window))
            EnableWindow(frame, TRUE);
        return;
    }
    data->edit = GetDlgItem(dialog, ERRDLG_EDIT);
    data->owner = window;
    data->waiting = nullptr;
    data->lastInsert = GetTickCount() - kInsertGap;
    data->timerSet = 0;
    SendMessageA(data->edit, EM_SETLIMITTEXT, 0, 0);  // as much as memory holds
    SetWindowTextA(data->edit, "");
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
}

ErrorsData *DataOf(HWND dialog)
{
    return reinterpret_cast<ErrorsData *>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The waiting messages go into the list.
void InsertWaiting(HWND dialog, ErrorsData *data)
{
    if (data->timerSet) {
        KillTimer(dialog, kInsertTimer);
        data->timerSet = 0;
    }
    if (!data->waiting)
        return;
    data->lastInsert = GetTickCount();
    char *text = data->waiting;
    data->waiting = nullptr;
    Append(data->edit, text);
    MEM_Free(text);
}

// The message goes into the list now, or with the others of its burst.
void Insert(HWND dialog, ErrorsData *data, const char *text)
{
    const DWORD since = GetTickCount() - data->lastInsert;
    if (!AddTo(&data->waiting, text, true)) {
        InsertWaiting(dialog, data);  // no memory to wait in: at once
        Append(data->edit, text);
        Append(data->edit, kLineEnd);
        return;
    }
    if (since >= kInsertGap) {
        InsertWaiting(dialog, data);
        return;
    }
    if (!data->timerSet)
        data->timerSet = SetTimer(dialog, kInsertTimer, kInsertGap - since, nullptr) != 0;
    if (!data->timerSet)
        InsertWaiting(dialog, data);
}

BrowserWindow *OwnerOf(HWND dialog)
{
    ErrorsData *data = DataOf(dialog);
    return data ? data->owner : nullptr;
}

}  // namespace

INT_PTR CALLBACK ERRDLG_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog, reinterpret_cast<BrowserWindow *>(lParam));
        return FALSE;
    case WM_ACTIVATE:
        CC_NoteDialogActive(dialog, wParam);
        return FALSE;
    case WM_TIMER:
        if (wParam == kInsertTimer) {
            if (ErrorsData *data = DataOf(dialog))
                InsertWaiting(dialog, data);
            else
                KillTimer(dialog, kInsertTimer);
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND:
        if (CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        return TRUE;
    case WM_CLOSE:
        CC_CloseDialog(dialog, DataOf(dialog) ? OwnerFrame(OwnerOf(dialog)) : nullptr);
        return TRUE;
    case WM_DESTROY:
        ShowWindow(dialog, SW_HIDE);
        return FALSE;
    case WM_NCDESTROY: {
        ErrorsData *data = DataOf(dialog);
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        HWND *slot = data ? DialogSlot(data->owner) : nullptr;
        if (!data && g_windowlessDialog == dialog)
            slot = &g_windowlessDialog;
        if (slot && *slot == dialog)
            *slot = nullptr;
        if (g_app.modelessDialog == dialog)
            g_app.modelessDialog = nullptr;
        if (data)
            MEM_Free(data->waiting);
        MEM_Free(data);
        return FALSE;
    }
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(LoadIconA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON)));
    case WM_SETCURSOR:
        if (!IsWindowEnabled(dialog)
            && (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_RBUTTONDOWN)) {
            FRAME_ShowActivePopup(dialog);
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_ENTERIDLE:
        APP_PumpThreadsWhileIdle(dialog, wParam);
        return FALSE;
    default:
        return FALSE;
    }
}

BrowserWindow *ERRDLG_DefaultWindow()
{
    BrowserWindow *window = FRAME_WindowOf(FRAME_LastActive());
    for (BrowserWindow *record = WIN_FirstRecord(); record && !window; record = record->next) {
        if (record->kind == WIN_KIND_DOCUMENT && record->frame && IsWindowVisible(record->frame)
            && !record->closing)
            window = record;
    }
    if (window)
        FRAME_ActivateWindow(window->frame);
    return window;
}

void ERRDLG_Open(BrowserWindow *window)
{
    HWND *slot = DialogSlot(window);
    if (!slot)
        return;
    if (HWND dialog = *slot) {
        if (IsWindowEnabled(dialog))
            FRAME_ActivateWindow(dialog);
        else
            FRAME_ShowActivePopup(dialog);
        return;
    }
    HWND frame = OwnerFrame(window);
    if (!CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(ERRDLG_RES_DIALOG), frame,
                            ERRDLG_DialogProc, reinterpret_cast<LPARAM>(window))) {
        *slot = nullptr;
        if (frame)
            EnableWindow(frame, TRUE);
    }
}

void ERRDLG_ShowMessage(BrowserWindow *window, const char *text)
{
    if (!text)
        text = "";
    if (!window)
        window = ERRDLG_DefaultWindow();
    // A record whose frame is not made or not shown yet (or gone) has
    // nowhere to show: its messages wait for a window as those from before
    // any window do.
    if (!window || !WIN_IsLive(window) || !window->frame || !IsWindowVisible(window->frame)) {
        Hold(text);
        return;
    }
    ERRDLG_Open(window);
    HWND dialog = window->errorsDialog;
    if (!dialog) {
        ShowBox(window, text);
        return;
    }
    ErrorsData *data = DataOf(dialog);
    if (!data)
        return;
    if (g_pending) {
        InsertWaiting(dialog, data);
        Append(data->edit, g_pending);
        MEM_Free(g_pending);
        g_pending = nullptr;
    }
    Insert(dialog, data, text);
}

void ERRDLG_FlushEarlyMessages(BrowserWindow *window)
{
    if (g_pending)
        ERRDLG_ShowMessage(window, "");
}

const char *ERRDLG_PendingText()
{
    return g_pending ? g_pending : "";
}

void ERRDLG_Install()
{
    ErrorHooks errors = {};
    errors.showLine = ERRDLG_ShowMessage;
    ERR_SetHooks(&errors);
    ViewHooks view = *GDOC_GetHooks();
    view.flushEarlyMessages = ERRDLG_FlushEarlyMessages;
    GDOC_SetHooks(&view);
}
