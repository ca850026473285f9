/*
 * Checks two things: the HTML element and entity tables, and the SGML parser that turns markup
 * into calls on a target. A parser test gives the parser a Recorder as its target. The Recorder's
 * routines write each call into one string, and the test compares that string with the expected
 * one. Parse does the whole round of making, feeding and freeing a parser, while tests that look
 * at single return values, failures or progress open the stream themselves. The fixture installs a
 * host whose routines log into g_log, and it clears that log before each test. Class registrations
 * and allocation failures are global state, so a test that sets them must have them undone before
 * the next one runs.
 */
#include "html/dtd.h"
#include "html/sgml.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/str.h"
#include "net/request.h"

namespace {

// ---- A recording parser target ---------------------------------------------

struct Recorder {
    // Has to stay the first member: the parser hands back a pointer to this base, and Rec casts it
    // to the Recorder around it.
    StructuredStream base;
    std::string events;     // rendered events, see Render*
    std::string source;     // bytes given to putSource
    // True while a quote is open in events. Adjacent characters then join into one quoted run
    // however many calls brought them, which makes results from different feeds comparable.
    bool inText = false;
    // Off unless a test asks for it, because a mark after each block would make events depend on
    // how the input was cut.
    bool recordBlocks = false;
    int blocks = 0;
    int freed = 0;
    int aborted = 0;
    int abortCode = 0;
    // The default of -1 means no limit. Zero is a real limit at which even the first byte is
    // refused.
    long sourceLimit = -1;  // putSource fails once this many bytes are kept
    int startTags = 0;
    int endTags = 0;
    int characters = 0;
    int badAttributes = 0;  // flags or values a target must never see
    int textRuns = 0;       // calls of the text-run routine
};

// Valid just for targets that are the base of a Recorder, as all targets in these tests are.
Recorder *Rec(StructuredStream *target)
{
    return reinterpret_cast<Recorder *>(target);
}

void AppendVisible(std::string &out, unsigned char c)
{
    // Bytes outside printable ASCII become four characters, so a carriage return shows as \x0D.
    // The backslash is escaped too, since otherwise a typed "\x0D" would look the same as the real
    // byte. Quotes and angle brackets pass unchanged, so an expected string can hold a '"' that
    // came from the text.
    if (c < 32 || c > 126 || c == '\\') {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    } else {
        out += static_cast<char>(c);
    }
}

void EndText(Recorder *r)
{
    // Does nothing when no quote is open, so every routine that ends a text run can call it
    // without checking first.
    if (r->inText)
        r->events += '"';
    r->inText = false;
}

// Counts the call and releases nothing: the Recorder belongs to the test, which reads its events
// after the parser is gone. Closing the quote here is what completes a string whose text ran to
// the end of the input.
void RecFree(StructuredStream *t)
{
    EndText(Rec(t));
    Rec(t)->freed++;
}

void RecAbort(StructuredStream *t, int code)
{
    EndText(Rec(t));
    Rec(t)->aborted++;
    Rec(t)->abortCode = code;
}

void RecPutCharacter(StructuredStream *t, int c)
{
    // The first character after any other event opens the quote, and later ones are appended
    // inside it. The string, block and text-run routines all come through here, so characters
    // counts bytes alike for each of them.
    Recorder *r = Rec(t);
    if (!r->inText)
        r->events += '"';
    r->inText = true;
    AppendVisible(r->events, static_cast<unsigned char>(c));
    r->characters++;
}

void RecPutString(StructuredStream *t, const char *text)
{
    for (; *text; text++)
        RecPutCharacter(t, static_cast<unsigned char>(*text));
}

void RecPutBlock(StructuredStream *t, const char *bytes, int length)
{
    for (int i = 0; i < length; i++)
        RecPutCharacter(t, static_cast<unsigned char>(bytes[i]));
}

// present and values are indexed by the attribute's place in the element's DTD list, so attributes
// are written in list order and not as typed: "<a name=y href='x'>" gives HREF before NAME. An
// attribute that is present with a null value is legal and prints as its bare name, as ISMAP does.
void RecStartElement(StructuredStream *t, int element, const int *present,
                     const char *const *values)
{
    Recorder *r = Rec(t);
    EndText(r);
    r->startTags++;
    const DtdElement &e = DTD_Html()->elements[element];
    r->events += '<';
    r->events += e.name;
    for (int i = 0; i < DTD_MAX_ATTRIBUTES; i++) {
        // The three counts of badAttributes are a flag other than 0 or 1, a value for an absent
        // attribute, and a flag past the end of the element's list. Parse expects the sum to be
        // zero for every input it is given.
        if (present[i] != 0 && present[i] != 1)
            r->badAttributes++;
        if (!present[i]) {
            if (values[i])
                r->badAttributes++;
            continue;
        }
        // Must come before the name is read, because e.attributes has just attributeCount entries
        // while the loop runs to DTD_MAX_ATTRIBUTES.
        if (i >= e.attributeCount) {
            r->badAttributes++;
            continue;
        }
        r->events += ' ';
        r->events += e.attributes[i];
        if (values[i]) {
            r->events += "='";
            for (const char *v = values[i]; *v; v++)
                AppendVisible(r->events, static_cast<unsigned char>(*v));
            r->events += '\'';
        }
    }
    r->events += '>';
}

void RecEndElement(StructuredStream *t, int element)
{
    Recorder *r = Rec(t);
    EndText(r);
    r->endTags++;
    r->events += "</";
    r->events += DTD_Html()->elements[element].name;
    r->events += '>';
}

// A known named reference arrives as an entity number and not as characters, so it splits the text
// around it: "T&amp;T" is recorded as "T"&amp;"T". Numeric references come as characters and leave
// the run whole.
void RecPutEntity(StructuredStream *t, int entity)
{
    Recorder *r = Rec(t);
    EndText(r);
    r->events += '&';
    r->events += DTD_Html()->entityNames[entity];
    r->events += ';';
}

int RecPutSource(StructuredStream *t, const char *bytes, int length)
{
    Recorder *r = Rec(t);
    // Takes a piece whole or not at all. A parser that offers several bytes in one call therefore
    // has to offer them again in smaller pieces if those that still fit are to be kept.
    if (r->sourceLimit >= 0 &&
        static_cast<long>(r->source.size()) + length > r->sourceLimit)
        return -1;
    r->source.append(bytes, static_cast<size_t>(length));
    return 0;
}

void RecBlockDone(StructuredStream *t)
{
    Recorder *r = Rec(t);
    r->blocks++;
    // blocks is counted either way; the bar is written on request, and it closes the text so that
    // the next block opens a new quote.
    if (r->recordBlocks) {
        EndText(r);
        r->events += '|';
    }
}

// The entries are positional and follow the order of the fields in StructuredClass. The last two
// slots, for source and for finished blocks, may be null, as in kBareClass below.
const StructuredClass kRecorderClass = {
    "Recorder",     RecFree,         RecAbort,      RecPutCharacter,
    RecPutString,   RecPutBlock,     RecStartElement, RecEndElement,
    RecPutEntity,   RecPutSource,    RecBlockDone,
};

// The same, taking text a run at a time (SGML_SetTextRun).
void RecPutText(StructuredStream *t, const char *bytes, int length)
{
    // Counts the call and then takes the path of single characters, so events and characters can
    // be compared directly with those of kRecorderClass.
    Rec(t)->textRuns++;
    RecPutBlock(t, bytes, length);
}

// A separate object although its routines are the same, because text-run routines are registered
// by the address of the class. Registering one for kRecorderClass would change how every other
// test is fed.
const StructuredClass kRunClass = {
    "Runs",         RecFree,         RecAbort,      RecPutCharacter,
    RecPutString,   RecPutBlock,     RecStartElement, RecEndElement,
    RecPutEntity,   RecPutSource,    RecBlockDone,
};

// The same without the optional slots, as the list readers have it.
const StructuredClass kBareClass = {
    "Bare",       RecFree,     RecAbort,        RecPutCharacter, RecPutString, RecPutBlock,
    RecStartElement, RecEndElement, RecPutEntity, nullptr,      nullptr,
};

// ---- A recording host ---------------------------------------------------------

struct HostLog {
    // The window and the message number of each report, in the order they came.
    std::vector<std::pair<BrowserWindow *, int>> errors;
    std::vector<int> ranges;
    std::vector<int> positions;
    int strict = 0;
};
// Global because the host routines are plain functions that get no pointer to the test. SetUp
// replaces it, and tests with several phases replace it again between them.
HostLog g_log;

void HostReport(BrowserWindow *window, int id)
{
    g_log.errors.emplace_back(window, id);
}
void HostRange(BrowserWindow *, int total)
{
    g_log.ranges.push_back(total);
}
void HostPosition(BrowserWindow *, int position)
{
    g_log.positions.push_back(position);
}
int HostStrict()
{
    return g_log.strict;
}

const SgmlHost kHost = {HostReport, HostRange, HostPosition, HostStrict};

// Passed on and compared as a pointer, with no real window behind it. It is not null, so a report
// that names the window can be told from one that names none.
BrowserWindow *const kWindow = reinterpret_cast<BrowserWindow *>(0x1000);

class SgmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log = HostLog{};
        SGML_SetHost(&kHost);
    }
    void TearDown() override
    {
        // Turns allocation failures off even when an assertion left the test early.
        // NoMemoryForTheParserIsReported depends on this, as it ends with failures still switched
        // on.
        MEM_FailAfter(-1);
        SGML_SetHost(nullptr);
    }

    // A parser over `recorder`; content length from a request when given.
    Stream *Open(Recorder &recorder, int contentLength = 0,
                 const StructuredClass *cls = &kRecorderClass)
    {
        // The recorder must outlive the returned stream, which writes into it until it is freed or
        // aborted. The request ends with this function, so the content length has to be taken from
        // it while SGML_New runs.
        recorder.base.structuredClass = cls;
        Request request{};
        request.contentLength = contentLength;
        return SGML_New(kWindow, DTD_Html(), &recorder.base, &request);
    }
};

// The ways to hand over the same input. Blocks of three cut names, references and comment ends in
// the middle. The string form stops at the first null byte, so it suits just inputs without one.
enum Feed { kOneBlock, kByteByByte, kBlocksOf3, kAsString };

// Parses the whole input and ends the parser; the rendered events.
std::string Parse(const std::string &input, bool strict = false, Feed feed = kOneBlock,
                  Recorder *keep = nullptr, const StructuredClass *cls = &kRecorderClass)
{
    Recorder local;
    // A caller that needs more than the events, such as the source bytes or the counts, passes its
    // own Recorder. It must be a fresh one, because the counts below are checked as totals.
    Recorder &r = keep ? *keep : local;
    r.base.structuredClass = cls;
    g_log.strict = strict;
    Stream *parser = SGML_New(kWindow, DTD_Html(), &r.base, nullptr);
    if (!parser)
        return "<no parser>";
    const char *bytes = input.data();
    int length = static_cast<int>(input.size());
    switch (feed) {
    case kOneBlock:
        SGML_PutBlock(parser, bytes, length);
        break;
    case kByteByByte:
        for (int i = 0; i < length; i++)
            SGML_PutCharacter(parser, static_cast<unsigned char>(bytes[i]));
        break;
    case kBlocksOf3:
        // The last block is as long as what remains: 7 bytes go in as 3, 3 and 1.
        for (int i = 0; i < length; i += 3)
            SGML_PutBlock(parser, bytes + i, length - i < 3 ? length - i : 3);
        break;
    case kAsString:
        SGML_PutString(parser, input.c_str());
        break;
    }
    // The events are read after this call because freeing can still deliver text. "x&amp" yields
    // its reference here, once it is certain that no more letters follow.
    SGML_Free(parser);
    EXPECT_EQ(r.freed, 1);
    EXPECT_EQ(r.badAttributes, 0) << input;
    return r.events;
}

// ---- The DTD ----------------------------------------------------------------

struct ElementRow {
    const char *name;
    // One of the DTD_CONTENT_ values, written with the one-letter constants below to keep a row
    // short.
    int content;
    const char *attributes;  // blank-separated, list order
};

constexpr int E = DTD_CONTENT_EMPTY, L = DTD_CONTENT_LITERAL, M = DTD_CONTENT_MIXED,
              U = DTD_CONTENT_UNSTACKED, H = DTD_CONTENT_HIDDEN;
// Lists shared by several elements. IMG and IMAGE use the same one, as do TD and TH, so one set of
// index constants serves both elements of a pair.
const char *const G = "ID INDEX LANG";
const char *const IMGA = "ALIGN ALT BORDER DOCK HEIGHT HSPACE ISMAP SRC USEMAP VSPACE WIDTH";
const char *const CELL = "ALIGN COLSPAN NOWRAP ROWSPAN VALIGN WIDTH";

// Row i describes element number i. Targets use these numbers as indexes, so adding or moving an
// element shifts the numbers of those behind it and has to be matched by the HTML_ constants.
const ElementRow kElementRows[] = {
    {"A", M, "EFFECT HREF ID METHODS NAME PRINT REL REV SHAPE TITLE"},
    {"ADDED", M, G}, {"ADDRESS", M, ""}, {"AREA", E, "COORDS HREF NOHREF SHAPE"},
    {"ARG", M, G}, {"B", U, ""}, {"BASE", M, "HREF"}, {"BASEFONT", E, "COLOR FACE SIZE"},
    {"BLOCKQUOTE", M, ""}, {"BODY", M, "ALINK BACKGROUND BGCOLOR LINK TEXT VLINK"},
    {"BR", E, "CLEAR"}, {"CAPTION", M, "ALIGN"}, {"CENTER", U, ""}, {"CITE", M, G},
    {"CMD", M, G}, {"CODE", M, G}, {"COMMENT", M, ""}, {"DD", E, G}, {"DFN", M, G},
    {"DIR", M, G}, {"DL", M, "COMPACT ID INDEX"}, {"DT", E, G}, {"EM", U, G},
    {"FONT", U, "COLOR FACE SIZE"}, {"FORM", M, "ACTION ID INDEX LANG METHOD"},
    {"H1", M, G}, {"H2", M, G}, {"H3", M, G}, {"H4", M, G}, {"H5", M, G}, {"H6", M, G},
    {"H7", M, G}, {"HEAD", M, ""}, {"HL", M, ""}, {"HR", E, "ALIGN NOSHADE SIZE WIDTH"},
    {"HTML", M, ""}, {"I", U, G}, {"IMAGE", E, IMGA}, {"IMG", E, IMGA},
    {"INPUT", E, "ALIGN CHECKED DISABLED ERROR MAX MAXLENGTH MIN NAME SIZE SRC TYPE VALUE"},
    {"ISINDEX", E, "ACTION"}, {"KBD", M, G}, {"L", M, "ALIGN ID INDEX LANG"},
    {"LI", E, "ID INDEX LANG SRC"}, {"LINK", E, "HREF IDREF METHODS REL REV"},
    {"LISTING", L, ""}, {"LIT", M, G}, {"MAP", M, "NAME"}, {"MENU", M, G},
    {"META", E, "CHARSET CONTENT HTTP-EQUIV NAME"},
    {"NEXTID", E, "N"}, {"OL", M, "COMPACT ID INDEX LANG"},
    {"OPTION", E, "DISABLED LANG SELECTED VALUE"}, {"P", U, "ALIGN"}, {"PLAINTEXT", L, ""},
    {"PRE", M, G}, {"Q", M, G}, {"S", U, G}, {"SAMP", M, G}, {"SCRIPT", H, ""},
    {"SELECT", M, "ERROR LANG MULTIPLE NAME SIZE"}, {"STRIKE", U, G}, {"STRONG", U, G},
    {"STYLE", H, ""},
    {"TABLE", M, "ALIGN BORDER BORDERSTYLE CELLPADDING CELLSPACING NOWRAP WIDTH"},
    {"TBODY", M, ""}, {"TD", E, CELL}, {"TEXTAREA", M, "COLS DISABLED ERROR LANG NAME ROWS"},
    {"TFOOT", M, ""}, {"TH", E, CELL}, {"THEAD", M, ""}, {"TITLE", M, G},
    {"TR", U, "ALIGN NOWRAP VALIGN"}, {"TT", U, G}, {"U", U, G},
    {"UL", M, "COMPACT ID INDEX LANG PLAIN WRAP"}, {"VAR", M, G}, {"XMP", L, ""},
};

TEST(DtdTest, ElementsAreTheListedOnesInOrder)
{
    const Dtd *dtd = DTD_Html();
    ASSERT_EQ(dtd->elementCount, 78);
    // Both counts are asserted before the loop, because it indexes the two tables with the same i
    // and a difference would read past the end of one.
    ASSERT_EQ(sizeof(kElementRows) / sizeof(kElementRows[0]), 78u);
    for (int i = 0; i < dtd->elementCount; i++) {
        const DtdElement &e = dtd->elements[i];
        const ElementRow &row = kElementRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(e.name, row.name);
        EXPECT_EQ(e.content, row.content);
        std::string list;
        // The names are joined with blanks and compared as one string, which checks their number,
        // spelling and order together. An element without attributes gives an empty list.
        for (int a = 0; a < e.attributeCount; a++)
            list += (a ? " " : "") + std::string(e.attributes[a]);
        EXPECT_EQ(list, row.attributes);
        EXPECT_LE(e.attributeCount, DTD_MAX_ATTRIBUTES);
        // The comparison is strict, so it rules out duplicates as well as disorder. It ignores
        // case, as the lookup does; the attribute lists get the same check below.
        if (i > 0) {
            EXPECT_LT(STR_CaseCmp(dtd->elements[i - 1].name, e.name), 0);
        }
        for (int a = 1; a < e.attributeCount; a++)
            EXPECT_LT(STR_CaseCmp(e.attributes[a - 1], e.attributes[a]), 0);
    }
}

TEST(DtdTest, LookupsFindEveryNameAtItsNumber)
{
    const Dtd *dtd = DTD_Html();
    for (int i = 0; i < dtd->elementCount; i++) {
        const DtdElement &e = dtd->elements[i];
        std::string lower(e.name);
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(DTD_FindElement(dtd, e.name), i);
        EXPECT_EQ(DTD_FindElement(dtd, lower.c_str()), i);
        for (int a = 0; a < e.attributeCount; a++) {
            std::string mixed(e.attributes[a]);
            // Lowering just the first letter gives a mixed spelling such as "hREF", where the
            // elements above are looked up all in upper and all in lower case.
            mixed[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[0])));
            EXPECT_EQ(DTD_FindAttribute(&e, mixed.c_str()), a) << e.name << " " << mixed;
        }
    }
    // Near misses: names one letter too long, and '@', '[', '`' and '{', which stand directly
    // before and after the letters in ASCII. The byte 0xC1 is 'A' with its high bit set, so
    // comparing seven bits would wrongly find A. A trailing blank is not trimmed.
    for (const char *missing : {"", "DIV", "METAS", "SCRIPTS", "H8", "AA", "XMPP", "Z", "1", "@",
                                "[", "_B", "`A", "{", "\xC1", "B\xC1", "TABLE "})
        EXPECT_EQ(DTD_FindElement(dtd, missing), -1) << missing;
    EXPECT_EQ(DTD_FindElement(dtd, "tExTaReA"), HTML_TEXTAREA);
    EXPECT_EQ(DTD_FindElement(dtd, "h7"), HTML_H7);
    EXPECT_EQ(DTD_FindElement(dtd, nullptr), -1);
    // ADDRESS has an empty attribute list, so the search has to cope with no entries at all. The
    // next line checks that a name which merely begins like a known one is not found.
    EXPECT_EQ(DTD_FindAttribute(&dtd->elements[HTML_ADDRESS], "ID"), -1);
    EXPECT_EQ(DTD_FindAttribute(&dtd->elements[HTML_A], "HREFX"), -1);

    // The numbers targets are written against.
    EXPECT_EQ(DTD_FindElement(dtd, "A"), HTML_A);
    EXPECT_EQ(DTD_FindElement(dtd, "P"), HTML_P);
    EXPECT_EQ(DTD_FindElement(dtd, "XMP"), HTML_XMP);
    EXPECT_EQ(DTD_FindElement(dtd, "H1"), HTML_H1);
    EXPECT_EQ(DTD_FindElement(dtd, "TITLE"), HTML_TITLE);
    const DtdElement *e = dtd->elements;
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_A], "HREF"), HTML_A_HREF);
    // Counted from zero in A's list: EFFECT, HREF, ID, METHODS, NAME, which makes HREF 1 and NAME
    // 4. The literals catch a list and its constants being moved together.
    EXPECT_EQ(HTML_A_HREF, 1);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_A], "NAME"), HTML_A_NAME);
    EXPECT_EQ(HTML_A_NAME, 4);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_IMG], "USEMAP"), HTML_IMG_USEMAP);
    // From here some constants are used for an element other than the one in their name: IMG for
    // IMAGE, TD for TH and FONT for BASEFONT. This holds as long as the paired lists stay equal.
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_IMAGE], "WIDTH"), HTML_IMG_WIDTH);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_INPUT], "VALUE"), HTML_INPUT_VALUE);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_INPUT], "MAXLENGTH"), HTML_INPUT_MAXLENGTH);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_TABLE], "CELLSPACING"), HTML_TABLE_CELLSPACING);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_TH], "ROWSPAN"), HTML_TD_ROWSPAN);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_BODY], "VLINK"), HTML_BODY_VLINK);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_BASEFONT], "SIZE"), HTML_FONT_SIZE);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_UL], "WRAP"), HTML_UL_WRAP);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_SELECT], "MULTIPLE"), HTML_SELECT_MULTIPLE);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_TEXTAREA], "ROWS"), HTML_TEXTAREA_ROWS);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_OPTION], "SELECTED"), HTML_OPTION_SELECTED);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_LI], "SRC"), HTML_LI_SRC);
    EXPECT_EQ(DTD_FindAttribute(&e[HTML_H3], "LANG"), HTML_GEN_LANG);
}

TEST(DtdTest, EntitiesAreSortedWithTheirLatin1Text)
{
    struct Row {
        const char *name;
        const char *text;
    };
    // Sorted by byte value, so capitals come first and "ETH" stands before "Eacute" ('T' is 0x54,
    // 'a' is 0x61). shy has an empty text but is still an entity. The byte for trade is the one
    // the numeric reference 8482 gives in a later test.
    const Row rows[] = {
        {"AElig", "\xC6"}, {"Aacute", "\xC1"}, {"Acirc", "\xC2"}, {"Agrave", "\xC0"},
        {"Aring", "\xC5"}, {"Atilde", "\xC3"}, {"Auml", "\xC4"}, {"Ccedil", "\xC7"},
        {"ETH", "\xD0"}, {"Eacute", "\xC9"}, {"Ecirc", "\xCA"}, {"Egrave", "\xC8"},
        {"Euml", "\xCB"}, {"Iacute", "\xCD"}, {"Icirc", "\xCE"}, {"Igrave", "\xCC"},
        {"Iuml", "\xCF"}, {"Ntilde", "\xD1"}, {"Oacute", "\xD3"}, {"Ocirc", "\xD4"},
        {"Ograve", "\xD2"}, {"Oslash", "\xD8"}, {"Otilde", "\xD5"}, {"Ouml", "\xD6"},
        {"THORN", "\xDE"}, {"Uacute", "\xDA"}, {"Ucirc", "\xDB"}, {"Ugrave", "\xD9"},
        {"Uuml", "\xDC"}, {"Yacute", "\xDD"}, {"aacute", "\xE1"}, {"acirc", "\xE2"},
        {"aelig", "\xE6"}, {"agrave", "\xE0"}, {"amp", "&"}, {"aring", "\xE5"},
        {"atilde", "\xE3"}, {"auml", "\xE4"}, {"ccedil", "\xE7"}, {"copy", "\xA9"},
        {"eacute", "\xE9"}, {"ecirc", "\xEA"}, {"egrave", "\xE8"}, {"eth", "\xF0"},
        {"euml", "\xEB"}, {"gt", ">"}, {"iacute", "\xED"}, {"icirc", "\xEE"},
        {"igrave", "\xEC"}, {"iuml", "\xEF"}, {"lt", "<"}, {"nbsp", "\xA0"},
        {"ntilde", "\xF1"}, {"oacute", "\xF3"}, {"ocirc", "\xF4"}, {"ograve", "\xF2"},
        {"oslash", "\xF8"}, {"otilde", "\xF5"}, {"ouml", "\xF6"}, {"quot", "\""},
        {"reg", "\xAE"}, {"shy", ""}, {"szlig", "\xDF"}, {"thorn", "\xFE"},
        {"trade", "\x99"}, {"uacute", "\xFA"}, {"ucirc", "\xFB"}, {"ugrave", "\xF9"},
        {"uuml", "\xFC"}, {"yacute", "\xFD"}, {"yuml", "\xFF"},
    };
    const Dtd *dtd = DTD_Html();
    ASSERT_EQ(dtd->entityCount, 71);
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 71u);
    for (int i = 0; i < dtd->entityCount; i++) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(dtd->entityNames[i], rows[i].name);
        EXPECT_STREQ(dtd->entityTexts[i], rows[i].text);
        EXPECT_EQ(DTD_FindEntity(dtd, rows[i].name), i);
        if (i > 0) {
            // Uses strcmp where the elements use a comparison without case. Entity names differ by
            // case alone, as Aacute and aacute do, so folding them would make two entries equal.
            EXPECT_LT(std::strcmp(dtd->entityNames[i - 1], dtd->entityNames[i]), 0);
        }
    }
    // A capitalised spelling is a different name and is not found, which is why "&LT;" stays text
    // in the markup cases.
    EXPECT_EQ(DTD_FindEntity(dtd, "LT"), -1);
    EXPECT_EQ(DTD_FindEntity(dtd, "Amp"), -1);
    EXPECT_EQ(DTD_FindEntity(dtd, ""), -1);
    EXPECT_EQ(HTML_ENTITY_LT, DTD_FindEntity(dtd, "lt"));
    // The fixed number catches an entity being added or removed before "lt" even when table and
    // constant change together.
    EXPECT_EQ(HTML_ENTITY_LT, 50);
    EXPECT_EQ(HTML_ENTITY_AMP, DTD_FindEntity(dtd, "amp"));
    EXPECT_EQ(HTML_ENTITY_GT, DTD_FindEntity(dtd, "gt"));
    EXPECT_EQ(HTML_ENTITY_QUOT, DTD_FindEntity(dtd, "quot"));
    EXPECT_EQ(HTML_ENTITY_NBSP, DTD_FindEntity(dtd, "nbsp"));
    EXPECT_EQ(HTML_ENTITY_SHY, DTD_FindEntity(dtd, "shy"));
    EXPECT_EQ(HTML_ENTITY_COPY, DTD_FindEntity(dtd, "copy"));
    EXPECT_EQ(HTML_ENTITY_REG, DTD_FindEntity(dtd, "reg"));
    EXPECT_EQ(HTML_ENTITY_TRADE, DTD_FindEntity(dtd, "trade"));
}

// ---- Markup to events --------------------------------------------------------

struct MarkupCase {
    const char *input;
    const char *events;
};

// Known names become entity events and unknown ones are given back as typed, with their
// terminator. One blank or ';' that ends a reference is swallowed, so "&#65;&#66 C" is "ABC",
// while '&' and '<' are kept to start the next item. In "&&lt;" the first '&' turns out to be text
// and the second must still be seen as a start.
const MarkupCase kTextCases[] = {
    {"plain text", "\"plain text\""},
    {"AT&T rules", "\"AT&T rules\""},
    {"&lt;&gt;&amp;&quot;", "&lt;&gt;&amp;&quot;"},
    {"&LT; &Amp;", "\"&LT; &Amp;\""},             // names are case-sensitive
    {"&amp x", "&amp;\"x\""},                     // a blank ending a reference is consumed
    {"&amp;;", "&amp;\";\""},
    {"&lt&gt", "&lt;&gt;"},                       // '&' ending a reference starts the next
    {"&amp<B>x", "&amp;<B>\"x\""},                // so does '<'
    {"& x", "\"& x\""},
    {"&;", "\"&;\""},
    {"&&lt;", "\"&\"&lt;"},
    {"&shy;x", "&shy;\"x\""},
    {"&#65;&#66 C", "\"ABC\""},
    {"&#0065;", "\"A\""},
    // A number the set has no character for is one '?'.
    {"&#256;x", "\"?x\""},
    {"&#99999999999;x", "\"?x\""},
    {"&#999999999999999999999999999999;x", "\"?x\""},
    {"&#0;x", "\"?x\""},
    // What is no number is shown as written, its terminator too.
    {"&#;x", "\"&#;x\""},
    {"&#-1;", "\"&#-1;\""},
    {"&# 65;", "\"&# 65;\""},
    {"&#x;", "\"&#x;\""},
    {"&#xG1;", "\"&#xG1;\""},
    {"&#x41x;", "\"&#x41x;\""},
    {"&#65abc;", "\"&#65abc;\""},
    {"&#x41;", "\"A\""},
    {"&#0&lt;", "\"?\"&lt;"},
    {"&#256<B>x", "\"?\"<B>\"x\""},
    {"&#255;&#1;", "\"\\xFF\\x01\""},
    {"&#65<B>", "\"A\"<B>"},
    {"&#65&#66;", "\"AB\""},
    {"a < b > c", "\"a  c\""},                    // '<' and a blank: an empty, unknown tag
    {"x<>y", "\"xy\""},
    {"a\rb\n", "\"a\\x0Db\\x0A\""},
};

// Mixed elements are kept on a list of open ones, and an end tag closes everything opened after
// its element: "</UL>" in "<UL><OL><DL>x</UL>" ends DL, OL and UL. Unstacked elements such as EM
// are left out of that list, so nothing closes them implicitly, and their end tags are reported
// even without a start. "</>" ends the innermost open element. A '>' inside a comment does not end
// it.
const MarkupCase kTagCases[] = {
    {"<B>bold</B>", "<B>\"bold\"</B>"},
    {"</B>", "</B>"},                             // unstacked: reported without a start
    {"<b>x</b >y", "<B>\"x\"</B>\"y\""},
    {"<UL><LI>x</UL>", "<UL><LI>\"x\"</UL>"},
    {"<UL><EM>x</UL>", "<UL><EM>\"x\"</UL>"},
    {"<UL><OL><DL>x</UL>y", "<UL><OL><DL>\"x\"</DL></OL></UL>\"y\""},
    {"<UL><OL>x</OL></UL>", "<UL><OL>\"x\"</OL></UL>"},
    {"<UL>x</OL>y", "<UL>\"xy\""},                // not open: nothing
    {"<UL><UL>x</UL>y</UL>", "<UL><UL>\"x\"</UL>\"y\"</UL>"},
    {"<UL><OL>x</>y</>z</>", "<UL><OL>\"x\"</OL>\"y\"</UL>\"z\""},
    {"</>x", "\"x\""},
    {"<BR>a</BR>", "<BR>\"a\""},                  // empty: its end tag is ignored
    {"<DIV CLASS=x>a</DIV>", "\"a\""},
    {"<META NAME=x>x</META>y", "<META NAME='x'>\"xy\""},  // empty, as BR
    {"<123>x", "\"x\""},
    {"<AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA>x", "\"x\""},
    {"</UL junk>x", "\"x\""},
    {"<!-- a -- -- b -->x", "\"x\""},
    {"<!-- a > b -->x", "\"x\""},
    {"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">x", "\"x\""},
    {"<!>x", "\"x\""},
    {"<!-->x-->y", "\"y\""},
    {"<!-- a --->x", "\"x\""},
    {"<!-- a -- b>x", "\"x\""},
    {"<!-x>y", "\"y\""},
};

// Inside a literal element all is text until "</NAME>" is matched in full, in either case and with
// no blank before the '>'. A failed match is given back as text, and its last character may begin
// a new one: in "a<</XMP>" the second '<' starts the real end tag. Hidden elements follow the same
// search but drop the text, leaving their start and end events.
const MarkupCase kLiteralCases[] = {
    {"<XMP>a<b>&amp;</XMP>", "<XMP>\"a<b>&amp;\"</XMP>"},
    {"<XMP>x</xmp>y", "<XMP>\"x\"</XMP>\"y\""},
    {"<XMP>x</XMP >y", "<XMP>\"x</XMP >y\""},
    {"<XMP></XM>x</XMPX>", "<XMP>\"</XM>x</XMPX>\""},
    {"<XMP>a<</XMP>b", "<XMP>\"a<\"</XMP>\"b\""},
    {"<XMP><</</XMP>", "<XMP>\"<</\"</XMP>"},
    {"<LISTING><B>x</LISTING>", "<LISTING>\"<B>x\"</LISTING>"},
    {"<PLAINTEXT>&lt;</PLAINTEXT>", "<PLAINTEXT>\"&lt;\"</PLAINTEXT>"},
    {"<UL><XMP>x</UL></XMP>", "<UL><XMP>\"x</UL>\"</XMP>"},
    {"<XMP>x</>y", "<XMP>\"x</>y\""},
    // Style sheets and scripts: raw text as in XMP, and none of it is text.
    {"<SCRIPT>if (a<b && c>d) document.write(\"</p>\")</SCRIPT>y", "<SCRIPT></SCRIPT>\"y\""},
    {"<script>x</Script>y", "<SCRIPT></SCRIPT>\"y\""},
    {"<STYLE>p &amp; {}</STYLE>x", "<STYLE></STYLE>\"x\""},
    {"<SCRIPT>a</SCRIPT >b<</SCRIPT>c", "<SCRIPT></SCRIPT>\"c\""},
    {"<SCRIPT><!-- x --></SCRIPT>y", "<SCRIPT></SCRIPT>\"y\""},
    {"<UL><SCRIPT>x</UL></SCRIPT>y</UL>", "<UL><SCRIPT></SCRIPT>\"y\"</UL>"},
    {"<STYLE><SCRIPT>x</STYLE>y</SCRIPT>", "<STYLE></STYLE>\"y\""},
};

