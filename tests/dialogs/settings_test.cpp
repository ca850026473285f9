// The settings dialogs driven by messages: Preferences and its pages, the
// Link Color chooser, Helpers and Configure File Type, the Unhandled File
// Type question, About and Support Information; their controls, the
// preferences record, the registry and the INI file read back.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/hash.h"
#include "core/modal.h"
#include "core/prefs.h"
#include "dialogs/settings.h"
#include "net/filewriter.h"
#include "net/mime.h"
#include "ui/app.h"

namespace {

std::string TempFile(const char *name)
{
    char directory[MAX_PATH] = "";
    GetTempPathA(sizeof directory, directory);
    // GetTempPathA ends its result with a backslash, so the name can be appended directly.
    return std::string(directory) + name;
}

// Binary mode keeps each carriage return, so line ends can be compared exactly. A file that cannot
// be opened gives an empty string.
std::string FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string IniText(const char *section, const char *key)
{
    char value[1100] = "";
    GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, g_prefs.iniPath);
    return value;
}

// Handles what is already queued and does not wait. That is enough for posted messages, but not
// for a timer that has yet to expire.
void Pump()
{
    for (int round = 0; round < 4; ++round) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

// Sends the notification a control would send, by default a button click. It skips the control, so
// a disabled button does not stop it.
void Command(HWND dialog, int id, int code = BN_CLICKED)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Takes the lock and gives it straight back, so asking changes nothing. The tests ask on the
// thread that opened the dialog and still expect a refusal, so the lock must not let its holder in
// twice.
bool LockIsFree()
{
    if (!LOCK_TryAcquire(LOCK_Program()))
        return false;
    LOCK_Release(LOCK_Program());
    return true;
}

HWND FindDialog(const char *caption)
{
    // The number 32770 passed as a pointer is the class atom for dialogs, the same class as the
    // name "#32770".
    return FindWindowA(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(32770)), caption);
}

std::vector<std::string> g_reports;

void NoteReport(BrowserWindow *, const char *line)
{
    g_reports.push_back(line ? line : "");
}

// Looks for the text anywhere in a line, so the tests need not repeat the rest of the report.
bool Reported(const std::string &text)
{
    for (const std::string &line : g_reports)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Runs each test on default preferences, with an INI file of its own and a plain window as the
// owner, whose enabled state shows whether a dialog still blocks it.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        ErrorHooks errors = {NoteReport};
        ERR_SetHooks(&errors);
        g_app.instance = GetModuleHandleA(nullptr);
        MIME_InstallRegistry();
        PREF_SetDefaults();
        ini_ = TempFile("evantor-settings-test.ini");
        // A file left by an earlier run would bring its keys into this one.
        DeleteFileA(ini_.c_str());
        ASSERT_EQ(0, PREF_SetIniPath(ini_.c_str()));
        // The owner is a real top-level window, because dialogs disable and enable it. It is not
        // shown.
        owner_ = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                 g_app.instance, nullptr);
        ASSERT_NE(nullptr, owner_);
        g_app.appWindow = owner_;
    }

    void TearDown() override
    {
        // Messages still queued are handled while the owner exists. The window is destroyed after
        // that.
        Pump();
        g_app.appWindow = nullptr;
        DestroyWindow(owner_);
        PREF_FreeTables();
        DeleteFileA(ini_.c_str());
        ERR_SetHooks(nullptr);
    }

    std::string ini_;
    HWND owner_ = nullptr;
};

// ---- Preferences ------------------------------------------------------------------------

void ShowPrefPage(int index)
{
    HWND dialog = PREFDLG_Window();
    // CB_SETCURSEL sends no notification, so CBN_SELCHANGE follows by hand to make the dialog
    // switch pages.
    SendDlgItemMessageA(dialog, PREFDLG_PAGE_LIST, CB_SETCURSEL, index, 0);
    Command(dialog, PREFDLG_PAGE_LIST, CBN_SELCHANGE);
    ASSERT_TRUE(IsWindowVisible(PREFDLG_Page(index)));
}

