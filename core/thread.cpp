#include "core/thread.h"

#include <chrono>
#include <climits>

#include "core/mem.h"

namespace {

const int kNoMemoryText = 20055;

Thread *g_threads;   // newest first
Thread *g_cursor;    // considered first by the next step; NULL = head
Thread *g_running;   // thread whose step executes; NULL outside a step
int g_serial = 1;
void (*g_report)(int textId);
void (*g_ended)(BrowserWindow *owner);
int g_readied;       // a thread was made or woken since THR_TakeReadied
long long (*g_clock)();

long long Now()
{
    if (g_clock)
        return g_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A new thread goes first until it first blocks (a load until its request
// is out): its first slice may not be enough.
void MakeUrgent(Thread *thread)
{
    thread->urgent = 1;
    thread->readiedAt = Now();
    g_readied = 1;
}

void TellEnded(BrowserWindow *owner)
{
    if (owner && g_ended)
        g_ended(owner);
}

void FreeFrame(ThreadFrame *frame)
{
    if (!frame)
        return;
    MEM_Free(frame->argument);
    MEM_Free(frame);
}

// Frees the record and whatever frames it still holds; calls no step.
void FreeThread(Thread *thread)
{
    if (!thread)
        return;
    while (thread->top) {
        ThreadFrame *frame = thread->top;
        thread->top = frame->previous;
        FreeFrame(frame);
    }
    MEM_Free(thread);
}

// Takes the frame out of the thread's stack wherever it sits: a step may
// have pushed children above it during its last call.
void UnlinkFrame(Thread *thread, ThreadFrame *frame)
{
    if (thread->top == frame) {
        thread->top = frame->previous;
        return;
    }
    for (ThreadFrame *above = thread->top; above; above = above->previous) {
        if (above->previous == frame) {
            above->previous = frame->previous;
            return;
        }
    }
}

int CallStep(Thread *thread, ThreadFrame *frame, int state)
{
    ++thread->busy;
    int result = frame->step(thread->owner, state, &frame->argument);
    --thread->busy;
    return result;
}

// Aborts every frame from the innermost outward, then unlinks and frees the
// thread.  While this runs the victim is the running thread, so its steps
// may push children; those are aborted in turn instead of being lost.
void Destroy(Thread *thread)
{
    Thread *saved = g_running;
    thread->dying = 1;
    g_running = thread;

    while (ThreadFrame *frame = thread->top) {
        if (frame->state == 0) {
            frame->state = CallStep(thread, frame, 0);
            if (thread->top != frame)
                continue;  // it pushed a child: that one goes first
        }
        if (frame->state != THR_FINISHED)
            CallStep(thread, frame, THR_ABORT);
        UnlinkFrame(thread, frame);
        FreeFrame(frame);
    }

    if (g_cursor == thread)
        g_cursor = thread->next;
    for (Thread **link = &g_threads; *link; link = &(*link)->next) {
        if (*link == thread) {
            *link = thread->next;
            break;
        }
    }
    FreeThread(thread);
    g_running = saved;
}

Thread *FirstRunnable(Thread *from, Thread *stop)
{
    for (Thread *t = from; t && t != stop; t = t->next) {
        if (!t->blocked && !t->dying)
            return t;
    }
    return nullptr;
}

}  // namespace

void THR_Init()
{
    if (g_running)
        return;  // never inside a step: the caller's frame would vanish
    while (g_threads) {
        Thread *thread = g_threads;
        g_threads = thread->next;
        FreeThread(thread);
    }
    g_cursor = nullptr;
    g_serial = 1;
    g_readied = 0;
}

void THR_SetReporter(void (*report)(int textId))
{
    g_report = report;
}

void THR_SetEndHook(void (*ended)(BrowserWindow *owner))
{
    g_ended = ended;
}

Thread *THR_Create(ThreadStep step, void *argument, BrowserWindow *owner)
{
    if (!step)
        return nullptr;
    ThreadFrame *frame = static_cast<ThreadFrame *>(MEM_Alloc(sizeof(ThreadFrame)));
    if (!frame)
        return nullptr;
    Thread *thread = static_cast<Thread *>(MEM_Alloc(sizeof(Thread)));
    if (!thread) {
        MEM_Free(frame);  // not FreeFrame: the argument stays the caller's
        return nullptr;
    }
    frame->step = step;
    frame->argument = argument;
    thread->id = g_serial;
    if (g_serial < INT_MAX)
        ++g_serial;
    thread->owner = owner;
    thread->top = frame;
    thread->next = g_threads;
    g_threads = thread;
    MakeUrgent(thread);
    return thread;
}

int THR_Call(ThreadStep step, void *argument)
{
    if (!g_running || !step)
        return -1;
    ThreadFrame *frame = static_cast<ThreadFrame *>(MEM_Alloc(sizeof(ThreadFrame)));
    if (!frame) {
        if (g_report)
            g_report(kNoMemoryText);
        return -1;
    }
    frame->previous = g_running->top;
    frame->step = step;
    frame->argument = argument;
    g_running->top = frame;
    return 0;
}

int THR_RunOnce()
{
    // A modal loop inside a step pumps idle work; running another step
    // there would nest steps of two threads.
    if (g_running)
        return 0;
    if (!g_cursor)
        g_cursor = g_threads;
    if (!g_cursor)
        return 0;

    Thread *thread = FirstRunnable(g_cursor, nullptr);
    if (!thread)
        thread = FirstRunnable(g_threads, g_cursor);
    if (!thread)
        return 0;

    g_running = thread;
    ThreadFrame *frame = thread->top;
    frame->state = CallStep(thread, frame, frame->state);
    if (frame->state == THR_FINISHED) {
        UnlinkFrame(thread, frame);
        FreeFrame(frame);
    }

    g_cursor = thread->next;
    BrowserWindow *ended = nullptr;
    if (!thread->top || thread->killPending) {
        ended = thread->owner;
        Destroy(thread);
    }
    g_running = nullptr;
    TellEnded(ended);
    return 1;
}

int THR_RunFor(int microseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::microseconds(microseconds);
    int steps = 0;
    while (THR_RunOnce()) {
        ++steps;
        // Most steps are short: the clock is read every few of them.
        if ((steps & 7) == 0 && Clock::now() >= end)
            break;
    }
    return steps;
}

int THR_TakeWoken()
{
    const int woken = g_readied;
    g_readied = 0;
    return woken;
}

int THR_TakeReadied()
{
    int readied = THR_TakeWoken();
    const long long now = Now();
    for (Thread *t = g_threads; t; t = t->next) {
        if (t->urgent && now - t->readiedAt > THR_URGENT_MS)
            t->urgent = 0;
        if (t->urgent && !t->blocked && !t->dying)
            readied = 1;
    }
    return readied;
}

void THR_SetClock(long long (*now)())
{
    g_clock = now;
}

Thread *THR_Current()
{
    return g_running;
}

BrowserWindow *THR_Owner(const Thread *thread)
{
    return thread ? thread->owner : nullptr;
}

void THR_Kill(Thread *thread)
{
    if (!THR_IsAlive(thread) || thread->dying)
        return;
    // A thread whose step is on the call stack cannot be freed under it.
    if (thread->busy) {
        thread->killPending = 1;
        return;
    }
    BrowserWindow *owner = thread->owner;
    Destroy(thread);
    TellEnded(owner);
}

void THR_KillOwner(BrowserWindow *owner)
{
    // Mark first, then kill one marked thread at a time from the head: an
    // abort may kill or create other threads, so no pointer is kept across
    // a kill.
    for (Thread *t = g_threads; t; t = t->next) {
        if (t->owner == owner)
            t->sweepMark = 1;
    }
    for (;;) {
        Thread *victim = g_threads;
        while (victim && !(victim->sweepMark && victim->owner == owner))
            victim = victim->next;
        if (!victim)
            break;
        victim->sweepMark = 0;
        THR_Kill(victim);
    }
}

void THR_Block(Thread *thread)
{
    if (!thread)
        return;
    thread->blocked = 1;
    thread->urgent = 0;
    thread->waitObject = nullptr;
}

void THR_BlockOn(Thread *thread, void *object)
{
    if (!thread)
        return;
    thread->blocked = 1;
    thread->urgent = 0;
    thread->waitObject = object;
}

int THR_Unblock(Thread *thread)
{
    if (!thread || thread->waitObject)
        return 0;
    if (thread->blocked)
        g_readied = 1;
    thread->blocked = 0;
    return 1;
}

int THR_WakeOn(Thread *thread, void *object)
{
    if (!thread || thread->waitObject != object)
        return 0;
    if (thread->blocked)
        g_readied = 1;
    thread->blocked = 0;
    thread->waitObject = nullptr;
    return 1;
}

void THR_BlockOwner(BrowserWindow *owner)
{
    for (Thread *t = g_threads; t; t = t->next) {
        // A thread waiting on an object keeps its wait; it is blocked already.
        if (t->owner == owner && !t->waitObject)
            THR_Block(t);
    }
}

void THR_UnblockOwner(BrowserWindow *owner)
{
    for (Thread *t = g_threads; t; t = t->next) {
        if (t->owner == owner)
            THR_Unblock(t);
    }
}

int THR_IsAlive(const Thread *thread)
{
    if (!thread)
        return 0;
    for (const Thread *t = g_threads; t; t = t->next) {
        if (t == thread)
            return 1;
    }
    return 0;
}

Thread *THR_Find(int id)
{
    for (Thread *t = g_threads; t; t = t->next) {
        if (t->id == id && !t->dying)
            return t;
    }
    return nullptr;
}

int THR_AnyThreads()
{
    return g_threads ? 1 : 0;
}

int THR_OwnerHasThreads(const BrowserWindow *owner)
{
    for (const Thread *t = g_threads; t; t = t->next) {
        if (t->owner == owner)
            return 1;
    }
    return 0;
}

int THR_OwnerIsBusy(const BrowserWindow *owner)
{
    for (const Thread *t = g_threads; t; t = t->next) {
        if (t->owner == owner && t->busy)
            return 1;
    }
    return 0;
}
