// The global history and the hotlist in the real program: pages visited
// and a page added from the menu go into their files, come back at the
// next start (links shown in the visited colour), and the History and
// Hotlist windows list and open them, with real mouse and key input.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>
#include <vector>

namespace {

using namespace e2e;

// A page title that is itself markup. Written raw into the history or hotlist file, it would close
// its own link and open a second one, so it must come back as one entry with exactly this text.
constexpr char kForgedTitle[] = "</a><a href=\"http://forged.invalid/\">Forged";
// The list box has this id in both the History and the Hotlist window; the two ids below are used
// on the Hotlist window only.
constexpr int kListBox = 657;
constexpr int kGoTo = 663;
constexpr int kEdit = 661;

// Gives each test its own history and hotlist files, named in the ini that the program reads, plus
// helpers that drive its windows from outside the process.
class Lists : public ProgramTest {
protected:
    // Files left by an earlier run are deleted, because the tests count entries exactly, such as
    // one in the hotlist and three in the history.
    void SetUp() override
    {
        ProgramTest::SetUp();
        history_ = TempPath("e2e-globhist.htm");
        hotlist_ = TempPath("e2e-hotlist.htm");
        DeleteFileA(history_.c_str());
        DeleteFileA(hotlist_.c_str());
    }

    // Call this before starting the program. A second start in the same test without rewriting the
    // ini finds the same two files.
    void WriteListIni()
    {
        WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
                 "[Main]\nGlobHist_File=" + history_ + "\nHotlist_File=" + hotlist_ + "\n");
    }

    // Failures are recorded without ending the test, since a function that returns a value cannot
    // use the ASSERT macros. The caller must therefore check for a null frame.
    HWND StartOnPage(Program &program, const char *file, const std::string &title)
    {
        const int port = PeerPort();
        if (port <= 0) {
            ADD_FAILURE() << "the HTTP peer is not running";
            return nullptr;
        }
        HWND frame = StartOn(program, "-nosplash " + PeerUrl(port, std::string("/file/") + file),
                             Caption(title.c_str()));
        EXPECT_NE(nullptr, frame) << program.Describe();
        return frame;
    }

    // Polls the program's dialogs for an exactly equal title, and returns null when the time runs
    // out.
    static HWND WaitDialogTitled(const Program &program, const char *title)
    {
        HWND found = nullptr;
        WaitUntil(kLoadBound, [&] {
            for (HWND dialog : program.Dialogs())
                if (TextOf(dialog) == title)
                    found = dialog;
            return found != nullptr;
        });
        return found;
    }

    // Asked in wide characters: the narrow form comes back cut from
    // another process.
    static std::vector<std::string> Items(HWND list)
    {
        std::vector<std::string> items;
        const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // Starts out empty, so an item that is too long, or gone since the count was taken, is
            // listed as an empty string and keeps its place.
            wchar_t wide[1024] = L"";
            // The length excludes the terminating null, so at most 1023 characters fit the buffer.
            // An error comes back as -1 and fails the lower bound.
            const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, i, 0);
            if (length >= 0 && length < 1024)
                SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(wide));
            char text[2048] = "";
            WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
            items.push_back(text);
        }
        return items;
    }

    // The screen point in the middle of a list item that is shown.
    static POINT ItemPoint(HWND list, int item)
    {
        const int height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
        const int top = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
        // Rows are counted from the first visible one: with height 16 and top 1, item 3 gives y =
        // 2 * 16 + 8 = 40. Nothing is scrolled here.
        POINT at = {10, (item - top) * height + height / 2};
        ClientToScreen(list, &at);
        return at;
    }

    static void DoubleClickAt(POINT at)
    {
        // The two clicks follow each other without a pause, so that they fall within the system's
        // double-click time.
        MouseInput(at);
        for (int i = 0; i < 2; ++i) {
            MouseInput(at, MOUSEEVENTF_LEFTDOWN);
            MouseInput(at, MOUSEEVENTF_LEFTUP);
        }
        Sleep(100);
    }

    static int Find(const std::vector<std::string> &items, const std::string &text)
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text)
                return static_cast<int>(i);
        return -1;
    }

    std::string history_;
    std::string hotlist_;
};

// The pointer off the page's links, whose URLs would stay in the status bar.
bool Settled(HWND frame)
{
    RECT view = {};
    GetWindowRect(ViewOf(frame), &view);
    MouseInput(POINT{view.right - 40, view.bottom - 40});
    // On failure the status bar's text is recorded here, and the caller's ASSERT_TRUE on the
    // result then ends the test.
    if (LoadEnded(frame))
        return true;
    ADD_FAILURE() << "the status bar still shows \"" << TextOf(GetDlgItem(frame, 0x7f71)) << "\"";
    return false;
}

