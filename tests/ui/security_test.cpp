// The Security menu of a frame: with the real vexo.dll loaded, a new frame's
// Edit menu gets "&Security" in front of "P&references...", and
// highlighting the module's item shows its help text in the status line.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/prefs.h"
#include "core/thread.h"
#include "core/window.h"
#include "net/nethost.h"
#include "net/spmhost.h"
#include "ui/app.h"
#include "tests/ui/framechrome.h"
#include "ui/frame.h"

namespace {

std::string g_status;

std::string MenuText(HMENU menu, int position)
{
    char text[64] = "";
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

std::string VexoPath()
{
    std::string path = VEXO_DLL;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

TEST(SecurityMenu, FrameGetsTheModulesItemsAndTheirHelp)
{
    THR_Init();
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    ASSERT_NE(0, RegisterFrameClasses());
    NetHost host = {};
    host.setStatusText = [](BrowserWindow *, const char *text) { g_status = text ? text : ""; };
    NET_SetHost(&host);
    ASSERT_EQ(1, SPM_LoadOne(nullptr, ("Virelo=vexo_Load," + VexoPath()).c_str()));

    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_NE(nullptr, window);
    ASSERT_NE(0, FRAME_Create(window));
    HMENU edit = nullptr;
    HMENU bar = GetMenu(window->frame);
    for (int i = 0; i < GetMenuItemCount(bar); ++i)
        if (MenuText(bar, i) == "&Edit")
            edit = GetSubMenu(bar, i);
    ASSERT_NE(nullptr, edit);
    int at = -1;
    for (int i = 0; i < GetMenuItemCount(edit); ++i)
        if (MenuText(edit, i) == "&Security")
            at = i;
    ASSERT_GE(at, 0);
    EXPECT_EQ(GetMenuItemID(edit, at + 1), SPM_MENU_BEFORE);
    HMENU security = GetSubMenu(edit, at);
    ASSERT_NE(nullptr, security);
    EXPECT_EQ(GetMenuItemCount(security), 1);
    EXPECT_EQ(MenuText(security, 0), "Virelo...");
    EXPECT_EQ(GetMenuItemID(security, 0), SPM_FIRST_MENU_ID);

    SendMessageA(window->frame, WM_MENUSELECT, MAKEWPARAM(SPM_FIRST_MENU_ID, MF_HILITE),
                 reinterpret_cast<LPARAM>(security));
    EXPECT_EQ(g_status, "About Virelo");

    SendMessageA(window->frame, WM_CLOSE, 0, 0);
    SPM_FreeSchemes();
    SPM_UnloadAll(nullptr);
    NET_SetHost(nullptr);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message != WM_QUIT)
            DispatchMessageA(&message);
    g_app.exiting = 0;
    UnregisterClassA(APP_FRAME_CLASS, g_app.instance);  // other tests register it their way
}

}  // namespace
