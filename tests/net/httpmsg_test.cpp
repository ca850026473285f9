/*
 * Exercises the HTTP header code from four sides: the setters, the lookup by name, composing a
 * block into text, and parsing a chain of input buffers or a header value back into nodes. Small
 * helpers build the input and flatten the results into strings or pairs, so that a test compares
 * whole outcomes instead of walking lists by hand. The cases share no blocks, but they do share
 * the allocator's failure switch: a test that arms MEM_FailAfter must set it back to -1 before
 * going on. Ownership is part of what is exercised, so nodes, blocks and chains are released
 * explicitly at the end of each case.
 */
#include "net/httpmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem.h"
#include "core/str.h"
#include "net/inbuf.h"
#include "tests/net/net_fakes.h"

using namespace nettest;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A chain holding the given pieces, one block each.
InputBuffer *Chain(const std::vector<std::string> &pieces)
{
    // The first block is made before the loop, so an empty list of pieces still gives a valid
    // chain of one block.
    InputBuffer *first = NBUF_New(3);
    InputBuffer *last = nullptr;
    for (const std::string &p : pieces) {
        // Only the first piece finds last null and fills the block already made; later pieces get
        // a new block linked behind it.
        InputBuffer *b = last ? NBUF_New(3) : first;
        if (last)
            last->next = b;
        // Nothing here measures the piece against the block, so each piece must fit into the data
        // of one block. The copy goes by length, which lets pieces hold NUL bytes.
        std::memcpy(b->data, p.data(), p.size());
        b->end = static_cast<int>(p.size());
        last = b;
    }
    return first;
}

Headers HeadersOf(const HeaderBlock *block)
{
    Headers out;
    for (const HeaderNode *n = block->firstHeader; n; n = n->next)
        out.emplace_back(n->name ? n->name : "<none>", n->value ? n->value : "<none>");
    return out;
}

// Joins what lies between read and end in each block. Blocks the parser has used up add nothing,
// so the result is exactly what a reader of the body would get next, NUL bytes included.
std::string Unread(const InputBuffer *first)
{
    std::string out;
    for (const InputBuffer *b = first; b; b = b->next)
        out.append(b->data + b->read, static_cast<size_t>(b->end - b->read));
    return out;
}

// "token ;name=<value> _bare": each parameter with its separator ('_' for
// none) and its value in angle brackets, so blanks inside values show.
std::string Describe(const HeaderNode *node)
{
    std::string out = node->value ? node->value : "<none>";
    // Only the next links are followed; child parameters do not appear in the result.
    for (const HeaderParam *p = node->firstParam; p; p = p->next) {
        out += ' ';
        out += p->separator ? p->separator : "_";
        out += p->name ? p->name : "<none>";
        if (p->value)
            out += std::string("=<") + p->value + ">";
    }
    return out;
}

std::string Composed(const HeaderBlock *block, int *error = nullptr)
{
    size_t length = 0;
    // The text belongs to the caller and goes back through MEM_Free. The reported length must
    // agree with strlen, which proves both the terminator and the absence of a NUL inside the
    // text.
    char *text = HDR_Compose(block, error, &length);
    if (!text)
        return "<NULL>";
    std::string out(text, length);
    EXPECT_EQ(std::strlen(text), length);
    MEM_Free(text);
    return out;
}

// Makes a block with a start line and no headers; the caller releases it with HDR_Free.
HeaderBlock *NewBlock(const char *w1 = "GET", const char *w2 = "/", const char *w3 = "HTTP/1.0")
{
    // The other fields are used later without being set, so the tests count on MEM_Alloc returning
    // zeroed memory.
    auto *block = static_cast<HeaderBlock *>(MEM_Alloc(sizeof(HeaderBlock)));
    EXPECT_EQ(HDR_SetStartLine(block, w1, w2, w3), 1);
    return block;
}

class HeaderTest : public NetFixture {};

// ---- Setters -------------------------------------------------------------------

