// The settings dialogs: Preferences with its six pages, the file-type
// dialogs (Helpers, Configure File Type, Unhandled File Type), the About box
// with Support Information, and the Link Color and directory choosers.
//
// Preferences, Helpers and About hold the program's modal lock while open
// (every other window disabled); the others disable only their owner.  A
// child dialog answers its owner with DLG_RESULT_MESSAGE.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

struct FileType;
struct FileWriterQuestion;
struct BrowserWindow;

constexpr UINT DLG_RESULT_MESSAGE = WM_USER + 330;  // 1354: wParam accepted, lParam result
// A page copies its controls back; lParam the dialog's state.
constexpr UINT PREFDLG_STORE_MESSAGE = WM_USER + 1;

// Dialog templates.
constexpr int PREFDLG_RES_DIALOG = 1096;
constexpr int PREFDLG_RES_FIRST_PAGE = 1090;  // Display; the others follow
constexpr int PREFDLG_PAGE_LIST = 1088;
constexpr int PREFDLG_PAGE_COUNT = 6;
constexpr int HELPERDLG_RES = 1264;
constexpr int FTYPEDLG_RES_CONFIGURE = 1248;
constexpr int FTYPEDLG_RES_UNHANDLED = 1328;
constexpr int ABOUT_RES = 736;
constexpr int SUPPORT_RES = 992;
constexpr int LINKCOLOR_RES = 1280;
constexpr int DIRDLG_RES = 1184;

// Controls of the Helpers, Configure File Type and Unhandled dialogs.
constexpr int HELPERDLG_LIST = 1265, HELPERDLG_ADD = 1266, HELPERDLG_LABEL = 1267,
              HELPERDLG_DELETE = 1268, HELPERDLG_EDIT = 1269, HELPERDLG_CLOSE = 1270;
constexpr int FTYPEDLG_DESCRIPTION = 1249, FTYPEDLG_TYPE_EDIT = 1250, FTYPEDLG_SUFFIXES = 1251,
              FTYPEDLG_SERVICE = 1252, FTYPEDLG_HELPER = 1253, FTYPEDLG_BROWSE = 1254,
              FTYPEDLG_BINARY = 1255, FTYPEDLG_TEXT = 1256, FTYPEDLG_NOTE = 1257,
              FTYPEDLG_TYPE_LABEL = 1258;
constexpr int FTYPEDLG_UNHANDLED_TEXT = 1329, FTYPEDLG_CONFIGURE_HELPER = 1330;
constexpr int ABOUT_SUPPORT = 743, ABOUT_VERSION = 739;
constexpr int SUPPORT_SAVE = 998;
constexpr int LINKCOLOR_FIRST_SWATCH = 1281;  // 16 of them

// ---- Preferences --------------------------------------------------------------------

void PREFDLG_Show(HWND owner);
HWND PREFDLG_Window();  // the open dialog, NULL when closed
// The page window shown at `index` (0 Display ... 5 Miscellaneous).
HWND PREFDLG_Page(int index);

// ---- File types ---------------------------------------------------------------------

void HELPERDLG_Show(HWND owner);
int HELPERDLG_IsOpen();
HWND HELPERDLG_Window();
// Opens Configure File Type on the record, which must outlive the dialog.
HWND FTYPEDLG_ShowConfigure(HWND owner, FileType *record, int newType);
// 1 with a program path in the buffer (at least 260 bytes), 0 when cancelled.
int FTYPEDLG_BrowseHelper(HWND owner, char *path, size_t size);
// The file writer's question: runs the Unhandled File Type dialog until it
// is answered, or until the question's load is given up.
void FTYPEDLG_AskUnhandled(BrowserWindow *window, FileWriterQuestion *question);
// Only a plain type/subtype token may become an INI key.
int FTYPEDLG_IsPlainType(const char *type);
// The dialog's text for a type and length.
std::string FTYPEDLG_UnhandledText(const char *type, long long length);

// ---- About and Support Information ----------------------------------------------------

void ABOUT_Show(HWND owner);
int ABOUT_IsOpen();
HWND ABOUT_Window();
HWND SUPPORT_Show(HWND owner);
// Writes the support text of the dialog's rows; 0 when it could not be
// written (reported as "Unable to save").
int SUPPORT_SaveTo(HWND dialog, const char *path);

// ---- Choosers -----------------------------------------------------------------------

HWND LINKCOLOR_Show(HWND owner, COLORREF initial, int buttonId);
COLORREF LINKCOLOR_Color(int index);  // the 16 swatches' colours
int DIRDLG_Choose(HWND owner, char *path);

// ---- Shared ----------------------------------------------------------------------------

// Creating and closing dialogs, with and without the modal lock:
// dialogs/dlgopen.h.

// A string-table text in a slot of its own (the next seven lookups leave it).
const char *DLG_Text(int id);
// A filter text of the string table with its '|' made the dialogs' NULs.
std::string DLG_Filter(int id);
// What every settings dialog does with the activation, idle and last
// messages; FALSE, as for a message left to the dialog manager.
INT_PTR DLG_CommonMessage(HWND dialog, UINT message, WPARAM wParam);

// Puts the commands and the file writer's question in place (start-up).
void DLG_InstallHooks();
