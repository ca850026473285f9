// Page Setup, Find, the Prompt Dialog and Select Window.
#include "dialogs/smalldlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "dialogs/dlgopen.h"
#include "html/document.h"
#include "html/find.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/framecmd.h"
#include "ui/view.h"

namespace {

// Page Setup sets this as the edit limit, leaving one byte of PREF_PAGE_TEXT_SIZE for the NUL that
// GetDlgItemTextA writes.
constexpr int kPageTextChars = PREF_PAGE_TEXT_SIZE - 1;  // what each text field holds
constexpr int kMarginChars = 63;

// The dialog's common messages: the main loop's current dialog follows
// activation; accelerator commands are the menus', not the dialog's.
bool CommonMessage(HWND dialog, UINT message, WPARAM wParam, INT_PTR *result)
{
    // Each dialog procedure here calls this before its own switch and returns *result when it
    // gives true. *result is set only in that case, so a caller must not read it after false.
    switch (message) {
    case WM_ACTIVATE:
        CC_NoteDialogActive(dialog, wParam);
        *result = FALSE;
        return true;
    case WM_ENTERIDLE:
        APP_PumpThreadsWhileIdle(dialog, wParam);
        *result = FALSE;
        return true;
    default:
        return false;
    }
}

void Forget(HWND dialog)
{
    // The slot may already hold another dialog that was activated later. Clearing it without the
    // comparison would cut that one off from the main loop.
    if (g_app.modelessDialog == dialog)
        g_app.modelessDialog = nullptr;
}

void EnableOkForText(HWND dialog, int edit)
{
    // Counts characters, blanks included, so a single space enables OK. In the prompt such a text
    // is then trimmed to an empty result.
    EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthA(GetDlgItem(dialog, edit)) > 0);
}

// The owner a completion may still act on: a window that exists, and when
// it is a browser window, one that is not closing.
bool OwnerStillThere(HWND owner)
{
    if (!owner || !IsWindow(owner))
        return false;
    const BrowserWindow *window = FRAME_WindowOf(owner);
    return !window || (WIN_IsLive(window) && !window->closing);
}

// ---- Page Setup ---------------------------------------------------------------------

struct PageSetupState {
    // Non-null exactly from WM_INITDIALOG to WM_DESTROY. PAGESETUP_Show and PAGESETUP_IsOpen take
    // it as the sign that the dialog is open.
    HWND dialog;
    // The record to overwrite on OK. It is a borrowed pointer that is written through as late as
    // WM_DESTROY, so it must outlive the dialog.
    PageSetup *caller;
    // OK reads the controls into this copy, and *caller is untouched until the dialog is destroyed
    // with accepted set. Cancelling therefore needs no undo.
    PageSetup work;
    int accepted;
};
// A single instance serves the dialog, which is why PAGESETUP_Show refuses to load new values
// while one is open.
PageSetupState g_setup;

// Pairs a control with the member it edits, so filling the dialog and reading it back walk the
// same table. A new margin needs only a row here, a control and the member.
struct MarginField {
    int id;
    float PageSetup::*value;
};
const MarginField kMargins[] = {
    {PAGESETUP_LEFT, &PageSetup::marginLeft},
    {PAGESETUP_TOP, &PageSetup::marginTop},
    {PAGESETUP_RIGHT, &PageSetup::marginRight},
    {PAGESETUP_BOTTOM, &PageSetup::marginBottom},
};

struct TextField {
    int id;
    // The array size is part of the pointer's type, so only members of exactly PREF_PAGE_TEXT_SIZE
    // bytes fit. The size passed to GetDlgItemTextA relies on that.
    char (PageSetup::*text)[PREF_PAGE_TEXT_SIZE];
};
const TextField kTexts[] = {
    {PAGESETUP_HEADER_LEFT, &PageSetup::headerLeft},
    {PAGESETUP_HEADER_RIGHT, &PageSetup::headerRight},
    {PAGESETUP_FOOTER_LEFT, &PageSetup::footerLeft},
    {PAGESETUP_FOOTER_RIGHT, &PageSetup::footerRight},
};

// A margin as typed: text that is not a number is 0 (as the C library
// reads it); a negative, infinite or NaN value keeps the old one.
void ReadMargin(HWND dialog, int id, float *margin)
{
    char text[kMarginChars + 1] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    // strtod stops at the first character it can't use: "1.5in" gives 1.5 and an empty field gives
    // 0. The test below is made after narrowing to float, so 1e39, finite as a double but infinite
    // as a float, keeps the old margin.
    const float value = static_cast<float>(std::strtod(text, nullptr));
    if (std::isfinite(value) && value >= 0.0f)
        *margin = value;
}

// State travels through g_setup, not lParam: PAGESETUP_Show loads work, WM_INITDIALOG shows it, OK
// reads it back, and WM_DESTROY copies it to the caller.
INT_PTR CALLBACK PageSetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    INT_PTR result;
    if (CommonMessage(dialog, message, wParam, &result))
        return result;
    switch (message) {
    case WM_INITDIALOG:
        g_setup.dialog = dialog;
        g_setup.accepted = 0;
        for (const MarginField &m : kMargins) {
            char text[32];
            // OK parses this text again, so two decimals are what survives: 0.333 is shown as 0.33
            // and stored as 0.33 even if the field was not touched.
            std::snprintf(text, sizeof text, "%4.2f", static_cast<double>(g_setup.work.*m.value));
            SetDlgItemTextA(dialog, m.id, text);
        }
        for (const TextField &t : kTexts) {
            SendDlgItemMessageA(dialog, t.id, EM_SETLIMITTEXT, kPageTextChars, 0);
            SetDlgItemTextA(dialog, t.id, g_setup.work.*t.text);
        }
        g_app.modelessDialog = dialog;
        return TRUE;
    case WM_COMMAND:
        if (CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            for (const MarginField &m : kMargins)
                ReadMargin(dialog, m.id, &(g_setup.work.*m.value));
            for (const TextField &t : kTexts)
                GetDlgItemTextA(dialog, t.id, g_setup.work.*t.text, PREF_PAGE_TEXT_SIZE);
            g_setup.accepted = 1;
            // Posted rather than sent, so the dialog is torn down from a message of its own after
            // the button's WM_COMMAND has returned.
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            g_setup.accepted = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_CLOSE:
        DLG_CloseLocked(dialog);
        return TRUE;
    case WM_DESTROY:
        Forget(dialog);
        g_setup.dialog = nullptr;
        // The single place where edits are committed. Closing by the title bar arrives here with
        // accepted still 0, so the edits are dropped.
        if (g_setup.accepted && g_setup.caller) {
            *g_setup.caller = g_setup.work;
            PREF_WriteAll();
        }
        g_setup.accepted = 0;
        return FALSE;
    default:
        return FALSE;
    }
}

// ---- Find -------------------------------------------------------------------------------

struct FindState {
    BrowserWindow *window;
    int32_t windowId;
    HWND edit;
    HWND matchCase;
    HWND fromTop;
    char text[WIN_FIND_TEXT_SIZE];
    int matchCaseFlag;
    int fromTopFlag;
    int accepted;
};

// The accepted search, once its dialog has gone.  The window may have
// closed meanwhile (its dialogs go with it): then there is nothing to do.
void RunSearch(const FindState *state)
{
    // The stored pointer may be stale, so the window is looked up by id first and the pointer is
    // only compared, not followed. A different window at the same address fails the id lookup.
    BrowserWindow *window = WIN_FindById(state->windowId);
    if (!window || window != state->window || window->closing)
        return;
    // The text and the case flag are stored before the document is looked at, so the window
    // remembers them even when it has nothing to search.
    WIN_SetFindText(window, state->text);
    window->findMatchCase = state->matchCaseFlag;
    Document *document = window->document;
    if (!document)
        return;
    // Kept because searching from the top discards the selection. If nothing is found, the user
    // gets the old one back.
    const TextPosition start = document->selectionStart;
    const TextPosition end = document->selectionEnd;
    if (state->fromTopFlag) {
        document->selectionStart = {-1, -1};
        document->selectionEnd = {-1, -1};
        document->selectionChanged = 1;
    }
    // Nonzero means a match, and the selection is left as the search set it.
    if (FIND_Next(window))
        return;
    window = WIN_FindById(state->windowId);  // the report may have let it close
    // Positions belong to one document. If the window has another by now, the saved ones would
    // point into the wrong text, and the old pointer is used only after this comparison succeeds.
    if (window && window->document == document) {
        document->selectionStart = start;
        document->selectionEnd = end;
    }
}

INT_PTR CALLBACK FindProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive before WM_INITDIALOG stores the pointer, hence the null tests
    // in WM_COMMAND and WM_NCDESTROY.
    auto *state = reinterpret_cast<FindState *>(GetWindowLongPtrA(dialog, DWLP_USER));
    INT_PTR result;
    if (CommonMessage(dialog, message, wParam, &result))
        return result;
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<FindState *>(lParam);
        // Must come before the edit's text is set below: that can send EN_CHANGE straight back
        // into this procedure, which looks for the state here.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        if (HWND owner = GetWindow(dialog, GW_OWNER))
            EnableWindow(owner, FALSE);
        state->edit = GetDlgItem(dialog, FINDDLG_EDIT);
        state->matchCase = GetDlgItem(dialog, FINDDLG_MATCH_CASE);
        state->fromTop = GetDlgItem(dialog, FINDDLG_FROM_TOP);
        SendMessageA(state->edit, EM_SETLIMITTEXT, WIN_FIND_TEXT_SIZE - 5, 0);
        SetWindowTextA(state->edit, state->text);
        SendMessageA(state->matchCase, BM_SETCHECK, state->matchCaseFlag ? BST_CHECKED : 0, 0);
        // Starts checked each time, whereas the case box takes the window's last choice.
        SendMessageA(state->fromTop, BM_SETCHECK, BST_CHECKED, 0);
        EnableWindow(GetDlgItem(dialog, IDOK), state->text[0] != '\0');
        g_app.modelessDialog = dialog;
        return TRUE;
    case WM_COMMAND:
        if (!state || CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        if (LOWORD(wParam) == FINDDLG_EDIT && HIWORD(wParam) == EN_CHANGE) {
            EnableOkForText(dialog, FINDDLG_EDIT);
        } else if (LOWORD(wParam) == IDOK) {
            state->matchCaseFlag = SendMessageA(state->matchCase, BM_GETCHECK, 0, 0) == BST_CHECKED;
            state->fromTopFlag = SendMessageA(state->fromTop, BM_GETCHECK, 0, 0) == BST_CHECKED;
            // The count includes the NUL, so it matches the edit limit of WIN_FIND_TEXT_SIZE - 5
            // characters set at the start.
            GetWindowTextA(state->edit, state->text, WIN_FIND_TEXT_SIZE - 4);
            state->accepted = 1;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            state->accepted = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_CLOSE:
        CC_CloseDialog(dialog, GetWindow(dialog, GW_OWNER));
        return TRUE;
    // The last message a window gets, so the state can be freed here. The search waits until now
    // so that it runs with the dialog no longer registered in g_app.
    case WM_NCDESTROY:
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        Forget(dialog);
        if (state) {
            if (state->accepted)
                RunSearch(state);
            MEM_Free(state);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// ---- The Prompt Dialog ----------------------------------------------------------------

struct PromptRequest {
    // The four text pointers and the result buffer are borrowed from PROMPT_Ask's caller, not
    // copied. The order of the members matters, as PROMPT_Ask fills them by position.
    const char *prompt;
    const char *initial;
    char *result;
    size_t size;
    const char *title;
    int accepted;
    void (*done)(HWND owner);
};

void TrimEnd(char *text)
{
    size_t n = std::strlen(text);
    // Strips spaces and tabs at the end only: "a b \t" becomes "a b", and a text of nothing but
    // blanks becomes "".
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
}

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *request = reinterpret_cast<PromptRequest *>(GetWindowLongPtrA(dialog, DWLP_USER));
    INT_PTR result;
    if (CommonMessage(dialog, message, wParam, &result))
        return result;
    switch (message) {
    case WM_INITDIALOG:
        request = reinterpret_cast<PromptRequest *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        if (HWND owner = GetWindow(dialog, GW_OWNER))
            EnableWindow(owner, FALSE);
        SetDlgItemTextA(dialog, PROMPT_TEXT, request->prompt ? request->prompt : "");
        EnableWindow(GetDlgItem(dialog, IDOK), request->initial && *request->initial);
        SendDlgItemMessageA(dialog, PROMPT_EDIT, EM_SETLIMITTEXT, request->size - 1, 0);
        SetDlgItemTextA(dialog, PROMPT_EDIT, request->initial ? request->initial : "");
        SetWindowTextA(dialog, request->title && *request->title ? request->title : "Vantor");
        g_app.modelessDialog = dialog;
        return TRUE;
    case WM_COMMAND:
        if (!request || CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        if (LOWORD(wParam) == PROMPT_EDIT && HIWORD(wParam) == EN_CHANGE) {
            EnableOkForText(dialog, PROMPT_EDIT);
        } else if (LOWORD(wParam) == IDOK) {
            // The first write to the caller's buffer. After Cancel it still holds what it held
            // before.
            GetDlgItemTextA(dialog, PROMPT_EDIT, request->result, static_cast<int>(request->size));
            TrimEnd(request->result);
            request->accepted = 1;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            request->accepted = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_CLOSE:
        CC_CloseDialog(dialog, GetWindow(dialog, GW_OWNER));
        return TRUE;
    case WM_NCDESTROY:
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        Forget(dialog);
        if (request) {
            HWND owner = GetWindow(dialog, GW_OWNER);
            // A null done is allowed: the result is filled and nobody is told. The request is
            // freed only after done returns.
            if (request->accepted && request->done && OwnerStillThere(owner))
                request->done(owner);
            MEM_Free(request);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// ---- Select Window ------------------------------------------------------------------

struct SelectState {
    // The list's own window procedure while SelectListProc stands in for it, and null once
    // CloseSelect has put it back.
    WNDPROC listProc;
    HFONT font;
    int accepted;
};
SelectState g_select;

// Every string put in the list widens its horizontal extent to fit.
LRESULT CALLBACK SelectListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only LB_INSERTSTRING is measured. A string added with LB_ADDSTRING would go in without
    // widening the list.
    if (message == LB_INSERTSTRING && lParam) {
        HDC dc = GetDC(list);
        if (dc) {
            // A fresh DC has the system font selected, so the list's font must go in or the widths
            // would be wrong. A null font means the list uses the system font anyway.
            HGDIOBJ old = g_select.font ? SelectObject(dc, g_select.font) : nullptr;
            const char *text = reinterpret_cast<const char *>(lParam);
            SIZE size = {};
            TEXTMETRICA metrics = {};
            GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
            GetTextMetricsA(dc, &metrics);
            if (old)
                SelectObject(dc, old);
            ReleaseDC(list, dc);
            const LRESULT extent = SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0);
            // One average character of room is added. A text 180 pixels wide with an average of 7
            // asks for 187, and a later text of 100 leaves that alone, since the extent only
            // grows.
            const LONG wanted = size.cx + metrics.tmAveCharWidth;
            if (wanted > extent)
                SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(wanted), 0);
        }
    }
    return CallWindowProcA(g_select.listProc, list, message, wParam, lParam);
}

void CloseSelect(HWND dialog)
{
    HWND list = GetDlgItem(dialog, SELWIN_LIST);
    if (list && g_select.listProc) {
        SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_select.listProc));
        g_select.listProc = nullptr;
    }
    // The selection has to be read before DLG_CloseLocked, while the list still exists.
    if (g_select.accepted && list) {
        // Nothing selected (fewer than ten windows): nothing to activate.
        const LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
        if (index != LB_ERR && index >= 0)
            FRAME_ActivateByIndex(-1, static_cast<int>(index), dialog);
    }
    g_select.accepted = 0;
    DLG_CloseLocked(dialog);
}

INT_PTR CALLBACK SelectProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    INT_PTR result;
    if (CommonMessage(dialog, message, wParam, &result))
        return result;
    switch (message) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(dialog, SELWIN_LIST);
        g_select.accepted = 0;
        // The font and the replaced procedure must both be in place before FRAME_FillWindowList
        // runs, since SelectListProc measures each string as it goes in.
        g_select.font = reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0));
        g_select.listProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SelectListProc)));
        HWND owner = GetWindow(dialog, GW_OWNER);
        FRAME_FillWindowList(FRAME_WindowOf(owner), nullptr, list);
        // The first window beyond the nine the Window menu shows.
        SendMessageA(list, LB_SETCURSEL, 9, 0);
        SetFocus(list);
        g_app.modelessDialog = dialog;
        return FALSE;  // the focus is set
    }
    case WM_COMMAND:
        if (CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        // A double click on a row counts as OK. The first click has already selected the row, so
        // CloseSelect finds it with LB_GETCURSEL.
        if (LOWORD(wParam) == IDOK ||
            (LOWORD(wParam) == SELWIN_LIST && HIWORD(wParam) == LBN_DBLCLK)) {
            g_select.accepted = 1;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            g_select.accepted = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_CLOSE:
        CloseSelect(dialog);
        return TRUE;
    case WM_DESTROY:
        Forget(dialog);
        return FALSE;
    default:
        return FALSE;
    }
}