TEST_F(HeaderTest, SetStringCopiesAndEmptyMeansNone)
{
    char *field = nullptr;
    char source[] = "abc";
    EXPECT_EQ(HDR_SetString(&field, source), 1);
    // Changing the source afterwards must not show in the field, which proves that the setter made
    // a copy.
    source[0] = 'x';
    EXPECT_STREQ(field, "abc");
    // The new text lies inside the old one, so the setter must copy it before it releases the old
    // buffer; the other order would read freed memory.
    EXPECT_EQ(HDR_SetString(&field, field + 1), 1);  // its own text
    EXPECT_STREQ(field, "bc");
    EXPECT_EQ(HDR_SetString(&field, ""), 1);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(HDR_SetString(&field, "q"), 1);
    EXPECT_EQ(HDR_SetString(&field, nullptr), 1);
    EXPECT_EQ(field, nullptr);

    EXPECT_EQ(HDR_SetString(&field, "kept"), 1);
    // From here the next allocation fails. The setter must then return 0, keep the old text and
    // report once, so a failed change never costs the caller the value already there.
    MEM_FailAfter(0);
    EXPECT_EQ(HDR_SetString(&field, "lost"), 0);
    MEM_FailAfter(-1);
    EXPECT_STREQ(field, "kept");
    EXPECT_EQ(ReportCount(HDR_TEXT_NO_MEMORY), 1);
    MEM_Free(field);

    EXPECT_EQ(HDR_SetStartLine(nullptr, "GET", "/", "HTTP/1.0"), 0);
    EXPECT_EQ(HDR_SetConnectHost(nullptr, "h"), 0);
    EXPECT_EQ(HDR_SetParam(nullptr, "n", "v", ","), 0);
}

TEST_F(HeaderTest, ParameterNeedsAName)
{
    auto *param = static_cast<HeaderParam *>(MEM_Alloc(sizeof(HeaderParam)));
    // Both refusals leave the parameter usable, as the next accepted call shows. An empty value is
    // accepted and stored as null; only the name is required.
    EXPECT_EQ(HDR_SetParam(param, nullptr, "v", ";"), 0);
    EXPECT_EQ(HDR_SetParam(param, "", "v", ";"), 0);
    EXPECT_EQ(HDR_SetParam(param, "n", "", ";"), 1);
    EXPECT_STREQ(param->name, "n");
    EXPECT_EQ(param->value, nullptr);
    HDR_FreeParams(param);

    HeaderNode *node = HDR_NewHeader(nullptr, "X", "y");  // not appended anywhere
    ASSERT_NE(node, nullptr);
    // A refused parameter must not leave a half-made entry in the node's list.
    EXPECT_EQ(HDR_NewParam(node, "", "v", ","), nullptr);
    EXPECT_EQ(node->firstParam, nullptr);
    // A node without a block is owned by the caller and is freed as a list of one.
    HDR_FreeHeaders(node);
    EXPECT_EQ(HDR_AddHeader(nullptr, nullptr), nullptr);
    EXPECT_EQ(HDR_AddParam(nullptr, nullptr), nullptr);
}

// ---- Lookup ---------------------------------------------------------------------

TEST_F(HeaderTest, LookupIgnoresCaseAndWalksRepeatedHeaders)
{
    HeaderBlock *block = NewBlock();
    HDR_NewHeader(block, "Set-Thing", "one");
    HDR_NewHeader(block, "Content-Type", "text/html");
    HDR_NewHeader(block, "SET-THING", "two");
    HDR_NewHeader(block, "set-thing", "three");
    HDR_NewHeader(block, "Set-Things", "not this");

    EXPECT_STREQ(HDR_FindHeader(block, "content-type")->value, "text/html");
    std::vector<std::string> seen;
    HeaderNode *n = HDR_FindHeader(block, "Set-Thing");
    // The search resumes after the node passed in, so each match is visited once. Names are
    // compared whole: "Set-Things" is not among the matches, and "Set" finds nothing.
    for (; n; n = HDR_FindNextHeader(n, "set-thing"))
        seen.push_back(n->value);
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(HDR_FindHeader(block, "Set"), nullptr);
    EXPECT_EQ(HDR_FindHeader(block, ""), nullptr);
    EXPECT_EQ(HDR_FindHeader(nullptr, "Set-Thing"), nullptr);
    HDR_Free(block);
    HDR_Free(nullptr);
}

