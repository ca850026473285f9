// End-to-end tests of plain text and the small dialogs in the real program,
// by real keys and clicks: text files and text/plain pages in the fixed
// pitch, Find and Find Again, Copy of a selection, View Source, Page Setup
// kept in the INI file, Open URL through the prompt, and Select Window.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kMenuClass[] = "#32768";
constexpr char kFindPage[] = "find-page.htm";
constexpr char kFindTitle[] = "Find page";
constexpr char kStartPageTitle[] = "Welcome to Zodevozi Vantor";

HWND DialogCaptioned(const Program &program, const char *caption)
{
    for (HWND dialog : program.Dialogs())
        if (TextOf(dialog) == caption)
            return dialog;
    return nullptr;
}

HWND WaitDialogCaptioned(const Program &program, const char *caption)
{
    HWND found = nullptr;
    WaitUntil(kLoadBound, [&] { return (found = DialogCaptioned(program, caption)) != nullptr; });
    return found;
}

uint32_t Rgb(COLORREF c)
{
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Rows of the picture that hold pixels in the selection's colour.
std::vector<int> SelectedRows(const Picture &picture)
{
    const uint32_t highlight = Rgb(GetSysColor(COLOR_HIGHLIGHT));
    std::vector<int> rows;
    for (int y = 0; y < picture.height; ++y) {
        int count = 0;
        for (int x = 0; x < picture.width; ++x)
            count += picture.At(x, y) == highlight;
        if (count > 3)
            rows.push_back(y);
    }
    return rows;
}

// The view once it shows a selection (or, with `selected` false, none).
bool PictureWithSelection(HWND view, Picture *picture, bool selected)
{
    return WaitUntil(kLoadBound, [&] {
        return SettledPicture(view, picture) && SelectedRows(*picture).empty() != selected;
    });
}

std::string ClipboardText()
{
    std::string text;
    if (!OpenClipboard(nullptr))
        return "<clipboard busy>";
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char *bytes = static_cast<const char *>(GlobalLock(data))) {
            text = bytes;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void EmptyTheClipboard()
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// The right-most dark column of a band, -1 when it has none.
int RightEdge(const TextMap &map, std::pair<int, int> band)
{
    for (int x = map.width - 1; x >= 0; --x)
        if (map.CountIn(x, band.first, x + 1, band.second))
            return x;
    return -1;
}

int LeftEdge(const TextMap &map, std::pair<int, int> band)
{
    for (int x = 0; x < map.width; ++x)
        if (map.CountIn(x, band.first, x + 1, band.second))
            return x;
    return -1;
}

// Selects everything in an edit of another process and types over it.
void TypeInto(HWND edit, const char *text)
{
    ClickWindow(edit);
    PressKey(VK_HOME);
    KeyInput(VK_SHIFT, false);
    PressKey(VK_END);
    KeyInput(VK_SHIFT, true);
    PressKey(VK_DELETE);
    ASSERT_TRUE(TypeKeys(text)) << text;
}

// Keys go to the window: it is brought to the foreground first.
void Focus(HWND window)
{
    Sleep(300);
    SetForegroundWindow(window);
    WaitUntil(2000, [&] { return GetForegroundWindow() == window; });
}

std::string IniValue(const char *section, const char *key)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    char value[256] = "";
    GetPrivateProfileStringA(section, key, "<none>", value, sizeof value,
                             (std::string(windows) + "\\evantor.ini").c_str());
    return value;
}

class TextAndDialogs : public ProgramTest {
protected:
    // The Errors window's text, once it has opened with some.
    std::string ErrorsText(const Program &program)
    {
        HWND errors = WaitDialogCaptioned(program, "Errors");
        if (!errors)
            return "<no Errors window>";
        std::string text;
        WaitUntil(kLoadBound, [&] { return !(text = DialogText(errors)).empty(); });
        return text;
    }
};

// A text file and a text/plain page show their lines as they are, in the
// fixed pitch: ten i's reach as far as ten W's, the markup shows as text,
// a tab moves the line in.  Neither asks where to save it.
TEST_F(TextAndDialogs, TextFilesShowTheirLinesInTheFixedPitch)
{
    const int port = PeerPort();
    ASSERT_NE(0, port) << "the HTTP peer is not running";
    for (const std::string &where :
         {FixturePath("plain-lines.txt"), PeerUrl(port, "/file/plain-lines.txt")}) {
        Program program;
        ASSERT_TRUE(program.Start("-nosplash " + where)) << GetLastError();
        HWND frame = program.WaitFrame();
        ASSERT_NE(nullptr, frame) << program.Describe();
        Picture picture;
        ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << where << ": " << program.Describe();
        EXPECT_EQ(nullptr, DialogCaptioned(program, "Save As")) << where << " asked to be saved";
        const TextMap text = TextPixels(picture);
        const auto bands = TextBands(text);
        ASSERT_EQ(4u, bands.size()) << where << ": " << BandsText(bands) << " "
                                    << SavePicture(picture, "e2e-plain-lines.ppm");
        const int narrow = RightEdge(text, bands[0]), wide = RightEdge(text, bands[1]);
        EXPECT_NEAR(narrow, wide, 2) << where << ": not fixed pitch "
                                     << SavePicture(picture, "e2e-plain-lines.ppm");
        // "<B>not bold</B> &amp;" is 21 characters: longer than the first two lines.
        EXPECT_GT(RightEdge(text, bands[2]), wide + 20) << where;
        EXPECT_GT(LeftEdge(text, bands[3]), LeftEdge(text, bands[0]) + 20)
            << where << ": the tab did not move the line in";
        CloseAndExpectExit(program, frame);
    }
}

// Ctrl+F, a word typed and Enter: the word is selected at the top of the
// view; F3 selects the next match (in another case) there; F3 after the
// last says so and keeps the selection; Ctrl+C copies the selected word.
TEST_F(TextAndDialogs, FindSelectsTheMatchAtTheTopAndFindAgainTheNext)
{
    Program program;
    HWND frame = StartOn(program, "-nosplash " + FixturePath(kFindPage), Caption(kFindTitle));
    ASSERT_NE(nullptr, frame);
    HWND view = ViewOf(frame);
    Picture before;
    ASSERT_TRUE(PictureWithSelection(view, &before, false));
    const auto firstBands = TextBands(TextPixels(before));
    ASSERT_GT(firstBands.size(), 5u);

    Focus(frame);
    PressKey('F', VK_CONTROL);
    HWND find = WaitDialogCaptioned(program, "Find");
    ASSERT_NE(nullptr, find) << program.Describe();
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(find, IDOK))) << "OK without a text to find";
    ASSERT_TRUE(TypeKeys("zebra"));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(GetDlgItem(find, IDOK)) != 0; }));
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(find); })) << "the dialog stays";

    Picture first;
    ASSERT_TRUE(PictureWithSelection(view, &first, true)) << SavePicture(first, "e2e-find-1.ppm");
    std::vector<int> rows = SelectedRows(first);
    // The match's line is the view's first.
    EXPECT_LT(rows.front(), firstBands[1].first) << SavePicture(first, "e2e-find-1.ppm");
    EXPECT_LT(rows.back() - rows.front(), 30);

    EmptyTheClipboard();
    PressKey('C', VK_CONTROL);
    std::string copied;
    WaitUntil(kLoadBound, [&] { return !(copied = ClipboardText()).empty(); });
    EXPECT_EQ("zebra", copied);

    PressKey(VK_F3);
    Picture second;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        return PictureWithSelection(view, &second, true) && second.pixels != first.pixels;
    })) << "Find Again did not move on";
    rows = SelectedRows(second);
    EXPECT_LT(rows.front(), firstBands[1].first) << SavePicture(second, "e2e-find-2.ppm");
    EmptyTheClipboard();
    PressKey('C', VK_CONTROL);
    WaitUntil(kLoadBound, [&] { return !(copied = ClipboardText()).empty(); });
    EXPECT_EQ("Zebra", copied);

    // No third: the search does not begin again at the top.
    PressKey(VK_F3);
    EXPECT_NE(std::string::npos, ErrorsText(program).find("The text 'zebra' was not found."))
        << program.Describe();
    if (HWND errors = DialogCaptioned(program, "Errors")) {
        PostMessageA(errors, WM_COMMAND, IDOK, 0);
        WaitUntil(kLoadBound, [&] { return !IsWindow(errors); });
    }
    Picture third;
    ASSERT_TRUE(SettledPicture(view, &third));
    EXPECT_EQ(SelectedRows(second), SelectedRows(third)) << "the selection moved";
    CloseAndExpectExit(program, frame);
}

