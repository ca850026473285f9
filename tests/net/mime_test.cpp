// The file-type registry, the names of saved bodies and helper commands.
#include "net/mime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/hash.h"
#include "net/fileload.h"

namespace {

// Checks how file types are registered and found by suffix, how a URL and a type become a short
// file name, and how a path is put into a helper's command line. The registry is global state: the
// fixture builds it before each of its tests and frees it afterwards, so types added by one test
// do not reach the next. Lookups go through TypeName, which turns a missing record into a text
// that the case tables can compare.
std::string TypeName(const FileType *record)
{
    const char *name = record ? ATOM_Name(record->type) : nullptr;
    return name ? name : "(none)";
}

class MimeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, MIME_InitTypes()); }
    void TearDown() override { MIME_FreeTypes(); }
};

// Case and a leading dot do not matter, but the whole suffix must match: "ht" and "tml" are pieces
// of ".htm" and ".html" and find nothing. Texts with no letters, "" and "...", find nothing
// either.
TEST_F(MimeTest, SuffixLookups)
{
    struct Case {
        const char *suffix;
        const char *type;
    } cases[] = {
        {".HTM", "text/html"},   {"htm", "text/html"},    {"html", "text/html"},
        {"Jpg", "image/jpeg"},   {".gif", "image/gif"},   {"ini", "text/plain"},
        {"aiff", "audio/x-aiff"}, {"ht", "(none)"},       {"tml", "(none)"},
        {"", "(none)"},          {"...", "(none)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.type, TypeName(MIME_TypeForSuffix(c.suffix))) << c.suffix;
}

TEST_F(MimeTest, RegisteringAgainAddsOnlyNewSuffixes)
{
    // Of the two suffixes only ".xhtm" is new; ".HTM" matches the stored ".htm" despite its case,
    // so the count ends at 3.
    FileType *html = MIME_RegisterType("text/html", "Pages", ".xhtm .HTM", nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(nullptr, html);
    EXPECT_STREQ(".htm .html .xhtm ", html->suffixes);
    EXPECT_EQ(3, html->suffixCount);
    EXPECT_STREQ("Pages", html->description);
    EXPECT_STREQ("8bit", ATOM_Name(html->encoding));  // NULL leaves it
    // ".htm" is not taken for part of ".xhtm".
    EXPECT_EQ("text/html", TypeName(MIME_TypeForSuffix("xhtm")));
    char suffix[8];
    // Suffix indexes start at 0 and the dot is left out of the answer. With 3 suffixes, index 2 is
    // the last and index 3 is refused.
    ASSERT_EQ(0, MIME_GetSuffix(suffix, sizeof suffix, html, 2));
    EXPECT_STREQ("xhtm", suffix);
    EXPECT_EQ(-1, MIME_GetSuffix(suffix, sizeof suffix, html, 3));

    // Commas separate suffixes as well as spaces do, and the list is stored in lower case with a
    // space after each entry.
    FileType *fresh = MIME_RegisterType("application/x-thing", "", ".thg,.THX", "binary", "",
                                        nullptr, "");
    ASSERT_NE(nullptr, fresh);
    EXPECT_STREQ("application/x-thing", fresh->description);  // none given
    EXPECT_STREQ(".thg .thx ", fresh->suffixes);
    EXPECT_EQ(fresh, MIME_FindType("application/x-thing"));
}

// Texts from the INI file or a DDE client never pass their fields; a
// suffix that does not fit the list is refused whole.
TEST_F(MimeTest, LongTextsAreCutAndAFullListRefusesASuffix)
{
    const std::string longText(600, 'd');
    FileType *record = MIME_RegisterType("application/x-long", longText.c_str(), nullptr, nullptr,
                                         longText.c_str(), nullptr, longText.c_str());
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(MIME_DESCRIPTION_SIZE - 1, std::strlen(record->description));
    EXPECT_EQ(MIME_COMMAND_SIZE - 1, std::strlen(record->command));
    EXPECT_EQ(MIME_SERVICE_SIZE - 1, std::strlen(record->ddeService));

    std::string many;
    // 50 entries of 6 characters make 300, more than the list takes, so the call reports -1 but
    // keeps the entries that fit.
    for (int i = 0; i < 50; ++i)
        many += ".s" + std::to_string(100 + i) + " ";  // 6 characters each
    EXPECT_EQ(-1, MIME_AddSuffixes(record, many.c_str()));
    EXPECT_LT(std::strlen(record->suffixes), MIME_SUFFIXES_SIZE);
    // Each whole entry ends in a space, so a space at the end shows that the last one was stored
    // complete.
    EXPECT_EQ(' ', record->suffixes[std::strlen(record->suffixes) - 1]) << "an entry was cut";
    char last[16];
    ASSERT_EQ(0, MIME_GetSuffix(last, sizeof last, record, record->suffixCount - 1));
    // The last entry kept must still be a full one such as "s100", 4 characters without its dot.
    EXPECT_EQ(4u, std::strlen(last)) << last;
    EXPECT_EQ(-1, MIME_AddSuffixes(record, ".another"));
    EXPECT_EQ(nullptr, MIME_TypeForSuffix("another"));
    EXPECT_EQ(-1, MIME_AddSuffixes(record, ("." + longText).c_str()));
}

TEST_F(MimeTest, TheFileSchemeTypesByTheRegistry)
{
    FileTypeHooks hooks = {};
    // An unknown suffix has no record, so type and encoding are both set to 0 instead of being
    // read through a null pointer.
    hooks.typeForSuffix = [](const char *suffix, int *encoding) {
        const FileType *record = MIME_TypeForSuffix(suffix);
        *encoding = record ? record->encoding : 0;
        return record ? record->type : 0;
    };
    FILE_SetTypeHooks(&hooks);
    MIME_RegisterType("application/pdf", nullptr, ".pdf", "binary", nullptr, nullptr, nullptr);
    int encoding = 0;
    EXPECT_EQ(ATOM_Get("application/pdf"), FILE_TypeFromSuffix("/d/REPORT.PDF", &encoding));
    EXPECT_EQ(ATOM_Get("text/html"), FILE_TypeFromSuffix("/d/a.HTM", &encoding));
    // The hooks are a local of this test and look into a registry that TearDown frees, so they are
    // taken out before either goes away.
    FILE_SetTypeHooks(nullptr);
}

// Names have at most 8 characters, a dot and 3 more: "verylongname.html" becomes "verylong.htm".
// Percent signs are dropped, not decoded, so "%5c" never turns into a backslash. Device names such
// as "con" get a leading underscore, and a query is cut off before the last slash is looked for.
TEST_F(MimeTest, FileNamesOfSavedBodies)
{
    struct Case {
        const char *url;
        const char *type;
        const char *name;
    } cases[] = {
        {"http://h/dir/report.pdf", "application/pdf", "report.pdf"},
        {"http://h/dir/verylongname.html", "text/html", "verylong.htm"},
        {"http://h/dir/", "text/html", "kzt7.htm"},
        {"http://h/dir/", "application/x-none", "kzt8.tmp"},
        {"http://h/con.txt", "text/plain", "_con.txt"},
        {"http://h/NUL", "text/html", "_NUL.htm"},
        {"http://h/com1.tar.gz", "application/x-gzip", "_com1.gz"},
        {"http://h/a%2e%2e%5cb", "image/gif", "a2e2e5cb.gif"},
        {"http://h/..%5c..%5cwin.ini", "text/plain", "kzt9.ini"},
        {"http://h/x\x01y\x7f\x1b.t\x02x", "text/plain", "xy.tx"},
        {"http://h/dir/my file!.jpeg", "image/jpeg", "myfile.jpg"},
        {"http://h/cgi/get?f=a/b.exe#x", "text/html", "get.htm"},
    };
    // Only URLs without a usable name draw a number, so the three such cases give kzt7, kzt8 and
    // kzt9 in table order.
    FMT_SetNameCounter(7);
    for (const Case &c : cases) {
        char name[64];
        FMT_MakeFileName(name, sizeof name, c.url, ATOM_Get(c.type));
        EXPECT_STREQ(c.name, name) << c.url;
    }
}

// Each %s becomes the path in quotes, without a second pair where the command already has them.
// Other percent signs stay as they are, and a "%s" inside the path is not filled again.
TEST(HelperCommands, PathFillsEveryPlaceLiterally)
{
    struct Case {
        const char *command;
        const char *path;
        const char *line;
    } cases[] = {
        {"viewer.exe", "C:\\t\\a.pdf", "viewer.exe"},
        {"viewer %s", "C:\\t\\a.pdf", "viewer \"C:\\t\\a.pdf\""},
        {"v %s %s %s %s", "p", "v \"p\" \"p\" \"p\" \"p\""},
        {"v -n %d %s %x%%", "C:\\t\\a.pdf", "v -n %d \"C:\\t\\a.pdf\" %x%%"},
        {"\"C:\\Program Files\\v.exe\" %s", "C:\\my dir\\a b.pdf",
         "\"C:\\Program Files\\v.exe\" \"C:\\my dir\\a b.pdf\""},
        {"v \"%s\"", "C:\\my dir\\a.pdf", "v \"C:\\my dir\\a.pdf\""},
        {"v %s", "C:\\t\\%s%d.pdf", "v \"C:\\t\\%s%d.pdf\""},
        {"v %", "p", "v %"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.line, FMT_FillCommand(c.command, c.path)) << c.command;
}

}  // namespace
