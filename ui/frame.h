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
