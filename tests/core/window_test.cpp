/*
 * Exercises window records through their public calls, with the creation of requests and the
 * display of error lines replaced by hooks that note their calls in globals. The fixture clears
 * those globals and installs the hooks before each test. Records made through Make are remembered
 * in made_ and freed in TearDown while the hooks are still in place. A test that wants to free
 * such a record earlier has to use Free, or TearDown would free it a second time. Memory failures
 * are injected with MEM_FailAfter, which counts allocations down until one fails; -1 switches it
 * off again.
 */
#include "core/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/status.h"
#include "core/thread.h"

namespace {

// Requests are opaque to the window record; the stand-in makes small heap
// blocks so that they take part in injected memory failures.
struct FakeRequest {
    // The role NewRequest was called with, so a test can tell which request ended up in which
    // pointer of the record.
    int role;
};

// These are globals because the hooks are plain functions with nowhere to keep state. SetUp resets
// them; equal counts of made and freed requests mean that none leaked.
int g_requestsMade;
int g_requestsFreed;
std::vector<int> g_roles;
std::vector<std::string> g_lines;
std::vector<int> g_closed;

// Counts a request only once its block exists, so g_requestsMade is exactly the number that has to
// come back through FreeRequest. Under injected failure it returns null, which WIN_NewRecord must
// treat as a failed record.
Request *NewRequest(BrowserWindow *, int role)
{
    auto *request = static_cast<FakeRequest *>(MEM_Alloc(sizeof(FakeRequest)));
    if (!request)
        return nullptr;
    request->role = role;
    ++g_requestsMade;
    g_roles.push_back(role);
    // The block is not a real Request. Code under test may only carry the pointer around, and the
    // tests cast it back to FakeRequest before reading it.
    return reinterpret_cast<Request *>(request);
}

// Counts before it frees, and counts a null pointer too, so cleanup that passed requests it never
// got would upset the balance with g_requestsMade.
void FreeRequest(Request *request)
{
    ++g_requestsFreed;
    MEM_Free(request);
}

void ShowLine(BrowserWindow *, const char *line)
{
    g_lines.push_back(line);
}

// Each Kind gives a function of its own that records its number, so g_closed shows which
// registered slot was called, how often and in what order.
template <int Kind>
void Closer(KeptConnection *connection)
{
    g_closed.push_back(Kind);
    // Kind 0 marks an empty connection, for which WIN_CloseKeptConnection calls no closer.
    connection->kind = 0;
}

class WindowRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_requestsMade = g_requestsFreed = 0;
        g_roles.clear();
        g_lines.clear();
        g_closed.clear();
        WindowHooks hooks{NewRequest, FreeRequest};
        WIN_SetHooks(&hooks);
        ErrorHooks errors{ShowLine};
        ERR_SetHooks(&errors);
        ERR_Init();
    }
    void TearDown() override
    {
        // Injection goes off first, so the cleanup below runs with ordinary memory however the
        // test ended.
        MEM_FailAfter(-1);
        // Records go before the hooks do, because their requests came from NewRequest and must
        // return through FreeRequest.
        for (BrowserWindow *record : made_)
            WIN_FreeRecord(record);
        WIN_SetHooks(nullptr);
        ERR_SetHooks(nullptr);
        // Closers outlive a test, so the four slots are emptied here and a later test cannot reach
        // a Closer by surprise.
        for (int kind = 1; kind <= 4; ++kind)
            WIN_SetKeptConnectionCloser(kind, nullptr);
    }

    BrowserWindow *Make(int kind)
    {
        BrowserWindow *record = WIN_NewRecord(kind);
        if (record)
            made_.push_back(record);
        return record;
    }
    void Free(BrowserWindow *record)
    {
        // Forgotten before it is freed, so TearDown does not see it. A record that is not in made_
        // leaves the vector as it is.
        made_.erase(std::remove(made_.begin(), made_.end(), record), made_.end());
        WIN_FreeRecord(record);
    }

    // Records TearDown still has to free. Each test gets a new fixture object, so this starts
    // empty.
    std::vector<BrowserWindow *> made_;
};

TEST_F(WindowRecordTest, DocumentWindowsNumberedAndWindowlessRecordsNot)
{
    BrowserWindow *first = Make(WIN_KIND_DOCUMENT);
    BrowserWindow *windowless = Make(WIN_KIND_DDE_LOAD);
    BrowserWindow *second = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(first && windowless && second);
    // Only a lower bound, since earlier tests in the same process may have used up numbers. What
    // counts below is the difference of one.
    EXPECT_GE(first->id, 1);
    EXPECT_EQ(windowless->id, 0);
    EXPECT_EQ(second->id, first->id + 1);  // the kind-4 record took no number

    // Newest first.
    EXPECT_EQ(WIN_FirstRecord(), second);
    EXPECT_EQ(second->next, windowless);
    EXPECT_EQ(windowless->next, first);
}

TEST_F(WindowRecordTest, NewRecordIsMarkedAndStartsWithoutMeterOrMenuElement)
{
    BrowserWindow *record = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, WIN_KIND_DOCUMENT);
    EXPECT_EQ(record->magic, WIN_MAGIC_LIVE);
    // "None" is -1 in these two fields, so a record that is merely zero-filled would not pass.
    EXPECT_EQ(record->statusPercent, -1);
    EXPECT_EQ(record->menuElement, -1);
    EXPECT_EQ(record->document, nullptr);
    EXPECT_EQ(record->kept.kind, 0);
    EXPECT_NE(record->documentCache.buckets, nullptr);
    EXPECT_NE(record->history, nullptr);
}

TEST_F(WindowRecordTest, KindsOneAndFourGetTheirThreeRequests)
{
    BrowserWindow *document = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(document);
    EXPECT_EQ(reinterpret_cast<FakeRequest *>(document->pageRequest)->role, WIN_REQUEST_PAGE);
    EXPECT_EQ(reinterpret_cast<FakeRequest *>(document->postRequest)->role, WIN_REQUEST_POST);
    EXPECT_EQ(reinterpret_cast<FakeRequest *>(document->inlineRequest)->role, WIN_REQUEST_INLINE);

    BrowserWindow *windowless = Make(WIN_KIND_DDE_LOAD);
    ASSERT_TRUE(windowless);
    EXPECT_NE(windowless->pageRequest, nullptr);
    EXPECT_EQ(g_requestsMade, 6);

    // Any other kind is a bare record.
    BrowserWindow *other = Make(2);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->pageRequest, nullptr);
    EXPECT_EQ(other->history, nullptr);
    EXPECT_EQ(other->id, 0);
    EXPECT_EQ(g_requestsMade, 6);

    // Freed by hand so that the count can be read before TearDown. The kind 2 record stays for
    // TearDown and had no requests to add: 3 + 3 = 6.
    Free(document);
    Free(windowless);
    EXPECT_EQ(g_requestsFreed, 6);
}

TEST_F(WindowRecordTest, WithoutNetworkEngineRecordHasNoRequests)
{
    // Having no hook is not a failure: the record is made with null requests, whereas a hook that
    // returns null makes the whole call fail.
    WIN_SetHooks(nullptr);
    BrowserWindow *record = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pageRequest, nullptr);
    EXPECT_NE(record->history, nullptr);
}

