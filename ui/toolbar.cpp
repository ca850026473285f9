// The toolbar frame, the URL bar with its typed-URL list, the button bar,
// and the Save As dialog.
#include "ui/toolbar.h"

#include <initializer_list>

#include <cstring>
#include <string>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/str.h"
#include "core/window.h"
#include "html/document.h"
#include "net/url.h"
#include "ui/app.h"
#include "ui/button.h"
#include "ui/filedlg.h"
#include "ui/frame.h"
#include "ui/nav.h"
#include "ui/statusbar.h"
#include "ui/view.h"

namespace {

// Builds the strip above a browser window: a toolbar frame holding a URL bar and, when the
// preference is on, a button bar. The messages of the URL's edit field go through EditProc to the
// toolbar procedure, which passes them down to the URL bar, where the typed text is read and
// opened. The handles and the URL bar's record hang on the BrowserWindow, and the bars release
// their parts in WM_NCDESTROY. The class and the metrics have to be set up by TBAR_RegisterBars
// before TBAR_Create runs. The end of the file runs the Save As dialog and offers helpers for
// drop-down lists.
constexpr int kBackUp = 20, kForwardUp = 21;
constexpr int kBackDown = 32640, kForwardDown = 32641;
constexpr int kBackDisabled = 32642, kForwardDisabled = 32643;
constexpr int kNavButtonSize = 20;
// A drop-down combo box takes its dropped height here, not the height of the closed field, so this
// is the room for the list as well.
constexpr int kComboListHeight = 100;
constexpr char kLabelEditing[] = "Go to:";
constexpr char kLabelShowing[] = "URL:";

// Row order is button order on the bar. The x of a row is filled in by TBAR_ComputeLayout from the
// gaps of the rows before it, so it means nothing until that has run.
ButtonTableEntry g_buttons[] = {
    {3, 20504, 20505, 20506, 1, 0},   {6, 20519, 20520, 20521, 12, 0},
    {7, 20489, 20490, 20491, 12, 0},  {12, 20540, 20541, 20542, 1, 0},
    {13, 20543, 20544, 20545, 12, 0}, {15, 20483, 20484, 20485, 1, 0},
    {16, 20510, 20511, 20512, 12, 0}, {24, 20498, 20499, 20500, 1, 0},
    {22, 20486, 20487, 20488, 12, 0}, {27, 20492, 20493, 20494, 1, 0},
    {26, 20516, 20517, 20518, 12, 0}, {43, 20507, 20508, 20509, 12, 0},
    {30, 20501, 20502, 20503, 0, 0},
};
constexpr int kButtonRows = static_cast<int>(sizeof g_buttons / sizeof g_buttons[0]);

// Metrics made once at start-up.
RECT g_labelRect;
int g_comboLeft, g_comboTop, g_comboWidth;
int g_urlBarHeight;
int g_buttonBarHeight;

// True while the toolbar handles Enter. Moving the focus to the frame in that time must not put
// the document's URL back over the text about to be opened.
bool g_entering;
// The folder of the last Save As, kept with its trailing separator; empty until the first dialog
// is prepared.
char g_saveDir[MAX_PATH];
// Counts from 1, as the common dialog does.
int g_saveFilterIndex = 1;
// The edit field's own procedure, shared by the URL bars of all windows and saved when the first
// one is made.
WNDPROC g_editProc;

// A preference outside 1 to 13, the number of rows, means the whole table: 5 gives 5, while 0 and
// 20 both give 13. The handle array of a button bar is sized and later walked by this value, so it
// must not grow while a bar exists.
int ButtonCount()
{
    const int count = g_prefs.buttonCount;
    return count > 0 && count <= kButtonRows ? count : kButtonRows;
}

int ButtonSize()
{
    return g_prefs.buttonSize > 0 ? g_prefs.buttonSize : 24;
}

// The bars store their record in WM_CREATE, and messages can come before that, so callers have to
// expect null.
BrowserWindow *BarWindow(HWND bar)
{
    return bar ? reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(bar, GWLP_USERDATA)) : nullptr;
}

// Slot 0 is the extra window memory that TBAR_RegisterClass reserves. It is filled in WM_CREATE
// and zeroed in WM_NCDESTROY, so messages outside that span get null.
BrowserWindow *ToolbarWindow(HWND toolbar)
{
    return toolbar ? reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(toolbar, 0)) : nullptr;
}

HWND MakeBar(HWND toolbar, BrowserWindow *window, int id, DWORD style, int y, int height,
             WNDPROC procedure)
{
    RECT client;
    GetClientRect(toolbar, &client);
    // A local is enough here: WM_CREATE is sent before CreateWindowExA returns, and the bars take
    // the window pointer out of it there.
    GwcCreateParams params = {procedure, window};
    // Clipped to its children: under a parent that draws over them the
    // system prepares each child's first paint against the parent's too
    // (about 3 ms a button under Wine), and the parent's erase flickers
    // through the faces.
    return CreateWindowExA(0, APP_GWC_CLASS, "", WS_CHILD | WS_CLIPCHILDREN | style, 0, y,
                           client.right, height,
                           toolbar, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           g_app.instance, &params);
}

// The window record a bar's WM_CREATE was given.
BrowserWindow *CreateWindowOf(LPARAM lParam)
{
    auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
    auto *params = create ? static_cast<const GwcCreateParams *>(create->lpCreateParams) : nullptr;
    return params ? static_cast<BrowserWindow *>(params->data) : nullptr;
}

