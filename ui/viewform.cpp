// The live form controls of the HTML view: Windows child controls of the
// view placed on form elements.  Their creation, their movement with
// scrolling, their keys (subclassed by kind), Tab cycling and radio groups.
//
// A control's user data is its element index in the document that made
// it.  The view also holds the hidden controls of cached documents, so a
// control only counts for the current document when that element names it.
#define OEMRESOURCE  // OBM_CHECKBOXES
#include <windows.h>

#include <cstdint>

#include "core/mem.h"
#include "core/window.h"
#include "html/formcontrol.h"
#include "ui/view.h"

namespace {

// The procedure each kind of control had before, shared by every control of
// the kind.
WNDPROC g_editProc;
WNDPROC g_buttonProc;
WNDPROC g_listProc;
WNDPROC g_comboProc;

int g_shiftHeld;  // Shift went down in a form control and has not come up

constexpr int32_t kLastControlId = 0xFFFF;  // WM_COMMAND carries 16 bits of id
constexpr int kMaxColumns = 1000;
constexpr int kMaxRows = 200;

bool ValidIndex(const Document *document, int32_t element)
{
    return document && document->elements && element >= 0 && element < document->elementCount;
}

int32_t Next(const Document *document, int32_t element)
{
    int32_t next = document->elements[element].next;
    return ValidIndex(document, next) ? next : -1;
}

// The element of a control of the window's current document, -1 when the
// control is not one of it.
int32_t ElementOf(HWND control, BrowserWindow **windowOut)
{
    BrowserWindow *window = GDOC_GetRecord(GetParent(control));
    if (windowOut)
        *windowOut = window;
    if (!window || !window->document)
        return -1;
    const auto element = static_cast<int32_t>(GetWindowLongPtrA(control, GWLP_USERDATA));
    if (GDOC_ControlWindow(window->document, element) != control)
        return -1;
    return element;
}

void FocusFrame(BrowserWindow *window)
{
    if (window && window->frame)
        SetFocus(window->frame);
}

// Enter in a one-line field or on a button.
void Submit(HWND control, bool fromEdit)
{
    BrowserWindow *window = nullptr;
    const int32_t element = ElementOf(control, &window);
    FocusFrame(window);
    if (element < 0)
        return;
    const ViewHooks *hooks = GDOC_GetHooks();
    const Document *document = window->document;
    const Element &e = document->elements[element];
    // A shorter name must not match by reading on into the next pool text.
    if (fromEdit && e.nameLength >= 7 &&
        document->pool.ops->compare(&document->pool, "isindex", e.nameOffset, 7) == 0) {
        if (hooks->submitIsIndex)
            hooks->submitIsIndex(window, element);
        return;
    }
    if (hooks->submitForm)
        hooks->submitForm(window, element, nullptr);
}

void CycleOrEscape(HWND control, WPARAM key)
{
    if (key == VK_TAB) {
        GDOC_CycleFormFocus(control);
    } else if (key == VK_ESCAPE) {
        BrowserWindow *window = GDOC_GetRecord(GetParent(control));
        FocusFrame(window);
    }
}

// Key-up and character messages common to every kind: 1 when swallowed.
bool CommonKeyUpOrChar(UINT message, WPARAM key)
{
    if (key == VK_TAB || key == VK_ESCAPE)
        return true;
    if (message == WM_KEYUP && key == VK_SHIFT)
        g_shiftHeld = 0;
    return false;
}

LRESULT CALLBACK EditProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool multiLine = (GetWindowLongA(control, GWL_STYLE) & ES_MULTILINE) != 0;
    switch (message) {
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_TAB:
            CycleOrEscape(control, wParam);
            return 0;
        case VK_RETURN:
            if (g_shiftHeld)
                return 0;
            if (multiLine)
                break;  // a new line
            Submit(control, true);
            return 0;
        case VK_SHIFT:
            g_shiftHeld = 1;
            break;
        case VK_ESCAPE:
            if (g_shiftHeld)
                break;
            CycleOrEscape(control, wParam);
            return 0;
        default:
            break;
        }
        break;
    case WM_KEYUP:
    case WM_CHAR:
        if (CommonKeyUpOrChar(message, wParam))
            return 0;
        if (wParam == VK_RETURN && !multiLine)
            return 0;
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == 1) {
            switch (LOWORD(wParam)) {
            case GDOC_CMD_CUT: SendMessageA(control, WM_CUT, 0, 0); return 0;
            case GDOC_CMD_COPY: SendMessageA(control, WM_COPY, 0, 0); return 0;
            case GDOC_CMD_PASTE: SendMessageA(control, WM_PASTE, 0, 0); return 0;
            case GDOC_CMD_UNDO: SendMessageA(control, WM_UNDO, 0, 0); return 0;
            case GDOC_CMD_SELECT_ALL: SendMessageA(control, EM_SETSEL, 0, 32767); return 0;
            default: break;
            }
        }
        break;
    case WM_SETCURSOR: {
        BrowserWindow *window = GDOC_GetRecord(GetParent(control));
        if (window && GetForegroundWindow() != window->frame)
            return TRUE;
        break;
    }
    default:
        break;
    }
    return CallWindowProcA(g_editProc, control, message, wParam, lParam);
}