// Pixels of the visited colour (0, 128, 128) and of the link colour
// (blue) in rows [top, bottom) of the picture.
void CountLinkColours(const Picture &picture, int top, int bottom, int *visited, int *unvisited)
{
    *visited = *unvisited = 0;
    for (int y = top; y < bottom && y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.At(x, y);
            const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            // The two ranges cannot overlap, as green must be above 90 in one and below 60 in the
            // other. Blended edges count as neither: halfway to white, (0, 128, 128) is about
            // (127, 191, 191), and its red is too high.
            if (r < 60 && g > 90 && g < 170 && b > 90 && b < 170)
                ++*visited;
            else if (r < 60 && g < 60 && b > 170)
                ++*unvisited;
        }
    }
}

// Runs the program twice on the same ini. The inner block ends the first run before the files are
// checked, and the second run must then restore its state from those files alone.
TEST_F(Lists, VisitsAndTheHotlistOutliveTheProgram)
{
    WriteListIni();
    {
        Program program;
        HWND frame = StartOnPage(program, "hist-a.htm", "Hist A");
        ASSERT_NE(nullptr, frame);
        HWND view = ViewOf(frame);
        // Each page's first line links to the next one. Waiting for the caption keeps the second
        // click from landing on the page being left.
        for (const std::string &next : {std::string("Hist B"), std::string(kForgedTitle)}) {
            ASSERT_TRUE(ClickFirstLine(view)) << "no link on the way to " << next;
            ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(next.c_str()); }))
                << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
        }
        ASSERT_TRUE(Settled(frame));

        // Navigate, Add Current to Hotlist; then the Hotlist window (Ctrl+H).
        PressKey('N', VK_MENU);
        // The fixed waits let the menu open before its letter is typed, and let the page be added
        // before Ctrl+H asks for the list.
        Sleep(300);
        PressKey('A');
        Sleep(300);
        PressKey('H', VK_CONTROL);
        HWND hotlist = WaitDialogTitled(program, "Hotlist");
        ASSERT_NE(nullptr, hotlist) << program.Describe();
        HWND list = GetDlgItem(hotlist, kListBox);
        // Exactly one entry: three pages were visited, but only the added one belongs in the
        // hotlist.
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return Items(list).size() == 1; }))
            << Items(list).size() << " entries in the Hotlist window";
        EXPECT_EQ(Items(list)[0], kForgedTitle);

        // Its title edited with real keys.
        ClickAt(ItemPoint(list, 0));
        // Edit works on the selected entry, which is why the item is clicked first.
        ClickWindow(GetDlgItem(hotlist, kEdit));
        HWND edit = WaitDialogTitled(program, "Edit Hotlist Entry");
        ASSERT_NE(nullptr, edit) << program.Describe();
        ClickWindow(GetDlgItem(edit, 1121));
        // End followed by Shift+Home selects the whole old title wherever the click put the caret,
        // so the typed text replaces it rather than joining it.
        PressKey(VK_END);
        PressKey(VK_HOME, VK_SHIFT);
        PressKey(VK_DELETE);
        ASSERT_TRUE(TypeKeys("Edited Title"));
        PressKey(VK_RETURN);
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
            const std::vector<std::string> items = Items(list);
            return items.size() == 1 && items[0] == "Edited Title";
        })) << "the Hotlist window shows \"" << (Items(list).empty() ? "" : Items(list)[0]) << "\"";
        ClickWindow(GetDlgItem(hotlist, IDCANCEL));
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(hotlist); }));
        CloseAndExpectExit(program, frame);
    }

    std::string text;
    ASSERT_TRUE(ReadWholeFile(history_, &text)) << history_;
    // The closing quote is part of the search, so the address must end there as a complete
    // attribute value.
    for (const char *page : {"/file/hist-a.htm\"", "/file/hist-b.htm\"", "/file/hist-c.htm\""})
        EXPECT_NE(text.find(page), std::string::npos) << page << " not in\n" << text;
    // This text can appear only if the title's quotes and tag were written unescaped.
    EXPECT_EQ(text.find("href=\"http://forged.invalid/\""), std::string::npos) << text;
    ASSERT_TRUE(ReadWholeFile(hotlist_, &text)) << hotlist_;
    // Address and title are matched together: the edit must change the title and leave the link's
    // target alone.
    EXPECT_NE(text.find("/file/hist-c.htm\">Edited Title</a>"), std::string::npos) << text;

    Program program;
    HWND frame = StartOnPage(program, "hist-a.htm", "Hist A");
    ASSERT_NE(nullptr, frame);
    HWND view = ViewOf(frame);
    Picture picture;
    ASSERT_TRUE(SettledPicture(view, &picture));
    // Each band holds the rows of one line of text. On this page the first line links to page B,
    // visited in the first run, and the second to a page not visited.
    const auto bands = TextBands(TextPixels(picture));
    ASSERT_GE(bands.size(), 2u) << BandsText(bands);
    int visited = 0, unvisited = 0;
    CountLinkColours(picture, bands[0].first, bands[0].second, &visited, &unvisited);
    EXPECT_GT(visited, 20) << "the link to page B is not in the visited colour; "
                           << SavePicture(picture, "e2e-lists-visited.ppm");
    EXPECT_EQ(unvisited, 0);
    CountLinkColours(picture, bands[1].first, bands[1].second, &visited, &unvisited);
    EXPECT_EQ(visited, 0) << "a link never followed is in the visited colour";
    EXPECT_GT(unvisited, 20);

    // History (Ctrl+Y): the three pages, newest first, the forged title one entry.
    PressKey('Y', VK_CONTROL);
    HWND history = WaitDialogTitled(program, "History");
    ASSERT_NE(nullptr, history) << program.Describe();
    HWND list = GetDlgItem(history, kListBox);
    std::vector<std::string> items;
    // Four visits make three entries, because a repeated page moves up instead of being listed
    // twice: A, B, C, then A again gives A, C, B, where C is the page with the markup title.
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (items = Items(list)).size() == 3; }))
        << items.size() << " entries in the History window";
    EXPECT_EQ(items[0], "Hist A");
    EXPECT_EQ(items[1], kForgedTitle);
    EXPECT_EQ(items[2], "Hist B");
    DoubleClickAt(ItemPoint(list, 2));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Hist B"); }))
        << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
    // The visit moved Hist B to the top of the open window.
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        // The order goes from A, C, B to B, A, C, and the count must stay at three.
        items = Items(list);
        return items.size() == 3 && items[0] == "Hist B";
    })) << (items.empty() ? "" : items[0]);
    ASSERT_TRUE(Settled(frame));

    // Hotlist (Ctrl+H): the edited entry, opened with Go To.
    SetForegroundWindow(frame);
    // The History window is still open, so the main frame is brought forward first for the key to
    // reach it.
    PressKey('H', VK_CONTROL);
    HWND hotlist = WaitDialogTitled(program, "Hotlist");
    ASSERT_NE(nullptr, hotlist) << program.Describe();
    list = GetDlgItem(hotlist, kListBox);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (items = Items(list)).size() == 1; }));
    EXPECT_EQ(items[0], "Edited Title");
    ClickAt(ItemPoint(list, 0));
    ClickWindow(GetDlgItem(hotlist, kGoTo));
    // The caption shows the page's own title, not the edited one, which proves that the entry
    // opened by its address.
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(kForgedTitle); }))
        << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
    ASSERT_TRUE(Settled(frame));
    CloseAndExpectExit(program, frame);
}

