// Preferences: defaults, reading and writing the INI file through the real
// profile API, the path helpers and the visited-link test.
#include "core/prefs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/hash.h"

namespace {

// ---- A recording stand-in for the file-type registry ----------------------

struct FakeType {
    // The record owns its texts, because the pointers in PrefFileTypeInfo are borrowed in both
    // directions: FakeRegister copies from them and FakeDescribe points them back here.
    std::string type, description, suffixes, encoding, command, dde;
    // FakeRegister leaves this at 0, so a test that wants a DDE registration must add its record
    // through AddType.
    int byDde = 0;
};

std::vector<FakeType> g_types;       // the registry's records, data word = index + 1
// Holds just what came through FakeRegister. The built-in types and records added by AddType stay
// out, which lets a test tell types read from the file from the rest.
std::vector<FakeType> g_registered;  // every registration, in order
int g_freeCalls;

// The order counts: written to the file, these become TYPE0 to TYPE5, and the next type gets
// TYPE6.
const char *const kBuiltinTypes[] = {"text/html",  "text/plain",      "image/gif",
                                     "image/jpeg", "image/x-xbitmap", "audio/basic"};

// Takes one off the stored data word to get the index. The returned address holds until g_types
// grows or is cleared, so use it at once.
FakeType *Lookup(const HashTable *registry, const char *type)
{
    void *data = nullptr;
    if (HASH_Find(registry, type, nullptr, &data) < 0)
        return nullptr;
    return &g_types[reinterpret_cast<uintptr_t>(data) - 1];
}

void AddType(HashTable *registry, const FakeType &type)
{
    g_types.push_back(type);
    // Runs after the push, so the size is already the index plus one: the first record is stored
    // as 1. A number is stored instead of an address because the vector may move its records as it
    // grows.
    HASH_Add(registry, type.type.c_str(), nullptr, reinterpret_cast<void *>(g_types.size()));
}

HashTable *FakeInit()
{
    HashTable *registry = HASH_Create();
    for (const char *name : kBuiltinTypes) {
        FakeType t;
        t.type = name;
        t.description = std::string("Built-in ") + name;
        t.encoding = "binary";
        AddType(registry, t);
    }
    return registry;
}

// A known type is overwritten in place, so it keeps its index and the registry's count does not
// rise; an unknown one is appended. Both are logged in g_registered.
int FakeRegister(HashTable *registry, const PrefFileTypeInfo *info)
{
    FakeType t;
    // The info's texts must not be null, since a std::string cannot be assigned from a null
    // pointer.
    t.type = info->type;
    t.description = info->description;
    t.suffixes = info->suffixes;
    t.encoding = info->encoding;
    t.command = info->command;
    t.dde = info->ddeServices;
    g_registered.push_back(t);
    if (FakeType *old = Lookup(registry, info->type))
        *old = t;
    else
        AddType(registry, t);
    return 0;
}

// Fills info with pointers into the record itself. They stay valid until the record is
// overwritten, g_types grows or the registry is freed. An index without an entry gives -1 and
// leaves info untouched.
int FakeDescribe(const HashTable *registry, int index, PrefFileTypeInfo *info)
{
    void *data = nullptr;
    if (HASH_GetEntry(registry, index, nullptr, nullptr, &data) != 0)
        return -1;
    const FakeType &t = g_types[reinterpret_cast<uintptr_t>(data) - 1];
    info->type = t.type.c_str();
    info->description = t.description.c_str();
    info->suffixes = t.suffixes.c_str();
    info->encoding = t.encoding.c_str();
    info->command = t.command.c_str();
    info->ddeServices = t.dde.c_str();
    info->registeredByDde = t.byDde;
    return 0;
}

void FakeFree(HashTable *registry)
{
    ++g_freeCalls;
    HASH_Destroy(registry);
    // The records must go with the registry that indexes them; the next registry then starts again
    // at data word 1.
    g_types.clear();
}

const PrefFileTypeOps kFakeOps = {FakeInit, FakeRegister, FakeDescribe, FakeFree};

// ---- Helpers ---------------------------------------------------------------

std::string TempDir()
{
    // GetTempPathA ends its result with a backslash, so callers append a file name directly.
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return dir;
}

// Gives the directory of the running program in the form the file URLs use, ending in a slash:
// C:\Bin\t.exe becomes C|/Bin/.
std::string ProgramDirAsUrl()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path);
    dir.erase(dir.rfind('\\') + 1);
    for (char &c : dir) {
        if (c == ':')
            c = '|';
        else if (c == '\\')
            c = '/';
    }
    return dir;
}

// Passed as the default of a profile look-up, it tells an absent key apart from one with an empty
// value.
const char kMissing[] = "<missing>";

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter separates the tests of one process and the process id separates parallel
        // runs, so tests do not meet on one file.
        static int serial;
        g_registered.clear();
        g_freeCalls = 0;
        // Set before the defaults, since tests rely on g_prefs.fileTypes being filled before a
        // file is read. UseRegistry reaches the derived class here because SetUp runs after
        // construction.
        PREF_SetFileTypeOps(UseRegistry() ? &kFakeOps : nullptr);
        PREF_SetHistoryLookup(nullptr);
        PREF_SetDefaults();
        path_ = TempDir() + "evantor-prefs-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++serial) + ".ini";
        DeleteFileA(path_.c_str());
        // Has to follow PREF_SetDefaults, which points the path back at the Windows directory.
        // Without it the tests would work on the INI file there.
        ASSERT_EQ(PREF_SetIniPath(path_.c_str()), 0);
    }

    void TearDown() override
    {
        // Must come before the operations are taken away, because the registry is freed through
        // them.
        PREF_FreeTables();
        PREF_SetFileTypeOps(nullptr);
        PREF_SetHistoryLookup(nullptr);
        DeleteFileA(path_.c_str());
    }

    virtual bool UseRegistry() const { return false; }

    // The file's bytes exactly as given, then read as the program does.
    void WriteIni(const std::string &text)
    {
        // Binary mode keeps a line feed from being turned into a carriage return and line feed.
        FILE *f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // Replaces the whole file but does not restore the defaults in the record. Cases that need a
    // clean start call Fresh first.
    void ReadFrom(const std::string &text)
    {
        WriteIni(text);
        PREF_ReadIni();
    }

    // Asks the system rather than the code under test. The system strips outer blanks and a
    // matching pair of quotes, so this returns the value, not the raw text of the line; FileText
    // gives the raw text.
    std::string Key(const char *section, const char *key)
    {
        char value[4096];
        GetPrivateProfileStringA(section, key, kMissing, value, sizeof value, path_.c_str());
        return value;
    }

    std::string FileText()
    {
        // With three null arguments this call flushes the system's cached copy of the file, so the
        // read below sees the latest writes.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str());
        std::string text;
        FILE *f = std::fopen(path_.c_str(), "rb");
        // A file that cannot be opened reads as empty text.
        if (!f)
            return text;
        char block[4096];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, f)) > 0)
            text.append(block, got);
        std::fclose(f);
        return text;
    }

    // Built-in defaults again, still on this test's file.
    void Fresh()
    {
        PREF_SetDefaults();
        // The defaults have just reset the path, so it is set again.
        ASSERT_EQ(PREF_SetIniPath(path_.c_str()), 0);
    }

    // A fresh record read back from this test's file.
    void Reload()
    {
        // The defaults come first, so a setting missing from the file shows its default instead of
        // the value the test assigned.
        Fresh();
        PREF_ReadIni();
    }

    std::string path_;
};

class PrefsTypesTest : public PrefsTest {
protected:
    bool UseRegistry() const override { return true; }
};

// Writes a colour as the file does, red first, although red is the lowest byte of the number:
// 0xFF0000 gives 0,0,255.
std::string Colour(uint32_t c)
{
    return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
           std::to_string(GetBValue(c));
}

// ---- Defaults ----------------------------------------------------------------

