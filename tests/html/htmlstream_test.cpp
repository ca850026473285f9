/*
 * Feeds HTML through the SGML parser and the HTML stream and checks the document that comes out:
 * its element chain, title, source copy and the calls made on the way. SetUp installs hooks that
 * stand in for the builder's creation, image maps, images, forms and error reports, and they write
 * what they see to the global g_seen. Load() passes a page in blocks, ends the parser and returns
 * g_seen.doc, which Describe, Runs and Anchors turn into strings to compare. The test owns that
 * document and has to free it and clear the pointer before another load, since the next builder
 * overwrites it; TearDown frees only the last one. Some tests call the stream's own routines
 * without a parser, and others make allocations fail.
 */
#include "html/htmlstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/sgml.h"
#include "net/mime.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

const char kUrl[] = "http://example.org/dir/page.html";

// ---- What the hooks saw ---------------------------------------------------------

struct Seen {
    std::vector<std::string> log;  // errors, maps, images, forms, reformats
    Document *doc = nullptr;       // the document the last builder made
    int created = 0;
    // Builders given back through the discard hook. After a failed creation this must equal the
    // number created.
    int discarded = 0;
    // When set, CreateBuilder returns null, as if no builder could be had.
    bool refuseBuilder = false;
    int enterHistory = 0;                // of the builders made
    std::vector<std::string> captions;   // the document's title at each caption update
    std::vector<std::string> history;    // the titles entered in the global history
};
Seen g_seen;

int g_windowRecord;
// A window handle with a unique address that is not null. The hooks here pass it on or compare it
// and never look behind it.
BrowserWindow *const kWindow = reinterpret_cast<BrowserWindow *>(&g_windowRecord);

// Stands in for the browser's builder creation: makes a document for the request's current
// address, joins it to a new builder and records it in g_seen. It returns null on failure, with
// nothing of its own left over.
HtmlBuilder *CreateBuilder(BrowserWindow *window, Request *request, StructuredStream *,
                           ByteBuffer *source)
{
    if (g_seen.refuseBuilder)
        return nullptr;
    const char *url = request && request->target ? request->target->currentUrl : nullptr;
    Document *doc = DOC_New(url);
    if (!doc)
        return nullptr;
    HtmlBuilder *b = HTML_NewBuilder(window, g_seen.enterHistory, nullptr);
    if (!b) {
        // The builder failed, so the document made just before must go too, contents first and
        // then the record.
        DOC_Destroy(nullptr, doc);
        MEM_Free(doc);
        return nullptr;
    }
    // The source buffer is attached only when nothing more can fail. On a null result the document
    // has therefore not touched it.
    doc->source = source;
    HTML_BuilderSetDocument(b, doc);
    g_seen.doc = doc;
    ++g_seen.created;
    return b;
}

// Frees the document's contents and then its record; null is accepted, so it can be called after a
// test has already cleared g_seen.doc.
void FreeDocument(Document *doc)
{
    if (!doc)
        return;
    DOC_Destroy(nullptr, doc);
    MEM_Free(doc);
}

void DiscardBuilder(HtmlBuilder *b)
{
    ++g_seen.discarded;
    // Read before the builder is freed, because the pointer lives in the builder.
    Document *doc = b->document;
    HTML_FreeBuilder(b);
    EXPECT_EQ(doc, g_seen.doc);
    FreeDocument(doc);
    // Cleared so that TearDown does not free the document a second time.
    g_seen.doc = nullptr;
}

// Keeps a missing string apart from an empty one in the log.
std::string Text(const char *s)
{
    return s ? s : "(none)";
}

// A made-up handle that points to no object. AddArea checks that the value returned by OpenMap
// comes back to it unchanged.
MapLoad *const kMap = reinterpret_cast<MapLoad *>(static_cast<uintptr_t>(0x3000));

MapLoad *OpenMap(const char *name, const char *mapFileUrl, const char *baseUrl)
{
    g_seen.log.push_back("open " + Text(name) + " " + Text(mapFileUrl) + " " + Text(baseUrl));
    return kMap;
}

void AddArea(MapLoad *map, const char *coords, const char *href, int nohref, const char *shape)
{
    EXPECT_EQ(map, kMap);
    g_seen.log.push_back("area " + Text(coords) + " " + Text(href) + " " +
                         std::to_string(nohref) + " " + Text(shape));
}

void CloseMap(MapLoad *)
{
    g_seen.log.push_back("close map");
}

void AbortMap(MapLoad *)
{
    g_seen.log.push_back("abort map");
}

// Installed both as the builder's and as the parser's error reporter, so errors from either appear
// in one log as "error" and the number.
void Report(BrowserWindow *, int id)
{
    g_seen.log.push_back("error " + std::to_string(id));
}

void Reformat(BrowserWindow *)
{
    g_seen.log.push_back("reformat");
}

ImageInfo *GetImage(const char *url, int, int, Document *, int32_t)
{
    g_seen.log.push_back("image " + Text(url));
    // No image is supplied; only the address asked for matters to these tests.
    return nullptr;
}

ImageMap *GetImageMap(const char *url)
{
    g_seen.log.push_back("usemap " + Text(url));
    return nullptr;
}

// Writes a line only when the attribute is marked present, so a form without ACTION leaves no
// trace unless the stream supplied one. Both arrays are indexed by the element's own attribute
// numbers.
void FormStart(HtmlBuilder *, int element, const int *present, const char *const *values)
{
    if (element == HTML_FORM && present[HTML_FORM_ACTION])
        g_seen.log.push_back("form " + Text(values[HTML_FORM_ACTION]));
    if (element == HTML_INPUT && present[HTML_INPUT_VALUE])
        g_seen.log.push_back("input " + Text(values[HTML_INPUT_VALUE]));
}

// A stream standing in for the Request's sink.
struct Sink {
    // Must stay the first member, since SinkFree and SinkAbort cast the Stream pointer back to a
    // Sink.
    Stream stream;
    int freed = 0;
    // The code of each abort in order, so that a second abort would show.
    std::vector<int> aborts;
};

void SinkFree(Stream *s)
{
    reinterpret_cast<Sink *>(s)->freed++;
}

void SinkAbort(Stream *s, int code)
{
    reinterpret_cast<Sink *>(s)->aborts.push_back(code);
}

// Only freeing and aborting are provided. The sink takes no data: the HTML stream may end it but
// not write to it.
const StreamClass kSinkClass = {"Sink", nullptr, nullptr, nullptr, SinkFree, SinkAbort,
                                nullptr, nullptr, nullptr};

// ---- Reading the document back -------------------------------------------------------

