// What the settings dialogs share: their texts, filters and common messages,
// and putting the commands in place.
#include "dialogs/settings.h"

#include "core/error.h"
#include "core/restext.h"
#include "net/filewriter.h"
#include "ui/app.h"
#include "ui/framecmd.h"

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
