// A hidden message-only window that takes the socket and lookup notices
// and the connect timers, for as long as no application window does.
#include <windows.h>

#include "core/error.h"
#include "net/async.h"

namespace {

constexpr char kClassName[] = "Vantor_SocketNotices";
constexpr int kTextCannotRegister = 145;  // "Cannot register class '%s'."
constexpr int kTextCannotCreate = 146;    // "Cannot create a window of class '%s'."

HWND g_own;

LRESULT CALLBACK NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case NET_MSG_SOCKET:
        NET_OnSocketEvent(wParam, lParam);
        return 0;
    case NET_MSG_LOOKUP:
        NET_OnLookupDone(wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

HWND NET_CreateNoticeWindow()
{
    if (g_own)
        return g_own;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = NoticeProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ERR_ShowSystemError(nullptr, kTextCannotRegister, kClassName, nullptr);
        return nullptr;
    }
    g_own = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                            nullptr);
    if (!g_own) {
        ERR_ShowSystemError(nullptr, kTextCannotCreate, kClassName, nullptr);
        return nullptr;
    }
    NET_SetNoticeWindow(g_own);
    return g_own;
}

void NET_DestroyNoticeWindow()
{
    if (!g_own)
        return;
    if (NET_NoticeWindow() == g_own)
        NET_SetNoticeWindow(nullptr);
    DestroyWindow(g_own);
    g_own = nullptr;
}
