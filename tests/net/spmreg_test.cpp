// The module host's pure bookkeeping: INI lines, library paths, the section
// read that grows, and the keyword registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "net/httpmsg.h"
#include "net/spmreg.h"

namespace {

// The name and entry are split off before the path is judged, so a refused line still reports
// both, as "NoComma=vexo_Load" does. A line without an equals sign is skipped, and only its return
// code is checked.
TEST(SpmLine, SplitsNameEntryAndPathAndBoundsThem)
{
    struct Case {
        const char *line;
        int how;
        const char *name, *entry, *path;
    };
    const std::string longName(40, 'n');
    const std::string longEntry(80, 'e');
    const std::string longPath(300, 'p');
    // An overlong name or entry is cut and the line still accepted: 40 n's come back as 31 and 80
    // e's as 63. The overlong path in tooLong is refused instead, since a shortened path would
    // name a different file.
    const std::string cut = longName + "=" + longEntry + ",C:\\m.dll";
    const std::string tooLong = "A=e," + longPath;
    const std::string cutName(31, 'n');
    const std::string cutEntry(63, 'e');
    const Case cases[] = {
        {"Virelo=vexo_Load,C:\\evantor\\vexo.dll", SPM_LINE_OK, "Virelo", "vexo_Load",
         "C:\\evantor\\vexo.dll"},
        {"NoComma=vexo_Load", SPM_LINE_REFUSED, "NoComma", "vexo_Load", ""},
        {"Empty=vexo_Load,", SPM_LINE_REFUSED, "Empty", "vexo_Load", ""},
        {"no equals sign", SPM_LINE_SKIP, "", "", ""},
        {cut.c_str(), SPM_LINE_OK, cutName.c_str(), cutEntry.c_str(),
         "C:\\m.dll"},
        {tooLong.c_str(), SPM_LINE_REFUSED, "A", "e", ""},
    };
    for (const Case &c : cases) {
        SpmLine line;
        EXPECT_EQ(SPM_ParseLine(c.line, &line), c.how) << c.line;
        if (c.how == SPM_LINE_SKIP)
            continue;
        EXPECT_STREQ(line.name, c.name) << c.line;
        EXPECT_STREQ(line.entry, c.entry) << c.line;
        if (c.how == SPM_LINE_OK) {
            EXPECT_STREQ(line.path, c.path) << c.line;
        }
    }
}

TEST(SpmLine, PathsAreAbsoluteOrBelowTheProgramDirectory)
{
    struct Case {
        const char *path;
        const char *resolved;  // NULL: refused
    };
    // Only a path component that is exactly ".." is refused, even inside an absolute path, so the
    // directory "..x" passes. "C:vexo.dll" and "\vexo.dll" look rooted but depend on the process's
    // current directory or drive, and are refused too.
    const Case cases[] = {
        {"C:\\mods\\vexo.dll", "C:\\mods\\vexo.dll"},
        {"\\\\server\\share\\vexo.dll", "\\\\server\\share\\vexo.dll"},
        {"vexo.dll", "C:\\evantor\\vexo.dll"},
        {"mods\\vexo.dll", "C:\\evantor\\mods\\vexo.dll"},
        {"..\\vexo.dll", nullptr},
        {"mods\\..\\..\\vexo.dll", nullptr},
        {"C:\\mods\\..\\vexo.dll", nullptr},
        {"C:vexo.dll", nullptr},
        {"\\vexo.dll", nullptr},
        {"", nullptr},
        {"..x\\vexo.dll", "C:\\evantor\\..x\\vexo.dll"},
    };
    for (const Case &c : cases) {
        char out[64];
        const int ok = SPM_ResolvePath(c.path, "C:\\evantor", out, sizeof out);
        EXPECT_EQ(ok != 0, c.resolved != nullptr) << c.path;
        if (ok && c.resolved) {
            EXPECT_STREQ(out, c.resolved) << c.path;
        }
    }
    // The joined path "C:\evantor\vexo.dll" needs 19 characters and a NUL, so 12 bytes must give a
    // refusal and not a cut path.
    char small[12];
    EXPECT_EQ(SPM_ResolvePath("vexo.dll", "C:\\evantor", small, sizeof small), 0);
}

// Stands in for GetPrivateProfileSection: the lines of the text, cut to
// size - 2 when they do not fit.
struct FakeSection {
    std::string text;  // NUL-separated lines, no final empty line
    int reads = 0;
};

// A text of exactly size - 2 bytes fits and returns the same count as a cut one, so the caller
// cannot tell the two apart by the result. The size must be at least 2, or size - 2 wraps around.
size_t ReadFake(void *context, char *buffer, size_t size)
{
    auto *fake = static_cast<FakeSection *>(context);
    ++fake->reads;
    if (fake->text.size() + 2 <= size) {
        std::memcpy(buffer, fake->text.data(), fake->text.size());
        buffer[fake->text.size()] = '\0';
        buffer[fake->text.size() + 1] = '\0';
        return fake->text.size();
    }
    std::memcpy(buffer, fake->text.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

TEST(SpmSection, SectionLongerThanTheFirstBufferIsReadWhole)
{
    for (size_t length : {size_t{10}, size_t{2044}, size_t{2045}, size_t{2046}, size_t{5000}}) {
        FakeSection fake;
        while (fake.text.size() < length)
            fake.text += "Name=entry,C:\\x.dll" + std::string(1, '\0');
        // The loop adds whole 20-byte lines and may overshoot. Resizing gives the exact length,
        // and the NUL put in the last byte keeps the final, possibly shortened, line terminated.
        fake.text.resize(length);
        fake.text.back() = '\0';
        char *section = SPM_ReadSection(ReadFake, &fake);
        ASSERT_NE(section, nullptr);
        // The lines are separated by NULs, so a string comparison would stop after the first one.
        EXPECT_EQ(std::memcmp(section, fake.text.data(), fake.text.size()), 0) << length;
        int expected = 1;  // a length of size - 3 may be cut: read again
        // Mirrors the buffer growing by one step per read. With a step of 2048, length 2044 takes
        // one read, 2045 and 2046 take two, and 5000 takes three.
        for (size_t size = SPM_SECTION_STEP; fake.text.size() + 3 >= size; size += SPM_SECTION_STEP)
            ++expected;
        EXPECT_EQ(fake.reads, expected) << length;
        MEM_Free(section);
    }
    FakeSection fake{"x=y,z", 0};
    MEM_FailAfter(0);
    EXPECT_EQ(SPM_ReadSection(ReadFake, &fake), nullptr);
    // The allocation failure setting outlives the test, so it is switched off again here.
    MEM_FailAfter(-1);
}

class SpmSchemes : public ::testing::Test {
protected:
    // The registry is shared by all tests and refers to a_ and b_. TearDown runs before the
    // fixture is destroyed, so no registration outlives its record.
    void TearDown() override { SPM_FreeSchemes(); }
    static SpmResult Register(SpmRecord *record, const char *keyword, const char *prefix)
    {
        SpmWord block[SPM_REGISTER_WORDS] = {reinterpret_cast<SpmWord>(record),
                                             reinterpret_cast<SpmWord>(keyword),
                                             reinterpret_cast<SpmWord>(prefix)};
        return SPM_RegisterScheme(block);
    }
    void Add(const char *name, const char *value)
    {
        HDR_NewHeader(&response_, name, value);
    }
    HeaderBlock response_ = {};
    SpmRecord a_ = {}, b_ = {};
    ~SpmSchemes() override { HDR_FreeHeaders(response_.firstHeader); }
};

// The order of the response's headers decides first, then the order of registration. "Server"
// matches nothing, and "Virelo" comes before "WWW-Authenticate", so b_ wins although a_ registered
// first. Keywords compare without regard to case.
TEST_F(SpmSchemes, FirstHeaderThatMatchesChoosesInRegistrationOrder)
{
    ASSERT_EQ(Register(&a_, "WWW-Authenticate", "Basic"), SPMH_DONE);
    ASSERT_EQ(Register(&b_, "virelo", nullptr), SPMH_DONE);
    ASSERT_EQ(Register(&a_, "Virelo", nullptr), SPMH_DONE);
    Add("Server", "peer");
    Add("Virelo", "Amount=1");
    Add("WWW-Authenticate", "basic realm=x");
    HeaderNode *match = nullptr;
    // Starts at -1 so that the 0 expected below proves a match writes the report.
    int report = -1;
    EXPECT_EQ(SPM_MatchScheme(-402, &response_, &match, &report), &b_);
    ASSERT_NE(match, nullptr);
    EXPECT_STREQ(match->name, "Virelo");
    EXPECT_EQ(report, 0);
    // Once b is gone, the next registration of the same keyword answers.
    SPM_ForgetSchemes(&b_);
    EXPECT_EQ(SPM_MatchScheme(402, &response_, &match, nullptr), &a_);
    EXPECT_STREQ(match->name, "Virelo");
}

TEST_F(SpmSchemes, PrefixNeedsAValueThatBeginsWithIt)
{
    ASSERT_EQ(Register(&a_, "WWW-Authenticate", "Payment"), SPMH_DONE);
    HeaderNode bare = {nullptr, const_cast<char *>("WWW-Authenticate"), nullptr, nullptr, nullptr};
    // This block and its node live on the stack, so they must never reach HDR_FreeHeaders.
    HeaderBlock response = {&bare, &bare, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    int report = 0;
    EXPECT_EQ(SPM_MatchScheme(401, &response, nullptr, &report), nullptr);
    EXPECT_EQ(report, SPM_TEXT_NO_AUTH);
    // "Pay" is only the beginning of the prefix "Payment", so it does not match.
    Add("WWW-Authenticate", "Pay");
    EXPECT_EQ(SPM_MatchScheme(-402, &response_, nullptr, &report), nullptr);
    EXPECT_EQ(report, SPM_TEXT_NO_PAYMENT);
    EXPECT_EQ(SPM_MatchScheme(0, &response_, nullptr, &report), nullptr);
    EXPECT_EQ(report, 0);
    // The search must go on past the earlier header of the same name whose value failed, and the
    // prefix ignores case as well.
    Add("www-authenticate", "payment realm=\"peer\"");
    EXPECT_EQ(SPM_MatchScheme(402, &response_, nullptr, &report), &a_);
}

TEST_F(SpmSchemes, BadOrFailedRegistrationsKeepNothing)
{
    EXPECT_EQ(SPM_RegisterScheme(nullptr), SPMH_BAD_ARGUMENT);
    EXPECT_EQ(Register(nullptr, "Virelo", nullptr), SPMH_BAD_ARGUMENT);
    EXPECT_EQ(Register(&a_, nullptr, nullptr), SPMH_BAD_ARGUMENT);
    // Lets zero, one or two allocations succeed before the failure, so registration is broken off
    // at three different stages.
    for (long after : {0L, 1L, 2L}) {
        MEM_FailAfter(after);
        EXPECT_EQ(Register(&a_, "Virelo", "id"), SPMH_NO_MEMORY) << after;
        MEM_FailAfter(-1);
    }
    // This header would match the keyword and prefix if any of the failed attempts had left an
    // entry behind.
    Add("Virelo", "id=1");
    EXPECT_EQ(SPM_MatchScheme(0, &response_, nullptr, nullptr), nullptr);
}

}  // namespace
