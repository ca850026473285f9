// The Hotlist and History windows on real dialogs: what the list shows and
// selects after deletes, visits and edits, and which buttons are offered.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/hash.h"
#include "core/prefs.h"
#include "dialogs/hotdlg.h"
#include "html/history.h"
#include "html/hotlist.h"
#include "ui/app.h"

namespace {

// Filled by the error hook set in SetUp and cleared before a test starts, so a count in a test
// covers that test's own reports.
std::vector<std::string> g_reports;
int g_saves;

// Keeps dispatching for about 100 ms (50 rounds of 2 ms) instead of stopping at the first empty
// queue, so messages that arrive a little later are handled too. The null window takes messages
// for all windows of this thread.
void Pump()
{
    for (int round = 0; round < 50; ++round) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(2);
    }
}

// Reads the rows from the list box itself, so a test compares what the window shows and not what
// the store holds. LB_GETTEXT is told no buffer size, so a row has to fit in 1100 bytes with its
// terminator.
std::vector<std::string> Items(HWND dialog)
{
    HWND list = GetDlgItem(dialog, HOTDLG_LIST);
    std::vector<std::string> items;
    const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[1100] = "";
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// Gives the row number from 0, or LB_ERR (-1) when no row is selected.
int Selected(HWND dialog)
{
    return static_cast<int>(SendDlgItemMessageA(dialog, HOTDLG_LIST, LB_GETCURSEL, 0, 0));
}

void Select(HWND dialog, int position)
{
    SendDlgItemMessageA(dialog, HOTDLG_LIST, LB_SETCURSEL, position, 0);
    // LB_SETCURSEL does not notify the parent, so the notification a user's click would cause is
    // sent by hand. Without it the dialog would not learn of the new selection and its buttons
    // would keep their old state.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(HOTDLG_LIST, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, HOTDLG_LIST)));
}

// The command goes straight to the dialog procedure, so it arrives even when the button is
// disabled. The folder test depends on this.
void Click(HWND dialog, int id)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool Enabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// "#32770" is the system's window class for dialogs. The result is null when no such window is
// open, which tests use to see that nothing opened.
HWND FindEdit()
{
    return FindWindowA("#32770", "Edit Hotlist Entry");
}

// Gives the tests an empty hotlist, an error hook that collects lines and a save hook that counts,
// so saving the hotlist is seen as a number.
class ListWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_app.instance = GetModuleHandleA(nullptr);
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        PREF_SetIniPath((std::string(temp) + "hotdlg-test.ini").c_str());
        ErrorHooks errors = {};
        errors.showLine = [](BrowserWindow *, const char *line) { g_reports.push_back(line); };
        ERR_SetHooks(&errors);
        g_reports.clear();
        g_saves = 0;
        HOTDLG_Install();
        // The hooks in place after HOTDLG_Install are copied and just the save entry is replaced.
        // Doing this before the install, or starting from an empty record, could lose the others.
        HotlistHooks hooks = *HOT_GetHooks();
        // The comma expression counts the call and then returns 0.
        hooks.save = [] { return ++g_saves, 0; };
        HOT_SetHooks(&hooks);
        ASSERT_EQ(HOT_Init(), 0);
    }
    void TearDown() override
    {
        HOTDLG_CloseAll();
        // An edit window can still be open when a test stops at a failed assertion. It is closed
        // here so that FindEdit in the next test does not find it.
        if (HWND edit = FindEdit())
            DestroyWindow(edit);
        // The windows are gone and their messages handled before the hotlist and history they show
        // are freed.
        Pump();
        HOT_Free();
        HIST_Free();
        ERR_SetHooks(nullptr);
    }

    HWND Open(int history)
    {
        HOTDLG_Show(history);
        HWND dialog = history ? HOTDLG_GetHistoryWindow() : HOTDLG_GetHotlistWindow();
        // ASSERT macros need a function that returns void, so this one only records the failure,
        // and callers assert on the result again.
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
};

TEST_F(ListWindowTest, DeletingTheLastSelectsTheNewLastAndAnEmptyListOffersNothing)
{
    for (const char *name : {"a", "b", "c"})
        HOT_AddLink(HOT_Top(), (std::string("http://h/") + name).c_str(), name);
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"c", "b", "a"}));
    // Row 2 is the last one, so after the delete no row takes its place and the selection moves up
    // to row 1. Deleting row 0 of "c", "b" instead leaves the selection at 0, now on "b".
    Select(dialog, 2);
    Click(dialog, HOTDLG_DELETE);
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(Selected(dialog), 1);
    Select(dialog, 0);
    Click(dialog, HOTDLG_DELETE);
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Selected(dialog), 0);
    // No row is selected first: this click works on the selection that the previous delete left.
    Click(dialog, HOTDLG_DELETE);
    EXPECT_TRUE(Items(dialog).empty());
    for (int id : {HOTDLG_GOTO, HOTDLG_DELETE, HOTDLG_EDIT, HOTDLG_EXPORT})
        EXPECT_FALSE(Enabled(dialog, id)) << id;
    // Three deletes give three saves. The HOT_AddLink calls at the start add nothing to the count.
    EXPECT_EQ(g_saves, 3);
}

TEST_F(ListWindowTest, AnEditChangesTheEntryItBeganOnWhileAnAddShiftsTheList)
{
    HOT_AddLink(HOT_Top(), "http://h/a", "a");
    HOT_AddLink(HOT_Top(), "http://h/b", "b");
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    Select(dialog, 1);  // "a"
    Click(dialog, HOTDLG_EDIT);
    HWND edit = FindEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(IsWindowEnabled(dialog));
    // The new entry goes to the top, so "a" moves from row 1 to row 2 while its edit window is
    // open. An edit that remembered the row number would change "b".
    EXPECT_EQ(HOT_Add("new", "http://h/new"), 1);  // from a frame meanwhile
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"new", "b", "a"}));
    // The 300 characters come back as 255 in the list, the longest title kept.
    SetDlgItemTextA(edit, HOTDLG_EDIT_TITLE, std::string(300, 't').c_str());
    SetDlgItemTextA(edit, HOTDLG_EDIT_URL, "http://h/a2");
    SendMessageA(edit, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    Pump();
    EXPECT_TRUE(IsWindowEnabled(dialog));
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"new", "b", std::string(255, 't')}));
    // The edited entry is at row 2 but is found at 0, which fits a count from the oldest entry: 3
    // - 1 - 2 = 0. For "b" at row 1 the same sum gives 1.
    EXPECT_EQ(HOT_FindLink(HOT_Top(), "http://h/a2"), 0);
    EXPECT_EQ(Selected(dialog), 2);

    // An edit to a URL the folder holds is refused and reported.
    Select(dialog, 1);  // "b"
    Click(dialog, HOTDLG_EDIT);
    edit = FindEdit();
    ASSERT_NE(edit, nullptr);
    // This URL belongs to the entry added above, so the change would make a duplicate within the
    // folder.
    SetDlgItemTextA(edit, HOTDLG_EDIT_URL, "http://h/new");
    SendMessageA(edit, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    Pump();
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"new", "b", std::string(255, 't')}));
    EXPECT_EQ(HOT_FindLink(HOT_Top(), "http://h/b"), 1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("There is already a hotlist item with this URL."), std::string::npos);
}

TEST_F(ListWindowTest, AFolderIsNeitherOpenedNorEdited)
{
    HotlistFolder *folder = HOT_AddFolder(HOT_Top(), "Folder");
    HOT_AddLink(folder, "http://h/in", "in");
    HOT_AddLink(HOT_Top(), "http://h/a", "a");
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    // The folder's title appears in brackets and the link inside it is not listed.
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"a", "[Folder]"}));
    Select(dialog, 1);
    EXPECT_FALSE(Enabled(dialog, HOTDLG_GOTO));
    EXPECT_FALSE(Enabled(dialog, HOTDLG_EDIT));
    EXPECT_TRUE(Enabled(dialog, HOTDLG_DELETE));
    // The button is disabled, but the command still reaches the dialog, so the handler has to
    // refuse a folder by itself.
    Click(dialog, HOTDLG_EDIT);
    EXPECT_EQ(FindEdit(), nullptr);
    Select(dialog, 0);
    EXPECT_TRUE(Enabled(dialog, HOTDLG_GOTO));
    EXPECT_TRUE(Enabled(dialog, HOTDLG_EDIT));
}

TEST_F(ListWindowTest, HistoryFollowsEachVisitWithoutEditing)
{
    HIST_Add("http://h/a", "A", 100);
    HIST_Add("http://h/b", "B", 200);
    HIST_Add("http://h/c", "C", 300);
    HWND dialog = Open(1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, HOTDLG_EDIT)));
    RECT close, exportButton;
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &close);
    GetWindowRect(GetDlgItem(dialog, HOTDLG_EXPORT), &exportButton);
    EXPECT_LT(exportButton.top, close.top);
    Select(dialog, 1);  // "B"
    // Visiting a known URL moves its entry to the top with the new title instead of adding a
    // second one. "B" slides from row 1 to row 2 and the selection has to follow it.
    HIST_AddAndRefresh("http://h/a", "A again", 400);
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"A again", "C", "B"}));
    EXPECT_EQ(Selected(dialog), 2);  // still "B"
    // Here the selected entry is the one that moves, so the selection goes with it to row 0.
    HIST_AddAndRefresh("http://h/b", "B again", 500);
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"B again", "A again", "C"}));
    EXPECT_EQ(Selected(dialog), 0);
    // A URL not seen before adds a row on top, which pushes the selected entry from 0 to 1.
    HIST_AddAndRefresh("http://h/d", "D", 600);
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"D", "B again", "A again", "C"}));
    EXPECT_EQ(Selected(dialog), 1);
    Select(dialog, 3);
    Click(dialog, HOTDLG_DELETE);
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"D", "B again", "A again"}));
    // The delete must reach the history itself and not just the list box.
    EXPECT_EQ(HIST_Lookup("http://h/c", nullptr), 0);
}

}  // namespace
