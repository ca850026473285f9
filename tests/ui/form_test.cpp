// Forms against real control windows: pages built through the "text/html"
// stream with the forms code installed, the controls changed as a user
// would, and what a submission opens recorded.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/element.h"
#include "html/form.h"
#include "html/formcontrol.h"
#include "html/layout.h"
#include "html/style.h"
#include "tests/html/testpage.h"
#include "ui/view.h"

namespace {

// Builds HTML pages with real Win32 controls, changes those controls with window messages, submits
// or resets the forms and compares what would have been opened. The fixture makes a frame, a
// window record and a view, and installs the forms code with two hooks: one makes the control
// windows, the other appends each opening to a global list instead of navigating. A test loads a
// page, finds elements by type and name, acts on their windows, calls the forms code directly and
// reads the list. Hook tables are program-wide state, so they are saved before each test and put
// back after it.
constexpr char kFrameClass[] = "FormTestFrame";

// The numbers start at -1, which is neither of the values the tests expect (0 or 1), so a field
// left unset cannot pass for a real one.
struct Opened {
    std::string url;
    int addToHistory = -1;
    int post = -1;
    std::string postData;
    std::string referrer;
};
// Global because the hook is a plain function with no context argument. SetUp empties it for each
// test, and the table test also empties it for each row.
std::vector<Opened> g_opened;

// Takes the place of navigation as the openUrl hook. Null strings are recorded as empty ones, so a
// GET with no body compares equal to "". The hook owns postData and has to free it; url and
// referrer are only read.
int RecordOpen(BrowserWindow *, const char *url, int addToHistory, int postKind, int, int,
               char *postData, const char *referrer)
{
    // The strings are copied into the record before postData is freed below; the other order would
    // read freed memory.
    g_opened.push_back({url ? url : "", addToHistory, postKind, postData ? postData : "",
                        referrer ? referrer : ""});
    MEM_Free(postData);
    return 0;
}

void *MakeControl(BrowserWindow *window, Document *document, int32_t element, const char *text,
                  int columns, int rows)
{
    return GDOC_CreateControl(window, document, element, text, columns, rows);
}

// The members are public because the lambdas in the case table reach them through a FormWindowTest
// reference from inside a test body, which is a member of a derived class; protected access would
// not compile there.
class FormWindowTest : public ::testing::Test {
public:
    BrowserWindow *window = nullptr;
    HWND frame = nullptr;
    Document *document = nullptr;
    // Copies by value, not pointers, since SetUp goes on to replace the tables they are read from.
    HtmlBuilderHooks savedBuilder_{};
    DocumentHooks savedDocument_{};

    static void SetUpTestSuite()
    {
        PREF_SetDefaults();
        STYLE_CreateDefault();
        GDOC_RegisterClass();  // another suite may have registered it
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        // Room for one pointer at offset 0 of each frame window. SetUp stores the window record
        // there, and SetWindowLongPtrA would fail without these bytes.
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kFrameClass;
        RegisterClassA(&wc);
    }

    // The order matters: the current hooks are saved first, then replaced, then the forms code is
    // installed, and the test's own form hooks go in before any page is built. Saving later would
    // make TearDown restore this suite's hooks to the next one.
    void SetUp() override
    {
        g_opened.clear();
        savedBuilder_ = *HTML_GetBuilderHooks();
        savedDocument_ = *DOC_GetHooks();
        HtmlBuilderHooks builder = {};
        HTML_SetBuilderHooks(&builder);
        DOC_SetHooks(nullptr);
        FORM_Install();
        FormHooks hooks = {};
        hooks.createControl = MakeControl;
        hooks.openUrl = RecordOpen;
        FORM_SetHooks(&hooks);

        window = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(window, nullptr);
        frame = CreateWindowExA(0, kFrameClass, "form test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(frame, nullptr);
        // The frame and its record point at each other before the view is created, because
        // GDOC_CreateView is given nothing but the record.
        SetWindowLongPtrA(frame, 0, reinterpret_cast<LONG_PTR>(window));
        window->frame = frame;
        ASSERT_EQ(GDOC_CreateView(window), 1);
    }

    // Undoes SetUp from the inside out. The record lets go of the document before it is freed, the
    // controls go while their view still exists, and the frame drops its record pointer before it
    // is destroyed, so messages sent during destruction find no record. The hooks are restored
    // last, so the document is freed with the same hooks it was built with. After the table test,
    // document is already null here.
    void TearDown() override
    {
        window->document = nullptr;
        TESTPAGE_FreeDocument(document);  // destroys the control windows
        DestroyWindow(window->view);
        SetWindowLongPtrA(frame, 0, 0);
        DestroyWindow(frame);
        WIN_FreeRecord(window);
        FORM_SetHooks(nullptr);
        HTML_SetBuilderHooks(&savedBuilder_);
        DOC_SetHooks(&savedDocument_);
    }

    // Builds the page and makes it the window's current document. The previous pointer is
    // overwritten without being freed, so a test that loads more than once has to free the old
    // page first. A failed ASSERT here returns from Load only, not from the calling test.
    void Load(const std::string &html, const char *url = "http://example.org/dir/page.html")
    {
        TestPageOptions options;
        options.url = url;
        options.window = window;
        document = TESTPAGE_Build(html.data(), html.size(), options);
        ASSERT_NE(document, nullptr);
        window->document = document;
    }

    // The first element of the type named `name` ("" for the first of the type).
    int32_t Find(int type, const char *name = "")
    {
        // Follows the next links instead of counting up, as elements are chained by index. A
        // negative link or an ELEM_END element ends the walk.
        for (int32_t i = 0; i >= 0; i = document->elements[i].next) {
            const Element &e = document->elements[i];
            if (e.type == ELEM_END)
                break;
            if (e.type != type)
                continue;
            // Names lie in the shared pool as an offset and a length, so the string is cut by
            // length; a length of zero or less gives an empty name.
            const std::string n(document->pool.data + e.nameOffset, e.nameLength > 0 ? e.nameLength : 0);
            if (!*name || n == name)
                return i;
        }
        return -1;
    }
    // Null covers three cases: the element was not found (-1), it has no control record, or its
    // control has no window, either not yet or because the page is past its cap.
    HWND Win(int32_t element)
    {
        return element >= 0 && DOC_ControlOf(document, element)
                   ? static_cast<HWND>(DOC_ControlOf(document, element)->window)
                   : nullptr;
    }
    // Returns at most 511 characters, as the buffer also holds the terminator; longer text would
    // be cut.
    std::string Text(HWND control)
    {
        char text[512] = {};
        GetWindowTextA(control, text, sizeof text);
        return text;
    }
};

// One row of the submission table. The strings are borrowed pointers, so computed ones must
// outlive the table. An empty act means the page is submitted as loaded, and an empty
// submitterName takes the first element of submitterType.
struct SubmitCase {
    const char *what;
    const char *html;
    std::function<void(FormWindowTest &)> act;  // what the user does first
    int submitterType;                          // the element pressed
    const char *submitterName;
    const char *url;                            // opened
    int post;
    const char *postData;
};

TEST_F(FormWindowTest, SubmissionsOpenTheEncodedForm)
{
    // Changes the window's text, not the document, so the expected value can only come from
    // reading the control at submission.
    auto type = [](FormWindowTest &t, int kind, const char *name, const char *text) {
        SetWindowTextA(t.Win(t.Find(kind, name)), text);
    };
    // Sets the state directly; BM_SETCHECK sends the parent no click notification, so nothing but
    // the window itself knows of the change.
    auto click = [](FormWindowTest &t, int kind, const char *name) {
        auto &s = t;
        SendMessageA(s.Win(s.Find(kind, name)), BM_SETCHECK, BST_CHECKED, 0);
    };
    // Longer than a text area's window is given.
    const std::string longText(40000, 'a');
    // Kept in a named string, like longUrl, because the table stores only its c_str() pointer.
    const std::string longArea = "<form action=\"http://h/s\"><textarea name=t>" + longText +
                                 "</textarea><input type=submit></form>";
    const std::string longUrl = "http://h/s?t=" + longText;
    // In the first row "a b&c" becomes "a+b%26c": a space turns into a plus sign, and the
    // ampersand is escaped so that it does not split the pair. A submit button without a name adds
    // nothing to the result. With no ACTION the form's query is appended after the one the page
    // already had, which is why that row expects two question marks.
    const SubmitCase cases[] = {
        {"a text field in URL form encoding",
         "<form action=\"http://h/s\"><input name=q><input type=submit></form>",
         [&](FormWindowTest &t) { type(t, ELEM_INPUT_TEXT, "q", "a b&c"); }, ELEM_INPUT_SUBMIT, "",
         "http://h/s?q=a+b%26c", 0, ""},
        {"POST sends the pairs as the body to the ACTION",
         "<form method=PoSt action=\"http://h/p\"><input name=q value=\"a b&amp;c\">"
         "<input type=hidden name=h value=1><input type=submit></form>",
         nullptr, ELEM_INPUT_SUBMIT, "", "http://h/p", 1, "q=a+b%26c&h=1"},
        {"no ACTION: the document's URL, its query kept and its fragment cut",
         "<form><input name=q value=v><input type=submit></form>", nullptr, ELEM_INPUT_SUBMIT, "",
         "http://example.org/dir/page.html?x=1?q=v", 0, ""},
        {"a fragment in the ACTION is cut before the query",
         "<form action=\"http://h/s#top\"><input type=hidden name=k value=v><input type=submit></form>",
         nullptr, ELEM_INPUT_SUBMIT, "", "http://h/s?k=v", 0, ""},
        {"check boxes: ticked sends VALUE or on, unticked nothing",
         "<form action=\"http://h/s\"><input type=checkbox name=a><input type=checkbox name=b value=yes>"
         "<input type=checkbox name=c checked><input type=submit></form>",
         [&](FormWindowTest &t) {
             // Box a has no VALUE and sends "on", box b sends "yes", and c starts ticked but is
             // cleared below, so the result is "a=on&b=yes".
             click(t, ELEM_INPUT_CHECKBOX, "a");
             click(t, ELEM_INPUT_CHECKBOX, "b");
             auto &s = t;
             SendMessageA(s.Win(s.Find(ELEM_INPUT_CHECKBOX, "c")), BM_SETCHECK, BST_UNCHECKED, 0);
         },
         ELEM_INPUT_SUBMIT, "", "http://h/s?a=on&b=yes", 0, ""},
        {"a radio group sends its checked button",
         "<form action=\"http://h/s\"><input type=radio name=r value=1 checked>"
         "<input type=radio name=r value=2><input type=submit></form>",
         nullptr, ELEM_INPUT_SUBMIT, "", "http://h/s?r=1", 0, ""},
        {"a SELECT without SELECTED sends its first option",
         "<form action=\"http://h/s\"><select name=s><option>alpha<option value=b>beta</select>"
         "<select name=m multiple><option>x<option>y</select><input type=submit></form>",
         nullptr, ELEM_INPUT_SUBMIT, "", "http://h/s?s=alpha&m=x", 0, ""},
        {"options with one key keep their own positions",
         "<form action=\"http://h/s\"><select name=s><option>same<option>same<option>last</select>"
         "<input type=submit></form>",
         [](FormWindowTest &t) {
             auto &s = t;
             // Index 2 is "last". The two options before it share the text "same", so if they were
             // merged, index 2 would no longer lead to it.
             SendMessageA(s.Win(s.Find(ELEM_COMBO_BOX, "s")), CB_SETCURSEL, 2, 0);
         },
         ELEM_INPUT_SUBMIT, "", "http://h/s?s=last", 0, ""},
        {"a multiple list sends every selected option in order",
         "<form action=\"http://h/s\"><select name=m multiple><option>x<option selected>y"
         "<option value=zz selected>z</select><input type=submit></form>",
         nullptr, ELEM_INPUT_SUBMIT, "", "http://h/s?m=y&m=zz", 0, ""},
        {"TEXTAREA line ends go as CR LF",
         "<form action=\"http://h/s\"><textarea name=t>l1\nl2</textarea><input type=submit></form>",
         nullptr, ELEM_INPUT_SUBMIT, "", "http://h/s?t=l1%0D%0Al2", 0, ""},
        {"only the pressed submit button sends its name and caption",
         "<form action=\"http://h/s\"><input type=submit name=a value=A>"
         "<input type=submit name=b value=\"B b\"></form>",
         nullptr, ELEM_INPUT_SUBMIT, "b", "http://h/s?b=B+b", 0, ""},
        {"an ISINDEX inside the form leaves the fields after it to the form",
         "<form action=\"http://h/s\"><input name=a value=1><isindex action=\"http://h/i\">"
         "<input name=b value=2><input type=submit></form>",
         nullptr, ELEM_INPUT_SUBMIT, "", "http://h/s?a=1&b=2", 0, ""},
        {"a long text area is sent whole while it is left unchanged", longArea.c_str(), nullptr,
         ELEM_INPUT_SUBMIT, "", longUrl.c_str(), 0, ""},
    };
    for (const SubmitCase &c : cases) {
        SCOPED_TRACE(c.what);
        g_opened.clear();
        // The page URL carries both a query and a fragment, so every row also checks that the
        // referrer keeps the first and loses the second.
        Load(c.html, "http://example.org/dir/page.html?x=1#frag");
        if (c.act)
            c.act(*this);
        FORM_Submit(window, Find(c.submitterType, c.submitterName), nullptr);
        // Fatal because the lines below index the first entry; a failure here ends the whole test,
        // leaving the later rows unrun.
        ASSERT_EQ(g_opened.size(), 1u);
        EXPECT_EQ(g_opened[0].url, c.url);
        EXPECT_EQ(g_opened[0].post, c.post);
        EXPECT_EQ(g_opened[0].postData, c.postData);
        EXPECT_EQ(g_opened[0].referrer, "http://example.org/dir/page.html?x=1");
        // Each row frees its own page. Clearing both pointers keeps the record from naming a freed
        // document and TearDown from freeing it twice.
        window->document = nullptr;
        TESTPAGE_FreeDocument(document);
        document = nullptr;
    }
}

// The form's end tag must also close the SELECT. Otherwise the paragraph after it would be taken
// as option text and vanish from the page.
TEST_F(FormWindowTest, AnUnclosedSelectEndsWithItsForm)
{
    Load("<form action=\"http://h/s\"><select name=s><option>a<option selected>b</form>"
         "<p>after the form");
    // Joins the text elements of the whole page, so the check does not depend on how the text was
    // split.
    std::string text;
    for (int32_t i = 0; i >= 0 && document->elements[i].type != ELEM_END; i = document->elements[i].next)
        if (document->elements[i].type == ELEM_TEXT)
            text.append(document->pool.data + document->elements[i].textOffset,
                        document->elements[i].textLength);
    EXPECT_NE(text.find("after the form"), std::string::npos) << text;
    const int32_t select = Find(ELEM_COMBO_BOX, "s");
    ASSERT_GE(select, 0);
    EXPECT_EQ(DOC_ControlOf(document, select)->optionCount, 2);
    // The SELECT itself is passed as the submitter: a field inside a form is enough to find that
    // form.
    FORM_Submit(window, select, nullptr);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0].url, "http://h/s?s=b");
}