// ---- The commands ---------------------------------------------------------------------

void ShowFind(BrowserWindow *window)
{
    FINDDLG_Show(window);
}

void ShowPageSetup(BrowserWindow *window)
{
    // The preferences record is global, so it satisfies the rule that the target outlives the
    // dialog.
    PAGESETUP_Show(window ? window->frame : nullptr, &g_prefs.pageSetup);
}

void SelectWindow(HWND frame)
{
    SELWIN_Show(frame);
}

}  // namespace

void PAGESETUP_Show(HWND owner, PageSetup *setup)
{
    if (!setup)
        return;
    if (g_setup.dialog) {
        FRAME_ActivateWindow(g_setup.dialog);
        return;
    }
    // Loaded before the dialog is created, because WM_INITDIALOG fills the controls from work.
    g_setup.work = *setup;
    g_setup.caller = setup;
    g_setup.accepted = 0;
    DLG_CreateLocked(owner, PAGESETUP_RES, PageSetupProc, 0, "Page Setup");
}

int PAGESETUP_IsOpen()
{
    return g_setup.dialog != nullptr;
}

HWND FINDDLG_Show(BrowserWindow *window)
{
    if (!window)
        return nullptr;
    auto *state = static_cast<FindState *>(MEM_Alloc(sizeof(FindState)));
    if (!state)
        return nullptr;
    state->window = window;
    // Lets RunSearch tell later whether this same window still exists.
    state->windowId = window->id;
    STR_CopyN(state->text, window->findText, sizeof state->text - 1);
    state->matchCaseFlag = window->findMatchCase;
    // Owned by the view's frame: a popup's owner is always a top-level window.
    HWND owner = window->frame ? window->frame : window->view;
    HWND dialog = DLG_Create(owner, FINDDLG_RES, FindProc, reinterpret_cast<LPARAM>(state), "Find");
    if (!dialog)
        MEM_Free(state);  // never reached the dialog's own messages
    return dialog;
}

