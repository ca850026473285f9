/*
 * Drives the stack of status frames that a window record carries and checks both the frames and
 * what the outside world is told. The PROG_ calls change the stack and report through a table of
 * hooks; here the hooks are small recorders that write into one global, g_seen, which the tests
 * read back. The fixture clears that record, installs the hooks and creates a fresh window for
 * each test, and takes them down afterwards. Pushes and pops must balance, even for a push that
 * failed, and MEM_FailAfter is used to make pushes fail on purpose.
 */
#include "core/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "core/window.h"

namespace {

// What the window code and the DDE client were told.
struct Seen {
    std::vector<int> meter;            // percents drawn
    std::vector<std::string> notices;  // DDE progress notices
    int lineRedraws = 0;
    int cursorUpdates = 0;
    // Starts at -1, which neither hook reports in these tests, so "never told" can be told apart
    // from "told 0".
    int linkedEnabled = -1;
    int logo = -1;
};
Seen g_seen;

void RedrawLine(BrowserWindow *)
{
    ++g_seen.lineRedraws;
}
void RedrawMeter(BrowserWindow *window)
{
    // Stores the percent the window holds at the moment of the call, so the list is the history of
    // drawn values and not just the last one.
    g_seen.meter.push_back(window->statusPercent);
}
void EnableLinked(BrowserWindow *, HWND, int enable)
{
    g_seen.linkedEnabled = enable;
}
void SetLogo(BrowserWindow *, int running)
{
    g_seen.logo = running;
}
int LogoRunning(BrowserWindow *)
{
    // Answers from the last SetLogo call, so the status code sees its own earlier request. The
    // initial -1 counts as not running.
    return g_seen.logo == 1;
}
void UpdateCursor(BrowserWindow *)
{
    ++g_seen.cursorUpdates;
}
void Begin(BrowserWindow *window, const char *text)
{
    g_seen.notices.push_back(std::string("begin ") + window->progressServer + " " + text);
}
void Range(BrowserWindow *, int range)
{
    g_seen.notices.push_back("range " + std::to_string(range));
}
void End(BrowserWindow *window)
{
    // Reads the server name from the window during the call. The name must therefore still be set
    // when the end notice goes out and may be cleared only afterwards.
    g_seen.notices.push_back(std::string("end ") + window->progressServer);
}

class StatusStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = Seen{};
        StatusHooks hooks{RedrawLine, RedrawMeter, EnableLinked, SetLogo, LogoRunning,
                          UpdateCursor, Begin, Range, End};
        PROG_SetHooks(&hooks);
        w_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(w_, nullptr);
        // The handle is a made-up number. That is enough because the EnableLinked recorder ignores
        // it and no real window is touched.
        PROG_SetLinkedWindow(w_, reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4321)));
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave allocation failures switched on; -1
        // switches them off so that later tests can allocate.
        MEM_FailAfter(-1);
        WIN_FreeRecord(w_);
        PROG_SetHooks(nullptr);
    }
    int Meter() const { return w_->statusPercent; }

    BrowserWindow *w_ = nullptr;
};

TEST_F(StatusStackTest, BusyLevelNeverDropsBelowTheFrameBeneath)
{
    PROG_Push(w_, 3, "Accessing URL: ");
    // The requested level 2 lies below the 3 of the frame beneath, so the new frame gets 3. The
    // text is taken as given.
    PROG_Push(w_, 2, "Loading Images");
    EXPECT_EQ(PROG_GetLevel(w_), 3);
    EXPECT_STREQ(PROG_GetText(w_), "Loading Images");
    PROG_Push(w_, -1, nullptr);  // level and text of the top frame
    EXPECT_EQ(PROG_GetLevel(w_), 3);
    EXPECT_STREQ(PROG_GetText(w_), "Loading Images");
    EXPECT_EQ(w_->statusDepth, 3);
    PROG_Pop(w_);
    PROG_Pop(w_);
    EXPECT_STREQ(PROG_GetText(w_), "Accessing URL: ");
    PROG_Pop(w_);
    EXPECT_EQ(PROG_GetLevel(w_), 0);
    EXPECT_EQ(PROG_GetText(w_), nullptr);

    // On an empty stack there is no level to inherit, and -1 becomes level 1.
    PROG_Push(w_, -1, "background");
    EXPECT_EQ(PROG_GetLevel(w_), 1);
    PROG_Push(w_, 3, "busy");  // a higher level is kept
    EXPECT_EQ(PROG_GetLevel(w_), 3);
    PROG_Pop(w_);
    PROG_Pop(w_);
}

