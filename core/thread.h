// Cooperative threads: all loading and long-running work runs as stacks of
// step frames inside the one operating-system thread.
//
// The main loop calls THR_RunOnce (or THR_RunFor, a short slice of them)
// when no message waits; each call runs one step of one thread.  A step never waits: it blocks its thread and returns,
// and whoever completes the wait unblocks it.
//
// Step contract: state 0 is the first call, later calls pass back what the
// step last returned, -1 asks it to abort (release, tell its caller, return).
// Returning THR_FINISHED pops the frame; any other value keeps it.  Through
// the argument slot a step may hand its record to a child (storing NULL) or
// replace it; whatever the slot holds when the frame ends is freed with
// MEM_Free.
#pragma once

struct BrowserWindow;

typedef int (*ThreadStep)(BrowserWindow *owner, int state, void **argument);

constexpr int THR_FINISHED = 32767;  // a step's "done" result
constexpr int THR_ABORT = -1;        // the abort state, also "give up"

struct ThreadFrame {
    ThreadFrame *previous;  // frame beneath, NULL for the bottom frame
    ThreadStep step;
    int state;              // 0 until the step has run, then its last result
    void *argument;         // owned by the frame, freed with it
};

struct Thread {
    int id;                 // serial from 1, never reused until THR_Init
    BrowserWindow *owner;   // NULL for window-less work
    ThreadFrame *top;
    Thread *next;           // next older thread
    int blocked;
    void *waitObject;       // when set only THR_WakeOn with it unblocks

    // Scheduler bookkeeping, not for callers.
    int busy;               // steps of this thread now on the call stack
    int killPending;        // killed while busy: destroy once the step returns
    int dying;              // being destroyed; further kills are ignored
    int sweepMark;          // picked by THR_KillOwner
    int urgent;             // new, and has not blocked yet
    long long readiedAt;    // when it was made, by the scheduler's clock (ms)
};

// Empty list, ids from 1.  Threads still present are freed without calling
// their steps; does nothing when called from inside a step.
void THR_Init();

// Called with 20055 when THR_Call runs out of memory; NULL reports nothing.
void THR_SetReporter(void (*report)(int textId));

// Called with the owner after one of its threads has been destroyed, once
// no step of that thread is on the call stack any more (the window code
// finishes a close it had to put off then).  NULL calls nothing.
void THR_SetEndHook(void (*ended)(BrowserWindow *owner));

// NULL when memory fails (the argument then stays the caller's).
Thread *THR_Create(ThreadStep step, void *argument, BrowserWindow *owner);
// Pushes a child frame on the running thread: 0, or -1 when there is no
// running thread or memory fails (nothing pushed, argument stays the caller's).
int THR_Call(ThreadStep step, void *argument);

// 1 when a step ran; 0 when nothing is runnable or when called from inside
// a step (a modal loop in a step pumping idle work).
int THR_RunOnce();

// Runs steps as THR_RunOnce does until none is runnable or `microseconds`
// have passed; the number of steps run.  The main loop runs a slice between
// looks at its message queue: under some systems each look costs as much as
// a step, and a load's steps should not wait on them.
int THR_RunFor(int microseconds);

// 1 when a thread was made or woken since the last call: the main loop
// then gives the threads a slice before the next message, so that a load
// sends its request as soon as it can instead of after every window has
// painted.  A new thread keeps that turn until it first blocks or ends, for
// at most THR_URGENT_MS (its first slice may not take it that far).
int THR_TakeReadied();
constexpr int THR_URGENT_MS = 50;
// 1 when a thread was made or woken since the last call of either: what
// THR_TakeReadied tells, without the urgent turns of new threads.
int THR_TakeWoken();
// The scheduler's clock in milliseconds (a steady clock unless replaced;
// NULL restores it).
void THR_SetClock(long long (*now)());

Thread *THR_Current();
BrowserWindow *THR_Owner(const Thread *thread);

void THR_Kill(Thread *thread);
void THR_KillOwner(BrowserWindow *owner);

void THR_Block(Thread *thread);
void THR_BlockOn(Thread *thread, void *object);
int THR_Unblock(Thread *thread);
int THR_WakeOn(Thread *thread, void *object);
void THR_BlockOwner(BrowserWindow *owner);
void THR_UnblockOwner(BrowserWindow *owner);

int THR_IsAlive(const Thread *thread);
// The living thread with that id, NULL once it has ended: how a thread that
// may end first is found again (an address may be reused by a new thread).
Thread *THR_Find(int id);
int THR_AnyThreads();
int THR_OwnerHasThreads(const BrowserWindow *owner);
// 1 when a step of one of the owner's threads is on the call stack (a modal
// loop inside it may be dispatching): its records must outlive that step.
int THR_OwnerIsBusy(const BrowserWindow *owner);
