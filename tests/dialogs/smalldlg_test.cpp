// Page Setup, Find, the Prompt Dialog and Select Window as real dialogs on
// Xvfb, driven by messages to their controls, with browser window records
// of the tests' own.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/modal.h"
#include "core/prefs.h"
#include "core/window.h"
#include "dialogs/smalldlg.h"
#include "html/style.h"
#include "tests/html/testpage.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace {

std::vector<std::string> g_reports;
void ShowLine(BrowserWindow *, const char *line)
{
    g_reports.push_back(line);
}

// Messages for a while, so that posted closes and activations run.
void Pump(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    }
}

HWND OpenDialog(const char *caption)
{
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        char text[64] = "";
        GetWindowTextA(w, text, sizeof text);
        if (process == GetCurrentProcessId() && IsWindow(w) && caption == std::string(text))
            return w;
    }
    return nullptr;
}

std::string TextOf(HWND control)
{
    char text[600] = "";
    GetWindowTextA(control, text, sizeof text);
    return text;
}

// Typed as the keyboard would: the edit's limit holds.
void Type(HWND edit, const std::string &text)
{
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, WM_CLEAR, 0, 0);
    for (unsigned char c : text)
        SendMessageA(edit, WM_CHAR, c, 1);
}

void Press(HWND dialog, int id)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    Pump();
}

class SmallDialogs : public ::testing::Test {
protected:
    std::vector<BrowserWindow *> windows;
    std::string ini;

    static void SetUpTestSuite()
    {
        g_app.instance = GetModuleHandleA(nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = g_app.instance;
        wc.lpszClassName = APP_FRAME_CLASS;
        RegisterClassA(&wc);
        ASSERT_NE(nullptr, STYLE_MakeDefault());
        ErrorHooks errors = {};
        errors.showLine = ShowLine;
        ERR_SetHooks(&errors);
        DLG_InstallSmallDialogs();
    }
    static void TearDownTestSuite()
    {
        ERR_SetHooks(nullptr);
        STYLE_FreeDefault();
    }
    void SetUp() override
    {
        g_reports.clear();
        PREF_SetDefaults();
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        ini = std::string(temp) + "smalldlg-test.ini";
        DeleteFileA(ini.c_str());
        ASSERT_EQ(0, PREF_SetIniPath(ini.c_str()));
    }
    void TearDown() override
    {
        for (BrowserWindow *w : windows)
            Close(w);
        windows.clear();
        Pump();
        // Every test leaves the lock free and every window enabled.
        EXPECT_TRUE(LOCK_TryAcquire(LOCK_Program()));
        LOCK_Release(LOCK_Program());
        DeleteFileA(ini.c_str());
    }
    BrowserWindow *NewWindow(const char *title, const std::string &html = "")
    {
        BrowserWindow *w = WIN_NewRecord(WIN_KIND_DOCUMENT);
        EXPECT_NE(nullptr, w);
        w->frame = CreateWindowA(APP_FRAME_CLASS, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                 300, 200, nullptr, nullptr, g_app.instance, nullptr);
        SetWindowLongPtrA(w->frame, 0, reinterpret_cast<LONG_PTR>(w));
        if (!html.empty()) {
            TestPageOptions options;
            options.styleSheet = STYLE_GetDefault();
            w->document = TESTPAGE_Build(html.data(), html.size(), options);
        }
        windows.push_back(w);
        return w;
    }
    // As the program closes a window: the record marked, its frame (and
    // with it every dialog it owns) destroyed, the record freed.
    void Close(BrowserWindow *w)
    {
        w->closing = 1;
        if (w->frame)
            DestroyWindow(w->frame);
        TESTPAGE_FreeDocument(w->document);
        w->document = nullptr;
        WIN_FreeRecord(w);
        std::erase(windows, w);
    }
};

TEST_F(SmallDialogs, PageSetupTakesWhatParsesAndKeepsTheRest)
{
    BrowserWindow *w = NewWindow("one");
    PAGESETUP_Show(w->frame, &g_prefs.pageSetup);
    HWND dialog = OpenDialog("Page Setup");
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(PAGESETUP_IsOpen());
    EXPECT_FALSE(IsWindowEnabled(w->frame)) << "Page Setup holds every window";
    for (int id : {PAGESETUP_LEFT, PAGESETUP_RIGHT, PAGESETUP_TOP, PAGESETUP_BOTTOM})
        EXPECT_EQ("0.75", TextOf(GetDlgItem(dialog, id)));
    // A second Show brings the open one forward, no second dialog.
    PAGESETUP_Show(w->frame, &g_prefs.pageSetup);
    EXPECT_EQ(dialog, OpenDialog("Page Setup"));

    Type(GetDlgItem(dialog, PAGESETUP_LEFT), "wide");  // not a number: 0
    Type(GetDlgItem(dialog, PAGESETUP_TOP), "nan");
    Type(GetDlgItem(dialog, PAGESETUP_RIGHT), "-1");
    Type(GetDlgItem(dialog, PAGESETUP_BOTTOM), "inf");
    const std::string long70(70, 'h');
    Type(GetDlgItem(dialog, PAGESETUP_HEADER_LEFT), long70);
    Type(GetDlgItem(dialog, PAGESETUP_FOOTER_RIGHT), "Page &p");
    Press(dialog, IDOK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(PAGESETUP_IsOpen());
    EXPECT_TRUE(IsWindowEnabled(w->frame));
    const PageSetup &s = g_prefs.pageSetup;
    EXPECT_FLOAT_EQ(0.0f, s.marginLeft);
    EXPECT_FLOAT_EQ(0.75f, s.marginTop);
    EXPECT_FLOAT_EQ(0.75f, s.marginRight);
    EXPECT_FLOAT_EQ(0.75f, s.marginBottom);
    EXPECT_EQ(std::string(64, 'h'), s.headerLeft);  // the 64 the edit takes
    EXPECT_STREQ("Page &p", s.footerRight);
    char stored[100] = "";
    GetPrivateProfileStringA("PageSetup", "header_left", "", stored, sizeof stored, ini.c_str());
    EXPECT_EQ(std::string(64, 'h'), stored);

    // Cancel changes nothing.
    PAGESETUP_Show(w->frame, &g_prefs.pageSetup);
    dialog = OpenDialog("Page Setup");
    ASSERT_NE(nullptr, dialog);
    Type(GetDlgItem(dialog, PAGESETUP_LEFT), "2");
    Press(dialog, IDCANCEL);
    EXPECT_FLOAT_EQ(0.0f, g_prefs.pageSetup.marginLeft);
}

TEST_F(SmallDialogs, FindSearchesWhenItsDialogCloses)
{
    BrowserWindow *w = NewWindow("find", "<p>The first the.</p><p>Then the end.</p>");
    ASSERT_NE(nullptr, w->document);
    HWND dialog = FINDDLG_Show(w);
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(IsWindowEnabled(w->frame));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "OK with no text";
    EXPECT_EQ(BST_CHECKED, SendDlgItemMessageA(dialog, FINDDLG_FROM_TOP, BM_GETCHECK, 0, 0));
    Type(GetDlgItem(dialog, FINDDLG_EDIT), "the");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    SendDlgItemMessageA(dialog, FINDDLG_MATCH_CASE, BM_SETCHECK, BST_CHECKED, 0);
    Press(dialog, IDOK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(w->frame));
    EXPECT_STREQ("the", w->findText);
    EXPECT_EQ(1, w->findMatchCase);
    const TextPosition first = w->document->selectionStart;
    ASSERT_GE(first.element, 0);
    EXPECT_EQ(10, first.offset);  // "The first the.": not "The"

    // The dialog offers the text again; from the top finds the same match,
    // not the next; a text not there keeps the selection and says so.
    dialog = FINDDLG_Show(w);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("the", TextOf(GetDlgItem(dialog, FINDDLG_EDIT)));
    EXPECT_EQ(BST_CHECKED, SendDlgItemMessageA(dialog, FINDDLG_MATCH_CASE, BM_GETCHECK, 0, 0));
    Press(dialog, IDOK);
    EXPECT_EQ(first.element, w->document->selectionStart.element);
    EXPECT_EQ(first.offset, w->document->selectionStart.offset);
    dialog = FINDDLG_Show(w);
    Type(GetDlgItem(dialog, FINDDLG_EDIT), "zebra");
    Press(dialog, IDOK);
    EXPECT_EQ(first.element, w->document->selectionStart.element);
    EXPECT_EQ(first.offset, w->document->selectionStart.offset);
    ASSERT_FALSE(g_reports.empty());
    EXPECT_NE(std::string::npos, g_reports.back().find("The text 'zebra' was not found."));
}

// The window closes while its Find dialog is open (its dialogs go with
// it): the accepted search must not run on the record being freed.
TEST_F(SmallDialogs, WindowClosedUnderItsFindDialog)
{
    BrowserWindow *w = NewWindow("closing", "<p>some text</p>");
    HWND dialog = FINDDLG_Show(w);
    ASSERT_NE(nullptr, dialog);
    Type(GetDlgItem(dialog, FINDDLG_EDIT), "absent");  // a search would say so
    // OK pressed, and the window closed before the dialog's close came.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    g_reports.clear();
    Close(w);
    Pump();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(g_reports.empty());
}

HWND g_doneOwner;
int g_doneCount;
void Done(HWND owner)
{
    g_doneOwner = owner;
    ++g_doneCount;
}

TEST_F(SmallDialogs, PromptReturnsTheLineWithoutTrailingBlanks)
{
    BrowserWindow *w = NewWindow("prompt");
    char result[16] = "";
    g_doneCount = 0;
    PROMPT_Ask(w->frame, nullptr, "Enter URL", "", result, sizeof result, Done);
    HWND dialog = OpenDialog("Vantor");
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    EXPECT_EQ("Enter URL", TextOf(GetDlgItem(dialog, PROMPT_TEXT)));
    Type(GetDlgItem(dialog, PROMPT_EDIT), "http://a.b/cdefghijk");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    Press(dialog, IDOK);
    EXPECT_EQ(1, g_doneCount);
    EXPECT_EQ(w->frame, g_doneOwner);
    EXPECT_STREQ("http://a.b/cdef", result);  // the 15 the buffer holds

    // Trailing blanks go.
    PROMPT_Ask(w->frame, nullptr, "Enter URL", "", result, sizeof result, Done);
    dialog = OpenDialog("Vantor");
    ASSERT_NE(nullptr, dialog);
    Type(GetDlgItem(dialog, PROMPT_EDIT), "a b  \t ");
    Press(dialog, IDOK);
    EXPECT_EQ(2, g_doneCount);
    EXPECT_STREQ("a b", result);

    // Accepted, and the owner closed before the dialog's close came: no
    // completion on a window that is gone.
    PROMPT_Ask(w->frame, "Open URL", "Enter URL", "x", result, sizeof result, Done);
    dialog = OpenDialog("Open URL");
    ASSERT_NE(nullptr, dialog);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    Close(w);
    Pump();
    EXPECT_EQ(2, g_doneCount);
}

TEST_F(SmallDialogs, SelectWindowChoosesTheTenthOrNothing)
{
    // A window of the process that is no browser window stays enabled under
    // the dialog: closing the dialog must not hand it the activation.
    HWND bystander = CreateWindowA(APP_FRAME_CLASS, "bystander", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   10, 10, 200, 100, nullptr, nullptr, g_app.instance, nullptr);
    ASSERT_NE(nullptr, bystander);
    Pump();
    for (int count : {3, 12}) {
        for (int i = 0; i < count; ++i)
            NewWindow(("window " + std::to_string(i)).c_str());
        HWND current = windows.back()->frame;
        SetForegroundWindow(current);
        Pump();
        SELWIN_Show(current);
        HWND dialog = OpenDialog("Select Window");
        ASSERT_NE(nullptr, dialog) << count;
        for (BrowserWindow *w : windows)
            EXPECT_FALSE(IsWindowEnabled(w->frame)) << count;
        HWND list = GetDlgItem(dialog, SELWIN_LIST);
        EXPECT_EQ(count, SendMessageA(list, LB_GETCOUNT, 0, 0));
        EXPECT_EQ(count > 9 ? 9 : LB_ERR, SendMessageA(list, LB_GETCURSEL, 0, 0)) << count;
        // A second one waits for the lock: refused.
        SELWIN_Show(current);
        int open = 0;
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
            open += IsWindow(w) && TextOf(w) == "Select Window";
        EXPECT_EQ(1, open);
        Press(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        for (BrowserWindow *w : windows)
            EXPECT_TRUE(IsWindowEnabled(w->frame)) << count;
        Pump();
        // The list is the current window, then the others newest first.
        // With fewer than ten nothing is chosen, and no other window comes forward.
        HWND foreground = GetForegroundWindow();
        if (count > 9) {
            EXPECT_EQ(windows[windows.size() - 1 - 9]->frame, foreground);
        } else {
            // Other tests' windows share the screen and may take the
            // foreground meanwhile: only ours are looked at.
            for (BrowserWindow *w : windows) {
                if (w->frame != current) {
                    EXPECT_NE(w->frame, foreground) << TextOf(w->frame);
                }
            }
            // On a busy machine the display may still be settling its focus
            // after the dialog went: what counts is where the focus stays.
            const DWORD start = GetTickCount();
            while (GetForegroundWindow() == bystander && GetTickCount() - start < 2000)
                Pump(1);
            EXPECT_NE(bystander, GetForegroundWindow()) << count;
        }
        while (!windows.empty())
            Close(windows.back());
    }
    DestroyWindow(bystander);
}

// A dialog that cannot be made (no such template in a module without
// them) gives the lock back and leaves every window enabled.
TEST_F(SmallDialogs, FailedCreationLeavesEveryWindowEnabled)
{
    BrowserWindow *w = NewWindow("fails");
    const HINSTANCE saved = g_app.instance;
    g_app.instance = GetModuleHandleA("kernel32.dll");
    SELWIN_Show(w->frame);
    PAGESETUP_Show(w->frame, &g_prefs.pageSetup);
    EXPECT_EQ(nullptr, FINDDLG_Show(w));
    g_app.instance = saved;
    EXPECT_TRUE(IsWindowEnabled(w->frame));
    EXPECT_FALSE(PAGESETUP_IsOpen());
    ASSERT_GE(g_reports.size(), 3u);
    EXPECT_NE(std::string::npos, g_reports[0].find("Cannot create dialog 'Select Window'."));
    EXPECT_NE(std::string::npos, g_reports[1].find("Cannot create dialog 'Page Setup'."));
    EXPECT_NE(std::string::npos, g_reports[2].find("Cannot create dialog 'Find'."));
}

}  // namespace
#endif  // _WIN32