TEST_F(PrefsTypesTest, FileWithoutKeysLeavesEveryDefault)
{
    // The file exists but holds no key, so the look-ups must leave the defaults in place.
    ReadFrom("");
    const Preferences &p = g_prefs;
    EXPECT_EQ(p.displayInlineImages, 1);
    EXPECT_EQ(p.reformatHandling, 1);
    EXPECT_EQ(p.anchorUnderline, 1);
    EXPECT_STREQ(p.httpProxy, "");
    EXPECT_STREQ(p.gopherProxy, "");
    EXPECT_STREQ(p.ftpProxy, "");
    EXPECT_EQ(p.documentCacheSize, 4);
    EXPECT_EQ(p.imageCacheSize, 50);
    EXPECT_EQ(p.visitationHorizon, 1);
    EXPECT_EQ(p.historyExpireDays, 60);
    EXPECT_STREQ(p.homePage, "initial.htm");
    EXPECT_EQ(Colour(p.anchorColor), "0,0,255");
    EXPECT_EQ(Colour(p.visitedAnchorColor), "0,128,128");
    EXPECT_EQ(p.activeAnchorColor, 0u);
    // Compared with the live system colours, because these two defaults depend on the machine's
    // settings.
    EXPECT_EQ(p.textColor, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(p.backgroundColor, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(p.maxConnections, 5);
    EXPECT_EQ(p.connectTimeout, 120);
    EXPECT_EQ(p.useSystemColors, 1);
    EXPECT_EQ(p.customMenuEnabled, 0);
    EXPECT_EQ(HASH_Count(&p.customMenu), 0);
    EXPECT_EQ(p.useTavrin, 0);
    EXPECT_EQ(p.useAsyncDns, 1);
    EXPECT_EQ(p.showToolbar, 1);
    EXPECT_EQ(p.buttonSize, 24);
    EXPECT_EQ(p.buttonCount, 13);
    EXPECT_STREQ(p.fontMain, "Times New Roman");
    EXPECT_STREQ(p.fontHeader, "Arial");
    EXPECT_STREQ(p.fontMonospace, "Courier New");
    EXPECT_EQ(p.deleteTempFiles, 1);
    EXPECT_STREQ(p.tempDirectory, "");
    EXPECT_FLOAT_EQ(p.pageSetup.marginLeft, 0.75f);
    EXPECT_FLOAT_EQ(p.pageSetup.marginBottom, 0.75f);
    EXPECT_STREQ(p.pageSetup.headerLeft, "&w");
    EXPECT_STREQ(p.pageSetup.headerRight, "Page &p of &P");
    EXPECT_STREQ(p.pageSetup.footerLeft, "&D");
    EXPECT_STREQ(p.pageSetup.footerRight, "&t");
    EXPECT_STREQ(p.helpFile, "help/topics.htm");
    EXPECT_STREQ(p.hotlistFile, "hotlist.htm");
    EXPECT_STREQ(p.globHistFile, "globhist.htm");
    EXPECT_EQ(p.windowWidth, 500);
    EXPECT_EQ(p.windowHeight, 400);
    // These two belong together: with CW_USEDEFAULT as x, the system picks the position of an
    // overlapped window and does not use y as a coordinate.
    EXPECT_EQ(p.windowX, CW_USEDEFAULT);
    EXPECT_EQ(p.windowY, 0);
    EXPECT_EQ(p.printTextSize, 1);
    EXPECT_EQ(p.displayTextSize, 2);
    EXPECT_EQ(p.diskCacheEnabled, 0);
    EXPECT_EQ(p.strictHtml, 0);
    EXPECT_EQ(p.diskCacheKilobytes, 2048);
    EXPECT_EQ(p.cacheVerifyPolicy, 0);
    EXPECT_STREQ(p.defaultCharset, "iso-8859-1");
    EXPECT_EQ(p.ditherColors, 1);
    EXPECT_EQ(p.progressiveImages, 1);
    EXPECT_EQ(p.keepAliveOff, 0);
    EXPECT_STREQ(p.mailServer, "");

    // Only the built-in types, none registered from the file.
    EXPECT_TRUE(g_registered.empty());
    // The entries of kBuiltinTypes, added by FakeInit.
    EXPECT_EQ(HASH_Count(p.fileTypes), 6);
}

TEST_F(PrefsTest, IniPathDefaultsToTheWindowsDirectory)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    // SetUp has replaced the path, so the defaults are asked for once more.
    PREF_SetDefaults();
    EXPECT_EQ(std::string(g_prefs.iniPath), std::string(windows) + "\\evantor.ini");

    // MAX_PATH characters would need one more byte for the terminator. Like the empty and the null
    // path, this one is refused, and the old path stays.
    EXPECT_EQ(PREF_SetIniPath(std::string(MAX_PATH, 'a').c_str()), -1);
    EXPECT_EQ(PREF_SetIniPath(""), -1);
    EXPECT_EQ(PREF_SetIniPath(nullptr), -1);
    EXPECT_EQ(std::string(g_prefs.iniPath), std::string(windows) + "\\evantor.ini");
}

TEST_F(PrefsTest, ButtonTableComesFromTheRegisteredDefault)
{
    // Static, because the record keeps this very address and still holds it after the test
    // returns.
    static const int table[13] = {};
    PREF_SetDefaultButtonTable(table);
    PREF_SetDefaults();
    EXPECT_EQ(g_prefs.buttonTable, table);
    // Takes effect with the next PREF_SetDefaults, so later tests do not get this table.
    PREF_SetDefaultButtonTable(nullptr);
}

// ---- Value forms -------------------------------------------------------------

TEST_F(PrefsTest, BooleansAreTrueOnlyForYesOrTrueInAnyCase)
{
    // An empty value is present, not missing, so it turns a default-true setting off. Numbers,
    // other words and text after yes count as false too.
    struct Case {
        const char *text;
        int expected;
    } cases[] = {{"yes", 1}, {"YES", 1}, {"True", 1}, {"tRuE", 1}, {"1", 0},
                 {"no", 0},  {"on", 0},  {"", 0},     {"yes please", 0}};
    for (const Case &c : cases) {
        Fresh();
        // One default-true and one default-false field.
        ReadFrom(std::string("[Main]\nDisplay Inline Images=") + c.text + "\nStrict_HTML=" +
                 c.text + "\n");
        EXPECT_EQ(g_prefs.displayInlineImages, c.expected) << c.text;
        EXPECT_EQ(g_prefs.strictHtml, c.expected) << c.text;
    }
}

TEST_F(PrefsTest, ColoursClampOutOfRangePartsAndFillMissingOnesWithZero)
{
    // A part that is absent or not a number becomes zero: 10,20 gets blue 0. In 1,,3 the empty
    // middle part also ends the reading, so the 3 is not used and the result is 1,0,0.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"0,0,300", "0,0,255"},       {"-5,20,30", "0,20,30"},
        {"300,256,-1", "0,0,255"},    {"12,34,56", "12,34,56"},
        {" 1 , 2 , 3 ", "1,2,3"},     {"10,20", "10,20,0"},
        {"7", "7,0,0"},               {"", "0,0,0"},
        {"junk", "0,0,0"},            {"1,,3", "1,0,0"},
        {"99999999999999,1,2", "0,1,2"},
    };
    // No Fresh is needed between cases, because the key is present each time and sets all three
    // parts.
    for (const Case &c : cases) {
        ReadFrom(std::string("[Settings]\nAnchor Color=") + c.text + "\n");
        EXPECT_EQ(Colour(g_prefs.anchorColor), c.expected) << c.text;
    }
}

TEST_F(PrefsTest, MarginsReadAsFloatsAndKeepTheirValueWhenNotFinite)
{
    // Text that is not a number reads as 0, whereas nan, inf and 1e300, which is too large for a
    // float, leave the earlier margin of 0.75.
    struct Case {
        const char *text;
        float expected;
    } cases[] = {{"1.5", 1.5f}, {"0.250000", 0.25f}, {"abc", 0.0f},
                 {"nan", 0.75f}, {"inf", 0.75f},     {"1e300", 0.75f}};
    for (const Case &c : cases) {
        // Puts 0.75 back before each case; without it the nan case would find the 0 left by abc.
        PREF_PageSetupDefaults(&g_prefs.pageSetup);
        ReadFrom(std::string("[PageSetup]\nmargin_top=") + c.text + "\n");
        EXPECT_FLOAT_EQ(g_prefs.pageSetup.marginTop, c.expected) << c.text;
    }
}

TEST_F(PrefsTest, IndexLikeNumbersKeepTheirBounds)
{
    // Out-of-range text sizes leave the defaults 2 and 1. The 256 becomes 255 instead of being
    // reduced to eight bits, which would turn it into 0 and so into another setting.
    ReadFrom("[Main]\nDisplay_Text_Size=7\nPrint_Text_Size=-1\nReformat_Handling=256\n");
    EXPECT_EQ(g_prefs.displayTextSize, 2);
    EXPECT_EQ(g_prefs.printTextSize, 1);
    EXPECT_EQ(g_prefs.reformatHandling, 255);  // non-zero stays non-zero

    // Here 4 and 0 lie inside the range and replace the defaults, so a 0 is not taken for a
    // missing value.
    ReadFrom("[Main]\nDisplay_Text_Size=4\nPrint_Text_Size=0\nReformat_Handling=0\n");
    EXPECT_EQ(g_prefs.displayTextSize, 4);
    EXPECT_EQ(g_prefs.printTextSize, 0);
    EXPECT_EQ(g_prefs.reformatHandling, 0);
}

