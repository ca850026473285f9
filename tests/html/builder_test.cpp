#include "html/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/str.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/sgml.h"
#include "html/style.h"
#include "tests/html/testpage.h"

namespace {

// ---- What the hooks saw ------------------------------------------------------

struct Calls {
    std::vector<std::string> log;   // reformat, scroll N, busy, image ..., map ...
    std::vector<int> scrollAnswers;  // answers of scrollToElement, then 1
    int reformatHandling = 1;
    std::vector<std::string> visited;
    std::string textArea;            // text area contents at its end tag
    std::string option;              // option text at its end
    std::vector<std::string> history;
    int releasedImages = 0;
};
Calls g_calls;

int g_windowRecord;
BrowserWindow *const kWindow = reinterpret_cast<BrowserWindow *>(&g_windowRecord);

int g_imageCount;
ImageInfo *NewImage()
{
    return reinterpret_cast<ImageInfo *>(static_cast<uintptr_t>(0x1000 + 16 * ++g_imageCount));
}

void HookReformat(BrowserWindow *)
{
    g_calls.log.push_back("reformat");
}

int HookScroll(BrowserWindow *, int32_t element)
{
    g_calls.log.push_back("scroll " + std::to_string(element));
    if (g_calls.scrollAnswers.empty())
        return 1;
    int answer = g_calls.scrollAnswers.front();
    g_calls.scrollAnswers.erase(g_calls.scrollAnswers.begin());
    return answer;
}

void HookBusy(BrowserWindow *)
{
    g_calls.log.push_back("busy");
}

int HookReformatHandling()
{
    return g_calls.reformatHandling;
}

int HookVisited(const char *address, size_t length, unsigned)
{
    std::string a(address, length);
    for (const std::string &v : g_calls.visited)
        if (v == a)
            return 1;
    return 0;
}

ImageInfo *HookImage(const char *url, int width, int height, Document *, int32_t element)
{
    g_calls.log.push_back("image " + std::string(url) + " " + std::to_string(width) + "x" +
                          std::to_string(height) + " @" + std::to_string(element));
    return NewImage();
}

ImageMap *HookMap(const char *url)
{
    g_calls.log.push_back("map " + std::string(url));
    return reinterpret_cast<ImageMap *>(static_cast<uintptr_t>(0x2000));
}

void HookReport(BrowserWindow *, int id)
{
    g_calls.log.push_back("error " + std::to_string(id));
}

std::string Attributes(int element, const int *present, const char *const *values)
{
    std::string out;
    const DtdElement &e = DTD_Html()->elements[element];
    for (int i = 0; i < e.attributeCount; ++i) {
        if (!present[i])
            continue;
        out += ' ';
        out += e.attributes[i];
        if (values[i])
            out += "=" + std::string(values[i]);
    }
    return out;
}

// A stand-in for the forms code: just enough to reach the builder's modes.
void HookFormStart(HtmlBuilder *b, int element, const int *present, const char *const *values)
{
    g_calls.log.push_back("<" + std::string(DTD_Html()->elements[element].name) +
                          Attributes(element, present, values) + ">");
    if (element == HTML_TEXTAREA) {
        BUF_Clear(&b->textArea);
        b->inTextArea = 1;
    } else if (element == HTML_OPTION) {
        b->optionTextLength = 0;
        b->optionText[0] = '\0';
        b->collectingOption = 1;
    }
}

void HookFormEnd(HtmlBuilder *b, int element)
{
    g_calls.log.push_back("</" + std::string(DTD_Html()->elements[element].name) + ">");
    if (element == HTML_TEXTAREA) {
        g_calls.textArea.assign(b->textArea.data ? b->textArea.data : "",
                                static_cast<size_t>(b->textArea.length));
        b->inTextArea = 0;
    } else if (element == HTML_OPTION || element == HTML_SELECT) {
        if (b->collectingOption)
            g_calls.option = b->optionText;
        b->collectingOption = 0;
    }
}

void HookCloseTextArea(HtmlBuilder *)
{
    g_calls.log.push_back("close textarea");
}

void HookReleaseImage(ImageInfo *)
{
    g_calls.releasedImages++;
}

void HookHistory(const char *url, const char *title, int64_t)
{
    g_calls.history.push_back(std::string(url) + " " + (title ? title : "(none)"));
}

void InstallHooks()
{
    HtmlBuilderHooks hooks = {};
    hooks.reformat = HookReformat;
    hooks.scrollToElement = HookScroll;
    hooks.lowerBusyLevel = HookBusy;
    hooks.reformatHandling = HookReformatHandling;
    hooks.isAnchorVisited = HookVisited;
    hooks.getImage = HookImage;
    hooks.getImageMap = HookMap;
    hooks.reportError = HookReport;
    hooks.formStart = HookFormStart;
    hooks.formEnd = HookFormEnd;
    hooks.closeTextArea = HookCloseTextArea;
    HTML_SetBuilderHooks(&hooks);
    DocumentHooks documentHooks = {};
    documentHooks.releaseImage = HookReleaseImage;
    documentHooks.addGlobalHistory = HookHistory;
    DOC_SetHooks(&documentHooks);
}

// ---- Reading a document back -------------------------------------------------

std::string Visible(const char *bytes, int length)
{
    std::string out;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string PoolText(const Document *d, int32_t offset, int32_t length)
{
    if (offset < 0 || length < 0 || offset + length > d->pool.length)
        return "<outside the pool>";
    return std::string(d->pool.data + offset, static_cast<size_t>(length));
}

std::string Token(const Document *d, const Element &e)
{
    switch (e.type) {
    case ELEM_END: return "END";
    case ELEM_TEXT: return "'" + Visible(d->pool.data + e.textOffset, e.textLength) + "'";
    case ELEM_IMAGE: return "IMG";
    case ELEM_SPACE: return "SP" + std::to_string(e.count);
    case ELEM_RULE: return "HR";
    case ELEM_BREAK: return "BR";
    case ELEM_LIST_ON: return "LON";
    case ELEM_LIST_OFF: return "LOFF";
    case ELEM_INDENT: return "IN";
    case ELEM_OUTDENT: return "OUT";
    case ELEM_TAB: return "TAB";
    case ELEM_ITEM: return "LI";
    case ELEM_ITEM_END: return "LIE";
    case ELEM_CENTER_ON: return "CON";
    case ELEM_CENTER_OFF: return "COFF";
    case ELEM_CLEAR_LEFT: return "CLL";
    case ELEM_CLEAR_RIGHT: return "CLR";
    case ELEM_CLEAR_ALL: return "CLA";
    case ELEM_RIGHT_ON: return "RON";
    case ELEM_RIGHT_OFF: return "ROFF";
    default: return "T" + std::to_string(e.type);
    }
}

// Walks the chain from element 0 and checks its links on the way.
std::vector<int32_t> Chain(const Document *d)
{
    std::vector<int32_t> order;
    int32_t previous = -1;
    for (int32_t i = d->elementCount > 0 ? 0 : -1; i >= 0; i = d->elements[i].next) {
        EXPECT_LT(i, d->elementCount);
        if (i >= d->elementCount || order.size() > static_cast<size_t>(d->elementCount))
            break;
        EXPECT_EQ(d->elements[i].previous, previous) << "element " << i;
        order.push_back(i);
        previous = i;
    }
    EXPECT_EQ(static_cast<int32_t>(order.size()), d->elementCount);
    if (!order.empty()) {
        EXPECT_EQ(order.back(), d->lastElement);
    }
    return order;
}

std::string Describe(const Document *d)
{
    std::string out;
    for (int32_t i : Chain(d)) {
        if (!out.empty())
            out += ' ';
        out += Token(d, d->elements[i]);
    }
    return out;
}

std::vector<const Element *> OfType(const Document *d, int type)
{
    std::vector<const Element *> found;
    for (int32_t i : Chain(d))
        if (d->elements[i].type == type)
            found.push_back(&d->elements[i]);
    return found;
}

// The image record of an element found by OfType.
const ImageLinks &LinksOf(const Document *d, const Element *e)
{
    static const ImageLinks none = {};
    const ImageLinks *links = DOC_ElementImage(d, static_cast<int32_t>(e - d->elements));
    EXPECT_NE(links, nullptr);
    return links ? *links : none;
}

// The hooks' images and maps are no real cache entries: the document must
// not hand them back when it is destroyed.
void ForgetImages(Document *d)
{
    for (int32_t i = 0; i < d->imageLinks.count; ++i) {
        d->imageLinks.items[i].image = nullptr;
        d->imageLinks.items[i].imageMap = nullptr;
    }
}

// Text runs only, joined by '|'.
std::string Texts(const Document *d)
{
    std::string out;
    for (const Element *e : OfType(d, ELEM_TEXT)) {
        if (!out.empty())
            out += '|';
        out += Visible(d->pool.data + e->textOffset, e->textLength);
    }
    return out;
}

// ---- Building ------------------------------------------------------------------

struct Page {
    Document *doc = nullptr;
    Page() = default;
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;
    ~Page()
    {
        if (doc) {
            DOC_Destroy(nullptr, doc);
            MEM_Free(doc);
        }
    }
};

struct BuildOptions {
    const char *fragment = nullptr;
    size_t block = 0;  // 0: the whole page in one block
    BrowserWindow *window = nullptr;
    int enterHistory = 0;
    bool abort = false;
};

// Parses the markup through the text/html stream, as a load does.
void Build(Page &page, const std::string &html, const BuildOptions &options = {})
{
    std::string url = "http://example.org/dir/page.html";
    if (options.fragment)
        url += std::string("#") + options.fragment;
    TestPage loaded;
    ASSERT_TRUE(TESTPAGE_Open(
        &loaded, {.url = url.c_str(), .window = options.window, .enterHistory = options.enterHistory}));
    TESTPAGE_Put(&loaded, html.data(), html.size(), options.block);
    if (options.abort)
        TESTPAGE_Abort(&loaded, -1);
    else
        TESTPAGE_End(&loaded);
    page.doc = loaded.document;
    loaded.document = nullptr;
    TESTPAGE_Close(&loaded);
}

class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls = Calls{};
        InstallHooks();
    }
    void TearDown() override
    {
        MEM_FailAfter(-1);
        HTML_SetBuilderHooks(nullptr);
        DOC_SetHooks(nullptr);
    }

