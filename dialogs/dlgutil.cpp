// What the settings dialogs share: creating them with and without the modal
// lock, closing a dialog that holds it, and putting the commands in place.
#include "dialogs/settings.h"

#include "core/error.h"
#include "core/restext.h"
#include "net/filewriter.h"
#include "ui/app.h"
#include "ui/framecmd.h"

HWND DLG_Create(int templateId, HWND owner, DLGPROC procedure, LPARAM parameter, const char *caption)
{
    HWND dialog = CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(templateId), owner, procedure,
                                     parameter);
    if (!dialog)
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_WINDOW, caption, nullptr);
    return dialog;
}

HWND DLG_CreateHeld(int templateId, HWND owner, DLGPROC procedure, LPARAM parameter,
                    const char *caption)
{
    if (!APP_EnableWindows(0, 1))
        return nullptr;
    HWND dialog = CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(templateId), owner, procedure,
                                     parameter);
    if (!dialog) {
        // Nothing holds the windows any more.
        APP_EnableWindows(1, 1);
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_WINDOW, caption, nullptr);
    }
    return dialog;
}

void DLG_CloseHeld(HWND dialog)
{
    EnableWindow(dialog, FALSE);
    // Hidden first: a frame that still owns a visible dialog stays disabled.
    ShowWindow(dialog, SW_HIDE);
    APP_EnableWindows(1, 1);
    DestroyWindow(dialog);
}

const char *DLG_Text(int id)
{
    // The string table's own buffer is shared by every lookup.
    static char slots[8][256];
    static int next;
    char *slot = slots[next++ % 8];
    RES_GetStringInto(id, slot, sizeof slots[0]);
    return slot;
}

std::string DLG_Filter(int id)
{
    std::string filter = DLG_Text(id);
    for (char &c : filter)
        if (c == '|')
            c = '\0';
    filter.push_back('\0');
    return filter;
}

INT_PTR DLG_CommonMessage(HWND dialog, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_ACTIVATE:
        CC_NoteDialogActive(dialog, wParam);
        break;
    case WM_ENTERIDLE:
        APP_PumpThreadsWhileIdle(dialog, wParam);
        break;
    case WM_NCDESTROY:
        if (g_app.modelessDialog == dialog)
            g_app.modelessDialog = nullptr;
        break;
    default:
        break;
    }
    return FALSE;
}

void DLG_InstallHooks()
{
    AppSubsystemHooks hooks = *APP_Subsystems();
    hooks.showPreferences = PREFDLG_Show;
    hooks.showHelpers = HELPERDLG_Show;
    hooks.showAbout = ABOUT_Show;
    APP_SetSubsystemHooks(&hooks);
    FileWriterHooks writer = *FMT_GetWriterHooks();
    writer.askUnhandled = FTYPEDLG_AskUnhandled;
    FMT_SetWriterHooks(&writer);
}