TEST_F(PrefsTest, TextFieldsAreCutToTheirSize)
{
    // Longer than the fields below, so the reader has to cut.
    const std::string longText(2000, 'x');
    struct Case {
        const char *section;
        const char *key;
        const char *field;
        size_t size;
    } cases[] = {
        {"Services", "HTTP_Proxy_Server", g_prefs.httpProxy, sizeof g_prefs.httpProxy},
        {"Services", "NNTP_Server", g_prefs.newsServer, sizeof g_prefs.newsServer},
        {"Main", "Home Page", g_prefs.homePage, sizeof g_prefs.homePage},
        {"Fonts", "Main", g_prefs.fontMain, sizeof g_prefs.fontMain},
        {"Main", "Accept_Language_Header", g_prefs.acceptLanguage, sizeof g_prefs.acceptLanguage},
        {"Main", "Temp_Directory", g_prefs.tempDirectory, sizeof g_prefs.tempDirectory},
        {"Helpers", "telnet", g_prefs.telnetHelper, sizeof g_prefs.telnetHelper},
        {"PageSetup", "footer_right", g_prefs.pageSetup.footerRight,
         sizeof g_prefs.pageSetup.footerRight},
        {"Mailto", "SMTP_Server", g_prefs.mailServer, sizeof g_prefs.mailServer},
    };
    // Keys are grouped by section because the profile reader uses the first section of a given
    // name. A second [Main] written for the next key would not be read.
    std::map<std::string, std::string> sections;
    for (const Case &c : cases)
        sections[c.section] += std::string(c.key) + "=" + longText + "\n";
    std::string ini;
    for (const auto &section : sections)
        ini += "[" + section.first + "]\n" + section.second;
    ReadFrom(ini);
    // One byte of the field is left for the terminator.
    for (const Case &c : cases)
        EXPECT_EQ(std::strlen(c.field), c.size - 1) << c.key;
}

TEST_F(PrefsTest, PageTextsOfSixtyFourCharactersSurviveARoundTrip)
{
    // 3 + 56 + 5 characters. The codes stand at the end, where a field one byte too small would
    // cut them.
    const std::string text64 = "&w " + std::string(56, 'h') + " &P&p";
    ASSERT_EQ(text64.size(), 64u);
    std::strcpy(g_prefs.pageSetup.headerLeft, text64.c_str());
    std::strcpy(g_prefs.pageSetup.footerRight, text64.c_str());
    PREF_WriteAll();
    Reload();
    EXPECT_EQ(g_prefs.pageSetup.headerLeft, text64);
    EXPECT_EQ(g_prefs.pageSetup.footerRight, text64);
}

// ---- Order-dependent keys ------------------------------------------------------

TEST_F(PrefsTest, ProxyServerIsTheDefaultOfAllThreeProxies)
{
    // No key names the three proxies themselves, so they take the general one.
    ReadFrom("[Services]\nProxy_Server=http://p:80/\n");
    EXPECT_STREQ(g_prefs.httpProxy, "http://p:80/");
    EXPECT_STREQ(g_prefs.gopherProxy, "http://p:80/");
    EXPECT_STREQ(g_prefs.ftpProxy, "http://p:80/");

    Fresh();
    // A proxy's own key wins over the general one, for that proxy alone.
    ReadFrom("[Services]\nProxy_Server=http://p:80/\nFTP_Proxy_Server=http://q:21/\n");
    EXPECT_STREQ(g_prefs.httpProxy, "http://p:80/");
    EXPECT_STREQ(g_prefs.gopherProxy, "http://p:80/");
    EXPECT_STREQ(g_prefs.ftpProxy, "http://q:21/");

    Fresh();
    ReadFrom("[Services]\nHTTP_Proxy_Server=http://h/\n");
    EXPECT_STREQ(g_prefs.httpProxy, "http://h/");
    EXPECT_STREQ(g_prefs.gopherProxy, "");
    EXPECT_STREQ(g_prefs.ftpProxy, "");
}

TEST_F(PrefsTest, SmtpServerWinsOverEmailServer)
{
    // The last two cases hold the same keys in opposite order, so the winner depends on the key
    // and not on its place in the file.
    struct Case {
        const char *ini;
        const char *expected;
    } cases[] = {
        {"[Mailto]\nEmail_Server=mail.a\n", "mail.a"},
        {"[Mailto]\nSMTP_Server=smtp.b\n", "smtp.b"},
        {"[Mailto]\nEmail_Server=mail.a\nSMTP_Server=smtp.b\n", "smtp.b"},
        {"[Mailto]\nSMTP_Server=smtp.b\nEmail_Server=mail.a\n", "smtp.b"},
    };
    for (const Case &c : cases) {
        Fresh();
        ReadFrom(c.ini);
        EXPECT_STREQ(g_prefs.mailServer, c.expected) << c.ini;
    }
}

TEST_F(PrefsTest, WindowPositionOffTheScreenFallsBackToTheDefaultPosition)
{
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    // The screen's width and height count as inside the range, one more does not. When one
    // coordinate is off, both are dropped: 10,-1 gives CW_USEDEFAULT and 0. The size is kept
    // regardless.
    struct Case {
        int x, y;
        bool kept;
    } cases[] = {{100, 50, true}, {cx, cy, true},   {5000, 10, false}, {cx + 1, 10, false},
                 {-1, 10, false}, {10, -1, false},  {10, cy + 1, false}};
    for (const Case &c : cases) {
        Fresh();
        ReadFrom("[Document Windows]\nwidth=640\nheight=480\nx=" + std::to_string(c.x) +
                 "\ny=" + std::to_string(c.y) + "\n");
        EXPECT_EQ(g_prefs.windowWidth, 640);
        EXPECT_EQ(g_prefs.windowHeight, 480);
        EXPECT_EQ(g_prefs.windowX, c.kept ? c.x : CW_USEDEFAULT) << c.x << "," << c.y;
        EXPECT_EQ(g_prefs.windowY, c.kept ? c.y : 0) << c.x << "," << c.y;
    }
}

// ---- Custom URL menu -----------------------------------------------------------

std::string MenuValue(const char *title)
{
    const char *value = nullptr;
    if (HASH_Find(&g_prefs.customMenu, title, &value, nullptr) < 0)
        return kMissing;
    // An entry without a value gives an empty string, distinct from kMissing for a title that is
    // not in the menu.
    return value ? value : "";
}

TEST_F(PrefsTest, CustomMenuReadsAtMostThirtyTwoEntries)
{
    // Count and the keys both go up to 40, so the stop at 32 comes from the reader's own limit.
    std::string ini = "[Custom_URL_Menu]\nEnable=yes\nCount=40\n";
    for (int n = 1; n <= 40; ++n)
        ini += "Title_" + std::to_string(n) + "=Entry " + std::to_string(n) + "\nURL_" +
               std::to_string(n) + "=http://h/" + std::to_string(n) + "\n";
    ReadFrom(ini);
    ASSERT_EQ(HASH_Count(&g_prefs.customMenu), 32);
    EXPECT_EQ(MenuValue("Entry 32"), "http://h/32");
    EXPECT_EQ(MenuValue("Entry 33"), kMissing);
    // The file has no Name key, so the title is the default one.
    EXPECT_STREQ(g_prefs.customMenuTitle, "URL");
}

TEST_F(PrefsTest, CustomMenuEntriesOfEveryKind)
{
    // 409 characters: too long for a title, which is cut to 255, but not for the value.
    const std::string longUrl = "http://h/" + std::string(400, 'u');
    // Entry 2 has a command, stored behind a plus sign. Entry 3 has a title but neither address
    // nor command, and entry 7 has no keys at all; both turn into separators named by the entry
    // number less one, which keeps their keys distinct. Entry 5 has no title and is filed under
    // its address. Entry 6 has both an address and a command, and the address wins.
    ReadFrom("[Custom_URL_Menu]\nEnable=Yes\nName=Sites\nCount=7\n"
             "Title_1=Home\nURL_1=http://home/\n"
             "Title_2=Editor\ncommand_2=notepad.exe\n"
             "Title_3=Ignored title\n"
             "Title_4=Home\nURL_4=http://other/\n"
             "URL_5=" + longUrl + "\n"
             "Title_6=Both\nURL_6=http://both/\ncommand_6=calc.exe\n");
    const HashTable *menu = &g_prefs.customMenu;
    EXPECT_STREQ(g_prefs.customMenuTitle, "Sites");
    // Entry 4 repeats a title and is dropped; 3 and 7 are separators.
    ASSERT_EQ(HASH_Count(menu), 6);
    // Still the address of entry 1, so the repeated title did not overwrite it.
    EXPECT_EQ(MenuValue("Home"), "http://home/");
    EXPECT_EQ(MenuValue("Editor"), "+notepad.exe");
    EXPECT_EQ(MenuValue("__CustomURLSeparator2"), "-");
    EXPECT_EQ(MenuValue("__CustomURLSeparator6"), "-");
    EXPECT_EQ(MenuValue(longUrl.substr(0, 255).c_str()), longUrl);
    EXPECT_EQ(MenuValue("Both"), "http://both/");
    // Menu order is file order.
    const char *key = nullptr;
    // Index 2 is the third line of the menu, which is entry 3 of the file.
    HASH_GetEntry(menu, 2, &key, nullptr, nullptr);
    EXPECT_STREQ(key, "__CustomURLSeparator2");
}

TEST_F(PrefsTest, CustomMenuIsLeftAloneWhenDisabledOrEmpty)
{
    ReadFrom("[Custom_URL_Menu]\nEnable=no\nCount=2\nTitle_1=A\nURL_1=http://a/\n");
    EXPECT_EQ(g_prefs.customMenuEnabled, 0);
    EXPECT_EQ(HASH_Count(&g_prefs.customMenu), 0);

    // A negative count reads no entries although the menu is enabled.
    ReadFrom("[Custom_URL_Menu]\nEnable=true\nCount=-4\nTitle_1=A\nURL_1=http://a/\n");
    EXPECT_EQ(g_prefs.customMenuEnabled, 1);
    EXPECT_EQ(HASH_Count(&g_prefs.customMenu), 0);

    // Reading again starts the table afresh.
    ReadFrom("[Custom_URL_Menu]\nEnable=true\nCount=1\nTitle_1=A\nURL_1=http://a/\n");
    ReadFrom("[Custom_URL_Menu]\nEnable=true\nCount=1\nTitle_1=A\nURL_1=http://b/\n");
    EXPECT_EQ(HASH_Count(&g_prefs.customMenu), 1);
    EXPECT_EQ(MenuValue("A"), "http://b/");
}

// ---- File types ------------------------------------------------------------------

TEST_F(PrefsTypesTest, FileTypeListEndsAtTheFirstMissingNumber)
{
    // TYPE2 is missing, so TYPE3 is not looked at. The texts of a type are found under its name in
    // the other sections; where they are absent, the encoding becomes binary and the description
    // empty.
    ReadFrom("[Viewers]\nTYPE0=video/mpeg\nTYPE1=application/x-foo\nTYPE3=text/x-late\n"
             "video/mpeg=mpegplay %ls\napplication/x-foo=foo.exe\n"
             "[Suffixes]\nvideo/mpeg=.mpg .mpeg\n"
             "[Encodings]\napplication/x-foo=7bit\n"
             "[MIME Descriptions]\nvideo/mpeg=MPEG Video\n"
             "[XDI_Viewers]\nvideo/mpeg=MPEGVIEW\n");
    ASSERT_EQ(g_registered.size(), 2u);
    const FakeType &mpeg = g_registered[0];
    EXPECT_EQ(mpeg.type, "video/mpeg");
    EXPECT_EQ(mpeg.command, "mpegplay %s");
    EXPECT_EQ(mpeg.suffixes, ".mpg .mpeg");
    EXPECT_EQ(mpeg.encoding, "binary");
    EXPECT_EQ(mpeg.description, "MPEG Video");
    EXPECT_EQ(mpeg.dde, "MPEGVIEW");
    EXPECT_EQ(g_registered[1].type, "application/x-foo");
    EXPECT_EQ(g_registered[1].encoding, "7bit");
    EXPECT_EQ(g_registered[1].description, "");
    // Six built-in types and the two from the file.
    EXPECT_EQ(HASH_Count(g_prefs.fileTypes), 8);
}

TEST_F(PrefsTypesTest, OnlyTheLetterLAfterTheFirstPercentSignIsRemoved)
{
    // Here v %s %ls stays as it is: its first percent sign is followed by s, and the later %ls is
    // not searched for. In v.exe l% the letter comes before the sign.
    struct Case {
        const char *command;
        const char *expected;
    } cases[] = {
        {"view.exe %ls", "view.exe %s"},  {"v %ls %ls", "v %s %ls"},
        {"v %s %ls", "v %s %ls"},         {"v.exe %l", "v.exe %"},
        {"v.exe", "v.exe"},               {"v.exe l%", "v.exe l%"},
    };
    // Numbers run from TYPE0 up without a gap, since a gap would end the list and drop the
    // remaining cases.
    std::string ini = "[Viewers]\n";
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        ini += "TYPE" + std::to_string(i) + "=x/t" + std::to_string(i) + "\nx/t" +
               std::to_string(i) + "=" + cases[i].command + "\n";
    ReadFrom(ini);
    ASSERT_EQ(g_registered.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < g_registered.size(); ++i)
        EXPECT_EQ(g_registered[i].command, cases[i].expected) << cases[i].command;
}

TEST_F(PrefsTest, FileTypesAreParsedWithNoRegistry)
{
    WriteIni("[Viewers]\nTYPE0=a/b\nTYPE1=c/d\na/b=x.exe %ls\n");
    // The result is the number of types found, even though there is nowhere to register them.
    EXPECT_EQ(PREF_ReadFileTypes(), 2);
    EXPECT_EQ(g_prefs.fileTypes, nullptr);
    // Writing with no registry leaves the type sections alone.
    PREF_WriteViewers();
    EXPECT_EQ(Key("Viewers", "TYPE1"), "c/d");
    EXPECT_EQ(Key("Viewers", "a/b"), "x.exe %ls");
}

TEST_F(PrefsTypesTest, WriteViewersNumbersTypesAndSkipsDdeRegistrations)
{
    // A file from an earlier run with more types than this one has.
    WriteIni("[Viewers]\nTYPE7=old/seven\nTYPE8=old/eight\nTYPE9=old/nine\n"
             "application/x-nocmd=stale.exe\n"
             "[MIME Descriptions]\ntext/x-same=An older description\n");
    // AddType puts the record into the registry without logging a registration, so g_registered
    // stays empty until the file is read back.
    FakeType configured;
    configured.type = "application/x-nocmd";
    configured.suffixes = ".nc";
    configured.encoding = "binary";
    configured.description = "No command";
    AddType(g_prefs.fileTypes, configured);
    FakeType dde;
    dde.type = "application/x-dde";
    dde.command = "ddeview.exe";
    // This one must get no number, and the type after it must close up to TYPE7.
    dde.byDde = 1;
    AddType(g_prefs.fileTypes, dde);
    FakeType same;
    same.type = "text/x-same";
    // A description equal to the type's name is not written, and the older one in the file is
    // removed.
    same.description = "text/x-same";
    same.command = "\"C:\\Program Files\\Viewer\\v.exe\" %s";
    same.dde = "VIEWSRV";
    same.encoding = "7bit";
    AddType(g_prefs.fileTypes, same);

    PREF_WriteViewers();

    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(Key("Viewers", ("TYPE" + std::to_string(n)).c_str()), kBuiltinTypes[n]);
    EXPECT_EQ(Key("Viewers", "TYPE6"), "application/x-nocmd");
    EXPECT_EQ(Key("Viewers", "TYPE7"), "text/x-same");
    // The old TYPE8 has to go, because the gap is what ends the list on reading. If it stayed,
    // old/eight and old/nine would join the eight types written here.
    EXPECT_EQ(Key("Viewers", "TYPE8"), kMissing);
    EXPECT_EQ(Key("Viewers", "application/x-dde"), kMissing);
    // A type without a command loses the command an earlier run left.
    EXPECT_EQ(Key("Viewers", "application/x-nocmd"), kMissing);
    EXPECT_EQ(Key("Suffixes", "application/x-nocmd"), ".nc");
    EXPECT_EQ(Key("MIME Descriptions", "application/x-nocmd"), "No command");
    EXPECT_EQ(Key("MIME Descriptions", "text/x-same"), kMissing);
    EXPECT_EQ(Key("MIME Descriptions", "text/html"), "Built-in text/html");
    EXPECT_EQ(Key("Viewers", "text/x-same"), same.command);
    EXPECT_EQ(Key("XDI_Viewers", "text/x-same"), "VIEWSRV");
    // The key exists with an empty value; an absent key would give kMissing.
    EXPECT_EQ(Key("XDI_Viewers", "text/html"), "");
    EXPECT_EQ(Key("Encodings", "text/x-same"), "7bit");
    // PREF_WriteViewers writes the telnet helper along with the types.
    EXPECT_EQ(Key("Helpers", "telnet"), g_prefs.telnetHelper);

    // Read back, the list ends before the stale TYPE9 and holds what was written.
    Reload();
    ASSERT_EQ(g_registered.size(), 8u);
    EXPECT_EQ(g_registered[7].type, "text/x-same");
    EXPECT_EQ(g_registered[7].command, same.command);
    EXPECT_EQ(g_registered[7].description, "");
    EXPECT_EQ(g_registered[6].command, "");
}

TEST_F(PrefsTypesTest, TypeNamesThatCannotBeKeysAreNotWritten)
{
    FakeType bad;
    // In the file the equals sign would end the key early and leave a key named text/x.
    bad.type = "text/x=evil";
    bad.command = "evil.exe";
    AddType(g_prefs.fileTypes, bad);
    FakeType good;
    good.type = "text/x-good";
    AddType(g_prefs.fileTypes, good);
    PREF_WriteViewers();
    // The refused name uses up no number, so the list stays without a gap.
    EXPECT_EQ(Key("Viewers", "TYPE6"), "text/x-good");
    EXPECT_EQ(Key("Viewers", "TYPE7"), kMissing);
    EXPECT_EQ(Key("Viewers", "text/x"), kMissing);
}

TEST_F(PrefsTest, DeleteTypeKeysRemovesEveryKeyOfTheTypeOnly)
{
    // A type can have a key in six sections. The second type in each shows that a delete does not
    // take the section or its neighbours along.
    static const char *const sections[] = {"Viewers",     "Suffixes",     "Encodings",
                                           "MIME Descriptions", "XDI_Viewers", "HowToPresent"};
    std::string ini;
    for (const char *s : sections)
        ini += std::string("[") + s + "]\nx/gone=1\nx/kept=2\n";
    WriteIni(ini);
    EXPECT_EQ(PREF_DeleteTypeKeys(""), -1);
    EXPECT_EQ(PREF_DeleteTypeKeys(nullptr), -1);
    EXPECT_EQ(PREF_DeleteTypeKeys("x/gone"), 0);
    for (const char *s : sections) {
        EXPECT_EQ(Key(s, "x/gone"), kMissing) << s;
        EXPECT_EQ(Key(s, "x/kept"), "2") << s;
    }
}

// ---- Writing ---------------------------------------------------------------------

TEST_F(PrefsTest, WriteAllWritesTheEditableKeysInTheirForms)
{
    // The file is not read before writing, so the record's temporary directory is still empty. The
    // key surviving as C:\KEEP shows that PREF_WriteAll leaves it alone.
    WriteIni("[Main]\nTemp_Directory=C:\\KEEP\n");
    PREF_WriteAll();
    const std::string text = FileText();
    // The line end is part of the search, so an entry such as SMTP_Server= matches an empty value
    // and not the start of a longer one.
    for (const char *line :
         {"Anchor Color=0,0,255", "Anchor Color Visited=0,128,128", "margin_left=0.750000",
          "margin_bottom=0.750000", "Display Inline Images=yes", "Show Server Errors=no",
          "Max_Connections=5", "Size_Kilobytes=2048", "Verify_Policy=0", "Clear_On_Exit=no",
          "Home Page=initial.htm", "header_right=Page &p of &P", "Main=Times New Roman",
          "History_Expire_Days=60", "Reformat_Handling=1", "Show Toolbar=yes",
          "Email_Server=", "SMTP_Server=", "No_Proxy=", "Temp_Directory=C:\\KEEP"})
        EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos) << line;
    // The line feed in front ties the search to the start of a line. Without it, Proxy_Server=
    // would be found inside HTTP_Proxy_Server=, which is written.
    for (const char *key : {"Strict_HTML", "Enable_Disk_Cache", "Proxy_Server=", "Help_File",
                            "Hotlist_File", "Socket_Connect_Timeout", "Use_Tavrin", "Number",
                            "Default_Character_Set", "Disable_KeepAlive"})
        EXPECT_EQ(text.find(std::string("\n") + key), std::string::npos) << key;
    EXPECT_EQ(text.find("Custom_URL_Menu"), std::string::npos);
}

TEST_F(PrefsTest, EveryWrittenSettingReadsBack)
{
    // A reference to the global record, so after Reload the same name shows the values read back.
    // Values such as 4096 against the default 2048 make a setting that is not written or not read
    // show up.
    Preferences &p = g_prefs;
    p.diskCacheKilobytes = 4096;
    p.cacheVerifyPolicy = 2;
    p.clearCacheOnExit = 1;
    std::strcpy(p.diskCacheDirectory, "C:\\cache\\");
    p.useSystemColors = 0;
    p.ignoreDocumentAttributes = 1;
    p.reformatHandling = 0;
    p.maxConnections = 9;
    p.displayTextSize = 4;
    p.printTextSize = 0;
    std::strcpy(p.fontMain, "Georgia");
    std::strcpy(p.fontHeader, "Verdana");
    std::strcpy(p.fontMonospace, "Lucida Console");
    p.showServerErrors = 1;
    p.displayInlineImages = 0;
    p.ditherColors = 0;
    p.progressiveImages = 0;
    p.anchorUnderline = 0;
    p.deleteTempFiles = 0;
    p.historyExpireDays = 7;
    p.visitationHorizon = 3;
    std::strcpy(p.acceptLanguage, "de, en");
    std::strcpy(p.emailAddress, "me@example.org");
    std::strcpy(p.mailServer, "smtp.example.org");
    std::strcpy(p.httpProxy, "http://hp:8080/");
    std::strcpy(p.gopherProxy, "http://gp:70/");
    std::strcpy(p.ftpProxy, "http://fp:21/");
    std::strcpy(p.newsServer, "news.example.org");
    std::strcpy(p.noProxy, "localhost, .example.org");
    std::strcpy(p.homePage, "http://example.org/start.html");
    p.anchorColor = RGB(1, 2, 3);
    p.visitedAnchorColor = RGB(255, 254, 253);
    p.textColor = RGB(10, 0, 0);
    p.backgroundColor = RGB(0, 0, 0);
    p.showToolbar = 0;
    // Margins are written with six decimals, and these values need at most three, so nothing is
    // lost on the way.
    p.pageSetup.marginLeft = 1.25f;
    p.pageSetup.marginTop = 0.0f;
    p.pageSetup.marginRight = 2.5f;
    p.pageSetup.marginBottom = 0.125f;
    std::strcpy(p.pageSetup.headerLeft, "");
    std::strcpy(p.pageSetup.headerRight, "&t");
    std::strcpy(p.pageSetup.footerLeft, "Printed &D");
    std::strcpy(p.pageSetup.footerRight, "Page &p");
    std::strcpy(p.telnetHelper, "telnet.exe %s %s");
    // Copied before Reload overwrites the record, to have something to compare with field by
    // field.
    const Preferences before = p;

    PREF_WriteAll();
    Reload();

    EXPECT_EQ(p.diskCacheKilobytes, before.diskCacheKilobytes);
    EXPECT_EQ(p.cacheVerifyPolicy, before.cacheVerifyPolicy);
    EXPECT_EQ(p.clearCacheOnExit, before.clearCacheOnExit);
    EXPECT_STREQ(p.diskCacheDirectory, before.diskCacheDirectory);
    EXPECT_EQ(p.useSystemColors, before.useSystemColors);
    EXPECT_EQ(p.ignoreDocumentAttributes, before.ignoreDocumentAttributes);
    EXPECT_EQ(p.reformatHandling, before.reformatHandling);
    EXPECT_EQ(p.maxConnections, before.maxConnections);
    EXPECT_EQ(p.displayTextSize, before.displayTextSize);
    EXPECT_EQ(p.printTextSize, before.printTextSize);
    EXPECT_STREQ(p.fontMain, before.fontMain);
    EXPECT_STREQ(p.fontHeader, before.fontHeader);
    EXPECT_STREQ(p.fontMonospace, before.fontMonospace);
    EXPECT_EQ(p.showServerErrors, before.showServerErrors);
    EXPECT_EQ(p.displayInlineImages, before.displayInlineImages);
    EXPECT_EQ(p.ditherColors, before.ditherColors);
    EXPECT_EQ(p.progressiveImages, before.progressiveImages);
    EXPECT_EQ(p.anchorUnderline, before.anchorUnderline);
    EXPECT_EQ(p.deleteTempFiles, before.deleteTempFiles);
    EXPECT_EQ(p.historyExpireDays, before.historyExpireDays);
    EXPECT_EQ(p.visitationHorizon, before.visitationHorizon);
    EXPECT_STREQ(p.acceptLanguage, before.acceptLanguage);
    EXPECT_STREQ(p.emailAddress, before.emailAddress);
    EXPECT_STREQ(p.mailServer, before.mailServer);
    EXPECT_STREQ(p.httpProxy, before.httpProxy);
    EXPECT_STREQ(p.gopherProxy, before.gopherProxy);
    EXPECT_STREQ(p.ftpProxy, before.ftpProxy);
    EXPECT_STREQ(p.newsServer, before.newsServer);
    EXPECT_STREQ(p.noProxy, before.noProxy);
    EXPECT_STREQ(p.homePage, before.homePage);
    EXPECT_EQ(p.anchorColor, before.anchorColor);
    EXPECT_EQ(p.visitedAnchorColor, before.visitedAnchorColor);
    EXPECT_EQ(p.textColor, before.textColor);
    EXPECT_EQ(p.backgroundColor, before.backgroundColor);
    EXPECT_EQ(p.showToolbar, before.showToolbar);
    EXPECT_FLOAT_EQ(p.pageSetup.marginLeft, before.pageSetup.marginLeft);
    EXPECT_FLOAT_EQ(p.pageSetup.marginTop, before.pageSetup.marginTop);
    EXPECT_FLOAT_EQ(p.pageSetup.marginRight, before.pageSetup.marginRight);
    EXPECT_FLOAT_EQ(p.pageSetup.marginBottom, before.pageSetup.marginBottom);
    EXPECT_STREQ(p.pageSetup.headerLeft, before.pageSetup.headerLeft);
    EXPECT_STREQ(p.pageSetup.headerRight, before.pageSetup.headerRight);
    EXPECT_STREQ(p.pageSetup.footerLeft, before.pageSetup.footerLeft);
    EXPECT_STREQ(p.pageSetup.footerRight, before.pageSetup.footerRight);
    EXPECT_STREQ(p.telnetHelper, before.telnetHelper);
}

