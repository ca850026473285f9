// Holds Wine's desktop process up between the benchmark's runs: a 1x1
// tool window in the screen's bottom right corner that never takes the
// focus, until the process is killed.  Without it each run of the browser
// would also pay for the desktop process starting again, which a user's
// running session does not.
#include <windows.h>

int main()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BenchKeeper";
    RegisterClassA(&wc);
    const int x = GetSystemMetrics(SM_CXSCREEN) - 1;
    const int y = GetSystemMetrics(SM_CYSCREEN) - 1;
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName, "",
                                  WS_POPUP, x, y, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
