// The HTML view's window class and procedure, its erasing and painting.
#include "ui/view.h"

#include "core/error.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/layout.h"
#include "ui/frame.h"
#include "ui/paint.h"

namespace {

ViewHooks g_hooks;
HCURSOR g_linkCursor;
HCURSOR g_arrowCursor;

int PictureExists(const ImageInfo *image)
{
    PaintPicture picture = {};
    return image && g_hooks.picture && g_hooks.tileBackground && g_hooks.picture(image, &picture) &&
           picture.hasPixels;
}

void FillWith(HDC dc, const RECT *rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush)
        return;
    FillRect(dc, rect, brush);
    DeleteObject(brush);
}

// 1 when erased here; 0 when the background image will be tiled by the
// paint; -1 for the class brush.
int EraseBackground(HWND view, HDC dc)
{
    BrowserWindow *window = GDOC_GetRecord(view);
    Document *document = window ? window->document : nullptr;
    RECT client;
    GetClientRect(view, &client);
    if (document && !g_prefs.ignoreDocumentAttributes) {
        if (document->backgroundImage && PictureExists(document->backgroundImage))
            return 0;
        if (document->flags & DOC_FLAG_BGCOLOR) {
            FillWith(dc, &client, document->backgroundColor);
            return 1;
        }
    }
    if (!g_prefs.useSystemColors) {
        FillWith(dc, &client, g_prefs.backgroundColor);
        return 1;
    }
    return -1;
}

void GDOC_OnPaint(HWND view)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(view, &paint);
    if (!dc)
        return;
    BrowserWindow *window = GDOC_GetRecord(view);
    Document *document = window ? window->document : nullptr;
    if (paint.fErase && document && !g_prefs.ignoreDocumentAttributes &&
        PictureExists(document->backgroundImage)) {
        RECT area;
        GetClientRect(view, &area);
        OffsetRect(&area, window->scrollX, window->scrollY);
        g_hooks.tileBackground(window, dc, &area);
    }
    GDOC_PaintView(view, dc);
    EndPaint(view, &paint);
}

void GDOC_OnCreate(HWND view, const CREATESTRUCTA *create)
{
    auto *window = static_cast<BrowserWindow *>(create->lpCreateParams);
    SetWindowLongPtrA(view, 0, reinterpret_cast<LONG_PTR>(window));
    if (window) {
        window->view = view;
        window->viewDC = GetDC(view);  // the class's own context: kept, never released
    }
}

int SignedLow(LPARAM value)
{
    return static_cast<short>(LOWORD(value));
}
int SignedHigh(LPARAM value)
{
    return static_cast<short>(HIWORD(value));
}

}  // namespace

void GDOC_SetHooks(const ViewHooks *hooks)
{
    g_hooks = hooks ? *hooks : ViewHooks{};
}

const ViewHooks *GDOC_GetHooks()
{
    return &g_hooks;
}

int GDOC_RegisterClass()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    g_arrowCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    g_linkCursor = LoadCursorA(instance, MAKEINTRESOURCEA(GDOC_LINK_CURSOR));

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC | CS_DBLCLKS;
    wc.lpfnWndProc = GDOC_WndProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(GDOC_VIEW_ICON));
    // A child window shows no icon: no small copy is made for it.
    wc.hIconSm = wc.hIcon;
    wc.hCursor = g_arrowCursor;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = GDOC_VIEW_CLASS;
    if (RegisterClassExA(&wc))
        return 1;
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        return 1;
    ERR_ShowSystemError(nullptr, 145, GDOC_VIEW_CLASS, nullptr);
    return 0;
}

HCURSOR GDOC_LinkCursor()
{
    // Without the program's own cursor the pointer must not vanish.
    return g_linkCursor ? g_linkCursor : g_arrowCursor;
}

HCURSOR GDOC_ArrowCursor()
{
    return g_arrowCursor;
}

BrowserWindow *GDOC_GetRecord(HWND window)
{
    if (!window)
        return nullptr;
    return reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(window, 0));
}

int GDOC_CreateView(BrowserWindow *window)
{
    if (!window)
        return 0;
    RECT area = GDOC_GetViewArea(window->frame);
    HWND view = CreateWindowExA(
        0, GDOC_VIEW_CLASS, "",
        WS_CHILD | WS_VISIBLE | WS_MAXIMIZE | WS_VSCROLL | WS_HSCROLL, area.left, area.top,
        area.right - area.left, area.bottom - area.top, window->frame,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(GDOC_VIEW_ID)), GetModuleHandleA(nullptr),
        window);
    if (!view) {
        ERR_ShowSystemError(window, GDOC_TEXT_NO_WINDOW, GDOC_VIEW_CLASS, nullptr);
        return 0;
    }
    window->view = view;
    // A maximised child takes the parent's whole client area; the view
    // belongs between the toolbar and the status bar.
    RECT placed;
    GetWindowRect(view, &placed);
    MapWindowPoints(nullptr, window->frame, reinterpret_cast<POINT *>(&placed), 2);
    if (!EqualRect(&placed, &area))
        MoveWindow(view, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    return 1;
}