// The last of two equal attributes wins, even when it has no value: "HREF=a HREF" leaves HREF
// bare. References in values are replaced by their text, so "&shy;" vanishes. A blank that ends a
// reference is swallowed inside quotes, but in an unquoted value it still ends the value: "x&amp
// NAME=n" gives 'x&' and then NAME.
const MarkupCase kAttributeCases[] = {
    {"<A HREF=\"x\" NAME=y>", "<A HREF='x' NAME='y'>"},
    {"<a name=y href='x'>", "<A HREF='x' NAME='y'>"},
    {"<A hReF = \"x\" >", "<A HREF='x'>"},
    {"<IMG SRC=x.gif ISMAP>", "<IMG ISMAP SRC='x.gif'>"},
    {"<IMG ISMAP SRC=x>", "<IMG ISMAP SRC='x'>"},
    {"<IMG ISMAP=>", "<IMG ISMAP>"},
    {"<A HREF=''>", "<A HREF=''>"},
    {"<A FOO=bar HREF=x BAZ>", "<A HREF='x'>"},
    {"<A HREF=a HREF=b>", "<A HREF='b'>"},
    {"<A HREF=a HREF>", "<A HREF>"},
    {"<A HREF=\"a b\tc\">", "<A HREF='a b\\x09c'>"},
    {"<A HREF=\"it's\">", "<A HREF='it's'>"},
    {"<A HREF='say \"x\"'>", "<A HREF='say \"x\"'>"},
    {"<A HREF=\"x\"NAME=y>", "<A HREF='x' NAME='y'>"},
    {"<A HREF=\"a&amp;b\">", "<A HREF='a&b'>"},
    {"<A HREF=\"a&amp b\">", "<A HREF='a&b'>"},
    {"<A HREF=\"a&#65;b&#66\">", "<A HREF='aAbB'>"},
    {"<A HREF=\"&#256;\">", "<A HREF='?'>"},
    {"<A HREF=\"&#99999999999;\">", "<A HREF='?'>"},
    {"<A HREF=\"&#0;\">", "<A HREF='?'>"},
    {"<A HREF=\"&#x41;&#X2014;\">", "<A HREF='A\\x97'>"},
    {"<A HREF=\"&#x;\">", "<A HREF='&#x;'>"},
    {"<A HREF=\"&#-1;\">", "<A HREF='&#-1;'>"},
    {"<A HREF=\"&#65x;\">", "<A HREF='&#65x;'>"},
    {"<A HREF=\"a&foo;b&\">", "<A HREF='a&foo;b&'>"},
    {"<A HREF=\"&LT;\">", "<A HREF='&LT;'>"},
    {"<A HREF=\"&shy;x\">", "<A HREF='x'>"},
    {"<A HREF=a&lt;b>", "<A HREF='a<b'>"},
    {"<A HREF=&amp;x>", "<A HREF='&x'>"},         // a leading reference too
    {"<A HREF=x&amp>t", "<A HREF='x&'>\"t\""},    // the '>' still ends the tag
    {"<A HREF=x&amp NAME=n>", "<A HREF='x&' NAME='n'>"},
    {"<A HREF=\"x&amp\">t", "<A HREF='x&'>\"t\""},
    {"<A HREF=\"x&amp&lt;\">", "<A HREF='x&<'>"},
    {"<A HREF=?a=1&b=2>", "<A HREF='?a=1&b=2'>"},
    {"<INPUT TYPE=radio VALUE=v><A>", "<INPUT TYPE='radio' VALUE='v'><A>"},
    {"<A HREF=x", ""},                            // cut inside a tag: nothing
    {"<A HREF=\"x>y", "<A HREF='x'>\"y\""},
};

void RunCases(const MarkupCase *cases, size_t count, bool strict = false)
{
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(Parse(cases[i].input, strict), cases[i].events) << "input: " << cases[i].input;
}

TEST_F(SgmlTest, TextAndReferences)
{
    RunCases(kTextCases, sizeof kTextCases / sizeof kTextCases[0]);
}

// A numeric reference to a character beyond Latin-1 takes the character's
// byte in the single-byte set, as decoded UTF-8 does (dashes, quotes, the
// euro, the ellipsis, the trade mark), and '?' where the set has none; a
// number that is no character is '?' too.  Alike in text and in values,
// decimal and hexadecimal, however the input is cut.
TEST_F(SgmlTest, ReferencesBeyondLatin1TakeTheirByteInTheSet)
{
    // Forty digits overflow any built-in integer type, so the number has to be held at a limit and
    // give '?' instead of wrapping round to some valid character. Forty leading zeros are
    // harmless: with 8212 after them they still give 0x97, so it is the value that counts and not
    // the number of digits.
    const std::string nines(40, '9');
    const std::string zeros(40, '0');
    const struct {
        std::string reference;
        const char *shown;  // as the recorder shows it
    } cases[] = {
        {"&#8212;", "\\x97"},
        {"&#x2014;", "\\x97"},
        {"&#X2014;", "\\x97"},
        {"&#8211;", "\\x96"},
        {"&#8217;", "\\x92"},
        {"&#x201c;", "\\x93"},
        {"&#8364;", "\\x80"},
        {"&#8482;", "\\x99"},
        {"&#8230;", "\\x85"},
        {"&#x152;", "\\x8C"},
        {"&#150;", "\\x96"},  // the set's own byte
        {"&#8201;", "?"},       // a thin space: none in the set
        {"e&#769;", "e?"},      // a combining accent
        {"&#0;", "?"},
        {"&#xD800;", "?"},
        {"&#x110000;", "?"},
        {"&#1114111;", "?"},
        {"&#" + nines + ";", "?"},
        {"&#x" + std::string(40, 'F') + ";", "?"},
        {"&#" + zeros + "8212;", "\\x97"},
    };
    for (const auto &c : cases) {
        // The letters on both sides show that a reference takes nothing from its surroundings.
        // Each is tried as text and as a value, since the two can be ended by different
        // characters.
        for (Feed feed : {kOneBlock, kByteByByte, kBlocksOf3}) {
            EXPECT_EQ(Parse("a" + c.reference + "b", false, feed),
                      std::string("\"a") + c.shown + "b\"")
                << c.reference << " feed " << feed;
            EXPECT_EQ(Parse("<A HREF=\"a" + c.reference + "b\">", false, feed),
                      std::string("<A HREF='a") + c.shown + "b'>")
                << c.reference << " feed " << feed;
        }
    }
    // Cut by the end of the data, and ended by markup.
    EXPECT_EQ(Parse("a&#x2014"), "\"a\\x97\"");
    // With no terminator the end of the data has to finish the number, and the result is the same
    // '?' as with a ';'.
    EXPECT_EQ(Parse("a&#" + nines), "\"a?\"");
    EXPECT_EQ(Parse("a&#8212<B>b"), "\"a\\x97\"<B>\"b\"");
    // Digits too many to keep cannot be written back: a letter after them
    // is text of its own.
    EXPECT_EQ(Parse("&#" + nines + "ab;"), "\"?ab;\"");
}

TEST_F(SgmlTest, TagsAndTheOpenElementList)
{
    RunCases(kTagCases, sizeof kTagCases / sizeof kTagCases[0]);
}

TEST_F(SgmlTest, LiteralElementsEndOnlyAtTheirExactEndTag)
{
    RunCases(kLiteralCases, sizeof kLiteralCases / sizeof kLiteralCases[0]);
}

TEST_F(SgmlTest, Attributes)
{
    RunCases(kAttributeCases, sizeof kAttributeCases / sizeof kAttributeCases[0]);
}

