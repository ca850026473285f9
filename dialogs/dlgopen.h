// Opening the program's modeless dialogs.
#pragma once

#include <windows.h>

// A dialog that holds the modal lock while open (every other window of the
// program disabled): NULL, with a beep, while the lock is held elsewhere.
// A dialog that cannot be created gives the lock back, enables the windows
// again and is reported as 149 with its caption.  The dialog ends the lock
// itself when it closes (DLG_CloseLocked).
HWND DLG_CreateLocked(HWND owner, int templateId, DLGPROC procedure, LPARAM parameter,
                      const char *caption);
// Its WM_CLOSE: disabled, every window enabled again, the lock released,
// the dialog destroyed.
void DLG_CloseLocked(HWND dialog);
// A dialog without the lock: NULL after reporting 149 with the caption.
HWND DLG_Create(HWND owner, int templateId, DLGPROC procedure, LPARAM parameter,
                const char *caption);