// Answers a WM_CTLCOLOR message. The returned brush paints the background and SetBkColor the cells
// behind the text, so both need the same colour or the text would stand in a box.
LRESULT FaceColour(WPARAM dc)
{
    SetBkColor(reinterpret_cast<HDC>(dc), GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(g_app.faceBrush ? g_app.faceBrush
                                                     : GetSysColorBrush(COLOR_BTNFACE));
}

// ---- URL bar ------------------------------------------------------------------

void DrawLabel(HWND urlBar, const URLBarRecord *record, HDC given = nullptr)
{
    // WM_PAINT hands in its own DC. Other callers want the label changed at once, so a DC is
    // borrowed here and given back at the end.
    HDC dc = given ? given : GetDC(urlBar);
    if (!dc)
        return;
    HGDIOBJ old = STATBAR_Font() ? SelectObject(dc, STATBAR_Font()) : nullptr;
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    const char *text = record && record->editingLabel ? kLabelEditing : kLabelShowing;
    // Centres the line in the label's rectangle: 20 pixels of height and a 14 pixel line leave 6,
    // so the text starts 3 below the top.
    const int spare = g_labelRect.bottom - g_labelRect.top - STATBAR_LineHeight();
    const int y = g_labelRect.top + spare / 2;
    // The opaque flag fills the whole rectangle, so the shorter "URL:" leaves nothing of a "Go
    // to:" drawn before it.
    ExtTextOutA(dc, g_labelRect.left, y, ETO_CLIPPED | ETO_OPAQUE, &g_labelRect, text,
                static_cast<UINT>(std::strlen(text)), nullptr);
    if (old)
        SelectObject(dc, old);
    if (!given)
        ReleaseDC(urlBar, dc);
}

// The document's URL as the bar shows it: never with a login in it.
std::string ShownUrl(const BrowserWindow *window)
{
    const Document *document = window ? window->document : nullptr;
    if (!document || !document->url)
        return "";
    // Sized for the full URL and its terminator; the call is told that bound.
    std::string shown(std::strlen(document->url) + 1, '\0');
    NAV_ShownUrl(shown.data(), shown.size(), document->url);
    // Cuts the string at the first zero, so its size matches the text and not the buffer.
    shown.resize(std::strlen(shown.c_str()));
    return shown;
}

// A window's whole text, however long.
std::string WholeText(HWND window)
{
    const int length = GetWindowTextLengthA(window);
    // One more than the length, because GetWindowTextA counts the terminator in the size it is
    // given.
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    const int got = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    // The length asked for first may be larger than what is really copied, so the returned count
    // decides. A failure gives an empty string.
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// keepEdit: a refresh from the window's state (a load or its images
// ending) leaves text the user is typing and has not entered yet alone.
void RefreshUrlBar(HWND urlBar, BrowserWindow *window, bool keepEdit)
{
    URLBarRecord *record = window ? window->urlBarRecord : nullptr;
    if (!record)
        return;
    const ViewHooks *hooks = GDOC_GetHooks();
    // During an edit the text, the label and the flags stay as they are, but the history may have
    // moved, so Back and Forward are still brought up to date.
    if (keepEdit && record->editingLabel) {
        TBAR_EnableButton(record->back, hooks->canGoBack && hooks->canGoBack(window));
        TBAR_EnableButton(record->forward, hooks->canGoForward && hooks->canGoForward(window));
        return;
    }
    record->selectOnRefresh = 1;
    // From here the text counts as the document's own: URLBAR_OpenTypedUrl does nothing until the
    // user edits again or Enter sets the flag. The label flag has to be cleared before DrawLabel
    // reads it below.
    record->edited = 0;
    record->editingLabel = 0;
    EnableWindow(record->combo, TRUE);
    // The same text again would drop a selection the user just made (Ctrl+A
    // before typing a new URL) and put the caret at the start.
    WIN_SetTextIfChanged(record->combo, ShownUrl(window).c_str());
    // A view that supplies no history hook leaves the button disabled.
    TBAR_EnableButton(record->back, hooks->canGoBack && hooks->canGoBack(window));
    TBAR_EnableButton(record->forward, hooks->canGoForward && hooks->canGoForward(window));
    DrawLabel(urlBar, record);
}


// Opens what stands in the combo box, in the way the modifier keys ask for. It relies on the
// edited flag and on the text still being there, so nothing may refresh the bar between the key
// press and this call.
void URLBAR_OpenTypedUrl(BrowserWindow *window)
{
    URLBarRecord *record = window ? window->urlBarRecord : nullptr;
    if (!record || !record->edited)
        return;
    // All of it: an address cut to a bound would open another document;
    // a long one is refused where it is opened.
    std::string typed = WholeText(record->combo);
    // Blanks are cut from the end only; leading ones are passed on.
    while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t'))
        typed.pop_back();
    // A copy, so the referrer stays valid even if opening the new address replaces the document it
    // came from.
    std::string referrer = window->document && window->document->url ? window->document->url : "";
    const char *from = referrer.empty() ? nullptr : referrer.c_str();
    // A local path opens as a file, as it does on the command line.
    if (APP_StartArgumentForm(typed.c_str()) == APP_ARG_PATH) {
        // The resolved string belongs to this function and is freed once copied. If nothing comes
        // back, the text is opened as typed.
        if (char *url = APP_ResolveStartArgument(typed.c_str())) {
            typed = url;
            MEM_Free(url);
        }
    }
    // A negative key state means the key is down. Shift is tested first, so Shift and Ctrl
    // together open a new window and do not download.
    if (GetKeyState(VK_SHIFT) < 0) {
        GDOC_OpenInNewWindow(typed.c_str(), from, 0, 0, 0, nullptr, nullptr);
    } else if (GetKeyState(VK_CONTROL) < 0) {
        if (GDOC_GetHooks()->downloadUrl)
            GDOC_GetHooks()->downloadUrl(window, typed.c_str(), from);
    } else {
        NAV_OpenURL(window, typed.c_str(), 1, 0, 0, 0, nullptr, from);
    }
}

// The edit control inside the URL combo box.
LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The edit sits in the combo box, that in the URL bar and that in the toolbar. The record
    // hangs on the URL bar, so it is reached by climbing two levels.
    HWND combo = GetParent(edit);
    HWND urlBar = combo ? GetParent(combo) : nullptr;
    HWND toolbar = urlBar ? GetParent(urlBar) : nullptr;
    BrowserWindow *window = BarWindow(urlBar);
    switch (message) {
    case WM_KEYDOWN:
        // Tab selects the whole address and keeps the focus in the field.
        if (wParam == VK_TAB) {
            SendMessageA(edit, EM_SETSEL, 0, -1);
            return 0;
        }
        if (wParam == VK_RETURN) {
            // Sent to the toolbar and not straight to the URL bar, because the toolbar raises
            // g_entering around the work.
            SendMessageA(toolbar, TBAR_MSG_ENTER, reinterpret_cast<WPARAM>(combo), 0);
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            // The edit is ended before the focus moves, so the old URL is back and the label flag
            // is clear when WM_KILLFOCUS arrives.
            URLBAR_EndEdit(window, 1);
            if (window && window->frame)
                SetFocus(window->frame);
            return 0;
        }
        break;
    case WM_KEYUP:
    case WM_CHAR:
        // One test serves both messages: the key codes of Tab, Enter and Escape (9, 13 and 27)
        // equal their character codes. Their key-down was dealt with above, so the rest of the key
        // press must not reach the edit control.
        if (wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == '\t'
            || wParam == '\r' || wParam == 27)
            return 0;
        break;
    case WM_COMMAND:
        // Accelerators reach the focused edit; its own editing keys stay here.
        if (HIWORD(wParam) == 1) {
            switch (LOWORD(wParam)) {
            case GDOC_CMD_CUT: return SendMessageA(edit, WM_CUT, 0, 0);
            case GDOC_CMD_COPY: return SendMessageA(edit, WM_COPY, 0, 0);
            case GDOC_CMD_PASTE: return SendMessageA(edit, WM_PASTE, 0, 0);
            case GDOC_CMD_SELECT_ALL: return SendMessageA(edit, EM_SETSEL, 0, 32767);
            case GDOC_CMD_UNDO: return SendMessageA(edit, WM_UNDO, 0, 0);
            default:
                // Other accelerators belong to the window, so they go on to the frame as if it had
                // the focus.
                if (window && window->frame)
                    return SendMessageA(window->frame, WM_COMMAND, wParam, lParam);
                return 0;
            }
        }
        break;
    case WM_SETFOCUS:
        SendMessageA(toolbar, TBAR_MSG_CONTROL_FOCUS, reinterpret_cast<WPARAM>(combo), 0);
        break;
    case WM_KILLFOCUS:
        // For WM_KILLFOCUS wParam is the window gaining the focus, which can be null. The toolbar
        // uses it to tell whether the user has left the address field.
        SendMessageA(toolbar, TBAR_MSG_FOCUS_MOVED, 0, static_cast<LPARAM>(wParam));
        break;
    case WM_SETCURSOR:
        // TRUE ends the cursor handling, so the edit does not set its own cursor while another
        // window is in the foreground.
        if (window && window->frame && GetForegroundWindow() != window->frame)
            return TRUE;
        break;
    default:
        break;
    }
    return CallWindowProcA(g_editProc, edit, message, wParam, lParam);
}

void OnComboNotice(HWND urlBar, BrowserWindow *window, int code)
{
    URLBarRecord *record = window ? window->urlBarRecord : nullptr;
    if (!record)
        return;
    if (code == CBN_EDITCHANGE || code == CBN_SELCHANGE) {
        // Set at each change, while the label is redrawn only at the first one, which keeps typing
        // from repainting it for every key.
        record->edited = 1;
        if (!record->editingLabel) {
            record->editingLabel = 1;
            DrawLabel(urlBar, record);
        }
    } else if (code == CBN_DROPDOWN) {
        // Opening the list moves the entry that matches the field to the top. With A, B, C in the
        // list and B in the field, B is found at 1 and the list becomes B, A, C.
        const std::string text = WholeText(record->combo);
        const LRESULT at = SendMessageA(record->combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(text.c_str()));
        // 0 is already at the top and a failed search gives -1, so neither needs a move.
        if (at > 0) {
            SendMessageA(record->combo, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
            // The search ignores case, so the entry comes back in the spelling of the field. The
            // field's text is then set again, so it does not depend on what deleting the entry did
            // to it.
            SendMessageA(record->combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            SetWindowTextA(record->combo, text.c_str());
        }
    }
}

int CreateUrlBarChildren(HWND urlBar, BrowserWindow *window)
{
    URLBarRecord *record = window->urlBarRecord;
    RECT client;
    GetClientRect(urlBar, &client);
    // The 48 pixels kept free on the right hold the logo, which starts 36 from the edge, and a gap
    // of 12. At a width of 800 the field ends at 752 and the logo starts at 764. The WM_SIZE case
    // has to use the same numbers.
    record->combo = CreateWindowExA(
        0, "COMBOBOX", "",
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_AUTOHSCROLL
            | CBS_DROPDOWN,
        g_comboLeft, g_comboTop, client.right - g_comboLeft - 48, kComboListHeight, urlBar, nullptr,
        g_app.instance, nullptr);
    if (!record->combo) {
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, "COMBOBOX", nullptr);
        return 0;
    }
    if (STATBAR_Font())
        SendMessageA(record->combo, WM_SETFONT, reinterpret_cast<WPARAM>(STATBAR_Font()), 0);
    const int b = APP_BorderHeight();
    // With a border of 1 Back starts at 8 and Forward at 34, which leaves them clear of the label,
    // whose rectangle starts at 68.
    record->back = PUSHBTN_Create(window, urlBar, 8 * b, GDOC_CMD_BACK, kBackUp, kBackDown,
                                  kBackDisabled, kNavButtonSize, kNavButtonSize);
    record->forward = PUSHBTN_Create(window, urlBar, 14 * b + 20, GDOC_CMD_FORWARD, kForwardUp,
                                     kForwardDown, kForwardDisabled, kNavButtonSize, kNavButtonSize);
    record->logo = TBAR_CreateAnimButton(urlBar, client.right - 36, ANIMBTN_FIRST_BITMAP);
    // A zero result makes WM_CREATE fail, and the system then destroys the bar along with the
    // children made so far.
    if (!record->back || !record->forward || !record->logo)
        return 0;
    POINT inside = {10, 10};
    HWND edit = ChildWindowFromPoint(record->combo, inside);
    // ChildWindowFromPoint returns the combo box itself when no child lies at the point.
    // Subclassing that would be wrong, so the edit is then looked up by its class.
    if (!edit || edit == record->combo)
        edit = FindWindowExA(record->combo, nullptr, "Edit", nullptr);
    if (edit) {
        // From here on the edit's messages reach EditProc first, which passes on to g_editProc
        // what it does not handle.
        auto previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
        if (!g_editProc)
            g_editProc = previous;
    }
    return 1;
}

LRESULT CALLBACK UrlBarProc(HWND urlBar, UINT message, WPARAM wParam, LPARAM lParam)
{
    BrowserWindow *window = BarWindow(urlBar);
    URLBarRecord *record = window ? window->urlBarRecord : nullptr;
    switch (message) {
    case WM_CREATE:
        window = CreateWindowOf(lParam);
        if (!window || !window->urlBarRecord)
            return -1;
        // The record pointer and the bar's handle are stored before the children are made. If one
        // of those fails, WM_NCDESTROY can then still find the URL bar record and free it.
        SetWindowLongPtrA(urlBar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        window->urlBar = urlBar;
        return CreateUrlBarChildren(urlBar, window) ? 0 : -1;
    case WM_SIZE:
        if (record) {
            const int width = LOWORD(lParam), height = HIWORD(lParam);
            WIN_MoveIfChanged(record->combo, g_comboLeft, g_comboTop, width - g_comboLeft - 48,
                              kComboListHeight);
            // The logo keeps its size whatever the bar's; only its place follows the right edge
            // and the height.
            const int side = 2 * APP_BorderHeight() + ANIMBTN_SIZE;
            WIN_MoveIfChanged(record->logo, width - 36, (height - 32) / 2 - 1, side, side);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(urlBar, &ps);
        if (dc)
            DrawLabel(urlBar, record, dc);
        EndPaint(urlBar, &ps);
        return 0;
    }
    case WM_COMMAND:
        // For a control's notice lParam is the control's handle; commands from elsewhere are
        // ignored here.
        if (record && reinterpret_cast<HWND>(lParam) == record->combo)
            OnComboNotice(urlBar, window, HIWORD(wParam));
        return 0;
    case TBAR_MSG_SHOW:
    case TBAR_MSG_REFRESH:
    case TBAR_MSG_RESTORE_URL:
        // Showing and refreshing spare an unfinished edit, while restoring overwrites it.
        RefreshUrlBar(urlBar, window, message != TBAR_MSG_RESTORE_URL);
        return 0;
    case TBAR_MSG_ENTER:
        if (!record)
            return 0;
        // Forces the flag so that Enter opens the address even when it was not changed, for
        // example to load the same page again.
        record->edited = 1;
        record->editingLabel = 0;
        DrawLabel(urlBar, record);
        // The focus leaves while the toolbar still has g_entering set, so the WM_KILLFOCUS this
        // causes does not restore the old URL and the typed text is intact for the next call. The
        // result 1 tells the toolbar that the address has been dealt with.
        if (window->frame)
            SetFocus(window->frame);
        URLBAR_OpenTypedUrl(window);
        return 1;
    case TBAR_MSG_OPEN_TYPED:
        URLBAR_OpenTypedUrl(window);
        return 0;
    case TBAR_MSG_LOGO_START:
        return record ? TBAR_AnimStart(record->logo) : 0;
    case TBAR_MSG_LOGO_STOP:
        return record ? TBAR_AnimStop(record->logo) : 0;
    case TBAR_MSG_TAB:
    case TBAR_MSG_NOTIFY:
        return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
        return FaceColour(wParam);
    case WM_NCDESTROY:
        // The window record may be gone before its bar, so it is checked for life before its
        // fields are read. The children are already destroyed at this point, so nothing on the bar
        // still uses the URL bar record freed here.
        if (window && WIN_IsLive(window) && window->urlBar == urlBar) {
            window->urlBar = nullptr;
            MEM_Free(window->urlBarRecord);
            window->urlBarRecord = nullptr;
        }
        return WIN_DefChildProc(urlBar, message, wParam, lParam);
    default:
        return WIN_DefChildProc(urlBar, message, wParam, lParam);
    }
}

// ---- Button bar ----------------------------------------------------------------

void TBAR_UpdateButtons(BrowserWindow *window)
{
    // There is no handle array while the button bar is hidden.
    if (!window || !window->buttons)
        return;
    // A higher level turns more buttons off. At 2 Save As, Print, Find and Load Images are off
    // while Back, Home and Reload may stay on; at 3 those go off too. Stop does not look at the
    // level but at whether the window has a status entry.
    const int level = PROG_GetLevel(window);
    const Document *document = window->document;
    const ViewHooks *hooks = GDOC_GetHooks();
    const ButtonTableEntry *table = TBAR_Buttons(nullptr);
    for (int i = 0; i < ButtonCount(); ++i) {
        bool on = true;
        switch (table[i].command) {
        case GDOC_CMD_SAVE_AS: case GDOC_CMD_PRINT: case GDOC_CMD_FIND: on = document && level < 2; break;
        case GDOC_CMD_FIND_AGAIN: on = document && level < 2 && window->findText[0]; break;
        case GDOC_CMD_BACK: on = hooks->canGoBack && hooks->canGoBack(window) && level <= 2; break;
        case GDOC_CMD_FORWARD: on = hooks->canGoForward && hooks->canGoForward(window) && level <= 2; break;
        case GDOC_CMD_HOME: case GDOC_CMD_ADD_TO_HOTLIST: on = document && level < 3; break;
        case GDOC_CMD_LOAD_IMAGES: on = document && document->imagesMissing && level < 2; break;
        case GDOC_CMD_RELOAD: on = document && !(document->flags & DOC_FLAG_SOURCE_VIEW) && level <= 2; break;
        case GDOC_CMD_STOP: on = window->statusTop != nullptr; break;
        default: break;
        }
        TBAR_EnableButton(window->buttons[i], on);
    }
}

LRESULT CALLBACK ButtonBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    BrowserWindow *window = BarWindow(bar);
    switch (message) {
    case WM_CREATE: {
        window = CreateWindowOf(lParam);
        if (!window)
            return -1;
        SetWindowLongPtrA(bar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        const int count = ButtonCount();
        window->buttons = static_cast<HWND *>(MEM_Alloc(sizeof(HWND) * static_cast<size_t>(count)));
        if (!window->buttons)
            return -1;
        // Stored once the array exists, because WM_NCDESTROY frees the array only for the bar
        // named here. A button failing in the loop below is therefore cleaned up through it.
        window->buttonBar = bar;
        const ButtonTableEntry *table = TBAR_Buttons(nullptr);
        const int size = ButtonSize();
        for (int i = 0; i < count; ++i) {
            window->buttons[i] = PUSHBTN_Create(window, bar, table[i].x, table[i].command,
                                                table[i].up, table[i].down, table[i].disabled,
                                                size, size);
            if (!window->buttons[i])
                return -1;
            // The Stop button is also made the window's linked window; WM_NCDESTROY has to undo
            // that.
            if (table[i].command == GDOC_CMD_STOP)
                PROG_SetLinkedWindow(window, window->buttons[i]);
        }
        return 0;
    }
    case TBAR_MSG_SHOW:
    case TBAR_MSG_REFRESH:
        TBAR_UpdateButtons(window);
        return 0;
    case TBAR_MSG_NOTIFY:
        return 0;
    case WM_CTLCOLORBTN:
        return FaceColour(wParam);
    case WM_NCDESTROY:
        if (window && WIN_IsLive(window) && window->buttonBar == bar) {
            window->buttonBar = nullptr;
            // The linked window may be one of the buttons just destroyed, so the pointer is
            // dropped. This needs the array and has to come before it is freed.
            if (window->linkedWindow && window->buttons) {
                for (int i = 0; i < ButtonCount(); ++i)
                    if (window->buttons[i] == window->linkedWindow)
                        window->linkedWindow = nullptr;
            }
            MEM_Free(window->buttons);
            window->buttons = nullptr;
        }
        return WIN_DefChildProc(bar, message, wParam, lParam);
    default:
        return WIN_DefChildProc(bar, message, wParam, lParam);
    }
}

// ---- Toolbar frame ---------------------------------------------------------------

void LayoutBars(HWND toolbar, BrowserWindow *window)
{
    RECT client;
    GetClientRect(toolbar, &client);
    const int height = client.bottom;
    if (window->buttonBar) {
        // Shares out the height that the bars leave over. With a border of 1 and 24 pixel buttons
        // the toolbar is 71 high and the bars 32 and 36, so 3 remain: the button bar goes to 0 and
        // the URL bar to 34, which leaves the separating line at 32 uncovered.
        const int spare = height - g_buttonBarHeight - g_urlBarHeight;
        WIN_MoveIfChanged(window->buttonBar, 0, spare / 3 - 1, client.right, g_buttonBarHeight);
        if (window->urlBar)
            WIN_MoveIfChanged(window->urlBar, 0, g_buttonBarHeight + spare * 2 / 3, client.right,
                              g_urlBarHeight);
    } else if (window->urlBar) {
        // A lone URL bar is centred: 38 less 36 gives a top of 1, and the last row stays free for
        // the bottom line.
        WIN_MoveIfChanged(window->urlBar, 0, (height - g_urlBarHeight) / 2, client.right,
                          g_urlBarHeight);
    }
}

void PaintToolbar(HWND toolbar, BrowserWindow *window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(toolbar, &ps);
    if (dc) {
        RECT client;
        GetClientRect(toolbar, &client);
        const int b = APP_BorderHeight();
        HBRUSH line = GetSysColorBrush(COLOR_WINDOWTEXT);
        // Both lines are drawn on the toolbar itself, in the strips LayoutBars leaves between and
        // below the bars, so a change to the layout has to keep those strips open.
        RECT bottom = {0, client.bottom - b, client.right, client.bottom};
        FillRect(dc, &bottom, line);
        if (window && window->buttonBar) {
            RECT middle = {0, g_buttonBarHeight, client.right, g_buttonBarHeight + b};
            FillRect(dc, &middle, line);
        }
    }
    EndPaint(toolbar, &ps);
}

// The focus list of the toolbar: the combo box, ended by a zero.
HWND *FocusList(BrowserWindow *window)
{
    // This is the address of the field itself, walked as an array until a zero handle, so what
    // follows combo in the record has to read as zero.
    return window && window->urlBarRecord ? &window->urlBarRecord->combo : nullptr;
}

// Climbs from the target through its parents, so the edit inside the combo box counts as the combo
// box. A null target is in no list.
bool InFocusList(BrowserWindow *window, HWND target)
{
    HWND *list = FocusList(window);
    if (!list)
        return false;
    for (HWND w = target; w; w = GetParent(w))
        for (HWND *entry = list; *entry; ++entry)
            if (*entry == w)
                return true;
    return false;
}

void OnTab(HWND toolbar, BrowserWindow *window, HWND control)
{
    if (window && window->urlBar)
        SendMessageA(window->urlBar, TBAR_MSG_TAB, reinterpret_cast<WPARAM>(control), 0);
    HWND *list = FocusList(window);
    if (!list)
        return;
    int count = 0, at = -1;
    for (; list[count]; ++count)
        if (list[count] == control)
            at = count;
    if (at < 0)
        return;
    // Adding count before taking 1 away keeps the remainder from going negative: with three
    // entries, Shift+Tab on entry 0 gives 2. With a single entry the focus stays where it is.
    const int next = GetKeyState(VK_SHIFT) < 0 ? (at + count - 1) % count : (at + 1) % count;
    SetFocus(list[next]);
    (void)toolbar;
}

LRESULT CALLBACK ToolbarProc(HWND toolbar, UINT message, WPARAM wParam, LPARAM lParam)
{
    BrowserWindow *window = ToolbarWindow(toolbar);
    switch (message) {
    case WM_CREATE: {
        auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
        window = static_cast<BrowserWindow *>(create->lpCreateParams);
        if (!window)
            return -1;
        SetWindowLongPtrA(toolbar, 0, reinterpret_cast<LONG_PTR>(window));
        window->toolbar = toolbar;
        // Made before the URL bar, whose WM_CREATE refuses to go on without it. Once that bar
        // exists, it is the one that frees the record.
        window->urlBarRecord = static_cast<URLBarRecord *>(MEM_Alloc(sizeof(URLBarRecord)));
        if (!window->urlBarRecord)
            return -1;
        // The bars are made at the top and get their real places from LayoutBars below.
        if (!MakeBar(toolbar, window, URLBAR_ID, WS_VISIBLE, 0, g_urlBarHeight, UrlBarProc))
            return -1;
        if (g_prefs.showToolbar
            && !MakeBar(toolbar, window, BUTTONBAR_ID, WS_VISIBLE, 0, g_buttonBarHeight,
                        ButtonBarProc))
            return -1;
        LayoutBars(toolbar, window);
        // Gives the new bars their first content: the document's URL and the state of the buttons.
        TBAR_ShowBars(window);
        return 0;
    }
    case WM_SIZE:
    case TBAR_MSG_RELAYOUT:
        if (window)
            LayoutBars(toolbar, window);
        return 0;
    case WM_PAINT:
        PaintToolbar(toolbar, window);
        return 0;
    case TBAR_MSG_TAB:
        OnTab(toolbar, window, reinterpret_cast<HWND>(wParam));
        return 0;
    case TBAR_MSG_ESCAPE:
        if (window && window->urlBar)
            SendMessageA(window->urlBar, TBAR_MSG_RESTORE_URL, 0, 0);
        if (window && window->frame)
            SetFocus(window->frame);
        return 0;
    case TBAR_MSG_ENTER:
        // Covers the whole exchange, including the focus change inside it. The second message is a
        // fallback for a URL bar that answers 0.
        g_entering = true;
        if (window && window->urlBar
            && !SendMessageA(window->urlBar, TBAR_MSG_ENTER, wParam, lParam)) {
            SendMessageA(window->urlBar, TBAR_MSG_OPEN_TYPED, 0, 0);
            if (window->frame)
                SetFocus(window->frame);
        }
        g_entering = false;
        return 0;
    case TBAR_MSG_CONTROL_FOCUS:
        return 0;
    case TBAR_MSG_FOCUS_MOVED:
        // Leaving the field without Enter throws the typed text away and shows the document's URL
        // again. A null target, as when the focus goes to another program, counts as leaving.
        if (window && window->urlBar && !g_entering
            && !InFocusList(window, reinterpret_cast<HWND>(lParam)))
            SendMessageA(window->urlBar, TBAR_MSG_RESTORE_URL, 0, 0);
        return 0;
    case TBAR_MSG_FOCUS_FIRST:
        if (HWND *list = FocusList(window))
            if (*list)
                SetFocus(*list);
        return 0;
    case WM_CTLCOLORBTN:
        return FaceColour(wParam);
    case WM_NCDESTROY:
        if (window && WIN_IsLive(window) && window->toolbar == toolbar) {
            window->toolbar = nullptr;
            // Children are destroyed first, so a URL bar that did exist has by now freed the
            // record and cleared both fields.
            if (!window->urlBar) {  // the URL bar was never made
                MEM_Free(window->urlBarRecord);
                window->urlBarRecord = nullptr;
            }
        }
        SetWindowLongPtrA(toolbar, 0, 0);
        return WIN_DefChildProc(toolbar, message, wParam, lParam);
    default:
        return WIN_DefChildProc(toolbar, message, wParam, lParam);
    }
}

// Exact and case-sensitive: CB_FINDSTRINGEXACT ignores case.
int FindExact(HWND combo, const char *text)
{
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    std::string item;
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0)
            continue;
        // The reported length leaves out the terminator that CB_GETLBTEXT also writes, hence the
        // extra byte.
        item.assign(static_cast<size_t>(length) + 1, '\0');
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(item.data()));
        if (std::strcmp(item.c_str(), text) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Hands out g_buttons itself and not a copy, so the positions computed later by TBAR_ComputeLayout
// show through g_prefs.buttonTable as well.
void TBAR_SetDefaults()
{
    PREF_SetDefaultButtonTable(g_buttons);
    g_prefs.showToolbar = 1;
    g_prefs.buttonSize = 24;
    g_prefs.buttonCount = kButtonRows;
    g_prefs.buttonTable = g_buttons;
}

const ButtonTableEntry *TBAR_Buttons(int *count)
{
    if (count)
        *count = ButtonCount();
    return g_buttons;
}

int TBAR_RegisterClass()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ToolbarProc;
    // Room for the window record that ToolbarWindow reads back.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_app.instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = TBAR_CLASS;
    // A class that is already registered is fine, so the function may be called again.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_CLASS, TBAR_CLASS, nullptr);
        return 0;
    }
    return 1;
}

void URLBAR_ComputeMetrics()
{
    const int b = APP_BorderHeight();
    // Fallback width if the text cannot be measured: "Go to:" has 6 characters and is the longer
    // of the two labels, so "URL:" fits as well.
    int tw = 6 * STATBAR_CharWidth();
    HDC screen = GetDC(nullptr);
    if (screen) {
        HGDIOBJ old = STATBAR_Font() ? SelectObject(screen, STATBAR_Font()) : nullptr;
        SIZE size;
        if (GetTextExtentPoint32A(screen, kLabelEditing, 6, &size))
            tw = size.cx;
        if (old)
            SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
    }
    const LONG units = GetDialogBaseUnits();
    const int bw = LOWORD(units), bh = HIWORD(units);
    // With a border of 1, a text width of 40 and a base unit height of 16 the label spans 68 to
    // 116 across and 8 to 28 down. The combo box starts at 116, right where the label ends, so the
    // two formulas have to change together.
    g_labelRect = RECT{28 * b + 40, 8 * b, 36 * b + 40 + tw, 8 * b + bh + 4};
    g_comboLeft = 36 * b + 40 + tw;
    g_comboTop = 8 * b;
    g_comboWidth = (bw * 50) / 4;
    g_urlBarHeight = 4 * b + 32;
    if (g_urlBarHeight % 2)
        ++g_urlBarHeight;
}

int URLBAR_Init()
{
    URLBAR_ComputeMetrics();
    return 1;
}

void TBAR_ComputeLayout()
{
    const int b = APP_BorderHeight();
    const int size = ButtonSize();
    int x = 8 * b;
    // Covers all the rows, even those ButtonCount leaves out. With a border of 1 and a size of 24
    // the first button is at 8, a gap of 1 puts the next at 33, and a gap of 12 puts the one after
    // at 69.
    for (int i = 0; i < kButtonRows; ++i) {
        g_buttons[i].x = x;
        x += g_buttons[i].gap * b + size;
    }
    // The last term makes the height even: a size of 25 with a border of 1 gives 34. The height
    // depends on the size preference, so a changed size needs this run again.
    g_buttonBarHeight = 8 * b + size + (size % 2);
}

int TBAR_Init()
{
    TBAR_ComputeLayout();
    return 1;
}

// Stops at the first step that fails. The metrics are taken with the status bar's font if there is
// one, so a font set later would not be reflected in them.
int TBAR_RegisterBars()
{
    return TBAR_RegisterClass() && URLBAR_Init() && TBAR_Init();
}

int URLBAR_Height()
{
    return g_urlBarHeight;
}

int TBAR_ButtonBarHeight()
{
    return g_buttonBarHeight;
}

// With a border of 1 and 24 pixel buttons this gives 36 + 2 = 38 without the button bar and 38 +
// 32 + 1 = 71 with it. The extra borders are the space for the lines PaintToolbar draws.
int TBAR_ComputeHeight()
{
    int height = g_urlBarHeight + 2 * APP_BorderHeight();
    if (g_prefs.showToolbar)
        height += g_buttonBarHeight + APP_BorderHeight();
    return height;
}

// The frame must already have its record in slot 0. The toolbar's handle is not stored here but by
// its WM_CREATE, which also makes the bars.
int TBAR_Create(HWND frame)
{
    auto *window = reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(frame, 0));
    if (!window)
        return 0;
    window->toolbarHeight = TBAR_ComputeHeight();
    RECT client;
    GetClientRect(frame, &client);
    HWND toolbar = CreateWindowExA(0, TBAR_CLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                   client.right, window->toolbarHeight, frame,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(TBAR_ID)),
                                   g_app.instance, window);
    if (!toolbar) {
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, TBAR_CLASS, nullptr);
        return 0;
    }
    return 1;
}

void TBAR_Resize(HWND frame)
{
    auto *window = reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(frame, 0));
    if (!window || !window->toolbar)
        return;
    RECT client;
    GetClientRect(frame, &client);
    WIN_MoveIfChanged(window->toolbar, 0, 0, client.right, window->toolbarHeight);
    // A toolbar whose size does not change gets no WM_SIZE, so the layout is asked for outright; a
    // bar may have been added or removed.
    SendMessageA(window->toolbar, TBAR_MSG_RELAYOUT, 0, reinterpret_cast<LPARAM>(window));
}

// Applies the preference to windows that are already open. The new height and the set of bars have
// to be settled before TBAR_Resize, which lays out what it finds, and the view comes last because
// it takes what the toolbar leaves.
void TBAR_ApplyShowToolbar()
{
    for (BrowserWindow *window = WIN_FirstRecord(); window; window = window->next) {
        if (!window->frame || !window->toolbar)
            continue;
        window->toolbarHeight = TBAR_ComputeHeight();
        if (!g_prefs.showToolbar && window->buttonBar) {
            // The bar's WM_NCDESTROY clears window->buttonBar and frees the handles before this
            // returns, so the layout below sees a lone URL bar.
            DestroyWindow(window->buttonBar);
        } else if (g_prefs.showToolbar && !window->buttonBar) {
            if (HWND bar = MakeBar(window->toolbar, window, BUTTONBAR_ID, WS_VISIBLE, 0,
                                   g_buttonBarHeight, ButtonBarProc))
                SendMessageA(bar, TBAR_MSG_REFRESH, 0, 0);
        }
        TBAR_Resize(window->frame);
        InvalidateRect(window->toolbar, nullptr, TRUE);
        GDOC_ResizeView(window->frame);
    }
}

