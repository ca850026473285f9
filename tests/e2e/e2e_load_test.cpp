// End-to-end: pages that cost the program much, loaded by evantor.exe from
// the HTTP peer.  A page without end stops at the memory bound the INI
// file sets, is shown as far as it came and says why the rest is missing;
// its first screen shows while it still comes faster than it is laid out;
// a page of tables nested a thousand deep loads while the window keeps
// answering.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <psapi.h>

#include <string>

namespace {

using namespace e2e;

constexpr int kBoundKilobytes = 8192;

// Bytes the process has committed for itself, 0 when that cannot be asked.
SIZE_T PrivateBytes(DWORD process)
{
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process);
    if (!handle)
        return 0;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    const BOOL got = GetProcessMemoryInfo(handle, &counters, sizeof counters);
    CloseHandle(handle);
    return got ? counters.PagefileUsage : 0;
}

// The window's thread takes a message within the bound.
bool Answers(HWND window, UINT bound)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, bound, &result) != 0;
}

// Alt+W opens the Window menu, Esc closes it again.
bool MenuOpensByKeys(const Program &program)
{
    // A window that has just come up gets the display's focus a moment
    // later, and with it the display's view of the keyboard, in which an
    // Alt sent before then is not held.
    Sleep(200);
    PressKey('W', VK_MENU);
    const bool opened =
        WaitUntil(kExitBound, [&] { return !TopWindows(program.Id(), "#32768").empty(); });
    PressKey(VK_ESCAPE);
    PressKey(VK_ESCAPE);
    WaitUntil(kExitBound, [&] { return TopWindows(program.Id(), "#32768").empty(); });
    return opened;
}

class Loads : public ProgramTest {};

// The peer sends "<p>x" without end.  The program takes the page up to its
// bound, then stops the transfer: it stays that size, shows the text that
// came, says in its Errors window why the rest was not loaded, and takes
// input again once that window is closed.
TEST_F(Loads, AnEndlessPageStopsAtTheBoundAndShowsWhatCame)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[Main]\nMax_Document_Memory_Kilobytes=" + std::to_string(kBoundKilobytes) + "\n");
    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + PeerUrl(port, "/endless")));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();

    // Unbounded, the page grows by tens of megabytes a second for ever and
    // no report comes.
    HWND dialog = program.WaitDialog(4 * kLoadBound);
    ASSERT_NE(nullptr, dialog) << "no report came; " << program.Describe();
    EXPECT_EQ("Errors", TextOf(dialog));
    const std::string report = DialogText(dialog);
    EXPECT_NE(std::string::npos,
              report.find(std::to_string(kBoundKilobytes) + " KB of memory that one page may take"))
        << report;
    EXPECT_NE(std::string::npos, report.find("the rest was not loaded")) << report;
    EXPECT_EQ(std::string::npos, report.find("attempt to load")) << report;

    const SIZE_T first = PrivateBytes(program.Id());
    ASSERT_GT(first, 0u) << "the program's memory cannot be read";
    Sleep(2000);
    const SIZE_T later = PrivateBytes(program.Id());
    EXPECT_LT(later, first + (16u << 20)) << "still growing after the report: " << first << " then "
                                          << later;
    EXPECT_LT(later, SIZE_T{512} << 20) << "far past the page's bound";

    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return !IsWindow(dialog); }));
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    EXPECT_EQ(Caption("Endless"), TextOf(frame));

    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << program.Describe();
    const TextMap text = TextPixels(picture);
    const auto bands = TextBands(text);
    SCOPED_TRACE("text bands: " + BandsText(bands) + ", picture " +
                 SavePicture(picture, "e2e-endless.ppm"));
    // The heading and the first paragraphs, one line each.
    EXPECT_GE(bands.size(), 4u);

    EXPECT_TRUE(Answers(frame, 5000));
    EXPECT_TRUE(MenuOpensByKeys(program)) << "the Window menu did not open; " << program.Describe();
    EXPECT_TRUE(program.Dialogs().empty()) << "a second report: " << program.Describe();
    CloseAndExpectExit(program, frame);
}

// The peer sends the page faster than it is laid out, so the socket tells
// of waiting bytes for as long as the page comes.  Its first screen shows
// all the same, long before the transfer stops (at a bound far off here);
// Esc then stops it.
TEST_F(Loads, APageThatComesFasterThanItIsLaidOutShowsItsFirstScreenAtOnce)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[Main]\nMax_Document_Memory_Kilobytes=1048576\n");
    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + PeerUrl(port, "/endless")));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    ASSERT_NE(nullptr, view);

    Picture picture;
    size_t bands = 0;
    const bool shown = WaitUntil(kLoadBound, [&] {
        if (!CaptureView(view, &picture))
            return false;
        bands = TextBands(TextPixels(picture)).size();
        return bands >= 4;  // the heading and the first paragraphs
    });
    const bool loading = program.Dialogs().empty() && !LoadEnded(frame, 0);
    EXPECT_TRUE(shown) << bands << " lines shown, picture "
                       << SavePicture(picture, "e2e-first-screen.ppm");
    EXPECT_TRUE(loading) << "the first screen came only once the load had stopped; "
                         << program.Describe();

    PressKey(VK_ESCAPE);
    ASSERT_TRUE(LoadEnded(frame)) << program.Describe();
    CloseAndExpectExit(program, frame);
}

// A table in a form in a cell, a thousand deep: while the page loads and is
// laid out the window answers every message within a few seconds and a
// menu opens by its keys; then the page shows, text after the tables too.
TEST_F(Loads, TablesAThousandDeepLoadWhileTheWindowAnswers)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + PeerUrl(port, "/deep-table?n=1000")));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();

    // Generous bounds: a loaded machine is slow, but a window that holds
    // its thread for seconds at a time is not answering.
    constexpr UINT kAnswerBound = 4000;
    bool menuTried = false;
    int asked = 0;
    const bool shown = WaitUntil(8 * kLoadBound, [&] {
        ++asked;
        EXPECT_TRUE(Answers(frame, kAnswerBound)) << "no answer within " << kAnswerBound
                                                  << " ms, message " << asked;
        if (!menuTried && TextOf(frame) == Caption("Deep tables")) {
            menuTried = true;
            EXPECT_TRUE(MenuOpensByKeys(program))
                << "the Window menu did not open during the load; " << program.Describe();
        }
        return menuTried && program.Dialogs().empty() &&
               TextOf(frame) == Caption("Deep tables") && IsWindowEnabled(frame);
    });
    ASSERT_TRUE(shown) << program.Describe();

    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture, 8 * kLoadBound)) << program.Describe();
    const TextMap text = TextPixels(picture);
    const auto bands = TextBands(text);
    SCOPED_TRACE("text bands: " + BandsText(bands) + ", picture " +
                 SavePicture(picture, "e2e-deep-tables.ppm"));
    EXPECT_GE(bands.size(), 2u) << "the page shows no text";
    EXPECT_TRUE(Answers(frame, kAnswerBound));
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif
