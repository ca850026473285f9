/*
 * Checks where an error report ends up and what its text looks like. A report to an ordinary
 * window reaches the ShowLine hook, which records it in g_shown, while a quiet window, one that
 * serves a DDE request, only keeps a result code in ddeResult. Reports made without a window are
 * sent from inside scheduler steps, to see that they reach the window owning the step. Further
 * tests cover placeholder filling, length limits, the system error prefix, the logo's pause and
 * batching. The hooks must be installed before anything is reported, and the fixture does that and
 * resets the shared state for each test.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/thread.h"
#include "core/window.h"

namespace {

// One line as the hook received it. The logo state is stored with it because a report restarts the
// logo before returning, so looking at g_logo afterwards could not show the pause.
struct Shown {
    BrowserWindow *window;
    std::string line;
    int logoWhileShown;
};
// The hooks are plain functions without a context argument, so what they record has to live in
// globals; SetUp clears both before each test.
std::vector<Shown> g_shown;
int g_logo;

int LogoRunning(BrowserWindow *)
{
    return g_logo;
}
void SetLogo(BrowserWindow *, int running)
{
    g_logo = running;
}
// Copies the line into a string, so tests can compare it long after the report has returned.
void ShowLine(BrowserWindow *window, const char *line)
{
    g_shown.push_back({window, line, g_logo});
}

// The expected text of message 20055, which is also what a failed allocation in the scheduler
// reports.
const char kNoMemory[] =
    "Insufficient memory for requested operation.  Close unused applications and try again.";

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown.clear();
        g_logo = 0;
        ErrorHooks hooks{ShowLine};
        ERR_SetHooks(&hooks);
        StatusHooks status{};
        status.setLogo = SetLogo;
        status.logoRunning = LogoRunning;
        PROG_SetHooks(&status);
        THR_Init();
        ERR_Init();
        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        quiet_ = WIN_NewRecord(WIN_KIND_DDE_LOAD);
        ASSERT_TRUE(window_ && quiet_);
    }
    // Runs after a failed ASSERT too, so batching, hooks and an allocation limit left by a test
    // that stopped early do not reach the next one.
    void TearDown() override
    {
        ERR_SetBatching(nullptr, 0);
        THR_Init();
        THR_SetReporter(nullptr);
        WIN_FreeRecord(window_);
        WIN_FreeRecord(quiet_);
        ERR_SetHooks(nullptr);
        PROG_SetHooks(nullptr);
        MEM_FailAfter(-1);
    }

    // Only the texts, in the order shown, so a whole sequence can be compared at once.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Shown &s : g_shown)
            lines.push_back(s.line);
        return lines;
    }

    BrowserWindow *window_ = nullptr;
    // A window of the DDE load kind is quiet from the start, whereas window_ becomes quiet only
    // when a test gives it a nonzero ddeSerial.
    BrowserWindow *quiet_ = nullptr;
};

// The not-found family 20056, 20061 and 20069 gives -3, 20074 gives -4, and ids without a code of
// their own fall back to -16.
TEST_F(ErrorReportTest, QuietWindowsKeepResultCodeInsteadOfShowing)
{
    struct Case {
        int id;
        int code;
    } cases[] = {{20056, -3}, {20061, -3}, {20069, -3}, {20074, -4}, {20055, -16}, {145, -16}};
    for (const Case &c : cases) {
        ERR_Report(quiet_, c.id, "http://a.test/", nullptr);
        EXPECT_EQ(quiet_->ddeResult, c.code) << c.id;
    }

    // A document window serving a DDE request is quiet too; each later
    // error overwrites the code.
    window_->ddeSerial = 7;
    ERR_Report(window_, 20056, "x", nullptr);
    EXPECT_EQ(window_->ddeResult, -3);
    ERR_Report(window_, 20074, "x", nullptr);
    EXPECT_EQ(window_->ddeResult, -4);
    ERR_Report(window_, 20062, "x", nullptr);
    EXPECT_EQ(window_->ddeResult, -16);
    EXPECT_TRUE(g_shown.empty());
}

// The answer to a DDE request is the window's id as long as no error was kept, and the kept
// negative code afterwards. The generic -16 must come through like the specific codes, or a failed
// load would be answered as a success.
TEST_F(ErrorReportTest, DdeAnswerCarriesEveryKeptFailure)
{
    window_->ddeSerial = 3;
    EXPECT_EQ(ERR_DdeResult(window_, window_->id), window_->id);
    ERR_Report(window_, 20062, "x", nullptr);  // a generic failure
    EXPECT_EQ(ERR_DdeResult(window_, window_->id), -16);
    for (int code : {-1, -3, -4}) {
        window_->ddeResult = code;
        EXPECT_EQ(ERR_DdeResult(window_, window_->id), code);
    }
    EXPECT_EQ(ERR_DdeResult(nullptr, 0), 0);
}

// Steps report with no window; the running thread decides where the
// report goes, quiet windows included.
struct StepReport {
    int id;
    char text[32];
};

// The abort state must return before the argument is used, since an aborted step has nothing to
// report. The scheduler passes the address of the argument slot, hence the double pointer.
int ReportingStep(BrowserWindow *, int state, void **argument)
{
    if (state == THR_ABORT)
        return THR_FINISHED;
    auto *report = static_cast<StepReport *>(*argument);
    ERR_Report(nullptr, report->id, report->text, nullptr);
    return THR_FINISHED;
}

// The text should be shorter than 31 characters: strncpy then pads the field with zeros, which
// also ends the string. The ASSERT here leaves only this helper, so the calling test goes on after
// a failure.
void StartReporter(BrowserWindow *owner, int id, const char *text)
{
    auto *report = static_cast<StepReport *>(MEM_Alloc(sizeof(StepReport)));
    report->id = id;
    std::strncpy(report->text, text, sizeof report->text - 1);
    ASSERT_NE(THR_Create(ReportingStep, report, owner), nullptr);
}

TEST_F(ErrorReportTest, WindowlessReportInsideStepGoesToTheStepsWindow)
{
    StartReporter(quiet_, 20056, "gone.test");
    // Runs steps until the scheduler has none left; the report is made inside this loop, not by
    // StartReporter.
    while (THR_RunOnce()) {
    }
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(quiet_->ddeResult, -3);

    StartReporter(window_, 20056, "gone.test");
    while (THR_RunOnce()) {
    }
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].window, window_);
    EXPECT_EQ(g_shown[0].line, "'gone.test' could not be found.");

    // Outside any step there is no window.
    ERR_Report(nullptr, 20055, nullptr, nullptr);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[1].window, nullptr);
    EXPECT_EQ(g_shown[1].line, kNoMemory);
}

// Arms the failure around THR_Call alone, so that the scheduler's own allocation is the one that
// fails. ReportingStep would read through the null argument, so the call has to fail before that
// step can start.
int CallingStep(BrowserWindow *, int state, void **)
{
    if (state == 0) {
        MEM_FailAfter(0);
        THR_Call(ReportingStep, nullptr);
        MEM_FailAfter(-1);
    }
    return THR_FINISHED;
}

TEST_F(ErrorReportTest, SchedulerMemoryFailureReachesTheStepsWindow)
{
    ASSERT_NE(THR_Create(CallingStep, nullptr, window_), nullptr);
    while (THR_RunOnce()) {
    }
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].window, window_);
    EXPECT_EQ(g_shown[0].line, kNoMemory);

    ASSERT_NE(THR_Create(CallingStep, nullptr, quiet_), nullptr);
    while (THR_RunOnce()) {
    }
    // The count is still 1 from the first run: the quiet window got the generic code and no second
    // line.
    EXPECT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(quiet_->ddeResult, -16);
}

// The freed record was of the quiet kind, so a line being shown at all proves that its fields were
// not consulted. The report is shown without a window instead of being lost.
TEST_F(ErrorReportTest, StaleWindowIsNeverUsed)
{
    BrowserWindow *gone = WIN_NewRecord(WIN_KIND_DDE_LOAD);
    ASSERT_NE(gone, nullptr);
    WIN_FreeRecord(gone);
    ERR_Report(gone, 20056, "x", nullptr);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].window, nullptr);
}

TEST_F(ErrorReportTest, TextsFillPlaceholdersInOrder)
{
    struct Case {
        int id;
        const char *first, *second;
        const char *line;
    } cases[] = {
        {20054, "abc", nullptr, "abc"},
        {20054, nullptr, "def", "def"},
        {20054, "ab", "cd", "abcd"},
        {20054, nullptr, nullptr, ""},
        {20056, "http://a.test/", nullptr, "'http://a.test/' could not be found."},
        {20056, nullptr, "only second", "'only second' could not be found."},
        {20056, nullptr, nullptr, "'%s' could not be found."},  // as it stands
        {20057, nullptr, nullptr, "One additional error occurred."},
        // Outside text is only ever copied.
        {20056, "%s%n%x%08lx%%", nullptr, "'%s%n%x%08lx%%' could not be found."},
        {20054, "%s", "%d", "%s%d"},
    };
    // A null argument is skipped and does not use up a placeholder, so a lone second text fills
    // the first one. Inserted text is not scanned again: "%s" and "%d" given to 20054 come out as
    // "%s%d".
    for (const Case &c : cases) {
        g_shown.clear();
        ERR_Report(window_, c.id, c.first, c.second);
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(g_shown[0].line, c.line) << c.id;
        EXPECT_EQ(g_shown[0].window, window_);
    }
}

// Looking up the format overwrites the buffer that the argument points into, so the argument has
// to be saved first; otherwise the quotes would hold the format's own text instead of 'Untitled'.
TEST_F(ErrorReportTest, StringTableTextsAsArgumentsSurviveTheFormatLookup)
{
    // Both live in the string table's one shared buffer.
    ERR_Report(window_, 20056, RES_GetString(20047), nullptr);
    ERR_ShowSystemError(window_, 145, RES_GetString(20046), nullptr);
    ERR_ShowSystemErrorText(window_, RES_GetString(20057));
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[0].line, "'Untitled' could not be found.");
    // Searches for the tail only, because the code in front depends on the last system error,
    // which this test does not set.
    EXPECT_NE(g_shown[1].line.find(" - Cannot register class '(No Document)'."), std::string::npos)
        << g_shown[1].line;
    EXPECT_NE(g_shown[2].line.find(" - One additional error occurred."), std::string::npos)
        << g_shown[2].line;
}

TEST_F(ErrorReportTest, LongTextsAreBounded)
{
    std::string huge(10000, 'y');
    ERR_Report(window_, 20056, huge.c_str(), huge.c_str());
    ERR_Report(window_, 20054, huge.c_str(), huge.c_str());
    ERR_ShowSystemError(window_, 146, huge.c_str(), nullptr);
    ERR_ShowSystemError(window_, 20054, huge.c_str(), huge.c_str());
    ASSERT_EQ(g_shown.size(), 4u);
    EXPECT_EQ(g_shown[0].line.size(), size_t{ERR_TEXT_MAX});
    // The opening quote is still there, so the text is cut at its end and the format's start is
    // kept.
    EXPECT_EQ(g_shown[0].line.substr(0, 2), "'y");
    EXPECT_EQ(g_shown[1].line.size(), size_t{ERR_TEXT_MAX});
    // The system-error form: a prefix of 19 and a message cut to 1023.
    EXPECT_EQ(g_shown[2].line.size(), 19u + 1023u);
    // Message 20054 takes no prefix even in the system error form, so the plain limit applies to
    // it. The prefix length of 19 above is 8 for "ERROR 0x", 8 digits and 3 for " - ".
    EXPECT_EQ(g_shown[3].line.size(), size_t{ERR_TEXT_MAX});
}

// SetLastError must come directly before each call, since any system call in between could replace
// the code. The value is padded to eight lowercase digits: 0x12ab shows as 0x000012ab.
TEST_F(ErrorReportTest, SystemErrorLineStartsWithTheLastErrorCode)
{
    const std::regex prefix("^ERROR 0x[0-9a-f]{8} - ");
    SetLastError(0x12ab);
    ERR_ShowSystemError(window_, 145, "Vantor_Frame", nullptr);
    SetLastError(0xC0000005u);
    ERR_ShowFontError(window_, 12, "Times New Roman");
    SetLastError(5);
    ERR_ShowSystemError(window_, 20054, "already ", "formatted");
    SetLastError(0);
    ERR_ShowSystemErrorText(window_, "Function 'Plan_close' ... %s");
    ASSERT_EQ(g_shown.size(), 4u);
    EXPECT_TRUE(std::regex_search(g_shown[0].line, prefix)) << g_shown[0].line;
    EXPECT_EQ(g_shown[0].line, "ERROR 0x000012ab - Cannot register class 'Vantor_Frame'.");
    EXPECT_EQ(g_shown[1].line, "ERROR 0xc0000005 - Cannot create size 12 'Times New Roman' font.");
    EXPECT_EQ(g_shown[2].line, "already formatted");  // 20054: no code in front
    EXPECT_EQ(g_shown[3].line, "ERROR 0x00000000 - Function 'Plan_close' ... %s");
}

// Texts and numbers arrive in separate arrays, each with its count, so a %d can only draw on the
// numbers and a %s on the texts, whatever their order in the format.
TEST_F(ErrorReportTest, FormatMessageTakesNumbersAndTextsApart)
{
    char buffer[64];
    const char *face[] = {"Arial"};
    long size[] = {-14};
    ERR_FormatMessage(buffer, sizeof buffer, 148, face, 1, size, 1);
    EXPECT_STREQ(buffer, "Cannot create size -14 'Arial' font.");
    // Without its number the placeholder shows as it is; a text never fills it.
    ERR_FormatMessage(buffer, sizeof buffer, 148, face, 1, nullptr, 0);
    EXPECT_STREQ(buffer, "Cannot create size %d 'Arial' font.");
    long count[] = {12};
    ERR_FormatMessage(buffer, sizeof buffer, 20058, nullptr, 0, count, 1);
    EXPECT_STREQ(buffer, "12 additional errors occurred.");

    char tiny[8];
    // The result is the number of characters stored: 8 bytes hold 7 characters and the terminating
    // zero.
    EXPECT_EQ(ERR_FormatMessage(tiny, sizeof tiny, 148, face, 1, size, 1), 7u);
    EXPECT_STREQ(tiny, "Cannot ");
}

// The logo is stopped before the hook runs and started again afterwards, but only if it was
// running; the second half checks that a report does not start an idle logo.
TEST_F(ErrorReportTest, LogoStopsWhileTheLineIsShown)
{
    g_logo = 1;
    ERR_Report(window_, 20055, nullptr, nullptr);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].logoWhileShown, 0);
    EXPECT_EQ(g_logo, 1);

    g_logo = 0;
    ERR_Report(window_, 20055, nullptr, nullptr);
    EXPECT_EQ(g_logo, 0);
}

// While batching is on nothing is shown; turning it off shows the first four lines and then one
// line for the remainder. Seven reports leave 7 - 4 = 3 to count, five leave one and take the
// singular message, and exactly four add no summary.
TEST_F(ErrorReportTest, BatchingShowsFourThenCountsTheRest)
{
    struct Case {
        int reports;
        const char *last;
    } cases[] = {{3, nullptr}, {4, nullptr}, {5, "One additional error occurred."},
                 {7, "3 additional errors occurred."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reports);
        g_shown.clear();
        ERR_SetBatching(window_, 1);
        for (int i = 0; i < c.reports; ++i)
            ERR_Report(window_, 20056, ("u" + std::to_string(i)).c_str(), nullptr);
        EXPECT_TRUE(g_shown.empty());
        ERR_SetBatching(window_, 0);
        std::vector<std::string> want;
        for (int i = 0; i < c.reports && i < 4; ++i)
            want.push_back("'u" + std::to_string(i) + "' could not be found.");
        if (c.last)
            want.push_back(c.last);
        EXPECT_EQ(Lines(), want);
    }

    // Batched texts are cut to 256 characters; quiet windows stay quiet.
    g_shown.clear();
    ERR_SetBatching(window_, 1);
    ERR_Report(window_, 20054, std::string(600, 'z').c_str(), nullptr);
    // Sent in the middle of the batch, this report goes straight to the quiet window's result code
    // and takes no place among the batched lines, which is why just one line appears below.
    ERR_Report(quiet_, 20074, "f", nullptr);
    ERR_SetBatching(window_, 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].line, std::string(256, 'z'));
    EXPECT_EQ(quiet_->ddeResult, -4);
}

TEST(ErrorHelpers, NegatedErrnoAndQuietCodes)
{
    // ERR_NegErrno reads the current errno, so nothing that might change it may stand between
    // these two lines.
    errno = ENOENT;
    EXPECT_EQ(ERR_NegErrno(), -ENOENT);
    EXPECT_EQ(ERR_QuietCode(20061), -3);
    EXPECT_EQ(ERR_QuietCode(20074), -4);
    EXPECT_EQ(ERR_QuietCode(0), -16);
}

}  // namespace