std::string Visible(const char *bytes, int length)
{
    // Writes bytes outside 32 to 126 as \x and two hex digits, so that a bullet byte shows as \x95
    // and failures stay readable.
    std::string out;
    for (int i = 0; i < length; ++i) {
        // Without this cast a byte such as 0x95 could become negative and print as more than two
        // digits.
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

// Follows the next links from element 0 to -1 and returns the indexes in page order. An index
// outside the array, or more steps than there are elements, as in a loop, is recorded as a failure
// and ends the walk.
std::vector<int32_t> Chain(const Document *d)
{
    std::vector<int32_t> order;
    for (int32_t i = d->elementCount > 0 ? 0 : -1; i >= 0; i = d->elements[i].next) {
        if (i >= d->elementCount || order.size() > static_cast<size_t>(d->elementCount)) {
            ADD_FAILURE() << "broken element chain";
            break;
        }
        order.push_back(i);
    }
    return order;
}

// Text runs as 'text'/style; the structure elements by short names.
std::string Describe(const Document *d)
{
    std::string out;
    for (int32_t i : Chain(d)) {
        const Element &e = d->elements[i];
        if (!out.empty())
            out += ' ';
        switch (e.type) {
        case ELEM_END: out += "END"; break;
        case ELEM_TEXT:
            out += "'" + Visible(d->pool.data + e.textOffset, e.textLength) + "'/" +
                   std::to_string(e.style);
            break;
        case ELEM_BREAK: out += "BR"; break;
        // The count is part of the element, so it is shown: SP1 is a space element with count 1.
        case ELEM_SPACE: out += "SP" + std::to_string(e.count); break;
        case ELEM_RULE: out += "HR"; break;
        case ELEM_IMAGE: out += "IMG"; break;
        case ELEM_LIST_ON: out += "LON"; break;
        case ELEM_LIST_OFF: out += "LOFF"; break;
        case ELEM_ITEM: out += "LI"; break;
        case ELEM_ITEM_END: out += "LIE"; break;
        case ELEM_INDENT: out += "IN"; break;
        case ELEM_OUTDENT: out += "OUT"; break;
        // An element type without a short name shows as its number, so an unexpected one still
        // makes the comparison fail.
        default: out += "T" + std::to_string(e.type); break;
        }
    }
    return out;
}

// Text runs only, as text/style, joined by '|'.
std::string Runs(const Document *d)
{
    std::string out;
    for (int32_t i : Chain(d)) {
        const Element &e = d->elements[i];
        // Breaks and other structure are passed over, so two runs next to each other here may have
        // elements between them in the page.
        if (e.type != ELEM_TEXT)
            continue;
        if (!out.empty())
            out += '|';
        out += Visible(d->pool.data + e.textOffset, e.textLength) + "/" + std::to_string(e.style);
    }
    return out;
}

// The HREFs of the anchors, in order, each once.
std::vector<std::string> Anchors(const Document *d)
{
    std::vector<std::string> out;
    // One link can cover several elements that share the same anchor text in the pool. Comparing
    // with the last offset lists it once; -1 matches no real offset.
    int32_t lastOffset = -1;
    for (int32_t i : Chain(d)) {
        const Element &e = d->elements[i];
        if (!(e.flags & ELEM_FLAG_ANCHOR) || e.anchorOffset == lastOffset)
            continue;
        lastOffset = e.anchorOffset;
        out.emplace_back(d->pool.data + e.anchorOffset, static_cast<size_t>(e.anchorLength));
    }
    return out;
}

// ---- Loading --------------------------------------------------------------------------

class HtmlStreamTest : public ::testing::Test {
protected:
    Request *request = nullptr;

    void SetUp() override
    {
        // The previous test's document was freed in its TearDown, so overwriting the pointer loses
        // nothing.
        g_seen = Seen{};
        HtmlStreamHooks hooks = {};
        hooks.createBuilder = CreateBuilder;
        hooks.discardBuilder = DiscardBuilder;
        hooks.openMap = OpenMap;
        hooks.addArea = AddArea;
        hooks.closeMap = CloseMap;
        hooks.abortMap = AbortMap;
        HTML_SetStreamHooks(&hooks);
        HtmlBuilderHooks builder = {};
        builder.reportError = Report;
        builder.reformat = Reformat;
        builder.getImage = GetImage;
        builder.getImageMap = GetImageMap;
        builder.formStart = FormStart;
        HTML_SetBuilderHooks(&builder);
        // The parser has an error reporter apart from the builder's; both must be set for the log
        // to be complete.
        SgmlHost host = {};
        host.reportError = Report;
        SGML_SetHost(&host);

        request = REQ_New();
        ASSERT_NE(request, nullptr);
        request->target = REQ_NewLoadTarget(kUrl);
        ASSERT_NE(request->target, nullptr);
    }

    void TearDown() override
    {
        // Comes first, so that a test which stopped with failures switched on still gets a normal
        // cleanup.
        MEM_FailAfter(-1);
        FreeDocument(g_seen.doc);
        g_seen.doc = nullptr;
        // The load target is freed separately from the request that points to it.
        REQ_FreeLoadTarget(request->target);
        REQ_Free(request);
        // The hooks are global. Left in place, they would go on writing to g_seen from other tests
        // of the same program.
        HTML_SetStreamHooks(nullptr);
        HTML_SetBuilderHooks(nullptr);
        SGML_SetHost(nullptr);
    }

    // Creates the parser with the HTML stream behind it, as for a page shown in a window. It
    // returns null if any part of that fails, and the sink then remains the caller's.
    Stream *Present(Stream *sink = nullptr)
    {
        return HTML_Present(kWindow, request, nullptr, ATOM_Get("text/html"),
                            ATOM_Get("www/present"), sink);
    }

    // The page through the parser in blocks of `block` bytes (0: one block).
    const Document *Load(const std::string &html, size_t block = 0, Stream *sink = nullptr)
    {
        Stream *parser = Present(sink);
        EXPECT_NE(parser, nullptr);
        if (!parser)
            return nullptr;
        // Never zero, even for an empty page, so the loop below would advance whatever the input.
        const size_t step = block ? block : (html.empty() ? 1 : html.size());
        for (size_t at = 0; at < html.size(); at += step) {
            // The last block takes only what is left: 10 bytes in steps of 3 go as 3, 3, 3 and 1.
            const size_t n = html.size() - at < step ? html.size() - at : step;
            SGML_PutBlock(parser, html.data() + at, static_cast<int>(n));
        }
        // Ending the parser also ends the stream and completes the document. The document outlives
        // both, which is why it can be returned.
        SGML_Free(parser);
        return g_seen.doc;
    }

    // Makes the HTML stream without a parser, so that tests can call its routines in orders a
    // parser would not produce and look at its fields. The caller ends it through the class's free
    // routine.
    HtmlStream *NewStream()
    {
        StructuredStream *target = HTML_NewStream(kWindow, request, nullptr, 0, 0, nullptr);
        EXPECT_NE(target, nullptr);
        return reinterpret_cast<HtmlStream *>(target);
    }

    // Matches whole entries, so "error 20055" is not found inside a longer line.
    bool Logged(const std::string &entry) const
    {
        for (const std::string &e : g_seen.log)
            if (e == entry)
                return true;
        return false;
    }
};

// ---- Whole pages -------------------------------------------------------------------------

TEST_F(HtmlStreamTest, SmallPageBecomesItsDocument)
{
    const std::string page =
        "<HTML><HEAD><TITLE>Small\npage</TITLE></HEAD>\n"
        "<BODY><H1>Head</H1>\n<P>Some <B>bold</B> text.\n"
        "<UL><LI>one<LI>two</UL>\n<HR>\n<PRE>a\n b</PRE>end</BODY></HTML>\n";
    const Document *d = Load(page);
    ASSERT_NE(d, nullptr);
    // The style number follows the slash. PRE keeps its line end as a break and its leading blank,
    // while the newline after the closing HTML tag collapses to the blank in 'end '.
    EXPECT_EQ(Describe(d),
              "BR "                                    // the start asks style 0
              "BR SP1 'Head'/1 BR SP1 "                // H1 in its own style
              "SP1 'Some '/0 'bold'/0 ' text. '/0 "    // P and character flags
              "BR LON BR '\\x95'/0 LI 'one'/0 BR LIE '\\x95'/0 LI 'two'/0 LIE BR LOFF "
              "HR BR 'a'/11 BR ' b'/11 BR 'end '/0 END");
    EXPECT_STREQ(d->title, "Small page");
    EXPECT_TRUE(d->complete);
    ASSERT_NE(d->source, nullptr);
    // The source has to be the page byte for byte, with the newline that the title shows as a
    // blank still in it.
    EXPECT_EQ(std::string(d->source->data, static_cast<size_t>(d->source->length)), page);
    EXPECT_EQ(g_seen.discarded, 0);
}

TEST_F(HtmlStreamTest, SameDocumentWhateverTheBlockSize)
{
    const std::string page =
        "<TITLE>T &amp; U</TITLE><H2>x</H2><BLOCKQUOTE>q <I>i</I></BLOCKQUOTE>"
        "<PRE>p\tq\n</PRE><A HREF=\"a.html\">link</A>";
    // The page read in one block is the reference. Its document is freed at once, because the next
    // load replaces the pointer.
    const std::string whole = Describe(Load(page));
    FreeDocument(g_seen.doc);
    g_seen.doc = nullptr;
    // Blocks this small cut through tags, attribute values and the &amp; reference, so the parser
    // has to carry its state from one block to the next.
    for (size_t block : {1u, 3u, 7u}) {
        EXPECT_EQ(Describe(Load(page, block)), whole) << "block " << block;
        EXPECT_STREQ(g_seen.doc->title, "T & U");
        FreeDocument(g_seen.doc);
        g_seen.doc = nullptr;
    }
}

TEST_F(HtmlStreamTest, TextRunsBuildWhatCharactersBuild)
{
    // Fed a byte at a time every text run is one character; in one block the
    // runs are long.  Both must build the same: a pending style before its
    // first visible text, CR in collapsing text, the title, comments and
    // literal text are the cases a long run must still take byte by byte.
    const std::string page =
        "<TITLE>a\r\nb</TITLE>one\r\ntwo <B>  \r bold</B> <!-- c\r --> x\r"
        "<PRE>p\r\nq\r</PRE><XMP>x <b> y\r</XMP><H3>  head\rline </H3>tail";
    const std::string whole = Describe(Load(page));
    // CR and LF each become a blank in a title, hence two blanks here.
    EXPECT_STREQ(g_seen.doc->title, "a  b");
    FreeDocument(g_seen.doc);
    g_seen.doc = nullptr;
    EXPECT_EQ(Describe(Load(page, 1)), whole);
}

// ---- Pages in UTF-8 ----------------------------------------------------------------------------

TEST_F(HtmlStreamTest, Utf8PagesAreReadIntoTheSingleByteSet)
{
    struct Case {
        const char *charset;  // of the response; NULL: the default
        const char *html;
        const char *runs;
    } cases[] = {
        // Latin-1 letters keep their byte, the typographic extras take
        // theirs, the rest is '?'.
        {"utf-8", "\xC2\xA9 1996 \xC2\xB6 \xE2\x80\x99q\xE2\x80\x9D \xE2\x82\xAC\xE2\x80\x93"
                  "\xE2\x80\xA6\xE2\x80\xA2\xE2\x84\xA2",
         "\\xA9 1996 \\xB6 \\x92q\\x94 \\x80\\x96\\x85\\x95\\x99/0"},
        {"UTF8", "a\xF0\x9F\x98\x80" "b\xC2\x85" "c\xD0\xAF", "a?b?c?/0"},
        // Invalid bytes are '?' each; what follows them is read afresh.
        {"utf-8", "a\xC3<B>b</B>\xE2\x82" "c\x80\xFF\xC0\xAF", "a?/0|b/0|??c???" "?/0"},
        {"utf-8", "\xED\xA0\x80|\xE0\x80\x80|\xF4\x90\x80\x80|\xF8", "???|???|????|?/0"},
        {"utf-8", "end\xE2\x82", "end?" "?/0"},
        // References still give the single-byte set.
        {"utf-8", "&copy;&#169;\xC2\xA9", "\\xA9\\xA9\\xA9/0"},
        {"utf-8", "&#8212;\xE2\x80\x94&#8201;\xE2\x80\x89", "\\x97\\x97?" "?/0"},
        // Declared by META, for the text after it.
        {nullptr, "\xC2\xA9<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">"
                  "\xC2\xA9",
         "\\xC2\\xA9\\xA9/0"},
        {nullptr, "<meta charset=\"UTF-8\">\xC2\xB6", "\\xB6/0"},
        {nullptr, "<meta http-equiv=content-type content='text/html;charset = \"utf8\"'>\xC2\xB6",
         "\\xB6/0"},
        // Anything else leaves the bytes as they are.
        {nullptr, "\xC2\xA9\xE2\x80\x99", "\\xC2\\xA9\\xE2\\x80\\x99/0"},
        {"iso-8859-1", "\xC2\xA9", "\\xC2\\xA9/0"},
        {nullptr, "<meta charset=iso-8859-1>\xC2\xA9", "\\xC2\\xA9/0"},
        {nullptr, "<meta name=x content=\"charset=utf-8\">\xC2\xA9", "\\xC2\\xA9/0"},
        {nullptr, "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8x\">\xC2\xA9",
         "\\xC2\\xA9/0"},
        {"utf-8", "<meta charset=iso-8859-1>\xC2\xA9", "\\xA9/0"},
    };
    for (const Case &c : cases) {
        // Set for each case, since the request is shared by all of them and would otherwise keep
        // the character set of the case before.
        request->charset = c.charset ? ATOM_Get(c.charset) : ATOM_Get("iso-8859-1");
        const Document *d = Load(c.html);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Runs(d), c.runs) << c.html;
        // The source stays as received.
        ASSERT_NE(d->source, nullptr);
        // Decoding happens on the way to the document only; the stored source still holds the
        // UTF-8 bytes.
        EXPECT_EQ(std::string(d->source->data, static_cast<size_t>(d->source->length)), c.html);
        FreeDocument(g_seen.doc);
        g_seen.doc = nullptr;
    }
}

TEST_F(HtmlStreamTest, Utf8CharactersSplitAnywhereDecodeAlike)
{
    request->charset = ATOM_Get("utf-8");
    // The page puts multi-byte characters into a title, plain text, an attribute value and
    // preformatted text, with one unfinished sequence right before a tag.
    const std::string page =
        "<TITLE>\xC2\xA9 t\xE2\x80\x99s</TITLE><P>x\xC2\xA9y\xE2\x80\x9Cz\xF0\x9F\x98\x80w"
        "\xE2\x82<B>b</B><INPUT VALUE=\"\xE2\x80\x9Cv\xC2\xB6\xC3\"><PRE>\xE2\x82\xAC\rp</PRE>";
    const std::string whole = Describe(Load(page));
    // A lead byte C2 left in the output would mean that a character had passed through undecoded.
    EXPECT_EQ(whole.find("\\xC2"), std::string::npos) << whole;
    EXPECT_STREQ(g_seen.doc->title, "\xA9 t\x92s");
    // The quotation mark becomes 0x93, C2 B6 becomes B6, and the lone C3 before the closing quote
    // becomes a question mark.
    EXPECT_TRUE(Logged("input \x93v\xB6?"));
    FreeDocument(g_seen.doc);
    g_seen.doc = nullptr;
    // Two blocks cut at every byte, and a byte at a time.
    for (size_t cut = 1; cut < page.size(); ++cut) {
        Stream *parser = Present();
        ASSERT_NE(parser, nullptr);
        SGML_PutBlock(parser, page.data(), static_cast<int>(cut));
        SGML_PutBlock(parser, page.data() + cut, static_cast<int>(page.size() - cut));
        SGML_Free(parser);
        EXPECT_EQ(Describe(g_seen.doc), whole) << "cut at " << cut;
        EXPECT_STREQ(g_seen.doc->title, "\xA9 t\x92s");
        FreeDocument(g_seen.doc);
        g_seen.doc = nullptr;
    }
    // The log still holds the same line from the earlier loads; without clearing it the last check
    // could pass on old entries.
    g_seen.log.clear();
    EXPECT_EQ(Describe(Load(page, 1)), whole);
    EXPECT_TRUE(Logged("input \x93v\xB6?"));
}

TEST_F(HtmlStreamTest, UndeclaredAttributeValuesStayAsTheyCame)
{
    // The request keeps its default character set and the page names none, so nothing allows the
    // value to be decoded.
    Load("<INPUT VALUE=\"\xE2\x80\x9Cv\xC2\xB6\">");
    EXPECT_TRUE(Logged("input \xE2\x80\x9Cv\xC2\xB6"));
}

// ---- Styles -----------------------------------------------------------------------------------

TEST_F(HtmlStreamTest, StylesApplyAtTheNextVisibleText)
{
    // Each case gives a page and the text runs expected from it, with the style number of each run
    // after the slash.
    struct Case {
        const char *html;
        const char *runs;
    } cases[] = {
        // Blanks after the start tag are dropped; the heading style comes
        // with the first letter and style 0 again after the end tag.
        {"<H1>  \n Head</H1>   tail", "Head/1|tail/0"},
        {"<ADDRESS>a</ADDRESS>b", "a/12|b/0"},
        // The enclosing element's style returns.
        {"<BLOCKQUOTE>q<H3>h</H3>r</BLOCKQUOTE>s", "q/13|h/3|r/13|s/0"},
        // An empty heading changes nothing visible in between.
        {"x<H1> </H1>y", "x/0|y/0"},
        // A flushing tag applies the style before its operation.
        {"<H2><B>b</B></H2>", "b/2"},
    };
    for (const Case &c : cases) {
        const Document *d = Load(c.html);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Runs(d), c.runs) << c.html;
        FreeDocument(g_seen.doc);
        g_seen.doc = nullptr;
    }
}

