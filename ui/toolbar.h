// The strip at the top of every browser window: the toolbar frame holding
// the optional button bar and the URL bar (Back, Forward, the "URL:" label,
// the combo box of typed URLs, the logo), and the program's Save As dialog.
#pragma once

#include <windows.h>

#include <cstddef>

struct BrowserWindow;

constexpr char TBAR_CLASS[] = "Vantor_TBar";
constexpr int TBAR_ID = 0x7f73;
constexpr int URLBAR_ID = 0x7f74;
constexpr int BUTTONBAR_ID = 0x7f75;

// Private messages of the bars.
constexpr UINT TBAR_MSG_RELAYOUT = 1328;
constexpr UINT TBAR_MSG_SHOW = 1330;
constexpr UINT TBAR_MSG_REFRESH = 1331;
constexpr UINT TBAR_MSG_TAB = 1332;
constexpr UINT TBAR_MSG_ESCAPE = 1333;
constexpr UINT TBAR_MSG_ENTER = 1334;
constexpr UINT TBAR_MSG_CONTROL_FOCUS = 1335;
constexpr UINT TBAR_MSG_FOCUS_MOVED = 1336;
constexpr UINT TBAR_MSG_OPEN_TYPED = 1337;
constexpr UINT TBAR_MSG_RESTORE_URL = 1338;
constexpr UINT TBAR_MSG_FOCUS_FIRST = 1340;
constexpr UINT TBAR_MSG_NOTIFY = 1346;
constexpr UINT TBAR_MSG_LOGO_START = 1352;
constexpr UINT TBAR_MSG_LOGO_STOP = 1353;

// The drop-down list keeps this many typed URLs, newest first.
constexpr int URLBAR_RECENT_MAX = 32;

struct URLBarRecord {
    HWND back;
    HWND forward;
    HWND logo;
    int edited;
    int selectOnRefresh;
    int editingLabel;   // "Go to:" shown
    HWND combo;
    HWND zero;          // ends the focus list that starts at combo
};

// One row of the button bar.
struct ButtonTableEntry {
    int command;
    int up;
    int down;
    int disabled;
    int gap;            // after the button, in border widths
    int x;
};

// The built-in table and its defaults into the preferences' fields.
void TBAR_SetDefaults();
const ButtonTableEntry *TBAR_Buttons(int *count);

int TBAR_RegisterClass();
int URLBAR_Init();  // runs URLBAR_ComputeMetrics
int TBAR_Init();    // runs TBAR_ComputeLayout
// The label, combo box and URL bar metrics from the bar font and border.
void URLBAR_ComputeMetrics();
// The buttons' x positions and the button bar's height.
void TBAR_ComputeLayout();
// Both run by start-up's bar stage: the class, then the metrics.
int TBAR_RegisterBars();

int TBAR_Create(HWND frame);
void TBAR_Resize(HWND frame);
int TBAR_ComputeHeight();
int URLBAR_Height();
int TBAR_ButtonBarHeight();
void TBAR_ApplyShowToolbar();
// 1352 or 1353 to the URL bar: whether the logo was running (0 without one).
int TBAR_SetAnimation(BrowserWindow *window, int start);
int TBAR_LogoRunning(BrowserWindow *window);

// The URL goes to the top of the window's drop-down list.
void URLBAR_AddRecentUrl(BrowserWindow *window, const char *url);
// The same on a combo box: an exact match (case counts) moves to the top;
// the list keeps at most URLBAR_RECENT_MAX entries, and a list without room
// drops its oldest entries until the URL fits (or the list is empty).
void URLBAR_AddToList(HWND combo, const char *url);
void URLBAR_EndEdit(BrowserWindow *window, int restore);
void URLBAR_ResetLogo(BrowserWindow *window);
// An Enter key-down to the URL combo box.
void URLBAR_Submit(HWND frame);
// 1 when the focus lies in the window's toolbar frame.
int GDOC_FocusInToolbar(BrowserWindow *window);
// Menu notice to both bars (ignored by them).
void TBAR_NotifyBars(BrowserWindow *window);
// Both bars refresh from the window (and show).
void TBAR_RefreshBars(BrowserWindow *window);
void TBAR_ShowBars(BrowserWindow *window);

// The Save As dialog: the chosen filter index with the path in `name`, or
// -1 (cancelled, or another dialog holds the modal lock).
int APP_SaveAsDialog(HWND owner, const char *directory, char *name, size_t size, int kind,
                     const char *title);
// The same inside a load's modal dialog, which holds the lock and has every
// window disabled already.
int APP_SaveAsDialogHeld(HWND owner, char *name, size_t size, int kind);
// The view's form of it: GDOC_SAVE_* with the chosen path.
int TBAR_ViewSaveAs(HWND frame, int kind, char *path, size_t size);
// The filter index a kind starts at: kinds 4 to 8 the first, the others
// the one chosen last.
int TBAR_SaveAsStartIndex(int kind, int remembered);
// The string-table text of a kind's filter.
int TBAR_SaveAsFilterText(int kind);

// Drop-down lists of the generic class.
HWND GWC_DDL_Create(HWND parent, const RECT &rect, DWORD style);
// The outer size of a drop-down list (a temporary one when list is NULL).
void GWC_DDL_MeasureHeight(HWND list, const RECT &rect, DWORD style, SIZE *size);
// The height of a closed drop-down list, for the bars' layout.
int GWC_DDL_DropDownHeight();
// Tab, Enter and Esc in a drop-down list go to its grandparent as the
// toolbar's messages, and so does its getting the focus.
void GWC_DDL_InstallSubclass(HWND list);
LRESULT CALLBACK GWC_DDL_SubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
