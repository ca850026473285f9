// Security protocol modules in the program (see ui/security.h).
#include "ui/security.h"

#include "core/mem.h"
#include "core/window.h"
#include "net/nethost.h"
#include "net/spmhost.h"
#include "ui/app.h"
#include "ui/nav.h"

namespace {

void LoadModules()
{
    SPM_LoadAll(nullptr);
}

void UnloadModules()
{
    SPM_UnloadAll(nullptr);
}

bool IsModuleId(UINT id)
{
    return id >= SPM_FIRST_MENU_ID && id <= SPM_LAST_MENU_ID;
}

}  // namespace

void APP_InstallSecurityModules()
{
    SPM_InstallHooks();
    // Starts from a copy of the current hooks, so that the ones not replaced here stay as they
    // were.
    AppSubsystemHooks hooks = *APP_Subsystems();
    hooks.loadSecurityModules = LoadModules;
    hooks.freeSecuritySchemes = SPM_FreeSchemes;
    hooks.unloadSecurityModules = UnloadModules;
    APP_SetSubsystemHooks(&hooks);
}

void APP_AddSecurityMenu(HWND frame)
{
    SPM_BuildMenu(GetMenu(frame));
}

int APP_SecurityMenuSelect(BrowserWindow *window, UINT id)
{
    if (!IsModuleId(id))
        return 0;
    // The id is claimed with 1 even when there is no help text or no window to show it in.
    if (const char *help = SPM_MenuHelpText(id); help && window)
        NET_SetStatusText(window, help);
    return 1;
}

int APP_SecurityMenuCommand(BrowserWindow *window, UINT id)
{
    if (!IsModuleId(id))
        return 0;
    if (!APP_EnableWindows(0, 1))
        return 1;  // a modal question is up: it beeped
    // The id is noted before the module runs, because its dialog may pump messages and the window
    // may be destroyed meanwhile. Looking it up again afterwards gives a pointer that can be used.
    const int32_t windowId = window ? window->id : 0;
    HttpHostContext context = {window, nullptr};
    // Starts as zeros, so the URL reads as null unless the module sets one.
    SpmWord block[SPM_MENU_WORDS] = {0};
    const SpmResult result = SPM_MenuCommand(&context, id, block);
    APP_EnableWindows(1, 1);
    auto *url = reinterpret_cast<char *>(block[SPM_MENU_URL]);
    // The module's dialog may have outlived the window.
    window = WIN_FindById(windowId);
    if (result == SPM_RESULT_OPEN_URL && url && *url && window && !window->closing)
        NAV_OpenURL(window, url, 1, 0, 0, 0, nullptr, nullptr);
    // The URL belongs to this function once the command returns, and is released whether or not it
    // was opened.
    MEM_Free(url);
    return 1;
}
