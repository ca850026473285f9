#include "core/thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/mem.h"

namespace {

// Every test step carries a Tag as its argument; the step logs "name:state"
// and then does what the test scripted for that name (by default it counts
// up and finishes when aborted).
struct Tag {
    char name[16];
};

using Action = std::function<int(int state, void **argument)>;

std::vector<std::string> g_log;
std::map<std::string, Action> g_actions;
std::vector<int> g_reports;

int TagStep(BrowserWindow *, int state, void **argument)
{
    std::string name = static_cast<Tag *>(*argument)->name;
    g_log.push_back(name + ":" + std::to_string(state));
    auto it = g_actions.find(name);
    if (it != g_actions.end())
        return it->second(state, argument);
    return state == THR_ABORT ? THR_FINISHED : state + 1;
}

Tag *NewTag(const char *name)
{
    Tag *tag = static_cast<Tag *>(MEM_Alloc(sizeof(Tag)));
    std::strncpy(tag->name, name, sizeof(tag->name) - 1);
    return tag;
}

// Owners are only compared, never touched.
char g_windows[3];
BrowserWindow *Window(int i)
{
    return reinterpret_cast<BrowserWindow *>(&g_windows[i]);
}

void Report(int textId)
{
    g_reports.push_back(textId);
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_actions.clear();
        g_reports.clear();
        THR_Init();
        THR_SetReporter(Report);
    }
    void TearDown() override
    {
        MEM_FailAfter(-1);
        THR_SetReporter(nullptr);
        THR_Init();  // frees whatever a test left
    }

    Thread *Make(const char *name, BrowserWindow *owner = nullptr)
    {
        return THR_Create(TagStep, NewTag(name), owner);
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            ASSERT_EQ(THR_RunOnce(), 1) << "step " << i;
    }
    using Log = std::vector<std::string>;
};

TEST_F(ThreadTest, NothingToRun)
{
    EXPECT_EQ(THR_RunOnce(), 0);
    EXPECT_EQ(THR_AnyThreads(), 0);

    Thread *a = Make("A");
    Thread *b = Make("B");
    THR_Block(a);
    THR_BlockOn(b, &g_windows[0]);
    EXPECT_EQ(THR_RunOnce(), 0);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(THR_AnyThreads(), 1);
}

TEST_F(ThreadTest, RoundRobinNewestFirstAndLateThreadWaitsForWrap)
{
    Make("C");
    Make("B");
    Make("A");
    Run(1);
    Make("D");  // created after A ran: first run after C
    Run(5);
    EXPECT_EQ(g_log, (Log{"A:0", "B:0", "C:0", "D:0", "A:1", "B:1"}));
}

TEST_F(ThreadTest, BlockedThreadsKeepTheirPlace)
{
    Make("C");
    Thread *b = Make("B");
    Make("A");
    THR_Block(b);
    Run(3);
    THR_Unblock(b);
    Run(3);
    EXPECT_EQ(g_log, (Log{"A:0", "C:0", "A:1", "B:0", "C:1", "A:2"}));
}

long long g_now;
long long FakeNow()
{
    return g_now;
}

// The main loop gives the threads a slice before the next message when one
// was made or woken.  A new thread keeps that turn until it first blocks or
// ends, for no longer than THR_URGENT_MS; a woken one has it once, and a
// call that wakes nothing gives none.
TEST_F(ThreadTest, NewThreadsGoFirstUntilTheyBlockWokenOnesOnce)
{
    g_now = 1000;
    THR_SetClock(FakeNow);
    EXPECT_EQ(THR_TakeReadied(), 0);
    Thread *a = Make("A");
    EXPECT_EQ(THR_TakeReadied(), 1);
    // Its first slice was not enough: it still goes first.
    g_now += THR_URGENT_MS / 2;
    EXPECT_EQ(THR_TakeReadied(), 1);
    THR_Block(a);
    EXPECT_EQ(THR_TakeReadied(), 0);
    THR_Unblock(a);
    EXPECT_EQ(THR_TakeReadied(), 1);
    EXPECT_EQ(THR_TakeReadied(), 0);
    THR_Unblock(a);  // was not blocked
    EXPECT_EQ(THR_TakeReadied(), 0);
    THR_BlockOn(a, &g_windows[1]);
    THR_WakeOn(a, &g_windows[2]);  // not what it waits on
    THR_Unblock(a);                // a wait on an object is kept
    EXPECT_EQ(THR_TakeReadied(), 0);
    THR_WakeOn(a, &g_windows[1]);
    EXPECT_EQ(THR_TakeReadied(), 1);
    EXPECT_EQ(THR_TakeReadied(), 0);

    // A new one that never blocks goes first for THR_URGENT_MS only.
    Thread *b = Make("B");
    EXPECT_EQ(THR_TakeReadied(), 1);
    g_now += THR_URGENT_MS + 1;
    EXPECT_EQ(THR_TakeReadied(), 0);
    // Ended, a new one gives the turn back.
    Make("C");
    g_actions["C"] = [](int, void **) { return THR_FINISHED; };
    THR_Block(a);
    THR_Block(b);
    EXPECT_EQ(THR_TakeReadied(), 1);
    EXPECT_EQ(THR_RunOnce(), 1);
    EXPECT_EQ(THR_TakeReadied(), 0);
    THR_SetClock(nullptr);
}

