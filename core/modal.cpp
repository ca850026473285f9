#include "core/modal.h"

#include "core/mem.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/thread.h"
#include "core/window.h"

namespace {

ModalLock g_lock;
ModalHooks g_hooks;
HWND g_dialogWindow;

// Takes the thread's node out of the queue; NULL when it has none.
ModalQueueNode *TakeNode(ModalLock *lock, const Thread *thread)
{
    ModalQueueNode *previous = nullptr;
    for (ModalQueueNode *node = lock->head; node; previous = node, node = node->next) {
        if (node->thread != thread)
            continue;
        if (previous)
            previous->next = node->next;
        else
            lock->head = node->next;
        if (lock->tail == node)
            lock->tail = previous;
        node->next = nullptr;
        return node;
    }
    return nullptr;
}

bool IsQueued(const ModalLock *lock, const Thread *thread)
{
    for (const ModalQueueNode *node = lock->head; node; node = node->next) {
        if (node->thread == thread)
            return true;
    }
    return false;
}

int Post(ModalDialogRequest *request)
{
    if (g_hooks.postDialog)
        return g_hooks.postDialog(request) ? 1 : 0;
    if (g_dialogWindow)
        return PostMessageA(g_dialogWindow, LOCK_DIALOG_MESSAGE, 0,
                            reinterpret_cast<LPARAM>(request)) ? 1 : 0;
    return 0;
}

void EnableWindows(int enable)
{
    if (g_hooks.enableWindows)
        g_hooks.enableWindows(enable);
}

void PopStatus(BrowserWindow *owner, ModalDialogRequest *request)
{
    if (request->statusPushed) {
        request->statusPushed = 0;
        PROG_Pop(owner);
    }
}

void UnblockWindow(BrowserWindow *owner, ModalDialogRequest *request)
{
    if (request->windowBlocked) {
        request->windowBlocked = 0;
        if (owner && WIN_IsLive(owner))
            THR_UnblockOwner(owner);
    }
}

// The lock was not obtained, or the dialog could not be handed over.
int GiveUp(BrowserWindow *owner, ModalDialogRequest *request)
{
    if (request->result)
        *request->result = -1;
    PopStatus(owner, request);
    return THR_FINISHED;
}

}  // namespace

void LOCK_SetHooks(const ModalHooks *hooks)
{
    g_hooks = hooks ? *hooks : ModalHooks{};
}

void LOCK_SetDialogWindow(HWND window)
{
    g_dialogWindow = window;
}

ModalLock *LOCK_Program()
{
    return &g_lock;
}

void LOCK_Init(ModalLock *lock)
{
    if (lock)
        *lock = ModalLock{};
}

int LOCK_TryAcquire(ModalLock *lock)
{
    if (!lock || lock->locked)
        return 0;
    lock->locked = 1;
    lock->holder = THR_Current();  // NULL for a user-interface dialog
    return 1;
}

void LOCK_Release(ModalLock *lock)
{
    if (!lock || !lock->locked)
        return;
    // Whatever was posted under the old holder is no longer the lock's.
    lock->posted = nullptr;
    while (ModalQueueNode *node = lock->head) {
        lock->head = node->next;
        if (!lock->head)
            lock->tail = nullptr;
        Thread *thread = node->thread;
        MEM_Free(node);
        if (!THR_IsAlive(thread))
            continue;
        // Wake that one thread only: its window may hold other loads.
        lock->holder = thread;
        THR_WakeOn(thread, lock);
        return;
    }
    lock->locked = 0;
    lock->holder = nullptr;
}

int LOCK_QueueLength(const ModalLock *lock)
{
    int count = 0;
    for (const ModalQueueNode *node = lock ? lock->head : nullptr; node; node = node->next)
        ++count;
    return count;
}

int LOCK_WaitStep(BrowserWindow *owner, int state, void **argument)
{
    auto *wait = static_cast<ModalWait *>(*argument);
    if (!wait || !wait->lock || !wait->lockResult)
        return THR_FINISHED;
    ModalLock *lock = wait->lock;
    Thread *self = THR_Current();

    if (state == 0) {
        if (LOCK_TryAcquire(lock)) {
            *wait->lockResult = 1;
            return THR_FINISHED;
        }
        auto *node = static_cast<ModalQueueNode *>(MEM_Alloc(sizeof(ModalQueueNode)));
        if (!node) {
            *wait->lockResult = 0;
            return THR_FINISHED;
        }
        node->thread = self;
        node->owner = owner;
        if (lock->tail)
            lock->tail->next = node;
        else
            lock->head = node;
        lock->tail = node;
        // Only the hand-over wakes a thread waiting on the lock.
        THR_BlockOn(self, lock);
        return 1;
    }

    if (state == THR_ABORT) {
        if (ModalQueueNode *node = TakeNode(lock, self))
            MEM_Free(node);
        else if (self && lock->locked && lock->holder == self)
            LOCK_Release(lock);  // handed over, never taken up: pass it on
        *wait->lockResult = 0;
        return THR_FINISHED;
    }

    if (self && lock->locked && lock->holder == self) {
        *wait->lockResult = 1;
        return THR_FINISHED;
    }
    if (IsQueued(lock, self)) {
        THR_BlockOn(self, lock);  // woken by something else: wait on
        return 1;
    }
    *wait->lockResult = 0;
    return THR_FINISHED;
}

int LOCK_ModalDialogStep(BrowserWindow *owner, int state, void **argument)
{
    auto *request = static_cast<ModalDialogRequest *>(*argument);
    if (!request)
        return THR_FINISHED;
    ModalLock *lock = &g_lock;

    switch (state) {
    case 0: {
        request->owner = owner;
        request->thread = THR_Current();
        request->lockResult = 0;
        // A failed push still counts, so the pop below is owed either way.
        PROG_Push(owner, -1, RES_GetString(LOCK_ID_WAITING));
        request->statusPushed = owner ? 1 : 0;
        auto *wait = static_cast<ModalWait *>(MEM_Alloc(sizeof(ModalWait)));
        if (!wait)
            return GiveUp(owner, request);
        wait->lockResult = &request->lockResult;
        wait->lock = lock;
        if (THR_Call(LOCK_WaitStep, wait) < 0) {
            MEM_Free(wait);
            return GiveUp(owner, request);
        }
        return 1;
    }

    case 1:
        if (request->lockResult != 1)
            return GiveUp(owner, request);
        if (request->statusText)
            PROG_SetText(owner, -1, request->statusText);
        request->owner = owner;
        if (owner) {
            THR_BlockOwner(owner);
            request->windowBlocked = 1;
        }
        // The load itself waits on its request: only the dialog's end wakes it.
        THR_BlockOn(request->thread, request);
        lock->posted = request;
        if (!Post(request)) {
            lock->posted = nullptr;
            UnblockWindow(owner, request);
            THR_WakeOn(request->thread, request);
            request->lockResult = 0;
            LOCK_Release(lock);
            return GiveUp(owner, request);
        }
        return 2;

    case 2:
        if (!request->ran) {
            if (request->running || lock->posted == request) {
                THR_BlockOn(request->thread, request);
                return 2;
            }
            // Withdrawn under it (the lock was released by someone else).
            UnblockWindow(owner, request);
            request->lockResult = 0;
            return GiveUp(owner, request);
        }
        PopStatus(owner, request);
        request->lockResult = 0;
        LOCK_Release(lock);
        if (request->result)
            *request->result = 1;
        return THR_FINISHED;

    case THR_ABORT:
        if (request->running) {
            // The dialog is on screen and uses this block: it outlives the
            // frame, and the dialog's end frees it and releases the lock.
            request->orphaned = 1;
            *argument = nullptr;
            PopStatus(owner, request);
            return THR_FINISHED;
        }
        if (lock->posted == request)
            lock->posted = nullptr;  // a late message now finds nothing
        UnblockWindow(owner, request);
        if (request->lockResult == 1) {
            request->lockResult = 0;
            LOCK_Release(lock);
        }
        PopStatus(owner, request);
        return THR_FINISHED;

    default:
        return THR_FINISHED;
    }
}

int LOCK_RunPostedDialog(ModalDialogRequest *request)
{
    ModalLock *lock = &g_lock;
    // Compared, not read, until it proves to be the posted one.
    if (!request || lock->posted != request || request->running || request->ran)
        return 0;
    request->running = 1;
    BrowserWindow *owner = request->owner;
    int logo = WIN_IsLive(owner) ? PROG_LogoRunning(owner) : 0;
    if (logo)
        PROG_SetLogo(owner, 0);
    EnableWindows(0);
    if (request->routine)
        request->routine(request->argument);
    EnableWindows(1);
    request->running = 0;
    if (lock->posted == request)
        lock->posted = nullptr;
    if (logo && WIN_IsLive(owner))
        PROG_SetLogo(owner, 1);
    UnblockWindow(owner, request);

    if (request->orphaned) {
        // Its load was aborted while the dialog ran.
        if (request->lockResult == 1)
            LOCK_Release(lock);
        MEM_Free(request);
        return 1;
    }
    request->ran = 1;
    THR_WakeOn(request->thread, request);
    return 1;
}
