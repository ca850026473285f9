/*
 * Holds the HTML element, attribute and entity tables and turns names met in a page into their
 * numbers. The attribute lists feed the element table, from which a per-letter index is computed
 * at compile time; one constant record ties the elements and entities together and is handed out
 * by pointer. Callers find an element first, then search that element's own list for an attribute,
 * while entities are looked up separately. A result is a table position that must agree with the
 * constants in the header, so rows cannot be moved or inserted in one place alone. Nothing is
 * written at run time, and a failed lookup gives -1.
 */
#include "html/dtd.h"

#include <cstring>

namespace {

// Attribute lists, each sorted ignoring case.
const char *const kGeneric[] = {"ID", "INDEX", "LANG"};
// A position in a list is the attribute's number for that list alone: ID is 2 here but 0 in
// kGeneric. A new name must go in at its sorted place, and the matching enum must shift with it.
const char *const kA[] = {"EFFECT", "HREF", "ID", "METHODS", "NAME",
                          "PRINT", "REL", "REV", "SHAPE", "TITLE"};
const char *const kArea[] = {"COORDS", "HREF", "NOHREF", "SHAPE"};
const char *const kHref[] = {"HREF"};
const char *const kFont[] = {"COLOR", "FACE", "SIZE"};
const char *const kBody[] = {"ALINK", "BACKGROUND", "BGCOLOR", "LINK", "TEXT", "VLINK"};
const char *const kClear[] = {"CLEAR"};
// Shared by CAPTION and P, so a change here must keep both HTML_CAPTION_ALIGN and HTML_P_ALIGN
// right.
const char *const kAlign[] = {"ALIGN"};
const char *const kDl[] = {"COMPACT", "ID", "INDEX"};
const char *const kForm[] = {"ACTION", "ID", "INDEX", "LANG", "METHOD"};
const char *const kHr[] = {"ALIGN", "NOSHADE", "SIZE", "WIDTH"};
const char *const kImg[] = {"ALIGN", "ALT", "BORDER", "DOCK", "HEIGHT", "HSPACE",
                            "ISMAP", "SRC", "USEMAP", "VSPACE", "WIDTH"};
// The longest list, with 12 names, which stays within DTD_MAX_ATTRIBUTES.
const char *const kInput[] = {"ALIGN", "CHECKED", "DISABLED", "ERROR", "MAX", "MAXLENGTH",
                              "MIN", "NAME", "SIZE", "SRC", "TYPE", "VALUE"};
const char *const kAction[] = {"ACTION"};
const char *const kL[] = {"ALIGN", "ID", "INDEX", "LANG"};
const char *const kLi[] = {"ID", "INDEX", "LANG", "SRC"};
const char *const kLink[] = {"HREF", "IDREF", "METHODS", "REL", "REV"};
const char *const kMeta[] = {"CHARSET", "CONTENT", "HTTP-EQUIV", "NAME"};
const char *const kName[] = {"NAME"};
const char *const kNextId[] = {"N"};
const char *const kOl[] = {"COMPACT", "ID", "INDEX", "LANG"};
const char *const kOption[] = {"DISABLED", "LANG", "SELECTED", "VALUE"};
const char *const kSelect[] = {"ERROR", "LANG", "MULTIPLE", "NAME", "SIZE"};
// BORDER stands before BORDERSTYLE because CaseCompare puts a name ahead of any longer name that
// begins with it.
const char *const kTable[] = {"ALIGN", "BORDER", "BORDERSTYLE", "CELLPADDING",
                              "CELLSPACING", "NOWRAP", "WIDTH"};
const char *const kCell[] = {"ALIGN", "COLSPAN", "NOWRAP", "ROWSPAN", "VALIGN", "WIDTH"};
const char *const kTextArea[] = {"COLS", "DISABLED", "ERROR", "LANG", "NAME", "ROWS"};
const char *const kTr[] = {"ALIGN", "NOWRAP", "VALIGN"};
const char *const kUl[] = {"COMPACT", "ID", "INDEX", "LANG", "PLAIN", "WRAP"};

// Expands to two initializers, the list and its length, filling attributes and attributeCount
// together. The argument must be a true array, since sizeof on a pointer would give a wrong count.
#define ATTRS(list) list, static_cast<int>(sizeof(list) / sizeof(list[0]))
#define NONE nullptr, 0

// Content kinds for the last column of the element table; the letters have nothing to do with the
// elements of the same name.
constexpr int E = DTD_CONTENT_EMPTY;
constexpr int L = DTD_CONTENT_LITERAL;
constexpr int M = DTD_CONTENT_MIXED;
constexpr int U = DTD_CONTENT_UNSTACKED;
constexpr int H = DTD_CONTENT_HIDDEN;

// In HtmlElement order, which is also name order.
constexpr DtdElement kElements[] = {
    {"A", ATTRS(kA), M},
    {"ADDED", ATTRS(kGeneric), M},
    {"ADDRESS", NONE, M},
    {"AREA", ATTRS(kArea), E},
    {"ARG", ATTRS(kGeneric), M},
    {"B", NONE, U},
    {"BASE", ATTRS(kHref), M},
    {"BASEFONT", ATTRS(kFont), E},
    {"BLOCKQUOTE", NONE, M},
    {"BODY", ATTRS(kBody), M},
    {"BR", ATTRS(kClear), E},
    {"CAPTION", ATTRS(kAlign), M},
    {"CENTER", NONE, U},
    {"CITE", ATTRS(kGeneric), M},
    {"CMD", ATTRS(kGeneric), M},
    {"CODE", ATTRS(kGeneric), M},
    {"COMMENT", NONE, M},
    {"DD", ATTRS(kGeneric), E},
    {"DFN", ATTRS(kGeneric), M},
    {"DIR", ATTRS(kGeneric), M},
    {"DL", ATTRS(kDl), M},
    {"DT", ATTRS(kGeneric), E},
    {"EM", ATTRS(kGeneric), U},
    {"FONT", ATTRS(kFont), U},
    {"FORM", ATTRS(kForm), M},
    {"H1", ATTRS(kGeneric), M},
    {"H2", ATTRS(kGeneric), M},
    {"H3", ATTRS(kGeneric), M},
    {"H4", ATTRS(kGeneric), M},
    {"H5", ATTRS(kGeneric), M},
    {"H6", ATTRS(kGeneric), M},
    {"H7", ATTRS(kGeneric), M},
    {"HEAD", NONE, M},
    {"HL", NONE, M},
    {"HR", ATTRS(kHr), E},
    {"HTML", NONE, M},
    {"I", ATTRS(kGeneric), U},
    {"IMAGE", ATTRS(kImg), E},
    {"IMG", ATTRS(kImg), E},
    {"INPUT", ATTRS(kInput), E},
    {"ISINDEX", ATTRS(kAction), E},
    {"KBD", ATTRS(kGeneric), M},
    {"L", ATTRS(kL), M},
    {"LI", ATTRS(kLi), E},
    {"LINK", ATTRS(kLink), E},
    {"LISTING", NONE, L},
    {"LIT", ATTRS(kGeneric), M},
    {"MAP", ATTRS(kName), M},
    {"MENU", ATTRS(kGeneric), M},
    {"META", ATTRS(kMeta), E},
    {"NEXTID", ATTRS(kNextId), E},
    {"OL", ATTRS(kOl), M},
    {"OPTION", ATTRS(kOption), E},
    {"P", ATTRS(kAlign), U},
    {"PLAINTEXT", NONE, L},
    {"PRE", ATTRS(kGeneric), M},
    {"Q", ATTRS(kGeneric), M},
    {"S", ATTRS(kGeneric), U},
    {"SAMP", ATTRS(kGeneric), M},
    {"SCRIPT", NONE, H},  // scripts and style sheets are not run: their text is not shown
    {"SELECT", ATTRS(kSelect), M},
    {"STRIKE", ATTRS(kGeneric), U},
    {"STRONG", ATTRS(kGeneric), U},
    {"STYLE", NONE, H},
    {"TABLE", ATTRS(kTable), M},
    {"TBODY", NONE, M},
    {"TD", ATTRS(kCell), E},
    {"TEXTAREA", ATTRS(kTextArea), M},
    {"TFOOT", NONE, M},
    {"TH", ATTRS(kCell), E},
    {"THEAD", NONE, M},
    {"TITLE", ATTRS(kGeneric), M},
    {"TR", ATTRS(kTr), U},
    {"TT", ATTRS(kGeneric), U},
    {"U", ATTRS(kGeneric), U},
    {"UL", ATTRS(kUl), M},
    {"VAR", ATTRS(kGeneric), M},
    {"XMP", NONE, L},
};

#undef ATTRS
#undef NONE

// Catches a row added or dropped without its enum constant. Two swapped rows would still pass, and
// every element number between them would then mean the wrong element.
static_assert(sizeof(kElements) / sizeof(kElements[0]) == HTML_ELEMENT_COUNT);

// Where the element names of each initial letter begin, and every name's
// length, so that a lookup compares only the few names of its letter and
// length (every tag of a page is looked up).
struct LetterRanges {
    int first[27];  // 'A' .. 'Z', and the end
    // Characters in the name without the terminating zero, indexed by element number.
    int length[HTML_ELEMENT_COUNT];
};

// Walks the element table once, moving a single cursor forward through the letters. With the
// present rows A covers 0 to 4, so first[1] is 5, and B covers 5 to 10, so first[2] is 11.
constexpr LetterRanges MakeLetterRanges()
{
    // Zeroed because the lengths below are counted up from 0.
    LetterRanges ranges = {};
    int at = 0;
    for (int letter = 0; letter < 26; ++letter) {
        // A letter without elements gets the same start as the next one: G and H both begin at 25,
        // which makes the range of G empty.
        ranges.first[letter] = at;
        while (at < HTML_ELEMENT_COUNT && kElements[at].name[0] == 'A' + letter)
            ++at;
    }
    ranges.first[26] = at;
    for (int i = 0; i < HTML_ELEMENT_COUNT; ++i)
        while (kElements[i].name[ranges.length[i]])
            ++ranges.length[i];
    return ranges;
}

constexpr LetterRanges kLetterRanges = MakeLetterRanges();
// A row out of letter order stops the cursor early, so the final value falls short of the count.
// Order within one letter is not checked here.
static_assert(kLetterRanges.first[26] == HTML_ELEMENT_COUNT,
              "every element name begins with a capital letter, in order");

// Byte order: upper-case names first.
const char *const kEntityNames[] = {
    "AElig",  "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "Ccedil",
    "ETH",    "Eacute", "Ecirc",  "Egrave", "Euml",   "Iacute", "Icirc",  "Igrave",
    "Iuml",   "Ntilde", "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde", "Ouml",
    "THORN",  "Uacute", "Ucirc",  "Ugrave", "Uuml",   "Yacute", "aacute", "acirc",
    "aelig",  "agrave", "amp",    "aring",  "atilde", "auml",   "ccedil", "copy",
    "eacute", "ecirc",  "egrave", "eth",    "euml",   "gt",     "iacute", "icirc",
    "igrave", "iuml",   "lt",     "nbsp",   "ntilde", "oacute", "ocirc",  "ograve",
    "oslash", "otilde", "ouml",   "quot",   "reg",    "shy",    "szlig",  "thorn",
    "trade",  "uacute", "ucirc",  "ugrave", "uuml",   "yacute", "yuml",
};

// ISO 8859-1, except trade (0x99, the Windows code page's trade mark) and
// shy, which stands for nothing.
const char *const kEntityTexts[] = {
    "\xC6", "\xC1", "\xC2", "\xC0", "\xC5", "\xC3", "\xC4", "\xC7",
    "\xD0", "\xC9", "\xCA", "\xC8", "\xCB", "\xCD", "\xCE", "\xCC",
    "\xCF", "\xD1", "\xD3", "\xD4", "\xD2", "\xD8", "\xD5", "\xD6",
    "\xDE", "\xDA", "\xDB", "\xD9", "\xDC", "\xDD", "\xE1", "\xE2",
    "\xE6", "\xE0", "&",    "\xE5", "\xE3", "\xE4", "\xE7", "\xA9",
    "\xE9", "\xEA", "\xE8", "\xF0", "\xEB", ">",    "\xED", "\xEE",
    "\xEC", "\xEF", "<",    "\xA0", "\xF1", "\xF3", "\xF4", "\xF2",
    "\xF8", "\xF5", "\xF6", "\"",   "\xAE", "",     "\xDF", "\xFE",
    "\x99", "\xFA", "\xFB", "\xF9", "\xFC", "\xFD", "\xFF",
};

// The two entity arrays are paired by index, such as "amp" and "&" both at 34. These checks
// compare the lengths only, so an insertion must be made at the same place in both.
static_assert(sizeof(kEntityNames) / sizeof(kEntityNames[0]) == HTML_ENTITY_COUNT);
static_assert(sizeof(kEntityTexts) / sizeof(kEntityTexts[0]) == HTML_ENTITY_COUNT);

// The address of this record also matters: DTD_FindElement compares against it to decide whether
// the letter index applies.
const Dtd kHtmlDtd = {kElements, HTML_ELEMENT_COUNT, kEntityNames, kEntityTexts,
                      HTML_ENTITY_COUNT};

// Case-insensitive order with ASCII letters folded to lower case (as the
// string routines compare), inline: every tag and attribute name of a page
// is looked up.
int CaseCompare(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // Unsigned, so that bytes from 0x80 up sort after ASCII whether or not plain char is
        // signed.
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        // At the end of either string the shorter one sorts first, and two strings ending together
        // are equal.
        if (!ca || !cb)
            return ca ? 1 : cb ? -1 : 0;
        const int la = ca >= 'A' && ca <= 'Z' ? ca + ('a' - 'A') : ca;
        const int lb = cb >= 'A' && cb <= 'Z' ? cb + ('a' - 'A') : cb;
        if (la != lb)
            return la - lb;
    }
}

}  // namespace