void PROMPT_Ask(HWND owner, const char *title, const char *prompt, const char *initial,
                char *result, size_t size, void (*done)(HWND owner))
{
    // A size of 0 would also wrap in the size - 1 that sets the edit limit.
    if (!result || size == 0)
        return;
    auto *request = static_cast<PromptRequest *>(MEM_Alloc(sizeof(PromptRequest)));
    if (!request)
        return;
    *request = PromptRequest{prompt, initial, result, size, title, 0, done};
    if (!DLG_Create(owner, PROMPT_RES, PromptProc, reinterpret_cast<LPARAM>(request),
                    "Prompt Dialog"))
        MEM_Free(request);
}

void SELWIN_Show(HWND owner)
{
    DLG_CreateLocked(owner, SELWIN_RES, SelectProc, 0, "Select Window");
}

void DLG_InstallSmallDialogs()
{
    // Both hook tables are copied, changed and set back whole, so entries installed earlier by
    // others are kept.
    ViewHooks view = *GDOC_GetHooks();
    view.showFind = ShowFind;
    view.findNext = FIND_Next;
    view.pageSetup = ShowPageSetup;
    GDOC_SetHooks(&view);
    AppSubsystemHooks app = *APP_Subsystems();
    app.selectWindow = SelectWindow;
    app.promptAsk = PROMPT_Ask;
    APP_SetSubsystemHooks(&app);
}
