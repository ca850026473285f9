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


// ---- Pages of many fields ------------------------------------------------------------

constexpr int kControlCap = 4096;  // the most controls one page gets

// A page of `fields` text fields, each with its own value, written where
// the program can open it; its path, empty when it cannot be written.
std::string ManyFieldsPage(const char *name, int fields, int port)
{
    std::string page = "<title>Many fields</title>\n<h1>Many fields</h1>\n"
                       "<form method=post action=\"" + PeerUrl(port, "/ok/many") + "\">\n";
    for (int i = 0; i < fields; ++i)
        page += "<input name=f" + std::to_string(i) + " value=v" + std::to_string(i) + ">\n";
    page += "<input type=submit></form>\n";
    const std::string path = TempPath(name);
    return WriteWholeFile(path, page) ? path : std::string();
}

// The view's text fields as the user sees them: visible ones.
int VisibleEdits(HWND view)
{
    int count = 0;
    for (HWND child = GetWindow(view, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == "Edit" && IsWindowVisible(child))
            ++count;
    return count;
}

// Dark pixels of the view's picture inside a control, -1 when the view
// cannot be captured.
int DarkInside(HWND view, HWND control)
{
    Picture picture;
    if (!CaptureView(view, &picture))
        return -1;
    RECT r;
    GetWindowRect(control, &r);
    POINT origin = {0, 0};
    ClientToScreen(view, &origin);
    int count = 0;
    for (int y = std::max(0L, r.top - origin.y); y < std::min<long>(picture.height, r.bottom - origin.y); ++y)
        for (int x = std::max(0L, r.left - origin.x); x < std::min<long>(picture.width, r.right - origin.x); ++x)
            count += Luma(picture.At(x, y)) < 100;
    return count;
}

// Answers the exit question when the program asks it; true once it asked.
bool AnswerExitQuestion(const Program &program)
{
    for (HWND dialog : program.Dialogs()) {
        if (DialogText(dialog).find("Are you sure you want to exit?") == std::string::npos)
            continue;
        SetForegroundWindow(dialog);
        PressKey('Y');
        return true;
    }
    return false;
}

// A page of 5000 fields: while it loads the window answers and its menu
// opens by keys; it ends with the first 4096 fields as controls, which take
// what is typed, and none past them.
TEST_F(FormInput, AWindowOfManyFieldsAnswersWhileTheyAreMade)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    const std::string path = ManyFieldsPage("evantor-many-fields.htm", 5000, port);
    ASSERT_FALSE(path.empty());
    Program program;
    frame_ = StartOn(program, "-nosplash " + path, Caption("Many fields"));
    ASSERT_NE(nullptr, frame_) << program.Describe();
    HWND view = ViewOf(frame_);
    ASSERT_NE(nullptr, view);

    // Bounds on a hang, not a speed: a loaded machine answers far sooner.
    constexpr DWORD kAnswerBound = 5000;
    constexpr DWORD kFieldsBound = 240000;
    bool menuOpened = false;
    int most = 0;
    const DWORD start = GetTickCount();
    while (most < kControlCap && GetTickCount() - start < kFieldsBound) {
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutA(frame_, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerBound, &result))
            << "the window did not answer for " << kAnswerBound << " ms with " << most
            << " fields shown; " << program.Describe();
        if (!menuOpened) {
            SetForegroundWindow(frame_);
            PressKey('F', VK_MENU);
            menuOpened =
                WaitUntil(kAnswerBound, [&] { return !TopWindows(program.Id(), "#32768").empty(); });
            ASSERT_TRUE(menuOpened) << "the File menu did not open by its keys while the page loads";
            PressKey(VK_ESCAPE);
            PressKey(VK_ESCAPE);
            ASSERT_TRUE(
                WaitUntil(kAnswerBound, [&] { return TopWindows(program.Id(), "#32768").empty(); }))
                << "the File menu stayed open";
        }
        most = std::max(most, VisibleEdits(view));
        Sleep(200);
    }
    ASSERT_EQ(most, kControlCap) << program.Describe();
    Sleep(500);
    EXPECT_EQ(VisibleEdits(view), kControlCap) << "fields past the cap got controls";

    // The first field takes what is typed, and the view shows it.
    const std::vector<HWND> edits = Controls(view, "Edit");
    ASSERT_FALSE(edits.empty());
    HWND first = edits[0];
    ASSERT_EQ(FieldText(first), "v0");
    const int before = DarkInside(view, first);
    ClickWindow(first);
    PressKey(VK_END);
    TypeText("wxyz");
    EXPECT_TRUE(WaitUntil(2000, [&] { return FieldText(first) == "v0wxyz"; }))
        << "field \"" << FieldText(first) << "\"";
    EXPECT_TRUE(WaitUntil(2000, [&] { return DarkInside(view, first) > before; }))
        << "the typed letters do not show in the field";

    // Its Enter posts the form: the fields within the cap, none past it.
    PressKey(VK_RETURN);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("/ok/many"); }))
        << "caption \"" << TextOf(frame_) << "\"; " << program.Describe();
    const std::string request = RequestStarting("POST /ok/many ");
    const size_t at = request.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos) << "the peer saw no POST";
    const std::string body = request.substr(at + 4);
    EXPECT_EQ(body.find("f0=v0wxyz&f1=v1&"), 0u) << body.substr(0, 200);
    EXPECT_NE(body.find("&f4095=v4095"), std::string::npos);
    EXPECT_EQ(body.find("f4096="), std::string::npos) << "a field past the cap was sent";
    CloseAndExpectExit(program, frame_);
}

// Alt+F4 while a page of 100 000 fields is still being read, its first
// 4096 fields shown: the program asks whether to exit and ends.
TEST_F(FormInput, ClosingWhileManyFieldsLoadEndsTheProgram)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    const std::string path = ManyFieldsPage("evantor-more-fields.htm", 100000, port);
    ASSERT_FALSE(path.empty());
    Program program;
    frame_ = StartOn(program, "-nosplash " + path, Caption("Many fields"));
    ASSERT_NE(nullptr, frame_) << program.Describe();
    HWND view = ViewOf(frame_);
    ASSERT_NE(nullptr, view);
    constexpr DWORD kFieldsBound = 240000;
    ASSERT_TRUE(WaitUntil(kFieldsBound, [&] { return VisibleEdits(view) >= kControlCap; }))
        << VisibleEdits(view) << " fields shown; " << program.Describe();

    SetForegroundWindow(frame_);
    PressKey(VK_F4, VK_MENU);
    // Bounds on a hang: the question comes and the exit follows.
    constexpr DWORD kCloseBound = 30000;
    DWORD code = 1234;
    const DWORD start = GetTickCount();
    bool ended = false;
    while (!(ended = program.WaitExit(200, &code)) && GetTickCount() - start < kCloseBound)
        AnswerExitQuestion(program);
    EXPECT_TRUE(ended) << "still running " << kCloseBound << " ms after Alt+F4: "
                       << program.Describe();
    EXPECT_EQ(0u, code);
}