TEST_F(HtmlStreamTest, PreformattedLineEndsSurviveInnerElements)
{
    // Line ends arrive as single CRs after line-end conversion; inside CODE
    // or A within PRE they must still break the line.
    const Document *d = Load("<PRE><CODE>a\rb</CODE>\r<A HREF=x>c\rd</A></PRE>");
    ASSERT_NE(d, nullptr);
    // Each of the three CRs gives one break between two letters, whether it stands inside CODE,
    // between the elements or inside the link.
    EXPECT_EQ(Describe(d), "BR BR 'a'/11 BR 'b'/11 BR 'c'/11 BR 'd'/11 BR END");
}

TEST_F(HtmlStreamTest, DeepNestingRecordsTheFirstSixtyThree)
{
    // The quotation and 69 Q elements make 70 open elements. 63 are recorded and 7 only counted.
    // Of the 69 end tags, 7 use up the count and 62 take away the recorded Qs, which leaves the
    // quotation open for y.
    std::string page = "<BLOCKQUOTE>";
    for (int i = 0; i < 69; ++i)
        page += "<Q>";
    page += "x";
    for (int i = 0; i < 69; ++i)
        page += "</Q>";
    page += "y</BLOCKQUOTE>z";
    const Document *d = Load(page);
    ASSERT_NE(d, nullptr);
    // Had the unrecorded ends popped recorded entries, y would lose 13.
    EXPECT_EQ(Runs(d), "xy/13|z/0");
}