// ---- Composing ------------------------------------------------------------------

TEST_F(HeaderTest, ComposesLinesParametersAndBody)
{
    HeaderBlock *block = NewBlock("POST", "/cgi/x", "HTTP/1.0");
    HeaderNode *accept = HDR_NewHeader(block, "Accept", "image/x-xbitmap");
    HDR_NewParam(accept, "q", "0.800", ",");
    HDR_NewHeader(block, "Empty", "");
    // A header without a name can sit in the list but writes no line at all, not even its value.
    // Once added it is freed along with the block's other headers.
    HeaderNode *nameless = static_cast<HeaderNode *>(MEM_Alloc(sizeof(HeaderNode)));
    HDR_SetHeader(nameless, nullptr, "dropped");
    HDR_AddHeader(block, nameless);
    // No value: the first parameter is not preceded, the next ones are; a
    // parameter without separator is preceded by a blank alone.
    HeaderNode *auth = HDR_NewHeader(block, "Authorization", nullptr);
    HDR_NewParam(auth, "realm", "x y", ",");
    HDR_NewParam(auth, "nonce", "1", ",");
    HDR_NewParam(auth, "flag", nullptr, nullptr);
    // Children follow their parent, preceded only when it wrote something.
    HeaderNode *nested = HDR_NewHeader(block, "X-Nested", "v");
    HeaderParam *parent = HDR_NewParam(nested, "a", "1", ";");
    auto *child = static_cast<HeaderParam *>(MEM_Alloc(sizeof(HeaderParam)));
    HDR_SetParam(child, "b", "2", "/");
    HDR_AddChildParam(parent, child);
    // Shows that a separator alone still counts as output of the parameter, but not as a reason to
    // precede its child: "; " comes from this one, then "c=3" follows without its own ",". After
    // "v; a=1/ b=2" the line therefore ends in "; c=3".
    auto *empty = static_cast<HeaderParam *>(MEM_Alloc(sizeof(HeaderParam)));
    HDR_SetString(&empty->separator, ";");
    HDR_AddParam(nested, empty);  // separator only: writes "; "
    auto *orphan = static_cast<HeaderParam *>(MEM_Alloc(sizeof(HeaderParam)));
    HDR_SetParam(orphan, "c", "3", ",");
    HDR_AddChildParam(empty, orphan);  // its parent wrote neither name nor value
    HDR_SetString(&block->body, "a=1&b=2");

    EXPECT_EQ(Composed(block),
              "POST /cgi/x HTTP/1.0\r\n"
              "Accept: image/x-xbitmap, q=0.800\r\n"
              "Empty: \r\n"
              "Authorization: realm=x y, nonce=1 flag\r\n"
              "X-Nested: v; a=1/ b=2; c=3\r\n"
              "\r\n"
              "a=1&b=2\r\n");

    HDR_SetString(&block->body, nullptr);
    HDR_FreeHeaders(block->firstHeader);
    // The freed nodes are still reachable through these two pointers; without clearing them,
    // composing and HDR_Free would walk freed memory.
    block->firstHeader = block->lastHeader = nullptr;
    EXPECT_EQ(Composed(block), "POST /cgi/x HTTP/1.0\r\n\r\n");
    HDR_Free(block);
}

TEST_F(HeaderTest, ComposesBlocksOfAnySize)
{
    HeaderBlock *block = NewBlock();
    std::string expected = "GET / HTTP/1.0\r\n";
    // Six header lines of 5011 characters, a 16-character start line and a body part of 20004 make
    // 50086 characters in all, so the composer's output has to grow with the block instead of
    // relying on a fixed size.
    std::string big(5000, 'v');
    for (int i = 0; i < 6; ++i) {
        std::string name = "X-Big-" + std::to_string(i);
        HDR_NewHeader(block, name.c_str(), big.c_str());
        expected += name + ": " + big + "\r\n";
    }
    std::string body(20000, 'b');
    HDR_SetString(&block->body, body.c_str());
    expected += "\r\n" + body + "\r\n";
    EXPECT_EQ(Composed(block), expected);
    HDR_Free(block);
}

