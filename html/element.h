// One entry of a document's element array, and its type, flag and
// alignment values.
//
// Every field has one meaning on both targets; fields that only some types
// use say which.  Texts are pool offsets and lengths (the pool moves when it
// grows).  Elements are walked from index 0 along `next` until -1; that
// chain, not the array order, is the document's order.
#pragma once

#include <cstdint>

#include "html/textpool.h"

struct FormControl;  // forms
struct ImageInfo;    // image cache
struct ImageMap;     // client-side image maps

// Element types.
constexpr int8_t ELEM_END = -1;  // end of the document
constexpr int8_t ELEM_BLANK = 0;
constexpr int8_t ELEM_TEXT = 1;
constexpr int8_t ELEM_IMAGE = 2;
constexpr int8_t ELEM_SPACE = 3;  // `count` blank lines
constexpr int8_t ELEM_RULE = 4;
constexpr int8_t ELEM_BREAK = 5;
constexpr int8_t ELEM_LIST_ON = 6;
constexpr int8_t ELEM_LIST_OFF = 7;
constexpr int8_t ELEM_INPUT_TEXT = 9;
constexpr int8_t ELEM_INPUT_PASSWORD = 10;
constexpr int8_t ELEM_INPUT_CHECKBOX = 11;
constexpr int8_t ELEM_INPUT_RADIO = 12;
constexpr int8_t ELEM_INPUT_SUBMIT = 13;
constexpr int8_t ELEM_INPUT_RESET = 14;
constexpr int8_t ELEM_COMBO_BOX = 15;
constexpr int8_t ELEM_LIST_BOX = 16;
constexpr int8_t ELEM_TEXT_AREA = 17;
constexpr int8_t ELEM_INDENT = 18;
constexpr int8_t ELEM_OUTDENT = 19;
constexpr int8_t ELEM_FORM_ON = 20;
constexpr int8_t ELEM_FORM_OFF = 21;
constexpr int8_t ELEM_MULTI_LIST = 22;
constexpr int8_t ELEM_HIDDEN = 23;
constexpr int8_t ELEM_TAB = 24;
constexpr int8_t ELEM_ITEM = 25;
constexpr int8_t ELEM_ITEM_END = 26;
constexpr int8_t ELEM_INPUT_IMAGE = 27;
constexpr int8_t ELEM_CENTER_ON = 29;
constexpr int8_t ELEM_CENTER_OFF = 30;
constexpr int8_t ELEM_CLEAR_LEFT = 31;
constexpr int8_t ELEM_CLEAR_RIGHT = 32;
constexpr int8_t ELEM_CLEAR_ALL = 33;
constexpr int8_t ELEM_TABLE = 34;
constexpr int8_t ELEM_TABLE_END = 35;
constexpr int8_t ELEM_CELL = 36;
constexpr int8_t ELEM_CELL_END = 37;
constexpr int8_t ELEM_TABLE_DONE = 38;
constexpr int8_t ELEM_RIGHT_ON = 39;
constexpr int8_t ELEM_RIGHT_OFF = 40;

// 1 for the two types that carry an ImageInfo.
constexpr bool ELEM_IsImageType(int type)
{
    return type == ELEM_IMAGE || type == ELEM_INPUT_IMAGE;
}

// Element flags.
constexpr uint16_t ELEM_FLAG_VISITED = 0x1;       // the anchor's address is in the history
constexpr uint16_t ELEM_FLAG_ANCHOR = 0x2;        // inside an anchor with HREF
constexpr uint16_t ELEM_FLAG_NAME = 0x4;          // carries an anchor NAME
constexpr uint16_t ELEM_FLAG_ISMAP = 0x8;
constexpr uint16_t ELEM_FLAG_USEMAP = 0x10;
constexpr uint16_t ELEM_FLAG_HL = 0x20;
constexpr uint16_t ELEM_FLAG_COLOR = 0x40;        // text run with a FONT colour
constexpr uint16_t ELEM_FLAG_RULE_PERCENT = 0x100;
constexpr uint16_t ELEM_FLAG_RULE_PIXELS = 0x200;
constexpr uint16_t ELEM_FLAG_NOSHADE = 0x400;

// Alignments (`align`, and the cell alignments).
constexpr uint8_t ELEM_ALIGN_TOP = 1;
constexpr uint8_t ELEM_ALIGN_MIDDLE = 2;
constexpr uint8_t ELEM_ALIGN_BOTTOM = 3;
constexpr uint8_t ELEM_ALIGN_LEFT = 4;
constexpr uint8_t ELEM_ALIGN_RIGHT = 5;
constexpr uint8_t ELEM_DOCK_LEFT = 6;
constexpr uint8_t ELEM_DOCK_TOP = 7;
constexpr uint8_t ELEM_DOCK_RIGHT = 8;
constexpr uint8_t ELEM_DOCK_BOTTOM = 9;
constexpr uint8_t ELEM_ALIGN_CENTER = 11;
constexpr uint8_t ELEM_ALIGN_NONE = 255;

// Character flags (`charFlags`, and a cell's `cellCharFlags`).
constexpr uint8_t ELEM_CHAR_BOLD = 0x1;
constexpr uint8_t ELEM_CHAR_ITALIC = 0x2;
constexpr uint8_t ELEM_CHAR_UNDERLINE = 0x4;
constexpr uint8_t ELEM_CHAR_FIXED = 0x8;
constexpr uint8_t ELEM_CHAR_STRIKE = 0x10;
constexpr uint8_t ELEM_CHAR_HEADER = 0x20;  // the "Header" face of headings

// Form methods.
constexpr uint8_t ELEM_METHOD_GET = 1;
constexpr uint8_t ELEM_METHOD_POST = 2;