TEST_F(FormWindowTest, ImageInputSendsTheClickInsideItsBorder)
{
    Load("<form action=\"http://h/s\"><input type=hidden name=k value=v>"
         "<input type=image name=map src=\"b.gif\"></form><form action=\"http://h/t\">"
         "<input type=image src=\"c.gif\"></form>");
    const int32_t named = Find(ELEM_INPUT_IMAGE);
    ASSERT_GE(named, 0);
    Element &e = document->elements[named];
    // The page does not ask for ISMAP; an image input gets the flag by itself.
    EXPECT_TRUE(e.flags & ELEM_FLAG_ISMAP);
    // Position and border are set by hand so the result does not rest on layout. The sent point is
    // the click less the box corner and the border: 112 - 100 - 2 = 10 and 57 - 50 - 2 = 5.
    e.box = {100, 50, 150, 90};
    e.border = 2;
    const FormPoint click = {112, 57};
    FORM_Submit(window, named, &click);
    // Find would return the first image again, so the walk goes on from the element after it.
    int32_t unnamed = e.next;
    while (unnamed >= 0 && document->elements[unnamed].type != ELEM_INPUT_IMAGE)
        unnamed = document->elements[unnamed].next;
    ASSERT_GE(unnamed, 0);
    document->elements[unnamed].box = {0, 0, 10, 10};
    // Without a NAME the pairs are plain x and y with no prefix, and with the box at 0,0 the click
    // comes through as 3 and 4.
    const FormPoint corner = {3, 4};
    FORM_Submit(window, unnamed, &corner);
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(g_opened[0].url, "http://h/s?k=v&map.x=10&map.y=5");
    EXPECT_EQ(g_opened[1].url, "http://h/t?x=3&y=4");
}

