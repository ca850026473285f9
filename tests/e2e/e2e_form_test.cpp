// End-to-end tests of forms in the real program: real key and mouse input
// (SendInput) into the live controls of a page of the HTTP peer, and the
// request the peer receives when the form is sent.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kPage[] = "form-page.htm";
constexpr char kTitle[] = "Form page";

// The first request whose line starts with `start`, "" when none.
std::string RequestStarting(const std::string &start)
{
    for (const std::string &request : PeerRequests())
        if (request.rfind(start, 0) == 0)
            return request;
    return std::string();
}

class FormInput : public ProgramTest {
protected:
    HWND Open(Program &program, int port)
    {
        frame_ = StartOn(program, "-nosplash " + PeerUrl(port, std::string("/file/") + kPage),
                         Caption(kTitle));
        if (!frame_)
            return nullptr;
        HWND view = ViewOf(frame_);
        Picture picture;
        if (!view || !SettledPicture(view, &picture, kLoadBound, false))
            return nullptr;
        return view;
    }

    // The view's visible child controls of a class, in reading order.
    static std::vector<HWND> Controls(HWND view, const char *className)
    {
        std::vector<HWND> found;
        for (HWND child = GetWindow(view, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (ClassOf(child) == className && IsWindowVisible(child))
                found.push_back(child);
        std::sort(found.begin(), found.end(), [](HWND a, HWND b) {
            RECT ra, rb;
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
        });
        return found;
    }
    // A control's text: asked of the control, as its window text of
    // another process is not its contents.
    static std::string FieldText(HWND control) { return ControlText(control); }

    static void Send(DWORD flags, POINT at) { MouseInput(at, flags); }
    // A left click in the middle of the window.
    static void Click(HWND control)
    {
        RECT r;
        GetWindowRect(control, &r);
        const POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        Send(0, at);
        Send(MOUSEEVENTF_LEFTDOWN, at);
        Send(MOUSEEVENTF_LEFTUP, at);
        Sleep(100);
    }
    static void Key(WORD key, bool up) { KeyInput(key, up); }
    static void Press(WORD key)
    {
        Key(key, false);
        Key(key, true);
    }
    // Letters, digits and blanks as their keys.
    static void Type(const char *text)
    {
        for (const char *p = text; *p; ++p)
            Press(static_cast<WORD>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p));
    }

    static LRESULT Ask(HWND control, UINT message)
    {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(control, message, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
        return static_cast<LRESULT>(result);
    }

    HWND frame_ = nullptr;
};

TEST_F(FormInput, TypedTickedAndChosenValuesReachThePeer)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    HWND view = Open(program, port);
    ASSERT_NE(nullptr, view) << program.Describe();
    const std::vector<HWND> edits = Controls(view, "Edit");
    const std::vector<HWND> buttons = Controls(view, "Button");
    const std::vector<HWND> combos = Controls(view, "ComboBox");
    ASSERT_EQ(edits.size(), 2u);
    ASSERT_EQ(buttons.size(), 2u);  // the check box and the submit button
    ASSERT_EQ(combos.size(), 1u);
    HWND check = buttons[0], submit = buttons[1];
    if ((GetWindowLongA(check, GWL_STYLE) & BS_TYPEMASK) != BS_AUTOCHECKBOX)
        std::swap(check, submit);

    Click(edits[0]);
    Type("hi there");
    Click(check);
    Click(combos[0]);  // the list drops down
    Press(VK_DOWN);
    Press(VK_RETURN);
    EXPECT_TRUE(WaitUntil(2000, [&] { return FieldText(edits[0]) == "hi there"; }))
        << "field \"" << FieldText(edits[0]) << "\"";
    EXPECT_TRUE(WaitUntil(2000, [&] { return Ask(check, BM_GETCHECK) == BST_CHECKED; }));
    EXPECT_TRUE(WaitUntil(2000, [&] { return Ask(combos[0], CB_GETCURSEL) == 1; }))
        << "item " << Ask(combos[0], CB_GETCURSEL);
    Click(submit);

    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("/ok/got"); }))
        << "caption \"" << TextOf(frame_) << "\"; " << program.Describe();
    const std::string request = RequestStarting("GET /ok/got");
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /ok/got?q=hi+there&cb=on&s=b&h=x+y&go=Send HTTP/1.0")
        << request;
    CloseAndExpectExit(program, frame_);
}

TEST_F(FormInput, EnterInAFieldPostsItsForm)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    HWND view = Open(program, port);
    ASSERT_NE(nullptr, view) << program.Describe();
    const std::vector<HWND> edits = Controls(view, "Edit");
    ASSERT_EQ(edits.size(), 2u);
    Click(edits[1]);
    Type("a b");
    Press(VK_RETURN);

    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("/ok/posted"); }))
        << "caption \"" << TextOf(frame_) << "\"; " << program.Describe();
    const std::string request = RequestStarting("POST /ok/posted ");
    ASSERT_FALSE(request.empty()) << "the peer saw no POST";
    const size_t body = request.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(request.substr(body + 4, 5), "p=a+b") << request;
    CloseAndExpectExit(program, frame_);
}

TEST_F(FormInput, AnIndexQueryReplacesThePagesQuery)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    frame_ = StartOn(program, "-nosplash " + PeerUrl(port, "/file/isindex-page.htm?old=1#top"),
                     Caption("Index page"));
    ASSERT_NE(nullptr, frame_) << program.Describe();
    HWND view = ViewOf(frame_);
    Picture picture;
    ASSERT_TRUE(view && SettledPicture(view, &picture, kLoadBound, false)) << program.Describe();
    const std::vector<HWND> edits = Controls(view, "Edit");
    ASSERT_EQ(edits.size(), 1u);
    Click(edits[0]);
    Type("two words");
    Press(VK_RETURN);

    std::string request;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return !(request = RequestStarting("GET /file/isindex-page.htm?two")).empty();
    })) << program.Describe();
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /file/isindex-page.htm?two+words HTTP/1.0")
        << request;
    CloseAndExpectExit(program, frame_);
}

}  // namespace
#endif