TEST_F(HtmlStreamTest, UnmatchedEndTagsNeverPopTheBase)
{
    HtmlStream *s = NewStream();
    ASSERT_NE(s, nullptr);
    StructuredStream *t = &s->base;
    const StructuredClass *c = t->structuredClass;
    // No attribute is present, and the value pointers are all null to match.
    const int none[DTD_MAX_ATTRIBUTES] = {};
    const char *const noValues[DTD_MAX_ATTRIBUTES] = {};

    c->startElement(t, HTML_BLOCKQUOTE, none, noValues);
    for (int i = 0; i < 69; ++i)
        c->startElement(t, HTML_Q, none, noValues);
    c->startElement(t, HTML_B, none, noValues);   // unstacked: not recorded
    c->startElement(t, HTML_BR, none, noValues);  // empty: not recorded
    // 70 elements were opened, of which 63 fit on the stack and 7 are only counted. Had B or BR
    // been recorded too, the count would be higher.
    EXPECT_EQ(s->top - s->stack, HTML_OPEN_MAX);
    EXPECT_EQ(s->unrecorded, 7);
    EXPECT_EQ(s->top->element, HTML_Q);

    for (int i = 0; i < 69; ++i)
        c->endElement(t, HTML_Q);
    // One step above the base is the quotation: the surplus ends used up the count before any
    // recorded entry was taken away.
    EXPECT_EQ(s->top - s->stack, 1);
    EXPECT_EQ(s->top->element, HTML_BLOCKQUOTE);
    // Returning to the quotation must also ask for its style again, not just restore the stack.
    EXPECT_EQ(s->askedStyle, HTML_SLOT_BLOCKQUOTE);

    c->endElement(t, HTML_BLOCKQUOTE);
    // Five ends with nothing open. The stack must stay at its base entry, whose element is -1,
    // instead of moving below the array.
    for (int i = 0; i < 5; ++i)
        c->endElement(t, HTML_Q);  // written by a caller without starts
    EXPECT_EQ(s->top, s->stack);
    EXPECT_EQ(s->top->element, -1);
    EXPECT_EQ(s->askedStyle, HTML_SLOT_NORMAL);
    c->putString(t, "after");
    // Ends the stream only; the document stays in g_seen and can be read afterwards.
    c->free(t);
    EXPECT_EQ(Runs(g_seen.doc), "after/0");
}