TEST_F(HeaderTest, RefusesTextThatWouldChangeTheLines)
{
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas below cannot capture anything and work only on
        // the block they are given.
        void (*edit)(HeaderBlock *);
    };
    const Case cases[] = {
        {"LF in a value",
         [](HeaderBlock *b) { HDR_NewHeader(b, "Referer", "http://h/\nX-Evil: 1"); }},
        {"CR in a value", [](HeaderBlock *b) { HDR_NewHeader(b, "X", "a\rb"); }},
        {"CR LF in a name", [](HeaderBlock *b) { HDR_NewHeader(b, "X\r\nEvil", "1"); }},
        {"colon in a name", [](HeaderBlock *b) { HDR_NewHeader(b, "Evil: 1\tX", "1"); }},
        {"blank in a name", [](HeaderBlock *b) { HDR_NewHeader(b, "A B", "1"); }},
        {"LF in a parameter value",
         [](HeaderBlock *b) { HDR_NewParam(HDR_NewHeader(b, "X", "v"), "n", "1\n2", ";"); }},
        {"LF in a parameter name",
         [](HeaderBlock *b) { HDR_NewParam(HDR_NewHeader(b, "X", "v"), "n\n", "1", ";"); }},
        {"CR in a separator",
         [](HeaderBlock *b) { HDR_NewParam(HDR_NewHeader(b, "X", "v"), "n", "1", "\r"); }},
        {"LF in a child",
         [](HeaderBlock *b) {
             HeaderParam *p = HDR_NewParam(HDR_NewHeader(b, "X", "v"), "n", "1", ";");
             auto *c = static_cast<HeaderParam *>(MEM_Alloc(sizeof(HeaderParam)));
             // The setter takes the line feed without complaint; the refusal comes when composing,
             // which therefore has to look into children as well as into the top-level parameters.
             HDR_SetParam(c, "c", "\n", ",");
             HDR_AddChildParam(p, c);
         }},
        {"blank in the URL",
         [](HeaderBlock *b) { HDR_SetString(&b->startWord2, "/a HTTP/1.0\r\n"); }},
        {"blank in the method", [](HeaderBlock *b) { HDR_SetString(&b->startWord1, "GET /x"); }},
        {"tab in the version", [](HeaderBlock *b) { HDR_SetString(&b->startWord3, "HTTP/1.0\t"); }},
    };
    for (const Case &c : cases) {
        HeaderBlock *block = NewBlock();
        // A valid header comes before the bad one, so the refusal must also discard text that was
        // fine up to that point.
        HDR_NewHeader(block, "User-Agent", "x");
        c.edit(block);
        int error = HDR_OK;
        // One bad field refuses the whole block: no partial text comes back, and the error code
        // tells this apart from lack of memory.
        EXPECT_EQ(Composed(block, &error), "<NULL>") << c.what;
        EXPECT_EQ(error, HDR_ERROR_REFUSED) << c.what;
        HDR_Free(block);
    }

    // A body is counted, never read as lines: it may hold anything.
    HeaderBlock *block = NewBlock("POST");
    HDR_SetString(&block->body, "line 1\r\nline 2");
    EXPECT_EQ(Composed(block), "POST / HTTP/1.0\r\n\r\nline 1\r\nline 2\r\n");
    HDR_Free(block);

    int error = HDR_OK;
    EXPECT_EQ(HDR_Compose(nullptr, &error), nullptr);
    EXPECT_EQ(error, HDR_ERROR_REFUSED);
}

