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

class FormInput : public ProgramTest {
protected:
    // The page (a path of the peer) shown with its controls: its view, or
    // NULL after a failure.
    HWND Open(Program &program, int port, const std::string &path = std::string("/file/") + kPage,
              const char *title = kTitle)
    {
        frame_ = StartOn(program, "-nosplash " + PeerUrl(port, path), Caption(title));
        if (!frame_)
            return nullptr;
        HWND view = ViewOf(frame_);
        Picture picture;
        if (!view || !SettledPicture(view, &picture, kLoadBound, false))
            return nullptr;
        return view;
    }

    // The text typed into the page's one text field and sent with Enter.
    static bool EnterInTheOnlyField(HWND view, const char *text)
    {
        const std::vector<HWND> edits = Controls(view, "Edit");
        if (edits.size() != 1)
            return false;
        ClickWindow(edits[0]);
        TypeText(text);
        PressKey(VK_RETURN);
        return true;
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

    ClickWindow(edits[0]);
    TypeText("hi there");
    ClickWindow(check);
    ClickWindow(combos[0]);  // the list drops down
    PressKey(VK_DOWN);
    PressKey(VK_RETURN);
    EXPECT_TRUE(WaitUntil(2000, [&] { return FieldText(edits[0]) == "hi there"; }))
        << "field \"" << FieldText(edits[0]) << "\"";
    EXPECT_TRUE(WaitUntil(2000, [&] { return Ask(check, BM_GETCHECK) == BST_CHECKED; }));
    EXPECT_TRUE(WaitUntil(2000, [&] { return Ask(combos[0], CB_GETCURSEL) == 1; }))
        << "item " << Ask(combos[0], CB_GETCURSEL);
    ClickWindow(submit);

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
    ClickWindow(edits[1]);
    TypeText("a b");
    PressKey(VK_RETURN);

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
    HWND view = Open(program, port, "/file/isindex-page.htm?old=1#top", "Index page");
    ASSERT_NE(nullptr, view) << program.Describe();
    ASSERT_TRUE(EnterInTheOnlyField(view, "two words"));

    std::string request;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return !(request = RequestStarting("GET /file/isindex-page.htm?two")).empty();
    })) << program.Describe();
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /file/isindex-page.htm?two+words HTTP/1.0")
        << request;
    CloseAndExpectExit(program, frame_);
}

// A form with a password sent by GET: the peer gets the password, but the
// URL bar shows the page's URL without its query.
TEST_F(FormInput, APasswordSentInAUrlNeverShowsInTheUrlBar)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    HWND view = Open(program, port, "/file/login-page.htm", "Login page");
    ASSERT_NE(nullptr, view) << program.Describe();
    ASSERT_TRUE(EnterInTheOnlyField(view, "hush"));

    EXPECT_TRUE(WaitUntil(kLoadBound,
                          [&] { return !RequestStarting("GET /ok/login?pw=hush ").empty(); }))
        << program.Describe();
    HWND combo = UrlBarOf(frame_);
    ASSERT_NE(nullptr, combo);
    EXPECT_TRUE(WaitUntil(kLoadBound,
                          [&] { return ControlText(combo).find("/ok/login") != std::string::npos; }))
        << "URL bar \"" << ControlText(combo) << "\"";
    EXPECT_EQ(ControlText(combo), PeerUrl(port, "/ok/login?..."));
    CloseAndExpectExit(program, frame_);
}

// The map of the picture lives in another file: it is fetched once the
// picture has arrived, and a click inside the circle follows that area.
TEST_F(FormInput, AClickOnAMappedPictureFollowsTheAreaUnderIt)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    Program program;
    frame_ = StartOn(program, "-nosplash " + PeerUrl(port, "/file/map-page.htm"),
                     Caption("Map page"));
    ASSERT_NE(nullptr, frame_) << program.Describe();
    HWND view = ViewOf(frame_);
    ASSERT_NE(nullptr, view);
    // The picture is red on its left half and blue on its right.
    POINT blue = {-1, -1};
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        Picture picture;
        if (!CaptureView(view, &picture))
            return false;
        for (int y = 0; y < picture.height; y++)
            for (int x = 0; x < picture.width; x++)
                if (picture.At(x, y) == 0x0000FF && x > 0 && picture.At(x - 1, y) == 0xFF0000) {
                    blue = {x + 10, y + 10};  // the middle of the blue half
                    return true;
                }
        return false;
    })) << "no picture on the page; " << program.Describe();
    ASSERT_GE(blue.x, 0);
    ASSERT_TRUE(WaitUntil(kLoadBound,
                          [&] { return !RequestStarting("GET /file/map-file.htm").empty(); }))
        << "the map file was never fetched";
    Sleep(300);  // the map's areas are read from the answer

    ClientToScreen(view, &blue);
    ClickAt(blue);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("/ok/round"); }))
        << "caption \"" << TextOf(frame_) << "\"; " << program.Describe();
    EXPECT_FALSE(RequestStarting("GET /ok/round ").empty());
    CloseAndExpectExit(program, frame_);
}

}  // namespace
#endif