TEST_F(HtmlStreamTest, TextWrittenInsideAScriptIsDropped)
{
    HtmlStream *s = NewStream();
    ASSERT_NE(s, nullptr);
    StructuredStream *t = &s->base;
    const StructuredClass *c = t->structuredClass;
    const int none[DTD_MAX_ATTRIBUTES] = {};
    const char *const noValues[DTD_MAX_ATTRIBUTES] = {};
    c->putString(t, "a");
    c->startElement(t, HTML_SCRIPT, none, noValues);
    // Text can reach the stream by three routines, as a string, a character or a block, and each
    // of them has to drop it here.
    c->putString(t, "code");
    c->putCharacter(t, 'x');
    c->putBlock(t, "more", 4);
    c->endElement(t, HTML_SCRIPT);
    c->startElement(t, HTML_STYLE, none, noValues);
    c->putString(t, "p {}");
    c->endElement(t, HTML_STYLE);
    c->putString(t, "b");
    c->free(t);
    // The two letters form one run, so neither the script nor the style sheet left an element
    // between them.
    EXPECT_EQ(Runs(g_seen.doc), "ab/0");
}

// ---- Titles and addresses ---------------------------------------------------------------

TEST_F(HtmlStreamTest, TitleText)
{
    // A line end of two characters gives two blanks and a tab gives one. With two TITLE elements
    // the later one stands.
    struct Case {
        const char *html;
        const char *title;
    } cases[] = {
        {"<TITLE>two\r\nlines\tand tab</TITLE>", "two  lines and tab"},
        {"<TITLE>Tom &amp; Jerry</TITLE>", "Tom & Jerry"},
        {"<TITLE>first</TITLE><TITLE>second</TITLE>", "second"},
        {"<TITLE>caf\xE9</TITLE>", "caf\xE9"},
    };
    for (const Case &c : cases) {
        const Document *d = Load(c.html);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->title, c.title) << c.html;
        // A title must go to the title field alone and add no text run to the page.
        EXPECT_EQ(Runs(d), "") << "title text leaked into the page: " << c.html;
        FreeDocument(g_seen.doc);
        g_seen.doc = nullptr;
    }
}

// Notes the title as it stands at the moment of the call, so a caption set too early would be seen
// with its undecoded text.
void UpdateCaption(BrowserWindow *)
{
    g_seen.captions.push_back(g_seen.doc && g_seen.doc->title ? g_seen.doc->title : "(none)");
}

void AddHistory(const char *, const char *title, int64_t)
{
    g_seen.history.push_back(title ? title : "(none)");
}

// The title is read as the body text is: decoded from UTF-8 also when the
// page names its character set only after the TITLE, with its character
// references, and the caption and the history get the decoded title.
TEST_F(HtmlStreamTest, TitlesAreDecodedAsTheBodyText)
{
    DocumentHooks documentHooks = {};
    documentHooks.updateTitle = UpdateCaption;
    documentHooks.addGlobalHistory = AddHistory;
    DOC_SetHooks(&documentHooks);
    // In the case with &#65; the reference stands between C3 and A9. The two bytes must not be
    // joined across it, so the title is "a?A?" and not one accented letter.
    struct Case {
        const char *charset;  // of the response; NULL: the default
        const char *html;
        const char *title;
    } cases[] = {
        {"utf-8", "<TITLE>Chapter\xC2\xA0" "1. &#8212; &#x2014; \xE2\x80\x94</TITLE>",
         "Chapter\xA0" "1. \x97 \x97 \x97"},
        {nullptr, "<TITLE>Chapter\xC2\xA0" "1.</TITLE><META charset=utf-8>", "Chapter\xA0" "1."},
        // References before the META are characters already, left as they are.
        {nullptr,
         "<HEAD><TITLE>Terminology &#8212; LibTIFF \xE2\x80\x94 &eacute;&#233;\xC3\xA9</TITLE>"
         "<META HTTP-EQUIV=Content-Type CONTENT=\"text/html; charset=UTF-8\"></HEAD>",
         "Terminology \x97 LibTIFF \x97 \xE9\xE9\xE9"},
        {nullptr, "<TITLE>a\n\xC2\xA0" "b\xC3</TITLE><META charset=utf-8>", "a \xA0" "b?"},
        {nullptr, "<TITLE>a\xC3&#65;\xA9</TITLE><META charset=utf-8>", "a?A?"},
        {nullptr, "<META charset=utf-8><TITLE>\xE2\x80\x94</TITLE>", "\x97"},
        {nullptr, "<TITLE>caf\xE9</TITLE><META charset=iso-8859-1>", "caf\xE9"},
        {nullptr, "<TITLE>caf\xE9</TITLE>", "caf\xE9"},
    };
    for (const Case &c : cases) {
        // Size 0 passes the page whole and size 1 byte by byte, so that references and characters
        // are split as well.
        for (size_t block : {size_t{0}, size_t{1}}) {
            request->charset = c.charset ? ATOM_Get(c.charset) : ATOM_Get("iso-8859-1");
            // CreateBuilder hands this to the new builder, so it has to be set before the page is
            // loaded.
            g_seen.enterHistory = 1;
            g_seen.captions.clear();
            g_seen.history.clear();
            const Document *d = Load(c.html, block);
            ASSERT_NE(d, nullptr);
            // Compared in printable form, so that a failure shows the byte values instead of
            // unreadable characters.
            EXPECT_EQ(Visible(d->title, static_cast<int>(std::strlen(d->title))),
                      Visible(c.title, static_cast<int>(std::strlen(c.title))))
                << c.html << " in blocks of " << block;
            ASSERT_FALSE(g_seen.captions.empty()) << c.html;
            // Only the last caption counts. An earlier one may hold the undecoded title, because
            // the META that names the character set can come after it.
            EXPECT_EQ(g_seen.captions.back(), c.title) << c.html;
            ASSERT_FALSE(g_seen.history.empty()) << c.html;
            EXPECT_EQ(g_seen.history.back(), c.title) << c.html;
            FreeDocument(g_seen.doc);
            g_seen.doc = nullptr;
        }
    }
    // TearDown does not reset the document hooks, so it is done here.
    DOC_SetHooks(nullptr);
}