LRESULT CALLBACK ButtonProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_TAB:
            CycleOrEscape(control, wParam);
            return 0;
        case VK_RETURN:
            if (g_shiftHeld)
                break;
            Submit(control, false);
            return 0;
        case VK_SHIFT:
            g_shiftHeld = 1;
            break;
        case VK_ESCAPE:
            if (g_shiftHeld)
                break;
            CycleOrEscape(control, wParam);
            return 0;
        default:
            break;
        }
        break;
    case WM_KEYUP:
    case WM_CHAR:
        if (CommonKeyUpOrChar(message, wParam))
            return 0;
        break;
    default:
        break;
    }
    return CallWindowProcA(g_buttonProc, control, message, wParam, lParam);
}

LRESULT ListKeys(WNDPROC previous, HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_TAB || (wParam == VK_ESCAPE && !g_shiftHeld)) {
            CycleOrEscape(control, wParam);
            return 0;
        }
        if (wParam == VK_SHIFT)
            g_shiftHeld = 1;
        break;
    case WM_KEYUP:
    case WM_CHAR:
        if (CommonKeyUpOrChar(message, wParam))
            return 0;
        break;
    default:
        break;
    }
    return CallWindowProcA(previous, control, message, wParam, lParam);
}

LRESULT CALLBACK ListProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ListKeys(g_listProc, control, message, wParam, lParam);
}

LRESULT CALLBACK ComboProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ListKeys(g_comboProc, control, message, wParam, lParam);
}

void Subclass(HWND control, WNDPROC *slot, WNDPROC procedure)
{
    if (!control)
        return;
    // A control subclassed twice would call itself for ever.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC)) == procedure)
        return;
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
    if (!*slot)
        *slot = previous;
}

// The controls' font: a new control has none of its own and draws in the
// system font.  Measured once; each look at a control's own device context
// would be a round trip to the system.
struct ControlFontInfo {
    int known;
    TEXTMETRICA metrics;
    HDC dc;           // a memory context with the system font, for captions
    SIZE checkBox;    // one box of the system's check-box bitmap
};
ControlFontInfo g_font;

const ControlFontInfo &Font()
{
    if (g_font.known)
        return g_font;
    g_font.dc = CreateCompatibleDC(nullptr);
    if (g_font.dc) {
        SelectObject(g_font.dc, GetStockObject(SYSTEM_FONT));
        GetTextMetricsA(g_font.dc, &g_font.metrics);
    }
    // Its four by three grid of boxes.
    g_font.checkBox = {13, 13};
    if (HBITMAP bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CHECKBOXES))) {
        BITMAP info = {};
        if (GetObjectA(bitmap, sizeof info, &info)) {
            g_font.checkBox.cx = info.bmWidth / 4;
            g_font.checkBox.cy = info.bmHeight / 3;
        }
        DeleteObject(bitmap);
    }
    g_font.known = 1;
    return g_font;
}