TEST_F(HeaderTest, ComposeOutOfMemory)
{
    HeaderBlock *block = NewBlock();
    HDR_NewHeader(block, "A", "b");
    MEM_FailAfter(0);
    int error = HDR_OK;
    EXPECT_EQ(Composed(block, &error), "<NULL>");
    MEM_FailAfter(-1);
    EXPECT_EQ(error, HDR_ERROR_NO_MEMORY);
    // The failed attempt must leave the block unchanged, so the same call now succeeds and
    // overwrites the earlier error with HDR_OK.
    EXPECT_EQ(Composed(block, &error), "GET / HTTP/1.0\r\nA: b\r\n\r\n");
    EXPECT_EQ(error, HDR_OK);
    HDR_Free(block);
}

// ---- Parsing headers -----------------------------------------------------------

TEST_F(HeaderTest, ParsesHeaderLines)
{
    struct Case {
        const char *what;
        std::string text;
        Headers expected;
        std::string left;  // unread after the parse
    };
    // Folding drops the line end but keeps the blanks that start the next line, so "first", "
    // second" and "\tthird" join as "first  second\tthird". Lines without a colon, a name or a
    // value are skipped without failing the parse. The headers end at a blank line or at the end
    // of the input, and the blank line itself is consumed.
    const Case cases[] = {
        {"plain lines", "Server: x\r\nContent-Type: text/html\r\n\r\nbody",
         {{"Server", "x"}, {"Content-Type", "text/html"}}, "body"},
        {"folded value", "X-Long: first\r\n  second\r\n\tthird\r\nB: 2\r\n\r\n",
         {{"X-Long", "first  second\tthird"}, {"B", "2"}}, ""},
        {"blank before the colon", "Content-Length : 42\r\n\r\n", {{"Content-Length", "42"}}, ""},
        {"line without colon", "garbage line\r\nA: 1\r\n\r\n", {{"A", "1"}}, ""},
        {"empty name or value", ": x\r\nEmpty:\r\nBlank: \t \r\nA:1\r\n\r\n", {{"A", "1"}}, ""},
        {"colons in the value", "Location: http://h:81/a:b\r\n\r\n",
         {{"Location", "http://h:81/a:b"}}, ""},
        {"repeated headers kept in order", "V: 1\r\nv: 2\r\nV: 3\r\n\r\n",
         {{"V", "1"}, {"v", "2"}, {"V", "3"}}, ""},
        {"bare LF lines", "A: 1\nB: 2\n\nrest\n", {{"A", "1"}, {"B", "2"}}, "rest\n"},
        {"no blank line", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, ""},
        {"nothing", "", {}, ""},
    };
    for (const Case &c : cases) {
        InputBuffer *first = Chain({c.text});
        HeaderBlock *block = HDR_ParseHeaders(first);
        // Even empty input gives a block, only with no headers in it; null is kept for failures.
        ASSERT_NE(block, nullptr) << c.what;
        EXPECT_EQ(HeadersOf(block), c.expected) << c.what;
        EXPECT_EQ(Unread(first), c.left) << c.what;
        // The first line is already read as a header, so the start words stay null.
        EXPECT_EQ(block->startWord1, nullptr);
        HDR_Free(block);
        NBUF_FreeChain(first);
    }
}

TEST_F(HeaderTest, NulByteMakesTheHeaderMalformed)
{
    // Whichever block the NUL falls in, no block comes back and the line
    // that holds it stays unread: it must not pass for the body.
    const std::string text("A: 1\r\nB: x\0y\r\nC: 3\r\n\r\nbody", 26);
    // The cut runs from 0 to the full 26 bytes, so the first or the last block may be empty and
    // the NUL may end one block or begin the next.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        InputBuffer *first = Chain({text.substr(0, cut), text.substr(cut)});
        int error = HDR_OK;
        EXPECT_EQ(nullptr, HDR_ParseHeaders(first, &error)) << cut;
        EXPECT_EQ(HDR_ERROR_MALFORMED, error) << cut;
        // Only the 6 bytes of "A: 1\r\n" are consumed; reading stops in front of "B:", wherever
        // the blocks are divided.
        EXPECT_EQ(text.substr(6), Unread(first)) << cut;
        NBUF_FreeChain(first);
    }
    // A NUL in the body after the blank line is the body's business.
    InputBuffer *first = Chain({std::string("A: 1\r\n\r\nbo\0dy", 13)});
    // Starting from -1 shows that a successful parse writes the code itself instead of leaving it
    // as it was.
    int error = -1;
    HeaderBlock *block = HDR_ParseHeaders(first, &error);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(HDR_OK, error);
    EXPECT_EQ(std::string("bo\0dy", 5), Unread(first));
    HDR_Free(block);
    NBUF_FreeChain(first);
}

