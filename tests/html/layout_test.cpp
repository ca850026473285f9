// The line formatter and the reformat drivers, with a measurer of exact
// widths: every byte of a font is `aveCharWidth` pixels wide.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/layout.h"
#include "html/sgml.h"
#include "html/style.h"
#include "html/textpool.h"
#include "tests/html/testpage.h"

namespace {

// Descent is derived from the other two, so ascent and descent add up to the height: MakeFont(10,
// 16, 12, 2) gets a descent of 4. Metrics that are not set here stay zero.
FontEntry MakeFont(int width, int height, int ascent, int leading)
{
    FontEntry font = {};
    font.metrics.aveCharWidth = width;
    font.metrics.height = height;
    font.metrics.ascent = ascent;
    font.metrics.descent = height - ascent;
    font.metrics.externalLeading = leading;
    return font;
}

// The four widths differ, so the width of a box shows which font measured it: ten bytes are 100
// pixels in normal, 120 in bold, 200 in big and 80 in fixed. Many expected coordinates below are
// worked out from these numbers, so changing one shifts them.
FontEntry g_normal = MakeFont(10, 16, 12, 2);
FontEntry g_bold = MakeFont(12, 16, 12, 2);
FontEntry g_big = MakeFont(20, 30, 24, 3);
FontEntry g_fixed = MakeFont(8, 14, 11, 1);

// Stands behind an ImageInfo pointer: AddImage casts to that type, and PictureSize and
// PictureFlags cast back. The image link keeps the pointer, so a test can change the picture after
// a layout and have the next pass see the new size.
struct FakePicture {
    int32_t width;  // 0: not known yet
    int32_t height;
    uint32_t flags;
};

// Plays the same trick for FormControl pointers, with ControlSize casting back.
struct FakeControl {
    TextSize size;
};

// What the fakes saw. SetUp clears it, and a test assigns Counters{} again just before a pass to
// count that pass alone.
struct Counters {
    long measures;
    long fits;
    long fitBytes;  // bytes handed to the fit routine
    long widths;
    std::vector<DocRect> invalidated;
    int scrollBarUpdates;
    int controlMoves;
    std::vector<int> errors;
};

Counters g_count;
// The windowDocument hook answers with this pointer, so a test that makes a further document must
// set it together with `doc`, or the drivers would go on formatting the earlier one.
Document *g_document;
// The tests expect text between x 10 and x 390 in this view, which leaves a margin of 10 on both
// sides. UnchangedCompleteDocumentIsNotFormattedAgain narrows it, and SetUp puts it back.
DocRect g_view = {0, 0, 400, 300};
int g_windowToken;

// The window is just an address to compare: the token has no BrowserWindow behind it, so a hook
// must not read through the pointer.
BrowserWindow *Window()
{
    return reinterpret_cast<BrowserWindow *>(&g_windowToken);
}

// Without a font the width is 10, the same as g_normal.
int32_t ByteWidth(const FontEntry *font)
{
    return font ? font->metrics.aveCharWidth : 10;
}

// A leading of -1 means that none has been taken yet, so the first font measured sets it and later
// fonts leave it alone. Normal text followed by big text therefore keeps the normal leading of 2,
// not 3.
void TakeLeading(FontEntry *font, LineState *state)
{
    if (font && state && state->leading == -1)
        state->leading = font->metrics.externalLeading;
}

// The bytes themselves are ignored; only their count matters. An empty piece has height 0, so
// measuring it cannot make a line taller.
int FakeMeasure(FontEntry *font, LineState *state, const char *, int32_t count, TextSize *size)
{
    ++g_count.measures;
    TakeLeading(font, state);
    size->cx = count * ByteWidth(font);
    size->cy = count > 0 && font ? font->metrics.height : 0;
    return 0;
}

// Gives the width alone and takes no leading, unlike the two other measuring routines.
int FakeWidth(FontEntry *font, void *, const char *, int32_t count)
{
    ++g_count.widths;
    return count * ByteWidth(font);
}

// Returns how many bytes fit in maxWidth and puts their width in `size`. The height is that of the
// font even when nothing fits, whereas FakeMeasure gives 0 for an empty piece.
int32_t FakeFit(FontEntry *font, LineState *state, const char *, int32_t count, int32_t maxWidth,
                TextSize *size)
{
    ++g_count.fits;
    // Counts the bytes offered, not the bytes that fit, because the linear-time test wants to know
    // how much text the formatter asks about.
    g_count.fitBytes += count;
    TakeLeading(font, state);
    // Division rounds down, so 35 pixels hold 3 bytes of width 10. A negative width needs its own
    // case: C++ rounds toward zero, so -15 / 10 would give -1 bytes.
    int32_t fits = maxWidth < 0 ? 0 : maxWidth / ByteWidth(font);
    if (fits > count)
        fits = count;
    size->cx = fits * ByteWidth(font);
    size->cy = font ? font->metrics.height : 0;
    return fits;
}

// The order of the tests decides when several apply: styles 1 to 6 give the big font whatever the
// flags say, and fixed wins over bold. Bold text in a preformatted block is thus 8 pixels a byte,
// not 12.
FontEntry *ElementFont(Document *, Element *element)
{
    if (element->style >= 1 && element->style <= 6)
        return &g_big;
    if ((element->style >= 8 && element->style <= 11) || (element->charFlags & ELEM_CHAR_FIXED))
        return &g_fixed;
    if (element->charFlags & ELEM_CHAR_BOLD)
        return &g_bold;
    return &g_normal;
}

FontEntry *DefaultFont(const Document *)
{
    return &g_normal;
}

// Writes both sizes in either case, but returns 0 while the width is 0, which tells the layout
// that the size is not known yet.
int PictureSize(const ImageInfo *image, int32_t *width, int32_t *height)
{
    const FakePicture *p = reinterpret_cast<const FakePicture *>(image);
    *width = p->width;
    *height = p->height;
    return p->width > 0;
}

uint32_t PictureFlags(const ImageInfo *image)
{
    return reinterpret_cast<const FakePicture *>(image)->flags;
}

int ControlSize(const FormControl *control, TextSize *size)
{
    *size = reinterpret_cast<const FakeControl *>(control)->size;
    return 1;
}

// The address comes with a length, so exactly that many bytes are compared and no terminating zero
// is needed.
int IsVisited(const char *address, size_t length, unsigned)
{
    return std::string(address, length) == "http://seen/";
}

// Gives a test one empty document, a default style sheet and the fakes in place of device, window
// and images. A test builds a chain with Add and AddImage, calls Layout or a driver, then reads
// boxes and lines. Documents made by NewDocument are released in TearDown.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counters and view are globals that outlive a test, so what an earlier test left in them
        // has to go first.
        g_count = Counters{};
        g_view = DocRect{0, 0, 400, 300};
        TextDeviceRoutines device = {nullptr, FakeMeasure, FakeWidth, FakeFit};
        TEXT_SetDeviceRoutines(&device);
        LayoutHooks hooks = {};
        // A window other than the token has no document.
        hooks.windowDocument = [](BrowserWindow *w) { return w == Window() ? g_document : nullptr; };
        hooks.reportError = [](BrowserWindow *, int id) { g_count.errors.push_back(id); };
        hooks.elementFont = ElementFont;
        hooks.defaultFont = DefaultFont;
        hooks.imageSize = PictureSize;
        hooks.imageFlags = PictureFlags;
        hooks.controlSize = ControlSize;
        hooks.isAnchorVisited = IsVisited;
        LAYOUT_SetHooks(&hooks);
        LayoutViewHooks view = {};
        view.getViewRect = [](BrowserWindow *, DocRect *r) {
            *r = g_view;
            return 1;
        };
        view.invalidate = [](BrowserWindow *, const DocRect *r) { g_count.invalidated.push_back(*r); };
        view.updateScrollBars = [](BrowserWindow *) { ++g_count.scrollBarUpdates; };
        view.moveControls = [](BrowserWindow *) { ++g_count.controlMoves; };
        LAYOUT_SetViewHooks(&view);
        // If this fails, gtest skips the test body but still runs TearDown, which then finds an
        // empty list of documents.
        ASSERT_EQ(0, STYLE_InitDefault(&sheet));
        doc = NewDocument();
        g_document = doc;
    }

    void TearDown() override
    {
        // Comes first because a failed ASSERT can leave a test while allocations are still set to
        // fail.
        MEM_FailAfter(-1);
        for (Document *d : documents) {
            // DOC_Destroy is followed by MEM_Free because the Document block itself is freed
            // separately.
            DOC_Destroy(nullptr, d);
            MEM_Free(d);
        }
        // The sheet goes after the documents, since their styleSheet points at it.
        STYLE_FreeStyles(&sheet);
        LAYOUT_SetHooks(nullptr);
        LAYOUT_SetViewHooks(nullptr);
        TEXT_SetDeviceRoutines(nullptr);
        HTML_SetBuilderHooks(nullptr);
        g_document = nullptr;
    }

    // Does not touch `doc` or g_document: a test that loops over cases assigns both from the
    // result. The list keeps the earlier documents until TearDown.
    Document *NewDocument()
    {
        Document *d = DOC_New("file:///t.htm");
        d->styleSheet = &sheet;
        documents.push_back(d);
        return d;
    }

    // Appends an element to the chain.
    int32_t Add(int type, const char *text = nullptr, uint8_t style = 0, uint8_t charFlags = 0)
    {
        // Takes the next slot without growing the array, so a test can add no more elements than
        // DOC_New made room for.
        const int32_t i = doc->elementCount++;
        Element &e = doc->elements[i];
        e = Element{};
        e.type = static_cast<int8_t>(type);
        e.style = style;
        e.charFlags = charFlags;
        e.fontIndex = ELEM_NO_FONT;
        // The new element becomes the end of a doubly linked chain: -1 ends it on both sides, and
        // the former last element, if there is one, is pointed at it.
        e.next = -1;
        e.previous = doc->lastElement;
        if (doc->lastElement >= 0)
            doc->elements[doc->lastElement].next = i;
        doc->lastElement = i;
        // Without text the offset and length stay zero from Element{}, as for breaks and markers.
        if (text) {
            // The pool's length before the append is where the new text will start, so it has to
            // be read first. The length passed is 0, with which append takes the whole string;
            // what it returns becomes the run's length. That field has 16 bits with a sign, so a
            // run can hold 32767 bytes at most.
            e.textOffset = doc->pool.length;
            e.textLength = static_cast<int16_t>(doc->pool.ops->append(&doc->pool, text, 0));
        }
        return i;
    }

    // The alternative text is stored as the element's own text, which the layout measures when the
    // picture has no size. The links are reached by index after DOC_AddImageLinks has made the
    // entry.
    int32_t AddImage(FakePicture *picture, uint8_t align, const char *alt = "alt")
    {
        const int32_t i = Add(ELEM_IMAGE, alt);
        const int links = DOC_AddImageLinks(doc);
        doc->elements[i].imageLinks = links;
        doc->imageLinks.items[links].image = reinterpret_cast<ImageInfo *>(picture);
        doc->elements[i].align = align;
        return i;
    }

    // A complete document laid out in the window.
    void Layout()
    {
        // The end element and the complete flag together make a finished page, whose last line
        // becomes valid too. Tests of a page that is still loading call LAYOUT_Reformat without
        // them.
        Add(ELEM_END);
        doc->complete = 1;
        LAYOUT_Reformat(Window());
    }

    // A run is bounded by its length, so the string is built from offset and length.
    std::string Text(int32_t e) const
    {
        const Element &el = doc->elements[e];
        return std::string(doc->pool.data + el.textOffset, static_cast<size_t>(el.textLength));
    }

    // The text of each valid line ("[img]" for an image, "|" for a rule).
    std::vector<std::string> Lines() const
    {
        // Stops at lastValidLine, so a line that is shown but not yet trusted is missing from the
        // result. Breaks, list marks and alignment marks add nothing, and a line made of these
        // alone gives an empty string.
        std::vector<std::string> lines;
        for (int32_t l = 0; l <= doc->lastValidLine; ++l) {
            std::string text;
            for (int32_t e = doc->lines[l].firstElement; e >= 0; e = doc->elements[e].next) {
                const int type = doc->elements[e].type;
                if (type == ELEM_TEXT)
                    text += Text(e);
                else if (ELEM_IsImageType(type))
                    text += "[img]";
                else if (type == ELEM_RULE)
                    text += "|";
                // Tested after the element was added, so the last element of a line counts,
                // including on a line that has just one.
                if (e == doc->lines[l].lastElement)
                    break;
            }
            lines.push_back(text);
        }
        return lines;
    }

    // The reference points into the element array, which moves when a split has to grow it. Fetch
    // the box again after a layout instead of keeping it.
    const DocRect &Box(int32_t e) const { return doc->elements[e].box; }

    StyleSheet sheet = {};
    Document *doc = nullptr;
    std::vector<Document *> documents;
};