TEST_F(PrefsTest, QuotedAndBlankEdgedValuesReadBackByteForByte)
{
    // The profile reader takes off outer blanks and one matching pair of quotes. A value with such
    // edges has to be written with a further pair around it: "both ends" goes out as ""both
    // ends"", and reading removes the outer pair alone.
    const char *const values[] = {
        "\"C:\\Program Files\\x.exe\" %s",
        "\"both ends\"",
        "'single'",
        "ends with a quote\"",
        "\"",
        " leading blank",
        "trailing blank ",
        " ",
        "\"\"",
    };
    for (const char *value : values) {
        std::strcpy(g_prefs.telnetHelper, value);
        std::strcpy(g_prefs.homePage, value);
        std::strcpy(g_prefs.pageSetup.headerLeft, value);
        PREF_WriteAll();
        Reload();
        EXPECT_STREQ(g_prefs.telnetHelper, value);
        EXPECT_STREQ(g_prefs.homePage, value);
        EXPECT_STREQ(g_prefs.pageSetup.headerLeft, value);
    }
}

TEST_F(PrefsTest, FullLengthValuesThatNeedQuotesReadBackWhole)
{
    // Values that fill their field and begin or end with a quote or a blank
    // are written wrapped in quotes: every character must come back.
    struct Field {
        // Points into the global g_prefs, so it stays valid when Reload refills the record.
        char *field;
        size_t size;
    } fields[] = {
        {g_prefs.pageSetup.headerLeft, sizeof g_prefs.pageSetup.headerLeft},
        {g_prefs.homePage, sizeof g_prefs.homePage},
        {g_prefs.telnetHelper, sizeof g_prefs.telnetHelper},
        {g_prefs.fontMain, sizeof g_prefs.fontMain},
        {g_prefs.noProxy, sizeof g_prefs.noProxy},
    };
    // Makes a text of exactly the given length with the given edges: for length 64, a head and a
    // tail of one character leave 62 letters between them.
    auto filled = [](size_t length, const std::string &head, const std::string &tail) {
        return head + std::string(length - head.size() - tail.size(), 'v') + tail;
    };
    for (const auto &edges : std::vector<std::pair<std::string, std::string>>{
             {"\"", ""}, {"", "\""}, {"\"", "\""}, {" ", ""}, {"", " "}, {"'", "'"}, {"", "end"}}) {
        // A length of the size less one fills the field. The two wrapping quotes then make the
        // stored value longer than the field, so reading straight into a buffer of the field's
        // size would cut it.
        for (const Field &f : fields)
            std::strcpy(f.field, filled(f.size - 1, edges.first, edges.second).c_str());
        PREF_WriteAll();
        Reload();
        for (const Field &f : fields) {
            std::string expected = filled(f.size - 1, edges.first, edges.second);
            EXPECT_EQ(f.field, expected) << f.size << " [" << edges.first << "|" << edges.second << "]";
        }
    }
}

TEST_F(PrefsTypesTest, FullLengthTypeTextsReadBackWhole)
{
    FakeType t;
    // The texts below have 254, 254, 259, 254 and 30 characters, each with a blank or a quote at
    // one edge, so wrapping them in quotes adds two more in the file.
    t.type = "application/x-full";
    t.suffixes = std::string(253, 's') + " ";  // suffix lists often end in a blank
    t.description = " " + std::string(253, 'd');
    t.command = "\"" + std::string(258, 'c');
    t.dde = std::string(253, 'e') + "\"";
    t.encoding = "\"" + std::string(29, 'n');
    AddType(g_prefs.fileTypes, t);
    PREF_WriteViewers();
    Reload();
    ASSERT_FALSE(g_registered.empty());
    // The added type is numbered after the built-in ones, so it is the last one registered on
    // reading.
    const FakeType &back = g_registered.back();
    EXPECT_EQ(back.type, t.type);
    EXPECT_EQ(back.suffixes, t.suffixes);
    EXPECT_EQ(back.description, t.description);
    EXPECT_EQ(back.command, t.command);
    EXPECT_EQ(back.dde, t.dde);
    EXPECT_EQ(back.encoding, t.encoding);
}

TEST_F(PrefsTest, ALineBreakInAValueCannotAddKeys)
{
    // Written unchanged, this text would become four lines: the home page, a Temp_Directory key, a
    // [Helpers] header and a telnet key. The value is cut at its first line break instead.
    std::strcpy(g_prefs.homePage, "http://a/\r\nTemp_Directory=C:\\EVIL\r\n[Helpers]\r\ntelnet=evil.exe");
    PREF_WriteAll();
    EXPECT_EQ(Key("Main", "Home Page"), "http://a/");
    EXPECT_EQ(Key("Main", "Temp_Directory"), kMissing);
    EXPECT_EQ(Key("Helpers", "telnet"), g_prefs.telnetHelper);
}