SIZE CaptionExtent(const char *text)
{
    SIZE size = {};
    const ControlFontInfo &font = Font();
    if (font.dc && text)
        GetTextExtentPoint32A(font.dc, text, lstrlenA(text), &size);
    return size;
}

}  // namespace

HWND GDOC_CreateControl(BrowserWindow *window, Document *document, int32_t element,
                        const char *text, int columns, int rows)
{
    if (!window || !window->view || !ValidIndex(document, element))
        return nullptr;
    if (document->nextControlId > kLastControlId)
        return nullptr;  // its commands could no longer be told from the menu's
    const int type = document->elements[element].type;
    const char *className = nullptr;
    DWORD style = WS_CHILD;
    const char *windowText = text ? text : "";
    switch (type) {
    case ELEM_INPUT_TEXT:
        className = "EDIT";
        style |= WS_BORDER | ES_AUTOHSCROLL;
        if (rows > 1)
            style |= ES_MULTILINE | ES_WANTRETURN;
        break;
    case ELEM_INPUT_PASSWORD:
        className = "EDIT";
        style |= WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD;
        rows = 1;
        break;
    case ELEM_INPUT_CHECKBOX:
        className = "BUTTON";
        style |= BS_AUTOCHECKBOX;
        windowText = "";
        break;
    case ELEM_INPUT_RADIO:
        className = "BUTTON";
        style |= BS_RADIOBUTTON;
        windowText = "";
        break;
    case ELEM_INPUT_SUBMIT:
    case ELEM_INPUT_RESET:
        className = "BUTTON";
        style |= BS_PUSHBUTTON;
        break;
    case ELEM_COMBO_BOX:
        className = "COMBOBOX";
        style |= WS_VSCROLL | CBS_DROPDOWNLIST;
        windowText = "";
        break;
    case ELEM_LIST_BOX:
        className = "LISTBOX";
        style |= WS_VSCROLL | WS_BORDER;
        windowText = "";
        break;
    case ELEM_MULTI_LIST:
        className = "LISTBOX";
        style |= WS_VSCROLL | WS_BORDER | LBS_EXTENDEDSEL;
        windowText = "";
        if (rows <= 1)
            rows = 4;
        break;
    case ELEM_TEXT_AREA:
        className = "EDIT";
        style |= WS_VSCROLL | WS_HSCROLL | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL |
                 ES_AUTOHSCROLL | ES_WANTRETURN;
        break;
    default:
        return nullptr;
    }
    int width = 0, height = 0;
    GDOC_MeasureControl(type, windowText, columns, rows, &width, &height);
    HWND control = CreateWindowExA(
        0, className, windowText, style, 0, 0, width, height, window->view,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(document->nextControlId)),
        GetModuleHandleA(nullptr), nullptr);
    if (!control)
        return nullptr;
    // Kept in a list of their own: moving the controls must not walk the page.
    if (IVEC_Push(&document->controlWindows, element) < 0) {
        DestroyWindow(control);
        return nullptr;
    }
    document->nextControlId++;
    SetWindowLongPtrA(control, GWLP_USERDATA, static_cast<LONG_PTR>(element));

    switch (type) {
    case ELEM_INPUT_TEXT:
    case ELEM_INPUT_PASSWORD:
    case ELEM_TEXT_AREA: GDOC_SubclassEdit(control); break;
    case ELEM_COMBO_BOX: GDOC_SubclassCombo(control); break;
    case ELEM_LIST_BOX:
    case ELEM_MULTI_LIST: GDOC_SubclassList(control); break;
    default: GDOC_SubclassButton(control); break;
    }
    return control;
}

