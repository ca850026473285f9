// The Send Mail window on the screen: its fields, its caption while a job
// reports, its layout when resized, and what Send refuses to start.
#include "dialogs/maildlg.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/thread.h"
#include "net/nethost.h"
#include "net/request.h"
#include "ui/app.h"

namespace {

// Text beyond 511 characters is cut off. The tests use it for short texts and the caption.
std::string Text(HWND window)
{
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// GetWindowRect answers in screen coordinates. MapWindowPoints with a null source converts them to
// the dialog's client area, treating the RECT as two points.
RECT ClientRectOf(HWND dialog, int id)
{
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

std::vector<std::string> g_lines;

// Opens a real window for each test, addressed to a sample recipient, and collects reported lines
// in g_lines.
class MailWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_app.instance = GetModuleHandleA(nullptr);
        RES_SetModule(g_app.instance);
        g_lines.clear();
        ErrorHooks hooks{[](BrowserWindow *, const char *line) { g_lines.push_back(line); }};
        // The hook is set before the later start-up calls, so a line they report is collected as
        // well.
        ERR_SetHooks(&hooks);
        ERR_Init();
        NET_InstallPlatform();
        THR_Init();
        dialog_ = MAILDLG_Open("someone@example.com");
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override
    {
        // The first test destroys the window itself, so the handle may no longer be valid here.
        if (IsWindow(dialog_))
            DestroyWindow(dialog_);
        THR_Init();
        ERR_SetHooks(nullptr);
    }
    HWND dialog_ = nullptr;
};

TEST_F(MailWindow, OpensWithTheAddressAndShowsTheJobsStatus)
{
    EXPECT_EQ(Text(GetDlgItem(dialog_, MAILDLG_TO)), "someone@example.com");
    EXPECT_EQ(Text(GetDlgItem(dialog_, MAILDLG_CC)), "");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, MAILDLG_ATTACHMENT)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, MAILDLG_ATTACH_BUTTON)));
    // The opening caption is kept because an empty status must bring exactly this text back.
    const std::string caption = Text(dialog_);
    EXPECT_EQ(caption, "Send Mail");
    MAILDLG_SetStatus(dialog_, "Sending data to server");
    EXPECT_EQ(Text(dialog_), "Sending data to server");
    MAILDLG_SetStatus(dialog_, "");
    EXPECT_EQ(Text(dialog_), caption);
    // A job that outlives its window changes nothing.
    HWND gone = dialog_;
    DestroyWindow(dialog_);
    // These three calls get the handle of a destroyed window, as a job that ends late would pass
    // it. There is nothing to compare: the test passes if they return normally.
    MAILDLG_SetStatus(gone, "x");
    MAILDLG_Close(gone);
    MAILDLG_JobEnded(gone, -1);
}

TEST_F(MailWindow, ResizingKeepsTheFieldsMarginAndTheBodyFillsTheRest)
{
    RECT client;
    GetClientRect(dialog_, &client);
    // The margin is measured at the opening size, so the test holds no pixel count of its own and
    // follows the dialog's layout.
    const int margin = client.right - ClientRectOf(dialog_, MAILDLG_SUBJECT).right;
    for (int width : {700, 420}) {
        SetWindowPos(dialog_, nullptr, 0, 0, width, 360, SWP_NOMOVE | SWP_NOZORDER);
        // The width passed to SetWindowPos includes the frame, so the client area is read again
        // after each change.
        GetClientRect(dialog_, &client);
        for (int id : {MAILDLG_TO, MAILDLG_CC, MAILDLG_SUBJECT})
            EXPECT_EQ(client.right - ClientRectOf(dialog_, id).right, margin) << width << " " << id;
        const RECT body = ClientRectOf(dialog_, MAILDLG_BODY);
        // The body has no margin: it touches the left, right and bottom edges of the client area.
        EXPECT_EQ(body.left, 0);
        EXPECT_EQ(body.right, client.right);
        EXPECT_EQ(body.bottom, client.bottom);
    }
}

TEST_F(MailWindow, SendStartsNothingWithoutAGoodRecipient)
{
    // The loopback address keeps the job started below on this machine.
    std::strcpy(g_prefs.mailServer, "127.0.0.1");
    HWND send = GetDlgItem(dialog_, MAILDLG_SEND);
    SetDlgItemTextA(dialog_, MAILDLG_TO, "");
    EXPECT_EQ(MAILDLG_StartSend(dialog_), 0);
    SetDlgItemTextA(dialog_, MAILDLG_TO, "(only a comment)");
    EXPECT_EQ(MAILDLG_StartSend(dialog_), 0);
    // One line after two refusals shows that an empty recipient is refused silently, while a bad
    // one is reported by name.
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "The recipient name '(only a comment)' is invalid.");
    EXPECT_FALSE(THR_AnyThreads());
    EXPECT_TRUE(IsWindowEnabled(send));

    // A good one starts the job, and Send waits for its end.
    SetDlgItemTextA(dialog_, MAILDLG_TO, "a@x");
    EXPECT_EQ(MAILDLG_StartSend(dialog_), 1);
    EXPECT_TRUE(THR_AnyThreads());
    EXPECT_FALSE(IsWindowEnabled(send));
    // The second start is refused because the first job has not ended. JobEnded makes Send
    // available again even though the result is a failure.
    EXPECT_EQ(MAILDLG_StartSend(dialog_), 0);
    MAILDLG_JobEnded(dialog_, REQ_FAILED);
    EXPECT_TRUE(IsWindowEnabled(send));
    // The preferences are global and TearDown does not reset them, so the server is cleared here.
    g_prefs.mailServer[0] = '\0';
}

}  // namespace
