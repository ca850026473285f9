// The commands of the browser frames (menus, accelerators, toolbar
// buttons), and the window list: numbering, activating and arranging every
// top-level window of the program (browser windows, image viewers, sound
// players) for the Window menus, the Select Window dialog and the
// next-window command.
//
// The list's order is the same everywhere: the window it is made for (when
// given), then the other browser windows newest first, then the image
// viewers, then the sound players.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

struct BrowserWindow;

constexpr int CC_TEXT_ENTER_URL = 110;      // "Enter URL"
constexpr int CC_TEXT_NO_FORWARD = 152;     // "CC_Forward: unable to forward message 0x%x."
constexpr char CC_OPEN_URL_TITLE[] = "Open URL";

// The frame's WM_COMMAND.
void CC_OnCommand(HWND frame, int id, HWND control, int code);
// WM_COMMAND with the id to the window's view; without a view 152 is reported.
void CC_Forward(HWND frame, int id);
// "file:///" and the path in URL form, in the window or (NULL) a new one.
void CC_OpenLocalFile(BrowserWindow *window, const char *path);
// The Open URL prompt on the frame (the Prompt Dialog, through the
// application's hooks), and its completion: the typed text (kept for the
// next prompt) opened in the frame's window.
void CC_OpenUrl(HWND frame);
void CC_OpenUrlDone(HWND frame);

// The viewer and player windows, once those exist: each fills `windows`
// with up to `max` handles (newest first) and returns how many.
typedef size_t (*FrameWindowSource)(HWND *windows, size_t max);
void FRAME_SetWindowSources(FrameWindowSource viewers, FrameWindowSource players);

// The list for a current window (NULL: none).
std::vector<HWND> FRAME_WindowList(HWND current);
// The window list into the Window pop-up of the window's menu bar (or, for
// no window, into `menu` itself) or into a list box.  In a menu the current
// window is entry 1, checked; the n-th entry reads "&n " and the title and
// has id 56 + n; where an id would pass 65 "&More Windows..." (56) ends
// the list.  A list box takes every entry, unnumbered.
void FRAME_FillWindowList(BrowserWindow *window, HMENU menu, HWND listBox);
// Activates an entry: from the application window's menu (id = index),
// from a frame's menu (index -1: entry id - 56 of the foreground frame's
// list) or from the Select Window dialog (id -1: the list-box position in
// the list of the dialog's parent).  The current window itself: nothing.
void FRAME_ActivateByIndex(int id, int index, HWND dialog);
// The window after the given one in the cycle of browser windows, viewers
// and players; the newest browser window after the last or when not found.
HWND FRAME_NextWindow(HWND window);
// Brings a window to the foreground, restoring it when iconic.
void FRAME_ActivateWindow(HWND window);
// The record of the topmost frame window, NULL when none.
BrowserWindow *FRAME_FindTopDocWindow();
// Brings forward the enabled window that a disabled window waits on (one
// it owns, through disabled ones): 1, or 0 when there is none.
int FRAME_ShowActivePopup(HWND window);
void FRAME_CascadeWindows();
void FRAME_TileWindows();
// Where FRAME_TileWindows puts `count` windows in a W x H area with at most
// `rows` windows a column (cells in processing order).
std::vector<RECT> FRAME_TileCells(int count, int width, int height, int rows);
// Refills the History dialog when it is open (after the global history changed).
void FRAME_RefreshHistoryDialog();
// Moves the mouse cursor to where it is, so that its shape is chosen again.
void GDOC_NudgeCursor(BrowserWindow *window);

// A modeless dialog's WM_ACTIVATE: the main loop's current dialog follows it.
void CC_NoteDialogActive(HWND dialog, WPARAM wParam);
// True for a WM_COMMAND that the main loop made from an accelerator key
// while a modeless dialog was active: its id is a menu command's, not the
// dialog's (Ctrl+N is command 2, which is also IDCANCEL).
bool CC_IsAcceleratorCommand(WPARAM wParam, LPARAM lParam);
// A modeless dialog closes: it is disabled, its owner (may be NULL) enabled
// again, and it goes, hidden first (destroying a shown one waits on the display).
void CC_CloseDialog(HWND dialog, HWND owner);

// Start-up's window-list, prompt and cursor routines (once, before any window).
void CC_Install();