    // A builder driven by direct calls, for the state the parser cannot reach.
    HtmlBuilder *Direct(Page &page, const char *fragment = nullptr)
    {
        page.doc = DOC_New("http://example.org/page.html");
        HtmlBuilder *b = page.doc ? HTML_NewBuilder(nullptr, 0, fragment) : nullptr;
        if (b)
            HTML_BuilderSetDocument(b, page.doc);
        return b;
    }
};

// ---- Text ------------------------------------------------------------------------

TEST_F(BuilderTest, WhiteSpaceCollapsesOutsidePreformattedText)
{
    struct Case {
        const char *html;
        const char *texts;
    } cases[] = {
        {"a  b", "a b"},
        {"a \t\r\n b", "a b"},
        {"   leading", "leading"},
        {"<p>  after a paragraph", "after a paragraph"},
        {"<pre>a  b</pre>", "a  b"},
        {"<xmp>a  <b>  c</xmp>", "a  <b>  c"},
        {"a <b>b</b> c", "a |b| c"},
        {"x\xA0\xA0y", "x\\xA0\\xA0y"},  // high bytes are never white space
        {"&lt;tag&gt; &amp; co", "<tag> & co"},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        EXPECT_EQ(Texts(page.doc), c.texts) << c.html;
    }
}

// Style sheets and scripts are not page text, in the head or in the body.
TEST_F(BuilderTest, StyleAndScriptShowNothing)
{
    struct Case {
        const char *html;
        const char *texts;
    } cases[] = {
        {"<html><head><title>T</title><style type=\"text/css\">p { color: red }</style>"
         "<script>var a = \"<b>\" + 1 < 2;</script></head><body>x</body></html>",
         "x"},
        {"a <script>document.write('</p><p>');</script>b", "a b"},
        {"<h1>x<style>h1 {}</style>y</h1>z", "xy|z"},
        {"<pre>a\n<script>\n</script>b</pre>", "a|b"},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        EXPECT_EQ(Texts(page.doc), c.texts) << c.html;
    }
}

TEST_F(BuilderTest, TextRunsCarryStyleFontAndCharacterFlags)
{
    Page page;
    Build(page, "n<b>b<i>bi</i></b><kbd>k</kbd>n<h1>h</h1>");
    auto runs = OfType(page.doc, ELEM_TEXT);
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0]->charFlags, 0);
    EXPECT_EQ(runs[1]->charFlags, ELEM_CHAR_BOLD);
    EXPECT_EQ(runs[2]->charFlags, ELEM_CHAR_BOLD | ELEM_CHAR_ITALIC);
    EXPECT_EQ(runs[3]->charFlags, ELEM_CHAR_BOLD | ELEM_CHAR_FIXED);
    EXPECT_EQ(runs[4]->charFlags, 0);
    EXPECT_EQ(runs[5]->charFlags, STYLE_CHAR_BOLD | STYLE_CHAR_HEADER);  // the heading's own
    EXPECT_EQ(runs[5]->style, HTML_SLOT_H1);
    EXPECT_EQ(runs[5]->fontSize, 8);
    for (const Element *run : runs)
        EXPECT_EQ(run->fontIndex, ELEM_NO_FONT);
    EXPECT_EQ(runs[0]->fontSize, 3);
}

// Each paragraph style is the style sheet's: size index, character flags,
// lines before and after and indent steps.  Headings shrink from H1 to H6,
// all above normal text, in the bold header face.
TEST_F(BuilderTest, ParagraphStylesAreTheSheets)
{
    constexpr int kHead = STYLE_CHAR_BOLD | STYLE_CHAR_HEADER;
    struct Case {
        const char *tag;
        int slot, size, flags;
        const char *elements;  // of "<tag>x</tag>y" after the page's first line break
    } cases[] = {
        {"h1", HTML_SLOT_H1, 8, kHead, "BR SP1 'x' BR SP1 'y' END"},
        {"h2", HTML_SLOT_H1 + 1, 9, kHead, "BR SP1 'x' BR SP1 'y' END"},
        {"h3", HTML_SLOT_H1 + 2, 10, kHead, "BR SP1 'x' BR SP1 'y' END"},
        {"h4", HTML_SLOT_H1 + 3, 11, kHead, "BR SP1 'x' BR SP1 'y' END"},
        {"h5", HTML_SLOT_H1 + 4, 12, kHead, "BR SP1 'x' BR SP1 'y' END"},
        {"h6", HTML_SLOT_H1 + 5, 13, kHead, "BR SP1 'x' BR SP1 'y' END"},
        {"h7", HTML_SLOT_H1 + 6, 3, 0, "BR SP1 'x' BR SP1 'y' END"},
        {"listing", HTML_SLOT_LISTING, 3, STYLE_CHAR_FIXED, "BR 'x' BR 'y' END"},
        {"xmp", HTML_SLOT_XMP, 3, STYLE_CHAR_FIXED, "BR 'x' BR 'y' END"},
        {"plaintext", HTML_SLOT_PLAINTEXT, 3, STYLE_CHAR_FIXED, "BR 'x' BR 'y' END"},
        {"pre", HTML_SLOT_PRE, 3, STYLE_CHAR_FIXED, "BR 'x' BR 'y' END"},
        {"address", HTML_SLOT_ADDRESS, 3, 0, "BR 'x' BR 'y' END"},
        {"blockquote", HTML_SLOT_BLOCKQUOTE, 3, STYLE_CHAR_ITALIC, "BR IN 'x' BR OUT 'y' END"},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, std::string("<") + c.tag + ">x</" + c.tag + ">y");
        EXPECT_EQ(Describe(page.doc), std::string("BR ") + c.elements) << c.tag;
        auto runs = OfType(page.doc, ELEM_TEXT);
        ASSERT_EQ(runs.size(), 2u) << c.tag;
        EXPECT_EQ(runs[0]->style, c.slot) << c.tag;
        EXPECT_EQ(runs[0]->fontSize, c.size) << c.tag;
        EXPECT_EQ(runs[0]->charFlags, c.flags) << c.tag;
        EXPECT_EQ(runs[1]->style, HTML_SLOT_NORMAL) << c.tag;
        EXPECT_EQ(runs[1]->fontSize, FONT_NORMAL_SIZE) << c.tag;
        EXPECT_EQ(runs[1]->charFlags, 0) << c.tag;
    }
}