// A drag from right to left over the first line copies the text between
// in reading order.
TEST_F(TextAndDialogs, CopyOfABackwardsDragReadsForwards)
{
    Program program;
    HWND frame = StartOn(program, "-nosplash " + FixturePath(kFindPage), Caption(kFindTitle));
    ASSERT_NE(nullptr, frame);
    HWND view = ViewOf(frame);
    Picture picture;
    ASSERT_TRUE(SettledPicture(view, &picture));
    const TextMap text = TextPixels(picture);
    const auto bands = TextBands(text);
    ASSERT_FALSE(bands.empty());
    const int y = (bands[0].first + bands[0].second) / 2;
    // From past the line's end back to before its start.
    POINT from = {RightEdge(text, bands[0]) + 30, y}, to = {LeftEdge(text, bands[0]) - 1, y};
    ClientToScreen(view, &from);
    ClientToScreen(view, &to);
    Focus(frame);
    MouseInput(from);
    MouseInput(from, MOUSEEVENTF_LEFTDOWN);
    for (int step = 1; step <= 8; ++step)
        MouseInput(POINT{from.x + (to.x - from.x) * step / 8, y + (to.y - y)});
    MouseInput(to, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(PictureWithSelection(view, &picture, true)) << "the drag selected nothing";
    EmptyTheClipboard();
    PressKey('C', VK_CONTROL);
    std::string copied;
    WaitUntil(kLoadBound, [&] { return !(copied = ClipboardText()).empty(); });
    EXPECT_EQ("Line 0 of the filler text.", copied);
    CloseAndExpectExit(program, frame);
}

// Navigate > View Source opens a window whose view shows the page's source
// as the same bytes show as a text file.
TEST_F(TextAndDialogs, ViewSourceShowsTheSource)
{
    std::string source;
    ASSERT_TRUE(ReadWholeFile(FixturePath("source-page.htm"), &source));
    const std::string asText = TempPath("e2e-source-page.txt");
    ASSERT_TRUE(WriteWholeFile(asText, source));
    std::vector<std::pair<int, int>> expected;
    {
        Program program;
        ASSERT_TRUE(program.Start("-nosplash " + asText));
        HWND frame = program.WaitFrame();
        ASSERT_NE(nullptr, frame);
        Picture picture;
        ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture));
        expected = TextBands(TextPixels(picture));
        CloseAndExpectExit(program, frame);
    }
    ASSERT_EQ(9u, expected.size()) << BandsText(expected);

    Program program;
    HWND frame = StartOn(program, "-nosplash " + FixturePath("source-page.htm"),
                         Caption("Source page"));
    ASSERT_NE(nullptr, frame);
    Picture page;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &page));
    Focus(frame);
    PressKey('N', VK_MENU);
    PressKey('V');
    HWND source2 = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND f : program.Frames())
            if (f != frame)
                source2 = f;
        return source2 != nullptr;
    })) << program.Describe();
    Picture shown;
    ASSERT_TRUE(SettledPicture(ViewOf(source2), &shown)) << "the source window shows nothing";
    EXPECT_EQ(BandsText(expected), BandsText(TextBands(TextPixels(shown))))
        << SavePicture(shown, "e2e-view-source.ppm");
    PostMessageA(source2, WM_CLOSE, 0, 0);
    WaitUntil(kExitBound, [&] { return !IsWindow(source2); });
    CloseAndExpectExit(program, frame);
}

// File > Page Setup shows the margins as "0.75"; a header text and a
// margin changed there are in the INI file, and shown again by the next
// program.
TEST_F(TextAndDialogs, PageSetupKeepsItsTextsAndMarginsInTheIniFile)
{
    for (int run = 0; run < 2; ++run) {
        Program program;
        HWND frame = StartOn(program, "-nosplash", Caption(kStartPageTitle));
        ASSERT_NE(nullptr, frame);
        Focus(frame);
        // File > Page Setup by the arrow keys ("U" is also Open URL's key, and
        // two items of one key only move between them).
        ASSERT_TRUE(PressKeyUntil('F', VK_MENU, 2000,
                                  [&] { return !TopWindows(program.Id(), kMenuClass).empty(); }))
            << "the File menu did not open";
        for (int i = 0; i < 4; ++i)
            PressKey(VK_DOWN);
        PressKey(VK_RETURN);
        HWND setup = WaitDialogCaptioned(program, "Page Setup");
        ASSERT_NE(nullptr, setup) << program.Describe();
        EXPECT_FALSE(IsWindowEnabled(frame)) << "the frame stays enabled under Page Setup";
        if (run == 0) {
            EXPECT_EQ("0.75", ControlText(GetDlgItem(setup, 1073)));
            EXPECT_EQ("&w", ControlText(GetDlgItem(setup, 1077)));
            TypeInto(GetDlgItem(setup, 1077), "My Header");
            TypeInto(GetDlgItem(setup, 1074), "1.5");
            TypeInto(GetDlgItem(setup, 1075), "nan");
            PressKey(VK_RETURN);
        } else {
            EXPECT_EQ("My Header", ControlText(GetDlgItem(setup, 1077)));
            EXPECT_EQ("1.50", ControlText(GetDlgItem(setup, 1074)));
            EXPECT_EQ("0.75", ControlText(GetDlgItem(setup, 1075))) << "\"nan\" was taken";
            PressKey(VK_ESCAPE);
        }
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(setup); }));
        EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(frame) != 0; }));
        CloseAndExpectExit(program, frame);
        if (run == 0) {
            EXPECT_EQ("My Header", IniValue("PageSetup", "header_left"));
            EXPECT_EQ(1.5, std::atof(IniValue("PageSetup", "margin_right").c_str()));
            EXPECT_EQ(0.75, std::atof(IniValue("PageSetup", "margin_top").c_str()));
        }
    }
}