int TBAR_SetAnimation(BrowserWindow *window, int start)
{
    if (!window || !window->urlBar)
        return 0;
    return static_cast<int>(
        SendMessageA(window->urlBar, start ? TBAR_MSG_LOGO_START : TBAR_MSG_LOGO_STOP, 0, 0));
}

int TBAR_LogoRunning(BrowserWindow *window)
{
    return window && window->urlBarRecord ? TBAR_AnimRunning(window->urlBarRecord->logo) : 0;
}

void URLBAR_AddToList(HWND combo, const char *url)
{
    if (!combo || !url || !*url)
        return;
    // An address already in the list is taken out first, so using it again moves it to the top and
    // does not list it twice.
    const int found = FindExact(combo, url);
    if (found >= 0)
        SendMessageA(combo, CB_DELETESTRING, static_cast<WPARAM>(found), 0);
    // When the list is out of memory its last entry, the one added longest ago, is given up and
    // the insertion tried again. Each round removes an entry, so the loop ends.
    for (;;) {
        const LRESULT at = SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(url));
        if (at != CB_ERRSPACE)
            break;
        const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
        if (count <= 0)
            return;  // no room even in an empty list
        SendMessageA(combo, CB_DELETESTRING, static_cast<WPARAM>(count - 1), 0);
    }
    // Trims from the bottom, where the oldest addresses are.
    for (LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0); count > URLBAR_RECENT_MAX; --count)
        SendMessageA(combo, CB_DELETESTRING, static_cast<WPARAM>(count - 1), 0);
}

