#include "core/modal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/status.h"
#include "core/thread.h"
#include "core/window.h"

namespace {

// The request and its dialog's own argument in one heap block, as loads
// make them.
struct DialogBlock {
    ModalDialogRequest request;
    char tag[16];
};

// Argument of the load step that asks for a dialog.
struct Load {
    char tag[16];
    int result;
};

std::vector<std::string> g_log;              // dialogs run, loads ended
std::vector<ModalDialogRequest *> g_posted;  // what reached the application window
std::vector<int> g_enabled;                  // enableWindows calls
std::vector<std::string> g_errors;
int g_postResult;
int g_logo;
// Run by the dialog routine before it logs, to act while the dialog is up.
void (*g_duringDialog)(const char *tag);

void Dialog(void *argument)
{
    const char *tag = static_cast<const char *>(argument);
    if (g_duringDialog)
        g_duringDialog(tag);
    g_log.push_back(std::string("dialog ") + tag + " logo " + std::to_string(g_logo));
}

int LoadStep(BrowserWindow *, int state, void **argument)
{
    auto *load = static_cast<Load *>(*argument);
    if (state == 0) {
        auto *block = static_cast<DialogBlock *>(MEM_Alloc(sizeof(DialogBlock)));
        if (!block)
            return THR_FINISHED;
        std::memcpy(block->tag, load->tag, sizeof block->tag);
        block->request.result = &load->result;
        block->request.routine = Dialog;
        block->request.argument = block->tag;
        block->request.statusText = "Processing Server Response";
        if (THR_Call(LOCK_ModalDialogStep, block) < 0) {
            MEM_Free(block);
            return THR_FINISHED;
        }
        return 1;
    }
    if (state == 1)
        g_log.push_back(std::string("end ") + load->tag + " " + std::to_string(load->result));
    return THR_FINISHED;
}

// Another thread of a window (an image fetch): counts its turns.
int g_siblingTurns;
int SiblingStep(BrowserWindow *, int state, void **)
{
    if (state == THR_ABORT)
        return THR_FINISHED;
    ++g_siblingTurns;
    return 1;
}

int Post(ModalDialogRequest *request)
{
    g_posted.push_back(request);
    return g_postResult;
}
void EnableWindows(int enable)
{
    g_enabled.push_back(enable);
}
void SetLogo(BrowserWindow *, int running)
{
    g_logo = running;
}
int LogoRunning(BrowserWindow *)
{
    return g_logo;
}
void ShowLine(BrowserWindow *, const char *line)
{
    g_errors.push_back(line);
}

class ModalLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_posted.clear();
        g_enabled.clear();
        g_errors.clear();
        g_postResult = 1;
        g_logo = 0;
        g_siblingTurns = 0;
        g_duringDialog = nullptr;
        THR_Init();
        ERR_Init();
        ErrorHooks errors{ShowLine};
        ERR_SetHooks(&errors);
        StatusHooks status{};
        status.setLogo = SetLogo;
        status.logoRunning = LogoRunning;
        PROG_SetHooks(&status);
        ModalHooks hooks{Post, EnableWindows};
        LOCK_SetHooks(&hooks);
        LOCK_Init(LOCK_Program());
        for (BrowserWindow *&w : w_) {
            w = WIN_NewRecord(WIN_KIND_DOCUMENT);
            ASSERT_NE(w, nullptr);
        }
    }
    void TearDown() override
    {
        MEM_FailAfter(-1);
        for (BrowserWindow *w : w_) {
            THR_KillOwner(w);
            WIN_FreeRecord(w);
        }
        THR_Init();
        THR_SetReporter(nullptr);
        LOCK_Init(LOCK_Program());
        LOCK_SetHooks(nullptr);
        LOCK_SetDialogWindow(nullptr);
        PROG_SetHooks(nullptr);
        ERR_SetHooks(nullptr);
    }

    Thread *Start(BrowserWindow *owner, const char *tag)
    {
        auto *load = static_cast<Load *>(MEM_Alloc(sizeof(Load)));
        std::strncpy(load->tag, tag, sizeof load->tag - 1);
        Thread *thread = THR_Create(LoadStep, load, owner);
        EXPECT_NE(thread, nullptr);
        return thread;
    }
    static void RunAll()
    {
        for (int i = 0; i < 1000 && THR_RunOnce(); ++i) {
        }
    }
    static const char *Tag(const ModalDialogRequest *request)
    {
        return reinterpret_cast<const DialogBlock *>(request)->tag;
    }
    // Runs the latest posted dialog as the application window would.
    static void RunLatestDialog()
    {
        ASSERT_FALSE(g_posted.empty());
        EXPECT_EQ(LOCK_RunPostedDialog(g_posted.back()), 1);
    }

    BrowserWindow *w_[3] = {};
};