// Unlike a form without ACTION, an index query drops the page's old query. The text is sent alone
// after the question mark, encoded but without a name and equals sign.
TEST_F(FormWindowTest, IndexQueryReplacesTheQueryAndFragment)
{
    Load("<isindex>", "http://example.org/find?old=1#part");
    // The ISINDEX field is an ordinary text input in the document, found under the name "isindex".
    const int32_t field = Find(ELEM_INPUT_TEXT, "isindex");
    ASSERT_GE(field, 0);
    SetWindowTextA(Win(field), "two words&more");
    FORM_SubmitIsIndex(window, field);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0].url, "http://example.org/find?two+words%26more");
    EXPECT_EQ(g_opened[0].post, 0);
}

// A page read inside a step, as the program reads them: its windows come
// later, in steps of their own.  Sent before they exist, the fields send
// their initial values; made, the windows hold them.
TEST_F(FormWindowTest, FieldsWhoseWindowsAreStillToComeSendTheirInitialValues)
{
    // The step function is a lambda without captures, so the test reaches it through a static
    // pointer.
    static FormWindowTest *self;
    self = this;
    THR_Init();
    ASSERT_NE(nullptr, THR_Create(
                           [](BrowserWindow *, int, void **) {
                               self->Load("<form action=\"http://h/s\"><input name=q value=v>"
                                          "<input type=checkbox name=c checked>"
                                          "<input type=radio name=r value=1>"
                                          "<input type=radio name=r value=2 checked>"
                                          "<select name=s><option>a<option value=bv selected>b"
                                          "</select><select name=m multiple><option>x<option "
                                          "selected>y<option selected>z</select>"
                                          "<input type=submit></form>");
                               return THR_FINISHED;
                           },
                           nullptr, nullptr));
    // Runs one step, the one that loads the page. The document is checked next because a failed
    // ASSERT inside Load would not end this test.
    ASSERT_EQ(THR_RunOnce(), 1);
    ASSERT_NE(nullptr, document);
    const int32_t field = Find(ELEM_INPUT_TEXT, "q");
    ASSERT_GE(field, 0);
    EXPECT_EQ(nullptr, Win(field)) << "made within the step that read the page";
    // Both submissions must give this same string: the first from the initial values in the
    // document, the second from the windows. Option b sends its VALUE "bv", and the multiple list
    // sends y and z in page order.
    const char *sent = "http://h/s?q=v&c=on&r=2&s=bv&m=y&m=z";
    FORM_Submit(window, Find(ELEM_INPUT_SUBMIT), nullptr);

    // Runs the remaining steps until none is left to run. The limit on turns makes a step that
    // never finishes fail the check below instead of hanging the test.
    for (int turns = 0; THR_RunOnce() && turns < 1000; ++turns) {
    }
    EXPECT_EQ(THR_AnyThreads(), 0);
    ASSERT_NE(nullptr, Win(field));
    EXPECT_EQ(Text(Win(field)), "v");
    EXPECT_EQ(SendMessageA(Win(Find(ELEM_INPUT_CHECKBOX, "c")), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(Win(Find(ELEM_COMBO_BOX, "s")), CB_GETCURSEL, 0, 0), 1);
    FORM_Submit(window, Find(ELEM_INPUT_SUBMIT), nullptr);
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(g_opened[0].url, sent);
    EXPECT_EQ(g_opened[1].url, sent);
}

// One field stands before the form and one after it, so both a form not yet opened and one already
// closed are covered.
TEST_F(FormWindowTest, ControlsOutsideAFormSubmitNothing)
{
    Load("<input name=lost value=1><form action=\"http://h/s\"><input name=in></form>"
         "<input name=after><input type=reset>");
    for (const char *name : {"lost", "after"}) {
        FORM_Submit(window, Find(ELEM_INPUT_TEXT, name), nullptr);
        FORM_SubmitIsIndex(window, Find(ELEM_INPUT_TEXT, name));
    }
    FORM_Reset(window, Find(ELEM_INPUT_RESET));
    // Element numbers outside the document, one negative and one far past the end, must be ignored
    // and not used as an index.
    FORM_Submit(window, -1, nullptr);
    FORM_Submit(window, 1 << 30, nullptr);
    EXPECT_TRUE(g_opened.empty());
    // A field inside the form does submit, which shows that the empty list above is not due to a
    // hook that never fires.
    FORM_Submit(window, Find(ELEM_INPUT_TEXT, "in"), nullptr);
    EXPECT_EQ(g_opened.size(), 1u);
}

// A password field anywhere in the form makes addToHistory 0, while the other form on the same
// page still gets 1. The submitted URL is also remembered, so that FORM_IsSecretUrl can recognise
// it later.
TEST_F(FormWindowTest, PasswordFormsStayOutOfTheHistory)
{
    Load("<form action=\"http://h/s\"><input name=u><input type=password name=p></form>"
         "<form action=\"http://h/t\"><input name=u></form>");
    SetWindowTextA(Win(Find(ELEM_INPUT_PASSWORD, "p")), "secret");
    FORM_Submit(window, Find(ELEM_INPUT_PASSWORD, "p"), nullptr);
    // Both forms have a field named u and Find would return the first, so the search starts from
    // the end of the first form.
    int32_t second = Find(ELEM_FORM_OFF);
    while (second >= 0 && document->elements[second].type != ELEM_INPUT_TEXT)
        second = document->elements[second].next;
    FORM_Submit(window, second, nullptr);
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(g_opened[0].url, "http://h/s?u=&p=secret");
    EXPECT_EQ(g_opened[0].addToHistory, 0);
    EXPECT_EQ(g_opened[1].addToHistory, 1);
    // Navigation hides the query wherever it shows or passes on the URL.
    EXPECT_TRUE(FORM_IsSecretUrl("http://h/s?u=&p=secret"));
    // The match ignores the case of the scheme, an explicit default port and a fragment, as these
    // lead to the same address.
    EXPECT_TRUE(FORM_IsSecretUrl("HTTP://h:80/s?u=&p=secret#top"));
    EXPECT_FALSE(FORM_IsSecretUrl(g_opened[1].url.c_str()));
    // The address without its query is not secret, since the password is only in the query.
    EXPECT_FALSE(FORM_IsSecretUrl("http://h/s"));
    FORM_ForgetSecretQueries();
    EXPECT_FALSE(FORM_IsSecretUrl("http://h/s?u=&p=secret"));
}

TEST_F(FormWindowTest, ResetPutsTheInitialValuesBack)
{
    Load("<form action=\"http://h/s\"><input name=q value=start><input type=checkbox name=c checked>"
         "<input type=radio name=r value=1><input type=radio name=r value=2 checked>"
         "<select name=s><option>a<option selected>b<option>c</select>"
         "<select name=m multiple><option selected>x<option>y</select>"
         "<textarea name=t>one\ntwo</textarea><input type=reset></form>");
    const HWND text = Win(Find(ELEM_INPUT_TEXT, "q"));
    const HWND check = Win(Find(ELEM_INPUT_CHECKBOX, "c"));
    const HWND combo = Win(Find(ELEM_COMBO_BOX, "s"));
    const HWND multi = Win(Find(ELEM_MULTI_LIST, "m"));
    const HWND area = Win(Find(ELEM_TEXT_AREA, "t"));
    int32_t first = Find(ELEM_INPUT_RADIO);
    const HWND radio1 = Win(first);
    // The second button is the very next element because the page has no text between the two
    // radio inputs.
    const HWND radio2 = Win(document->elements[first].next);
    ASSERT_TRUE(text && check && combo && multi && area && radio1 && radio2);
    // The line feed in the page is CR LF in the window, the form a multi-line edit control needs
    // to break a line.
    EXPECT_EQ(Text(area), "one\r\ntwo");
    EXPECT_EQ(SendMessageA(radio2, BM_GETCHECK, 0, 0), BST_CHECKED);

    SetWindowTextA(text, "changed");
    SendMessageA(check, BM_SETCHECK, BST_UNCHECKED, 0);
    // Both buttons are set by hand, since BM_SETCHECK does not clear the others in a group.
    SendMessageA(radio1, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(radio2, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageA(combo, CB_SETCURSEL, 2, 0);
    // For LB_SETSEL the first argument is the state and the second the index: x is deselected here
    // and y selected next, the reverse of the page.
    SendMessageA(multi, LB_SETSEL, FALSE, 0);
    SendMessageA(multi, LB_SETSEL, TRUE, 1);
    SetWindowTextA(area, "gone");
    FORM_Reset(window, Find(ELEM_INPUT_RESET));

    EXPECT_EQ(Text(text), "start");
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(radio1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(radio2, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageA(multi, LB_GETSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageA(multi, LB_GETSEL, 1, 0), 0);
    EXPECT_EQ(Text(area), "one\r\ntwo");
    // A reset changes the controls only and opens nothing.
    EXPECT_TRUE(g_opened.empty());
}

// At 8 pixels a character, for example, 2000000000 columns would be 16000000000 pixels, far past a
// 32-bit int. The lower bounds catch a size that wrapped to zero or below, the upper ones a size
// that was never limited.
TEST_F(FormWindowTest, HugeSizesAreHeldBeforeTheyMakeAWindow)
{
    Load("<form><input name=a size=2000000000,2000000000><textarea name=t cols=99999999 rows=99999999>"
         "</textarea></form>");
    for (HWND control : {Win(Find(ELEM_INPUT_TEXT, "a")), Win(Find(ELEM_TEXT_AREA, "t"))}) {
        ASSERT_NE(control, nullptr);
        RECT r;
        GetWindowRect(control, &r);
        EXPECT_GT(r.right - r.left, 0);
        EXPECT_GT(r.bottom - r.top, 0);
        EXPECT_LT(r.right - r.left, 100000);
        EXPECT_LT(r.bottom - r.top, 100000);
    }
}

// Each box has its own number as VALUE, so the URL shows exactly which ones were sent. The page
// has four boxes more than the cap.
TEST_F(FormWindowTest, APageMakesAtMostItsShareOfControlWindows)
{
    std::string html = "<form action=\"http://h/s\">";
    for (int i = 0; i < FORM_CONTROLS_MAX + 4; ++i)
        html += "<input type=checkbox name=c value=" + std::to_string(i) + " checked>";
    html += "</form>";
    Load(html);
    int windows = 0, fields = 0;
    int32_t last = -1;
    for (int32_t i = 0; i >= 0 && document->elements[i].type != ELEM_END; i = document->elements[i].next) {
        if (document->elements[i].type != ELEM_INPUT_CHECKBOX)
            continue;
        ++fields;
        windows += Win(i) != nullptr;
        last = i;
    }
    // The cap limits windows, not elements: all the boxes stay in the document.
    EXPECT_EQ(fields, FORM_CONTROLS_MAX + 4);
    EXPECT_EQ(windows, FORM_CONTROLS_MAX);
    // The fields past the cap send nothing, the others all they hold.
    FORM_Submit(window, last, nullptr);
    ASSERT_EQ(g_opened.size(), 1u);
    const std::string &url = g_opened[0].url;
    // Values count from 0, so the last box with a window is FORM_CONTROLS_MAX - 1. The next one
    // must be absent; had the extra boxes been sent, others would follow it, hence the "&" in the
    // search below.
    EXPECT_NE(url.find("c=" + std::to_string(FORM_CONTROLS_MAX - 1)), std::string::npos);
    EXPECT_EQ(url.find("c=" + std::to_string(FORM_CONTROLS_MAX) + "&"), std::string::npos);
}

}  // namespace