TEST_F(ThreadTest, StepResultsDriveTheFrame)
{
    // 0 keeps the frame and is passed back; -1 runs the abort branch next.
    static int calls;
    calls = 0;
    g_actions["A"] = [](int state, void **) {
        ++calls;
        if (state == 0)
            return calls == 1 ? 0 : THR_ABORT;
        return THR_FINISHED;
    };
    Thread *a = Make("A");
    Run(3);
    EXPECT_EQ(g_log, (Log{"A:0", "A:0", "A:-1"}));
    EXPECT_FALSE(THR_IsAlive(a));
    EXPECT_EQ(THR_AnyThreads(), 0);
}

TEST_F(ThreadTest, CallThenFinishInOneCallResumesTheFrameBelow)
{
    g_actions["G"] = [](int state, void **) {
        if (state == 0) {
            EXPECT_EQ(THR_Call(TagStep, NewTag("P")), 0);
            return 5;
        }
        return THR_FINISHED;
    };
    g_actions["P"] = [](int, void **) {
        EXPECT_EQ(THR_Call(TagStep, NewTag("K")), 0);
        return THR_FINISHED;  // dropped from beneath its child
    };
    g_actions["K"] = [](int, void **) { return THR_FINISHED; };

    Thread *t = Make("G");
    Run(4);
    EXPECT_EQ(g_log, (Log{"G:0", "P:0", "K:0", "G:5"}));
    EXPECT_FALSE(THR_IsAlive(t));
}

// Hands its record to a child and leaves NULL in its own slot.
int HandOffStep(BrowserWindow *, int state, void **argument)
{
    g_log.push_back("P:" + std::to_string(state));
    if (state == 0) {
        Tag *mine = static_cast<Tag *>(*argument);
        std::strcpy(mine->name, "K");
        *argument = nullptr;
        EXPECT_EQ(THR_Call(TagStep, mine), 0);
        return 1;
    }
    EXPECT_EQ(*argument, nullptr);
    return THR_FINISHED;
}

TEST_F(ThreadTest, ArgumentSlotHandOffAndReplacement)
{
    // The child swaps in a new record; every record is freed exactly once
    // (the sanitizers see a double free or a leak).
    g_actions["K"] = [](int, void **argument) {
        MEM_Free(*argument);
        *argument = NewTag("K2");
        return THR_FINISHED;
    };
    THR_Create(HandOffStep, NewTag("P"), nullptr);
    Run(3);
    EXPECT_EQ(g_log, (Log{"P:0", "K:0", "P:1"}));
    EXPECT_EQ(THR_AnyThreads(), 0);
}

TEST_F(ThreadTest, KilledBeforeFirstStepSeesZeroThenAbort)
{
    Thread *a = Make("A");
    THR_Kill(a);
    EXPECT_EQ(g_log, (Log{"A:0", "A:-1"}));
    EXPECT_FALSE(THR_IsAlive(a));
    EXPECT_EQ(THR_RunOnce(), 0);
}

