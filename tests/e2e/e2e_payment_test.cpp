// End to end, the payment module in the real program: evantor.exe loads
// vexo.dll from its INI line, the peer asks for Virelo payment, the test
// answers the module's dialog through window messages, and the paid page
// shows.  The peer names the page after what the retry carried.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>

namespace {

using namespace e2e;

class Payment : public ProgramTest {};

std::string VexoPath()
{
    std::string path = VEXO_DLL;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

// The module's account dialog of the process: caption "Virelo - host".
HWND AccountDialog(DWORD process)
{
    for (HWND dialog : DialogsOf(process))
        if (TextOf(dialog).rfind("Virelo", 0) == 0 && GetDlgItem(dialog, 1217))
            return dialog;
    return nullptr;
}

HWND Dialog(DWORD process, const char *caption)
{
    for (HWND dialog : DialogsOf(process))
        if (TextOf(dialog) == caption)
            return dialog;
    return nullptr;
}

TEST_F(Payment, PageIsBoughtWithTheAccountIdAndShows)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[SecurityProtocols]\nVirelo=vexo_Load," + VexoPath() + "\n");
    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + PeerUrl(port, "/virelo/" + GateKey("page"))));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();

    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (dialog = AccountDialog(program.Id())) != nullptr; }))
        << program.Describe();
    // The dialog says who asks and what it costs.
    EXPECT_EQ(TextOf(dialog), "Virelo - 127.0.0.1:" + std::to_string(port));
    EXPECT_NE(DialogText(dialog).find("This document costs 0.25 EUR."), std::string::npos)
        << DialogText(dialog);
    // The frame waits while the module asks.
    EXPECT_FALSE(IsWindowEnabled(frame));

    SendMessageA(GetDlgItem(dialog, 1217), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>("acct-42"));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption("Paid by acct-42"); }))
        << "caption: " << TextOf(frame) << "\n" << program.Describe();
    EXPECT_TRUE(IsWindowEnabled(frame));
    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << "the paid page shows no text";
    EXPECT_GT(TextPixels(picture).Count(), 100);
    EXPECT_TRUE(DialogsOf(program.Id()).empty()) << program.Describe();

    // The module's item of the Security menu opens its About window around
    // the 210 by 150 picture, and Configure opens over it.
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(32577, 0), 0);
    HWND about = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (about = Dialog(program.Id(), "About Virelo")); }))
        << program.Describe();
    RECT client;
    GetClientRect(about, &client);
    EXPECT_EQ(client.bottom, 150);
    EXPECT_GT(client.right, 210 + 12);
    RECT ok;
    GetWindowRect(GetDlgItem(about, IDOK), &ok);
    POINT corner = {ok.left, ok.top};
    ScreenToClient(about, &corner);
    EXPECT_EQ(corner.x, 216);
    EXPECT_EQ(corner.y, 6);
    EXPECT_FALSE(IsWindowEnabled(frame));
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(1233, BN_CLICKED), 0);
    HWND config = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (config = Dialog(program.Id(), "Virelo Configuration")); }))
        << program.Describe();
    PostMessageA(config, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !Dialog(program.Id(), "Virelo Configuration"); }));
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return DialogsOf(program.Id()).empty(); }))
        << program.Describe();
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(frame) != 0; }));

    CloseAndExpectExit(program, frame);
}

// Cancelled, the server's own answer is the page and the windows work again.
TEST_F(Payment, CancelShowsTheServersAnswer)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[SecurityProtocols]\nVirelo=vexo_Load," + VexoPath() + "\n");
    Program program;
    const std::string key = GateKey("cancel");
    ASSERT_TRUE(program.Start("-nosplash " + PeerUrl(port, "/virelo/" + key)));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (dialog = AccountDialog(program.Id())) != nullptr; }))
        << program.Describe();
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // The 402 page has no title: the caption names the URL, whose middle a
    // long URL loses to "...".
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame).find(key) != std::string::npos; }))
        << "caption: " << TextOf(frame) << "\n" << program.Describe();
    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << program.Describe();
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_EQ(AccountDialog(program.Id()), nullptr);
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif
