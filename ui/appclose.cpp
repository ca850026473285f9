// Closing one browser window (or window-less DDE record), and the exit of
// the whole program.
#include <windows.h>

#include "core/error.h"
#include "core/prefs.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/document.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace {

// Everything of a close after the threads: the notice, the frame, the
// documents, the record.  No step of the record's threads is on the stack.
void FinishClose(BrowserWindow *window)
{
    window->closeDeferred = 0;
    const AppSubsystemHooks &hooks = *APP_Subsystems();
    // An abort branch may have started work for the record meanwhile.
    THR_KillOwner(window);
    if (window->kind != WIN_KIND_DDE_LOAD && hooks.ddeSendWindowClose)
        hooks.ddeSendWindowClose(window);

    GDOC_UnlinkWindow(window);
    if (HWND frame = window->frame) {
        if (g_app.exiting) {
            APP_DestroyTopLevel(frame);  // none of ours is left to activate
        } else {
            // Hidden first, so that the activation passes to the next window.
            ShowWindow(frame, SW_HIDE);
            DestroyWindow(frame);
        }
        window->frame = nullptr;
    }

    if (window->kind == WIN_KIND_DOCUMENT || window->kind == WIN_KIND_DDE_LOAD) {
        DOC_FreeWindowCache(window);
        if (hooks.freeNavHistory)
            hooks.freeNavHistory(window);
        WIN_CloseKeptConnection(&window->kept);
    } else {
        char text[ERR_TEXT_MAX + 1];
        const char *name = "Plan_close";
        const long kind = window->kind;
        ERR_FormatMessage(text, sizeof text, APP_TEXT_NOT_IMPLEMENTED, &name, 1, &kind, 1);
        ERR_ShowSystemError(nullptr, ERR_ID_CARRIER, text, nullptr);
    }
    const bool windowless = window->kind == WIN_KIND_DDE_LOAD;
    WIN_FreeRecord(window);  // requests freed, magic set to freed
    // The last frame left the loop running for this load.
    if (windowless && !WIN_FirstRecord())
        PostQuitMessage(0);
}

// A thread has ended: a close that waited for it goes on.
void OnThreadEnded(BrowserWindow *owner)
{
    if (WIN_IsLive(owner) && owner->closeDeferred && !THR_OwnerIsBusy(owner))
        FinishClose(owner);
}

}  // namespace

void GDOC_UnlinkWindow(BrowserWindow *window)
{
    WIN_Unlink(window);
}

void Plan_close(BrowserWindow *window)
{
    if (!window || !WIN_IsLive(window))
        return;
    // Killing the threads can run code (a DDE load's end) that closes this
    // same record again; that inner close must leave the record to us.  A
    // put-off close whose thread has gone since (shut-down's sweep) ends here.
    if (window->closing) {
        if (window->closeDeferred && !THR_OwnerIsBusy(window))
            FinishClose(window);
        return;
    }
    window->closing = 1;
    THR_KillOwner(window);
    // A step of the window is on the stack (a modal loop inside it brought
    // us here): its thread is only marked, and the record must outlive it.
    if (THR_OwnerIsBusy(window)) {
        window->closeDeferred = 1;
        THR_SetEndHook(OnThreadEnded);
        return;
    }
    FinishClose(window);
}

void GDOC_CloseWindow(BrowserWindow *window)
{
    Plan_close(window);
}

void GDOC_CloseAll()
{
    const AppSubsystemHooks &hooks = *APP_Subsystems();
    if (hooks.ddeSendAppClose)
        hooks.ddeSendAppClose();
    g_app.exiting = 1;

    HWND placement = FRAME_LastActive();
    if (!placement || !IsWindow(placement)) {
        placement = nullptr;
        for (BrowserWindow *record = WIN_FirstRecord(); record && !placement; record = record->next)
            placement = record->frame;
    }
    if (placement)
        PREF_SaveWindowPlacement(placement);

    // Newest first; a record whose close is already under way stays to it.
    for (;;) {
        BrowserWindow *record = WIN_FirstRecord();
        while (record && record->closing)
            record = record->next;
        if (!record)
            break;
        Plan_close(record);
    }

    if (hooks.closeListDialogs)
        hooks.closeListDialogs();
    if (hooks.closeViewers)
        hooks.closeViewers();
    if (hooks.closeSoundWindows)
        hooks.closeSoundWindows();
    if (hooks.saveHistory)
        hooks.saveHistory();
}
