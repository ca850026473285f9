// The toolbar's own small controls: bitmap push buttons that show their
// help in the status bar while hovered and send their command to the frame
// when clicked, and the animated logo at the right of the URL bar.
#pragma once

#include <windows.h>

struct BrowserWindow;

constexpr char PUSHBTN_CLASS[] = "Vantor_PUSHBTN";
constexpr char ANIMBTN_CLASS[] = "Vantor_ANIMBTN";
constexpr int PUSHBTN_SHARED_DISABLED = 32644;  // disabled picture of buttons without one
constexpr UINT PUSHBTN_MSG_ENABLE = 1355;       // wParam 1 enable, 0 disable
constexpr UINT_PTR PUSHBTN_HELP_TIMER = 43970;
constexpr UINT PUSHBTN_HELP_MS = 150;
constexpr int ANIMBTN_FIRST_BITMAP = 336;       // 16 pictures, 32 by 32
constexpr int ANIMBTN_FRAMES = 16;
constexpr int ANIMBTN_SIZE = 32;
constexpr UINT_PTR ANIMBTN_TIMER = 1;
constexpr UINT ANIMBTN_PERIOD_MS = 100;
constexpr int PUSHBTN_TEXT_NO_BLIT = 151;       // "Cannot BITBLT memory bitmap to screen."

int PUSHBTN_RegisterClass();
// A push button of the window's toolbar at x, centred vertically in the
// parent; disabledId 0 takes the shared disabled picture.  NULL after 146.
HWND PUSHBTN_Create(BrowserWindow *window, HWND parent, int x, int command, int upId, int downId,
                    int disabledId, int width, int height);
// 1 enabled (the button's record, not the window's own state).
int PUSHBTN_IsEnabled(HWND button);
// The picture drawn now: 0 up, 1 down, 2 disabled.
int PUSHBTN_Face(HWND button);
// The button whose help the status bar shows, NULL when none.
HWND PUSHBTN_Hovered();

// Private message 1355 to a push button.
void TBAR_EnableButton(HWND button, int enable);

int TBAR_RegisterAnimButton();
HWND TBAR_CreateAnimButton(HWND parent, int x, int firstBitmap);
// 1 when it was already running, else starts it and gives 0.
int TBAR_AnimStart(HWND logo);
// 1 when it was running; frame 0 shows either way.
int TBAR_AnimStop(HWND logo);
// Drops the rendered frames (the system colours changed).
void TBAR_AnimReloadFrames(HWND logo);
int TBAR_AnimRunning(HWND logo);
int TBAR_AnimFrame(HWND logo);

// Client coordinates inside a w by h button, strictly on every side.
bool PUSHBTN_Inside(int x, int y, int width, int height);