constexpr int16_t ELEM_NO_FONT = -1;  // `fontIndex` before a font is chosen

// The fields of table, table-end and cell elements, kept out of the
// element record so that text runs do not pay for them.
struct TableLinks {
    int32_t tableRecord;    // table: index in the document's table vector
    int32_t tableEnd;       // table: its table-end element
    int32_t captionCell;    // table: its caption cell, 0 when none
    int32_t tableElement;   // table, cell: the table element (a table end shares its table's record)
    int32_t cellEnd;        // cell: its cell-end element
    int32_t cellHeight;     // cell: height its contents need, set by layout
    int32_t firstColumn;    // cell grid: first column,
    int32_t endColumn;      // the column after the last,
    int32_t firstRow;       // first row,
    int32_t endRow;         // the row after the last
    uint8_t cellAlign;      // cell: 4, 5 or 11
    uint8_t cellVAlign;     // cell: 1, 2, 3 or 255
    uint8_t cellCharFlags;  // cell: character flags in force before it
};

// The fields of image and image-input elements, kept out of the element
// record for the same reason (Document::imageLinks, DOC_ElementImage).
struct ImageLinks {
    ImageInfo *image;       // holds the {document, element} user
    ImageMap *imageMap;     // images: USEMAP map, holding one use
    FormControl *control;   // image input: its form control
    int16_t hSpace;
    int16_t vSpace;
};

// Kept small: a page has about one element per 30 bytes of source (one per
// two bytes at worst), and on a first load every page of the array is
// fresh memory.  Pointers and the fields of few types live in the
// document's side vectors, which the per-type word indexes; no padding.
struct Element {
    DocRect box;            // set by layout
    int32_t textOffset;     // text run, ALT text, control text
    int32_t anchorOffset;   // HREF of the containing anchor
    int32_t nameOffset;     // anchor NAME attached here
    int32_t next;           // -1 for the last
    int32_t previous;
    union {                 // the per-type word: its meaning follows the type
        uint32_t textColor; // text run: with ELEM_FLAG_COLOR
        int32_t tableLinks; // table, table end, cell: index in the document's link vector
        int32_t imageLinks; // image, image input: index in the document's image vector
        int32_t controlLinks;  // other form controls: 1 + index in the control vector, 0 none
        struct {
            int16_t ruleWidth;   // rules: pixels or percent (see the flags)
            int16_t ruleHeight;
        };
        uint8_t count;      // ELEM_SPACE: blank lines
        uint8_t formMethod; // FORM on: ELEM_METHOD_*
    };
    uint16_t flags;         // ELEM_FLAG_*
    int16_t textLength;
    int16_t anchorLength;
    int16_t nameLength;
    int16_t fontIndex;      // text run: cached font, ELEM_NO_FONT when not chosen
    int16_t ascent;         // text run: baseline below the box top, set by layout (ELEM_Baseline)
    int8_t type;            // ELEM_*
    int8_t nestLevel;       // list and indent steps: nesting level (at most 127), set by layout
    uint8_t style;          // paragraph style slot 0 .. 13
    uint8_t border;         // image: border pixels; table, cell: 1 with borders
    uint8_t align;          // ELEM_ALIGN_*, ELEM_DOCK_*
    uint8_t fontSize;       // text run: size index 1 .. 13 (8 .. 13: headings)
    uint8_t charFlags;      // text run: ELEM_CHAR_*
};

static_assert(sizeof(Element) <= 60, "Element grew");

// ---- Small predicates shared by layout, painting and the view ----------------

// A text run's baseline: y of the box top and the ascent, so that moving
// the box moves it.
constexpr int32_t ELEM_Baseline(const Element &e)
{
    const int64_t y = static_cast<int64_t>(e.box.top) + e.ascent;
    return y > INT32_MAX ? INT32_MAX : y < INT32_MIN ? INT32_MIN : static_cast<int32_t>(y);
}

// Sets the baseline at y, which lies within a line of the box top.
constexpr void ELEM_SetBaseline(Element &e, int32_t y)
{
    const int64_t ascent = static_cast<int64_t>(y) - e.box.top;
    e.ascent = static_cast<int16_t>(ascent > INT16_MAX   ? INT16_MAX
                                    : ascent < INT16_MIN ? INT16_MIN
                                                         : ascent);
}

// The types that stand for a form control with a child window.
constexpr bool ELEM_IsControlType(int type)
{
    return (type >= ELEM_INPUT_TEXT && type <= ELEM_TEXT_AREA) || type == ELEM_MULTI_LIST;
}

// The types whose per-type word holds a form control (an image input's
// is in its ImageLinks).
constexpr bool ELEM_HoldsControl(int type)
{
    return ELEM_IsControlType(type) || type == ELEM_HIDDEN;
}

// An image aligned left or right: it floats beside the text.
constexpr bool ELEM_IsFloat(uint8_t align)
{
    return align == ELEM_ALIGN_LEFT || align == ELEM_ALIGN_RIGHT;
}

// An image docked to an edge of the view: it gets no box on a line.
constexpr bool ELEM_IsDocked(uint8_t align)
{
    return align >= ELEM_DOCK_LEFT && align <= ELEM_DOCK_BOTTOM;
}

// A pixel value of the 72-dpi style sheet at `resolution` dots per inch,
// truncated (the value itself at 72 or for no resolution), held to the
// 32-bit range.
constexpr int32_t ELEM_Scale(int32_t value, int32_t resolution)
{
    if (resolution == 72 || resolution <= 0)
        return value;
    const int64_t scaled = static_cast<int64_t>(value) * resolution / 72;
    return scaled > INT32_MAX   ? INT32_MAX
           : scaled < INT32_MIN ? INT32_MIN
                                : static_cast<int32_t>(scaled);
}
