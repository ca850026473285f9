// The browser frame window: a top-level window of class "Vantor_Frame"
// holding the document view, with the menu bar, the close confirmation and
// the hand-off from a second program start.  Window word 0 holds the
// BrowserWindow.
#pragma once

#include <windows.h>

struct BrowserWindow;

constexpr int FRAME_TEXT_NO_DOCUMENT = 117;  // "%s - [No Document]"
constexpr int FRAME_TEXT_UNTITLED = 20047;   // "Untitled"
constexpr int FRAME_TEXT_NO_WINDOW = 146;    // "Cannot create a window of class '%s'."

// Registers the class: non-zero on success, else 0 after reporting 145.
int FRAME_RegisterClass();
// Creates the window's frame (hidden; the caller shows it): non-zero on
// success, else 0 after reporting 146.  The first frame takes the saved
// position; later ones are placed by the system.
int FRAME_Create(BrowserWindow *window);
LRESULT CALLBACK FRAME_WndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);

// The record of a frame window (NULL for another window).
BrowserWindow *FRAME_WindowOf(HWND frame);
// Restores an iconic frame and brings it to the foreground.
void FRAME_BringToFront(HWND frame);
void FRAME_SetTitle(BrowserWindow *window, const char *text);
// "Zodevozi Vantor - [title]" from the window's document.
void FRAME_UpdateTitle(BrowserWindow *window);
// The record of the topmost frame window, NULL when none.
BrowserWindow *FRAME_FindTopDocWindow();
// Brings a window to the foreground, restoring it when iconic.
void FRAME_ActivateWindow(HWND window);
// The frame activated last (NULL when none or destroyed since).
HWND FRAME_LastActive();
// The view fills the frame's client area below the toolbar and above the
// status bar.
void FRAME_Layout(BrowserWindow *window);

// Menu help in the status bar.
constexpr int FRAME_HELP_NONE = 32630;
constexpr int FRAME_CUSTOM_URL_FIRST = 32544;
constexpr int FRAME_CUSTOM_URL_LAST = 32576;
constexpr int FRAME_SECURITY_FIRST = 32577;
constexpr int FRAME_SECURITY_LAST = 32608;
constexpr int FRAME_TEXT_OPEN_FILTER = 65;  // the Open Local filters, '|' between texts
constexpr int FRAME_TEXT_OPEN_LOCAL = 83;   // "Open Local"
// The string whose text explains a selected menu item: FRAME_HELP_NONE
// when the menu closes and for popups and system-menu items; the first
// window-list id for every window-list item; else the item's own id.
int FRAME_MenuHelpId(int item, UINT flags, HMENU menu);
void GDOC_OnMenuSelect(BrowserWindow *window, int item, UINT flags, HMENU menu);
// The Open Local file dialog; the chosen file opens in the frame's window.
void FRAME_OpenLocal(HWND frame);

// The custom URL menu ([Custom_URL_Menu]), inserted after File, Edit and
// Navigate; its items run entry (id - FRAME_CUSTOM_URL_FIRST).
constexpr int FRAME_TEXT_NO_PROGRAM = 130;        // "Unable to launch program '%s'. ..."
constexpr int FRAME_TEXT_NO_PROGRAM_THERE = 131;  // "... exists in the specified directory."
void FRAME_AddCustomUrlMenu(HMENU menuBar);
// A URL opens in the window; "+command" starts the command.
void CC_RunCustomUrlItem(BrowserWindow *window, int index);