// An end tag takes back what its start tag added, never the paragraph
// style's own flags: the rest of a heading stays bold.
TEST_F(BuilderTest, CharacterEndTagsKeepTheStylesOwnFlags)
{
    struct Case {
        const char *html;
        int flags;  // of the last run
    } cases[] = {
        {"<h2>a <b>b</b> c</h2>", STYLE_CHAR_BOLD | STYLE_CHAR_HEADER},
        {"<h2>a <kbd>k</kbd> c</h2>", STYLE_CHAR_BOLD | STYLE_CHAR_HEADER},
        {"<blockquote>a <em>e</em> c</blockquote>", STYLE_CHAR_ITALIC},
        {"<pre>a <code>x</code> c</pre>", STYLE_CHAR_FIXED},
        {"<pre>a <kbd>k</kbd> c</pre>", STYLE_CHAR_FIXED},
        {"a <b>b</b> c", 0},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        auto runs = OfType(page.doc, ELEM_TEXT);
        ASSERT_EQ(runs.size(), 3u) << c.html;
        EXPECT_EQ(runs[2]->charFlags, c.flags) << c.html;
    }
}

// The document's own sheet counts, else the program's default sheet.
TEST_F(BuilderTest, StylesComeFromTheDocumentsSheet)
{
    ASSERT_NE(STYLE_MakeDefault(), nullptr);
    STYLE_GetDefault()->styles[STYLE_H1]->sizeIndex = 4;
    StyleSheet *own = STYLE_Copy(STYLE_GetDefault());
    ASSERT_NE(own, nullptr);
    own->styles[STYLE_H1]->sizeIndex = 5;
    own->styles[STYLE_H1]->spaceBefore = 2;
    own->styles[STYLE_H1]->charFlags = STYLE_CHAR_ITALIC;

    Page byDefault;
    Build(byDefault, "<h1>x</h1>");
    auto runs = OfType(byDefault.doc, ELEM_TEXT);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->fontSize, 4);

    TestPage loaded;
    ASSERT_TRUE(TESTPAGE_Open(&loaded, {.styleSheet = own}));
    TESTPAGE_Put(&loaded, "<h1>x</h1>", 10);
    TESTPAGE_End(&loaded);
    EXPECT_EQ(Describe(loaded.document), "BR BR SP2 'x' BR SP1 END");
    runs = OfType(loaded.document, ELEM_TEXT);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->fontSize, 5);
    EXPECT_EQ(runs[0]->charFlags, STYLE_CHAR_ITALIC);
    TESTPAGE_Close(&loaded);
    STYLE_Free(own);
    STYLE_FreeDefault();
}

TEST_F(BuilderTest, PreformattedLineEndsAndTabs)
{
    struct Case {
        const char *body;
        const char *elements;
    } cases[] = {
        {"a\nb", "'a' BR 'b'"},
        {"a\n\rb", "'a' BR 'b'"},      // CR right after LF: one line end
        {"a\r\nb", "'a' BR BR 'b'"},   // LF after CR: a second break
        {"a\rb", "'a' BR 'b'"},
        {"a\fb", "'a' BR 'b'"},
        {"a\tb", "'a' TAB 'b'"},
        {"a\n\t\rb", "'a' BR TAB 'b'"},  // a tab is not the last character
        {"a\vb", "'a\\x0Bb'"},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, std::string("x<pre>") + c.body + "</pre>y");
        std::string all = Describe(page.doc);
        // Between the line breaks of the style's start and end.
        size_t from = all.find("'x' BR ");
        size_t to = all.rfind(" BR 'y'");
        ASSERT_NE(from, std::string::npos) << all;
        ASSERT_NE(to, std::string::npos) << all;
        EXPECT_EQ(all.substr(from + 7, to - from - 7), c.elements) << Visible(c.body, 5);
    }
}

// Preformatted text keeps its lines and blank lines as written: the line
// end right after the start tag and the one before the end tag belong to
// the markup, and the style adds no blank line of its own.
TEST_F(BuilderTest, PreformattedTextKeepsItsLinesAsWritten)
{
    struct Case {
        const char *html;
        const char *elements;  // after the page's first line break
    } cases[] = {
        {"x<pre>\na\n\nb\n</pre>y", "'x' BR 'a' BR BR 'b' BR 'y' END"},
        {"x<pre>a\n\n</pre>y", "'x' BR 'a' BR BR 'y' END"},
        {"x<pre>\n\na</pre>y", "'x' BR BR 'a' BR 'y' END"},
        {"x<pre>a</pre>y", "'x' BR 'a' BR 'y' END"},
        {"x<pre>\r\ra\r</pre>y", "'x' BR BR 'a' BR 'y' END"},
        {"x<pre>\r\na\r\n</pre>y", "'x' BR 'a' BR BR 'y' END"},  // LF after CR: a line end
        {"x<pre>\n\ra</pre>y", "'x' BR 'a' BR 'y' END"},
        {"x<pre>\n\ta\n\t</pre>y", "'x' BR TAB 'a' BR TAB BR 'y' END"},
        {"x<pre><img src=i.gif>\na</pre>y", "'x' BR IMG BR 'a' BR 'y' END"},
        {"x<xmp>\n<b>\n</xmp>y", "'x' BR '<b>' BR 'y' END"},
        {"x<listing>\na\n</listing>y", "'x' BR 'a' BR 'y' END"},
        {"<plaintext>\na\n\n", "BR 'a' BR BR END"},
        {"<pre>a\n</pre><pre>\nb</pre>", "BR 'a' BR 'b' BR END"},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        EXPECT_EQ(Describe(page.doc), std::string("BR ") + c.elements)
            << Visible(c.html, static_cast<int>(std::strlen(c.html)));
        ForgetImages(page.doc);
    }
}

TEST_F(BuilderTest, LongRunsStartANewRunInsteadOfWrapping)
{
    for (const char *style : {"pre", "p"}) {
        Page page;
        const std::string line(70000, 'x');
        Build(page, std::string("<") + style + ">" + line + "</" + style + ">");
        auto runs = OfType(page.doc, ELEM_TEXT);
        ASSERT_EQ(runs.size(), 3u) << style;
        EXPECT_EQ(runs[0]->textLength, HTML_RUN_MAX);
        EXPECT_EQ(runs[1]->textLength, HTML_RUN_MAX);
        EXPECT_EQ(runs[2]->textLength, 70000 - 2 * HTML_RUN_MAX);
        // The pieces follow each other in the pool and keep every byte.
        EXPECT_EQ(runs[1]->textOffset, runs[0]->textOffset + HTML_RUN_MAX);
        EXPECT_EQ(runs[2]->textOffset, runs[1]->textOffset + HTML_RUN_MAX);
        EXPECT_EQ(PoolText(page.doc, runs[0]->textOffset, 70000), line);
        // No break inside the line: only the page's first and the style's own
        // around it.
        EXPECT_EQ(OfType(page.doc, ELEM_BREAK).size(), std::string(style) == "pre" ? 3u : 1u);
    }
}

// HTML_AddText must leave the document and the builder exactly as
// HTML_AddChar for each byte would, in every mode and at every limit.
TEST_F(BuilderTest, AddTextIsAddCharForEachByte)
{
    struct Step {
        enum Kind { kText, kStyle, kItem, kAnchor, kOption, kTextArea, kFailAfter } kind;
        std::string text;  // kText: the bytes; kAnchor: the address
        int value = 0;     // kStyle: the slot; kOption, kTextArea: on/off; kFailAfter
    };
    using S = Step;
    const std::string word(40000, 'w');  // past the 16-bit run length
    std::string prose;                    // past the first pool of 8192 bytes
    for (int i = 0; i < 1500; ++i)
        prose += "word" + std::to_string(i) + (i % 7 ? " " : " \r\n\t ");
    const std::vector<std::vector<Step>> scripts = {
        {{S::kText, "  lead\n and  \t trail  "}, {S::kText, " more\x95\xA0x "}},
        {{S::kText, "ab"}, {S::kText, "  "}, {S::kText, "cd"}, {S::kText, "\n"}, {S::kText, "e"}},
        {{S::kText, word}, {S::kText, " " + word.substr(0, 100) + " x"}},
        {{S::kText, prose}, {S::kText, word + prose}},
        {{S::kStyle, "", HTML_SLOT_PRE}, {S::kText, " a\tb\r\nc \v d\n\re "},
         {S::kStyle, "", HTML_SLOT_NORMAL}, {S::kText, " after pre "}},
        {{S::kItem, ""}, {S::kText, " item text "}, {S::kItem, ""}, {S::kText, "\n\nnext"}},
        {{S::kText, "before "}, {S::kAnchor, "http://example.org/a"}, {S::kText, " linked "},
         {S::kAnchor, ""}, {S::kText, "after"}},
        {{S::kText, "x "}, {S::kOption, "", 1}, {S::kText, "  opt \n text "}, {S::kOption, "", 0},
         {S::kTextArea, "", 1}, {S::kText, "area\r\nline \n"}, {S::kTextArea, "", 0},
         {S::kText, " y"}},
        {{S::kFailAfter, "", 0}, {S::kText, prose}},
        {{S::kText, "start "}, {S::kFailAfter, "", 1}, {S::kText, prose + word}},
        {{S::kText, prose}, {S::kFailAfter, "", 2}, {S::kText, word + " " + prose}},
    };
    auto run = [](const std::vector<Step> &script, bool whole, std::string *state) {
        Page page;
        HtmlBuilder *b = nullptr;
        page.doc = DOC_New("http://example.org/page.html");
        if (page.doc && (b = HTML_NewBuilder(nullptr, 0, nullptr)))
            HTML_BuilderSetDocument(b, page.doc);
        ASSERT_NE(b, nullptr);
        for (const Step &step : script) {
            switch (step.kind) {
            case Step::kText:
                if (whole) {
                    HTML_AddText(b, step.text.data(), static_cast<int>(step.text.size()));
                } else {
                    for (unsigned char c : step.text)
                        HTML_AddChar(b, c);
                }
                break;
            case Step::kStyle:
                HTML_SetStyle(b, step.value);
                break;
            case Step::kItem:
                if (b->listDepth == 0)
                    HTML_ListStart(b, HTML_UL);
                HTML_ListItem(b);
                break;
            case Step::kAnchor:
                if (step.text.empty())
                    HTML_AnchorEnd(b);
                else
                    HTML_AnchorStart(b, step.text.c_str(), nullptr);
                break;
            case Step::kOption:
                b->collectingOption = step.value;
                break;
            case Step::kTextArea:
                b->inTextArea = step.value;
                break;
            case Step::kFailAfter:
                MEM_FailAfter(step.value);
                break;
            }
        }
        MEM_FailAfter(-1);
        *state = Describe(page.doc) + "\npool " + std::to_string(page.doc->pool.length) + "/" +
                 std::to_string(page.doc->pool.capacity) + " elements " +
                 std::to_string(page.doc->elementCapacity) + " line start " +
                 std::to_string(b->lineStart) + " item start " + std::to_string(b->itemStart) +
                 " last " + std::to_string(b->lastChar) + " open " +
                 std::to_string(b->textRunOpen) + " option '" + b->optionText + "' area '" +
                 std::string(b->textArea.data ? b->textArea.data : "") + "'";
        HTML_FreeBuilder(b);
    };
    for (size_t i = 0; i < scripts.size(); ++i) {
        std::string bytes, whole;
        run(scripts[i], false, &bytes);
        run(scripts[i], true, &whole);
        EXPECT_EQ(whole, bytes) << "script " << i;
    }
    HTML_AddText(nullptr, "x", 1);  // nothing to add to
}

TEST_F(BuilderTest, AddStringStartsItsOwnRun)
{
    Page page;
    HtmlBuilder *b = Direct(page);
    ASSERT_NE(b, nullptr);
    HTML_AddChar(b, 'a');
    HTML_AddString(b, "bc");
    HTML_AddString(b, nullptr);
    HTML_AddChar(b, 'd');
    HTML_EndDocument(b);
    EXPECT_EQ(Describe(page.doc), "'a' 'bcd' END");
}

// ---- Structure -------------------------------------------------------------------

TEST_F(BuilderTest, ParagraphsBreaksRulesAndCentring)
{
    struct Case {
        const char *html;
        const char *elements;  // after the page's first line break
    } cases[] = {
        {"a<br>b", "'a' BR 'b' END"},
        {"<br clear>", "BR CLA END"},
        {"<br clear=left><br clear=RIGHT><br clear=all><br clear=foo>",
         "BR CLL BR CLR BR CLA BR CLA END"},
        {"<p align=center>a<p>b<p align=right>c</p>d",
         "SP1 CON 'a' SP1 COFF 'b' SP1 RON 'c' ROFF 'd' END"},
        {"<center>a</center>b", "CON 'a' COFF 'b' END"},
        {"</center>a", "'a' END"},  // a stray end adds no unmatched centre off
        {"<hr>", "HR END"},
        {"<h1>h</h1>x", "BR SP1 'h' BR SP1 'x' END"},
        {"<blockquote>q</blockquote>", "BR IN 'q' BR OUT END"},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        EXPECT_EQ(Describe(page.doc), std::string("BR ") + c.elements) << c.html;
    }
}

TEST_F(BuilderTest, RuleAttributesAreClampedToTheirFields)
{
    struct Case {
        const char *html;
        int height, width;
        uint32_t flags;
        int align;
    } cases[] = {
        {"<hr>", 2, 0, 0, ELEM_ALIGN_CENTER},
        {"<hr size=5 width=50% align=left noshade>", 5, 50,
         ELEM_FLAG_RULE_PERCENT | ELEM_FLAG_NOSHADE, ELEM_ALIGN_LEFT},
        {"<hr width=300 align=right>", 2, 300, ELEM_FLAG_RULE_PIXELS, ELEM_ALIGN_RIGHT},
        {"<hr size=70000 width=99999999999>", HTML_FIELD16_MAX, HTML_FIELD16_MAX,
         ELEM_FLAG_RULE_PIXELS, ELEM_ALIGN_CENTER},
        {"<hr size=-4 width=\"\xE9\x39\">", 0, 0, ELEM_FLAG_RULE_PIXELS, ELEM_ALIGN_CENTER},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        auto rules = OfType(page.doc, ELEM_RULE);
        ASSERT_EQ(rules.size(), 1u) << c.html;
        EXPECT_EQ(rules[0]->ruleHeight, c.height) << c.html;
        EXPECT_EQ(rules[0]->ruleWidth, c.width) << c.html;
        EXPECT_EQ(rules[0]->flags, c.flags) << c.html;
        EXPECT_EQ(rules[0]->align, c.align) << c.html;
    }
}

TEST_F(BuilderTest, ListsMarkersAndItems)
{
    struct Case {
        const char *html;
        const char *elements;  // after the page's first line break
    } cases[] = {
        {"<ol><li>a<li>b</ol>",
         "BR LON BR '1' LI 'a' BR LIE '2' LI 'b' LIE BR LOFF END"},
        {"<ul><li>a</ul>", "BR LON BR '\\x95' LI 'a' LIE BR LOFF END"},
        {"<menu><li>a</menu>", "BR LON BR LI 'a' LIE BR LOFF END"},
        {"<li>a", "'a' END"},  // no list, no item
        {"<dl><dt>t<dd>d<dd>e<dt>u</dl>",
         "BR LON BR 't' BR IN 'd' BR 'e' BR OUT 'u' BR LOFF END"},
        {"<dl><dd>d</dl>", "BR LON BR IN 'd' OUT BR LOFF END"},
        // Right after a marker no spacing, but the indent steps still pair;
        // the style that ends with BLOCKQUOTE returns at the next text.
        {"<ol><li><blockquote>q</blockquote></ol>",
         "BR LON BR '1' LI IN 'q' LIE BR LOFF BR OUT END"},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        EXPECT_EQ(Describe(page.doc), std::string("BR ") + c.elements) << c.html;
    }
}