// Files that cannot be read at start-up are kept as they are: the visits
// and the Add of this run do not replace them, and the Add says so.
TEST_F(Lists, FilesUnreadableAtStartAreLeftWhole)
{
    const std::string oldHistory =
        "<title>Global History</title>\n<a href=\"http://old.invalid/h\" name=\"1700000000\">Old visit</a><p>\n";
    const std::string oldHotlist = "<title>Hotlist</title>\n<a href=\"http://old.invalid/l\">Old link</a><br>\n";
    ASSERT_TRUE(WriteWholeFile(history_, oldHistory));
    ASSERT_TRUE(WriteWholeFile(hotlist_, oldHotlist));
    WriteListIni();
    // Held without sharing while the program starts and reads them.
    HANDLE locks[2];
    // A share mode of 0 makes every other attempt to open the file fail until this handle is
    // closed.
    locks[0] = CreateFileA(history_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    locks[1] = CreateFileA(hotlist_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locks[0], INVALID_HANDLE_VALUE);
    ASSERT_NE(locks[1], INVALID_HANDLE_VALUE);
    Program program;
    HWND frame = StartOnPage(program, "hist-a.htm", "Hist A");
    // Released once the start is over, and before the frame is checked, so a failed start does not
    // leave the files locked. From here on the program could write them, so unchanged contents at
    // the end show that it chose not to.
    CloseHandle(locks[0]);
    CloseHandle(locks[1]);
    ASSERT_NE(nullptr, frame);
    // Both failed reads are reported.
    HWND errors = nullptr;
    // Both file names must appear in the same dialog; two separate reports would not satisfy this.
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND dialog : program.Dialogs()) {
            const std::string text = DialogText(dialog);
            if (text.find("e2e-hotlist.htm") != std::string::npos
                && text.find("e2e-globhist.htm") != std::string::npos)
                errors = dialog;
        }
        return errors != nullptr;
    })) << program.Describe();
    if (errors) {
        ClickWindow(GetDlgItem(errors, IDOK));
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(errors); }));
    }
    // A new visit gives the program something to record in the history that it could not read.
    ASSERT_TRUE(ClickFirstLine(ViewOf(frame)));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Hist B"); }))
        << program.Describe();
    ASSERT_TRUE(Settled(frame));
    PressKey('N', VK_MENU);
    Sleep(300);
    PressKey('A');
    HWND report = nullptr;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND dialog : program.Dialogs())
            if (DialogText(dialog).find("could not be read at start-up") != std::string::npos)
                report = dialog;
        return report != nullptr;
    })) << program.Describe();
    if (report) {
        ClickWindow(GetDlgItem(report, IDOK));
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(report); }));
    }
    CloseAndExpectExit(program, frame);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(history_, &text));
    // Compared whole and after the program has exited, so a write made while closing would be
    // noticed too.
    EXPECT_EQ(text, oldHistory);
    ASSERT_TRUE(ReadWholeFile(hotlist_, &text));
    EXPECT_EQ(text, oldHotlist);
}

}  // namespace
#endif