// Every allocation WIN_NewRecord makes, failed in turn: each failure
// reports 20055, leaves the list alone and gives back what was made.
TEST_F(WindowRecordTest, MemoryFailureAtEveryStepReportsAndFreesEverything)
{
    for (int kind : {static_cast<int>(WIN_KIND_DOCUMENT), static_cast<int>(WIN_KIND_DDE_LOAD)}) {
        int failures = 0;
        // Round 0 fails the first allocation, round 1 the second, and so on until a round gets
        // through without an injected failure. The number of allocations is therefore not written
        // down here.
        for (long successes = 0;; ++successes) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", failing after " +
                         std::to_string(successes));
            g_lines.clear();
            g_requestsMade = g_requestsFreed = 0;
            // Read anew each round, because the record kept from the first kind is still in the
            // list while the second is tried.
            BrowserWindow *head = WIN_FirstRecord();
            MEM_FailAfter(successes);
            BrowserWindow *record = WIN_NewRecord(kind);
            bool injected = MEM_InjectedFailures() > 0;
            MEM_FailAfter(-1);
            if (!injected) {
                ASSERT_NE(record, nullptr);
                // Made without Make, so it is entered by hand for TearDown.
                made_.push_back(record);
                break;
            }
            ++failures;
            EXPECT_EQ(record, nullptr);
            EXPECT_EQ(WIN_FirstRecord(), head);
            // Holds at each step: both are 0 when the failure comes before the first request, and
            // equal when some were already made.
            EXPECT_EQ(g_requestsFreed, g_requestsMade);
            ASSERT_EQ(g_lines.size(), 1u);
            EXPECT_EQ(g_lines[0],
                      "Insufficient memory for requested operation.  Close unused applications "
                      "and try again.");
        }
        // Without a floor, a loop that ended in its first round would pass with nothing tested.
        EXPECT_GE(failures, 6);  // record, cache (3 blocks), three requests, list
    }
}

TEST_F(WindowRecordTest, FailedDocumentWindowDoesNotUseUpAnId)
{
    BrowserWindow *first = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(first);
    // Two allocations succeed and the third fails, so the call breaks off partway. If first has
    // number n, second must still get n + 1 and not n + 2.
    MEM_FailAfter(2);
    EXPECT_EQ(WIN_NewRecord(WIN_KIND_DOCUMENT), nullptr);
    MEM_FailAfter(-1);
    BrowserWindow *second = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, first->id + 1);
}

TEST_F(WindowRecordTest, MembershipTellsStalePointersWithoutReadingThem)
{
    BrowserWindow *a = Make(WIN_KIND_DOCUMENT);
    BrowserWindow *b = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(WIN_IsLive(a));
    EXPECT_TRUE(WIN_IsLive(b));
    EXPECT_FALSE(WIN_IsLive(nullptr));

    // Readable memory of the right type that was never linked: being in the list decides, not
    // being a valid object.
    BrowserWindow onStack{};
    EXPECT_FALSE(WIN_IsLive(&onStack));

    const BrowserWindow *stale = a;
    Free(a);
    // Asked before another record is made, since a new one could get the same address and make the
    // old pointer look live again.
    EXPECT_FALSE(WIN_IsLive(stale));
    EXPECT_TRUE(WIN_IsLive(b));
    EXPECT_EQ(WIN_FirstRecord(), b);
    EXPECT_EQ(b->next, nullptr);
}

TEST_F(WindowRecordTest, OnlyDocumentWindowQuery)
{
    BrowserWindow *document = Make(WIN_KIND_DOCUMENT);
    BrowserWindow *windowless = Make(WIN_KIND_DDE_LOAD);
    ASSERT_TRUE(document && windowless);
    EXPECT_TRUE(WIN_IsOnlyDocumentWindow(document));
    EXPECT_FALSE(WIN_IsOnlyDocumentWindow(windowless));

    BrowserWindow *second = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(second);
    EXPECT_FALSE(WIN_IsOnlyDocumentWindow(document));
    EXPECT_FALSE(WIN_IsOnlyDocumentWindow(second));

    // The record stays in made_, so TearDown hands WIN_FreeRecord one that has already left the
    // list.
    WIN_Unlink(second);  // an unlinked record is no longer a window of the list
    EXPECT_TRUE(WIN_IsOnlyDocumentWindow(document));
    EXPECT_FALSE(WIN_IsOnlyDocumentWindow(second));
    EXPECT_FALSE(WIN_IsOnlyDocumentWindow(nullptr));
}

