// The settings dialogs in the real program, driven by real keys and clicks:
// Preferences changes the home page and the link colour (the INI file and
// the next start follow), a type nobody handles asks through the Unhandled
// File Type dialog (a helper configured there starts on the saved file),
// and About shows with Support Information saved to a file.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>
#include <vector>

namespace {

using namespace e2e;

std::string IniPath()
{
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, sizeof windows);
    return std::string(windows) + "\\evantor.ini";
}

std::string IniKey(const char *section, const char *key)
{
    char value[1100] = "";
    GetPrivateProfileStringA(section, key, "(missing)", value, sizeof value, IniPath().c_str());
    return value;
}

// The process's dialog of that caption, NULL when none came within the bound.
HWND WaitTitled(const Program &program, const std::string &caption)
{
    HWND found = nullptr;
    WaitUntil(kLoadBound, [&] {
        for (HWND dialog : program.Dialogs())
            if (TextOf(dialog) == caption && IsWindowVisible(dialog)) {
                found = dialog;
                return true;
            }
        return false;
    });
    return found;
}

BOOL CALLBACK NoteVisiblePage(HWND child, LPARAM found)
{
    if (ClassOf(child) == "#32770" && IsWindowVisible(child)) {
        *reinterpret_cast<HWND *>(found) = child;
        return FALSE;
    }
    return TRUE;
}

// Chooses the Preferences page from its list; the page shown then.
HWND ShowPage(HWND preferences, int index)
{
    HWND list = GetDlgItem(preferences, 1088);
    SendMessageTimeoutA(list, CB_SETCURSEL, index, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
    SendMessageTimeoutA(preferences, WM_COMMAND, MAKEWPARAM(1088, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(list), SMTO_ABORTIFHUNG, 2000, nullptr);
    HWND page = nullptr;
    EnumChildWindows(preferences, NoteVisiblePage, reinterpret_cast<LPARAM>(&page));
    return page;
}

int RedPixels(const Picture &picture)
{
    int count = 0;
    for (uint32_t p : picture.pixels)
        count += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
    return count;
}

class Settings : public ProgramTest {
protected:
    void TearDown() override
    {
        for (const std::string &file : files_)
            DeleteFileA(file.c_str());
    }

    std::string Page(const char *name, const std::string &html)
    {
        const std::string path = TempPath(name);
        EXPECT_TRUE(WriteWholeFile(path, html));
        files_.push_back(path);
        return path;
    }

    std::vector<std::string> files_;
};

// Edit, Preferences by its keys; the home page typed on Miscellaneous, the
// link colour chosen with the chooser, OK: the INI file holds both, Home
// goes there, and the next start opens it with its links red.
TEST_F(Settings, PreferencesHomePageAndLinkColourReachTheFileAndTheNextStart)
{
    const std::string first = Page("evantor-settings-first.htm",
                                   "<html><head><title>First Page</title></head><body><p>First.</p></body></html>\n");
    const std::string home = Page("evantor-settings-home.htm",
                                  "<html><head><title>Chosen Home</title></head><body><p><a href=\"x.htm\">"
                                  "MMMMMMMMMMMMMMMMMMMMMMMMMMMM</a></p></body></html>\n");
    const std::string homeUrl = "file:///" + UrlPath(home);

    Program program;
    HWND frame = StartOn(program, "-nosplash " + first, Caption("First Page"));
    ASSERT_NE(nullptr, frame);
    SetForegroundWindow(frame);
    Sleep(300);
    PressKey('E', VK_MENU);
    Sleep(200);
    PressKey('R');
    HWND preferences = WaitTitled(program, "Preferences");
    ASSERT_NE(nullptr, preferences) << program.Describe();
    EXPECT_FALSE(IsWindowEnabled(frame)) << "the frame stays usable under Preferences";

    HWND misc = ShowPage(preferences, 5);
    ASSERT_NE(nullptr, misc);
    ClickWindow(GetDlgItem(misc, 1088));
    Sleep(200);
    PressKey(VK_END);
    PressKey(VK_HOME, VK_SHIFT);
    ASSERT_TRUE(TypeKeys(homeUrl.c_str()));
    EXPECT_EQ(homeUrl, ControlText(GetDlgItem(misc, 1088)));

    HWND colors = ShowPage(preferences, 2);
    ASSERT_NE(nullptr, colors);
    ClickWindow(GetDlgItem(colors, 1089));  // the link colour's "Set..."
    HWND chooser = WaitTitled(program, "Link Color");
    ASSERT_NE(nullptr, chooser) << program.Describe();
    ClickWindow(GetDlgItem(chooser, 1281 + 9));  // red
    ClickWindow(GetDlgItem(chooser, IDOK));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(chooser); }));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(colors) != FALSE; }));
    ClickWindow(GetDlgItem(preferences, IDOK));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(preferences); })) << program.Describe();
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(frame) != FALSE; }));

    EXPECT_EQ(homeUrl, IniKey("Main", "Home Page"));
    EXPECT_EQ("255,0,0", IniKey("Settings", "Anchor Color"));

    // The running program goes home to the new page.
    SetForegroundWindow(frame);
    Sleep(300);
    PressKey('N', VK_MENU);
    Sleep(200);
    PressKey('H');
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Chosen Home"); }))
        << TextOf(frame);
    CloseAndExpectExit(program, frame);

    Program again;
    HWND next = StartOn(again, "-nosplash", Caption("Chosen Home"));
    ASSERT_NE(nullptr, next) << again.Describe();
    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(next), &picture)) << again.Describe();
    EXPECT_GT(RedPixels(picture), 50) << "the link is not drawn red; " << SavePicture(picture, "e2e-settings-red.ppm");
    CloseAndExpectExit(again, next);
}