TEST_F(SettingsTest, PreferencesCancelLeavesRecordAndFileAlone)
{
    WritePrivateProfileStringA("Main", "Home Page", "http://old/", ini_.c_str());
    // With all names null this call writes out Windows' cached copy of the file, so the bytes read
    // next include the key just set.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini_.c_str());
    const std::string before = FileBytes(ini_);
    auto saved = std::make_unique<Preferences>();
    // The whole record is copied as bytes, padding included, so the memcmp after Cancel is
    // reliable.
    std::memcpy(saved.get(), &g_prefs, sizeof g_prefs);

    PREFDLG_Show(owner_);
    ASSERT_NE(nullptr, PREFDLG_Window());
    EXPECT_FALSE(IsWindowEnabled(owner_));
    // The program lock stays taken as long as Preferences is open.
    EXPECT_FALSE(LockIsFree());
    for (int i = 0; i < PREFDLG_PAGE_COUNT; ++i)
        ShowPrefPage(i);
    SetDlgItemTextA(PREFDLG_Page(5), 1088, "http://new/");
    // Plays the colour chooser's answer: the button's id and a colour. The page then holds a
    // changed colour that Cancel must drop.
    SendMessageA(PREFDLG_Page(2), DLG_RESULT_MESSAGE, 1089, RGB(1, 2, 3));
    Command(PREFDLG_Window(), IDCANCEL);
    Pump();

    EXPECT_EQ(nullptr, PREFDLG_Window());
    EXPECT_EQ(0, std::memcmp(saved.get(), &g_prefs, sizeof g_prefs));
    EXPECT_EQ(before, FileBytes(ini_));
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_TRUE(LockIsFree());

    // The next opening starts on the page shown last.
    PREFDLG_Show(owner_);
    // The loop above ended on page 5, and cancelling did not make the dialog forget it.
    EXPECT_TRUE(IsWindowVisible(PREFDLG_Page(5)));
    EXPECT_EQ(5, SendDlgItemMessageA(PREFDLG_Window(), PREFDLG_PAGE_LIST, CB_GETCURSEL, 0, 0));
    Command(PREFDLG_Window(), IDCANCEL);
    Pump();
}

TEST_F(SettingsTest, PreferencesOkStoresThePagesAndTheFile)
{
    std::strcpy(g_prefs.fontMain, "No Such Face Here");
    std::strcpy(g_prefs.httpProxy, "http://proxy.example/");
    g_prefs.diskCacheKilobytes = 2048;
    PREFDLG_Show(owner_);
    ASSERT_NE(nullptr, PREFDLG_Window());
    HWND proxies = PREFDLG_Page(4);
    char text[1100] = "";
    GetDlgItemTextA(proxies, 1088, text, sizeof text);
    EXPECT_STREQ("proxy.example", text);
    GetDlgItemTextA(proxies, 1089, text, sizeof text);
    EXPECT_STREQ("80", text);  // no port shows 80
    // Port 0 is not accepted as typed: the stored proxy comes out with port 80.
    SetDlgItemTextA(proxies, 1089, "0");
    SetDlgItemTextA(proxies, 1090, std::string(1024, 'g').c_str());
    SetDlgItemTextA(proxies, 1091, "70");

    HWND misc = PREFDLG_Page(5);
    SetDlgItemTextA(misc, 1088, "http://home.example/start.htm");
    SetDlgItemTextA(misc, 1089, std::string(400, 'e').c_str());
    SetDlgItemTextA(misc, 1091, std::string(400, 'n').c_str());
    SendDlgItemMessageA(misc, 1095, CB_SETCURSEL, 3, 0);
    // The number is far too large for an int, so the cache size must stay at 2048 instead of
    // becoming a wrapped or clipped value.
    SetDlgItemTextA(PREFDLG_Page(3), 1090, "99999999999999999999");

    // The link colour through the chooser: the blue swatch, OK.
    HWND colors = PREFDLG_Page(2);
    Command(colors, 1089);
    HWND chooser = FindDialog("Link Color");
    ASSERT_NE(nullptr, chooser);
    // The chooser belongs to the page, so the page is the window that gets disabled.
    EXPECT_FALSE(IsWindowEnabled(colors));
    Command(chooser, LINKCOLOR_FIRST_SWATCH + 12);
    Command(chooser, IDOK);
    // The chooser posts its answer, so the page learns the colour when the queue is handled.
    // Pressing OK in Preferences before that would store the old colour.
    Pump();
    EXPECT_EQ(nullptr, FindDialog("Link Color"));

    Command(PREFDLG_Window(), IDOK);
    Pump();
    EXPECT_EQ(nullptr, PREFDLG_Window());
    EXPECT_TRUE(LockIsFree());

    EXPECT_EQ(RGB(0, 0, 255), g_prefs.anchorColor);
    EXPECT_STREQ("http://home.example/start.htm", g_prefs.homePage);
    EXPECT_STREQ("http://proxy.example:80/", g_prefs.httpProxy);
    EXPECT_EQ(std::string("http://") + std::string(1023 - 11, 'g') + ":70/", g_prefs.gopherProxy);
    // The two fields have different limits: of 400 characters typed, the address keeps 254 and the
    // news server 255.
    EXPECT_EQ(std::string(254, 'e'), g_prefs.emailAddress);
    EXPECT_EQ(std::string(255, 'n'), g_prefs.newsServer);
    EXPECT_STREQ("fr", g_prefs.acceptLanguage);
    EXPECT_EQ(2048, g_prefs.diskCacheKilobytes);  // out of range: kept
    EXPECT_STREQ("No Such Face Here", g_prefs.fontMain);  // not chosen: kept

    // What was written reads back the same.
    PREF_SetDefaults();
    ASSERT_EQ(0, PREF_SetIniPath(ini_.c_str()));
    PREF_ReadIni();
    EXPECT_EQ(RGB(0, 0, 255), g_prefs.anchorColor);
    EXPECT_STREQ("http://home.example/start.htm", g_prefs.homePage);
    EXPECT_STREQ("fr", g_prefs.acceptLanguage);
}

TEST_F(SettingsTest, LinkColorStartsOnTheColourAndCancelAnswersZero)
{
    // A table colour focuses its swatch and comes back unchanged; another
    // opens on black; Cancel answers with button id 0.
    const struct {
        COLORREF initial;
        int cancel;
        WPARAM id;
        COLORREF answer;
    } cases[] = {{RGB(0, 128, 128), 0, 1091, RGB(0, 128, 128)},
                 {RGB(1, 2, 3), 0, 1091, RGB(0, 0, 0)},
                 {RGB(0, 128, 128), 1, 0, RGB(0, 128, 128)}};
    for (const auto &c : cases) {
        HWND chooser = LINKCOLOR_Show(owner_, c.initial, 1091);
        ASSERT_NE(nullptr, chooser);
        Command(chooser, c.cancel ? IDCANCEL : IDOK);
        MSG message;
        bool answered = false;
        for (int i = 0; i < 50 && !answered; ++i) {
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                // The answer is looked for in the queue before it is dispatched, because the owner
                // is a plain STATIC window that does nothing with it.
                if (message.message == DLG_RESULT_MESSAGE && message.hwnd == owner_) {
                    answered = true;
                    // Button id 1091 says that a colour was chosen. Id 0 tells the receiver to
                    // ignore the colour, which is then the initial one.
                    EXPECT_EQ(c.id, message.wParam);
                    EXPECT_EQ(c.answer, static_cast<COLORREF>(message.lParam));
                }
                DispatchMessageA(&message);
            }
        }
        EXPECT_TRUE(answered);
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
}

TEST_F(SettingsTest, AFailedCreationLeavesEveryWindowEnabled)
{
    // A module without the templates: nothing can be created.
    g_app.instance = GetModuleHandleA("kernel32.dll");
    PREFDLG_Show(owner_);
    HELPERDLG_Show(owner_);
    ABOUT_Show(owner_);
    // The real module is put back before any check, so the rest of the test and later ones can
    // create dialogs again.
    g_app.instance = GetModuleHandleA(nullptr);
    EXPECT_EQ(nullptr, PREFDLG_Window());
    EXPECT_FALSE(HELPERDLG_IsOpen());
    EXPECT_FALSE(ABOUT_IsOpen());
    EXPECT_TRUE(IsWindowEnabled(owner_));
    // A dialog that fails to open must return the lock it took, or no other dialog could open
    // afterwards.
    EXPECT_TRUE(LockIsFree());
    for (const char *caption : {"'Preferences'", "'Helpers'", "'About ___VENDOR___ ___APP___'"})
        EXPECT_TRUE(Reported(std::string("Cannot create dialog ") + caption + ".")) << caption;
    // While the lock is held nothing opens.
    ASSERT_TRUE(LOCK_TryAcquire(LOCK_Program()));
    PREFDLG_Show(owner_);
    ABOUT_Show(owner_);
    EXPECT_EQ(nullptr, PREFDLG_Window());
    EXPECT_FALSE(ABOUT_IsOpen());
    // The lock outlives the test, so keeping it would stop dialogs from opening in the tests that
    // follow.
    LOCK_Release(LOCK_Program());
}