TEST_F(WindowRecordTest, FixedTextFieldsTakeBoundedCopies)
{
    BrowserWindow *record = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(record);
    std::string longText(2000, 'x');

    // One row for each field: how to set it, how to read it, and the size of its array. The
    // lambdas capture nothing, so they convert to plain function pointers.
    struct Field {
        void (*set)(BrowserWindow *, const char *);
        const char *(*get)(const BrowserWindow *);
        size_t size;
    } fields[] = {
        {WIN_SetStatusOverride, [](const BrowserWindow *w) -> const char * { return w->statusOverride; },
         sizeof record->statusOverride},
        {WIN_SetFindText, [](const BrowserWindow *w) -> const char * { return w->findText; },
         sizeof record->findText},
        {WIN_SetProgressServer, [](const BrowserWindow *w) -> const char * { return w->progressServer; },
         sizeof record->progressServer},
    };
    uint32_t magic = record->magic;
    for (const Field &field : fields) {
        field.set(record, longText.c_str());
        // The last byte is for the terminator, so 2000 characters are cut to 255, 515 and 49.
        EXPECT_EQ(std::strlen(field.get(record)), field.size - 1);
        field.set(record, "short");
        EXPECT_STREQ(field.get(record), "short");
        // Null clears the field; "short" from the step before must be gone.
        field.set(record, nullptr);
        EXPECT_STREQ(field.get(record), "");
    }
    EXPECT_EQ(record->magic, magic);
    EXPECT_EQ(record->menuElement, -1);  // the fields after them are untouched
    EXPECT_EQ(record->findMatchCase, 0);
    EXPECT_EQ(sizeof record->statusOverride, 256u);
    EXPECT_EQ(sizeof record->findText, 516u);
    EXPECT_EQ(sizeof record->progressServer, 50u);
}

TEST_F(WindowRecordTest, KeptConnectionClosedByTheRoutineOfItsKind)
{
    WIN_SetKeptConnectionCloser(1, Closer<1>);
    WIN_SetKeptConnectionCloser(2, Closer<2>);
    WIN_SetKeptConnectionCloser(3, Closer<3>);
    WIN_SetKeptConnectionCloser(4, Closer<4>);
    // Any non-null address will do. It must be null afterwards for every kind, also for those
    // without a closer, and Closer itself never touches it.
    auto *buffers = reinterpret_cast<InputBuffer *>(&g_closed);  // only compared

    // Kinds 0, 5 and -1 lie outside the four registered slots, so no closer may run for them.
    struct Case {
        int kind;
        std::vector<int> closed;
    } cases[] = {{0, {}}, {1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}, {5, {}}, {-1, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        g_closed.clear();
        KeptConnection connection{};
        connection.kind = c.kind;
        connection.buffers = buffers;
        WIN_CloseKeptConnection(&connection);
        EXPECT_EQ(g_closed, c.closed);
        EXPECT_EQ(connection.buffers, nullptr);
    }
    WIN_CloseKeptConnection(nullptr);
}

TEST_F(WindowRecordTest, FreeingRecordClosesItsConnectionAndDropsLeftoverStatus)
{
    // The 4 is only the mark to look for in g_closed.
    WIN_SetKeptConnectionCloser(WIN_KEPT_HTTP, Closer<4>);
    BrowserWindow *record = Make(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(record);
    record->kept.kind = WIN_KEPT_HTTP;
    // Two entries are left in place on purpose, so the free has to deal with a record whose status
    // was never taken back.
    PROG_Push(record, 3, "Accessing URL: ");
    PROG_Push(record, 2, "Loading Images");
    Free(record);
    EXPECT_EQ(g_closed, std::vector<int>{4});
    EXPECT_EQ(g_requestsFreed, 3);
}

}  // namespace