void GDOC_PaintView(HWND view, HDC dc)
{
    BrowserWindow *window = GDOC_GetRecord(view);
    if (!window || !dc)
        return;
    if (window->reformatPending) {
        window->reformatPending = 0;
        LAYOUT_Reformat(window);
    }
    // The caption names the page the view shows.
    if (window->titleDue)
        FRAME_UpdateTitle(window);
    window->firstScreenDue = 0;
    RECT rect;
    GDOC_GetViewRect(window, &rect);
    // The painting routines draw into the record's context; a context the
    // caller lends (a memory context) must not stay there afterwards.
    HDC kept = window->viewDC;
    window->viewDC = dc;
    PAINT_Document(window, &rect, 0, PAINT_NONE, PAINT_NONE, 0, 0);
    window->viewDC = kept;
}

// The paint of a page's first screen would wait behind the socket notices
// of the rest of the page, which keep coming while its bytes do: it goes up
// as soon as a step has laid the screen out.  A page short of the screen
// paints through the queue.
void GDOC_PaintFirstScreens()
{
    for (BrowserWindow *window = WIN_FirstRecord(); window; window = window->next) {
        const Document *document = window->document;
        if (!window->firstScreenDue || !window->view || !document)
            continue;
        // The layout takes the view's size when it starts.
        const DocRect &view = document->viewRect;
        if (view.bottom <= view.top || document->height < window->scrollY + view.bottom - view.top)
            continue;
        window->firstScreenDue = 0;
        UpdateWindow(window->view);
    }
}

LRESULT CALLBACK GDOC_WndProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        GDOC_OnCreate(view, reinterpret_cast<const CREATESTRUCTA *>(lParam));
        return 0;
    case WM_NCDESTROY: {
        // Nothing may paint into or scroll a window that is gone.
        BrowserWindow *window = GDOC_GetRecord(view);
        if (window && window->view == view) {
            window->view = nullptr;
            window->viewDC = nullptr;
        }
        break;
    }
    case WM_SETFOCUS: {
        BrowserWindow *window = GDOC_GetRecord(view);
        if (window && window->frame)
            SetFocus(window->frame);
        return 0;
    }
    case WM_PAINT:
        GDOC_OnPaint(view);
        return 0;
    case WM_ERASEBKGND: {
        int erased = EraseBackground(view, reinterpret_cast<HDC>(wParam));
        if (erased >= 0)
            return erased;
        break;
    }
    case WM_CANCELMODE:
        if (g_hooks.cancelMode)
            g_hooks.cancelMode(view);
        return 0;
    case WM_COMMAND:
        if (g_hooks.command)
            g_hooks.command(view, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        if (g_hooks.timer)
            g_hooks.timer(view, wParam);
        return 0;
    case WM_HSCROLL:
        GDOC_OnHScroll(view, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return 0;
    case WM_VSCROLL:
        GDOC_OnVScroll(view, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return 0;
    case WM_INITMENU:
        if (g_hooks.initMenu)
            g_hooks.initMenu(view, reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_MOUSEMOVE:
        if (g_hooks.mouseMove)
            g_hooks.mouseMove(view, SignedLow(lParam), SignedHigh(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        if (g_hooks.leftButtonDown)
            g_hooks.leftButtonDown(view, SignedLow(lParam), SignedHigh(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (g_hooks.leftButtonUp)
            g_hooks.leftButtonUp(view, SignedLow(lParam), SignedHigh(lParam));
        return 0;
    case WM_RBUTTONUP:
        if (g_hooks.rightButtonUp)
            g_hooks.rightButtonUp(view, SignedLow(lParam), SignedHigh(lParam));
        return 0;
    case GDOC_MSG_HSCROLL:
        GDOC_OnHScroll(view, static_cast<int>(wParam), 0);
        return 0;
    case GDOC_MSG_VSCROLL:
        GDOC_OnVScroll(view, static_cast<int>(wParam), 0);
        return 0;
    case GDOC_MSG_COLORS_CHANGED: {
        BrowserWindow *window = GDOC_GetRecord(view);
        if (window && g_hooks.resetLogo)
            g_hooks.resetLogo(window);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcA(view, message, wParam, lParam);
}
