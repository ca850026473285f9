// The in-memory profile reader against the rules it copies; on Windows each
// case is also asked of the system's own profile calls on the same file.
#include "core/inifile.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Entry order matters to the cases below. DUP repeats dup and [main] repeats [Main], and in both
// pairs the first one answers. [Broken lacks its closing bracket, while [Two]] is looked up as
// Two], with the inner bracket kept in the name.
const char kText[] =
    "top=before any section\r\n"
    "[Main]\r\n"
    "Home Page=http://example.org/\r\n"
    "  Spaced Key   =   spaced value   \r\n"
    "quoted=\"  kept blanks  \"\r\n"
    "single='one'\r\n"
    "lone=\"\r\n"
    "pair=\"\"\r\n"
    "mixed=\"open'\r\n"
    "empty=\r\n"
    "noequals\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "eq=a=b\r\n"
    "number=42\r\n"
    "negative=-17\r\n"
    "hex=0x1F\r\n"
    "octal=0o17\r\n"
    "binary=0b101\r\n"
    "trailing=12abc\r\n"
    "word=abc\r\n"
    "spacednumber=  +8 \r\n"
    "quotednumber=\"5\"\r\n"
    "huge=99999999999\r\n"
    "inner=\"a\"b\"\r\n"
    "\ttabbed\t=\tv\t\r\n"
    "; a comment=not a key\r\n"
    "[ Spaced ]\r\n"
    "k=in spaced\r\n"
    "[main]\r\n"
    "later=in the second Main\r\n"
    "[Broken\r\n"
    "[Two]]\r\n"
    "x=in two]\n"
    "\x1a\n";

// size is the capacity handed to the reader, terminator included, and must stay within the 64-byte
// buffers of the tests. The expected return value is not stored, because it is the length of
// expected.
struct StringCase {
    const char *section;
    const char *key;
    const char *fallback;
    size_t size;
    const char *expected;
};

// The quoted value shows the cut: its text has 15 characters, 17 with the quotes. Size 17 returns
// it whole, yet size 16 gives 14 characters, one fewer than would fit, and size 15 gives 14 as
// well. 'one' behaves the same at sizes 5, 4 and 3. A fallback loses its trailing blanks and outer
// quotes like a value, but a single blank stays.
const StringCase kStrings[] = {
    {"Main", "Home Page", "none", 64, "http://example.org/"},
    {"MAIN", "home page", "none", 64, "http://example.org/"},
    {" Main ", " Home Page ", "none", 64, "http://example.org/"},
    {"Main", "Spaced Key", "none", 64, "spaced value"},
    {"Main", "quoted", "none", 64, "  kept blanks  "},
    {"Main", "single", "none", 64, "one"},
    {"Main", "lone", "none", 64, "\""},
    {"Main", "pair", "none", 64, ""},
    {"Main", "mixed", "none", 64, "\"open'"},
    {"Main", "empty", "none", 64, ""},
    {"Main", "noequals", "fallback", 64, "fallback"},
    {"Main", "dup", "none", 64, "first"},
    {"Main", "eq", "none", 64, "a=b"},
    {"Main", "inner", "none", 64, "a\"b"},
    {"Main", "tabbed", "none", 64, "v"},
    {"Main", "later", "not in the first", 64, "not in the first"},
    {"Main", "; a comment", "none", 64, "not a key"},  // no comment lines: a key
    {"Main", "missing", "fallback  ", 64, "fallback"},
    {"Main", "missing", " ", 64, " "},
    {"Main", "missing", "", 64, ""},
    {"Main", "missing", "\"quoted fallback\"", 64, "quoted fallback"},
    {"", "top", "none", 64, "before any section"},
    {"Spaced", "k", "none", 64, "in spaced"},
    {" Spaced ", "k", "none", 64, "in spaced"},
    {"Broken", "x", "none", 64, "none"},
    {"Two]", "x", "none", 64, "in two]"},
    {"Nowhere", "k", "fallback", 64, "fallback"},
    // Cut to the buffer, with the quote rule's own cut.
    {"Main", "Home Page", "none", 5, "http"},
    {"Main", "Home Page", "none", 1, ""},
    {"Main", "quoted", "none", 17, "  kept blanks  "},
    {"Main", "quoted", "none", 16, "  kept blanks "},
    {"Main", "quoted", "none", 15, "  kept blanks "},
    {"Main", "quoted", "none", 5, "  ke"},
    {"Main", "single", "none", 3, "on"},
    {"Main", "single", "none", 4, "on"},
    {"Main", "single", "none", 5, "one"},
    {"Main", "missing", "fallback", 4, "fal"},
};

