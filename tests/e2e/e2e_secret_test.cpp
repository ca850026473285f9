// End-to-end: the answer to a GET form with a password, seen from the
// outside while it arrives and after: the status bar and every Referer the
// program sends on carry the URL without the password's query.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <set>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr int kStatusBarId = 0x7f71;

class SecretQuery : public ProgramTest {};

// The answer page's request for its picture: the one whose Referer names
// the answer's path, "" before it came.
std::string PictureRequestOfTheAnswer(int port)
{
    const std::string from = "\r\nReferer: " + PeerUrl(port, "/slow");
    for (const std::string &request : PeerRequests())
        if (request.rfind("GET /file/img-ring.gif", 0) == 0 && request.find(from) != std::string::npos)
            return request;
    return "";
}

// The answer comes slowly from the peer (eight pieces 400 ms apart) and
// holds a picture: what the status bar showed meanwhile, and the picture's
// request, must not hold the password.
TEST_F(SecretQuery, StatusTextsAndReferersOfTheAnswerHideThePassword)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    HWND frame = StartOn(program, "-nosplash " + PeerUrl(port, "/file/secret-login.htm"),
                         Caption("Sign in slowly"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    HWND status = GetDlgItem(frame, kStatusBarId);
    ASSERT_NE(nullptr, view);
    ASSERT_NE(nullptr, status);
    Picture picture;
    ASSERT_TRUE(SettledPicture(view, &picture, kLoadBound, false));
    HWND field = nullptr;
    for (HWND child = GetWindow(view, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == "Edit" && IsWindowVisible(child))
            field = child;
    ASSERT_NE(nullptr, field) << "no password field";
    ClickWindow(field);
    TypeText("secret");
    PressKey(VK_RETURN);

    // Every text the status bar shows until the answer's caption is up and
    // the bar is quiet again.
    std::set<std::string> seen;
    EXPECT_TRUE(WaitUntil(3 * kLoadBound, [&] {
        const std::string text = TextOf(status);
        if (!text.empty())
            seen.insert(text);
        return TextOf(frame) == Caption("Signed in") && text.empty()
            && !PictureRequestOfTheAnswer(port).empty();
    })) << program.Describe();
    ASSERT_FALSE(RequestStarting("GET /slow?file=secret-answer.htm&n=8&ms=400&pw=secret ").empty())
        << "the form was not sent as expected";

    bool receiving = false;
    for (const std::string &text : seen) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::string::npos, text.find("secret"));
        receiving = receiving || text.rfind("Receiving HTML document", 0) == 0;
    }
    EXPECT_TRUE(receiving) << "the answer's arrival never showed";

    // The picture's request from the answer (earlier tests of the run may
    // have asked for the same picture): its Referer is the answer without
    // its query.
    const std::string picture_request = PictureRequestOfTheAnswer(port);
    EXPECT_NE(std::string::npos,
              picture_request.find("\r\nReferer: " + PeerUrl(port, "/slow") + "\r\n"))
        << picture_request;
    EXPECT_EQ(std::string::npos, picture_request.find("secret")) << picture_request;
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif
