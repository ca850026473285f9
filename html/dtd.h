// The built-in HTML DTD: the elements the SGML parser knows, their attribute
// lists and content kinds, and the named character entities.
//
// Element, attribute and entity numbers are positions in these tables, and
// every parser target refers to them by number (the constants below), so
// the tables' order is fixed.  Element names are upper case and sorted for
// a case-insensitive search; each attribute list is sorted the same way;
// entity names are sorted in plain byte order and matched case-sensitively.
// Everything here is static and read-only, shared by every parser.
#pragma once

// Size of the present-flag and value arrays a start tag hands to a target.
constexpr int DTD_MAX_ATTRIBUTES = 20;

// How the parser treats an element's content.
constexpr int DTD_CONTENT_EMPTY = 0;      // start tag only, its end tag is ignored
constexpr int DTD_CONTENT_LITERAL = 1;    // raw text up to its exact end tag
constexpr int DTD_CONTENT_HIDDEN = 2;     // raw text up to its exact end tag, not shown
constexpr int DTD_CONTENT_MIXED = 4;      // tags and references; kept open
constexpr int DTD_CONTENT_UNSTACKED = 6;  // both tags reported, never kept open

struct DtdElement {
    const char *name;               // upper case
    const char *const *attributes;  // sorted ignoring case; NULL when none
    int attributeCount;             // at most DTD_MAX_ATTRIBUTES
    int content;                    // DTD_CONTENT_*
};

struct Dtd {
    const DtdElement *elements;
    int elementCount;
    const char *const *entityNames;  // parallel to entityTexts
    const char *const *entityTexts;  // the Latin-1 text of each entity ("" for shy)
    int entityCount;
};

// The one HTML DTD.
const Dtd *DTD_Html();

// Number of the element of that name (any case), -1 when there is none or
// the name is NULL.
int DTD_FindElement(const Dtd *dtd, const char *name);
// Position of the attribute in the element's list (any case), or -1.
int DTD_FindAttribute(const DtdElement *element, const char *name);
// Number of the entity of exactly that name, or -1.
int DTD_FindEntity(const Dtd *dtd, const char *name);

// Element numbers.
enum HtmlElement {
    HTML_A, HTML_ADDED, HTML_ADDRESS, HTML_AREA, HTML_ARG, HTML_B, HTML_BASE, HTML_BASEFONT,
    HTML_BLOCKQUOTE, HTML_BODY, HTML_BR, HTML_CAPTION, HTML_CENTER, HTML_CITE, HTML_CMD,
    HTML_CODE, HTML_COMMENT, HTML_DD, HTML_DFN, HTML_DIR, HTML_DL, HTML_DT, HTML_EM, HTML_FONT,
    HTML_FORM, HTML_H1, HTML_H2, HTML_H3, HTML_H4, HTML_H5, HTML_H6, HTML_H7, HTML_HEAD,
    HTML_HL, HTML_HR, HTML_HTML, HTML_I, HTML_IMAGE, HTML_IMG, HTML_INPUT, HTML_ISINDEX,
    HTML_KBD, HTML_L, HTML_LI, HTML_LINK, HTML_LISTING, HTML_LIT, HTML_MAP, HTML_MENU,
    HTML_META, HTML_NEXTID, HTML_OL, HTML_OPTION, HTML_P, HTML_PLAINTEXT, HTML_PRE, HTML_Q,
    HTML_S, HTML_SAMP, HTML_SCRIPT, HTML_SELECT, HTML_STRIKE, HTML_STRONG, HTML_STYLE,
    HTML_TABLE, HTML_TBODY, HTML_TD, HTML_TEXTAREA, HTML_TFOOT, HTML_TH, HTML_THEAD, HTML_TITLE,
    HTML_TR, HTML_TT, HTML_U, HTML_UL, HTML_VAR, HTML_XMP,
    HTML_ELEMENT_COUNT
};