int GDOC_MeasureControl(int type, const char *text, int columns, int rows, int *widthOut,
                        int *heightOut)
{
    const TEXTMETRICA &metrics = Font().metrics;
    // A page's sizes are held before they multiply the font's.
    if (columns > kMaxColumns)
        columns = kMaxColumns;
    if (rows > kMaxRows)
        rows = kMaxRows;
    int width = 0, height = 0;
    switch (type) {
    case ELEM_INPUT_TEXT:
    case ELEM_INPUT_PASSWORD:
        if (columns <= 0)
            columns = 20;
        if (rows <= 0 || type == ELEM_INPUT_PASSWORD)
            rows = 1;
        width = (columns + 2) * metrics.tmAveCharWidth;
        height = metrics.tmHeight * rows + 10;
        break;
    case ELEM_TEXT_AREA:
        if (columns <= 0)
            columns = 40;
        if (rows <= 0)
            rows = 4;
        width = metrics.tmAveCharWidth * columns;
        height = metrics.tmHeight * rows + 26;
        break;
    case ELEM_INPUT_CHECKBOX:
    case ELEM_INPUT_RADIO:
        width = Font().checkBox.cx;
        height = Font().checkBox.cy;
        break;
    case ELEM_INPUT_SUBMIT:
    case ELEM_INPUT_RESET: {
        const SIZE extent = CaptionExtent(text ? text : "");
        width = extent.cx + 10;
        height = extent.cy + 7;
        break;
    }
    case ELEM_MULTI_LIST:
        if (rows <= 1)
            rows = 4;
        [[fallthrough]];
    case ELEM_LIST_BOX:
        // Rows of the list's items (as tall as the font's characters),
        // plus its border: a list box keeps only whole items, so without the
        // border it would show one fewer.
        height = metrics.tmHeight * (rows > 0 ? rows : 1) + 2 * GetSystemMetrics(SM_CYBORDER);
        break;
    case ELEM_COMBO_BOX:
        break;
    default:
        return 0;
    }
    *widthOut = width;
    *heightOut = height;
    return 1;
}

int GDOC_ControlFont(int *averageWidth, int *height)
{
    const TEXTMETRICA &metrics = Font().metrics;
    *averageWidth = metrics.tmAveCharWidth;
    *height = metrics.tmHeight;
    return 1;
}

HWND GDOC_ControlWindow(const Document *document, int32_t element)
{
    if (!ValidIndex(document, element))
        return nullptr;
    const Element &e = document->elements[element];
    const FormControl *control = ELEM_IsControlType(e.type) ? DOC_ControlOf(document, element) : nullptr;
    return control ? static_cast<HWND>(control->window) : nullptr;
}