TEST_F(StatusStackTest, PopOnEmptyStackAndNullWindowDoNothing)
{
    // SetUp has already made calls that may reach the hooks. Clearing the record here makes the
    // zero counts below speak for the pop alone.
    g_seen = Seen{};
    PROG_Pop(w_);
    EXPECT_EQ(w_->statusDepth, 0);
    EXPECT_EQ(g_seen.lineRedraws, 0);
    EXPECT_TRUE(g_seen.meter.empty());

    PROG_Push(nullptr, 3, "x");
    PROG_Pop(nullptr);
    PROG_SetText(nullptr, 2, "x");
    PROG_SetLevels(nullptr, 2, 1);
    PROG_SetRange(nullptr, 0, 100, 5);
    PROG_SetPosition(nullptr, 5);
    PROG_Redisplay(nullptr);
    EXPECT_EQ(PROG_GetLevel(nullptr), 0);
    EXPECT_EQ(PROG_MapPosition(nullptr, 7), 0);
}

TEST_F(StatusStackTest, MeterAdvancesOnlyForward)
{
    PROG_Push(w_, 3, "Reading");
    // With a total of 200 over 0..100, position 50 gives 50 * 100 / 200 = 25. Position 40 would
    // give 20, but the meter does not go back, and 900 is held at the end of the range, 100.
    PROG_SetRange(w_, 0, 100, 200);
    EXPECT_EQ(Meter(), 0);
    struct Step {
        int position;
        int meter;
    } steps[] = {{0, 0}, {50, 25}, {40, 25}, {200, 100}, {900, 100}};
    for (const Step &s : steps) {
        PROG_SetPosition(w_, s.position);
        EXPECT_EQ(Meter(), s.meter) << "position " << s.position;
    }
    PROG_Pop(w_);
}

TEST_F(StatusStackTest, NestedRangeStartsWhereTheParentStarts)
{
    PROG_Push(w_, 3, "page");
    PROG_SetRange(w_, 0, 100, 4);
    PROG_Push(w_, -1, "fetch");
    PROG_SetRange(w_, 0, 100, 10);
    EXPECT_EQ(w_->statusTop->low, 0);
    EXPECT_EQ(w_->statusTop->high, 100);
    PROG_Pop(w_);

    PROG_SetRange(w_, 20, 100, 4);
    EXPECT_EQ(Meter(), 20);
    // The child asks for 0..100 but its low end is raised to the parent's 20. Position 5 of 10
    // then maps to 20 + 80 * 5 / 10 = 60.
    PROG_Push(w_, -1, "fetch");
    PROG_SetRange(w_, 0, 100, 10);
    EXPECT_EQ(w_->statusTop->low, 20);
    EXPECT_EQ(w_->statusTop->high, 100);
    EXPECT_EQ(Meter(), 20);
    PROG_SetPosition(w_, 5);
    EXPECT_EQ(Meter(), 60);
    PROG_Pop(w_);
    PROG_Pop(w_);
}

TEST_F(StatusStackTest, RangeArgumentsAreClamped)
{
    PROG_Push(w_, 3, "x");
    struct Case {
        int low, high, total;
        int wantLow, wantHigh, wantTotal;
    } cases[] = {
        {-5, 100, 10, 0, 100, 10},
        {150, 100, 10, 99, 100, 10},  // high below the clamped low
        {30, 20, 10, 30, 100, 10},
        {10, 250, 10, 10, 100, 10},
        {10, 60, 0, 10, 60, 1},
        {10, 60, -3, 10, 60, 1},
    };
    // Low is held within 0..99, so there is room for a higher end: 150 becomes 99. A high end
    // above 100, or below low as in 30..20, becomes 100. A total below 1 becomes 1, which keeps
    // the division in the mapping defined.
    for (const Case &c : cases) {
        PROG_SetRange(w_, c.low, c.high, c.total);
        EXPECT_EQ(w_->statusTop->low, c.wantLow) << c.low << "," << c.high;
        EXPECT_EQ(w_->statusTop->high, c.wantHigh) << c.low << "," << c.high;
        EXPECT_EQ(w_->statusTop->total, c.wantTotal) << c.total;
        EXPECT_EQ(w_->statusTop->position, 0);
    }
    PROG_Pop(w_);
}