TEST_F(BuilderTest, ListsNestedPastTheStackStayPaired)
{
    std::string html;
    for (int i = 0; i < 40; ++i)
        html += "<ol><li>x";
    for (int i = 0; i < 40; ++i)
        html += "</ol>";
    html += "<ol><li>after</ol>";
    Page page;
    Build(page, html);
    EXPECT_EQ(OfType(page.doc, ELEM_LIST_ON).size(), 33u);
    EXPECT_EQ(OfType(page.doc, ELEM_LIST_OFF).size(), 33u);
    EXPECT_EQ(OfType(page.doc, ELEM_ITEM).size(), 33u);
    EXPECT_EQ(OfType(page.doc, ELEM_ITEM_END).size(), 33u);
    // On and off elements nest properly all the way.
    int depth = 0, deepest = 0;
    for (int32_t i : Chain(page.doc)) {
        int type = page.doc->elements[i].type;
        depth += type == ELEM_LIST_ON ? 1 : type == ELEM_LIST_OFF ? -1 : 0;
        ASSERT_GE(depth, 0);
        deepest = depth > deepest ? depth : deepest;
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(deepest, HTML_STACK_MAX);
    // The list after them counts from 1 again: the stack was not disturbed.
    EXPECT_NE(Texts(page.doc).find("1|after"), std::string::npos);
}

TEST_F(BuilderTest, ListStackStateBeyondItsEntries)
{
    Page page;
    HtmlBuilder *b = Direct(page);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 50; ++i)
        HTML_ListStart(b, HTML_UL);
    EXPECT_EQ(b->listDepth, HTML_STACK_MAX);
    EXPECT_EQ(b->listOverflow, 18);
    for (int i = 0; i < HTML_STACK_MAX; ++i)
        EXPECT_EQ(b->lists[i].element, HTML_UL);
    for (int i = 0; i < 60; ++i)  // more ends than starts
        HTML_ListEnd(b);
    EXPECT_EQ(b->listDepth, 0);
    EXPECT_EQ(b->listOverflow, 0);
    HTML_EndDocument(b);
    EXPECT_EQ(OfType(page.doc, ELEM_LIST_ON).size(), OfType(page.doc, ELEM_LIST_OFF).size());
}

// ---- Fonts and colours -------------------------------------------------------------

TEST_F(BuilderTest, FontSizesRelativeToTheBaseFont)
{
    struct Case {
        const char *html;
        int size;
    } cases[] = {
        {"<font size=+2>x</font>", 5}, {"<font size=+9>x</font>", 7},
        {"<font size=-5>x</font>", 1}, {"<font size=4>x</font>", 4},
        {"<font size=0>x</font>", 1},  {"<font size=99999999999>x</font>", 7},
        {"<basefont size=5><font size=+1>x</font>", 6},
        {"<basefont size=12><font size=-1>x</font>", 6},
        {"<basefont size=0><font size=+1>x</font>", 2},
        {"<font size=2><font color=red>x</font></font>", 2},  // inherited
        {"<font color=red>x</font>", 3},                       // no size: the style's
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        auto runs = OfType(page.doc, ELEM_TEXT);
        ASSERT_EQ(runs.size(), 1u) << c.html;
        EXPECT_EQ(runs[0]->fontSize, c.size) << c.html;
    }
}

TEST_F(BuilderTest, ThirtyThirdFontIsIgnoredAndItsEndPopsTheThirtySecond)
{
    std::string html;
    for (int i = 1; i <= 32; ++i)
        html += "<font size=" + std::to_string(i % 2 ? 2 : 6) + ">";
    html += "<font size=4>in33</font>after33</font>after32";
    Page page;
    Build(page, html);
    auto runs = OfType(page.doc, ELEM_TEXT);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0]->fontSize, 6);  // the 32nd font's size
    EXPECT_EQ(runs[1]->fontSize, 2);  // the 31st: the 33rd's end popped the 32nd
    EXPECT_EQ(runs[2]->fontSize, 6);  // the 30th
}