TEST_F(ThreadTest, KillAbortsEveryFrameInnermostFirst)
{
    g_actions["A"] = [](int state, void **) {
        if (state == 0)
            THR_Call(TagStep, NewTag("B"));
        return state == THR_ABORT ? THR_FINISHED : 1;
    };
    Thread *t = Make("A");
    Run(2);  // A:0 pushes B, B:0
    THR_Kill(t);
    EXPECT_EQ(g_log, (Log{"A:0", "B:0", "B:-1", "A:-1"}));
}

TEST_F(ThreadTest, KilledInsideItsOwnStepFinishesTheStepAndIsDestroyedAfter)
{
    static Thread *self;
    g_actions["B"] = [](int state, void **argument) {
        if (state != 0)
            return THR_FINISHED;
        EXPECT_EQ(THR_Current(), self);
        THR_Kill(self);
        // Still ours: the record and frame must outlive the kill.
        EXPECT_STREQ(static_cast<Tag *>(*argument)->name, "B");
        g_log.push_back("B returns");
        return 7;
    };
    Make("C");
    self = Make("B");
    Make("A");
    Run(2);
    EXPECT_FALSE(THR_IsAlive(self));
    Run(1);  // cursor already past B: C, not A
    EXPECT_EQ(g_log, (Log{"A:0", "B:0", "B returns", "B:-1", "C:0"}));
}

TEST_F(ThreadTest, KillDuringAnotherThreadsDestroyHitsOnlyItsTarget)
{
    // C's step kills A.  While A is destroyed A is the running thread; its
    // abort kills itself again and kills B, whose abort kills A once more.
    // None of that may touch C, whose step is still on the stack.
    static Thread *a, *b, *c;
    g_actions["C"] = [](int state, void **) {
        if (state == 0)
            THR_Kill(a);
        return state + 1;
    };
    g_actions["A"] = [](int state, void **) {
        if (state == THR_ABORT) {
            EXPECT_EQ(THR_Current(), a);
            THR_Kill(a);
            THR_Kill(b);
        }
        return state == THR_ABORT ? THR_FINISHED : 1;
    };
    g_actions["B"] = [](int state, void **) {
        if (state == THR_ABORT)
            THR_Kill(a);
        return state == THR_ABORT ? THR_FINISHED : 1;
    };
    b = Make("B");
    a = Make("A");
    c = Make("C");
    Run(1);
    EXPECT_EQ(g_log, (Log{"C:0", "A:0", "A:-1", "B:0", "B:-1"}));
    EXPECT_FALSE(THR_IsAlive(a));
    EXPECT_FALSE(THR_IsAlive(b));
    EXPECT_TRUE(THR_IsAlive(c));
    EXPECT_EQ(THR_Current(), nullptr);
    Run(1);
    EXPECT_EQ(g_log.back(), "C:1");
}

TEST_F(ThreadTest, AbortKillingTheThreadWhoseStepRunsIsDeferred)
{
    static Thread *a, *c;
    g_actions["C"] = [](int state, void **argument) {
        if (state == 0) {
            THR_Kill(a);  // A's abort kills C
            EXPECT_EQ(THR_Current(), c);
            EXPECT_STREQ(static_cast<Tag *>(*argument)->name, "C");
        }
        return state == THR_ABORT ? THR_FINISHED : 3;
    };
    g_actions["A"] = [](int state, void **) {
        if (state == THR_ABORT)
            THR_Kill(c);
        return state == THR_ABORT ? THR_FINISHED : 1;
    };
    a = Make("A");
    c = Make("C");
    Run(1);
    EXPECT_EQ(g_log, (Log{"C:0", "A:0", "A:-1", "C:-1"}));
    EXPECT_EQ(THR_AnyThreads(), 0);
}

TEST_F(ThreadTest, KillOwnerSurvivesAnAbortThatKillsTheNextThread)
{
    static Thread *b;
    g_actions["A"] = [](int state, void **) {
        if (state == THR_ABORT)
            THR_Kill(b);
        return state == THR_ABORT ? THR_FINISHED : 1;
    };
    Thread *c = Make("C", Window(0));
    Thread *other = Make("X", Window(1));
    b = Make("B", Window(0));
    Thread *a = Make("A", Window(0));  // list: A B X C
    EXPECT_EQ(THR_OwnerHasThreads(Window(0)), 1);

    THR_KillOwner(Window(0));
    EXPECT_EQ(g_log, (Log{"A:0", "A:-1", "B:0", "B:-1", "C:0", "C:-1"}));
    EXPECT_FALSE(THR_IsAlive(a));
    EXPECT_FALSE(THR_IsAlive(c));
    EXPECT_TRUE(THR_IsAlive(other));
    EXPECT_EQ(THR_OwnerHasThreads(Window(0)), 0);
    EXPECT_EQ(THR_Owner(other), Window(1));
    EXPECT_EQ(THR_Owner(nullptr), nullptr);
}

TEST_F(ThreadTest, KillOwnerFromInsideAStepDefersTheRunningThread)
{
    g_actions["A"] = [](int state, void **) {
        if (state == 0)
            THR_KillOwner(Window(0));  // e.g. Stop from a modal loop
        return state == THR_ABORT ? THR_FINISHED : 1;
    };
    Make("B", Window(0));
    Make("A", Window(0));
    Run(1);
    EXPECT_EQ(g_log, (Log{"A:0", "B:0", "B:-1", "A:-1"}));
    EXPECT_EQ(THR_AnyThreads(), 0);
}

TEST_F(ThreadTest, ChildPushedWhileAbortingIsAbortedToo)
{
    // One frame pushes during its first call at kill time, one during its
    // abort call; both children must run 0 then -1 and be freed.
    g_actions["A"] = [](int state, void **) {
        if (state == THR_ABORT) {
            EXPECT_EQ(THR_Call(TagStep, NewTag("Q")), 0);
            return THR_FINISHED;
        }
        if (state == 0) {
            EXPECT_EQ(THR_Call(TagStep, NewTag("P")), 0);
        }
        return 1;
    };
    Thread *t = Make("A");
    THR_Kill(t);
    EXPECT_EQ(g_log, (Log{"A:0", "P:0", "P:-1", "A:-1", "Q:0", "Q:-1"}));
    EXPECT_FALSE(THR_IsAlive(t));
}

TEST_F(ThreadTest, FrameFinishedAtKillTimeIsNotAborted)
{
    g_actions["A"] = [](int state, void **) {
        if (state == 0)
            THR_Call(TagStep, NewTag("P"));
        return THR_FINISHED;
    };
    THR_Kill(Make("A"));
    EXPECT_EQ(g_log, (Log{"A:0", "P:0", "P:-1"}));
}

TEST_F(ThreadTest, RunForStopsWhenIdleOrWhenItsTimeIsUp)
{
    EXPECT_EQ(THR_RunFor(1000000), 0);

    // Two threads that finish after three steps each: the slice runs them
    // out, in the order single steps would, and returns at once.
    g_actions["A"] = g_actions["B"] = [](int state, void **) {
        return state == 2 ? THR_FINISHED : state + 1;
    };
    Make("A");
    Make("B");
    EXPECT_EQ(THR_RunFor(1000000), 6);
    EXPECT_EQ(g_log, (Log{"B:0", "A:0", "B:1", "A:1", "B:2", "A:2"}));
    EXPECT_EQ(THR_AnyThreads(), 0);

    // A thread that never ends: a slice with no time left still ends.
    g_log.clear();
    Make("C");
    EXPECT_GT(THR_RunFor(0), 0);
    EXPECT_LT(THR_RunFor(0), 100);
}