// A 32-bit product wraps from about 21 million units on (42 MB at the
// frame's 0..100): large bodies must still map to the right percent.
TEST_F(StatusStackTest, LargeTotalsMapIn64Bits)
{
    // The mapping needs just a frame, so it is tested without a window or a stack. For 25 MB of
    // 100 MB the product 26214400 * 100 is 2621440000, already past the 32-bit signed limit of
    // 2147483647. Results are cut, not rounded: 2147483000 of 2147483647 gives 99.
    StatusFrame frame{};
    frame.low = 0;
    frame.high = 100;
    struct Case {
        int total, position, percent;
    } cases[] = {
        {100 * 1024 * 1024, 25 * 1024 * 1024, 25},
        {100 * 1024 * 1024, 50 * 1024 * 1024, 50},
        {100 * 1024 * 1024, 100 * 1024 * 1024, 100},
        {2147483647, 2147483000, 99},
        {2147483647, 1073741824, 50},
        {2147483647, 2147483647, 100},
    };
    for (const Case &c : cases) {
        frame.total = c.total;
        EXPECT_EQ(PROG_MapPosition(&frame, c.position), c.percent)
            << c.position << " of " << c.total;
    }
    frame.low = 20;
    frame.total = 2147483647;
    EXPECT_EQ(PROG_MapPosition(&frame, 2147483647), 100);
    EXPECT_EQ(PROG_MapPosition(&frame, -5), 20);

    PROG_Push(w_, 3, "big");
    PROG_SetRange(w_, 0, 100, 100 * 1024 * 1024);
    PROG_SetPosition(w_, 60 * 1024 * 1024);
    EXPECT_EQ(Meter(), 60);
    PROG_Pop(w_);
}

TEST_F(StatusStackTest, DdeClientGetsOneBeginAndOneEndForNestedFrames)
{
    // The server must be named before the first push, since that push sends the begin notice.
    // Deeper frames send none, and the pop that empties the stack sends the end and clears the
    // name.
    WIN_SetProgressServer(w_, "CLIENT");
    PROG_Push(w_, 3, "Accessing URL: ");
    PROG_Push(w_, -1, "Connecting");
    PROG_Push(w_, -1, "Reading");
    PROG_Pop(w_);
    PROG_Pop(w_);
    EXPECT_EQ(g_seen.notices, (std::vector<std::string>{"begin CLIENT Accessing URL: ", "range 100"}));
    PROG_Pop(w_);
    EXPECT_EQ(g_seen.notices,
              (std::vector<std::string>{"begin CLIENT Accessing URL: ", "range 100", "end CLIENT"}));
    EXPECT_STREQ(w_->progressServer, "");

    // Without a server no notices follow.
    PROG_Push(w_, 3, "again");
    PROG_Pop(w_);
    EXPECT_EQ(g_seen.notices.size(), 3u);
}

TEST_F(StatusStackTest, RedisplayFollowsTheStack)
{
    // The override is a text shown in place of the frame's own. It survives a push at level 2,
    // while level 3 clears it.
    WIN_SetStatusOverride(w_, "http://example.test/");
    PROG_Push(w_, 2, "Loading Images");
    EXPECT_EQ(g_seen.linkedEnabled, 1);
    EXPECT_EQ(g_seen.logo, 1);
    EXPECT_EQ(Meter(), 0);
    EXPECT_STREQ(w_->statusOverride, "http://example.test/");  // level 2 keeps it

    PROG_Push(w_, 3, "Accessing URL: ");
    EXPECT_STREQ(w_->statusOverride, "");  // busy: the frame's text shows

    WIN_SetStatusOverride(w_, "link");
    // Level -1 leaves the level at 3, so the window is still busy and the override is cleared
    // again. The longer text checks that the frame does not reuse the room of its old, shorter
    // one.
    PROG_SetText(w_, -1, "Reading a much longer status text than before");
    EXPECT_STREQ(PROG_GetText(w_), "Reading a much longer status text than before");
    EXPECT_STREQ(w_->statusOverride, "");

    PROG_Pop(w_);
    PROG_Pop(w_);
    EXPECT_EQ(Meter(), -1);
    EXPECT_EQ(g_seen.linkedEnabled, 0);
    EXPECT_EQ(g_seen.logo, 0);
}

TEST_F(StatusStackTest, LevelChangesAndCursor)
{
    PROG_Push(w_, 3, "page");
    PROG_Push(w_, 3, "images");
    int cursor = g_seen.cursorUpdates;
    PROG_SetLevels(w_, 2, 2);
    EXPECT_EQ(PROG_GetLevel(w_), 2);
    EXPECT_EQ(w_->statusTop->older->busyLevel, 2);
    EXPECT_GT(g_seen.cursorUpdates, cursor);

    // Raising the level through the text call affects the top frame alone; the one beneath stays
    // at the 2 set above.
    PROG_SetText(w_, 3, "busy again");
    EXPECT_EQ(PROG_GetLevel(w_), 3);
    EXPECT_EQ(w_->statusTop->older->busyLevel, 2);
    PROG_Pop(w_);
    PROG_Pop(w_);
}