TEST_F(BuilderTest, ColoursAreSixHexadecimalDigits)
{
    struct Case {
        const char *text;
        bool ok;
        int red, green, blue;
    } cases[] = {
        {"#ff0080", true, 0xFF, 0x00, 0x80},
        {"Ff0080", true, 0xFF, 0x00, 0x80},
        {" #00FF00\t", true, 0, 0xFF, 0},
        {"000000", true, 0, 0, 0},
        {"white", false, 0, 0, 0},  // read by its one hex digit, it was black
        {"black", false, 0, 0, 0},
        {"#fff", false, 0, 0, 0},
        {"#ffffff90", false, 0, 0, 0},
        {"#12345g", false, 0, 0, 0},
        {"##ff0000", false, 0, 0, 0},
        {"# ff0000", false, 0, 0, 0},
        {"\x90\xE9#Ff0080", false, 0, 0, 0},
        {"#00ff00\xE9\x39\x39", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {nullptr, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t color = 0x12345678;
        EXPECT_EQ(HTML_ParseColor(c.text, &color), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(color, c.ok ? WIN_PaletteRgb(c.red, c.green, c.blue) : 0x12345678u)
            << (c.text ? c.text : "(null)");
    }
}

// A colour attribute that is no colour leaves the default in place.
TEST_F(BuilderTest, ColourAttributesThatAreNoColourChangeNothing)
{
    TestPage loaded;
    ASSERT_TRUE(TESTPAGE_Open(&loaded));
    Document *d = loaded.document;
    d->backgroundColor = 0x111111;
    d->textColor = 0x222222;
    d->visitedColor = 0x333333;
    const std::string html =
        "<body bgcolor=white text=\"black\" link=#0000ee vlink=transparent alink=551a8b>"
        "<font color=red>a</font><font color=#00ff00><font color=blue>b</font></font>";
    TESTPAGE_Put(&loaded, html.data(), html.size());
    TESTPAGE_End(&loaded);
    EXPECT_EQ(d->backgroundColor, 0x111111u);
    EXPECT_EQ(d->textColor, 0x222222u);
    EXPECT_EQ(d->visitedColor, 0x333333u);
    EXPECT_EQ(d->anchorColor, WIN_PaletteRgb(0, 0, 0xEE));
    EXPECT_EQ(d->activeColor, WIN_PaletteRgb(0x55, 0x1A, 0x8B));
    EXPECT_EQ(d->flags, DOC_FLAG_LINK | DOC_FLAG_ALINK);
    auto runs = OfType(d, ELEM_TEXT);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[0]->flags & ELEM_FLAG_COLOR);
    EXPECT_TRUE(runs[1]->flags & ELEM_FLAG_COLOR);  // the green of the FONT around it
    EXPECT_EQ(runs[1]->textColor, WIN_PaletteRgb(0, 0xFF, 0));
    TESTPAGE_Close(&loaded);
}

TEST_F(BuilderTest, NumbersReadHighBytesAsNoDigits)
{
    EXPECT_EQ(HTML_ParseNumber(" 12\xE9"), 12);
    EXPECT_EQ(HTML_ParseNumber("\xA0 12"), 0);
    EXPECT_EQ(HTML_ParseNumber("-7px"), -7);
    EXPECT_EQ(HTML_ParseNumber("+3"), 3);
    EXPECT_EQ(HTML_ParseNumber("99999999999"), INT32_MAX);
    EXPECT_EQ(HTML_ParseNumber("-99999999999"), INT32_MIN);
    EXPECT_EQ(HTML_ParseNumber(nullptr), 0);
}

TEST_F(BuilderTest, BodyColoursFlagsAndBackground)
{
    Page page;
    Build(page, "<body background=bg.gif alink=#ff0000 link=#00ff00 vlink=#0000ff>"
                "<body background=other.gif>");
    EXPECT_EQ(page.doc->activeColor, WIN_PaletteRgb(0xFF, 0, 0));
    EXPECT_EQ(page.doc->anchorColor, WIN_PaletteRgb(0, 0xFF, 0));
    EXPECT_EQ(page.doc->visitedColor, WIN_PaletteRgb(0, 0, 0xFF));
    EXPECT_EQ(page.doc->flags, DOC_FLAG_ALINK | DOC_FLAG_LINK | DOC_FLAG_VLINK);
    EXPECT_EQ(g_calls.log[0], "image http://example.org/dir/bg.gif 0x0 @-1");
    EXPECT_EQ(g_calls.log[1], "image http://example.org/dir/other.gif 0x0 @-1");
    // The second background replaced the first, whose reference went back.
    EXPECT_EQ(g_calls.releasedImages, 1);
    EXPECT_NE(page.doc->backgroundImage, nullptr);
    page.doc->backgroundImage = nullptr;  // not a real image entry
}

// ---- Anchors ----------------------------------------------------------------------

TEST_F(BuilderTest, AnchorsMarkTheirElementsAndEndTheirRun)
{
    g_calls.visited = {"http://example.org/dir/seen.html"};
    Page page;
    Build(page, "<a href=seen.html>in<b>bold</b></a>out <a href=\"#here\">local</a>"
                "<a name=here>named</a> <a href=new.html><img src=i.gif></a>");
    auto runs = OfType(page.doc, ELEM_TEXT);
    ASSERT_GE(runs.size(), 5u);
    const Element &in = *runs[0];
    EXPECT_EQ(in.flags, ELEM_FLAG_ANCHOR | ELEM_FLAG_VISITED);
    EXPECT_EQ(PoolText(page.doc, in.anchorOffset, in.anchorLength),
              "http://example.org/dir/seen.html");
    EXPECT_EQ(runs[1]->flags, ELEM_FLAG_ANCHOR | ELEM_FLAG_VISITED);  // 'bold'
    EXPECT_EQ(Visible(page.doc->pool.data + runs[2]->textOffset, runs[2]->textLength), "out ");
    EXPECT_EQ(runs[2]->flags, 0u);
    EXPECT_EQ(PoolText(page.doc, runs[3]->anchorOffset, runs[3]->anchorLength), "#here");
    const Element &named = *runs[4];
    EXPECT_EQ(named.flags, ELEM_FLAG_NAME);
    EXPECT_EQ(PoolText(page.doc, named.nameOffset, named.nameLength), "here");
    auto images = OfType(page.doc, ELEM_IMAGE);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->flags, ELEM_FLAG_ANCHOR);
    EXPECT_EQ(images[0]->border, 2);  // inside an anchor
}

TEST_F(BuilderTest, PendingNameWaitsForTextOrImageAndIsCut)
{
    Page page;
    HtmlBuilder *b = Direct(page);
    ASSERT_NE(b, nullptr);
    HTML_AnchorStart(b, nullptr, std::string(600, 'n').c_str());
    HTML_AnchorEnd(b);  // the name stays pending
    HTML_AddLineBreak(b);
    HTML_AddChar(b, 'x');
    HTML_EndDocument(b);
    auto runs = OfType(page.doc, ELEM_TEXT);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(OfType(page.doc, ELEM_BREAK)[0]->flags, 0u);
    EXPECT_EQ(runs[0]->flags, ELEM_FLAG_NAME);
    EXPECT_EQ(runs[0]->nameLength, HTML_TEXT_MAX);
}

// An address longer than its 16-bit length field makes no link: cut, it
// would lead somewhere else.  It also ends the anchor before it.  (The
// parser keeps 1024 bytes of a value; pages that protocols compose call the
// builder with whatever address they have.)
TEST_F(BuilderTest, AddressTooLongForItsFieldMakesNoLink)
{
    const std::string longest = "http://example.org/" + std::string(HTML_FIELD16_MAX - 19, 'h');
    const std::string tooLong = longest + "h";
    Page page;
    HtmlBuilder *b = Direct(page);
    ASSERT_NE(b, nullptr);
    HTML_AnchorStart(b, longest.c_str(), nullptr);
    HTML_AddChar(b, 'a');
    HTML_AnchorEnd(b);
    HTML_AnchorStart(b, tooLong.c_str(), nullptr);
    HTML_AddChar(b, 'b');
    HTML_AnchorEnd(b);
    HTML_AnchorStart(b, "http://example.org/x.html", nullptr);
    HTML_AddChar(b, 'c');
    HTML_AnchorStart(b, tooLong.c_str(), nullptr);
    HTML_AddChar(b, 'd');
    HTML_EndDocument(b);
    auto runs = OfType(page.doc, ELEM_TEXT);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0]->flags, ELEM_FLAG_ANCHOR);
    EXPECT_EQ(runs[0]->anchorLength, HTML_FIELD16_MAX);
    EXPECT_TRUE(PoolText(page.doc, runs[0]->anchorOffset, runs[0]->anchorLength) == longest);
    EXPECT_EQ(runs[1]->flags, 0u);
    EXPECT_EQ(runs[2]->flags, ELEM_FLAG_ANCHOR);
    EXPECT_EQ(runs[3]->flags, 0u);
}

// ---- Images ---------------------------------------------------------------------

TEST_F(BuilderTest, ImageAttributes)
{
    Page page;
    Build(page, "<img>"
                "<img src=a.gif>"
                "<img src=b.gif width=0 height=50 align=LEFT alt=\"the b\" ismap>"
                "<img src=c.gif width=20 height=30 align=middle dock=bottom usemap=#m>"
                "<img src=d.gif hspace=99999 vspace=-5 border=1000 align=right>"
                "<img src=e.gif hspace=\"\" border=\"\" width=40>");
    EXPECT_EQ(Texts(page.doc), "<IMAGE>");
    auto images = OfType(page.doc, ELEM_IMAGE);
    ASSERT_EQ(images.size(), 5u);
    const Element &a = *images[0], &b = *images[1], &c = *images[2], &d = *images[3],
                  &e = *images[4];
    EXPECT_EQ(PoolText(page.doc, a.textOffset, a.textLength), "(Image)");
    EXPECT_EQ(a.align, ELEM_ALIGN_BOTTOM);
    EXPECT_EQ(a.border, 0);
    EXPECT_EQ(LinksOf(page.doc, &a).hSpace, 2);
    EXPECT_EQ(LinksOf(page.doc, &a).vSpace, 2);
    EXPECT_NE(LinksOf(page.doc, &a).image, nullptr);
    EXPECT_EQ(PoolText(page.doc, b.textOffset, b.textLength), "the b");
    EXPECT_EQ(b.align, ELEM_ALIGN_LEFT);
    EXPECT_EQ(b.flags, ELEM_FLAG_ISMAP);
    EXPECT_EQ(c.align, ELEM_DOCK_BOTTOM);
    EXPECT_EQ(c.flags, ELEM_FLAG_USEMAP);
    EXPECT_NE(LinksOf(page.doc, &c).imageMap, nullptr);
    EXPECT_EQ(LinksOf(page.doc, &d).hSpace, HTML_FIELD16_MAX);
    EXPECT_EQ(LinksOf(page.doc, &d).vSpace, 0);
    EXPECT_EQ(d.border, 255);
    EXPECT_EQ(LinksOf(page.doc, &e).hSpace, 0);
    EXPECT_EQ(e.border, 0);

    std::vector<std::string> expected = {  // element 0 is the page's first line break
        "image http://example.org/dir/a.gif 0x0 @2",
        "image http://example.org/dir/b.gif 0x0 @3",  // WIDTH=0: sized by the picture
        "map http://example.org/dir/page.html#m",
        "image http://example.org/dir/c.gif 20x30 @4",
        "image http://example.org/dir/d.gif 0x0 @5",
        "image http://example.org/dir/e.gif 0x0 @6",  // WIDTH alone is no hint
    };
    EXPECT_EQ(g_calls.log, expected);

    // Floating images, newest first.
    ASSERT_NE(page.doc->floats, nullptr);
    EXPECT_EQ(page.doc->floats->element, 5);
    ASSERT_NE(page.doc->floats->next, nullptr);
    EXPECT_EQ(page.doc->floats->next->element, 3);
    EXPECT_EQ(page.doc->floats->next->next, nullptr);

    ForgetImages(page.doc);
}