TEST_F(HtmlStreamTest, AddressesResolveAgainstBaseOrDocument)
{
    // The first link stands before the BASE and uses the document's address; what follows uses the
    // base. Addresses that are only a fragment are different: "#m" is joined to the document's own
    // address and "#top" stays as written. Blanks around the BASE and USEMAP values are dropped.
    const Document *d = Load(
        "<A HREF=\"sub/a.html\">a</A>"
        "<BASE HREF=\" http://other.org/base/ \">"
        "<IMG SRC=\"pic.gif\" USEMAP=\" #m\"><IMG SRC=\"/abs.gif\" USEMAP=\"maps.html#n\">"
        "<A HREF=\"#top\">t</A><A HREF=\"rel.html\">r</A>"
        "<FORM ACTION=\"go\"></FORM><ISINDEX><ISINDEX ACTION=\"find\">");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Anchors(d), (std::vector<std::string>{"http://example.org/dir/sub/a.html", "#top",
                                                    "http://other.org/base/rel.html"}));
    const std::vector<std::string> expected = {
        "usemap http://example.org/dir/page.html#m",
        "image http://other.org/base/pic.gif",
        "usemap http://other.org/base/maps.html#n",
        "image http://other.org/abs.gif",
        "form http://other.org/base/go",
        "form http://other.org/base/",  // ISINDEX without ACTION: the base
        "form http://other.org/base/find",
    };
    // Keeps only the lines that carry addresses, in the order the hooks were called; reformats and
    // errors are left aside.
    std::vector<std::string> seen;
    for (const std::string &e : g_seen.log)
        if (e.rfind("image", 0) == 0 || e.rfind("usemap", 0) == 0 || e.rfind("form", 0) == 0)
            seen.push_back(e);
    EXPECT_EQ(seen, expected);
}

TEST_F(HtmlStreamTest, LongBaseIsCutToItsField)
{
    // Longer than the field, so the copy has to be cut and still leave room for its terminator.
    const std::string longBase = "http://h/" + std::string(2000, 'b');
    HtmlStream *s = NewStream();
    ASSERT_NE(s, nullptr);
    int present[DTD_MAX_ATTRIBUTES] = {};
    const char *values[DTD_MAX_ATTRIBUTES] = {};
    present[HTML_BASE_HREF] = 1;
    values[HTML_BASE_HREF] = longBase.c_str();
    s->base.structuredClass->startElement(&s->base, HTML_BASE, present, values);
    EXPECT_EQ(std::strlen(s->baseUrl), static_cast<size_t>(HTML_BASE_URL_MAX));
    EXPECT_EQ(std::string(s->baseUrl), longBase.substr(0, HTML_BASE_URL_MAX));
    s->base.structuredClass->free(&s->base);
}

// Under a base that leaves no room, a relative address would be too long:
// it keeps its base in front (and so is refused as too long when followed)
// instead of standing alone as a host's name; an absolute one is unchanged.
TEST_F(HtmlStreamTest, RelativeAddressTooLongForItsBaseKeepsTheBase)
{
    std::string base = "http://h.example/";
    // Starting from 17 characters and adding 2 at a time, the base ends at 1021. With the 9 of
    // "next.html" the address is 1030 long, past the 1024 checked below.
    while (base.size() < 1020)
        base += "d/";
    const Document *d = Load("<BASE HREF=\"" + base + "\"><A HREF=\"next.html\">n</A>"
                             "<A HREF=\"http://other.example/x.html\">x</A>");
    ASSERT_NE(d, nullptr);
    const std::vector<std::string> anchors = Anchors(d);
    ASSERT_EQ(2u, anchors.size());
    EXPECT_EQ(base + "next.html", anchors[0]);
    EXPECT_GT(anchors[0].size(), 1024u);
    EXPECT_EQ("http://other.example/x.html", anchors[1]);
}

// ---- Image maps of the page -----------------------------------------------------------

TEST_F(HtmlStreamTest, MapsOfThePageAreFilledAndClosed)
{
    // The areas named "early" and "late" lie outside any open map and must not reach the hook. The
    // maps n and o have no end tag, so something else has to close them.
    Load("<BASE HREF=\"http://b.org/\"><AREA COORDS=\"0,0,1,1\" HREF=\"early\">"
         "<MAP NAME=\"m\"><AREA COORDS=\"1,2,3,4\" HREF=\"a.html\">"
         "<AREA SHAPE=\"circle\" COORDS=\"5,5,2\" NOHREF></MAP>"
         "<AREA COORDS=\"9\" HREF=\"late\"><MAP NAME=\"n\"><MAP NAME=\"o\">");
    const std::vector<std::string> expected = {
        "open m http://example.org/dir/page.html http://b.org/",
        "area 1,2,3,4 a.html 0 (none)",
        "area 5,5,2 (none) 1 circle",
        "close map",
        "open n http://example.org/dir/page.html http://b.org/",
        "close map",  // a new MAP finishes the open one
        "open o http://example.org/dir/page.html http://b.org/",
        "close map",  // the end of data finishes the last
    };
    // Keeps only the map calls, in order, so that an opening without its close or a doubled close
    // shows up in the comparison.
    std::vector<std::string> maps;
    for (const std::string &e : g_seen.log)
        if (e.rfind("open", 0) == 0 || e.rfind("area", 0) == 0 || e.find("map") != std::string::npos)
            maps.push_back(e);
    EXPECT_EQ(maps, expected);
}

// ---- Ending ------------------------------------------------------------------------------

TEST_F(HtmlStreamTest, FreeAndAbortEndTheSinkAndTheMap)
{
    Sink sink;
    // The class is all the sink needs before it is handed over; the rest of its stream stays
    // unset, as nothing here reads it.
    sink.stream.streamClass = &kSinkClass;
    const Document *d = Load("<P>done", 0, &sink.stream);
    ASSERT_NE(d, nullptr);
    // Freed exactly once: none would leave the sink open, and a second time would end it twice.
    EXPECT_EQ(sink.freed, 1);
    EXPECT_TRUE(sink.aborts.empty());
    FreeDocument(g_seen.doc);
    g_seen.doc = nullptr;

    // Stopped part-way: the document stays incomplete but ends, the sink
    // hears the code, the half-read map is dropped.
    Sink stopped;
    stopped.stream.streamClass = &kSinkClass;
    Stream *parser = Present(&stopped.stream);
    ASSERT_NE(parser, nullptr);
    const std::string part = "<TITLE>t</TITLE><MAP NAME=\"m\"><AREA COORDS=\"1,1,2,2\"><P>some te";
    SGML_PutBlock(parser, part.data(), static_cast<int>(part.size()));
    // Cleared so that the "reformat" and "abort map" entries checked below can only come from the
    // abort.
    g_seen.log.clear();
    SGML_Abort(parser, FMT_ABORT_BY_USER);
    ASSERT_NE(g_seen.doc, nullptr);
    EXPECT_FALSE(g_seen.doc->complete);
    // Even a stopped page gets its end element, so code that walks the chain finds a proper end.
    EXPECT_EQ(g_seen.doc->elements[g_seen.doc->lastElement].type, ELEM_END);
    EXPECT_EQ(Runs(g_seen.doc), "some te/0");
    // An aborted sink hears the code and nothing more; it must not be freed through its free
    // routine as well.
    EXPECT_EQ(stopped.freed, 0);
    EXPECT_EQ(stopped.aborts, std::vector<int>{FMT_ABORT_BY_USER});
    EXPECT_TRUE(Logged("abort map"));
    EXPECT_FALSE(Logged("close map"));
    EXPECT_TRUE(Logged("reformat"));
}

TEST_F(HtmlStreamTest, WithoutSinkFreeAndAbortStillWork)
{
    // The map is left open on purpose, so that ending it at the end of the page is tried without a
    // sink too.
    const Document *d = Load("<MAP NAME=\"m\">text");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->complete);
    FreeDocument(g_seen.doc);
    g_seen.doc = nullptr;

    Stream *parser = Present();
    ASSERT_NE(parser, nullptr);
    SGML_PutString(parser, "<H1>part");
    // The abort has no sink to tell, yet the document must still exist and stay marked as
    // incomplete.
    SGML_Abort(parser, 0);
    ASSERT_NE(g_seen.doc, nullptr);
    EXPECT_FALSE(g_seen.doc->complete);
}

// ---- Failures ------------------------------------------------------------------------------

TEST_F(HtmlStreamTest, NoBuilderMeansNoStream)
{
    g_seen.refuseBuilder = true;
    EXPECT_EQ(Present(), nullptr);
    // The caller only gets null, so the error report is the one sign of what happened.
    EXPECT_TRUE(Logged("error 20055"));
    EXPECT_EQ(g_seen.created, 0);
}

TEST_F(HtmlStreamTest, RunningOutOfMemoryAnywhereLeavesNothingBehind)
{
    Sink sink;
    sink.stream.streamClass = &kSinkClass;
    const std::string page = "<TITLE>t</TITLE><H1>h</H1><P>text <A HREF=\"x\">a</A>";
    bool sawParserFailure = false;
    // Lets n allocations succeed and fails the next, with n growing, so that the failure moves
    // through creation, reading and ending in turn.
    for (long n = 0; n < 400; ++n) {
        g_seen.log.clear();
        g_seen.created = g_seen.discarded = 0;
        MEM_FailAfter(n);
        Stream *parser = Present(&sink.stream);
        if (parser) {
            SGML_PutBlock(parser, page.data(), static_cast<int>(page.size()));
            SGML_Free(parser);
        }
        // A run in which nothing was refused has enough memory throughout, and larger values of n
        // would only repeat it. The loop then ends.
        const bool injected = MEM_InjectedFailures() > 0;
        MEM_FailAfter(-1);
        if (!parser) {
            // The sink stays the caller's; whatever was made is gone again.
            EXPECT_EQ(sink.freed, 0) << n;
            // Either no builder was made, 0 and 0, or the one made was given back, 1 and 1.
            EXPECT_EQ(g_seen.created, g_seen.discarded) << n;
            EXPECT_EQ(g_seen.doc, nullptr) << n;
            EXPECT_TRUE(Logged("error 20055") || Logged("error 20070")) << n;
            // The builder existed and the parser behind it could not be made. At least one round
            // must take this path, since it alone checks that the builder is discarded.
            if (g_seen.created == 1 && Logged("error 20070"))
                sawParserFailure = true;
        } else {
            ASSERT_NE(g_seen.doc, nullptr) << n;
            EXPECT_EQ(sink.freed, 1) << n;
            // The same sink serves all rounds, so its counter starts from zero again.
            sink.freed = 0;
            EXPECT_EQ(g_seen.doc->elements[g_seen.doc->lastElement].type, ELEM_END) << n;
            // Called only for its own check that the links are whole; the list it returns is not
            // needed.
            Chain(g_seen.doc);
            FreeDocument(g_seen.doc);
            g_seen.doc = nullptr;
        }
        if (!injected)
            break;
    }
    EXPECT_TRUE(sawParserFailure) << "no run failed in the parser's creation";
}