// A type nobody handles: the Unhandled File Type dialog names it, its
// "Configure Helper..." browses to the helper in a directory with a blank,
// OK: the helper starts on the saved body and the INI file keeps it.
TEST_F(Settings, UnhandledTypeConfiguresAHelperThatStarts)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string dir = TempPath("evantor settings helper");
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string helper = dir + "\\helperstandin.exe";
    ASSERT_TRUE(CopyFileA(EVANTOR_HELPER, helper.c_str(), FALSE)) << GetLastError();
    const std::string log = dir + "\\helper.log";
    const std::string copy = dir + "\\helper.copy";
    files_.insert(files_.end(), {log, copy, helper});
    DeleteFileA(log.c_str());

    const std::string link = Page("evantor-settings-link.htm",
                                  "<html><head><title>Link Page</title></head><body><p><a href=\""
                                      + PeerUrl(port, "/type/application/x-evconf/doc.evc")
                                      + "\">The document of another type</a></p></body></html>\n");
    Program program;
    HWND frame = StartOn(program, "-nosplash " + link, Caption("Link Page"));
    ASSERT_NE(nullptr, frame);
    Sleep(GetDoubleClickTime() + 100);
    ASSERT_TRUE(ClickFirstLine(ViewOf(frame))) << program.Describe();

    HWND unhandled = WaitTitled(program, "Unhandled File Type");
    ASSERT_NE(nullptr, unhandled) << program.Describe();
    const std::string text = ControlText(GetDlgItem(unhandled, 1329));
    EXPECT_NE(std::string::npos, text.find("Choose How to Handle:")) << text;
    EXPECT_NE(std::string::npos, text.find("application/x-evconf -- ")) << text;
    ClickWindow(GetDlgItem(unhandled, 1330));
    HWND configure = WaitTitled(program, "Configure File Type");
    ASSERT_NE(nullptr, configure) << program.Describe();
    ClickWindow(GetDlgItem(configure, 1254));
    HWND browse = WaitTitled(program, "Select Helper Application");
    ASSERT_NE(nullptr, browse) << program.Describe();
    ASSERT_TRUE(AnswerSaveDialog(browse, helper));
    const std::string command = "\"" + helper + "\" %s";
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return ControlText(GetDlgItem(configure, 1253)) == command; }))
        << ControlText(GetDlgItem(configure, 1253));
    ClickWindow(GetDlgItem(configure, IDOK));

    std::string logged;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return ReadWholeFile(log, &logged); }))
        << "the helper did not start; " << program.Describe();
    EXPECT_NE(std::string::npos, logged.find("argc=2\n")) << logged;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return program.Dialogs().empty(); })) << program.Describe();
    EXPECT_EQ(command, IniKey("Viewers", "application/x-evconf"));
    CloseAndExpectExit(program, frame);
    RemoveDirectoryA(dir.c_str());
}

// Help, About by its keys: the box shows its picture; Support Information
// opens over it and saves its rows to a new file.
TEST_F(Settings, AboutShowsAndSupportInformationSaves)
{
    const std::string first = Page("evantor-settings-about.htm",
                                   "<html><head><title>About Page</title></head><body><p>Text.</p></body></html>\n");
    const std::string target = TempPath("evantor-settings-support.txt");
    DeleteFileA(target.c_str());
    files_.push_back(target);
    Program program;
    HWND frame = StartOn(program, "-nosplash " + first, Caption("About Page"));
    ASSERT_NE(nullptr, frame);
    SetForegroundWindow(frame);
    Sleep(300);
    PressKey('H', VK_MENU);
    Sleep(200);
    PressKey('A');
    HWND about = WaitTitled(program, "About Zodevozi Vantor");
    ASSERT_NE(nullptr, about) << program.Describe();
    EXPECT_FALSE(IsWindowEnabled(frame));
    Picture picture;
    ASSERT_TRUE(SettledPicture(about, &picture, kLoadBound, false));
    EXPECT_NE(0xC0C0C0u, picture.At(picture.width / 4, picture.height / 2))
        << "no picture in the box; " << SavePicture(picture, "e2e-about.ppm");

    ClickWindow(GetDlgItem(about, 743));
    HWND support = WaitTitled(program, "Support Information");
    ASSERT_NE(nullptr, support) << program.Describe();
    EXPECT_EQ(0u, ControlText(GetDlgItem(support, 994)).find("Windows NT"));
    ClickWindow(GetDlgItem(support, 998));
    HWND save = WaitTitled(program, "Save Support Information");
    ASSERT_NE(nullptr, save) << program.Describe();
    ASSERT_TRUE(AnswerSaveDialog(save, target));
    std::string saved;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return ReadWholeFile(target, &saved) && saved.size() > 100; }))
        << program.Describe();
    EXPECT_EQ(0u, saved.find("Zodevozi Vantor\r\n")) << saved.substr(0, 80);
    EXPECT_NE(std::string::npos, saved.find("Operating System:\r\nWindows NT")) << saved;
    ClickWindow(GetDlgItem(support, IDOK));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(support); }));
    ClickWindow(GetDlgItem(about, IDOK));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(about); })) << program.Describe();
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    // The keyboard comes back to the window the box was opened from.
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == frame; }))
        << "the foreground is \"" << TextOf(GetForegroundWindow()) << "\"";
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif  // _WIN32