// ---- Helpers and Configure File Type -----------------------------------------------

LRESULT ListIndexOf(HWND helpers, int type)
{
    HWND list = GetDlgItem(helpers, HELPERDLG_LIST);
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    // Rows are matched by the type's atom in their item data, because two rows can show the same
    // words. The answer is -1 when the type has no row.
    for (LRESULT i = 0; i < count; ++i)
        if (SendMessageA(list, LB_GETITEMDATA, i, 0) == type)
            return i;
    return -1;
}

TEST_F(SettingsTest, HelpersEditDeleteActOnTheSelectedTypeOnly)
{
    // Both types have the same description, so a dialog that looked its row up by text could
    // delete the wrong one.
    FileType *a = MIME_RegisterType("application/x-one", "Same Words", ".one ", "binary", "one.exe %s",
                                     nullptr, "");
    FileType *b = MIME_RegisterType("application/x-two", "Same Words", ".two ", "binary", "two.exe %s",
                                    nullptr, "");
    ASSERT_TRUE(a && b);
    // The atoms are copied now because the delete below removes the second type, and its record
    // must not be read after that.
    const int typeA = a->type, typeB = b->type;
    // Writes both types to the INI file, so the delete has keys to remove.
    PREF_WriteViewers();
    // Only the first four characters are compared, since the value may go on after the suffix.
    ASSERT_EQ(".two", IniText("Suffixes", "application/x-two").substr(0, 4));

    HELPERDLG_Show(owner_);
    HWND helpers = HELPERDLG_Window();
    ASSERT_NE(nullptr, helpers);
    SendDlgItemMessageA(helpers, HELPERDLG_LIST, LB_SETCURSEL, ListIndexOf(helpers, typeB), 0);
    Command(helpers, HELPERDLG_LIST, LBN_SELCHANGE);
    char label[300] = "";
    GetDlgItemTextA(helpers, HELPERDLG_LABEL, label, sizeof label);
    EXPECT_STREQ("two.exe %s", label);
    Command(helpers, HELPERDLG_DELETE);
    // The first type must survive, although its row looks the same as the deleted one.
    EXPECT_NE(nullptr, MIME_FindTypeByAtom(typeA));
    EXPECT_EQ(nullptr, MIME_FindTypeByAtom(typeB));
    // The keys went at once, before the dialog closes.
    for (const char *section : {"Suffixes", "Encodings", "MIME Descriptions", "HowToPresent"})
        EXPECT_EQ("<none>", IniText(section, "application/x-two")) << section;
    EXPECT_NE("<none>", IniText("Suffixes", "application/x-one"));

    // Adding a type that exists replaces its suffixes.
    Command(helpers, HELPERDLG_ADD);
    HWND configure = FindDialog("Configure File Type");
    ASSERT_NE(nullptr, configure);
    // OK is not offered until a type has been typed.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(configure, IDOK)));
    SetDlgItemTextA(configure, FTYPEDLG_TYPE_EDIT, "application/x-one");
    Command(configure, FTYPEDLG_TYPE_EDIT, EN_CHANGE);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(configure, IDOK)));
    SetDlgItemTextA(configure, FTYPEDLG_DESCRIPTION, "One Again");
    SetDlgItemTextA(configure, FTYPEDLG_SUFFIXES, ".uno");
    SetDlgItemTextA(configure, FTYPEDLG_HELPER, "uno.exe %s");
    Command(configure, IDOK);
    Pump();
    // The type is looked up again by its atom instead of through the old pointer, which need not
    // be valid after the replacement.
    FileType *again = MIME_FindTypeByAtom(typeA);
    ASSERT_NE(nullptr, again);
    // The suffix was typed without a space but is stored with one after it, the form the
    // registrations above use. The old ".one" is gone.
    EXPECT_STREQ(".uno ", again->suffixes);
    EXPECT_STREQ("uno.exe %s", again->command);
    EXPECT_STREQ("One Again", again->description);
    EXPECT_GE(ListIndexOf(helpers, typeA), 0);

    // A typed type that cannot be an INI key is refused.
    Command(helpers, HELPERDLG_ADD);
    configure = FindDialog("Configure File Type");
    ASSERT_NE(nullptr, configure);
    // In an INI file "=" ends the key, so this text could not be read back as the same name.
    SetDlgItemTextA(configure, FTYPEDLG_TYPE_EDIT, "text/x=y]");
    Command(configure, IDOK);
    Pump();
    // The refusal leaves the window open, so the user can correct the type.
    EXPECT_NE(nullptr, FindDialog("Configure File Type"));
    Command(configure, IDCANCEL);
    Pump();

    Command(helpers, HELPERDLG_CLOSE);
    Pump();
    EXPECT_FALSE(HELPERDLG_IsOpen());
    EXPECT_TRUE(LockIsFree());
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

