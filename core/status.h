// The per-window status and progress stack.
//
// Each operation that shows progress for a window pushes a frame and pops it
// when done, on its normal end and in its abort branch alike.  The top frame
// gives the status text, the meter position and the window's busy level; a
// nested frame's meter runs inside the part of the meter its parent left.
//
// A push that cannot allocate its frame still counts: it leaves a
// placeholder (a count on the frame beneath, no memory needed) that the
// matching pop removes, so that pop never takes away the enclosing frame.
// While a placeholder is on top the frame beneath is left alone: text, range
// and position calls meant for the lost frame change nothing.
//
// Drawing belongs to the window code and the DDE progress notices to the DDE
// client; both register routines here.  Every operation accepts a NULL
// window and then does nothing.
#pragma once

#include <windows.h>

struct BrowserWindow;

struct StatusFrame {
    StatusFrame *older;  // frame beneath, NULL at the bottom
    int low;             // meter percent where this frame's progress starts
    int high;            // and where it ends
    int total;           // unit count, never 0
    int position;        // units done
    int busyLevel;
    char *text;          // heap copy
    int lostAbove;       // failed pushes sitting on this frame
};

// Busy levels.
constexpr int PROG_LEVEL_BACKGROUND = 1;
constexpr int PROG_LEVEL_PARTS = 2;  // document shown, its parts still load
constexpr int PROG_LEVEL_BUSY = 3;   // fetching: only Stop responds

struct StatusHooks {
    void (*redrawLine)(BrowserWindow *window);   // override text, else top text
    void (*redrawMeter)(BrowserWindow *window);  // at window->statusPercent, -1 hidden
    // Enables the linked button; without it EnableWindow is used.
    void (*enableLinked)(BrowserWindow *window, HWND button, int enable);
    void (*setLogo)(BrowserWindow *window, int running);
    int (*logoRunning)(BrowserWindow *window);
    void (*updateCursor)(BrowserWindow *window);  // cursor follows the busy level
    // DDE progress notices to window->progressServer.
    void (*beginProgress)(BrowserWindow *window, const char *text);
    void (*setProgressRange)(BrowserWindow *window, int range);
    void (*endProgress)(BrowserWindow *window);
};

// Copies the routines; NULL clears them all.
void PROG_SetHooks(const StatusHooks *hooks);
const StatusHooks *PROG_GetHooks();  // never NULL

// Pushes a frame: text NULL repeats the top frame's text; level -1 takes the
// top frame's level (1 on an empty stack), a lower level is raised to it.
// 0, or -1 when memory failed (a placeholder was left).
int PROG_Push(BrowserWindow *window, int level, const char *text);
void PROG_Pop(BrowserWindow *window);
// New text for the top frame; a level other than -1 becomes its level.
void PROG_SetText(BrowserWindow *window, int level, const char *text);
void PROG_SetLevels(BrowserWindow *window, int level, int count);
void PROG_SetRange(BrowserWindow *window, int low, int high, int total);
void PROG_SetPosition(BrowserWindow *window, int position);
// low + (high - low) * position / total in 64 bits, the position held to
// 0 .. total; 0 for a NULL frame.
int PROG_MapPosition(const StatusFrame *frame, int position);
int PROG_GetLevel(const BrowserWindow *window);    // 0 for an empty stack
const char *PROG_GetText(const BrowserWindow *window);  // top text, NULL when none
void PROG_SetLinkedWindow(BrowserWindow *window, HWND button);
void PROG_Redisplay(BrowserWindow *window);

// The URL bar's logo animation, through the registered routines (error
// reporting and the modal dialog stop it for a while).
int PROG_LogoRunning(BrowserWindow *window);
void PROG_SetLogo(BrowserWindow *window, int running);

// Frees every frame without notices or drawing (the record is going away).
void PROG_FreeAll(BrowserWindow *window);