void URLBAR_AddRecentUrl(BrowserWindow *window, const char *url)
{
    if (window && window->urlBarRecord)
        URLBAR_AddToList(window->urlBarRecord->combo, url);
}

void URLBAR_EndEdit(BrowserWindow *window, int restore)
{
    URLBarRecord *record = window ? window->urlBarRecord : nullptr;
    if (!record)
        return;
    // The text is put back only if the user was editing; the flag is read here, so it is cleared
    // afterwards. With restore at 0 the typed text stays and only the label changes.
    if (restore && record->editingLabel) {
        SetWindowTextA(record->combo, ShownUrl(window).c_str());
        // From 0 to -1 selects the whole text.
        SendMessageA(record->combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    }
    record->editingLabel = 0;
    DrawLabel(window->urlBar, record);
}

void URLBAR_ResetLogo(BrowserWindow *window)
{
    if (window && window->urlBarRecord)
        TBAR_AnimReloadFrames(window->urlBarRecord->logo);
}

void URLBAR_Submit(HWND frame)
{
    BrowserWindow *window = FRAME_WindowOf(frame);
    // The key goes to the combo box, which passes it to its edit field, so the address is opened
    // by the same path through EditProc as a real Enter.
    if (window && window->urlBarRecord)
        SendMessageA(window->urlBarRecord->combo, WM_KEYDOWN, VK_RETURN, 0);
}

int GDOC_FocusInToolbar(BrowserWindow *window)
{
    if (!window || !window->toolbar)
        return 0;
    HWND focus = GetFocus();
    // IsChild also finds deeper descendants, such as the edit inside the combo box.
    return focus && (focus == window->toolbar || IsChild(window->toolbar, focus)) ? 1 : 0;
}

namespace {
void SendToBars(BrowserWindow *window, UINT message)
{
    if (!window)
        return;
    for (HWND bar : {window->urlBar, window->buttonBar})
        if (bar)
            SendMessageA(bar, message, 0, reinterpret_cast<LPARAM>(window));
}
}  // namespace

void TBAR_NotifyBars(BrowserWindow *window)
{
    SendToBars(window, TBAR_MSG_NOTIFY);
}

void TBAR_RefreshBars(BrowserWindow *window)
{
    SendToBars(window, TBAR_MSG_REFRESH);
}

void TBAR_ShowBars(BrowserWindow *window)
{
    SendToBars(window, TBAR_MSG_SHOW);
}

// Kinds 4 to 8 start at their first filter, whatever was chosen last: kind 5 with 3 remembered
// gives 1, while kind 2 gives 3.
int TBAR_SaveAsStartIndex(int kind, int remembered)
{
    return kind >= 4 && kind <= 8 ? 1 : remembered;
}

int TBAR_SaveAsFilterText(int kind)
{
    switch (kind) {
    case 2: return 59;
    case 3: return 64;
    case 4: return 62;
    case 5: return 66;
    case 6: return 60;
    case 7: return 58;
    case 8: return 67;
    default: return 63;
    }
}

namespace {

int RunSaveAsDialog(HWND owner, const char *directory, char *name, size_t size, int kind,
                    const char *title, bool takeLock)
{
    // The lock is tried last, so bad arguments return without having taken it. From here on the
    // function has to reach the call that gives it back.
    if (!name || size == 0 || (takeLock && !APP_EnableWindows(0, 1)))
        return -1;
    char caption[256] = "";
    if (title)
        STR_CopyN(caption, title, sizeof caption - 1);
    if (directory && *directory)
        STR_CopyN(g_saveDir, directory, sizeof g_saveDir - 1);
    else if (!g_saveDir[0])
        PREF_GetTempDir(g_saveDir, sizeof g_saveDir);
    // The filters are pairs of texts; the string table separates them with '|'.
    std::string filter = RES_GetString(TBAR_SaveAsFilterText(kind));
    for (char &c : filter)
        if (c == '|')
            c = '\0';
    // The dialog reads the filters up to an empty string, that is two zeros in a row. "Text|*.txt"
    // becomes two terminated strings, and the terminator of c_str() adds the final zero.
    filter.push_back('\0');
    char path[MAX_PATH + 1] = "";
    STR_CopyN(path, name, sizeof path - 1);

    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(TBAR_SaveAsStartIndex(kind, g_saveFilterIndex));
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = g_saveDir;
    // With a null title the dialog shows its standard one.
    ofn.lpstrTitle = caption[0] ? caption : nullptr;
    // A new file must be nameable, so no "must exist"; replacing one asks first.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    const BOOL chosen = FILEDLG_Save(&ofn);
    // Given back before the result is looked at, so cancelling releases it too.
    if (takeLock)
        APP_EnableWindows(1, 1);
    if (!chosen)
        return -1;
    g_saveFilterIndex = static_cast<int>(ofn.nFilterIndex);
    if (ofn.nFileOffset > 0 && ofn.nFileOffset < sizeof g_saveDir) {
        std::memcpy(g_saveDir, path, ofn.nFileOffset);
        g_saveDir[ofn.nFileOffset] = '\0';
    }
    STR_CopyN(name, path, size - 1);
    return g_saveFilterIndex;
}

}  // namespace

int APP_SaveAsDialog(HWND owner, const char *directory, char *name, size_t size, int kind,
                     const char *title)
{
    return RunSaveAsDialog(owner, directory, name, size, kind, title, true);
}

// For a caller that already holds the lock on the windows: none is taken or given back here. With
// no directory passed, the dialog starts in the last one used.
int APP_SaveAsDialogHeld(HWND owner, char *name, size_t size, int kind)
{
    return RunSaveAsDialog(owner, nullptr, name, size, kind, nullptr, false);
}

int TBAR_ViewSaveAs(HWND frame, int kind, char *path, size_t size)
{
    const int index = APP_SaveAsDialog(frame, nullptr, path, size, kind,
                                       RES_GetString(GDOC_TEXT_SAVE_AS));
    return index < 0 ? GDOC_SAVE_CANCEL : index;
}

HWND GWC_DDL_Create(HWND parent, const RECT &rect, DWORD style)
{
    HWND list = CreateWindowExA(0, "COMBOBOX", "", style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                g_app.instance, nullptr);
    if (!list) {
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, "COMBOBOX", nullptr);
        return nullptr;
    }
    if (STATBAR_Font())
        SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(STATBAR_Font()), 0);
    return list;
}