TEST_F(HeaderTest, HeaderSplitAnywhereAcrossBlocksParsesAlike)
{
    const std::string text =
        "Content-Type: text/html; charset=x\r\nX-Fold: a\r\n b\r\nContent-Length: 5\r\n\r\nhello";
    const Headers expected = {
        {"Content-Type", "text/html; charset=x"}, {"X-Fold", "a b"}, {"Content-Length", "5"}};
    for (size_t i = 0; i <= text.size(); ++i) {
        // Starting j at i includes an empty middle block. With i = 35 the first cut falls between
        // the CR and LF of the first line; other cuts split names, the fold and the final blank
        // line. The step of 7 keeps the number of pairs down.
        for (size_t j = i; j <= text.size(); j += 7) {
            InputBuffer *first = Chain({text.substr(0, i), text.substr(i, j - i), text.substr(j)});
            HeaderBlock *block = HDR_ParseHeaders(first);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(HeadersOf(block), expected) << i << " " << j;
            EXPECT_EQ(Unread(first), "hello") << i << " " << j;
            HDR_Free(block);
            NBUF_FreeChain(first);
        }
    }
}

TEST_F(HeaderTest, ParseUnderMemoryFailureIsWholeOrNothing)
{
    std::string text = "A: 1\r\nB: " + std::string(300, 'x') + "\r\nC: 3\r\n\r\nbody";
    int failures = 0;
    for (long n = 0; n < 30; ++n) {
        InputBuffer *first = Chain({text});
        // The chain is built before the failure is armed, so only the parser's own allocations are
        // hit. Each round moves the failing one further on.
        MEM_FailAfter(n);
        int error = HDR_OK;
        HeaderBlock *block = HDR_ParseHeaders(first, &error);
        MEM_FailAfter(-1);
        if (block) {
            // A block that comes back must hold all three headers; a shortened list would look
            // like a complete message to the caller.
            EXPECT_EQ(HeadersOf(block).size(), 3u) << n;
        } else {
            EXPECT_EQ(HDR_ERROR_NO_MEMORY, error) << n;
            ++failures;
        }
        HDR_Free(block);
        NBUF_FreeChain(first);
    }
    // Guards the test itself: if the failures never reached the parser, each round would succeed
    // and prove nothing.
    EXPECT_GT(failures, 3);
}

// ---- Parsing parameters -----------------------------------------------------------