TEST_F(ModalLockTest, TwoWindowsTakeTurns)
{
    Start(w_[0], "a");
    RunAll();
    Start(w_[1], "b");
    RunAll();
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_STREQ(Tag(g_posted[0]), "a");
    EXPECT_EQ(g_posted[0]->owner, w_[0]);
    EXPECT_STREQ(PROG_GetText(w_[0]), "Processing Server Response");
    EXPECT_STREQ(PROG_GetText(w_[1]), "Waiting on Modal Dialog Semaphore");
    EXPECT_EQ(PROG_GetLevel(w_[1]), 1);
    EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 1);

    // A user-interface dialog is refused while a load holds the lock.
    EXPECT_EQ(LOCK_TryAcquire(LOCK_Program()), 0);

    RunLatestDialog();
    EXPECT_EQ(g_enabled, (std::vector<int>{0, 1}));
    RunAll();
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_STREQ(Tag(g_posted[1]), "b");
    RunLatestDialog();
    RunAll();

    EXPECT_EQ(g_log, (std::vector<std::string>{"dialog a logo 0", "end a 1", "dialog b logo 0",
                                               "end b 1"}));
    EXPECT_EQ(w_[0]->statusDepth, 0);
    EXPECT_EQ(w_[1]->statusDepth, 0);
    EXPECT_FALSE(THR_AnyThreads());
    // Released with nobody waiting: free again.
    EXPECT_EQ(LOCK_TryAcquire(LOCK_Program()), 1);
    LOCK_Release(LOCK_Program());
    EXPECT_EQ(LOCK_Program()->locked, 0);
}

// Parallel image fetches of one window each meet a question: the waiters
// must neither block the holder nor take the lock on a wake meant for the
// window, and they are served in order of arrival, a load that arrives
// while the first dialog is up included.
TEST_F(ModalLockTest, WaitersOfOneWindowQueueInArrivalOrder)
{
    Start(w_[0], "a");
    RunAll();
    Start(w_[0], "b");
    RunAll();
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_STREQ(Tag(g_posted[0]), "a");
    EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 1);

    // A wake for the whole window is not the hand-over.
    THR_UnblockOwner(w_[0]);
    RunAll();
    EXPECT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 1);

    // Idle stepping while the dialog is up lets a third load queue.
    g_duringDialog = [](const char *tag) {
        if (std::strcmp(tag, "a") != 0)
            return;
        auto *load = static_cast<Load *>(MEM_Alloc(sizeof(Load)));
        std::strcpy(load->tag, "c");
        THR_Create(LoadStep, load, WIN_FirstRecord()->next->next);
        RunAll();
    };
    ASSERT_EQ(WIN_FirstRecord()->next->next, w_[0]);
    RunLatestDialog();
    EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 2);
    for (const char *next : {"b", "c"}) {
        RunAll();
        ASSERT_EQ(std::string(Tag(g_posted.back())), next);
        RunLatestDialog();
    }
    RunAll();
    // The third load's status push restarted the logo while dialog a was up.
    EXPECT_EQ(g_log, (std::vector<std::string>{"dialog a logo 1", "end a 1", "dialog b logo 0",
                                               "end b 1", "dialog c logo 0", "end c 1"}));
    EXPECT_EQ(g_posted.size(), 3u);
    EXPECT_EQ(w_[0]->statusDepth, 0);
    EXPECT_EQ(LOCK_Program()->locked, 0);
}

TEST_F(ModalLockTest, AbortedWaiterLeavesTheQueue)
{
    Start(w_[0], "a");
    RunAll();
    Thread *b = Start(w_[1], "b");
    RunAll();
    Start(w_[2], "c");
    RunAll();
    EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 2);
    EXPECT_EQ(w_[1]->statusDepth, 2 - 1);  // the waiting text only

    THR_Kill(b);
    EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 1);
    EXPECT_EQ(w_[1]->statusDepth, 0);

    RunLatestDialog();
    RunAll();
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_STREQ(Tag(g_posted[1]), "c");
    RunLatestDialog();
    RunAll();
    EXPECT_EQ(g_log, (std::vector<std::string>{"dialog a logo 0", "end a 1", "dialog c logo 0",
                                               "end c 1"}));
    EXPECT_EQ(LOCK_Program()->locked, 0);
}

TEST_F(ModalLockTest, AbortAfterPostingWithdrawsTheRequest)
{
    Thread *a = Start(w_[0], "a");
    THR_Create(SiblingStep, nullptr, w_[0]);
    RunAll();
    Start(w_[1], "b");
    RunAll();
    ASSERT_EQ(g_posted.size(), 1u);
    ModalDialogRequest *stale = g_posted[0];
    int turns = g_siblingTurns;
    RunAll();
    EXPECT_EQ(g_siblingTurns, turns);  // the window waits for its dialog

    THR_Kill(a);
    EXPECT_EQ(LOCK_RunPostedDialog(stale), 0);  // the late message acts on nothing
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(g_enabled.empty());
    EXPECT_EQ(w_[0]->statusDepth, 0);

    // The lock went to the next waiter, and the window's other thread runs.
    for (int i = 0; i < 4; ++i)
        THR_RunOnce();
    EXPECT_GT(g_siblingTurns, turns);
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_STREQ(Tag(g_posted[1]), "b");
    RunLatestDialog();
    THR_KillOwner(w_[0]);
    RunAll();
    EXPECT_EQ(g_log, (std::vector<std::string>{"dialog b logo 0", "end b 1"}));
    EXPECT_EQ(LOCK_Program()->locked, 0);
}

TEST_F(ModalLockTest, AbortWhileTheDialogRunsKeepsTheRequestUntilItEnds)
{
    static Thread *s_a;
    s_a = Start(w_[0], "a");
    RunAll();
    Start(w_[1], "b");
    RunAll();
    g_duringDialog = [](const char *tag) {
        if (std::strcmp(tag, "a") == 0) {
            THR_Kill(s_a);  // the window is closed while its question is up
            EXPECT_EQ(LOCK_Program()->locked, 1);
            EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 1);
        }
    };
    RunLatestDialog();  // the routine's argument is still there to log
    EXPECT_EQ(g_log, std::vector<std::string>{"dialog a logo 0"});
    RunAll();
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_STREQ(Tag(g_posted[1]), "b");
    RunLatestDialog();
    RunAll();
    EXPECT_EQ(g_log.back(), "end b 1");
    EXPECT_EQ(w_[0]->statusDepth, 0);
    EXPECT_EQ(LOCK_Program()->locked, 0);
}

// Every allocation between the dialog step's start and the wait's queue
// node, failed in turn: the load is refused, its status popped, and it is
// not left in the queue.
TEST_F(ModalLockTest, WaiterThatRunsOutOfMemoryIsRefusedAndPopsItsStatus)
{
    Start(w_[0], "a");
    RunAll();
    ASSERT_EQ(g_posted.size(), 1u);
    for (long successes = 0;; ++successes) {
        SCOPED_TRACE(successes);
        g_log.clear();
        g_errors.clear();
        Thread *b = Start(w_[1], "b");
        THR_RunOnce();  // the load step pushes the dialog step
        MEM_FailAfter(successes);
        THR_RunOnce();  // dialog step, state 0
        THR_RunOnce();  // wait step, state 0 (or the load's end)
        bool injected = MEM_InjectedFailures() > 0;
        MEM_FailAfter(-1);
        RunAll();
        if (!injected) {
            EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 1);
            THR_Kill(b);
            break;
        }
        EXPECT_EQ(g_log, std::vector<std::string>{"end b -1"});
        EXPECT_EQ(w_[1]->statusDepth, 0);
        EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 0);
        EXPECT_EQ(g_posted.size(), 1u);
        EXPECT_FALSE(THR_IsAlive(b));
    }
    EXPECT_EQ(LOCK_QueueLength(LOCK_Program()), 0);
    RunLatestDialog();
    RunAll();
    EXPECT_EQ(LOCK_Program()->locked, 0);
}

TEST_F(ModalLockTest, ClosingUserInterfaceDialogHandsTheLockToTheWaitingLoad)
{
    ASSERT_EQ(LOCK_TryAcquire(LOCK_Program()), 1);  // Preferences opens
    Start(w_[0], "a");
    RunAll();
    EXPECT_TRUE(g_posted.empty());
    EXPECT_STREQ(PROG_GetText(w_[0]), "Waiting on Modal Dialog Semaphore");

    LOCK_Release(LOCK_Program());  // Preferences closes
    EXPECT_EQ(LOCK_Program()->locked, 1);
    RunAll();
    ASSERT_EQ(g_posted.size(), 1u);
    RunLatestDialog();
    RunAll();
    EXPECT_EQ(g_log.back(), "end a 1");
    EXPECT_EQ(LOCK_Program()->locked, 0);
    EXPECT_EQ(LOCK_TryAcquire(nullptr), 0);
    LOCK_Release(nullptr);
}

TEST_F(ModalLockTest, UnpostableDialogIsRefusedAndFreesTheLock)
{
    g_postResult = 0;
    THR_Create(SiblingStep, nullptr, w_[0]);
    Start(w_[0], "a");
    RunAll();  // bounded: the sibling always runs
    EXPECT_EQ(g_log, std::vector<std::string>{"end a -1"});
    EXPECT_EQ(LOCK_Program()->locked, 0);
    EXPECT_EQ(w_[0]->statusDepth, 0);
    int turns = g_siblingTurns;
    THR_RunOnce();
    EXPECT_GT(g_siblingTurns, turns);
}

TEST_F(ModalLockTest, DialogRunsWithLogoStoppedAndWindowsDisabled)
{
    g_logo = 1;
    Start(w_[0], "a");
    RunAll();
    RunLatestDialog();
    EXPECT_EQ(g_log, std::vector<std::string>{"dialog a logo 0"});
    EXPECT_EQ(g_logo, 1);
    EXPECT_EQ(g_enabled, (std::vector<int>{0, 1}));
    EXPECT_EQ(LOCK_RunPostedDialog(g_posted.back()), 0);  // a repeated message
    EXPECT_EQ(LOCK_RunPostedDialog(nullptr), 0);
    RunAll();
    EXPECT_EQ(g_log.back(), "end a 1");
}

// Without a posting routine the request goes to the application window as
// message 1325.
LRESULT CALLBACK AppProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == LOCK_DIALOG_MESSAGE) {
        LOCK_RunPostedDialog(reinterpret_cast<ModalDialogRequest *>(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(ModalLockTest, PostsToTheApplicationWindow)
{
    WNDCLASSA cls{};
    cls.lpfnWndProc = AppProc;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "ModalTest_Hidden";
    RegisterClassA(&cls);
    HWND app = CreateWindowA("ModalTest_Hidden", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             cls.hInstance, nullptr);
    ASSERT_NE(app, nullptr);
    ModalHooks hooks{nullptr, EnableWindows};
    LOCK_SetHooks(&hooks);
    LOCK_SetDialogWindow(app);

    Start(w_[0], "a");
    for (int i = 0; i < 200 && g_log.size() < 2; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        THR_RunOnce();
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"dialog a logo 0", "end a 1"}));
    DestroyWindow(app);
    UnregisterClassA("ModalTest_Hidden", cls.hInstance);
}

}  // namespace
