// The Send Mail window: a plain-text mail with To, CC, Subject and body,
// sent over SMTP by a job of its own.  Several may be open at once.
#pragma once

#include <windows.h>

constexpr int MAILDLG_RES = 1792;
constexpr int MAILDLG_TO = 101;
constexpr int MAILDLG_SUBJECT = 102;
constexpr int MAILDLG_CC = 103;
constexpr int MAILDLG_ATTACHMENT = 104;
constexpr int MAILDLG_SEND = 105;
constexpr int MAILDLG_ATTACH_BUTTON = 106;
constexpr int MAILDLG_BODY = 107;
constexpr size_t MAILDLG_CAPTION_SIZE = 32;  // 31 characters

// A new window owned by the application window, To filled with the
// address when one is given; NULL when it cannot be made (reported).
HWND MAILDLG_Open(const char *address);
// Builds the job from the window's fields and starts it: 1, or 0 when
// nothing was started.  Send stays disabled while the job runs.
int MAILDLG_StartSend(HWND window);
// The caption's text ("" restores the window's own); nothing once the
// window is gone.
void MAILDLG_SetStatus(HWND window, const char *text);
// Asks the window to close; nothing once it is gone.
void MAILDLG_Close(HWND window);
// The job has ended: Send works again unless the mail went.
void MAILDLG_JobEnded(HWND window, int outcome);

// Start-up: the mail job's window routines.
void MAILDLG_Install();