// A plain type has one slash with something on both sides. Spaces, control characters and the
// marks "=", "[", "]" and ";" are refused. The case with a line break shows why: written as a key
// it would start a new section in the file.
TEST_F(SettingsTest, PlainTypeTokensOnly)
{
    EXPECT_TRUE(FTYPEDLG_IsPlainType("application/x-thing"));
    EXPECT_TRUE(FTYPEDLG_IsPlainType("image/svg+xml"));
    for (const char *bad : {"", "text", "/x", "x/", "a/b/c", "a/b c", "a/b=c", "a/[b]", "a/b;c", "a/b\r\n[x]",
                            "a/\x7f"})
        EXPECT_FALSE(FTYPEDLG_IsPlainType(bad)) << bad;
}

// ---- Unhandled File Type ----------------------------------------------------------------

struct AskCase {
    const char *type;
    int action;  // what the test does once the dialog is up
    // This and the two fields below are results: AnswerAsk fills in the text and whether
    // configuring was offered, and the test stores the choice after the question returns.
    std::string text;
    bool configurable = false;
    int choice = 0;
};

// A timer callback has no parameter for data of its own, so the current case is handed over
// through this global.
AskCase *g_ask;

enum { kCancel, kConfigure, kGiveUp, kConfigureCancelThenClose };

// FTYPEDLG_AskUnhandled does not return until the question is settled, so the test acts from a
// timer that fires while the dialog's message loop runs.
VOID CALLBACK AnswerAsk(HWND, UINT, UINT_PTR timer, DWORD)
{
    // A timer repeats until it is killed. Killing it first keeps a second call from answering the
    // same dialog again.
    KillTimer(nullptr, timer);
    HWND dialog = FindDialog("Unhandled File Type");
    if (!dialog)
        return;
    AskCase &c = *g_ask;
    char text[512] = "";
    GetDlgItemTextA(dialog, FTYPEDLG_UNHANDLED_TEXT, text, sizeof text);
    c.text = text;
    c.configurable = IsWindowEnabled(GetDlgItem(dialog, FTYPEDLG_CONFIGURE_HELPER)) != FALSE;
    switch (c.action) {
    case kCancel:
        Command(dialog, IDCANCEL);
        break;
    case kConfigure:
    case kConfigureCancelThenClose: {
        Command(dialog, FTYPEDLG_CONFIGURE_HELPER);
        HWND configure = FindDialog("Configure File Type");
        if (!configure)
            return;
        SetDlgItemTextA(configure, FTYPEDLG_HELPER, "viewer.exe %s");
        Command(configure, c.action == kConfigure ? IDOK : IDCANCEL);
        // After the inner window is cancelled, the question is still open. The action changes to
        // kCancel and a new timer calls this function again, which then closes the question
        // itself.
        if (c.action == kConfigureCancelThenClose)
            SetTimer(nullptr, 0, 10, AnswerAsk), c.action = kCancel;
        break;
    }
    // Leaves the dialog alone: the GiveUp timer ends this case.
    case kGiveUp:
        break;
    default:
        break;
    }
}

FileWriterQuestion *g_giveUp;
VOID CALLBACK GiveUp(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    // The pointer is null once the question has returned, so a timer that fires late has nothing
    // to write to.
    if (g_giveUp)
        g_giveUp->abandoned = 1;
}

TEST_F(SettingsTest, UnhandledTypeAnswers)
{
    // The type is registered with an empty command, so it is known by name but has no helper.
    MIME_RegisterType("application/x-known", "Known Kind", nullptr, "binary", "", nullptr, "");
    AskCase cases[] = {
        {"application/x-known", kCancel, "", false, 0},
        {"application/x-fresh", kConfigure, "", false, 0},
        {"application/x-later", kConfigureCancelThenClose, "", false, 0},
        {"application/octet-stream", kCancel, "", false, 0},
        {"application/x-gone", kGiveUp, "", false, 0},
    };
    for (AskCase &c : cases) {
        auto question = std::make_unique<FileWriterQuestion>();
        question->type = ATOM_Get(c.type);
        // This is 12 bytes short of 2 MB (2097152). The text must say 1.9 MB, so the size is cut
        // to one decimal and not rounded up to 2.0.
        question->contentLength = 2097140;
        question->running = 1;
        g_ask = &c;
        SetTimer(nullptr, 0, 10, AnswerAsk);
        if (c.action == kGiveUp) {
            g_giveUp = question.get();
            // At 60 ms this fires well after the 10 ms timer, so AnswerAsk has read the dialog's
            // text before the question is abandoned.
            SetTimer(nullptr, 0, 60, GiveUp);
        }
        FTYPEDLG_AskUnhandled(nullptr, question.get());
        // The question is freed at the end of this round, so the pointer is cleared first.
        g_giveUp = nullptr;
        c.choice = question->choice;
        EXPECT_EQ(nullptr, FindDialog("Unhandled File Type")) << c.type;
        EXPECT_TRUE(IsWindowEnabled(owner_)) << c.type;
    }
    EXPECT_EQ("Choose How to Handle:\r\n\r\napplication/x-known (Known Kind) -- 1.9 MB", cases[0].text);
    EXPECT_EQ(FILEWRITER_CHOICE_CANCEL, cases[0].choice);
    EXPECT_TRUE(cases[0].configurable);
    // Confirming the inner window settles the question too, and the type that was unknown now
    // exists with the typed command.
    EXPECT_EQ(FILEWRITER_CHOICE_CONFIGURED, cases[1].choice);
    ASSERT_NE(nullptr, MIME_FindType("application/x-fresh"));
    EXPECT_STREQ("viewer.exe %s", MIME_FindType("application/x-fresh")->command);
    EXPECT_EQ(FILEWRITER_CHOICE_CANCEL, cases[2].choice);
    // The general binary type says nothing about the content, so no helper can be set for it.
    EXPECT_FALSE(cases[3].configurable);
    // An abandoned question closes without a click and counts as cancelled.
    EXPECT_EQ(FILEWRITER_CHOICE_CANCEL, cases[4].choice);
}

// ---- About and Support Information ------------------------------------------------------

TEST_F(SettingsTest, AboutHoldsTheLockAndSupportSaves)
{
    ABOUT_Show(owner_);
    HWND about = ABOUT_Window();
    ASSERT_NE(nullptr, about);
    char caption[128] = "";
    GetWindowTextA(about, caption, sizeof caption);
    EXPECT_STREQ("About Zodevozi Vantor", caption);
    EXPECT_FALSE(LockIsFree());

    HWND support = SUPPORT_Show(about);
    ASSERT_NE(nullptr, support);
    // The support window belongs to About, so About is the one disabled. They are closed in the
    // reverse order below.
    EXPECT_FALSE(IsWindowEnabled(about));
    char row[512] = "";
    GetDlgItemTextA(support, 994, row, sizeof row);
    EXPECT_EQ(0, std::strncmp(row, "Windows NT", 10)) << row;  // Wine is NT
    GetDlgItemTextA(support, 995, row, sizeof row);
    EXPECT_NE(nullptr, std::strstr(row, " bits (")) << row;

    const std::string path = TempFile("evantor-support.txt");
    // Removing an older copy makes sure that the text read below was written by this run.
    DeleteFileA(path.c_str());
    ASSERT_EQ(1, SUPPORT_SaveTo(support, path.c_str()));
    const std::string text = FileBytes(path);
    // Position 0 means that the file begins with these lines, not just that it contains them.
    EXPECT_EQ(0u, text.find("Zodevozi Vantor\r\nZodevozi_Vantor/2.10 Win32 Zarvo/7 (Nov  7 1995)\r\n"));
    EXPECT_NE(std::string::npos, text.find("Operating System:\r\nWindows NT"));
    EXPECT_NE(std::string::npos, text.find("Network Support:\r\n"));
    DeleteFileA(path.c_str());
    // The folder does not exist, so the file cannot be created: the answer is 0 and the user is
    // told.
    EXPECT_EQ(0, SUPPORT_SaveTo(support, TempFile("no-such-folder\\support.txt").c_str()));
    EXPECT_TRUE(Reported("Unable to save"));

    Command(support, IDOK);
    Pump();
    EXPECT_TRUE(IsWindowEnabled(about));
    Command(about, IDOK);
    Pump();
    EXPECT_FALSE(ABOUT_IsOpen());
    EXPECT_TRUE(LockIsFree());
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

}  // namespace
