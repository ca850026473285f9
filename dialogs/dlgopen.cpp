#include "dialogs/dlgopen.h"

#include "core/error.h"
#include "ui/app.h"

HWND DLG_CreateLocked(HWND owner, int templateId, DLGPROC procedure, LPARAM parameter,
                      const char *caption)
{
    if (!APP_EnableWindows(0, 1))
        return nullptr;
    HWND dialog = CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(templateId), owner,
                                     procedure, parameter);
    if (!dialog) {
        APP_EnableWindows(1, 1);
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_WINDOW, caption, nullptr);
    }
    return dialog;
}

void DLG_CloseLocked(HWND dialog)
{
    EnableWindow(dialog, FALSE);
    // The owner comes back before the dialog hides, so that the activation
    // passes to it, and not to whatever other window (perhaps another
    // program's) stands next. Hidden before it is destroyed: destroying a
    // shown dialog waits on the display.
    APP_EnableOwnerOf(dialog);
    ShowWindow(dialog, SW_HIDE);
    APP_EnableWindows(1, 1);
    DestroyWindow(dialog);
}

HWND DLG_Create(HWND owner, int templateId, DLGPROC procedure, LPARAM parameter,
                const char *caption)
{
    HWND dialog = CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(templateId), owner,
                                     procedure, parameter);
    if (!dialog)
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_WINDOW, caption, nullptr);
    return dialog;
}