// A failed push leaves a placeholder: the caller's pop takes it, not the
// frame beneath, and calls meant for the lost frame leave the one beneath
// alone.
TEST_F(StatusStackTest, FailedPushThenPopKeepsTheEnclosingFrame)
{
    for (long successes : {0L, 1L}) {  // the frame, then its text copy
        SCOPED_TRACE(successes);
        PROG_Push(w_, 3, "Accessing URL: ");
        PROG_SetRange(w_, 0, 100, 10);
        PROG_SetPosition(w_, 5);

        // The argument is the number of allocations that still succeed. With 0 the frame itself
        // cannot be made; with 1 the frame is made but its text copy fails, and both must end in
        // the same state.
        MEM_FailAfter(successes);
        EXPECT_EQ(PROG_Push(w_, -1, "Connecting"), -1);
        MEM_FailAfter(-1);
        // The depth counts the placeholder although statusTop still points to the enclosing frame.
        // That difference tells the next pop that it belongs to the lost push.
        EXPECT_EQ(w_->statusDepth, 2);
        EXPECT_STREQ(PROG_GetText(w_), "Accessing URL: ");

        // While the placeholder is on top these three calls have no effect. The total stays 10, so
        // the meter keeps 5 of 10, which is 50.
        PROG_SetText(w_, 1, "lost");
        PROG_SetRange(w_, 0, 100, 1000);
        PROG_SetPosition(w_, 900);
        EXPECT_STREQ(PROG_GetText(w_), "Accessing URL: ");
        EXPECT_EQ(PROG_GetLevel(w_), 3);
        EXPECT_EQ(w_->statusTop->total, 10);
        EXPECT_EQ(Meter(), 50);

        PROG_Pop(w_);  // the failed push's pop
        EXPECT_EQ(w_->statusDepth, 1);
        EXPECT_STREQ(PROG_GetText(w_), "Accessing URL: ");
        EXPECT_EQ(PROG_GetLevel(w_), 3);
        PROG_Pop(w_);
        EXPECT_EQ(w_->statusTop, nullptr);
        EXPECT_EQ(w_->statusDepth, 0);
    }
}

TEST_F(StatusStackTest, FailedPushesInterleavedWithRealOnesPopInOrder)
{
    WIN_SetProgressServer(w_, "CLIENT");
    MEM_FailAfter(0);
    PROG_Push(w_, 3, "A");  // lost on the empty stack: the client still hears begin
    MEM_FailAfter(-1);
    PROG_Push(w_, 3, "B");
    MEM_FailAfter(0);
    PROG_Push(w_, 3, "C");
    MEM_FailAfter(-1);
    PROG_Push(w_, 3, "D");
    // Two real frames, B and D, and two placeholders, A and C, make a depth of 4. Each pop has to
    // know which kind it takes, so the order of the placeholders matters and a bare count of
    // failures would not do.
    EXPECT_EQ(w_->statusDepth, 4);

    PROG_Pop(w_);  // D
    EXPECT_STREQ(PROG_GetText(w_), "B");
    PROG_Pop(w_);  // C, the placeholder
    EXPECT_STREQ(PROG_GetText(w_), "B");
    PROG_Pop(w_);  // B
    EXPECT_EQ(PROG_GetText(w_), nullptr);
    EXPECT_EQ(w_->statusDepth, 1);
    // No real frame is left, but A's placeholder still counts, so the client is not told the end
    // until the depth reaches 0.
    EXPECT_STREQ(w_->progressServer, "CLIENT");
    PROG_Pop(w_);  // A
    EXPECT_EQ(w_->statusDepth, 0);
    EXPECT_EQ(g_seen.notices, (std::vector<std::string>{"begin CLIENT A", "range 100", "end CLIENT"}));
}

TEST_F(StatusStackTest, LinkedButtonFollowsStackWhenNamedLate)
{
    PROG_Push(w_, 3, "x");
    // Wiping the value left by the push proves that the 1 below comes from naming the window.
    g_seen.linkedEnabled = -1;
    PROG_SetLinkedWindow(w_, reinterpret_cast<HWND>(static_cast<INT_PTR>(0x99)));
    EXPECT_EQ(g_seen.linkedEnabled, 1);
    PROG_Pop(w_);
    EXPECT_EQ(g_seen.linkedEnabled, 0);
}

}  // namespace