// Ctrl+U, an address typed and Enter: the page opens in the window.
TEST_F(TextAndDialogs, OpenUrlThroughThePromptOpensThePage)
{
    const int port = PeerPort();
    ASSERT_NE(0, port);
    Program program;
    HWND frame = StartOn(program, "-nosplash", Caption(kStartPageTitle));
    ASSERT_NE(nullptr, frame);
    Focus(frame);
    PressKeyUntil('U', VK_CONTROL, 3000, [&] { return DialogCaptioned(program, "Open URL") != nullptr; });
    HWND prompt = WaitDialogCaptioned(program, "Open URL");
    ASSERT_NE(nullptr, prompt) << program.Describe();
    TypeInto(GetDlgItem(prompt, 522), (PeerUrl(port, "/file/") + kFindPage + "   ").c_str());
    PressKey(VK_RETURN);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(kFindTitle); }))
        << TextOf(frame);
    EXPECT_EQ(1, RequestsFor(std::string("/file/") + kFindPage));
    EXPECT_TRUE(LoadEnded(frame));
    CloseAndExpectExit(program, frame);
}

// With twelve windows, Window > More Windows lists them all with the tenth
// chosen; Enter brings that window forward.
TEST_F(TextAndDialogs, MoreWindowsActivatesTheChosenWindow)
{
    Program program;
    HWND first = StartOn(program, "-nosplash", Caption(kStartPageTitle));
    ASSERT_NE(nullptr, first);
    std::vector<HWND> made = {first};  // oldest first
    for (int i = 1; i < 12; ++i) {
        Focus(made.back());
        PressKey('N', VK_CONTROL);
        HWND added = nullptr;
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
            for (HWND f : program.Frames())
                if (std::find(made.begin(), made.end(), f) == made.end())
                    added = f;
            return added && TextOf(added) == Caption(kStartPageTitle);
        })) << "window " << i << ": " << program.Describe();
        made.push_back(added);
    }
    Focus(made.back());
    PressKey('W', VK_MENU);
    PressKey('M');
    HWND select = WaitDialogCaptioned(program, "Select Window");
    ASSERT_NE(nullptr, select) << program.Describe();
    HWND list = GetDlgItem(select, 101);
    EXPECT_EQ(12, SendMessageA(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(9, SendMessageA(list, LB_GETCURSEL, 0, 0));
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(select); }));
    // The list: the current (newest) window, then the others newest first.
    HWND expected = made[made.size() - 1 - 9];
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == expected; }));
    for (HWND f : made)
        EXPECT_TRUE(IsWindowEnabled(f)) << "a window stays disabled";
    for (size_t i = made.size(); i-- > 1;) {
        PostMessageA(made[i], WM_CLOSE, 0, 0);
        WaitUntil(kExitBound, [&] { return !IsWindow(made[i]); });
    }
    CloseAndExpectExit(program, first);
}

}  // namespace
#endif  // _WIN32