void GWC_DDL_MeasureHeight(HWND list, const RECT &rect, DWORD style, SIZE *size)
{
    if (!size)
        return;
    *size = SIZE{};
    // Without a list a temporary one is made. It has no parent, so the child style is removed, and
    // it stays hidden.
    HWND measured = list ? list : GWC_DDL_Create(nullptr, rect, style & ~(WS_CHILD | WS_VISIBLE));
    if (!measured)
        return;
    RECT outer;
    // For a drop-down list the window rectangle is that of the closed field, so the height is the
    // one a dialog has to reserve and not the one in rect.
    if (GetWindowRect(measured, &outer))
        *size = SIZE{outer.right - outer.left, outer.bottom - outer.top};
    if (!list)
        DestroyWindow(measured);
}

namespace {
WNDPROC g_ddlProc;  // the drop-down list's own procedure
}  // namespace

LRESULT CALLBACK GWC_DDL_SubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND parent = GetParent(list);
    HWND grandparent = parent ? GetParent(parent) : nullptr;
    // These keys go to the window two levels up, as the toolbar's own messages with the list as
    // sender, and are kept from the list. That window has to understand the TBAR_MSG numbers.
    if (grandparent && message == WM_KEYDOWN
        && (wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        const UINT to = wParam == VK_TAB ? TBAR_MSG_TAB
                        : wParam == VK_RETURN ? TBAR_MSG_ENTER : TBAR_MSG_ESCAPE;
        SendMessageA(grandparent, to, reinterpret_cast<WPARAM>(list), 0);
        return 0;
    }
    // The focus notice is sent in addition: the list still handles the message itself below.
    if (grandparent && message == WM_SETFOCUS)
        SendMessageA(grandparent, TBAR_MSG_CONTROL_FOCUS, reinterpret_cast<WPARAM>(list), 0);
    return g_ddlProc ? CallWindowProcA(g_ddlProc, list, message, wParam, lParam)
                     : DefWindowProcA(list, message, wParam, lParam);
}

void GWC_DDL_InstallSubclass(HWND list)
{
    if (!list)
        return;
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GWC_DDL_SubclassProc)));
    // A second call on the same list gets this very procedure back as the previous one. Saving
    // that would make it call itself without end.
    if (!g_ddlProc && previous != GWC_DDL_SubclassProc)
        g_ddlProc = previous;
}

int GWC_DDL_DropDownHeight()
{
    SIZE size;
    GWC_DDL_MeasureHeight(nullptr, RECT{0, 0, 100, 100}, CBS_DROPDOWNLIST | WS_VSCROLL, &size);
    // Is 0 if the list could not be made, because the size is cleared before measuring.
    return size.cy;
}
