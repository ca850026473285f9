// End to end, security protocol modules at the program's start: a module
// that probes memory through the system loads and is offered in Edit,
// Security; a SecurityProtocols line the program cannot take is reported
// once in the Errors window and the program goes on.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>

namespace {

using namespace e2e;

constexpr char kStartPageTitle[] = "Welcome to Zodevozi Vantor";

class SecurityModules : public ProgramTest {};

// The box the probe module's menu command shows, NULL when it is not up.
HWND ProbeBox(const Program &program)
{
    for (HWND dialog : program.Dialogs())
        if (TextOf(dialog) == "Probe")
            return dialog;
    return nullptr;
}

// The module's load entry asks IsBadReadPtr about memory that is not
// there; the system handles that fault itself, so the module loads, nothing
// is reported, and Alt+E, S, Enter reaches its menu command.
TEST_F(SecurityModules, ModuleThatProbesMemoryLoadsIntoTheSecurityMenu)
{
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[SecurityProtocols]\nProbe=probe_Load," + WindowsPath(SPMTESTMOD_DLL) + "\n");
    Program program;
    HWND frame = StartOn(program, "-nosplash", Caption(kStartPageTitle));
    ASSERT_NE(nullptr, frame);
    // A report would have opened the Errors window with the frame.
    EXPECT_TRUE(program.Dialogs().empty()) << program.Describe();

    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << "the start page is not shown";
    SetForegroundWindow(frame);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return GetForegroundWindow() == frame; }));
    auto menusOpen = [&] { return TopWindows(program.Id(), "#32768").size(); };
    // The first keys can go astray while the new frame takes the keyboard:
    // Alt+E is given again when no menu came.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        if (attempt) {
            PressKey(VK_ESCAPE);  // out of the menu bar a lone Alt may have left
            PressKey(VK_ESCAPE);
        }
        PressKey('E', VK_MENU);
        opened = WaitUntil(kExitBound, [&] { return menusOpen() == 1; });
    }
    ASSERT_TRUE(opened) << "Alt+E opened no menu";
    PressKey('S');
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return menusOpen() == 2; }))
        << "Edit has no Security menu: " << program.Describe();
    PressKey(VK_RETURN);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (box = ProbeBox(program)) != nullptr; }))
        << "Edit, Security has no Probe item: " << program.Describe();
    EXPECT_NE(std::string::npos, DialogText(box).find("The probe module is loaded."))
        << DialogText(box);
    EXPECT_FALSE(IsWindowEnabled(frame)) << "the frame takes input under the module's box";

    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(box); }));
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    CloseAndExpectExit(program, frame);
}

// A line without "Name=" names a DLL that is not there: one report, and
// the start page shows.
TEST_F(SecurityModules, LineWithoutANameIsReportedOnce)
{
    const std::string line = "Nowhere,c:\\no-such-dir\\nowhere.dll";
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight, "[SecurityProtocols]\n" + line + "\n");
    Program program;
    ASSERT_TRUE(program.Start("-nosplash"));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND dialog = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, dialog) << "nothing was reported: " << program.Describe();
    EXPECT_EQ("Errors", TextOf(dialog));
    const std::string text = DialogText(dialog);
    const std::string report = "Could not load Security Protocol Module: " + line;
    EXPECT_NE(std::string::npos, text.find(report)) << text;
    EXPECT_EQ(text.find(report), text.rfind(report)) << "reported more than once: " << text;
    EXPECT_EQ(1u, program.Dialogs().size()) << program.Describe();

    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(dialog); }));
    EXPECT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(kStartPageTitle); }))
        << "caption \"" << TextOf(frame) << "\"; " << program.Describe();
    Picture picture;
    EXPECT_TRUE(SettledPicture(ViewOf(frame), &picture)) << "the start page is not shown";
    EXPECT_TRUE(LoadEnded(frame, kLoadBound)) << "the start page's load did not end: " << program.Describe();
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif
