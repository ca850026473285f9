// The command line, the class identifier, the file-association texts, the
// first window's fall-back rule and the fitting of a window's place.
#include <gtest/gtest.h>

#include <string>

#include "ui/appcmd.h"

namespace {

// One row of the parser table: the text handed over, then the three flags and the start argument
// expected back.
struct LineCase {
    const char *line;
    int local, grab, noSplash;
    const char *argument;  // nullptr: none
};

// The parser reports the argument as a pointer with a length, so the copy is made by length and
// needs no terminator at the argument's end. The marker text keeps a missing argument distinct
// from an empty one.
std::string ArgumentOf(const AppCommandLine &parsed)
{
    return parsed.startArgument ? std::string(parsed.startArgument, parsed.startLength) : "<none>";
}

TEST(AppCommandLine, OptionsAndStartArgument)
{
    // A leading dash makes a word an option even when it is unknown, so "-LOCAL x" sets no flag
    // and still yields "x". One pair of quotes around the argument is dropped, and a pair around
    // nothing counts as no argument.
    const LineCase cases[] = {
        {nullptr, 0, 0, 0, nullptr},
        {"", 0, 0, 0, nullptr},
        {"   ", 0, 0, 0, nullptr},
        {"-local", 1, 0, 0, nullptr},
        {"-x", 0, 0, 0, nullptr},                                     // unknown: ignored
        {"-", 0, 0, 0, nullptr},
        {"-localhost -grabber", 1, 1, 0, nullptr},                    // options count by prefix
        {"-LOCAL x", 0, 0, 0, "x"},                                   // case matters
        {"-nosplash C:\\My Files\\page one.htm", 0, 0, 1, "C:\\My Files\\page one.htm"},
        {"  -grab   http://host/a b  ", 0, 1, 0, "http://host/a b"},  // trailing blanks go
        {"\t-local\thttp://host/\t", 1, 0, 0, "http://host/"},
        {"http://host/ -local", 0, 0, 0, "http://host/ -local"},      // options end at the argument
        {"\"C:\\Program Files\\a.htm\"", 0, 0, 0, "C:\\Program Files\\a.htm"},
        {"-nosplash \"C:\\a b\\c.htm\" ", 0, 0, 1, "C:\\a b\\c.htm"},
        {"\"", 0, 0, 0, "\""},                                        // a lone quote stays
        {"\"\"", 0, 0, 0, nullptr},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(null)");
        // Nothing here clears the struct, so the zeros expected below must come from the parser or
        // from the type itself.
        AppCommandLine parsed;
        APP_ParseCommandLineText(c.line, &parsed);
        EXPECT_EQ(c.local, parsed.local);
        EXPECT_EQ(c.grab, parsed.grab);
        EXPECT_EQ(c.noSplash, parsed.noSplash);
        EXPECT_EQ(c.argument ? std::string(c.argument) : "<none>", ArgumentOf(parsed));
    }
}

TEST(AppCommandLine, NextTokenSkipsWordAndBlanks)
{
    // Two spaces in one gap and a tab with a space in the other: a mixed run of blanks separates
    // words just once.
    const char *line = "-a  -bb\t c";
    const char *token = APP_NextToken(line);
    ASSERT_NE(nullptr, token);
    EXPECT_STREQ("-bb\t c", token);
    token = APP_NextToken(token);
    ASSERT_NE(nullptr, token);
    EXPECT_STREQ("c", token);
    // After the last word the result is null, not a pointer to the empty end, so a loop over the
    // words can stop on it.
    EXPECT_EQ(nullptr, APP_NextToken(token));
    EXPECT_EQ(nullptr, APP_NextToken("word   "));
    EXPECT_EQ(nullptr, APP_NextToken(nullptr));
}

TEST(AppCommandLine, StartArgumentIsAPathOrAUrlByItsForm)
{
    // One letter before a colon is a drive, so "c:page.htm" is a path, while the longer "News:" is
    // a URL scheme. "1:2" starts with a digit and is neither. A relative name stays undecided.
    const struct {
        const char *argument;
        int form;
    } cases[] = {
        {"C:\\My Files\\page.htm", APP_ARG_PATH},
        {"c:page.htm", APP_ARG_PATH},
        {"\\docs\\page.htm", APP_ARG_PATH},
        {"/docs/page.htm", APP_ARG_PATH},
        {"\\\\server\\share\\page.htm", APP_ARG_PATH},
        {"http://host/", APP_ARG_URL},
        {"file:///c|/x.htm", APP_ARG_URL},
        {"News:comp.lang", APP_ARG_URL},
        {"x-scheme.1+2:rest", APP_ARG_URL},
        {"page.htm", APP_ARG_EITHER},
        {"www.example.com", APP_ARG_EITHER},
        {"docs\\page.htm", APP_ARG_EITHER},
        {"1:2", APP_ARG_EITHER},
        {"", APP_ARG_EITHER},
        {nullptr, APP_ARG_EITHER},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.form, APP_StartArgumentForm(c.argument)) << (c.argument ? c.argument : "NULL");
}

TEST(AppClassId, HexOfTheFirstSixteenBytes)
{
    // The text takes 32 hex digits, four dashes and two braces, so the size must be at least 39
    // with the terminator.
    char id[APP_CLASS_ID_SIZE];
    APP_MakeClassId(APP_FILE_CLASS, id);
    // The bytes appear in the name's order in every group; none are swapped as in the first fields
    // of a binary GUID.
    EXPECT_STREQ("{42726967-6874-656c-5a6f-6465766f7a69}", id);
    // Bytes past the end of a short name are zero, never read.
    APP_MakeClassId("ab", id);
    EXPECT_STREQ("{61620000-0000-0000-0000-000000000000}", id);
    // Bytes from 0x80 up are negative where char is signed; printed without a cast to unsigned
    // they would widen to "ffffffff".
    APP_MakeClassId("\xff\x80", id);
    EXPECT_STREQ("{ff800000-0000-0000-0000-000000000000}", id);
}

TEST(AppFileAssociation, PathAndArgumentAreQuotedAndLowerCased)
{
    char text[300];
    const char *program = "C:\\Program Files\\Vantor\\EVANTOR.EXE";
    ASSERT_GT(APP_OpenCommandText(program, text, sizeof text), 0u);
    // The shell puts the file's name in place of %1, so both parts need quotes to survive spaces.
    EXPECT_STREQ("\"c:\\program files\\vantor\\evantor.exe\" \"%1\"", text);
    ASSERT_GT(APP_IconText(program, text, sizeof text), 0u);
    EXPECT_STREQ("c:\\program files\\vantor\\evantor.exe,0", text);
}

TEST(AppFileAssociation, TooSmallBufferGivesNothing)
{
    const char *program = "C:\\x.exe";  // command "\"c:\x.exe\" \"%1\"" is 15 characters
    char text[16];
    EXPECT_EQ(15u, APP_OpenCommandText(program, text, sizeof text));
    // Room for the 15 characters but not for the terminator counts as too small.
    EXPECT_EQ(0u, APP_OpenCommandText(program, text, 15));
    // The buffer still held the text of the successful call, so this shows that a failing call
    // empties it.
    EXPECT_STREQ("", text);
    EXPECT_EQ(0u, APP_IconText(program, text, 8));
    EXPECT_STREQ("", text);
    EXPECT_EQ(0u, APP_IconText(nullptr, text, sizeof text));
}

TEST(AppStartFallback, OnlyAnEndedLoadThatShowsNothing)
{
    // The last row spells this page in another case and expects 0: the comparison ignores case,
    // and a failed initial page is not its own fallback.
    const char *initial = "file:///C|/Vantor/initial.htm";
    struct Case {
        const char *start;
        int ended, shown, expected;
    } cases[] = {
        {"http://gone.example/", 1, 0, 1},
        {"http://gone.example/", 0, 0, 0},  // still loading
        {"http://gone.example/", 1, 1, 0},  // it showed something
        {"", 1, 0, 1},                      // no start URL at all
        {nullptr, 1, 0, 1},
        {"FILE:///c|/vantor/INITIAL.HTM", 1, 0, 0},  // the initial page itself failed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start ? c.start : "(null)");
        EXPECT_EQ(c.expected, APP_StartNeedsFallback(c.start, initial, c.ended, c.shown));
    }
    // With no initial page there is nothing to fall back to, though the load ended and showed
    // nothing.
    EXPECT_EQ(0, APP_StartNeedsFallback("http://x/", "", 1, 0));
    EXPECT_EQ(0, APP_StartNeedsFallback("http://x/", nullptr, 1, 0));
}

TEST(AppFitWindowPlace, PlacesPastTheWorkAreaComeBackInside)
{
    // Passed to the function as the marker for a position left to the system. Such a place keeps
    // its x and y, even a y of 0 above the area, and only its size is cut.
    constexpr int kDefault = static_cast<int>(0x80000000u);
    // A work area below a task bar at the top: 1280 by 994 from (0, 30).
    const AppPlace area = {0, 30, 1280, 994};
    // The size is cut to the area first, then the place is moved. Past the right and bottom, x
    // becomes 0 + 1280 - 640 = 640 and y becomes 30 + 994 - 480 = 544. In the far-away row x plus
    // width would be 4000000000, more than an int holds, so the edges can't be compared by a plain
    // int sum.
    struct Case {
        const char *what;
        AppPlace place, expected;
    } cases[] = {
        {"inside", {40, 40, 640, 480}, {40, 40, 640, 480}},
        {"the whole area", {0, 30, 1280, 994}, {0, 30, 1280, 994}},
        {"maximised, past every edge", {-4, 26, 1288, 1002}, {0, 30, 1280, 994}},
        {"past the right and bottom", {1000, 900, 640, 480}, {640, 544, 640, 480}},
        {"above and left of it", {-300, 0, 640, 480}, {0, 30, 640, 480}},
        {"larger than it", {10, 40, 4000, 3000}, {0, 30, 1280, 994}},
        {"far away", {2000000000, 2000000000, 2000000000, 640}, {0, 384, 1280, 640}},
        {"system's position: only the size", {kDefault, 0, 3000, 480}, {kDefault, 0, 1280, 480}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The function changes the place it is given, and the table is const, so it works on a
        // copy.
        AppPlace place = c.place;
        APP_FitWindowPlace(area, kDefault, &place);
        EXPECT_EQ(c.expected.x, place.x);
        EXPECT_EQ(c.expected.y, place.y);
        EXPECT_EQ(c.expected.width, place.width);
        EXPECT_EQ(c.expected.height, place.height);
    }
    // No work area to fit into: the place stays.
    AppPlace place = {-4, -4, 1288, 1032};
    // Fitting into an area of no size would shrink the window to nothing.
    APP_FitWindowPlace(AppPlace{0, 0, 0, 0}, kDefault, &place);
    EXPECT_EQ(-4, place.x);
    EXPECT_EQ(1288, place.width);
}

}  // namespace