void GDOC_MoveControls(BrowserWindow *window)
{
    if (!window || !window->view || !window->document)
        return;
    const Document *document = window->document;
    // Layout calls this after every block of a page, so it looks only at the
    // controls, and only a control that must move costs a round trip to the
    // system (scrolling the view moves them all already).
    POINT origin = {0, 0};
    ClientToScreen(window->view, &origin);
    for (int32_t k = 0; k < document->controlWindows.count; ++k) {
        const int32_t element = document->controlWindows.items[k];
        HWND child = GDOC_ControlWindow(document, element);
        if (!child)
            continue;
        const DocRect &box = document->elements[element].box;
        FormControl *control = DOC_ControlOf(document, element);
        if (control->placed && control->placedLeft == box.left && control->placedTop == box.top &&
            control->placedScrollX == window->scrollX && control->placedScrollY == window->scrollY)
            continue;  // where it was put, and nothing moved since
        const int x = box.left - window->scrollX;
        const int y = box.top - window->scrollY;
        RECT r;
        GetWindowRect(child, &r);
        UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
        // One made while its element had no place yet shows once it has one.
        const bool laidOut = box.right > box.left || box.bottom > box.top;
        bool show = false;
        if (document->controlsShown && !(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) {
            if (!laidOut)
                continue;  // shown once it has its place
            show = true;
            flags |= SWP_SHOWWINDOW;
        }
        if (show || r.left - origin.x != x || r.top - origin.y != y)
            SetWindowPos(child, nullptr, x, y, 0, 0, flags);
        control->placedLeft = box.left;
        control->placedTop = box.top;
        control->placedScrollX = window->scrollX;
        control->placedScrollY = window->scrollY;
        control->placed = 1;
    }
}

void GDOC_ScrollControlIntoView(BrowserWindow *window, int32_t element)
{
    if (!window || !window->view || !window->document)
        return;
    Document *document = window->document;
    if (document->scrollMaxY == 0 || !ValidIndex(document, element))
        return;
    RECT client;
    GetClientRect(window->view, &client);
    const DocRect &box = document->elements[element].box;
    const int top = box.top - window->scrollY;
    const int bottom = box.bottom - window->scrollY;
    if (top >= client.top && bottom <= client.bottom)
        return;
    const int delta = top < client.top ? top - client.top - 2 : bottom - client.bottom + 2;
    int wanted = window->scrollY + delta;
    if (wanted < 0)
        wanted = 0;
    if (wanted > document->scrollMaxY)
        wanted = document->scrollMaxY;
    const int old = window->scrollY;
    if (wanted == old)
        return;
    window->scrollY = wanted;
    const int32_t unit = document->scrollUnit > 0 ? document->scrollUnit : 1;
    SetScrollPos(window->view, SB_VERT, wanted / unit, TRUE);
    ScrollWindow(window->view, 0, old - wanted, nullptr, nullptr);
    UpdateWindow(window->view);
}

void GDOC_CycleFormFocus(HWND control)
{
    BrowserWindow *window = nullptr;
    const int32_t e = ElementOf(control, &window);
    if (e < 0)
        return;
    const Document *document = window->document;
    const FormControl *record = DOC_ControlOf(document, e);
    int32_t form = record ? record->form : -1;
    if (!ValidIndex(document, form))
        form = 0;  // a control outside any form: its "form" is the document

    const int32_t limit = document->elementCount;  // steps: a broken chain cannot loop
    int32_t target = -1;
    if (!g_shiftHeld) {
        int steps = 0;
        for (int32_t i = Next(document, e); i >= 0 && steps++ < limit; i = Next(document, i))
            if (GDOC_ControlWindow(document, i)) {
                target = i;
                break;
            }
        steps = 0;
        for (int32_t i = form; target < 0 && i >= 0 && steps++ < limit; i = Next(document, i))
            if (GDOC_ControlWindow(document, i))
                target = i;
    } else {
        int steps = 0;
        for (int32_t i = form; i >= 0 && i != e && steps++ < limit; i = Next(document, i))
            if (GDOC_ControlWindow(document, i))
                target = i;
        steps = 0;
        if (target < 0) {
            for (int32_t i = form; i >= 0 && steps++ < limit; i = Next(document, i)) {
                if (document->elements[i].type == ELEM_FORM_OFF)
                    break;
                if (GDOC_ControlWindow(document, i))
                    target = i;
            }
        }
    }
    if (target < 0)
        return;
    SetFocus(GDOC_ControlWindow(document, target));
    GDOC_ScrollControlIntoView(window, target);
}

void GDOC_CheckRadio(Document *document, int32_t element)
{
    if (!ValidIndex(document, element))
        return;
    const Element &clicked = document->elements[element];
    const char *name = TEXT_PoolAddress(&document->pool, clicked.nameOffset);
    const int32_t limit = document->elementCount;
    int steps = 0;
    for (int32_t i = 0; i >= 0 && steps++ < limit; i = Next(document, i)) {
        const Element &e = document->elements[i];
        if (e.type != ELEM_INPUT_RADIO)
            continue;
        bool same = i == element;
        if (!same && e.nameLength == clicked.nameLength) {
            same = clicked.nameLength == 0 ||
                   (name && document->pool.ops->compare(&document->pool, name, e.nameOffset,
                                                        e.nameLength) == 0);
        }
        if (!same)
            continue;
        HWND control = GDOC_ControlWindow(document, i);
        if (control)
            SendMessageA(control, BM_SETCHECK, i == element ? BST_CHECKED : BST_UNCHECKED, 0);
        else if (FormControl *pending = DOC_ControlOf(document, i))
            pending->checked = i == element ? 1 : 0;  // its window is yet to come
    }
}

void GDOC_SubclassEdit(HWND control)
{
    Subclass(control, &g_editProc, EditProc);
}

void GDOC_SubclassButton(HWND control)
{
    Subclass(control, &g_buttonProc, ButtonProc);
}

void GDOC_SubclassList(HWND control)
{
    Subclass(control, &g_listProc, ListProc);
}

void GDOC_SubclassCombo(HWND control)
{
    Subclass(control, &g_comboProc, ComboProc);
}
