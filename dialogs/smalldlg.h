// The small dialogs of the frames and views: Page Setup (the printing
// margins, header and footer texts), Find, the one-line Prompt Dialog and
// Select Window.  Each is modeless; Page Setup and Select Window hold the
// modal lock while open, Find and the prompt disable only their owner.
#pragma once

#include <windows.h>

#include <cstddef>

struct BrowserWindow;
struct PageSetup;

constexpr int PAGESETUP_RES = 1072;
constexpr int PAGESETUP_LEFT = 1073;
constexpr int PAGESETUP_RIGHT = 1074;
constexpr int PAGESETUP_TOP = 1075;
constexpr int PAGESETUP_BOTTOM = 1076;
constexpr int PAGESETUP_HEADER_LEFT = 1077;
constexpr int PAGESETUP_HEADER_RIGHT = 1078;
constexpr int PAGESETUP_FOOTER_LEFT = 1079;
constexpr int PAGESETUP_FOOTER_RIGHT = 1080;
constexpr int FINDDLG_RES = 1104;
constexpr int FINDDLG_EDIT = 1105;
constexpr int FINDDLG_MATCH_CASE = 1106;
constexpr int FINDDLG_FROM_TOP = 1107;
constexpr int PROMPT_RES = 520;
constexpr int PROMPT_TEXT = 521;
constexpr int PROMPT_EDIT = 522;
constexpr int SELWIN_RES = 3888;
constexpr int SELWIN_LIST = 101;

// Edits `setup` (the PageSetup of the preferences): on OK the record takes
// the dialog's values and the INI file is written.  An open dialog comes
// forward.
void PAGESETUP_Show(HWND owner, PageSetup *setup);
int PAGESETUP_IsOpen();
// The dialog over the window's view; NULL when it could not be opened.
// After OK the window keeps the text and searches (FIND_Next).
HWND FINDDLG_Show(BrowserWindow *window);
// One line of text into `result` (at most size - 1 characters, trailing
// blanks removed); `done` runs with the owner when the user accepts and the
// owner is still there.  The caller's texts and buffer outlive the dialog.
void PROMPT_Ask(HWND owner, const char *title, const char *prompt, const char *initial,
                char *result, size_t size, void (*done)(HWND owner));
// The program's windows in a list; OK or a double click activates the one
// chosen.
void SELWIN_Show(HWND owner);

// Start-up: the frame's and the view's commands open these.
void DLG_InstallSmallDialogs();