TEST_F(HeaderTest, ParsesParameters)
{
    struct Case {
        const char *value;
        const char *expected;
    };
    // A leading word becomes the value unless "=" follows it: "realm=x" gives no value and one
    // parameter, while "Basic realm=..." gives both, the blank counting as no separator. Inside
    // quotes ";" is plain text and a backslash keeps the next character, so \"quo\\\"ted; fake=1\"
    // stays one value. An unclosed quote runs to the end, and a final lone backslash is kept.
    // Empty entries and those without a name are dropped, so ";;; b=1;" leaves only b.
    const Case cases[] = {
        {"text/html; charset=ISO-8859-1", "text/html ;charset=<ISO-8859-1>"},
        {"text/html", "text/html"},
        {"attachment; filename=\"a b.txt\"; size=10", "attachment ;filename=<a b.txt> ;size=<10>"},
        {"realm=x", "<none> _realm=<x>"},
        {"Basic realm=\"Private Area\"", "Basic _realm=<Private Area>"},
        {"a, b ,c", "a ,b ,c"},
        {"text/html ; charset=x", "text/html ;charset=<x>"},  // blank before the separator
        {"  token;a = 1 ;b", "token ;a=<1> ;b"},
        {"x; name=\"quo\\\"ted; fake=1\"; real=2", "x ;name=<quo\"ted; fake=1> ;real=<2>"},
        {"x; path=\"c:\\\\dir\\\\f\"", "x ;path=<c:\\dir\\f>"},
        {"x; a=\"unterminated; b=1", "x ;a=<unterminated; b=1>"},
        {"x; a=\"tail\\", "x ;a=<tail\\>"},
        {"x; a=\"q\" junk; b=1", "x ;a=<q> _junk ;b=<1>"},
        {"x;;; b=1;", "x ;b=<1>"},
        {"x; a=; b=\"\"", "x ;a ;b"},
        {"x; =orphan; b=1", "x ;b=<1>"},
        {"Virelo Amount=5, Currency=USD", "Virelo _Amount=<5> ,Currency=<USD>"},
        {"   ", "   "},
    };
    for (const Case &c : cases) {
        HeaderNode *node = HDR_NewHeader(nullptr, "Content-Type", c.value);
        ASSERT_NE(node, nullptr);
        // The result is a new node with its own copy of the name, in no block; it and the source
        // are freed separately.
        HeaderNode *parsed = HDR_ParseParams(node);
        ASSERT_NE(parsed, nullptr) << c.value;
        EXPECT_STREQ(parsed->name, "Content-Type");
        EXPECT_EQ(Describe(parsed), c.expected) << c.value;
        HDR_FreeHeaders(parsed);
        HDR_FreeHeaders(node);
    }

    // A header without a value still parses into a node, with neither value nor parameters; only a
    // null node gives null.
    HeaderNode *bare = HDR_NewHeader(nullptr, "X", nullptr);
    HeaderNode *parsed = HDR_ParseParams(bare);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(Describe(parsed), "<none>");
    HDR_FreeHeaders(parsed);
    HDR_FreeHeaders(bare);
    EXPECT_EQ(HDR_ParseParams(nullptr), nullptr);
}

TEST_F(HeaderTest, ParsedParametersComposeBack)
{
    HeaderBlock *block = NewBlock();
    // These values already have the composer's spacing and no quotes. A quoted value would not
    // come back the same, since parsing strips the quotes and composing writes the bare text.
    const char *values[] = {"text/html; charset=ISO-8859-1", "image/gif, q=0.300", "Basic realm=x"};
    for (const char *v : values) {
        HeaderNode *node = HDR_NewHeader(nullptr, "H", v);
        // The block takes over the parsed node, so only the source node is freed here.
        HDR_AddHeader(block, HDR_ParseParams(node));
        HDR_FreeHeaders(node);
    }
    EXPECT_EQ(Composed(block),
              "GET / HTTP/1.0\r\nH: text/html; charset=ISO-8859-1\r\nH: image/gif, q=0.300\r\n"
              "H: Basic realm=x\r\n\r\n");
    HDR_Free(block);
}

TEST_F(HeaderTest, ParseParamsUnderMemoryFailureIsWholeOrNothing)
{
    HeaderNode *node = HDR_NewHeader(nullptr, "Content-Disposition",
                                     "attachment; filename=\"a b\"; size=10, x");
    // The same source node serves all rounds, so a failed parse must leave it untouched. There is
    // no error code here: null alone signals the failure, and a node that does come back must hold
    // the value and all three parameters.
    for (long n = 0; n < 20; ++n) {
        MEM_FailAfter(n);
        HeaderNode *parsed = HDR_ParseParams(node);
        MEM_FailAfter(-1);
        if (parsed) {
            EXPECT_EQ(Describe(parsed), "attachment ;filename=<a b> ;size=<10> ,x") << n;
        }
        HDR_FreeHeaders(parsed);
    }
    HDR_FreeHeaders(node);
}

}  // namespace
