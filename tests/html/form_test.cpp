// Forms, the pure part: a form's pairs from stand-in control states, the
// option lists, and the URLs a submission goes to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/mem.h"
#include "core/str.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/element.h"
#include "html/form.h"
#include "html/formcontrol.h"

namespace {

// What a stand-in control window holds.
struct FakeWindow {
    std::string text;
    int checked = 0;
    // -1 stands for no current option.
    int current = -1;
    // Option indexes as the control reports them. They may lie past the option list, which the
    // encoder has to cope with.
    std::vector<int32_t> selected;
};

// Hands out a copy, so the encoder never holds the string's own storage. The copy can fail for
// want of memory, which the no-memory test meets as a field left out.
char *FakeText(void *window)
{
    return STR_Dup(static_cast<FakeWindow *>(window)->text.c_str());
}
int FakeChecked(void *window)
{
    return static_cast<FakeWindow *>(window)->checked;
}
int32_t FakeCurrent(void *window)
{
    return static_cast<FakeWindow *>(window)->current;
}
// Gives the number of selected items and, through items, an array of their indexes; -1 means there
// was no memory. One slot more than needed is allocated, so that an empty selection still gets a
// block and null can only mean failure.
int32_t FakeSelected(void *window, int32_t **items)
{
    const auto &selected = static_cast<FakeWindow *>(window)->selected;
    *items = static_cast<int32_t *>(MEM_Calloc(selected.size() + 1, sizeof(int32_t)));
    if (!*items)
        return -1;
    for (size_t i = 0; i < selected.size(); ++i)
        (*items)[i] = selected[i];
    return static_cast<int32_t>(selected.size());
}
// The encoder reads control states through these functions alone, so no real windows are needed.
const FormFieldOps kOps = {FakeText, FakeChecked, FakeCurrent, FakeSelected, nullptr};

// Fixture that builds a form element by element with the HTML builder and gives each control a
// record, with a FakeWindow behind it where asked. Encode() then returns the pairs as one string.
class FormEncodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        document = DOC_New("http://h/page.html");
        ASSERT_NE(document, nullptr);
        builder = HTML_NewBuilder(nullptr, 0, nullptr);
        ASSERT_NE(builder, nullptr);
        HTML_BuilderSetDocument(builder, document);
        // A 33rd window would make the vector move its contents and leave the earlier window
        // pointers dangling.
        windows.reserve(32);  // controls keep pointers into it
    }
    void TearDown() override
    {
        for (int32_t i = 0; i < document->elementCount; ++i) {
            // Records are freed here and their slots cleared, so that DOC_Destroy finds no pointer
            // to freed memory.
            FORM_FreeControlRecord(DOC_ControlOf(document, i));
            DOC_SetControl(document, i, nullptr);
        }
        HTML_FreeBuilder(builder);
        DOC_Destroy(nullptr, document);
        // DOC_Destroy releases what the document holds; the record itself is freed apart from it.
        MEM_Free(document);
        MEM_FailAfter(-1);
    }

    int32_t Form()
    {
        // The index is kept, and controls made from now on are recorded as belonging to this form.
        form = HTML_AddElement(builder, ELEM_FORM_ON);
        return form;
    }
    // A control of the type; `value` is its element text (VALUE, caption).
    int32_t Control(int type, const char *name, const char *value = nullptr, bool window = true)
    {
        const int32_t i = HTML_AddElement(builder, type);
        Element &e = document->elements[i];
        if (*name) {
            // The offset is read before the append, because the new text begins where the pool
            // ended. An empty name skips this and leaves the length at zero.
            e.nameOffset = document->pool.length;
            e.nameLength = static_cast<int16_t>(HTML_PoolAppend(document, name, 0));
        }
        if (value && *value) {
            e.textOffset = document->pool.length;
            e.textLength = static_cast<int16_t>(HTML_PoolAppend(document, value, 0));
        }
        FormControl *control = FORM_NewControl(form);
        EXPECT_EQ(0, DOC_SetControl(document, i, control));
        if (window) {
            windows.emplace_back();
            control->window = &windows.back();
        }
        return i;
    }
    // Only for controls made with a window; hidden fields and images here have none.
    FakeWindow &Win(int32_t element)
    {
        return *static_cast<FakeWindow *>(DOC_ControlOf(document, element)->window);
    }
    std::string Encode(int32_t submitter = -1, const FormPoint *point = nullptr)
    {
        ByteBuffer out;
        EXPECT_EQ(BUF_Init(&out), 0);
        EXPECT_EQ(FORM_EncodeFields(document, form, submitter, point, &kOps, &out), 0);
        // The data pointer may be null when nothing was written, and std::string must not be given
        // null.
        std::string text(BUF_Data(&out) ? BUF_Data(&out) : "", BUF_Length(&out));
        BUF_Release(&out);
        return text;
    }

    Document *document = nullptr;
    HtmlBuilder *builder = nullptr;
    int32_t form = -1;
    std::vector<FakeWindow> windows;
};

