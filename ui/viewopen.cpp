// Making a browser window's windows, opening URLs in new or given windows,
// and handing the view's routines to the modules that call it.
#include <windows.h>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/formcontrol.h"
#include "html/layout.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/nav.h"
#include "ui/view.h"

namespace {

// A return of 0 leaves *rect untouched, so the result has to be tested before the rectangle is
// read.
int LayoutViewRect(BrowserWindow *window, DocRect *rect)
{
    if (!window || !window->view || !rect)
        return 0;
    RECT r;
    GDOC_GetViewRect(window, &r);
    *rect = DocRect{r.left, r.top, r.right, r.bottom};
    return 1;
}

void LayoutInvalidate(BrowserWindow *window, const DocRect *rect)
{
    // A null rectangle stands for the whole view and is passed on as null; there is nothing to
    // convert.
    if (!rect) {
        GDOC_InvalidateRect(window, nullptr);
        return;
    }
    RECT r = {rect->left, rect->top, rect->right, rect->bottom};
    GDOC_InvalidateRect(window, &r);
}

// The outer size of an element's control window, which layout places.
int ControlSize(const FormControl *control, TextSize *size)
{
    // A recorded size wins as soon as either side is positive, and both sides are then taken as
    // they stand: width 80 with height 0 gives 80 by 0. Otherwise the size is read from the live
    // window, and 0 is returned when there is none.
    if (!control || !size)
        return 0;
    // Known before the window is made.
    if (control->width > 0 || control->height > 0) {
        *size = TextSize{control->width, control->height};
        return 1;
    }
    if (!control->window)
        return 0;
    // These are screen coordinates, so the differences are used and the position is dropped.
    RECT r;
    if (!GetWindowRect(static_cast<HWND>(control->window), &r))
        return 0;
    *size = TextSize{r.right - r.left, r.bottom - r.top};
    return 1;
}

void NavScrollToElement(BrowserWindow *window, int32_t element)
{
    GDOC_ScrollToElement(window, element);
}

void NavScrollTo(BrowserWindow *window, int32_t x, int32_t y)
{
    // GDOC_ScrollTo takes the view's handle and finds the record from it, so a missing view has to
    // stop here.
    if (window && window->view)
        GDOC_ScrollTo(window->view, x, y);
}

}  // namespace

void GDOC_InstallHooks()
{
    // Each hook table is copied, changed and stored back whole, so entries set by other modules
    // survive. Starting from an empty table would wipe them.
    LayoutHooks platform = *LAYOUT_GetHooks();
    // This entry is filled only when empty, so a sizing routine installed earlier stays; the
    // assignments below replace whatever was there.
    if (!platform.controlSize)
        platform.controlSize = ControlSize;
    LAYOUT_SetHooks(&platform);

    LayoutViewHooks layout = *LAYOUT_GetViewHooks();
    layout.getViewRect = LayoutViewRect;
    layout.moveControls = GDOC_MoveControls;
    layout.updateScrollBars = GDOC_UpdateScrollBars;
    layout.invalidate = LayoutInvalidate;
    LAYOUT_SetViewHooks(&layout);

    HtmlBuilderHooks builder = *HTML_GetBuilderHooks();
    builder.scrollToElement = GDOC_ScrollToElement;
    HTML_SetBuilderHooks(&builder);

    // The view's own mouse and command routines.
    ViewHooks view = *GDOC_GetHooks();
    view.mouseMove = GDOC_OnMouseMove;
    view.leftButtonDown = GDOC_OnLButtonDown;
    view.leftButtonUp = GDOC_OnLButtonUp;
    view.rightButtonUp = GDOC_OnRButtonUp;
    view.timer = GDOC_OnTimer;
    view.cancelMode = GDOC_OnCancelMode;
    view.command = GDOC_OnCommand;
    view.initMenu = GDOC_ViewOnInitMenu;
    GDOC_SetHooks(&view);

    NavHooks nav = *NAV_GetHooks();
    nav.scrollToElement = NavScrollToElement;
    nav.scrollTo = NavScrollTo;
    NAV_SetHooks(&nav);
}

int GDOC_BuildWindows(BrowserWindow *window)
{
    // The order matters: the view is made only once the frame exists. Nothing is undone here on
    // failure; GDOC_OpenInNewWindow closes the record itself in that case.
    return window && FRAME_Create(window) && GDOC_CreateView(window);
}

void GDOC_ShowWindows(BrowserWindow *window)
{
    if (!window || !window->frame)
        return;
    ShowWindow(window->frame, SW_SHOW);
    if (GDOC_GetHooks()->flushEarlyMessages)
        GDOC_GetHooks()->flushEarlyMessages(window);
}

int GDOC_CreateWindows(BrowserWindow *window)
{
    if (!GDOC_BuildWindows(window))
        return 0;
    GDOC_ShowWindows(window);
    return 1;
}

// This routine takes over postData: it is freed on both early failures and when there is no URL,
// and otherwise handed to NAV_OpenURL. The caller must not use it afterwards. A negative result
// means that nothing was opened.
int GDOC_OpenInNewWindow(const char *url, const char *referrer, long serial, int reload,
                         int reloadImages, char *postData, const char *progressListener)
{
    // WIN_NewRecord reports the lack of memory itself.
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    if (!window) {
        MEM_Free(postData);
        return -1;
    }
    window->ddeSerial = serial;
    // Only a window a DDE client asked for is one of its windows.
    if (serial != 0 || (progressListener && *progressListener))
        window->ddeWindow = 1;
    if (progressListener && *progressListener)
        WIN_SetProgressServer(window, progressListener);

    if (!GDOC_CreateWindows(window)) {
        MEM_Free(postData);
        GDOC_CloseWindow(window);
        return -1;
    }

    int result;
    if (url) {
        result = NAV_OpenURL(window, url, 1, 0, reload, reloadImages, postData, referrer);
    } else {
        // Without a URL the start page is opened by a plain request, so the post data, the
        // referrer and the reload flags are dropped.
        MEM_Free(postData);
        char home[NAV_URL_BUFFER] = "";
        PREF_GetHomePageURL(home, sizeof home);
        result = NAV_OpenURL(window, home, 1, 0, 0, 0, nullptr, nullptr);
        if (result < 0) {
            // The initial page is tried only if it differs from the home page, ignoring case, so
            // an address that has just failed is not opened twice.
            char initial[NAV_URL_BUFFER] = "";
            if (PREF_GetInitialPageURL(initial, sizeof initial) && lstrcmpiA(initial, home) != 0)
                result = NAV_OpenURL(window, initial, 1, 0, 0, 0, nullptr, nullptr);
        } else {
            // A home page that fails later falls back as the first window's does.
            APP_WatchStartWindow(window, home);
        }
    }
    // The close is posted, not sent, so the frame handles it from the message loop after this
    // routine has returned.
    if (result < 0 && window->frame)
        PostMessageA(window->frame, WM_CLOSE, 0, 0);
    return result;
}

int GDOC_OpenUrlInWindow(BrowserWindow *window, const char *url, const char *referrer)
{
    if (window)
        return NAV_OpenURL(window, url, 1, 0, 0, 0, nullptr, referrer);
    return GDOC_OpenInNewWindow(url, referrer, 0, 0, 0, nullptr, nullptr);
}