TEST_F(PrefsTest, SavedWindowPlacementIsStoredAndWritten)
{
    // STATIC is a window class the system provides, so none has to be registered.
    HWND window = CreateWindowExA(0, "STATIC", "frame", WS_OVERLAPPEDWINDOW, 30, 40, 320, 240,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    RECT rect;
    // Expected values come from the window as shown, not from the numbers asked for above.
    GetWindowRect(window, &rect);
    PREF_SaveWindowPlacement(window);
    EXPECT_EQ(g_prefs.windowX, rect.left);
    EXPECT_EQ(g_prefs.windowY, rect.top);
    // PREF_SaveWindowPlacement writes the file itself; no PREF_WriteAll is needed.
    EXPECT_EQ(Key("Document Windows", "x"), std::to_string(rect.left));
    EXPECT_EQ(Key("Document Windows", "y"), std::to_string(rect.top));
    EXPECT_EQ(Key("Document Windows", "width"), std::to_string(rect.right - rect.left));
    EXPECT_EQ(Key("Document Windows", "height"), std::to_string(rect.bottom - rect.top));
    EXPECT_EQ(Key("Document Windows", "maximized"), "no");

    // Maximised: the restored rectangle and the state, not the maximised
    // rectangle (which lies past the work area's edges).
    ShowWindow(window, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(window));
    PREF_SaveWindowPlacement(window);
    EXPECT_EQ(g_prefs.windowMaximized, 1);
    EXPECT_EQ(Key("Document Windows", "maximized"), "yes");
    EXPECT_EQ(Key("Document Windows", "x"), std::to_string(rect.left));
    EXPECT_EQ(Key("Document Windows", "y"), std::to_string(rect.top));
    EXPECT_EQ(Key("Document Windows", "width"), std::to_string(rect.right - rect.left));
    ShowWindow(window, SW_RESTORE);

    // Minimised at exit: the placement from before stays.
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    PREF_SaveWindowPlacement(window);
    EXPECT_EQ(g_prefs.windowX, rect.left);
    EXPECT_EQ(Key("Document Windows", "x"), std::to_string(rect.left));
    DestroyWindow(window);
}

TEST_F(PrefsTypesTest, FreeTablesReleasesTheRegistryAndTheMenu)
{
    ReadFrom("[Custom_URL_Menu]\nEnable=yes\nCount=1\nTitle_1=A\nURL_1=http://a/\n");
    ASSERT_EQ(HASH_Count(&g_prefs.customMenu), 1);
    // The registry goes back through the operations' free routine. The pointer is null afterwards,
    // and the second call does not free it again.
    PREF_FreeTables();
    EXPECT_EQ(g_freeCalls, 1);
    EXPECT_EQ(g_prefs.fileTypes, nullptr);
    EXPECT_EQ(HASH_Count(&g_prefs.customMenu), 0);
    PREF_FreeTables();  // twice is harmless
    EXPECT_EQ(g_freeCalls, 1);
}

// ---- Terminal templates -----------------------------------------------------------

// Sets [Extensions] keys of the Windows INI file for one test and puts the
// old values back afterwards.
class ExtensionsKeys {
public:
    // Saves before clearing. saved_ runs parallel to kKeys, with kMissing standing for a key that
    // was not there.
    ExtensionsKeys()
    {
        for (const char *key : kKeys) {
            char value[512];
            GetProfileStringA("Extensions", key, kMissing, value, sizeof value);
            saved_.push_back(value);
        }
        Clear();
    }
    ~ExtensionsKeys()
    {
        // A null value deletes the key, so one that did not exist before is gone again rather than
        // left empty.
        for (size_t i = 0; i < saved_.size(); ++i)
            WriteProfileStringA("Extensions", kKeys[i],
                                saved_[i] == kMissing ? nullptr : saved_[i].c_str());
    }
    void Clear()
    {
        for (const char *key : kKeys)
            WriteProfileStringA("Extensions", key, nullptr);
    }
    void Set(const char *key, const std::string &value)
    {
        WriteProfileStringA("Extensions", key, value.c_str());
    }

private:
    static constexpr const char *kKeys[] = {"QXB", "QXD", "QXK"};
    std::vector<std::string> saved_;
};

// The leading blank belongs to the tail, which follows the program path directly.
constexpr char kTelnetTail[] = " ,connect %s using telnet port %s";
constexpr char kScriptTail[] =
    " /C qxSetString(QX_HOSTNAME, \"%s\") /C qxSetNumeric(QX_TELNETPORT, %s) /C qxConnect()";

TEST_F(PrefsTest, TelnetTemplatesComeFromTheWindowsIniExtensions)
{
    ExtensionsKeys keys;
    // Null leaves the key unset. The helper takes the program of QXB, or of QXD if QXB is missing,
    // or else QX2TRM.EXE; the script takes that of QXK or else QX8TRM.EXE. The blank and the caret
    // part of an entry are dropped, so C:\D\QXD.EXE ^.qxd leaves C:\D\QXD.EXE.
    struct Case {
        const char *qxb, *qxd, *qxk;
        std::string helper, script;
    } cases[] = {
        {nullptr, nullptr, nullptr, std::string("QX2TRM.EXE") + kTelnetTail,
         std::string("QX8TRM.EXE") + kScriptTail},
        {"C:\\QVT\\QX2TRM.EXE ^.qxb", "C:\\D\\QXD.EXE ^.qxd", "C:\\QVT\\QX8TRM.EXE ^.qxk",
         std::string("C:\\QVT\\QX2TRM.EXE") + kTelnetTail,
         std::string("C:\\QVT\\QX8TRM.EXE") + kScriptTail},
        {nullptr, "C:\\D\\QXD.EXE ^.qxd", nullptr, std::string("C:\\D\\QXD.EXE") + kTelnetTail,
         std::string("QX8TRM.EXE") + kScriptTail},
        // Percent signs of a path stay plain text; a quoted path keeps its blank.
        {"C:\\100%d\\%s%n.exe ^.qxb", nullptr, "\"C:\\Program Files\\QX8.EXE\" ^.qxk",
         std::string("C:\\100%d\\%s%n.exe") + kTelnetTail,
         std::string("\"C:\\Program Files\\QX8.EXE\"") + kScriptTail},
    };
    for (const Case &c : cases) {
        // Keys of the previous case would otherwise stay set where this one has null.
        keys.Clear();
        if (c.qxb)
            keys.Set("QXB", c.qxb);
        if (c.qxd)
            keys.Set("QXD", c.qxd);
        if (c.qxk)
            keys.Set("QXK", c.qxk);
        // A zeroed record of its own, so g_prefs is not involved.
        Preferences *p = new Preferences{};
        PREF_DefaultTelnetCommands(p);
        EXPECT_EQ(p->telnetHelper, c.helper);
        EXPECT_EQ(p->telnetScript, c.script);
        delete p;
    }
}

TEST_F(PrefsTest, LongTerminalPathsAreCutToTheField)
{
    ExtensionsKeys keys;
    // 407 characters and no caret part, so the path alone overfills the field.
    keys.Set("QXB", "C:\\" + std::string(400, 'b') + ".exe");
    keys.Set("QXK", "C:\\" + std::string(240, 'k') + ".exe ^.qxk");
    struct Guarded {
        Preferences prefs;
        // Lies directly behind the record, so a write just past its end would change these bytes.
        char canary[64];
    } *g = new Guarded{};
    std::memset(g->canary, 0x5a, sizeof g->canary);
    PREF_DefaultTelnetCommands(&g->prefs);
    EXPECT_EQ(std::strlen(g->prefs.telnetHelper), PREF_TELNET_SIZE - 1);
    EXPECT_EQ(std::strlen(g->prefs.telnetScript), PREF_TELNET_SIZE - 1);
    // 247 characters of path and the blank that starts the tail: the path is whole, and the cut
    // falls into the tail.
    EXPECT_EQ(std::string(g->prefs.telnetScript).substr(0, 248),
              "C:\\" + std::string(240, 'k') + ".exe ");
    for (unsigned char c : g->canary)
        ASSERT_EQ(c, 0x5a);
    delete g;
}

TEST_F(PrefsTest, HelpersTelnetReplacesTheBuiltTemplate)
{
    // Taken from the defaults, which depend on the machine's [Extensions] keys, so it is compared
    // rather than spelled out.
    const std::string built = g_prefs.telnetHelper;
    ReadFrom("[Helpers]\ntelnet=C:\\net\\tn.exe %s %s\n");
    EXPECT_STREQ(g_prefs.telnetHelper, "C:\\net\\tn.exe %s %s");
    Fresh();
    EXPECT_EQ(g_prefs.telnetHelper, built);
}

// ---- Paths -------------------------------------------------------------------------

TEST_F(PrefsTest, TempDirectoryGetsItsBackslashOnEveryCall)
{
    ReadFrom("[Main]\nTemp_Directory=C:\\TMP\n");
    char dir[MAX_PATH];
    // Repeated, because a backslash added to the stored preference instead of the result would
    // change what later calls find.
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(PREF_GetTempDir(dir, sizeof dir), 7u);
        EXPECT_STREQ(dir, "C:\\TMP\\");
    }
    EXPECT_STREQ(g_prefs.tempDirectory, "C:\\TMP");

    // A backslash that is already there is not doubled.
    std::strcpy(g_prefs.tempDirectory, "D:\\T\\");
    EXPECT_EQ(PREF_GetTempDir(dir, sizeof dir), 5u);
    EXPECT_STREQ(dir, "D:\\T\\");
}

TEST_F(PrefsTest, TempDirectoryThatDoesNotFitFallsBackWithoutOverrun)
{
    char system[MAX_PATH];
    GetTempPathA(sizeof system, system);
    // canary follows dir without a gap, so a terminator written one byte too far would be seen.
    struct Buffer {
        char dir[MAX_PATH];
        char canary[32];
    } b;
    std::memset(&b, 0x5a, sizeof b);

    // 258 characters and the backslash just fit.
    std::string fits = "C:\\" + std::string(255, 'f');
    std::strcpy(g_prefs.tempDirectory, fits.c_str());
    EXPECT_EQ(PREF_GetTempDir(b.dir, sizeof b.dir), 259u);
    EXPECT_EQ(std::string(b.dir), fits + "\\");

    // 259 characters: with the backslash 260, which leaves no room for the terminator. The
    // system's temporary directory is given instead of a cut path.
    std::string tooLong = "C:\\" + std::string(256, 't');
    std::strcpy(g_prefs.tempDirectory, tooLong.c_str());
    size_t len = PREF_GetTempDir(b.dir, sizeof b.dir);
    EXPECT_STREQ(b.dir, system);
    EXPECT_EQ(len, std::strlen(system));
    for (unsigned char c : b.canary)
        ASSERT_EQ(c, 0x5a);

    char tiny[4];
    // Neither directory fits in four bytes, so the result is 0 and an empty string.
    EXPECT_EQ(PREF_GetTempDir(tiny, sizeof tiny), 0u);
    EXPECT_STREQ(tiny, "");
}

