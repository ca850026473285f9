// The Errors window: a modeless dialog per browser window that collects the
// messages error reporting shows, one a line, with a Close button.  It is
// made by the first message for its window and keeps collecting until it
// is closed; while it is open its browser window is disabled.  Messages
// that come before any browser window exists wait for the first window's
// dialog.  Only when the dialog cannot be made is a message box shown.
#pragma once

#include <windows.h>

struct BrowserWindow;

constexpr int ERRDLG_RES_DIALOG = 1344;
constexpr int ERRDLG_EDIT = 1345;
constexpr int ERRDLG_TEXT_CAPTION = 74;  // "Out of Memory!": the fall-back box's caption

// One message for the window (NULL: ERRDLG_DefaultWindow; none: held for
// the first window).
void ERRDLG_ShowMessage(BrowserWindow *window, const char *text);
// Opens the window's dialog, or brings the open one (or what blocks it)
// forward.
void ERRDLG_Open(BrowserWindow *window);
// The window of the last active frame while it exists, else the newest
// browser window with a frame, else NULL; its frame comes to the front.
BrowserWindow *ERRDLG_DefaultWindow();
// Once the first window's frame and view exist: the held messages go to its
// dialog, followed by an empty line.
void ERRDLG_FlushEarlyMessages(BrowserWindow *window);
// The messages held for the first window ("" when none).
const char *ERRDLG_PendingText();
INT_PTR CALLBACK ERRDLG_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Error reporting shows its lines here, and a new window takes the held
// ones (once, before any window).
void ERRDLG_Install();