// expected is unsigned like the result of the profile call, so a negative number appears wrapped:
// -17 is 4294967279 with 32 bits.
struct IntCase {
    const char *key;
    int fallback;
    unsigned expected;
};

// An empty value or a line without an equals sign gives the fallback, while a word without digits
// gives 0. The huge value keeps its low 32 bits: 99999999999 becomes 1215752191.
const IntCase kInts[] = {
    {"number", 7, 42},
    {"negative", 7, static_cast<unsigned>(-17)},
    {"hex", 7, 31},
    {"octal", 7, 15},
    {"binary", 7, 5},
    {"trailing", 7, 12},
    {"word", 7, 0},
    {"spacednumber", 7, 8},
    {"quotednumber", 7, 5},
    {"empty", 7, 7},
    {"noequals", 7, 7},
    {"missing", -3, static_cast<unsigned>(-3)},
    {"huge", 7, static_cast<unsigned>(99999999999ULL)},
};

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The size less one leaves out the literal's terminating zero, which is not part of the
        // text.
        file_ = INI_Parse(kText, sizeof kText - 1);
        ASSERT_NE(nullptr, file_);
    }
    void TearDown() override { INI_Free(file_); }
    IniFile *file_ = nullptr;
};

TEST_F(IniFileTest, StringsAsTheProfileReaderGivesThem)
{
    for (const StringCase &c : kStrings) {
        // The preset is renewed for each case, so a call that writes nothing shows up as a
        // mismatch, also where an empty string is expected.
        char buffer[64] = "untouched";
        const size_t n = INI_GetString(file_, c.section, c.key, c.fallback, buffer, c.size);
        EXPECT_EQ(c.expected, std::string(buffer))
            << "[" << c.section << "] " << c.key << " size " << c.size;
        // The count is that of the cut text: Home Page at size 5 returns 4, not the 19 characters
        // of the whole value.
        EXPECT_EQ(std::string(c.expected).size(), n) << c.key;
    }
}

TEST_F(IniFileTest, NumbersAsTheProfileReaderGivesThem)
{
    for (const IntCase &c : kInts)
        EXPECT_EQ(c.expected, INI_GetInt(file_, "Main", c.key, c.fallback)) << c.key;
}

TEST(IniFileText, OnlyPlainTextIsTaken)
{
    const std::string bom = "\xEF\xBB\xBF[Main]\nk=v\n";
    // The length is given because construction from a bare literal would stop at the first zero
    // byte and leave just the bracket.
    const std::string wide("[\0M\0", 4);
    const std::string high = "[Main]\nk=caf\xE9\n";
    for (const std::string &text : {bom, wide, high})
        EXPECT_EQ(nullptr, INI_Parse(text.data(), text.size()));
    // Empty text is accepted, unlike the refused texts that give null, and its look-ups end in the
    // fallback.
    IniFile *empty = INI_Parse("", 0);
    ASSERT_NE(nullptr, empty);
    char buffer[16];
    EXPECT_EQ(3u, INI_GetString(empty, "Main", "k", "def", buffer, sizeof buffer));
    EXPECT_STREQ("def", buffer);
    INI_Free(empty);
}

#ifdef _WIN32
// The same cases through the system's calls on the same file: the rules
// above are the system's, not a guess at them.
TEST_F(IniFileTest, TheSystemReadsTheFileAlike)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // A full path is needed, since the profile calls look for a bare name in the Windows
    // directory.
    const std::string path = std::string(dir) + "evantor-inifile-test.ini";
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, out);
    DWORD written = 0;
    WriteFile(out, kText, sizeof kText - 1, &written, nullptr);
    // The file was opened without sharing, so it must be closed before the profile calls can open
    // it.
    CloseHandle(out);
    for (const StringCase &c : kStrings) {
        char system[64] = "untouched";
        const DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, system,
                                                 static_cast<DWORD>(c.size), path.c_str());
        char ours[64] = "untouched";
        const size_t m = INI_GetString(file_, c.section, c.key, c.fallback, ours, c.size);
        EXPECT_EQ(std::string(system), std::string(ours))
            << "[" << c.section << "] " << c.key << " size " << c.size;
        EXPECT_EQ(n, m) << c.key;
    }
    for (const IntCase &c : kInts) {
        EXPECT_EQ(GetPrivateProfileIntA("Main", c.key, c.fallback, path.c_str()),
                  INI_GetInt(file_, "Main", c.key, c.fallback))
            << c.key;
    }
    DeleteFileA(path.c_str());
}
#endif

}  // namespace