TEST_F(HtmlStreamTest, SourceThatCannotGrowStopsTheBlock)
{
    Stream *parser = Present();
    // The parser was created by HTML_Present, so its target is the HTML stream, whose source
    // buffer is needed here.
    ASSERT_NE(parser, nullptr);
    // Fill the source up to its capacity, then fail the next growth.
    HtmlStream *s = reinterpret_cast<HtmlStream *>(reinterpret_cast<SgmlParser *>(parser)->target);
    // One byte less than the capacity still fits without growing, so this block is taken and
    // answered with 1. The nine characters after it do not fit.
    const std::string filler(static_cast<size_t>(s->source->capacity - 1), 'a');
    EXPECT_EQ(SGML_PutBlock(parser, filler.data(), static_cast<int>(filler.size())), 1);
    MEM_FailAfter(0);
    EXPECT_EQ(SGML_PutString(parser, "more text"), 0);
    // Switched back before the parser is freed, since ending the page may need memory again.
    MEM_FailAfter(-1);
    EXPECT_TRUE(Logged("error 20055"));
    SGML_Free(parser);
}

// ---- The memory bound of one page ------------------------------------------------------------

size_t g_limit;

// Hook that tells the stream its bound; it reads g_limit at the time of the call.
size_t Limit()
{
    return g_limit;
}

// Logs the address and the bound together, so the test can count exact repeats of the same
// message.
void ReportCut(BrowserWindow *window, const char *url, size_t limit)
{
    EXPECT_EQ(window, kWindow);
    g_seen.log.push_back("cut " + Text(url) + " " + std::to_string(limit));
}

// A page without end, in network blocks, stops being taken once its
// document holds the bound; what arrived is kept whole and complete, and
// the user is told once why the rest was not loaded.
TEST_F(HtmlStreamTest, AnEndlessPageStopsAtItsMemoryBound)
{
    // The unit is repeated without end after the start. The cases make the document grow in
    // different ways: many elements, preformatted lines, table cells and text gathered in a text
    // area.
    struct Case {
        const char *start;
        const char *unit;
    };
    const Case cases[] = {
        {"<title>Endless</title>", "<p>x"},
        {"<pre>", "a line of preformatted text\n"},
        {"<table><tr>", "<td>cell"},
        {"<form><textarea>", "text area text "},  // held by the builder until its end
    };
    g_limit = 1 << 20;
    // Begins with the hooks SetUp installed and adds two, so the builder and map hooks go on
    // working.
    HtmlStreamHooks hooks = *HTML_GetStreamHooks();
    hooks.documentMemoryLimit = Limit;
    hooks.reportPageCut = ReportCut;
    HTML_SetStreamHooks(&hooks);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        g_seen.log.clear();
        Stream *parser = Present();
        ASSERT_NE(parser, nullptr);
        // The first block opens with the start and is filled to at least 4096 bytes; later blocks
        // hold the unit alone.
        std::string block = c.start;
        while (block.size() < 4096)
            block += c.unit;
        // Far more than the bound, were every byte taken.
        size_t sent = 0;
        bool refused = false;
        // The bound is 1 MB and the loop gives up after 64 times that, so the test ends even if
        // the page is never refused.
        while (!refused && sent < 64 * g_limit) {
            refused = SGML_PutBlock(parser, block.data(), static_cast<int>(block.size())) == 0;
            sent += block.size();
            block.assign(c.unit);
            while (block.size() < 4096)
                block += c.unit;
        }
        EXPECT_TRUE(refused) << sent << " bytes taken";
        const Document *d = g_seen.doc;
        ASSERT_NE(d, nullptr);
        // The last growth of an array may pass the bound; nothing grows after.
        EXPECT_LT(DOC_MemoryUse(d), 2 * g_limit);
        EXPECT_GT(BUF_Length(d->source), 0);
        SGML_Free(parser);
        EXPECT_EQ(1, d->complete);
        EXPECT_EQ(ELEM_END, d->elements[d->lastElement].type);
        // Reaching the bound is not the same as running out of memory and must not be reported as
        // that.
        EXPECT_FALSE(Logged("error 20055"));
        int cuts = 0;
        // Adds 1 for each line equal to the expected message, so the total is the number of times
        // the user was told.
        for (const std::string &e : g_seen.log)
            cuts += e == "cut " + std::string(kUrl) + " " + std::to_string(g_limit);
        EXPECT_EQ(1, cuts);
        FreeDocument(g_seen.doc);
        g_seen.doc = nullptr;
    }

    // A page within the bound is taken whole, and nothing is said.
    g_seen.log.clear();
    // The small page also comes in blocks, of 7 bytes, so the bound is looked at more than once
    // and still says nothing.
    const Document *d = Load("<title>Small</title><p>one<p>two", 7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ("one/0|two/0", Runs(d));
    for (const std::string &e : g_seen.log)
        EXPECT_EQ(std::string::npos, e.find("cut")) << e;
}

// ---- Installation --------------------------------------------------------------------------

// What the file-type registry does with a type that has a built-in routine.
Stream *PresentBuiltIn(BrowserWindow *window, Request *request, void *data, int inputType,
                       int outputFormat, Stream *sink)
{
    // Returns null for an unknown type and for one without a built-in routine, which is how the
    // plain text and image cases below come out.
    const FileType *type = MIME_FindTypeByAtom(inputType);
    return type && type->builtIn
               ? type->builtIn(window, request, data, inputType, outputFormat, sink)
               : nullptr;
}

TEST_F(HtmlStreamTest, InstalledAsTheBuiltInRoutineOfHtmlOnly)
{
    // The type table must exist before HTML_InstallStream can put its routine into it, and the
    // converter must be set before a stream is asked for.
    ASSERT_NE(MIME_InitTypes(), nullptr);
    HTML_InstallStream();
    FMT_SetConverter("MIME_PresentByType", PresentBuiltIn);
    Request *r = REQ_NewWithFormat(0);
    ASSERT_NE(r, nullptr);
    // Borrowed from the fixture's request. It is taken out again before this request is freed,
    // because TearDown frees it.
    r->target = request->target;
    Stream *html = FMT_StreamStack(kWindow, ATOM_Get("text/html"), r);
    ASSERT_NE(html, nullptr);
    // The name shows that the stream handed out is the parser, which has the HTML stream behind
    // it.
    EXPECT_STREQ(html->streamClass->name, "SGMLParser");
    STREAM_PutString(html, "<TITLE>ok</TITLE>");
    STREAM_Free(html);
    ASSERT_NE(g_seen.doc, nullptr);
    EXPECT_STREQ(g_seen.doc->title, "ok");
    EXPECT_EQ(FMT_StreamStack(kWindow, ATOM_Get("text/plain"), r), nullptr);
    EXPECT_EQ(FMT_StreamStack(kWindow, ATOM_Get("image/gif"), r), nullptr);
    // The converter, the built-in routine and the type table are global, so all three are undone
    // for the tests that follow.
    FMT_SetConverter("MIME_PresentByType", nullptr);
    MIME_SetBuiltIn("text/html", nullptr);
    MIME_FreeTypes();
    r->target = nullptr;
    REQ_Free(r);
}

}  // namespace