TEST_F(BuilderTest, LongAltTextIsCutToItsField)
{
    Page page;
    Build(page, "<img src=a.gif alt=\"" + std::string(1000, 'a') + "\">");
    auto images = OfType(page.doc, ELEM_IMAGE);
    ASSERT_EQ(images.size(), 1u);
    // The parser keeps at most SGML_VALUE_MAX characters of a value.
    EXPECT_EQ(images[0]->textLength, 1000);

    Page direct;
    HtmlBuilder *b = Direct(direct);
    ASSERT_NE(b, nullptr);
    const std::string alt(40000, 'a');
    int32_t index = HTML_AddImage(b, "x.gif", nullptr, nullptr, nullptr, 0, nullptr,
                                  alt.c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_EQ(direct.doc->elements[index].textLength, HTML_FIELD16_MAX);
    HTML_EndDocument(b);
}

TEST_F(BuilderTest, ImageFailsWhenTheElementArrayCannotGrow)
{
    Page page;
    HtmlBuilder *b = Direct(page);
    ASSERT_NE(b, nullptr);
    HTML_AddChar(b, 'w');
    while (page.doc->elementCount < page.doc->elementCapacity)
        HTML_AddElement(b, ELEM_BREAK);
    HTML_AnchorStart(b, "http://example.org/x", "name");
    const int32_t count = page.doc->elementCount;
    const Element before = page.doc->elements[count - 1];
    const int32_t poolBefore = page.doc->pool.length;
    g_calls.log.clear();

    MEM_FailAfter(0);
    EXPECT_EQ(HTML_AddImage(b, "i.gif", "10", "10", "left", 1, "#map", "alt", "3", "4", "5",
                            "top"),
              -1);
    HTML_AddChar(b, 'z');  // later text has nowhere to go and is lost
    EXPECT_EQ(HTML_AddElement(b, ELEM_BREAK), -1);
    MEM_FailAfter(-1);

    EXPECT_EQ(page.doc->elementCount, count);
    EXPECT_EQ(std::memcmp(&page.doc->elements[count - 1], &before, sizeof before), 0)
        << "the last element was written to";
    EXPECT_EQ(page.doc->pool.length, poolBefore);
    EXPECT_EQ(page.doc->floats, nullptr);
    EXPECT_TRUE(g_calls.log.empty());
    EXPECT_EQ(b->currentElement, count - 1);

    // Once memory is back the builder goes on where it was.
    int32_t index = HTML_AddImage(b, "i.gif", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(index, count);
    EXPECT_EQ(page.doc->elements[index].flags, ELEM_FLAG_ANCHOR | ELEM_FLAG_NAME);
    EXPECT_GT(page.doc->elementCapacity, count);
    HTML_EndDocument(b);
    Chain(page.doc);
    ForgetImages(page.doc);
}

TEST_F(BuilderTest, FloatNodeFailureIsReported)
{
    Page page;
    HtmlBuilder *b = Direct(page);
    ASSERT_NE(b, nullptr);
    g_calls.log.clear();
    // The element array has room and the image record is the first
    // allocation; only the float node fails.
    MEM_FailAfter(1);
    int32_t index = HTML_AddImage(b, "i.gif", nullptr, nullptr, "right", 0, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
    MEM_FailAfter(-1);
    ASSERT_GE(index, 0);
    EXPECT_EQ(page.doc->elements[index].align, ELEM_ALIGN_RIGHT);
    EXPECT_EQ(page.doc->floats, nullptr);
    ASSERT_FALSE(g_calls.log.empty());
    EXPECT_EQ(g_calls.log[0], "error 20055");
    HTML_EndDocument(b);
    ForgetImages(page.doc);
}

// ---- Forms, title, index ----------------------------------------------------------

TEST_F(BuilderTest, TextAreaLineEndsAreCrLf)
{
    struct Case {
        const char *body;
        const char *stored;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\n\nb", "a\r\n\r\nb"},
        {"a\r\n\r\nb", "a\r\n\r\nb"},
        {"  x  y ", "  x  y "},
    };
    for (const Case &c : cases) {
        g_calls = Calls{};
        Page page;
        Build(page, std::string("<form><textarea name=t>") + c.body + "</textarea>after</form>");
        EXPECT_EQ(Visible(g_calls.textArea.data(), static_cast<int>(g_calls.textArea.size())),
                  Visible(c.stored, static_cast<int>(std::strlen(c.stored))))
            << Visible(c.body, static_cast<int>(std::strlen(c.body)));
        EXPECT_EQ(Texts(page.doc), "after");
    }
}

TEST_F(BuilderTest, OptionTextAndOpenTextAreaClosedByTheNextElement)
{
    Page page;
    Build(page, "<select><option> \n first\n choice </select>"
                "<textarea>t<hr>");
    EXPECT_EQ(g_calls.option, "first choice ");
    // A text area still open when another element comes is closed first.
    auto at = std::find(g_calls.log.begin(), g_calls.log.end(), "close textarea");
    ASSERT_NE(at, g_calls.log.end());
    EXPECT_EQ(Texts(page.doc), "");
}

TEST_F(BuilderTest, IsIndexMakesItsForm)
{
    Page page;
    Build(page, "<isindex><isindex action=/search>");
    EXPECT_EQ(Describe(page.doc),
              "BR HR 'This is a searchable index.  Enter keyword(s): ' HR "
              "HR 'This is a searchable index.  Enter keyword(s): ' HR END");
    std::vector<std::string> expected = {
        "<FORM ACTION=http://example.org/dir/page.html METHOD=GET>",
        "<INPUT NAME=isindex TYPE=text>",
        "</FORM>",
        "<FORM ACTION=http://example.org/search METHOD=GET>",
        "<INPUT NAME=isindex TYPE=text>",
        "</FORM>",
    };
    EXPECT_EQ(g_calls.log, expected);
}

TEST_F(BuilderTest, TitleGoesToTheDocumentAndOnceToHistory)
{
    Page page;
    BuildOptions options;
    options.enterHistory = 1;
    Build(page, "<title>First &amp; best</title><title>Second</title>x", options);
    ASSERT_NE(page.doc->title, nullptr);
    EXPECT_STREQ(page.doc->title, "Second");
    ASSERT_EQ(g_calls.history.size(), 1u);
    EXPECT_EQ(g_calls.history[0], "http://example.org/dir/page.html First & best");

    Page quiet;
    g_calls.history.clear();
    Build(quiet, "<title>T</title>");
    EXPECT_TRUE(g_calls.history.empty());
}

// The history entry of a titled page has no login, as navigation's have none.
TEST_F(BuilderTest, TitleEntersHistoryWithoutTheLogin)
{
    Page page;
    page.doc = DOC_New("http://user:secret@example.org/private.html");
    ASSERT_NE(page.doc, nullptr);
    HtmlBuilder *builder = HTML_NewBuilder(nullptr, 1, nullptr);
    ASSERT_NE(builder, nullptr);
    HTML_BuilderSetDocument(builder, page.doc);
    HTML_SetTitle(builder, "Private");
    HTML_FreeBuilder(builder);
    EXPECT_EQ(g_calls.history, std::vector<std::string>{"http://example.org/private.html Private"});
    EXPECT_STREQ(page.doc->url, "http://user:secret@example.org/private.html");
}

// Cells are elements of their own between the table's elements; stray cell
// markup outside a table adds nothing.
TEST_F(BuilderTest, TableMarkupKeepsCellTextsApart)
{
    struct Case {
        const char *html;
        const char *elements;  // after the page's first line break
    } cases[] = {
        {"<table><tr><td>three<td>four</table>d", "T34 T36 'three' T37 T36 'four' T37 T35 'd' END"},
        {"<table><tr><td>a</td>\n<td>b</td></tr><tr><th> c <th> d</table>",
         "T34 T36 'a ' T37 T36 'b' T37 T36 CON 'c ' COFF T37 T36 CON 'd' COFF T37 T35 END"},
        {"x <td>y", "'x y' END"},
        {"<pre>x<td>y\n<td> z</pre>", "BR 'xy' BR ' z' BR END"},
    };
    for (const Case &c : cases) {
        Page page;
        Build(page, c.html);
        EXPECT_EQ(Describe(page.doc), std::string("BR ") + c.elements) << c.html;
    }
}

// ---- Document end, abort and the incremental reformat -----------------------------

TEST_F(BuilderTest, EndAndAbortCloseTheChain)
{
    Page done;
    Build(done, "a<p>b", {.window = kWindow});
    EXPECT_EQ(done.doc->complete, 1);
    EXPECT_EQ(done.doc->elements[done.doc->lastElement].type, ELEM_END);
    Chain(done.doc);

    g_calls.log.clear();
    Page aborted;
    Build(aborted, "a<p>b", {.window = kWindow, .abort = true});
    EXPECT_EQ(aborted.doc->complete, 0);
    EXPECT_EQ(aborted.doc->elements[aborted.doc->lastElement].type, ELEM_END);
    EXPECT_EQ(g_calls.log.back(), "reformat");
    Chain(aborted.doc);
}

// A page whose fragment target sits in the middle of many blocks.
std::string LongPage(const char *name)
{
    std::string html;
    for (int i = 0; i < 200; ++i) {
        html += "<p>paragraph " + std::to_string(i);
        if (i == 100 && name)
            html += std::string(" <a name=") + name + ">target</a>";
    }
    return html;
}

int Count(const std::vector<std::string> &log, const std::string &what)
{
    int n = 0;
    for (const std::string &line : log)
        n += line == what || line.rfind(what + " ", 0) == 0;
    return n;
}

TEST_F(BuilderTest, WithoutFragmentEveryBlockReformats)
{
    Page page;
    const std::string html = LongPage(nullptr);
    Build(page, html, {.block = 256, .window = kWindow});
    const int blocks = static_cast<int>((html.size() + 255) / 256);
    EXPECT_EQ(Count(g_calls.log, "reformat"), blocks + 1);
    EXPECT_EQ(Count(g_calls.log, "busy"), blocks + 1);
    EXPECT_EQ(Count(g_calls.log, "scroll"), 0);

    g_calls = Calls{};
    g_calls.reformatHandling = 0;
    Page off;
    Build(off, html, {.block = 256, .window = kWindow});
    EXPECT_TRUE(g_calls.log.empty());
}

TEST_F(BuilderTest, MissingFragmentIsLaidOutBlockByBlock)
{
    Page page;
    BuildOptions options;
    options.fragment = "nowhere";
    options.block = 256;
    options.window = kWindow;
    Build(page, LongPage("elsewhere"), options);
    // Laid out block by block as a page without a fragment, and never scrolled.
    ASSERT_GT(g_calls.log.size(), 2u);
    for (size_t i = 0; i < g_calls.log.size(); ++i)
        EXPECT_EQ(g_calls.log[i], i % 2 ? "reformat" : "busy") << "call " << i;
    EXPECT_EQ(Count(g_calls.log, "scroll"), 0);
}

TEST_F(BuilderTest, FragmentScrollRetriesWithoutLayingOutFromTheTop)
{
    g_calls.scrollAnswers = {0, 0};  // clamped twice, then reached
    TestPage page;
    ASSERT_TRUE(TESTPAGE_Open(&page, {.url = "http://example.org/dir/page.html#frag",
                                      .window = kWindow}));
    Document *doc = page.document;
    const std::string html = LongPage("frag");
    std::vector<int32_t> validLines;
    for (size_t at = 0; at < html.size(); at += 256) {
        doc->lastValidLine = 7;  // as if layout had got that far
        size_t n = html.size() - at < 256 ? html.size() - at : 256;
        TESTPAGE_Put(&page, html.data() + at, n);
        validLines.push_back(doc->lastValidLine);
    }
    TESTPAGE_End(&page);

    for (int32_t line : validLines)
        EXPECT_EQ(line, 7) << "a block made layout start again from the top";
    // Three scroll attempts, each after a reformat; then the level is lowered
    // and the fragment is done with.
    ASSERT_EQ(Count(g_calls.log, "scroll"), 3);
    int32_t target32 = -1;
    for (int32_t i : Chain(doc))
        if (doc->elements[i].flags & ELEM_FLAG_NAME)
            target32 = i;
    // Before the target arrives the page is laid out as one without a
    // fragment; the first scroll follows a reformat.
    size_t first = 0;
    while (first < g_calls.log.size() && g_calls.log[first].rfind("scroll", 0) != 0)
        ++first;
    ASSERT_GT(first, 0u);
    ASSERT_LT(first, g_calls.log.size());
    EXPECT_EQ(g_calls.log[first - 1], "reformat");
    EXPECT_EQ(g_calls.log[first], "scroll " + std::to_string(target32));
    size_t reached = 0;
    for (size_t i = 0; i < g_calls.log.size(); ++i)
        if (g_calls.log[i].rfind("scroll", 0) == 0)
            reached = i;
    ASSERT_LT(reached + 1, g_calls.log.size());
    EXPECT_EQ(g_calls.log[reached + 1], "busy");
    TESTPAGE_Close(&page);
}

TEST_F(BuilderTest, FragmentAsLastElementWaitsForMore)
{
    Page page;
    HtmlBuilder *b = Direct(page, "end");
    ASSERT_NE(b, nullptr);
    b->window = kWindow;
    HTML_AddChar(b, 'a');
    HTML_AnchorStart(b, nullptr, "end");
    HTML_AddChar(b, 'b');
    HTML_ScrollToFragment(b);  // the named run is the last element: wait
    EXPECT_TRUE(g_calls.log.empty());
    HTML_AddLineBreak(b);
    HTML_ScrollToFragment(b);
    std::vector<std::string> expected = {"reformat", "scroll 1", "busy"};
    EXPECT_EQ(g_calls.log, expected);
    EXPECT_EQ(b->pendingFragment, nullptr);
    HTML_EndDocument(b);
}

TEST_F(BuilderTest, FragmentFoundOnlyAtTheEnd)
{
    Page page;
    BuildOptions options;
    options.fragment = "last";
    options.window = kWindow;
    Build(page, "x <a name=last>there</a>", options);
    std::vector<std::string> expected = {"busy", "reformat", "scroll 2"};
    EXPECT_EQ(g_calls.log, expected);
}

// ---- Robustness -------------------------------------------------------------------

TEST_F(BuilderTest, SameDocumentWhateverTheBlockSize)
{
    const std::string html =
        "<title>t</title><h1>Head</h1><p>Some <b>bold</b> &amp; <a href=x>link</a>."
        "<pre>line 1\n\tline 2\r\n</pre><ul><li>one<li>two</ul><dl><dt>t<dd>d</dl>"
        "<img src=a.gif alt=A><hr width=50%><font size=+1 color=#123456>f</font>";
    Page whole;
    Build(whole, html);
    const std::string expected = Describe(whole.doc);
    for (size_t block : {1u, 2u, 3u, 7u, 64u}) {
        Page split;
        Build(split, html, {.block = block});
        EXPECT_EQ(Describe(split.doc), expected) << "block " << block;
        ForgetImages(split.doc);
    }
    ForgetImages(whole.doc);
}

TEST_F(BuilderTest, RunningOutOfMemoryAnywhereLeavesAConsistentDocument)
{
    HTML_SetBuilderHooks(nullptr);  // nothing that pretends to hold memory
    DOC_SetHooks(nullptr);
    std::string html = "<title>t</title><body bgcolor=#fff>";
    for (int i = 0; i < 300; ++i)
        html += "<p align=center>text <a href=l" + std::to_string(i) + " name=n" +
                std::to_string(i) + ">link</a><img src=i.gif align=left><ul><li>x</ul>";
    for (long budget = 0; budget < 400; budget += 7) {
        TestPage page;
        if (!TESTPAGE_Open(&page, {.url = "http://example.org/#n150", .enterHistory = 1}))
            continue;
        MEM_FailAfter(budget);
        TESTPAGE_Put(&page, html.data(), html.size(), 512);
        TESTPAGE_End(&page);
        MEM_FailAfter(-1);
        const Document *doc = page.document;
        Chain(doc);
        for (int32_t i = 0; i < doc->elementCount; ++i) {
            const Element &e = doc->elements[i];
            ASSERT_LE(e.textOffset + e.textLength, doc->pool.length) << budget;
            ASSERT_LE(e.anchorOffset + e.anchorLength, doc->pool.length) << budget;
            ASSERT_LE(e.nameOffset + e.nameLength, doc->pool.length) << budget;
        }
        TESTPAGE_Close(&page);
    }
}

}  // namespace
