// A document as plain text, as Save As (text) and Copy write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/plaintext.h"
#include "html/style.h"
#include "tests/html/testpage.h"

namespace {

class PlainTextTest : public ::testing::Test {
protected:
    Document *document = nullptr;
    void SetUp() override { ASSERT_NE(nullptr, STYLE_MakeDefault()); }
    void TearDown() override
    {
        TESTPAGE_FreeDocument(document);
        STYLE_FreeDefault();
    }
    std::string Text(const std::string &html)
    {
        TESTPAGE_FreeDocument(document);
        document = TESTPAGE_Build(html.data(), html.size(), {.styleSheet = STYLE_GetDefault()});
        EXPECT_NE(nullptr, document);
        if (!document)
            return "";
        ByteBuffer *text = DOC_DocumentText(document);
        EXPECT_NE(nullptr, text);
        std::string result(BUF_Data(text), static_cast<size_t>(BUF_Length(text)));
        BUF_Free(text);
        return result;
    }
    static std::vector<std::string> Lines(const std::string &text)
    {
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
            lines.push_back(text.substr(from, at - from));
        lines.push_back(text.substr(from));
        return lines;
    }
    static bool HasLine(const std::vector<std::string> &lines, const std::string &line)
    {
        for (const std::string &l : lines)
            if (l == line)
                return true;
        return false;
    }
};

TEST_F(PlainTextTest, RunningTextWrapsAtSeventyTwoColumns)
{
    // No blank at all: cut at 72.
    std::vector<std::string> lines = Lines(Text("<p>" + std::string(200, 'x') + "</p>"));
    EXPECT_TRUE(HasLine(lines, std::string(72, 'x')));
    EXPECT_TRUE(HasLine(lines, std::string(56, 'x')));
    EXPECT_EQ(Text("<p>" + std::string(200, 'x') + "</p>").find(std::string(73, 'x')),
              std::string::npos);

    // A word that would cross column 72 starts the next line; the line
    // before it ends with the blank.
    const std::string first = std::string(68, 'a') + " ";
    lines = Lines(Text("<p>" + first + "bbbbbbbb cc</p>"));
    EXPECT_TRUE(HasLine(lines, first));
    EXPECT_TRUE(HasLine(lines, "bbbbbbbb cc"));
}

TEST_F(PlainTextTest, RulesBreaksAndImages)
{
    std::vector<std::string> lines = Lines(Text("<p>above</p><hr><p>below</p>"));
    EXPECT_TRUE(HasLine(lines, std::string(72, '-')));

    // In running text a BR at a line start adds no empty line; in PRE each does.
    const std::string normal = Text("<p>one<br><br><br>two</p>");
    EXPECT_NE(normal.find("one\r\ntwo"), std::string::npos) << normal;
    const std::string pre = Text("<pre>one<br><br>two</pre>");
    EXPECT_NE(pre.find("one\r\n\r\ntwo"), std::string::npos) << pre;

    // Images give nothing, not even their ALT text.
    const std::string image = Text("<p>left <img src=\"a.gif\" alt=\"PICTURE\"> right</p>");
    EXPECT_EQ(image.find("PICTURE"), std::string::npos) << image;
    EXPECT_NE(image.find("right"), std::string::npos) << image;
}

TEST_F(PlainTextTest, TheSelectionFromStartToEnd)
{
    Text("<p>alpha <b>bravo</b> charlie</p>");
    std::vector<int32_t> runs;
    for (int32_t i = 0; i >= 0 && i < document->elementCount; i = document->elements[i].next)
        if (document->elements[i].type == ELEM_TEXT)
            runs.push_back(i);
    ASSERT_EQ(runs.size(), 3u);
    auto selected = [&](TextPosition start, TextPosition end) {
        document->selectionStart = start;
        document->selectionEnd = end;
        ByteBuffer *text = DOC_SelectionText(document);
        std::string result = text ? std::string(BUF_Data(text), BUF_Length(text)) : "<none>";
        BUF_Free(text);
        return result;
    };
    EXPECT_EQ(selected({runs[0], 1}, {runs[0], 4}), "lph");  // inside one word
    EXPECT_EQ(selected({runs[0], 3}, {runs[2], 3}), "ha bravo ch");
    EXPECT_EQ(selected({runs[1], 0}, {runs[1], 0}), "");
    EXPECT_EQ(selected({-1, -1}, {-1, -1}), "<none>");
    // An end past its run is cut to the run.
    EXPECT_EQ(selected({runs[2], 1}, {runs[2], 500}), "charlie");
}

}  // namespace
