// The Hotlist and History windows (one template, 656) and the Edit Hotlist
// Entry dialog (1120).  Each window lists its entries by title, newest or
// last added first, shows the selected entry's URL, opens it in the frame
// window last active, deletes it and exports the whole list; the Hotlist
// also edits an entry.  Each remembers its place in the INI file.
#pragma once

#include <windows.h>

constexpr int HOTDLG_RES_DIALOG = 656;
constexpr int HOTDLG_LIST = 657;
constexpr int HOTDLG_URL = 659;
constexpr int HOTDLG_DELETE = 660;
constexpr int HOTDLG_EDIT = 661;
constexpr int HOTDLG_EXPORT = 662;
constexpr int HOTDLG_GOTO = 663;
constexpr int HOTDLG_CLOSE = 664;
constexpr int HOTDLG_RES_EDIT = 1120;
constexpr int HOTDLG_EDIT_TITLE = 1121;
constexpr int HOTDLG_EDIT_URL = 1122;
constexpr UINT HOTDLG_MSG_RESULT = WM_USER + 330;  // 1354: wParam 1 accepted
constexpr int HOTDLG_TEXT_EXPORT_HISTORY = 75;
constexpr int HOTDLG_TEXT_EXPORT_HOTLIST = 76;
constexpr int HOTDLG_TITLE_MAX = 256;   // limits given to the edit dialog
constexpr int HOTDLG_URL_MAX = 1025;

void HOTDLG_Show(int history);
int HOTDLG_IsHotlistOpen();
int HOTDLG_IsHistoryOpen();
HWND HOTDLG_GetHotlistWindow();
HWND HOTDLG_GetHistoryWindow();
void HOTDLG_RefreshHotlist();
void HOTDLG_RefreshHistory();
void HOTDLG_EnableAll(int enable);
void HOTDLG_CloseAll();
// 0 when the dialog was made, -1 (reported) otherwise.  The result comes to
// the owner as HOTDLG_MSG_RESULT.
int HOTDLG_EditEntry(HWND owner, const char *title, const char *url, char *titleBuffer,
                     char *urlBuffer, int titleLimit, int urlLimit);

// The hooks of the application, the history and the hotlist (start-up).
void HOTDLG_Install();