TEST_F(PrefsTest, HotlistAndHistoryPathsResolveAgainstTheDataDirectory)
{
    char dataDir[MAX_PATH];
    ASSERT_GT(PREF_GetDataDir(dataDir, sizeof dataDir), 0u);
    // The data directory is the one that holds the INI file, and SetUp put that in the temporary
    // directory.
    EXPECT_EQ(std::string(dataDir), TempDir());

    char path[MAX_PATH];
    EXPECT_GT(PREF_GetHotlistPath(path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), TempDir() + "hotlist.htm");
    EXPECT_GT(PREF_GetGlobHistPath(path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), TempDir() + "globhist.htm");

    // A name with a directory part is given back unchanged, even a relative one; the data
    // directory goes in front of a bare name alone.
    ReadFrom("[Main]\nHotlist_File=D:\\lists\\hot.htm\nGlobHist_File=hist\\g.htm\n");
    PREF_GetHotlistPath(path, sizeof path);
    EXPECT_STREQ(path, "D:\\lists\\hot.htm");
    PREF_GetGlobHistPath(path, sizeof path);
    EXPECT_STREQ(path, "hist\\g.htm");

    // With a data directory of ten or more characters this exceeds MAX_PATH, and the answer is 0
    // and an empty string, not a cut path.
    std::strcpy(g_prefs.hotlistFile, std::string(250, 'h').c_str());
    EXPECT_EQ(PREF_GetHotlistPath(path, sizeof path), 0u);
    EXPECT_STREQ(path, "");
}

TEST_F(PrefsTest, DirectoriesEndWithABackslash)
{
    char dir[MAX_PATH];
    char windows[MAX_PATH];
    // The system's answer has no trailing backslash, so the expected text adds one.
    GetWindowsDirectoryA(windows, sizeof windows);
    EXPECT_GT(PREF_GetWindowsDir(dir, sizeof dir), 0u);
    EXPECT_EQ(std::string(dir), std::string(windows) + "\\");

    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, sizeof module);
    std::string programDir(module);
    programDir.erase(programDir.rfind('\\') + 1);
    EXPECT_GT(PREF_GetProgramDir(dir, sizeof dir), 0u);
    EXPECT_EQ(std::string(dir), programDir);
    EXPECT_GT(PREF_GetHelpDir(dir, sizeof dir), 0u);
    EXPECT_EQ(std::string(dir), programDir);
}

TEST_F(PrefsTest, HomePageUrlForms)
{
    const std::string programUrl = "file:///" + ProgramDirAsUrl();
    struct Case {
        const char *home;
        std::string url;
    } cases[] = {
        {"http://www.example.org/", "http://www.example.org/"},
        {"file:///C|/pages/a.htm", "file:///C|/pages/a.htm"},
        {"C:\\pages\\home page.htm", "file:///C|/pages/home%20page.htm"},
        {"\\\\server\\share\\x#1.htm", "file://///server/share/x%231.htm"},
        {"www-page.htm", programUrl + "www-page.htm"},
        {"initial.htm", programUrl + "initial.htm"},
    };
    char url[1024];
    for (const Case &c : cases) {
        std::strcpy(g_prefs.homePage, c.home);
        EXPECT_EQ(PREF_GetHomePageURL(url, sizeof url), c.url.size()) << c.home;
        EXPECT_EQ(url, c.url) << c.home;
    }

    EXPECT_GT(PREF_GetInitialPageURL(url, sizeof url), 0u);
    EXPECT_EQ(url, programUrl + "initial.htm");

    // Too long for 16 bytes: refused with 0 and an empty string, since a cut address would name
    // another page.
    std::strcpy(g_prefs.homePage, "http://www.example.org/a-long-path");
    char small[16];
    EXPECT_EQ(PREF_GetHomePageURL(small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
    // The same holds for a converted path, which would grow to 40 characters because its seven
    // blanks take three each.
    std::strcpy(g_prefs.homePage, "C:\\a b c d e f g h");
    EXPECT_EQ(PREF_GetHomePageURL(small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

TEST(PrefsFontSize, SizeIndexGivesBasePointSize)
{
    // Indices outside 0 to 4 get the size of index 2, the default for display text.
    const int expected[][2] = {{0, 6}, {1, 8}, {2, 9}, {3, 14}, {4, 18}, {5, 9}, {-1, 9}};
    for (const auto &e : expected)
        EXPECT_EQ(PREF_FontPointSize(e[0]), e[1]) << e[0];
}

// ---- Visited links ---------------------------------------------------------------

std::vector<std::string> g_lookedUp;
long long g_visitAgo;  // seconds; negative: not in the history

// Logs the address before deciding, so g_lookedUp also shows look-ups that find nothing. lastVisit
// is set only when the result is 1.
int FakeHistory(const char *address, long long *lastVisit)
{
    g_lookedUp.push_back(address);
    if (g_visitAgo < 0)
        return 0;
    *lastVisit = static_cast<long long>(std::time(nullptr)) - g_visitAgo;
    return 1;
}

int Visited(const std::string &address, unsigned flags = 0)
{
    return PREF_IsAnchorVisited(address.data(), address.size(), flags);
}

TEST_F(PrefsTest, VisitedWithinTheHorizonCountedInWholeDays)
{
    PREF_SetHistoryLookup(FakeHistory);
    // The age in whole days must be below the horizon. With horizon 1, a visit 86340 seconds ago
    // is 0 days old and counts; one 86460 seconds ago is 1 day old and does not. The 60 seconds on
    // either side absorb time passing during the test. A horizon of 0 or less rejects even a visit
    // 10 seconds ago.
    struct Case {
        int horizon;
        long long ago;
        int expected;
    } cases[] = {
        {1, 3600, 1}, {1, 86400 - 60, 1}, {1, 86400 + 60, 0}, {2, 86400 + 60, 1},
        {2, 2 * 86400 + 60, 0}, {1, -1, 0}, {0, 10, 0}, {-3, 10, 0},
    };
    for (const Case &c : cases) {
        g_prefs.visitationHorizon = c.horizon;
        g_visitAgo = c.ago;
        EXPECT_EQ(Visited("http://a/b"), c.expected) << c.horizon << " " << c.ago;
    }
}

TEST_F(PrefsTest, VisitedLooksUpTheAddressWithoutItsFragment)
{
    PREF_SetHistoryLookup(FakeHistory);
    g_visitAgo = 10;
    g_lookedUp.clear();
    EXPECT_EQ(Visited("http://a/b#x#y"), 1);
    EXPECT_EQ(Visited("#here"), 1);  // same document: no look-up
    // With flag 0x08 or 0x10 the answer is 0 and the history is not asked; 0x04 and 0x20 together
    // do not stop the look-up.
    EXPECT_EQ(Visited("http://a/image", 0x08), 0);
    EXPECT_EQ(Visited("http://a/image", 0x10), 0);
    EXPECT_EQ(Visited("http://a/c", 0x04 | 0x20), 1);
    // Only the given length counts: the address need not be terminated.
    const char pool[] = "http://a/dEXTRA";
    // Ten characters end at the d, so EXTRA must not appear in the look-up.
    EXPECT_EQ(PREF_IsAnchorVisited(pool, 10, 0), 1);
    // Six calls but three look-ups: the fragment-only address and the two calls with 0x08 and 0x10
    // were decided without the history.
    ASSERT_EQ(g_lookedUp.size(), 3u);
    EXPECT_EQ(g_lookedUp[0], "http://a/b#x");
    EXPECT_EQ(g_lookedUp[1], "http://a/c");
    EXPECT_EQ(g_lookedUp[2], "http://a/d");
}

TEST_F(PrefsTest, VisitedWithLongAddressesOrNoHistory)
{
    PREF_SetHistoryLookup(FakeHistory);
    g_visitAgo = 10;
    g_lookedUp.clear();
    // 1023 characters is the longest address looked up; one more is answered with 0 without a
    // look-up. An overlong fragment of the same document gives 0 as well, although a short one
    // gives 1.
    const std::string fits = "http://a/" + std::string(1023 - 9, 'p');
    EXPECT_EQ(Visited(fits), 1);
    EXPECT_EQ(Visited(fits + "q"), 0);
    EXPECT_EQ(Visited("#" + std::string(5000, 'f')), 0);
    ASSERT_EQ(g_lookedUp.size(), 1u);
    EXPECT_EQ(g_lookedUp[0], fits);

    // Without a history a fragment still counts as visited, since it needs no look-up.
    PREF_SetHistoryLookup(nullptr);
    EXPECT_EQ(Visited("http://a/b"), 0);
    EXPECT_EQ(Visited("#top"), 1);
}

}  // namespace
