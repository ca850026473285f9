// The splash window.
#include "ui/splash.h"

#include "ui/app.h"

namespace {

// Shows a bitmap in a topmost popup during start-up and takes it down on a timer. SPLASH_Install
// puts the show and close routines in the application's hook table, through which start-up and the
// timer reach them. Showing must load the picture before making the window, whose size comes from
// the globals set then; closing releases window, picture and class in that order.
HBITMAP g_picture;
int g_pictureWidth;
int g_pictureHeight;
HWND g_splash;

void CALLBACK APP_SplashTimerProc(HWND window, UINT, UINT_PTR id, DWORD)
{
    // A window timer repeats until killed.
    KillTimer(window, id);
    APP_CloseSplash();
}

void Paint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // Without a picture the BeginPaint/EndPaint pair still validates the window, or WM_PAINT would
    // keep coming.
    if (g_picture) {
        HDC memory = CreateCompatibleDC(dc);
        if (memory) {
            HGDIOBJ old = SelectObject(memory, g_picture);
            BitBlt(dc, 0, 0, g_pictureWidth, g_pictureHeight, memory, 0, 0, SRCCOPY);
            // A bitmap still selected into a DC cannot be deleted, as SPLASH_Unregister does
            // later.
            SelectObject(memory, old);
            DeleteDC(memory);
        }
    }
    EndPaint(window, &ps);
}

}  // namespace

RECT SPLASH_Placement(int screenWidth, int screenHeight, int pictureWidth, int pictureHeight)
{
    RECT r;
    // A 301x200 picture on a 640x480 screen gives left 320 - 150 = 170, top 140, right 473 and
    // bottom 342.
    r.left = screenWidth / 2 - pictureWidth / 2;
    r.top = screenHeight / 2 - pictureHeight / 2;
    r.right = r.left + pictureWidth + 2;
    r.bottom = r.top + pictureHeight + 2;
    return r;
}

int SPLASH_RegisterClass()
{
    g_picture = LoadBitmapA(g_app.instance, MAKEINTRESOURCEA(SPLASH_RES_PICTURE));
    // If loading fails the sizes stay 0 and registration goes on, giving a 2x2 window.
    g_pictureWidth = g_pictureHeight = 0;
    BITMAP info = {};
    if (g_picture && GetObjectA(g_picture, sizeof info, &info)) {
        g_pictureWidth = info.bmWidth;
        g_pictureHeight = info.bmHeight;
    }
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = SPLASH_WndProc;
    wc.hInstance = g_app.instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = SPLASH_CLASS;
    return RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND SPLASH_Create()
{
    const RECT r = SPLASH_Placement(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                    g_pictureWidth, g_pictureHeight);
    return CreateWindowExA(WS_EX_TOPMOST, SPLASH_CLASS, APP_PRODUCT_TITLE,
                           WS_POPUP | WS_VISIBLE | WS_BORDER, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, g_app.instance, nullptr);
}

void SPLASH_Unregister()
{
    if (g_picture) {
        DeleteObject(g_picture);
        g_picture = nullptr;
    }
    UnregisterClassA(SPLASH_CLASS, g_app.instance);
}

LRESULT CALLBACK SPLASH_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void SPLASH_Show()
{
    if (!SPLASH_RegisterClass())
        return;
    g_splash = SPLASH_Create();
    if (!g_splash)
        return;
    // Paints now, before any message loop runs; the timer below fires only once messages are
    // dispatched.
    UpdateWindow(g_splash);
    SetTimer(g_splash, SPLASH_TIMER, SPLASH_TIMER_MS, APP_SplashTimerProc);
}

void SPLASH_Close()
{
    if (HWND window = g_splash) {
        // Cleared first, so a repeated close skips the window.
        g_splash = nullptr;
        KillTimer(window, SPLASH_TIMER);
        ShowWindow(window, SW_HIDE);  // destroying a shown window waits on the display
        DestroyWindow(window);
    }
    SPLASH_Unregister();
}

HWND SPLASH_Window()
{
    return g_splash;
}

void SPLASH_Install()
{
    // Setting replaces the whole table, so a copy keeps the other hooks.
    AppSubsystemHooks app = *APP_Subsystems();
    app.showSplash = SPLASH_Show;
    app.closeSplash = SPLASH_Close;
    APP_SetSubsystemHooks(&app);
}