// Attribute numbers, per attribute list.
// The common list "ID INDEX LANG" (ADDED, ARG, CITE, CMD, CODE, DD, DFN, DIR,
// DT, EM, H1-H7, I, KBD, LIT, MENU, PRE, Q, S, SAMP, STRIKE, STRONG, TITLE,
// TT, U, VAR).
enum { HTML_GEN_ID, HTML_GEN_INDEX, HTML_GEN_LANG };
enum {
    HTML_A_EFFECT, HTML_A_HREF, HTML_A_ID, HTML_A_METHODS, HTML_A_NAME, HTML_A_PRINT,
    HTML_A_REL, HTML_A_REV, HTML_A_SHAPE, HTML_A_TITLE
};
enum { HTML_AREA_COORDS, HTML_AREA_HREF, HTML_AREA_NOHREF, HTML_AREA_SHAPE };
enum { HTML_BASE_HREF };
enum { HTML_FONT_COLOR, HTML_FONT_FACE, HTML_FONT_SIZE };  // FONT and BASEFONT
enum {
    HTML_BODY_ALINK, HTML_BODY_BACKGROUND, HTML_BODY_BGCOLOR, HTML_BODY_LINK, HTML_BODY_TEXT,
    HTML_BODY_VLINK
};
enum { HTML_BR_CLEAR };
enum { HTML_CAPTION_ALIGN };
enum { HTML_DL_COMPACT, HTML_DL_ID, HTML_DL_INDEX };
enum { HTML_FORM_ACTION, HTML_FORM_ID, HTML_FORM_INDEX, HTML_FORM_LANG, HTML_FORM_METHOD };
enum { HTML_HR_ALIGN, HTML_HR_NOSHADE, HTML_HR_SIZE, HTML_HR_WIDTH };
enum {  // IMG and IMAGE
    HTML_IMG_ALIGN, HTML_IMG_ALT, HTML_IMG_BORDER, HTML_IMG_DOCK, HTML_IMG_HEIGHT,
    HTML_IMG_HSPACE, HTML_IMG_ISMAP, HTML_IMG_SRC, HTML_IMG_USEMAP, HTML_IMG_VSPACE,
    HTML_IMG_WIDTH
};
enum {
    HTML_INPUT_ALIGN, HTML_INPUT_CHECKED, HTML_INPUT_DISABLED, HTML_INPUT_ERROR, HTML_INPUT_MAX,
    HTML_INPUT_MAXLENGTH, HTML_INPUT_MIN, HTML_INPUT_NAME, HTML_INPUT_SIZE, HTML_INPUT_SRC,
    HTML_INPUT_TYPE, HTML_INPUT_VALUE
};
enum { HTML_ISINDEX_ACTION };
enum { HTML_L_ALIGN, HTML_L_ID, HTML_L_INDEX, HTML_L_LANG };
enum { HTML_LI_ID, HTML_LI_INDEX, HTML_LI_LANG, HTML_LI_SRC };
enum { HTML_LINK_HREF, HTML_LINK_IDREF, HTML_LINK_METHODS, HTML_LINK_REL, HTML_LINK_REV };
enum { HTML_MAP_NAME };
enum { HTML_META_CHARSET, HTML_META_CONTENT, HTML_META_HTTP_EQUIV, HTML_META_NAME };
enum { HTML_NEXTID_N };
enum { HTML_OL_COMPACT, HTML_OL_ID, HTML_OL_INDEX, HTML_OL_LANG };
enum { HTML_OPTION_DISABLED, HTML_OPTION_LANG, HTML_OPTION_SELECTED, HTML_OPTION_VALUE };
enum { HTML_P_ALIGN };
enum { HTML_SELECT_ERROR, HTML_SELECT_LANG, HTML_SELECT_MULTIPLE, HTML_SELECT_NAME, HTML_SELECT_SIZE };
enum {
    HTML_TABLE_ALIGN, HTML_TABLE_BORDER, HTML_TABLE_BORDERSTYLE, HTML_TABLE_CELLPADDING,
    HTML_TABLE_CELLSPACING, HTML_TABLE_NOWRAP, HTML_TABLE_WIDTH
};
enum {  // TD and TH
    HTML_TD_ALIGN, HTML_TD_COLSPAN, HTML_TD_NOWRAP, HTML_TD_ROWSPAN, HTML_TD_VALIGN, HTML_TD_WIDTH
};
enum {
    HTML_TEXTAREA_COLS, HTML_TEXTAREA_DISABLED, HTML_TEXTAREA_ERROR, HTML_TEXTAREA_LANG,
    HTML_TEXTAREA_NAME, HTML_TEXTAREA_ROWS
};
enum { HTML_TR_ALIGN, HTML_TR_NOWRAP, HTML_TR_VALIGN };
enum {
    HTML_UL_COMPACT, HTML_UL_ID, HTML_UL_INDEX, HTML_UL_LANG, HTML_UL_PLAIN, HTML_UL_WRAP
};

// Numbers of the entities targets treat specially.
constexpr int HTML_ENTITY_AMP = 34;
constexpr int HTML_ENTITY_COPY = 39;
constexpr int HTML_ENTITY_GT = 45;
constexpr int HTML_ENTITY_LT = 50;
constexpr int HTML_ENTITY_NBSP = 51;
constexpr int HTML_ENTITY_QUOT = 59;
constexpr int HTML_ENTITY_REG = 60;
constexpr int HTML_ENTITY_SHY = 61;
constexpr int HTML_ENTITY_TRADE = 64;
constexpr int HTML_ENTITY_COUNT = 71;