// A page with a text area of 10 MB: the window answers while it is read,
// the area shows the start of its text, and the whole text is sent.
TEST_F(FormInput, AWindowWithAHugeTextAreaAnswersAndSendsItWhole)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789\n";
    std::string page = "<title>Big area</title>\n<form method=post action=\"" +
                       PeerUrl(port, "/ok/area") + "\"><textarea name=t rows=5 cols=40>";
    constexpr size_t kAreaBytes = 10u * 1024 * 1024;
    page.reserve(kAreaBytes + 1024);
    while (page.size() < kAreaBytes)
        page += line;
    page += "</textarea><input type=submit name=go value=Send></form>\n";
    const std::string path = TempPath("evantor-big-area.htm");
    ASSERT_TRUE(WriteWholeFile(path, page));
    page.clear();
    Program program;
    frame_ = StartOn(program, "-nosplash " + path, Caption("Big area"));
    ASSERT_NE(nullptr, frame_) << program.Describe();
    HWND view = ViewOf(frame_);
    ASSERT_NE(nullptr, view);

    // Bounds on a hang, not a speed.
    constexpr DWORD kAnswerBound = 5000;
    constexpr DWORD kReadBound = 240000;
    std::vector<HWND> buttons;
    const DWORD start = GetTickCount();
    while ((buttons = Controls(view, "Button")).empty() && GetTickCount() - start < kReadBound) {
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutA(frame_, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerBound, &result))
            << "the window did not answer for " << kAnswerBound << " ms; " << program.Describe();
        Sleep(200);
    }
    ASSERT_EQ(buttons.size(), 1u) << "the page's end never came; " << program.Describe();
    const std::vector<HWND> edits = Controls(view, "Edit");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(FieldText(edits[0]).substr(0, 19), "The quick brown fox");
    // The area paints after the controls are placed: wait for it, boundedly.
    EXPECT_TRUE(WaitUntil(kAnswerBound, [&] { return DarkInside(view, edits[0]) > 0; }))
        << "the text area shows no text";

    ClickWindow(buttons[0]);
    EXPECT_TRUE(WaitUntil(kReadBound, [&] { return TextOf(frame_) == Caption("/ok/area"); }))
        << "caption \"" << TextOf(frame_) << "\"; " << program.Describe();
    const std::string request = RequestStarting("POST /ok/area ");
    const size_t at = request.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos) << "the peer saw no POST";
    const std::string body = request.substr(at + 4);
    EXPECT_EQ(body.substr(0, 22), "t=The+quick+brown+fox+");
    EXPECT_GT(body.size(), kAreaBytes) << "the text area was not sent whole";
    // The text's last line, then the button.
    const size_t end = body.rfind("&go=Send");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(body.substr(end > 30 ? end - 30 : 0, 30).find("0123456789"), std::string::npos);
    CloseAndExpectExit(program, frame_);
}

// An ISINDEX inside a FORM is a form of its own: the fields after it still
// go with the form around it.
TEST_F(FormInput, FieldsAfterAnIndexInAFormAreSentWithIt)
{
    const int port = PeerPort();
    if (port <= 0) {
        GTEST_FAIL() << "the HTTP peer is not running";
    }
    const std::string page = "<title>Index in a form</title>\n<form action=\"" +
                             PeerUrl(port, "/ok/around") + "\">\n<input name=a value=one>\n" +
                             "<isindex action=\"" + PeerUrl(port, "/ok/index") + "\">\n" +
                             "<input name=b value=two>\n<input type=submit name=go value=Send>\n" +
                             "</form>\n";
    const std::string path = TempPath("evantor-index-in-form.htm");
    ASSERT_TRUE(WriteWholeFile(path, page));
    Program program;
    frame_ = StartOn(program, "-nosplash " + path, Caption("Index in a form"));
    ASSERT_NE(nullptr, frame_) << program.Describe();
    HWND view = ViewOf(frame_);
    ASSERT_NE(nullptr, view);
    std::vector<HWND> buttons;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (buttons = Controls(view, "Button")).size() == 1; }))
        << program.Describe();
    ClickWindow(buttons[0]);

    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("/ok/around"); }))
        << "caption \"" << TextOf(frame_) << "\"; " << program.Describe();
    const std::string request = RequestStarting("GET /ok/around");
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /ok/around?a=one&b=two&go=Send HTTP/1.0")
        << request;
    HWND combo = UrlBarOf(frame_);
    ASSERT_NE(nullptr, combo);
    EXPECT_EQ(ControlText(combo), PeerUrl(port, "/ok/around?a=one&b=two&go=Send"));
    CloseAndExpectExit(program, frame_);
}

}  // namespace
#endif