TEST_F(ThreadTest, RunOnceRefusedInsideAStep)
{
    static int nested = -1;
    g_actions["A"] = [](int state, void **) {
        nested = THR_RunOnce();
        return state == THR_ABORT ? THR_FINISHED : 1;
    };
    Make("B");
    Thread *a = Make("A");
    Run(1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(g_log, (Log{"A:0"}));

    nested = -1;
    THR_Kill(a);  // from outside any step: the abort is a step too
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(g_log, (Log{"A:0", "A:-1"}));
    EXPECT_EQ(THR_Current(), nullptr);
}

TEST_F(ThreadTest, WaitObjectsAndPlainBlocks)
{
    int object = 0, other = 0;
    Thread *t = Make("A");

    THR_BlockOn(t, &object);
    EXPECT_EQ(THR_Unblock(t), 0);
    EXPECT_EQ(THR_WakeOn(t, &other), 0);
    EXPECT_EQ(THR_RunOnce(), 0);
    EXPECT_EQ(THR_WakeOn(t, &object), 1);
    EXPECT_EQ(t->waitObject, nullptr);
    Run(1);

    THR_Block(t);
    EXPECT_EQ(THR_RunOnce(), 0);
    EXPECT_EQ(THR_Unblock(t), 1);
    Run(1);
    EXPECT_EQ(g_log, (Log{"A:0", "A:1"}));
}

TEST_F(ThreadTest, OwnerBlockLeavesObjectWaitsAlone)
{
    int object = 0;
    Thread *waiting = Make("W", Window(0));
    Thread *plain = Make("P", Window(0));
    Thread *stranger = Make("S", Window(1));
    THR_BlockOn(waiting, &object);

    THR_BlockOwner(Window(0));
    EXPECT_EQ(waiting->waitObject, &object);
    EXPECT_TRUE(plain->blocked);
    EXPECT_FALSE(stranger->blocked);

    THR_UnblockOwner(Window(0));
    EXPECT_TRUE(waiting->blocked);
    EXPECT_FALSE(plain->blocked);
    EXPECT_EQ(THR_WakeOn(waiting, &object), 1);
    EXPECT_FALSE(waiting->blocked);
}

TEST_F(ThreadTest, IdsKeepRisingUntilInit)
{
    for (int i = 1; i <= 9; ++i) {
        Thread *t = Make("A");
        EXPECT_EQ(t->id, i);
        THR_Kill(t);
    }
    EXPECT_EQ(Make("A")->id, 10);
    THR_Init();
    EXPECT_EQ(THR_AnyThreads(), 0);
    EXPECT_EQ(Make("A")->id, 1);
}

TEST_F(ThreadTest, FoundByIdOnlyWhileAlive)
{
    Thread *a = Make("A");
    Thread *b = Make("B");
    const int id = a->id;
    EXPECT_EQ(THR_Find(id), a);
    EXPECT_EQ(THR_Find(b->id), b);
    THR_Kill(a);
    // A new thread may take the freed record's address, never its id.
    Thread *c = Make("C");
    EXPECT_EQ(THR_Find(id), nullptr);
    EXPECT_EQ(THR_Find(c->id), c);
    EXPECT_EQ(THR_Find(0), nullptr);
}

TEST_F(ThreadTest, CallOutOfMemoryReports20055AndPushesNothing)
{
    static int result = 0;
    g_actions["A"] = [](int state, void **) {
        if (state == 0) {
            Tag *tag = NewTag("P");
            MEM_FailAfter(0);
            result = THR_Call(TagStep, tag);
            MEM_FailAfter(-1);
            MEM_Free(tag);  // not pushed: still ours
            return 4;
        }
        return THR_FINISHED;
    };
    Make("A");
    Run(2);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(g_reports, (std::vector<int>{20055}));
    EXPECT_EQ(g_log, (Log{"A:0", "A:4"}));
    EXPECT_EQ(THR_AnyThreads(), 0);
}

TEST_F(ThreadTest, CallOutsideAStepIsRefused)
{
    Tag *tag = NewTag("P");
    EXPECT_EQ(THR_Call(TagStep, tag), -1);
    MEM_Free(tag);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(THR_AnyThreads(), 0);
}

TEST_F(ThreadTest, CreateOutOfMemoryReturnsNullSilently)
{
    for (long successes : {0L, 1L}) {  // frame fails, then thread fails
        Tag *tag = NewTag("A");
        MEM_FailAfter(successes);
        EXPECT_EQ(THR_Create(TagStep, tag, nullptr), nullptr);
        MEM_FailAfter(-1);
        EXPECT_STREQ(tag->name, "A");  // argument untouched, still ours
        MEM_Free(tag);
    }
    EXPECT_EQ(THR_AnyThreads(), 0);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(Make("A")->id, 1);
}

TEST_F(ThreadTest, KillOfSomethingNotALiveThreadDoesNothing)
{
    Thread fake{};
    Thread *a = Make("A");
    THR_Kill(&fake);
    THR_Kill(nullptr);
    EXPECT_FALSE(THR_IsAlive(&fake));
    EXPECT_TRUE(THR_IsAlive(a));
    EXPECT_TRUE(g_log.empty());
}

}  // namespace