TEST_F(FormEncodeTest, EveryKindOfFieldWritesItsPairs)
{
    Form();
    Win(Control(ELEM_INPUT_TEXT, "q")).text = "a b&c";
    Win(Control(ELEM_INPUT_PASSWORD, "")).text = "p=w";  // no NAME: an empty name
    Win(Control(ELEM_INPUT_CHECKBOX, "on", "on")).checked = 1;
    // Unchecked, so it adds no pair, not even an empty one.
    Control(ELEM_INPUT_CHECKBOX, "off", "on");
    Win(Control(ELEM_INPUT_RADIO, "r", "2")).checked = 1;
    Win(Control(ELEM_INPUT_RADIO, "blank")).checked = 1;  // checked, without VALUE
    const int32_t combo = Control(ELEM_COMBO_BOX, "s");
    for (const char *key : {"same", "same", "last"})
        ASSERT_EQ(FORM_AddOptionValue(DOC_ControlOf(document, combo), key, 0), 0);
    // The index counts options, repeated keys included, so 2 means "last" and not something past
    // two distinct keys.
    Win(combo).current = 2;
    const int32_t multi = Control(ELEM_MULTI_LIST, "m");
    for (const char *key : {"x", "y", "z"})
        FORM_AddOptionValue(DOC_ControlOf(document, multi), key, 0);
    Win(multi).selected = {0, 2, 7};  // 7 is past the list: left out
    Win(Control(ELEM_TEXT_AREA, "t")).text = "l1\r\nl2";
    Control(ELEM_HIDDEN, "h", "x y", false);
    Control(ELEM_HIDDEN, "empty", nullptr, false);
    // Neither button is the submitter here, so both stay out of the result.
    Control(ELEM_INPUT_SUBMIT, "go", "Go");
    Control(ELEM_INPUT_RESET, "re");
    // The control after this still has the form's index in its record, but the form's end keeps it
    // out of the query.
    HTML_AddElement(builder, ELEM_FORM_OFF);
    Win(Control(ELEM_INPUT_TEXT, "after")).text = "not sent";

    EXPECT_EQ(Encode(), "q=a+b%26c&=p%3Dw&on=on&r=2&blank=&s=last&m=x&m=z&t=l1%0D%0Al2&h=x+y&empty=");
    // The option table keeps one entry per key, the list one per option.
    EXPECT_EQ(DOC_ControlOf(document, combo)->optionCount, 3);
    EXPECT_STREQ(FORM_OptionValue(DOC_ControlOf(document, combo), 1), "same");
    EXPECT_EQ(FORM_OptionValue(DOC_ControlOf(document, combo), 3), nullptr);
}

TEST_F(FormEncodeTest, TheSubmitterAddsItsOwnPairs)
{
    Form();
    Control(ELEM_HIDDEN, "k", "v", false);
    const int32_t named = Control(ELEM_INPUT_SUBMIT, "go", "Send it");
    const int32_t unnamed = Control(ELEM_INPUT_SUBMIT, "", "Plain");
    const int32_t map = Control(ELEM_INPUT_IMAGE, "map", nullptr, false);
    const int32_t bare = Control(ELEM_INPUT_IMAGE, "", nullptr, false);
    // With the corner at 100,50 and a border of 2, the click at 112,57 becomes x = 112 - 100 - 2 =
    // 10 and y = 57 - 50 - 2 = 5.
    document->elements[map].box = {100, 50, 140, 80};
    document->elements[map].border = 2;
    // A box at negative coordinates: a click on its very corner must still give 0,0.
    document->elements[bare].box = {-10, -20, 0, 0};
    const FormPoint click = {112, 57}, corner = {-10, -20};
    struct Case {
        int32_t submitter;
        const FormPoint *point;
        const char *pairs;
    } const cases[] = {
        {named, nullptr, "k=v&go=Send+it"},
        {unnamed, nullptr, "k=v"},
        {map, &click, "k=v&map.x=10&map.y=5"},
        {bare, &corner, "k=v&x=0&y=0"},
        {map, nullptr, "k=v"},
        {-1, nullptr, "k=v"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Encode(c.submitter, c.point), c.pairs) << c.submitter;
}

TEST_F(FormEncodeTest, OnlyAFormStartElementIsAForm)
{
    // Made before Form(), so its record holds -1 as its form.
    const int32_t outside = Control(ELEM_INPUT_TEXT, "lost");
    Form();
    const int32_t inside = Control(ELEM_INPUT_TEXT, "in");
    EXPECT_EQ(FORM_FormOf(document, outside), -1);
    EXPECT_EQ(FORM_FormOf(document, inside), form);
    // A record naming an element that is no form start.
    DOC_ControlOf(document, inside)->form = outside;
    EXPECT_EQ(FORM_FormOf(document, inside), -1);
    // An index far past the element count has to be refused before the element is looked at.
    DOC_ControlOf(document, inside)->form = 1 << 30;
    EXPECT_EQ(FORM_FormOf(document, inside), -1);
    EXPECT_EQ(FORM_FormOf(document, -1), -1);
    EXPECT_EQ(FORM_FormOf(document, document->elementCount), -1);
    EXPECT_EQ(FORM_FormOf(nullptr, 0), -1);
}

TEST_F(FormEncodeTest, NoMemoryIsAFailureNotAWrongQuery)
{
    Form();
    // Long enough that the output buffer has to grow, so that allocations fail inside the encoding
    // too.
    Win(Control(ELEM_INPUT_TEXT, "q")).text = std::string(10000, 'x');
    Control(ELEM_HIDDEN, "h", "v", false);
    bool failed = false, whole = false;
    // Lets one more allocation succeed in each round until the query comes out whole; the limit of
    // 40 ends the loop if it never does.
    for (long successes = 0; successes < 40 && !whole; ++successes) {
        ByteBuffer out;
        ASSERT_EQ(BUF_Init(&out), 0);
        // Set only after BUF_Init, so that failures fall within the encoding itself.
        MEM_FailAfter(successes);
        const int result = FORM_EncodeFields(document, form, -1, nullptr, &kOps, &out);
        MEM_FailAfter(-1);
        const std::string text(BUF_Data(&out) ? BUF_Data(&out) : "", BUF_Length(&out));
        if (result == 0) {
            // A field whose text could not be had is left out whole.
            EXPECT_TRUE(text == "q=" + std::string(10000, 'x') + "&h=v" || text == "h=v") << text.size();
            // The partial result "h=v" has 3 characters, so a length above 10 can only be the full
            // query.
            whole = text.size() > 10;
        } else {
            failed = true;
        }
        BUF_Release(&out);
    }
    // Both outcomes must have come up, or the loop did not test what it is meant to.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(whole);
}

TEST(FormUrls, FragmentsAreCutAndQueriesPlaced)
{
    struct Case {
        const char *action, *documentUrl, *query, *get;
    } const gets[] = {
        {"http://h/s", "http://h/p", "q=1", "http://h/s?q=1"},
        {"http://h/s#top", "http://h/p", "q=1", "http://h/s?q=1"},
        {"", "http://h/p?x=1#frag", "q=1", "http://h/p?x=1?q=1"},
        {nullptr, "http://h/p", "", "http://h/p?"},
    };
    // The fragment is cut before the query is added, an empty or null action falls back to the
    // document's address, and an empty query still leaves its question mark.
    for (const Case &c : gets) {
        char *url = FORM_GetUrl(c.action, c.documentUrl, c.query);
        ASSERT_NE(url, nullptr);
        EXPECT_STREQ(url, c.get);
        MEM_Free(url);
    }
    struct IndexCase {
        const char *base, *words, *url;
    } const indexes[] = {
        {"http://h/find?old=1#part", "two words&more", "http://h/find?two+words%26more"},
        {"http://h/find#part?x", "a", "http://h/find?a"},
        {"http://h/find", "", "http://h/find?"},
    };
    // Here an old query is dropped along with the fragment. In "#part?x" the question mark belongs
    // to the fragment, so the cut comes at the hash.
    for (const IndexCase &c : indexes) {
        char *url = FORM_IndexUrl(c.base, c.words);
        ASSERT_NE(url, nullptr);
        EXPECT_STREQ(url, c.url);
        MEM_Free(url);
    }
    // What follows the question mark is replaced by dots, so form values do not show in the
    // address.
    char *hidden = FORM_HideQuery("http://h/s?u=a&p=secret");
    EXPECT_STREQ(hidden, "http://h/s?...");
    MEM_Free(hidden);
}

}  // namespace