const Dtd *DTD_Html()
{
    return &kHtmlDtd;
}

// Uses the letter index for the built-in table and a binary search for any other. For "dl" the
// index gives rows 17 to 21; DFN and DIR are skipped by length, DD differs, and DL matches at 20,
// which is HTML_DL.
int DTD_FindElement(const Dtd *dtd, const char *name)
{
    if (!dtd || !name)
        return -1;
    int low = 0;
    int high = dtd->elementCount - 1;
    // The letter index describes kElements alone, so another Dtd must not take this branch, even
    // one with similar contents.
    if (dtd == &kHtmlDtd) {
        unsigned char initial = static_cast<unsigned char>(name[0]);
        if (initial >= 'a' && initial <= 'z')
            initial = static_cast<unsigned char>(initial - ('a' - 'A'));
        // Also rejects an empty name, whose first byte is zero, and keeps the index below within 0
        // to 25, so that reading the next entry stays inside the 27.
        if (initial < 'A' || initial > 'Z')
            return -1;  // no element name begins so
        // Names differ ignoring case, so the one of equal length and text
        // is the answer wherever it stands.
        const size_t length = std::strlen(name);
        for (int i = kLetterRanges.first[initial - 'A'];
             i < kLetterRanges.first[initial - 'A' + 1]; ++i)
            if (static_cast<size_t>(kLetterRanges.length[i]) == length &&
                CaseCompare(kElements[i].name, name) == 0)
                return i;
        return -1;
    }
    // Needs the elements sorted as CaseCompare orders them. An empty table starts with high at -1
    // and skips the loop.
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int diff = CaseCompare(dtd->elements[middle].name, name);
        if (diff == 0)
            return middle;
        if (diff < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// Binary search by CaseCompare. In the list of A, "href" is compared with NAME at 4, then found at
// 1, which is HTML_A_HREF.
int DTD_FindAttribute(const DtdElement *element, const char *name)
{
    if (!element || !name)
        return -1;
    int low = 0;
    // An element without attributes has a count of 0, so high is -1 and its null list is never
    // read.
    int high = element->attributeCount - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int diff = CaseCompare(element->attributes[middle], name);
        if (diff == 0)
            return middle;
        if (diff < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// Binary search by plain byte order, because case tells entities apart: "Eacute" is 9 and "eacute"
// is 40. For "lt" the probes are 35, 53, 44, 48 and 50, the last being HTML_ENTITY_LT.
int DTD_FindEntity(const Dtd *dtd, const char *name)
{
    if (!dtd || !name)
        return -1;
    int low = 0;
    int high = dtd->entityCount - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        // Must stay strcmp: folding case here would disagree with the table's order and merge
        // names that differ only in case.
        int diff = std::strcmp(dtd->entityNames[middle], name);
        if (diff == 0)
            return middle;
        if (diff < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}
