// Find in page over built documents and over element chains made by hand
// (empty runs, runs at the very end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/find.h"
#include "html/style.h"
#include "tests/html/testpage.h"

namespace {

class FindTest : public ::testing::Test {
protected:
    Document *document = nullptr;
    void SetUp() override { ASSERT_NE(nullptr, STYLE_MakeDefault()); }
    void TearDown() override
    {
        TESTPAGE_FreeDocument(document);
        STYLE_FreeDefault();
    }
    void Build(const std::string &html)
    {
        TESTPAGE_FreeDocument(document);
        document = TESTPAGE_Build(html.data(), html.size(), {.styleSheet = STYLE_GetDefault()});
        ASSERT_NE(nullptr, document);
    }
    // The text from a position on, to the end of its run ("" for none).
    std::string At(TextPosition p) const
    {
        if (p.element < 0)
            return "";
        const Element &e = document->elements[p.element];
        return std::string(document->pool.data + e.textOffset + p.offset,
                           static_cast<size_t>(e.textLength - p.offset));
    }
    // Every match from the top, each search starting one character after
    // the last match, as Find Again goes on.
    std::vector<std::string> All(const char *text, int matchCase)
    {
        std::vector<std::string> found;
        TextPosition start = {-1, -1};
        TextPosition at;
        while (found.size() < 20 && FIND_Search(document, text, matchCase, start, &at)) {
            found.push_back(At(at));
            start = at;
            if (!FIND_Advance(document, &start) && start.element < 0)
                break;
        }
        return found;
    }
};

TEST_F(FindTest, MatchesAcrossStylesNotAcrossBreaks)
{
    Build("<p>The cat sat on the mat.</p><p>the<br>re and th<b>ere</b></p>");
    EXPECT_EQ((std::vector<std::string>{"The cat sat on the mat.", "the mat.", "the", "th"}),
              All("the", 0));
    EXPECT_EQ((std::vector<std::string>{"the mat.", "the", "th"}), All("the", 1));
    EXPECT_EQ(4u, All("THE", 0).size());
    EXPECT_TRUE(All("THE", 1).empty());
    // "there" split by a style change is found; split by a line break, not.
    EXPECT_EQ((std::vector<std::string>{"th"}), All("there", 0));
    EXPECT_TRUE(All("mat.the", 0).empty());  // paragraphs are apart
    EXPECT_TRUE(All("", 0).empty());
    EXPECT_TRUE(All("dog", 0).empty());
}

TEST_F(FindTest, LettersAboveAsciiCompareAsThemselves)
{
    Build("<p>caf\xE9 CAF\xC9</p>");
    EXPECT_EQ(1u, All("caf\xE9", 0).size());
    EXPECT_EQ(1u, All("\xC9", 0).size());
}

// A chain made by hand: runs "ab", "" , "cd", a break, "ef", an image, and
// a last run "gh".
class FindChainTest : public ::testing::Test {
protected:
    std::string pool = "abcdefgh";
    std::vector<Element> elements;
    Document d{};
    void SetUp() override
    {
        struct Part {
            int8_t type;
            int32_t offset;
            int16_t length;
        } parts[] = {{ELEM_TEXT, 0, 2}, {ELEM_TEXT, 2, 0}, {ELEM_TEXT, 2, 2}, {ELEM_BREAK, 0, 0},
                     {ELEM_TEXT, 4, 2}, {ELEM_IMAGE, 0, 0}, {ELEM_TEXT, 6, 2}};
        for (const Part &p : parts) {
            Element e{};
            e.type = p.type;
            e.textOffset = p.offset;
            e.textLength = p.length;
            elements.push_back(e);
        }
        for (size_t i = 0; i < elements.size(); ++i) {
            elements[i].next = i + 1 < elements.size() ? static_cast<int32_t>(i + 1) : -1;
            elements[i].previous = static_cast<int32_t>(i) - 1;
        }
        d.elements = elements.data();
        d.elementCount = static_cast<int32_t>(elements.size());
        d.pool.data = pool.data();
        d.pool.length = static_cast<int32_t>(pool.size());
    }
    TextPosition Found(const char *text, TextPosition start = {-1, -1})
    {
        TextPosition at = {-2, -2};
        return FIND_Search(&d, text, 0, start, &at) ? at : TextPosition{-1, -1};
    }
};

TEST_F(FindChainTest, AdvanceStepsOverEmptyRunsAndStopsAtTheEnd)
{
    struct Step {
        TextPosition from;
        int direct;
        TextPosition to;
    } steps[] = {
        {{0, 0}, 1, {0, 1}},
        {{0, 1}, 1, {2, 0}},   // over the empty run: still direct
        {{2, 1}, 0, {4, 0}},   // over the break
        {{4, 1}, 0, {6, 0}},   // over the image
        {{6, 1}, 0, {-1, 0}},  // past the last run
        {{1, 0}, 1, {2, 0}},   // from the empty run itself
    };
    for (const Step &s : steps) {
        TextPosition p = s.from;
        EXPECT_EQ(s.direct, FIND_Advance(&d, &p)) << s.from.element << "," << s.from.offset;
        EXPECT_EQ(s.to.element, p.element) << s.from.element << "," << s.from.offset;
        EXPECT_EQ(s.to.offset, p.offset) << s.from.element << "," << s.from.offset;
    }
}

TEST_F(FindChainTest, MatchesAndWhereTheyEnd)
{
    // Over the empty run, not over the break or the image.
    EXPECT_EQ(0, Found("bc").element);
    EXPECT_EQ(1, Found("bc").offset);
    EXPECT_EQ(-1, Found("de").element);
    EXPECT_EQ(-1, Found("fg").element);
    EXPECT_EQ(6, Found("gh").element);
    // No match after the last run: the search does not begin again at the top.
    EXPECT_EQ(-1, Found("ab", {6, 1}).element);

    // A match that ends with its run ends at offset 0 of the next element;
    // one inside a run ends inside it; one at the very end of the last run
    // stays on that run.
    struct End {
        TextPosition start;
        int32_t length;
        TextPosition end;
    } ends[] = {
        {{2, 0}, 2, {3, 0}},
        {{0, 1}, 2, {2, 1}},
        {{0, 0}, 1, {0, 1}},
        {{6, 0}, 2, {6, 2}},
    };
    for (const End &e : ends) {
        const TextPosition end = FIND_MatchEnd(&d, e.start, e.length);
        EXPECT_EQ(e.end.element, end.element) << e.start.element << "+" << e.length;
        EXPECT_EQ(e.end.offset, end.offset) << e.start.element << "+" << e.length;
    }
}

}  // namespace