// ---- Helpers ------------------------------------------------------------------

TEST_F(LayoutTest, FindSpaceGivesThePositionAfterTheSpace)
{
    // The spaces are at 2 and 5, so the answers can be 3 and 6. `from` is included and `to` is
    // not: 0..2 misses the space at 2 and gives -1, while 0..3 finds it. Backward search gives the
    // last space in the range, forward search the first.
    const char *text = "ab cd ef";
    struct Case {
        int32_t from, to;
        int forward;
        int32_t expected;
    } cases[] = {
        {0, 8, 1, 3}, {0, 8, 0, 6}, {3, 8, 1, 6}, {0, 2, 1, -1},
        {0, 2, 0, -1}, {6, 6, 1, -1}, {0, 3, 0, 3}, {5, 8, 0, 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, LAYOUT_FindSpace(text, c.from, c.to, c.forward))
            << c.from << ".." << c.to << " forward " << c.forward;
    // Neither a tab nor the no-break space 0xA0 is a place to break.
    EXPECT_EQ(-1, LAYOUT_FindSpace("a\tb\xa0", 0, 4, 1));  // only 0x20 is a space
}

TEST_F(LayoutTest, SplitLinksTheTailAfterTheHeadAndGrowsAFullArray)
{
    const int32_t a = Add(ELEM_TEXT, "hello world");
    const int32_t b = Add(ELEM_BREAK);
    // A full array of capacity 1 still grows (3/2 of 1 is 1).
    doc->elementCapacity = 1;
    // Dropping the second element by count alone would leave the chain pointing at it, so next and
    // lastElement are set back by hand below.
    doc->elementCount = 1;
    // The block really shrinks to one element, so a split that failed to grow it would write
    // outside the allocation and not into spare room.
    void *small = MEM_Realloc(doc->elements, sizeof(Element));
    ASSERT_NE(nullptr, small);
    doc->elements = static_cast<Element *>(small);
    doc->elements[a].next = -1;
    doc->lastElement = a;

    // Offset 6 is just after the space, so the head keeps "hello " and the tail starts with the
    // word.
    const int32_t tail = LAYOUT_SplitElement(doc, a, 6);
    ASSERT_EQ(1, tail);
    EXPECT_GE(doc->elementCapacity, 2);
    EXPECT_EQ("hello ", Text(a));
    EXPECT_EQ("world", Text(tail));
    EXPECT_TRUE(doc->elements[tail].flags & LAYOUT_FLAG_CONTINUATION);
    EXPECT_FALSE(doc->elements[a].flags & LAYOUT_FLAG_CONTINUATION);
    EXPECT_EQ(tail, doc->elements[a].next);
    EXPECT_EQ(a, doc->elements[tail].previous);
    EXPECT_EQ(tail, doc->lastElement);  // the chain still ends where the builder appends
    (void)b;

    // Zero can mean "no split" because a tail is stored behind an element that already exists and
    // so has an index of at least 1. Both ends are refused, as either would make an empty run.
    EXPECT_EQ(0, LAYOUT_SplitElement(doc, tail, 5));  // at the end: nothing
    EXPECT_EQ(0, LAYOUT_SplitElement(doc, tail, 0));
}

TEST_F(LayoutTest, CloneLinksBetweenNeighboursAndRefusesAllButTextRuns)
{
    const int32_t a = Add(ELEM_TEXT, "ab");
    const int32_t b = Add(ELEM_TEXT, "cd");
    FakePicture picture = {10, 10, 0};
    const int32_t image = AddImage(&picture, ELEM_ALIGN_BOTTOM);
    // The copy goes to a new slot in the array but stands right after `a` in the chain, so array
    // order and reading order differ from here on. Code that wants the reading order has to follow
    // `next`.
    const int32_t copy = LAYOUT_CloneElement(doc, a);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(copy, doc->elements[a].next);
    EXPECT_EQ(b, doc->elements[copy].next);
    EXPECT_EQ(copy, doc->elements[b].previous);
    // An image owns its picture user and map: a copy would free them twice.
    const int32_t count = doc->elementCount;
    EXPECT_EQ(-1, LAYOUT_CloneElement(doc, image));
    EXPECT_EQ(count, doc->elementCount);

    // With the count at the capacity the copy needs a larger array, and the first allocation
    // fails. The count must stay as it was, so that no half-made element is left behind.
    doc->elementCount = doc->elementCapacity;
    MEM_FailAfter(0);
    EXPECT_EQ(-1, LAYOUT_CloneElement(doc, a));
    MEM_FailAfter(-1);
    EXPECT_EQ(doc->elementCapacity, doc->elementCount);
}

// An offset beyond a run is carried into the next text run, and the break between them takes up no
// offset: {a, 4} is one past the 3 bytes of `a`, so {b, 1}. Offset 3 stays in `a`, because the end
// of a run is a valid position. {a, 9} would be 6 bytes into the two of `b` and stops at 2, as the
// rule after it holds no text. The pair of -1 means no position and is left alone.
TEST_F(LayoutTest, NormalizePositionMovesOnAndStopsAtTheLastTextRun)
{
    const int32_t a = Add(ELEM_TEXT, "abc");
    Add(ELEM_BREAK);
    const int32_t b = Add(ELEM_TEXT, "de");
    Add(ELEM_RULE);
    struct Case {
        TextPosition given, expected;
    } cases[] = {
        {{a, 2}, {a, 2}},
        {{a, 3}, {a, 3}},
        {{a, 4}, {b, 1}},
        {{a, 5}, {b, 2}},
        {{a, 9}, {b, 2}},  // past the last text: its end
        {{b, 7}, {b, 2}},
        {{-1, -1}, {-1, -1}},
    };
    for (const Case &c : cases) {
        TextPosition p = c.given;
        LAYOUT_NormalizePosition(doc, &p);
        EXPECT_EQ(c.expected.element, p.element) << c.given.element << "," << c.given.offset;
        EXPECT_EQ(c.expected.offset, p.offset) << c.given.element << "," << c.given.offset;
    }
}

TEST_F(LayoutTest, RuleRectangleWidthAndAlignment)
{
    struct Case {
        uint16_t flags;
        int16_t width;
        uint8_t align;
        int32_t left, right;
    } cases[] = {
        {ELEM_FLAG_RULE_PERCENT, 50, ELEM_ALIGN_RIGHT, 300, 500},
        {ELEM_FLAG_RULE_PERCENT, 50, ELEM_ALIGN_CENTER, 200, 400},
        {ELEM_FLAG_RULE_PERCENT, 50, ELEM_ALIGN_LEFT, 100, 300},
        {ELEM_FLAG_RULE_PIXELS, 40, ELEM_ALIGN_CENTER, 280, 320},
        {0, 0, ELEM_ALIGN_CENTER, 100, 500},
    };
    // The box is 400 wide, so half of it is 200 and centring leaves 100 on both sides: 200 to 400.
    // Forty pixels centred on x 300 give 280 to 320, and without a width flag the rule fills the
    // box. The height of 4 is centred on y 20, hence 18 to 22 in all cases.
    for (const Case &c : cases) {
        Element rule = {};
        rule.type = ELEM_RULE;
        rule.box = DocRect{100, 10, 500, 30};
        rule.ruleHeight = 4;
        rule.ruleWidth = c.width;
        rule.flags = c.flags;
        rule.align = c.align;
        DocRect r = {};
        LAYOUT_GetRuleRect(&r, &rule);
        EXPECT_EQ(c.left, r.left) << c.flags << " " << c.width << " " << int(c.align);
        EXPECT_EQ(c.right, r.right) << c.flags << " " << c.width << " " << int(c.align);
        EXPECT_EQ(18, r.top);
        EXPECT_EQ(22, r.bottom);
    }
}

TEST_F(LayoutTest, FitSlotWithoutADeviceFitFindsTheLongestPrefix)
{
    // The null fit routine makes the pool find the prefix with the two measuring routines that
    // remain.
    TextDeviceRoutines device = {nullptr, FakeMeasure, FakeWidth, nullptr};
    TEXT_SetDeviceRoutines(&device);
    const int32_t offset = doc->pool.length;
    doc->pool.ops->append(&doc->pool, "abcdefghij", 10);
    // The widths sit on the edges: negative, nothing, one pixel short of a byte, exactly one byte,
    // between bytes, one pixel short of the whole text, the whole text, and more than enough.
    for (int32_t max : {-5, 0, 9, 10, 35, 99, 100, 500}) {
        TextSize size = {};
        // The line state is null here, which TakeLeading allows for.
        const int32_t fits = doc->pool.ops->fit(&doc->pool, &g_normal, nullptr, offset, 10, max, &size);
        const int32_t expected = max < 0 ? 0 : (max / 10 > 10 ? 10 : max / 10);
        EXPECT_EQ(expected, fits) << max;
        EXPECT_EQ(expected * 10, size.cx) << max;
        EXPECT_EQ(16, size.cy) << max;
    }
}

// ---- Breaking lines ----------------------------------------------------------------

// Lines run from x 10 to 390: 38 bytes of normal text.

TEST_F(LayoutTest, ParagraphBreaksAfterTheLastSpaceThatFits)
{
    // The text has 59 bytes and 38 fit. The last space among those is at index 29, so the first
    // line takes 30 bytes and ends at 10 + 300 = 310.
    const int32_t t = Add(ELEM_TEXT, "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff");
    Layout();
    EXPECT_EQ((std::vector<std::string>{"aaaaaaaaa bbbbbbbbb ccccccccc ",
                                         "ddddddddd eeeeeeeee fffffffff"}),
              Lines());
    EXPECT_EQ(10, Box(t).left);
    EXPECT_EQ(310, Box(t).right);  // the trailing space belongs to the piece
    EXPECT_EQ(20, Box(t).top);
    EXPECT_EQ(36, Box(t).bottom);
    EXPECT_EQ(32, ELEM_Baseline(doc->elements[t]));
    EXPECT_EQ(38, doc->lines[1].top);  // bottom plus the font's leading
    // The width is that of the widest line, the first; the second has 29 bytes and ends at 300.
    // The second line runs from 38 to 54, which gives the height.
    EXPECT_EQ(310, doc->width);
    EXPECT_EQ(54, doc->height);
}

TEST_F(LayoutTest, OverflowingRunBreaksAtAnEarlierRunsLastSpace)
{
    // Bold in the middle of a word: the bold run has no space.
    const int32_t t = Add(ELEM_TEXT, "aaaaaaaaa bbbbbbbbb cccccccc");
    // The first run ends at x 290 and this one needs 120 more, which passes 390. It has no space
    // of its own, so the break goes back to the space before the c's: 20 bytes stay, ending at
    // 210, and the rest of the word moves down with the bold run.
    Add(ELEM_TEXT, "dddddddddd", 0, ELEM_CHAR_BOLD);
    Layout();
    EXPECT_EQ((std::vector<std::string>{"aaaaaaaaa bbbbbbbbb ", "ccccccccdddddddddd"}), Lines());
    EXPECT_EQ(210, Box(t).right);  // measured again after the split
    EXPECT_EQ(20, doc->lines[0].top);
    EXPECT_EQ(36, doc->lines[0].bottom);
}

TEST_F(LayoutTest, GroupWithoutASpaceMovesDownWhole)
{
    FakePicture picture = {100, 20, 0};
    AddImage(&picture, ELEM_ALIGN_BOTTOM);
    // The image, 200 pixels of normal and 120 of bold make 420, more than the 380 available.
    // Neither run has a space, so breaking between them would cut a word in two, and both go down
    // together.
    const int32_t a = Add(ELEM_TEXT, "aaaaaaaaaaaaaaaaaaaa");
    Add(ELEM_TEXT, "bbbbbbbbbb", 0, ELEM_CHAR_BOLD);
    Layout();
    EXPECT_EQ((std::vector<std::string>{"[img]", "aaaaaaaaaaaaaaaaaaaabbbbbbbbbb"}), Lines());
    // The first line keeps the image's extent only.
    EXPECT_EQ(40, doc->lines[0].bottom);
    EXPECT_EQ(10, Box(a).left);
    EXPECT_EQ(doc->lines[1].top, Box(a).top);
}

TEST_F(LayoutTest, WordWiderThanTheLineOverflowsOnAnEmptyLine)
{
    // Fifty bytes are 500 pixels, so the word ends at x 510 even on a line of its own. Moving it
    // down again would not help, so the layout has to place it and go on.
    const std::string word(50, 'x');
    struct Case {
        const char *next;
        uint8_t flags;
        std::vector<std::string> lines;
    } cases[] = {
        // The rest of the word stays with it; a space after it ends the line.
        {"zz", ELEM_CHAR_BOLD, {word + "zz"}},
        {" yy", 0, {word + " ", "yy"}},
        {"yy zz", ELEM_CHAR_BOLD, {word + "yy ", "zz"}},
    };
    for (const Case &c : cases) {
        // Sets g_document as well, or LAYOUT_Reformat would format the document of the case
        // before.
        doc = g_document = NewDocument();
        const int32_t w = Add(ELEM_TEXT, word.c_str());
        Add(ELEM_TEXT, c.next, 0, c.flags);
        Layout();
        EXPECT_EQ(c.lines, Lines()) << c.next;
        EXPECT_EQ(510, Box(w).right) << c.next;
    }
}

TEST_F(LayoutTest, LongRunIsFittedInTimeLinearInItsLength)
{
    // A run of 30000 bytes of short words: every line asks the measurer
    // about a prefix near the line's length, not about the rest of the run.
    std::string text;
    // Stops at exactly 30000 bytes, which still fits the 16-bit length of a run.
    while (text.size() < 30000)
        text += "abcd ";
    Add(ELEM_TEXT, text.c_str());
    Layout();
    const int32_t lines = doc->lastValidLine + 1;
    // Of the 38 bytes that fit, 35 are whole words with their spaces, so the count is 30000 / 35
    // rounded up: 858 lines.
    EXPECT_EQ(static_cast<int32_t>((text.size() + 34) / 35), lines);  // 7 words a line
    // Offering the whole rest of the run for each line would come to about 858 * 15000, or nearly
    // 13 million bytes; the bound here is 120000.
    EXPECT_LT(g_count.fitBytes, static_cast<long>(text.size()) * 4);
    // Fewer than four measuring calls a line on average, whichever routine they go to.
    EXPECT_LT(g_count.fits + g_count.measures + g_count.widths, 4L * lines);
}

TEST_F(LayoutTest, BlankLinesGiveOneLineHeightAndNoneAtTheTop)
{
    struct Case {
        int blanksBefore;
        int blanksBetween;
        int32_t firstTop;
        int32_t secondTop;
    } cases[] = {
        {0, 0, 20, 38},
        {0, 1, 20, 50},  // 36 + leading 2 + line height 12
        {0, 2, 20, 50},  // two blank-line elements count once
        {1, 0, 20, 38},  // nothing at the very top
    };
    for (const Case &c : cases) {
        // The first text line runs from 20 to 36, so the next one starts at 38 unless a blank line
        // comes between.
        doc = g_document = NewDocument();
        for (int i = 0; i < c.blanksBefore; ++i)
            doc->elements[Add(ELEM_SPACE)].count = 1;
        const int32_t a = Add(ELEM_TEXT, "a");
        Add(ELEM_BREAK);
        for (int i = 0; i < c.blanksBetween; ++i)
            doc->elements[Add(ELEM_SPACE)].count = 1;
        const int32_t b = Add(ELEM_TEXT, "b");
        Layout();
        EXPECT_EQ(c.firstTop, Box(a).top) << c.blanksBefore << " " << c.blanksBetween;
        EXPECT_EQ(c.secondTop, Box(b).top) << c.blanksBefore << " " << c.blanksBetween;
    }
}

TEST_F(LayoutTest, BreakOnAnEmptyLineCountsOnlyInPreformattedText)
{
    for (uint8_t style : {uint8_t(STYLE_NORMAL), uint8_t(STYLE_PRE)}) {
        doc = g_document = NewDocument();
        Add(ELEM_TEXT, "a", style);
        Add(ELEM_BREAK, nullptr, style);
        Add(ELEM_BREAK, nullptr, style);
        const int32_t b = Add(ELEM_TEXT, "b", style);
        // The first break ends the line of "a"; the second finds an empty line. In normal text it
        // adds nothing and "b" is at 38; in preformatted text "b" is at 20 + 15 + 12 = 47.
        Layout();
        // Normal: 16 high, leading 2.  PRE (fixed font): 14 high, leading
        // 1; the empty line adds 12.
        EXPECT_EQ(style == STYLE_PRE ? 20 + 15 + 12 : 20 + 18, Box(b).top) << int(style);
    }
}

TEST_F(LayoutTest, PreformattedTabsGoToTheNextStop)
{
    // Two fixed bytes end at 10 + 16 = 26. The stops lie 20 apart, counted from the left limit at
    // 10: 30, 50, 70. Two tabs in a row move two stops.
    const int32_t ab = Add(ELEM_TEXT, "ab", STYLE_PRE);
    Add(ELEM_TAB, nullptr, STYLE_PRE);
    const int32_t c = Add(ELEM_TEXT, "c", STYLE_PRE);
    Add(ELEM_TAB, nullptr, STYLE_PRE);
    Add(ELEM_TAB, nullptr, STYLE_PRE);
    const int32_t d = Add(ELEM_TEXT, std::string(60, 'd').c_str(), STYLE_PRE);
    Layout();
    EXPECT_EQ(10, Box(ab).left);
    EXPECT_EQ(30, Box(c).left);  // 26 -> the stop at 30
    EXPECT_EQ(70, Box(d).left);  // 38 -> 50 -> 70
    EXPECT_EQ(70 + 480, Box(d).right);  // preformatted text is placed whole
    // The last run passes the limit of 390, yet there is still one line: preformatted text ends a
    // line at a break element, not at the margin.
    EXPECT_EQ(0, doc->lastValidLine);
}

TEST_F(LayoutTest, TabAndListStepsOfZeroDoNotDivide)
{
    // Finding the next stop or the next list position divides by these steps, and a style sheet
    // may hold zero. The tab then moves nothing, so "c" follows "ab" at 26, and the item's text
    // starts at the left limit.
    sheet.tabWidth = 0;
    sheet.indentStep = 0;
    Add(ELEM_TEXT, "ab", STYLE_PRE);
    Add(ELEM_TAB, nullptr, STYLE_PRE);
    const int32_t c = Add(ELEM_TEXT, "c", STYLE_PRE);
    Add(ELEM_BREAK, nullptr, STYLE_PRE);
    Add(ELEM_ITEM);
    const int32_t d = Add(ELEM_TEXT, "d");
    Layout();
    EXPECT_EQ(26, Box(c).left);
    EXPECT_EQ(10, Box(d).left);
}

TEST_F(LayoutTest, ListItemsAndIndentsMoveTheLineStart)
{
    // The number "1" is placed ahead of the item mark, so the item has to step past text that is
    // already on the line.
    Add(ELEM_LIST_ON);
    Add(ELEM_TEXT, "1");
    Add(ELEM_ITEM);
    const int32_t item = Add(ELEM_TEXT, "item");
    Add(ELEM_BREAK);
    Add(ELEM_ITEM_END);
    Add(ELEM_LIST_OFF);
    const int32_t after = Add(ELEM_TEXT, "after");
    Layout();
    // Level 1 starts at 30; "1" ends at 40 and the item steps to 50.
    EXPECT_EQ(50, Box(item).left);
    // Closing the list takes the indent back, so later text starts at the left limit again.
    EXPECT_EQ(10, Box(after).left);
    EXPECT_EQ(1, doc->elements[0].nestLevel);
}

TEST_F(LayoutTest, CentreAndRightAlignment)
{
    struct Case {
        std::vector<int> before;  // elements ahead of the text
        int32_t left;
    } cases[] = {
        {{ELEM_CENTER_ON}, 185},
        {{ELEM_RIGHT_ON}, 360},
        // An indented right-aligned line still ends at the right limit.
        {{ELEM_INDENT, ELEM_RIGHT_ON}, 360},
        // Centring counts from the unindented edge.
        {{ELEM_INDENT, ELEM_CENTER_ON}, 205},
    };
    for (const Case &c : cases) {
        doc = g_document = NewDocument();
        for (int type : c.before)
            Add(type);
        const int32_t t = Add(ELEM_TEXT, "abc");
        Layout();
        EXPECT_EQ(c.left, Box(t).left) << c.before.back() << " " << c.before.size();
        EXPECT_LE(Box(t).right, 390);
    }
}

TEST_F(LayoutTest, CentreStartInsideALineEndsItFirst)
{
    const int32_t a = Add(ELEM_TEXT, "ab");
    Add(ELEM_CENTER_ON);
    const int32_t b = Add(ELEM_TEXT, "cd");
    Add(ELEM_CENTER_OFF);
    const int32_t c = Add(ELEM_TEXT, "ef");
    Layout();
    // Alignment holds for a whole line, so both the start and the end of centring close a line
    // that has text on it. "cd" is 20 wide and starts at 10 + 180 = 190.
    EXPECT_EQ((std::vector<std::string>{"ab", "cd", "ef"}), Lines());
    EXPECT_EQ(10, Box(a).left);
    EXPECT_EQ(190, Box(b).left);
    EXPECT_EQ(10, Box(c).left);
}

// ---- Floats ------------------------------------------------------------------------

class FloatTest : public LayoutTest {
protected:
    // Three left floats of 50 x 30, each on its own line with a text line
    // after it, then `clear` and four short lines.
    void Build(bool clear)
    {
        for (int i = 0; i < 3; ++i) {
            AddImage(&pictures[i], ELEM_ALIGN_LEFT);
            // No space beside the picture, so the text starts right at its edge: 10 + 50 = 60 for
            // the first.
            doc->imageLinks.items[doc->elements[doc->lastElement].imageLinks].hSpace = 0;
            texts.push_back(Add(ELEM_TEXT, "t"));
            Add(ELEM_BREAK);
        }
        if (clear)
            Add(ELEM_CLEAR_LEFT);
        for (int i = 0; i < 4; ++i) {
            after.push_back(Add(ELEM_TEXT, "a"));
            Add(ELEM_BREAK);
        }
        // Text lines are 18 apart, so the floats start at 20, 38 and 56 and end at 50, 68 and 86.
        // All three still hold the margin when the third text line is placed, because the newest
        // one has to go before the older ones.
        Layout();
    }

    // Members, not locals of Build, because the image links point at them until the document is
    // destroyed.
    FakePicture pictures[3] = {{50, 30, 0}, {50, 30, 0}, {50, 30, 0}};
    std::vector<int32_t> texts, after;
};

TEST_F(FloatTest, LeftFloatsStackAndAreReleasedOnePerLine)
{
    Build(false);
    EXPECT_EQ((std::vector<int32_t>{60, 110, 160}),
              (std::vector<int32_t>{Box(texts[0]).left, Box(texts[1]).left, Box(texts[2]).left}));
    const int32_t image2 = doc->elements[texts[2]].previous;
    EXPECT_EQ(110, Box(image2).left);
    EXPECT_EQ(56, Box(image2).top);
    // Tops 74, 92, 110, 128: the newest float (bottom 86) goes first.
    std::vector<int32_t> lefts;
    for (int32_t e : after)
        lefts.push_back(Box(e).left);
    // At 74 the newest float still reaches to 86, so the older two stay although their bottoms are
    // passed. At 92 all three are passed, but one line releases one float, so the margin goes back
    // in steps of 50.
    EXPECT_EQ((std::vector<int32_t>{160, 110, 60, 10}), lefts);
}

TEST_F(FloatTest, ClearLeftMovesBelowTheLowestFloat)
{
    Build(true);
    EXPECT_EQ(10, Box(after[0]).left);
    // The lowest bottom is that of the third float, 56 + 30. Below it nothing holds the margin, so
    // the text is back at 10 at once and not step by step.
    EXPECT_EQ(86, Box(after[0]).top);
}

TEST_F(LayoutTest, RightFloatNarrowsTheLine)
{
    FakePicture picture = {100, 40, 0};
    const int32_t image = AddImage(&picture, ELEM_ALIGN_RIGHT);
    const int32_t t = Add(ELEM_TEXT, "aaaaaaaaa bbbbbbbbb ccccccccc");
    Layout();
    EXPECT_EQ(290, Box(image).left);
    EXPECT_EQ(390, Box(image).right);
    // The float's right edge is at 390, which leaves at most 280 pixels for text, or 28 bytes. The
    // text has 29, so it breaks after the second word. The float itself is on an earlier line of
    // the list.
    EXPECT_EQ((std::vector<std::string>{"[img]", "aaaaaaaaa bbbbbbbbb ", "ccccccccc"}), Lines());
    EXPECT_LE(Box(t).right, 290);
}

// ---- Images and controls -------------------------------------------------------------

TEST_F(LayoutTest, ImagesAlignToTheTextOfTheirLine)
{
    struct Case {
        uint8_t align;
        int32_t imageTop;
        int32_t textTop;
    } cases[] = {
        // Text 16 high; the 40-high image pushes the line down.
        {ELEM_ALIGN_BOTTOM, 20, 44},
        {ELEM_ALIGN_TOP, 20, 20},
        {ELEM_ALIGN_MIDDLE, 20, 32},
    };
    // The image takes 20 to 60. Bottom alignment makes the text end at 60 too, so it starts at 44;
    // top alignment starts both at 20; middle alignment puts both centres at 40, so the text
    // starts at 32.
    for (const Case &c : cases) {
        doc = g_document = NewDocument();
        const int32_t t = Add(ELEM_TEXT, "ab ");
        FakePicture picture = {30, 40, 0};
        const int32_t image = AddImage(&picture, c.align);
        Layout();
        EXPECT_EQ(c.imageTop, Box(image).top) << int(c.align);
        EXPECT_EQ(c.textTop, Box(t).top) << int(c.align);
        // Moving the text within the line has to move its baseline as well, which stays 12 below
        // the top.
        EXPECT_EQ(ELEM_Baseline(doc->elements[t]), Box(t).top + 12) << int(c.align);
        EXPECT_EQ(std::max(Box(image).bottom, Box(t).bottom), doc->lines[0].bottom);
    }
}

TEST_F(LayoutTest, ImageWithoutSizeTakesItsTextAndBorders)
{
    // A width of 0 makes PictureSize return 0, so the image gets a box around its alternative
    // text, 82 by 28 with this border.
    FakePicture picture = {0, 0, LAYOUT_IMAGE_NEEDS_FETCH};
    const int32_t image = AddImage(&picture, ELEM_ALIGN_BOTTOM, "(Image)");
    doc->elements[image].border = 2;
    Layout();
    // 7 bytes of 10 plus four borders each way, plus a border on each side.
    EXPECT_EQ(70 + 8 + 4, Box(image).right - Box(image).left);
    EXPECT_EQ(16 + 8 + 4, Box(image).bottom - Box(image).top);
}

TEST_F(LayoutTest, ControlMovesDownUnlessTheLineIsEmptyOrPreformatted)
{
    FakeControl field = {{150, 20}};
    struct Case {
        uint8_t style;
        int32_t lines;
    } cases[] = {{STYLE_NORMAL, 2}, {STYLE_PRE, 1}};
    // Thirty normal bytes end at 310 and the control needs 150, so it goes to a second line. In
    // the fixed font they end at 250, and 250 + 150 = 400 still passes 390, so the single line
    // shows that preformatted text keeps the control and not that it had room.
    for (const Case &c : cases) {
        doc = g_document = NewDocument();
        Add(ELEM_TEXT, std::string(30, 'a').c_str(), c.style);
        const int32_t control = Add(ELEM_INPUT_TEXT, nullptr, c.style);
        ASSERT_EQ(0, DOC_SetControl(doc, control, reinterpret_cast<FormControl *>(&field)));
        Layout();
        EXPECT_EQ(c.lines, doc->lastValidLine + 1) << int(c.style);
        EXPECT_EQ(150, Box(control).right - Box(control).left);
        EXPECT_EQ(ELEM_ALIGN_BOTTOM, doc->elements[control].align);
    }
}

// ---- Drivers -------------------------------------------------------------------------

TEST_F(LayoutTest, UnchangedCompleteDocumentIsNotFormattedAgain)
{
    for (int i = 0; i < 20; ++i)
        Add(ELEM_TEXT, "some words that fill more than one line of the view ");
    Layout();
    ASSERT_GT(doc->lastValidLine, 2);
    EXPECT_EQ(1u, g_count.invalidated.size());  // the whole view, the first time
    const std::vector<std::string> lines = Lines();
    const int32_t last = doc->lastValidLine;

    // Clears what the first pass counted, so that the zeros below speak of the second pass alone.
    g_count = Counters{};
    LAYOUT_Reformat(Window());
    EXPECT_EQ(0, g_count.measures + g_count.fits + g_count.widths);
    EXPECT_TRUE(g_count.invalidated.empty());
    EXPECT_EQ(last, doc->lastValidLine);
    EXPECT_EQ(lines, Lines());
    // The scroll bars are updated although nothing was formatted or repainted.
    EXPECT_EQ(1, g_count.scrollBarUpdates);

    // A narrower view lays everything out again.
    g_view.right = 300;
    LAYOUT_Reformat(Window());
    EXPECT_GT(doc->lastValidLine, last);
    EXPECT_GT(g_count.fits, 0);
}

// The run still being filled is laid out with the rest, so its line shows;
// that line is not trusted: it alone is formatted again as more comes, and
// the view below the last valid line is repainted only when it changed.
TEST_F(LayoutTest, LastLineOfALoadingPageShowsAndIsFormattedAgain)
{
    for (int i = 0; i < 3; ++i) {
        Add(ELEM_TEXT, "line");
        Add(ELEM_BREAK);
    }
    // No break follows, so later input can still lengthen this run and change where its line ends.
    const int32_t open = Add(ELEM_TEXT, "still");
    LAYOUT_Reformat(Window());
    // Lines 0 .. 3 were made; the fourth, the open run's, is not trusted yet.
    EXPECT_EQ(2, doc->lastValidLine);
    EXPECT_EQ(doc->lastValidLine, doc->lineState->validLine);
    // The line that is shown last may be one beyond the last valid one. Painting goes by this
    // index, while the next pass restarts after lastValidLine.
    EXPECT_EQ(3, LAYOUT_LastShownLine(doc));
    EXPECT_EQ(1u, g_count.invalidated.size());
    EXPECT_GT(Box(open).right, Box(open).left);
    EXPECT_EQ(doc->lines[3].top, Box(open).top);

    for (int i = 0; i < 2; ++i) {
        g_count = Counters{};
        LAYOUT_Reformat(Window());
        EXPECT_EQ(2, doc->lastValidLine);
        // One measuring call means that the three finished lines were kept and the open line was
        // made again.
        EXPECT_EQ(1, g_count.fits + g_count.measures);  // only the open run again
        EXPECT_TRUE(g_count.invalidated.empty());        // nothing new to show
    }

    const int32_t right = Box(open).right;
    // The run grows in place. This works because its bytes are the last in the pool, so the
    // appended ones follow them directly.
    doc->elements[open].textLength = static_cast<int16_t>(
        doc->elements[open].textLength + doc->pool.ops->append(&doc->pool, " arriving", 0));
    g_count = Counters{};
    LAYOUT_Reformat(Window());
    EXPECT_GT(Box(open).right, right);
    ASSERT_EQ(1u, g_count.invalidated.size());
    // The repaint starts at the bottom of the last valid line and leaves the finished lines above
    // untouched.
    EXPECT_EQ(doc->lines[2].bottom, g_count.invalidated[0].top);

    // With the end in place the last line is trusted: lastValidLine moves from 2 to 3 and equals
    // the last shown line.
    Add(ELEM_END);
    doc->complete = 1;
    g_count = Counters{};
    LAYOUT_Reformat(Window());
    EXPECT_EQ(3, doc->lastValidLine);
    EXPECT_EQ(3, LAYOUT_LastShownLine(doc));
    ASSERT_EQ(1u, g_count.invalidated.size());
    EXPECT_EQ(doc->lines[2].bottom, g_count.invalidated[0].top);
}

// A page whose first block drew nothing leaves the view (the page before)
// alone; its first text repaints the whole view.
TEST_F(LayoutTest, FirstDrawnTextOfALoadingPageRepaintsTheView)
{
    Add(ELEM_BREAK);
    Add(ELEM_SPACE);
    LAYOUT_Reformat(Window());
    // A repaint here would clear the old page before the new one has something to show.
    EXPECT_TRUE(g_count.invalidated.empty());
    EXPECT_EQ(-1, doc->lastValidLine);

    const int32_t first = Add(ELEM_TEXT, "first words");
    LAYOUT_Reformat(Window());
    EXPECT_LT(doc->lastValidLine, LAYOUT_LastShownLine(doc));  // shown before it is trusted
    EXPECT_GT(Box(first).right, Box(first).left);
    // The whole view and not just the part from the first line down, because the page before may
    // still be on it everywhere.
    ASSERT_EQ(1u, g_count.invalidated.size());
    EXPECT_EQ(g_view.top, g_count.invalidated[0].top);
    EXPECT_EQ(g_view.bottom, g_count.invalidated[0].bottom);
}

TEST_F(LayoutTest, UnfinishedTableStopsLayoutBeforeIt)
{
    Add(ELEM_TEXT, "above");
    Add(ELEM_BREAK);
    Add(ELEM_TEXT, "also above");
    Add(ELEM_BREAK);
    const int32_t table = Add(ELEM_TABLE);
    // DOC_AddTableLinks leaves the end unset until a test or the builder fills in tableEnd, and by
    // that the layout sees that the table is still arriving.
    doc->elements[table].tableLinks = DOC_AddTableLinks(doc);  // no end yet
    Add(ELEM_TEXT, "inside");
    Add(ELEM_TEXT, "arriving");
    LAYOUT_Reformat(Window());
    EXPECT_EQ(1, doc->tableWait);
    // "also above" is laid out but is the last line before the stop, so it is not trusted yet and
    // Lines leaves it out.
    EXPECT_EQ((std::vector<std::string>{"above"}), Lines());

    // A printing copy formats what it can and stops there too.
    Add(ELEM_END);
    // Formats for a rectangle given by the caller and not for the view of the window. No more
    // input is expected here, so the last line before the table counts as valid.
    DocRect page = {0, 0, 400, 600};
    LAYOUT_FormatInRect(doc, &page);
    EXPECT_EQ((std::vector<std::string>{"above", "also above"}), Lines());
}

// A global because the hook's lambda captures nothing and has no other place to leave its record.
std::vector<int> g_tableCalls;

TEST_F(LayoutTest, TablePartsReachTheTableHookWhenThereIsOne)
{
    const int32_t table = Add(ELEM_TABLE);
    const int links = DOC_AddTableLinks(doc);
    doc->elements[table].tableLinks = links;
    Add(ELEM_CELL);
    Add(ELEM_TEXT, "in");
    Add(ELEM_CELL_END);
    const int32_t end = Add(ELEM_TABLE_END);
    // With the end known the table is complete, so the layout goes through it and does not wait.
    doc->tableLinks.items[links].tableEnd = end;
    Add(ELEM_TEXT, "after");
    Document *plain = doc;
    Layout();
    // Without a table layout the parts are plain markers.
    EXPECT_EQ((std::vector<std::string>{"in", "after"}), Lines());
    EXPECT_EQ(0, plain->tableWait);

    // Starts from the hooks in use, so the fakes for fonts and pictures stay in place and just the
    // table hook is added.
    LayoutHooks hooks = *LAYOUT_GetHooks();
    hooks.tableElement = [](Document *d, LineState *, LayoutLine *, int32_t e) {
        g_tableCalls.push_back(d->elements[e].type);
    };
    LAYOUT_SetHooks(&hooks);
    g_tableCalls.clear();
    // LAYOUT_Reformat would keep the valid lines of a complete, unchanged document and so would
    // not reach the table again.
    LAYOUT_ReformatAll(Window());
    // The end of a cell is not among the parts handed to the hook.
    EXPECT_EQ((std::vector<int>{ELEM_TABLE, ELEM_CELL, ELEM_TABLE_END}), g_tableCalls);
}

TEST_F(LayoutTest, FailedSplitKeepsTheTextAndEndsTheLine)
{
    Add(ELEM_TEXT, "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff");
    Add(ELEM_END);
    doc->complete = 1;
    doc->elementCapacity = doc->elementCount;  // the next split must grow the array
    // The line array gets its room beforehand, so the allocation that fails is the one for the
    // split and not one for lines.
    ASSERT_EQ(1, LAYOUT_GrowLines(doc));
    MEM_FailAfter(1);  // the line state, then nothing
    LAYOUT_Reformat(Window());
    MEM_FailAfter(-1);
    // No tail was added: the count is still the text and the end. The run stays whole and its line
    // is wider than the view, which loses no text.
    EXPECT_EQ(2, doc->elementCount);
    EXPECT_GE(doc->lastValidLine, 0);
    std::string all;
    for (const std::string &line : Lines())
        all += line;
    EXPECT_EQ("aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff", all);
}

TEST_F(LayoutTest, OutOfMemoryForTheLineStateIsReported)
{
    Add(ELEM_TEXT, "a");
    Add(ELEM_END);
    // Fails the very first allocation, so the pass ends before a line is made: the error is
    // reported once and the document has neither a line state nor a valid line.
    MEM_FailAfter(0);
    LAYOUT_Reformat(Window());
    MEM_FailAfter(-1);
    EXPECT_EQ((std::vector<int>{LAYOUT_TEXT_NO_MEMORY}), g_count.errors);
    EXPECT_EQ(nullptr, doc->lineState);
    EXPECT_EQ(-1, doc->lastValidLine);
}

TEST_F(LayoutTest, PrintLayoutMergesTheScreensSplits)
{
    const int32_t t = Add(ELEM_TEXT, "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd");
    Add(ELEM_TEXT, " tail", 0, ELEM_CHAR_BOLD);
    Layout();
    // The text has 39 bytes, one more than fits, so the screen layout split it after 30 and marked
    // the tail as a continuation.
    ASSERT_EQ(2, doc->lastValidLine + 1);
    ASSERT_TRUE(doc->elements[doc->elements[t].next].flags & LAYOUT_FLAG_CONTINUATION);

    DocRect page = {0, 0, 1000, 800};
    LAYOUT_FormatInRect(doc, &page);
    EXPECT_EQ((std::vector<std::string>{"aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd tail"}), Lines());
    // The continuation was joined to its head again, so the run has its 39 bytes back and ends at
    // 400; without that the page would keep the breaks of the screen.
    EXPECT_EQ(39, doc->elements[t].textLength);
    EXPECT_EQ(10 + 390, Box(t).right);
    // The line still ends at an element of the chain.
    int32_t e = doc->lines[0].firstElement;
    // Joining takes elements out of the chain, and a line that still named one of them as its last
    // would never meet it. The walk then ends at -1 and the comparison fails.
    while (e >= 0 && e != doc->lines[0].lastElement)
        e = doc->elements[e].next;
    EXPECT_EQ(doc->lines[0].lastElement, e);
    // The bold run adds 5 bytes of 12 pixels after x 400, so the page is 460 wide.
    EXPECT_EQ(400 + 5 * 12, doc->width);
}

TEST_F(LayoutTest, ResizedImageRestartsAtItsLine)
{
    Add(ELEM_TEXT, "one");
    Add(ELEM_BREAK);
    FakePicture docked = {10, 10, 0};
    AddImage(&docked, ELEM_DOCK_TOP);  // never has a box
    Add(ELEM_TEXT, "two");
    Add(ELEM_BREAK);
    FakePicture picture = {0, 0, LAYOUT_IMAGE_NEEDS_FETCH};
    const int32_t image = AddImage(&picture, ELEM_ALIGN_BOTTOM);
    Add(ELEM_BREAK);
    Add(ELEM_TEXT, "four");
    Layout();
    ASSERT_EQ(3, doc->lastValidLine);
    // Nothing has changed size. The docked image has no box to compare with, and must not be taken
    // for a resized one.
    EXPECT_EQ(0, LAYOUT_RestartAtResizedImage(doc));

    // Changes the picture that the link already points at, as if its size had just arrived.
    picture = FakePicture{120, 50, 0};
    EXPECT_EQ(1, LAYOUT_ImageNeedsRelayout(doc, image));
    EXPECT_EQ(1, doc->lastValidLine);
    LAYOUT_Reformat(Window());
    EXPECT_EQ(120, Box(image).right - Box(image).left);
    // The box now agrees with the picture. If this still asked for a restart, each pass would
    // bring about another.
    EXPECT_EQ(0, LAYOUT_RestartAtResizedImage(doc));
    EXPECT_EQ(0, LAYOUT_ImageNeedsRelayout(doc, image));
}

TEST_F(LayoutTest, VisitedAnchorsAreMarked)
{
    const int32_t seen = Add(ELEM_TEXT, "a");
    const int32_t other = Add(ELEM_TEXT, "b");
    const char *addresses[] = {"http://seen/", "http://new/"};
    for (int i = 0; i < 2; ++i) {
        Element &e = doc->elements[i == 0 ? seen : other];
        e.flags |= ELEM_FLAG_ANCHOR;
        // As in Add, the offset has to be read before the append moves the end of the pool.
        e.anchorOffset = doc->pool.length;
        e.anchorLength = static_cast<int16_t>(doc->pool.ops->append(&doc->pool, addresses[i], 0));
    }
    LAYOUT_MarkVisitedAnchors(doc);
    EXPECT_TRUE(doc->elements[seen].flags & ELEM_FLAG_VISITED);
    EXPECT_FALSE(doc->elements[other].flags & ELEM_FLAG_VISITED);
}

// ---- Incremental layout of a parsed page --------------------------------------------------

const char kPage[] =
    "<html><head><title>t</title></head><body>\n"
    "<h1>A heading that is long enough to wrap in the view</h1>\n"
    "<p>Text with <b>bold</b> and <i>italic</i> words and a wordthat<b>continues</b>bold "
    "across runs, repeated so that several lines fill up. Text with <b>bold</b> and "
    "<i>italic</i> words and a longlonglonglonglonglonglonglonglonglonglonglongword.\n"
    "<ul><li>first item with some text<li>second item<ul><li>nested item</ul></ul>\n"
    "<center>centred text on a line of its own</center>\n"
    "<pre>pre\tformatted\n\ttext\n\n</pre>\n"
    "<hr size=4><blockquote>quoted words, quoted words, quoted words, quoted words</blockquote>\n"
    "<p align=right>right aligned paragraph text that is long enough to wrap twice or more "
    "in the view of this test<br>after a break<br><br>and blank lines\n"
    "<h2>End</h2><address>the address</address></body></html>\n";

// Lines and elements are kept as strings, so two layouts compare by value and a mismatch prints
// the place where they differ.
struct Snapshot {
    std::vector<std::string> lines;
    std::vector<std::string> elements;
    int32_t width, height;
};

// Elements are taken in chain order and their indices are left out. Splits put tails at the end of
// the array, so an incremental layout can store the same page in other slots.
Snapshot Take(const Document *d)
{
    Snapshot s = {};
    for (int32_t l = 0; l <= d->lastValidLine; ++l)
        s.lines.push_back(std::to_string(d->lines[l].top) + "-" + std::to_string(d->lines[l].bottom));
    // Reads element 0 before looking further, so the document must have at least one element.
    for (int32_t e = 0; e >= 0; e = d->elements[e].next) {
        const Element &el = d->elements[e];
        std::string text = el.type == ELEM_TEXT
                               ? std::string(d->pool.data + el.textOffset, static_cast<size_t>(el.textLength))
                               : "";
        s.elements.push_back(std::to_string(el.type) + " '" + text + "' " +
                             std::to_string(el.box.left) + "," + std::to_string(el.box.top) + "," +
                             std::to_string(el.box.right) + "," + std::to_string(el.box.bottom) +
                             " b" + std::to_string(ELEM_Baseline(el)));
    }
    s.width = d->width;
    s.height = d->height;
    return s;
}

// Parses the page into a new document in blocks of `block` bytes; with
// `incremental` the builder reformats after every block.
Document *Load(StyleSheet *sheet, int block, bool incremental)
{
    // Without `incremental` the reformat hook stays null, so parsing does no layout and the one
    // pass comes at the end.
    HtmlBuilderHooks hooks = {};
    if (incremental)
        hooks.reformat = LAYOUT_Reformat;
    HTML_SetBuilderHooks(&hooks);
    TestPage page;
    if (!TESTPAGE_Open(&page, {.url = "file:///page.htm", .window = Window(), .styleSheet = sheet}))
        return nullptr;
    Document *d = page.document;
    // Has to be set before the first block goes in: the reformat hook finds the document through
    // the window, and that leads here.
    g_document = d;
    TESTPAGE_Put(&page, kPage, std::strlen(kPage), static_cast<size_t>(block));
    TESTPAGE_End(&page);
    // Taking the pointer out keeps TESTPAGE_Close from releasing the document. The caller has to
    // put it in `documents`, so that TearDown frees it.
    page.document = nullptr;  // the test's from here
    TESTPAGE_Close(&page);
    if (!incremental)
        LAYOUT_Reformat(Window());
    return d;
}

TEST_F(LayoutTest, IncrementalLayoutEqualsOneShotLayout)
{
    // One block of a megabyte is larger than the page, so this is the layout in a single pass.
    Document *once = Load(&sheet, 1 << 20, false);
    ASSERT_NE(once, nullptr);
    documents.push_back(once);
    const Snapshot expected = Take(once);
    // Guards against a comparison of two nearly empty layouts, which would pass without testing
    // much.
    ASSERT_GT(expected.lines.size(), 15u);
    // With a block of 1 the page is formatted again after each byte, so tags, words and runs are
    // cut at every possible place; the larger sizes cut at fewer and different ones. The result
    // must not depend on where the cuts fall.
    for (int block : {1, 7, 64, 500}) {
        Document *d = Load(&sheet, block, true);
        ASSERT_NE(d, nullptr);
        documents.push_back(d);
        const Snapshot got = Take(d);
        EXPECT_EQ(expected.lines, got.lines) << "block " << block;
        EXPECT_EQ(expected.elements, got.elements) << "block " << block;
        EXPECT_EQ(expected.width, got.width) << "block " << block;
        EXPECT_EQ(expected.height, got.height) << "block " << block;
    }
}

}  // namespace