TEST_F(SgmlTest, QuotedGreaterThanFollowsStrictHtml)
{
    // The flag decides whether a '>' inside quotes ends the tag. Not strict, "<A HREF='a>b'>c"
    // ends after a, and the remaining "b'>c" is text; strict, the value is "a>b". In the strict
    // row with "&amp>" the '>' ends the reference and is swallowed like any terminator there.
    const struct {
        const char *input;
        bool strict;
        const char *events;
    } cases[] = {
        {"<A HREF='a>b'>c", false, "<A HREF='a'>\"b'>c\""},
        {"<A HREF='a>b'>c", true, "<A HREF='a>b'>\"c\""},
        {"<A HREF=\"a>b\" NAME=n>c", false, "<A HREF='a'>\"b\" NAME=n>c\""},
        {"<A HREF=\"a>b\" NAME=n>c", true, "<A HREF='a>b' NAME='n'>\"c\""},
        {"<A HREF=a>b>c", true, "<A HREF='a'>\"b>c\""},  // unquoted: '>' always ends
        {"<A HREF=\"x&amp>\">", true, "<A HREF='x&'>"},  // plain text here: consumed
        {"<A HREF=\"x&amp>\">", false, "<A HREF='x&'>\"\">\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Parse(c.input, c.strict), c.events) << c.input << " strict " << c.strict;
    // Without a host routine the parser is not strict.
    SGML_SetHost(nullptr);
    Recorder r;
    r.base.structuredClass = &kRecorderClass;
    Stream *parser = SGML_New(nullptr, DTD_Html(), &r.base, nullptr);
    ASSERT_NE(parser, nullptr);
    SGML_PutString(parser, "<A HREF='a>b'>");
    SGML_Free(parser);
    EXPECT_EQ(r.events, "<A HREF='a'>\"b'>\"");
}

TEST_F(SgmlTest, SeventyNestedElementsCloseInnermostFirst)
{
    std::string input = "<HTML>";
    std::string expected = "<HTML>";
    const char *names[] = {"DL", "UL", "OL", "MENU", "DIR", "BLOCKQUOTE", "CITE"};
    std::vector<std::string> opened;
    // HTML and these 69 make seventy. The seven names repeat, so each is open nine or ten times at
    // once and the close order cannot be got from names alone.
    for (int i = 0; i < 69; i++) {
        std::string name = names[i % 7];
        input += "<" + name + ">";
        expected += "<" + name + ">";
        opened.push_back(name);
    }
    input += "x</HTML>y";
    expected += "\"x\"";
    // "</HTML>" has to end everything above it, so the expected end tags are the opened names read
    // backwards.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        expected += "</" + *it + ">";
    expected += "</HTML>\"y\"";
    EXPECT_EQ(Parse(input), expected);
    // An end tag in the middle closes only what was opened after it.
    EXPECT_EQ(Parse("<HTML><DL><UL><OL>a</UL>b</HTML>"),
              "<HTML><DL><UL><OL>\"a\"</OL></UL>\"b\"</DL></HTML>");
}

TEST_F(SgmlTest, AttributeValuesAreBounded)
{
    const std::string big(2000, 'v');
    const std::string kept(SGML_VALUE_MAX, 'v');
    for (const char *open : {"\"", "'", ""}) {
        // An unquoted value has no closing quote, so a blank ends it instead.
        std::string close = *open ? open : " ";
        SCOPED_TRACE(std::string("delimiter ") + open);
        EXPECT_EQ(Parse("<A HREF=" + std::string(open) + big + close + ">t"),
                  "<A HREF='" + kept + "'>\"t\"");

        // A reference that fits is expanded; one the bound cuts stays as far
        // as it was kept, and nothing past the bound is read.
        struct {
            // The number of plain characters put before the reference, which places it at a chosen
            // distance from the bound of 1024.
            int before;
            const char *reference;
            std::string value;
        } near[] = {
            {1020, "&amp;", std::string(1020, 'v') + "&"},
            {1021, "&amp;", std::string(1021, 'v') + "&am"},
            {1023, "&amp;", std::string(1023, 'v') + "&"},
            {1024, "&amp;", std::string(1024, 'v')},
            {1020, "&ampx;", std::string(1020, 'v') + "&amp"},  // cut: not "&amp"
            {1022, "&#65;", std::string(1022, 'v') + "&#"},
            {1019, "&#65;", std::string(1019, 'v') + "A"},
            {1023, "&", std::string(1023, 'v') + "&"},
        };
        // With 1020 before it, "&amp" fills the value to exactly 1024, and the ';' that follows,
        // though beyond the bound, still completes it. With 1021, just "&am" fits and stays as
        // text. "&ampx;" at 1020 is also cut after "&amp", but the x shows that the name was
        // longer, so it is not expanded.
        for (const auto &n : near) {
            std::string value = std::string(static_cast<size_t>(n.before), 'v') + n.reference;
            EXPECT_EQ(Parse("<A HREF=" + std::string(open) + value + close + ">"),
                      "<A HREF='" + n.value + "'>")
                << n.before << " " << n.reference;
        }
    }
    // A reference longer than 254 characters stays as written.
    std::string longName(300, 'a');
    EXPECT_EQ(Parse("<A HREF=\"&" + longName + "\">"), "<A HREF='&" + longName + "'>");
    // Length counts before value here: forty digits give '?' in a value, as tested above, but 300
    // are too long to be held as a reference and are left as typed.
    std::string longNumber = "&#" + std::string(300, '6');
    EXPECT_EQ(Parse("<A HREF=\"" + longNumber + "\">"), "<A HREF='" + longNumber + "'>");
}

// ---- Block splits and source -------------------------------------------------

const char kDocument[] =
    "<!DOCTYPE HTML>\r\n<HTML><HEAD><TITLE>T&amp;T</TITLE></HEAD>\r\n"
    "<BODY BGCOLOR=\"#ffffff\" TEXT=black><H1 ID=top>Head&#33;</H1>\n"
    "<P ALIGN=center>AT&T &copy; 1995 &lt;x&gt; &#256;&#65<B>b</B><!-- c -- -- d -->"
    "<A HREF='a.html?x=1&amp;y=2' NAME=n>link</A><UL><LI>one<LI>two</UL>"
    "<XMP>raw <B>&amp;</XMP></XMP ><IMG SRC=x.gif ISMAP ALT=\"a>b\">"
    "<DIV>gone</DIV>< not a tag > &unknown; &#x41; tail&amp";

TEST_F(SgmlTest, EventsDoNotDependOnBlockSplits)
{
    std::vector<std::string> inputs = {kDocument};
    for (const auto &c : kTextCases)
        inputs.push_back(c.input);
    for (const auto &c : kTagCases)
        inputs.push_back(c.input);
    for (const auto &c : kLiteralCases)
        inputs.push_back(c.input);
    for (const auto &c : kAttributeCases)
        inputs.push_back(c.input);
    // The parse in one block is the yardstick, and each other feed has to equal it. That alone
    // would miss a mistake common to all feeds, so the full events of kDocument are written out
    // below.
    for (const std::string &input : inputs) {
        for (bool strict : {false, true}) {
            std::string whole = Parse(input, strict, kOneBlock);
            EXPECT_EQ(Parse(input, strict, kByteByByte), whole) << input;
            EXPECT_EQ(Parse(input, strict, kBlocksOf3), whole) << input;
            EXPECT_EQ(Parse(input, strict, kAsString), whole) << input;
        }
    }
    // Not strict, so the '>' in ALT="a>b" ends the IMG tag and the rest of the value becomes text.
    // The unknown DIV tags and "< not a tag >" vanish, while "&unknown;" stays. "</XMP >" comes
    // when XMP is already closed and so gives no event.
    EXPECT_EQ(Parse(kDocument),
              "\"\\x0D\\x0A\"<HTML><HEAD><TITLE>\"T\"&amp;\"T\"</TITLE></HEAD>\"\\x0D\\x0A\""
              "<BODY BGCOLOR='#ffffff' TEXT='black'><H1 ID='top'>\"Head!\"</H1>\"\\x0A\""
              "<P ALIGN='center'>\"AT&T \"&copy;\" 1995 \"&lt;\"x\"&gt;\" ?A\"<B>\"b\"</B>"
              "<A HREF='a.html?x=1&y=2' NAME='n'>\"link\"</A><UL><LI>\"one\"<LI>\"two\"</UL>"
              "<XMP>\"raw <B>&amp;\"</XMP><IMG ALT='a' ISMAP SRC='x.gif'>"
              "\"b\">gone &unknown; A tail\"&amp;");
}

// A class with a text-run routine gets exactly the events, source bytes
// and failures of one fed byte by byte, in fewer calls.
TEST_F(SgmlTest, TextRunsMatchCharacterByCharacter)
{
    // Must precede the parsers that are to use it. The registration outlasts them, which is why
    // the end of the test takes it away again.
    ASSERT_EQ(SGML_SetTextRun(&kRunClass, RecPutText), 0);
    std::vector<std::string> inputs = {kDocument, std::string(5000, 'x') + "<B>" +
                                                      std::string(3000, ' ') + "&amp;y"};
    for (const auto &c : kTextCases)
        inputs.push_back(c.input);
    for (const auto &c : kLiteralCases)
        inputs.push_back(c.input);
    for (const auto &c : kAttributeCases)
        inputs.push_back(c.input);
    for (const std::string &input : inputs) {
        for (Feed feed : {kOneBlock, kBlocksOf3, kByteByByte}) {
            // Both parsers get the same input cut the same way; they differ just in the class.
            // Source and character counts are compared as well, since equal events could hide a
            // byte kept twice or left out.
            Recorder bytes, runs;
            const std::string expected = Parse(input, false, feed, &bytes);
            EXPECT_EQ(Parse(input, false, feed, &runs, &kRunClass), expected) << input;
            EXPECT_EQ(runs.source, bytes.source) << input;
            EXPECT_EQ(runs.characters, bytes.characters) << input;
        }
    }
    Recorder runs;
    Parse(kDocument, false, kOneBlock, &runs, &kRunClass);
    EXPECT_GT(runs.textRuns, 0);
    // Guards the purpose of the routine: delivering each character in a call of its own would
    // still give the right events.
    EXPECT_LT(runs.textRuns, runs.characters / 2);

    // A failing source stops at the same byte; the text before it still counts.
    // The source holds every byte up to there, each CR followed by an LF,
    // although a block's source goes out in one call when it can.
    const std::string input = "ab<B>cdefgh\r\nijk&amp;lmnopq<I>rs";
    const std::string source = "ab<B>cdefgh\r\n\nijk&amp;lmnopq<I>rs";
    // The limits fall at telling places. At 11 the source ends before the carriage return, at 12
    // it holds the return but not the line feed added to it, and at 13 it holds both. 30 stops
    // inside "<I>", and 100 is more than the whole source, so nothing fails.
    for (long limit : {0L, 3L, 4L, 9L, 11L, 12L, 13L, 30L, 100L}) {
        Recorder bytes, runs;
        bytes.sourceLimit = runs.sourceLimit = limit;
        const std::string expected = Parse(input, false, kOneBlock, &bytes);
        EXPECT_EQ(Parse(input, false, kOneBlock, &runs, &kRunClass), expected) << limit;
        EXPECT_EQ(runs.source, bytes.source) << limit;
        EXPECT_EQ(bytes.source, source.substr(0, static_cast<size_t>(limit))) << limit;
    }

    // Parsers made after the routine is taken away go byte by byte again.
    ASSERT_EQ(SGML_SetTextRun(&kRunClass, nullptr), 0);
    Recorder plain;
    Parse("plain text", false, kOneBlock, &plain, &kRunClass);
    EXPECT_EQ(plain.textRuns, 0);
    EXPECT_EQ(plain.characters, 10);
}

TEST(SgmlTextRun, ClassesAreRegisteredOnceUpToTheLimit)
{
    // One more than the table can hold, so the last registration has to fail even if the table was
    // empty at the start.
    StructuredClass classes[SGML_TEXT_RUN_CLASSES + 1] = {};
    EXPECT_EQ(SGML_SetTextRun(nullptr, RecPutText), -1);
    // Other classes may hold entries already (the builder's): the table is
    // full at the last one at the latest.
    int result = 0;
    for (StructuredClass &c : classes)
        result = SGML_SetTextRun(&c, RecPutText);
    EXPECT_EQ(result, -1);
    // Works although the table is full, because a class that already has an entry needs no new
    // one. Removing it on the next line makes the room that the last class then takes.
    EXPECT_EQ(SGML_SetTextRun(&classes[0], RecPutBlock), 0);  // replaced in place
    EXPECT_EQ(SGML_SetTextRun(&classes[0], nullptr), 0);
    EXPECT_EQ(SGML_SetTextRun(&classes[SGML_TEXT_RUN_CLASSES], RecPutText), 0);  // its room
    // The classes are local and are known to the table by address, so none may stay in it after
    // the test. Removing one that has no entry also counts as success.
    for (StructuredClass &c : classes)
        EXPECT_EQ(SGML_SetTextRun(&c, nullptr), 0);
    EXPECT_EQ(SGML_SetTextRun(&classes[0], nullptr), 0);  // nothing to take away
}

TEST_F(SgmlTest, BlockDoneFollowsEachBlock)
{
    Recorder r;
    r.recordBlocks = true;
    Stream *parser = Open(r);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(SGML_PutBlock(parser, "<B>ab", 5), 1);
    EXPECT_EQ(SGML_PutBlock(parser, "c</B", 4), 1);
    // An empty block still counts as a finished block, hence the second bar in a row. The single
    // character and the string after it add none, which leaves three in all.
    EXPECT_EQ(SGML_PutBlock(parser, nullptr, 0), 1);
    EXPECT_EQ(SGML_PutCharacter(parser, '>'), 1);
    EXPECT_EQ(SGML_PutString(parser, "d"), 1);
    SGML_Free(parser);
    EXPECT_EQ(r.events, "<B>\"ab\"|\"c\"||</B>\"d\"");
    EXPECT_EQ(r.blocks, 3);

    // A target without the optional slots works the same.
    Recorder bare;
    parser = Open(bare, 0, &kBareClass);
    ASSERT_NE(parser, nullptr);
    // The line feed that follows a carriage return goes to the source alone, so the text shows
    // just the return. With no source slot there is nowhere to put it, and parsing simply goes on.
    EXPECT_EQ(SGML_PutBlock(parser, "<B>a\r</B>", 9), 1);
    SGML_Free(parser);
    EXPECT_EQ(bare.events, "<B>\"a\\x0D\"</B>");
    EXPECT_EQ(bare.source, "");
}

TEST_F(SgmlTest, SourceGetsEveryByteOnceWithLineFeedsAfterReturns)
{
    Recorder r;
    Parse("AT&T rules", false, kOneBlock, &r);
    EXPECT_EQ(r.source, "AT&T rules");

    Recorder all;
    Parse(kDocument, false, kBlocksOf3, &all);
    std::string expected;
    // Line feeds already in the input are kept beside the added ones, so a CR LF pair becomes CR
    // LF LF in the source.
    for (char c : std::string(kDocument)) {
        expected += c;
        if (c == '\r')
            expected += '\n';
    }
    EXPECT_EQ(all.source, expected);

    Recorder cr;
    Parse("a\rb\r\nc", false, kByteByByte, &cr);
    EXPECT_EQ(cr.source, "a\r\nb\r\n\nc");
}

TEST_F(SgmlTest, FailingSourceStopsTheParser)
{
    Recorder r;
    r.recordBlocks = true;
    // Four bytes are room for "<B>x". The y is refused, and a byte whose source cannot be kept is
    // not parsed either, so it does not reach the text.
    r.sourceLimit = 4;
    Stream *parser = Open(r);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(SGML_PutBlock(parser, "<B>xyz", 6), 0);
    EXPECT_EQ(r.events, "<B>\"x");   // no block done after a failed block
    ASSERT_EQ(g_log.errors.size(), 1u);
    // This report carries no window although the parser was opened with one, unlike the report of
    // a failed SGML_New, which names kWindow.
    EXPECT_EQ(g_log.errors[0].first, nullptr);
    EXPECT_EQ(g_log.errors[0].second, SGML_TEXT_NO_MEMORY);
    // Once stopped, the parser refuses further input without reporting again; the error count
    // below is still one. It must be freed all the same, and the target is then freed as usual.
    EXPECT_EQ(SGML_PutCharacter(parser, 'q'), 0);
    EXPECT_EQ(SGML_PutString(parser, "qq"), 0);
    SGML_Free(parser);
    EXPECT_EQ(r.events, "<B>\"x\"");
    EXPECT_EQ(r.freed, 1);
    EXPECT_EQ(g_log.errors.size(), 1u);

    // A carriage return whose line feed cannot be kept fails as well.
    Recorder crlf;
    crlf.sourceLimit = 2;
    parser = Open(crlf);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(SGML_PutString(parser, "a\rb"), 0);
    SGML_Free(parser);
    EXPECT_EQ(crlf.source, "a\r");
}

// ---- Lifecycle, progress and memory --------------------------------------------

TEST_F(SgmlTest, FreeDeliversCutTextButClosesNothing)
{
    // What is pending at the end depends on its kind. A reference is resolved or given back as
    // text, and a half-matched end tag of a literal element is text after all, but in SCRIPT it is
    // dropped with the rest. An unfinished tag or comment is lost. Elements still open get no end
    // event.
    const MarkupCase cases[] = {
        {"<UL><LI>x", "<UL><LI>\"x\""},
        {"AT&T", "\"AT&T\""},
        {"x&amp", "\"x\"&amp;"},
        {"x&", "\"x&\""},
        {"x&#65", "\"xA\""},
        {"x&#", "\"x&#\""},
        {"x&#0", "\"x?\""},
        {"x&#x2014", "\"x\\x97\""},
        {"<XMP>a</XM", "<XMP>\"a</XM\""},
        {"<XMP>a<", "<XMP>\"a<\""},
        {"<SCRIPT>a</SCR", "<SCRIPT>"},
        {"a<B", "\"a\""},
        {"a<!-- b", "\"a\""},
        {"<A HREF=\"x&amp", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Parse(c.input), c.events) << c.input;
}

TEST_F(SgmlTest, AbortEndsTheTargetWithTheCode)
{
    Recorder r;
    Stream *parser = Open(r);
    ASSERT_NE(parser, nullptr);
    SGML_PutString(parser, "<UL><OL>AT&T");
    // The "&T" was still held back, since more letters could have followed, and an abort drops it
    // where freeing would deliver it. The target gets its abort call instead of a free, with the
    // code unchanged.
    SGML_Abort(parser, -10000);
    EXPECT_EQ(r.aborted, 1);
    EXPECT_EQ(r.abortCode, -10000);
    EXPECT_EQ(r.freed, 0);
    EXPECT_EQ(r.events, "<UL><OL>\"AT\"");
}

TEST_F(SgmlTest, TheStreamClass)
{
    Recorder r;
    Stream *parser = Open(r);
    ASSERT_NE(parser, nullptr);
    const StreamClass *cls = parser->streamClass;
    EXPECT_STREQ(cls->name, "SGMLParser");
    EXPECT_STREQ(cls->progressFormat, "Receiving HTML document: %s");
    EXPECT_STREQ(cls->progressFormatLength, "Receiving HTML document (%s): %s");
    EXPECT_EQ(cls->startStep, nullptr);
    // Called through the table in the stream, as code that knows just the general stream type has
    // to do it.
    EXPECT_EQ(cls->putBlock(parser, "<B>x", 4), 1);
    EXPECT_EQ(cls->putCharacter(parser, 'y'), 1);
    EXPECT_EQ(cls->putString(parser, "</B>"), 1);
    cls->free(parser);
    EXPECT_EQ(r.events, "<B>\"xy\"</B>");
}

TEST_F(SgmlTest, ProgressFollowsTheContentLength)
{
    Recorder r;
    Stream *parser = Open(r, 10);
    ASSERT_NE(parser, nullptr);
    // The range is reported while the parser is made, before the first byte arrives.
    EXPECT_EQ(g_log.ranges, std::vector<int>{10});
    SGML_PutBlock(parser, "abcd", 4);
    SGML_PutCharacter(parser, 'e');
    SGML_PutString(parser, "fg");
    SGML_Free(parser);
    // Positions are running totals after each call: 4, then 5, then 7. Freeing reports the full
    // length of 10 although 3 bytes never came, so the display ends complete.
    EXPECT_EQ(g_log.positions, (std::vector<int>{4, 5, 7, 10}));
    EXPECT_TRUE(g_log.errors.empty());

    g_log = HostLog{};
    Recorder unknown;
    parser = Open(unknown, 0);
    ASSERT_NE(parser, nullptr);
    // A length of zero means it is unknown, so neither a range nor positions are reported.
    SGML_PutBlock(parser, "abcd", 4);
    SGML_Free(parser);
    EXPECT_TRUE(g_log.ranges.empty());
    EXPECT_TRUE(g_log.positions.empty());
}

TEST_F(SgmlTest, NoMemoryForTheParserIsReported)
{
    // Fails the first, second and third allocation in turn. A parser that needs fewer than that is
    // made successfully, and the loop just frees it.
    for (long successes = 0; successes < 3; successes++) {
        g_log = HostLog{};
        Recorder r;
        MEM_FailAfter(successes);
        Stream *parser = Open(r, 100);
        // Switched off before the checks, so that they and the freeing run with memory available.
        MEM_FailAfter(-1);
        if (parser) {
            SGML_Free(parser);
            continue;
        }
        ASSERT_EQ(g_log.errors.size(), 1u) << successes;
        EXPECT_EQ(g_log.errors[0].first, kWindow);
        EXPECT_EQ(g_log.errors[0].second, SGML_TEXT_PARSE_MEMORY);
        EXPECT_TRUE(g_log.ranges.empty());
        EXPECT_EQ(r.freed + r.aborted, 0);  // the target stays the caller's
    }
    Recorder r;
    MEM_FailAfter(0);
    // TearDown ends the failures that this case leaves switched on.
    EXPECT_EQ(Open(r), nullptr);
}

TEST_F(SgmlTest, NoMemoryInsideTheDocumentLosesOnlyWhatItMust)
{
    Recorder r;
    Stream *parser = Open(r);
    ASSERT_NE(parser, nullptr);
    SGML_PutString(parser, "<B>");  // the buffer has its storage now
    MEM_FailAfter(0);
    // The UL node and the value copy cannot be made: UL is reported but not
    // kept open, HREF stays present without a value.
    SGML_PutString(parser, "<UL>x</UL><A HREF=abc>y");
    MEM_FailAfter(-1);
    SGML_PutString(parser, "<OL>z</OL>");
    SGML_Free(parser);
    // UL has no end event because its end tag found nothing open. OL has both, which shows that
    // the parser recovers as soon as memory is there again.
    EXPECT_EQ(r.events, "<B><UL>\"x\"<A HREF>\"y\"<OL>\"z\"</OL>");
    EXPECT_EQ(r.badAttributes, 0);
}

TEST_F(SgmlTest, AnchorStartForDirectWriters)
{
    Recorder r;
    r.base.structuredClass = &kRecorderClass;
    // The name comes first in the call and the address second, but the events follow the order of
    // the DTD list. A null argument leaves its attribute out altogether instead of giving it an
    // empty value.
    SGML_PutAnchorStart(&r.base, "n", "h.html");
    SGML_PutAnchorStart(&r.base, nullptr, "h2");
    SGML_PutAnchorStart(&r.base, "only", nullptr);
    SGML_PutAnchorStart(&r.base, nullptr, nullptr);
    EXPECT_EQ(r.events, "<A HREF='h.html' NAME='n'><A HREF='h2'><A NAME='only'><A>");
    EXPECT_EQ(r.badAttributes, 0);
}

// ---- Size ----------------------------------------------------------------------
// Each input would take hours if any step rescanned what came before it;
// run under the sanitizers they finish in moments.

TEST_F(SgmlTest, LargeInputsStayLinear)
{
    const int n = 100000;
    std::string input;
    for (int i = 0; i < n; i++)
        input += "<B>";
    input += "text";
    Recorder bold;
    Parse(input, false, kOneBlock, &bold);
    // B is unstacked, so 100000 start tags without an end leave nothing on the list of open
    // elements.
    EXPECT_EQ(bold.startTags, n);
    EXPECT_EQ(bold.characters, 4);

    // Unclosed open elements, then end tags for an element that is not open
    // and for the innermost, one at a time.
    input.clear();
    for (int i = 0; i < n; i++)
        input += "<CITE>";
    input += "x";
    // CITE is stacked and 100000 deep here, and ADDRESS is not among the open ones. Searching the
    // whole list for each of these end tags would take ten thousand million steps.
    for (int i = 0; i < n; i++)
        input += "</ADDRESS>";
    for (int i = 0; i < n / 2; i++)
        input += "</CITE>";
    // ADDRESS is opened above the CITEs that are left, so "</CITE>" closes both of them. Those are
    // the two end tags beyond n / 2.
    input += "<ADDRESS>y</CITE>";
    Recorder deep;
    Parse(input, false, kOneBlock, &deep);
    EXPECT_EQ(deep.startTags, n + 1);
    EXPECT_EQ(deep.endTags, n / 2 + 2);  // the halves, then ADDRESS and one CITE
    EXPECT_EQ(deep.characters, 2);

    // Overlong names, values, references and comments.
    const std::string run(1 << 20, 'a');
    Recorder names;
    Parse("<" + run + " x=1>" + "<A " + run + "=v HREF=" + run + ">" + "</" + run + ">", false,
          kOneBlock, &names);
    // The overlong element name, attribute name and end tag match nothing and are dropped whole.
    // The known attribute keeps the first SGML_VALUE_MAX characters of its value.
    EXPECT_EQ(names.events, "<A HREF='" + std::string(SGML_VALUE_MAX, 'a') + "'>");
    Recorder reference;
    Parse("&" + run + ";", false, kBlocksOf3, &reference);
    // An unknown name is given back entirely, so the count is its letters plus the '&' and the
    // ';', even though blocks of three cut it throughout.
    EXPECT_EQ(reference.characters, (1 << 20) + 2);
    Recorder digits;
    // The second reference shows that the first leaves nothing behind: after a million digits held
    // at the limit, "&#00065;" still gives A.
    Parse("&#" + std::string(1 << 20, '9') + ";x&#00065;", false, kOneBlock, &digits);
    EXPECT_EQ(digits.characters, 3);  // '?', then "xA"
    EXPECT_EQ(digits.events, "\"?xA\"");
    Recorder comment;
    Parse("<!--" + run + "-->z", false, kOneBlock, &comment);
    EXPECT_EQ(comment.events, "\"z\"");
}

}  // namespace
