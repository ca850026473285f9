// The program-wide modal lock and the step that runs a load's modal dialog.
//
// One load at a time may put a modal question to the user; the others wait
// in order of arrival.  The queue holds waiting threads, not windows: one
// window may have several loads waiting (parallel image fetches), and each
// waiter blocks only its own thread, on the lock, so nothing but the
// hand-over wakes it and a waiter never blocks the holder.
//
// The holder hands its dialog to the application window (private message
// 1325).  The application window calls LOCK_RunPostedDialog, which runs the
// dialog only while the request is still the one posted: a load aborted
// after posting withdraws its request, so a late message acts on nothing.
// User-interface dialogs that must not overlap a question take the lock
// directly with LOCK_TryAcquire and give it back with LOCK_Release.
#pragma once

#include <windows.h>

struct BrowserWindow;
struct Thread;
struct ModalDialogRequest;

constexpr UINT LOCK_DIALOG_MESSAGE = 1325;  // to the application window, lParam the request
constexpr int LOCK_ID_WAITING = 122;        // "Waiting on Modal Dialog Semaphore"

struct ModalQueueNode {
    Thread *thread;          // the waiting thread
    BrowserWindow *owner;    // its window
    ModalQueueNode *next;
};

struct ModalLock {
    int locked;
    ModalQueueNode *head, *tail;
    Thread *holder;                // thread that holds it; NULL for a dialog
    ModalDialogRequest *posted;    // request handed to the application window
};

typedef void (*ModalDialogRoutine)(void *argument);

// Argument record of LOCK_ModalDialogStep, from MEM_Alloc; the routine's own
// argument usually lives in the same block behind it.
struct ModalDialogRequest {
    BrowserWindow *owner;        // set by the step
    int *result;                 // caller's int: 1 the dialog ran, -1 not obtained
    int lockResult;              // 1 while the lock is the request's
    ModalDialogRoutine routine;  // run by the application window
    void *argument;
    const char *statusText;      // shown while the dialog runs; the caller's

    // Kept by the step.
    Thread *thread;              // the load's thread
    int statusPushed;
    int windowBlocked;           // the window's other threads wait for the dialog
    int ran;                     // the dialog routine has returned
    int running;                 // the dialog routine is running now
    int orphaned;                // aborted while running: the dialog's end frees it
};

// The argument of LOCK_WaitStep.
struct ModalWait {
    int *lockResult;
    ModalLock *lock;
};

struct ModalHooks {
    // Posts message 1325 with the request; non-zero when posted.
    int (*postDialog)(ModalDialogRequest *request);
    // Enables or disables every top-level window of the program.
    void (*enableWindows)(int enable);
};

// Copies the routines; NULL clears them.
void LOCK_SetHooks(const ModalHooks *hooks);
// Without a postDialog routine, requests are posted to this window.
void LOCK_SetDialogWindow(HWND window);

ModalLock *LOCK_Program();  // the program's lock

void LOCK_Init(ModalLock *lock);        // zeroes the record
int LOCK_TryAcquire(ModalLock *lock);   // 1 when taken; 0 when held or NULL
// Hands the lock to the first waiting thread (waking only that thread), or
// frees it when none waits.  Nothing when not held or NULL.
void LOCK_Release(ModalLock *lock);
int LOCK_QueueLength(const ModalLock *lock);

// Step routines (argument ModalWait and ModalDialogRequest).
int LOCK_WaitStep(BrowserWindow *owner, int state, void **argument);
int LOCK_ModalDialogStep(BrowserWindow *owner, int state, void **argument);

// The application window's handling of message 1325: runs the dialog when
// the request is still posted (logo stopped, windows disabled meanwhile),
// then lets the load go on.  1 when the dialog ran, 0 for a withdrawn or
// unknown request.
int LOCK_RunPostedDialog(ModalDialogRequest *request);
