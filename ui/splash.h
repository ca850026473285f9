// The splash window: a borderless picture shown centred above every other
// window while the program starts, removed 3000 ms later.
#pragma once

#include <windows.h>

constexpr char SPLASH_CLASS[] = "Vantor_Splash";
constexpr int SPLASH_RES_PICTURE = 352;
constexpr UINT_PTR SPLASH_TIMER = 1;
constexpr UINT SPLASH_TIMER_MS = 3000;

// Where the window goes on a screen of that size for a picture of that
// size: centred, one pixel of border on each side.
RECT SPLASH_Placement(int screenWidth, int screenHeight, int pictureWidth, int pictureHeight);

// Loads the picture, then registers the class: non-zero on success.
int SPLASH_RegisterClass();
// The window (NULL on failure: start-up goes on without it).
HWND SPLASH_Create();
// Deletes the picture and unregisters the class.
void SPLASH_Unregister();
LRESULT CALLBACK SPLASH_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Start-up's showing and closing: registered, made, painted at once and
// timed; the timer's end closes it (APP_CloseSplash).
void SPLASH_Show();
void SPLASH_Close();
HWND SPLASH_Window();  // NULL when none is shown

// Start-up's splash routines (once, before any window).
void SPLASH_Install();
