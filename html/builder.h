// The document builder: turns the element and text events of a page into
// the flat element array of its Document.
//
// Every visible thing becomes one Element (a text run in one font, an image,
// a rule, a break, a list or indent step, a form control, a table part);
// structure is kept only as marker elements in sequence, which layout reads
// front to back.  The builder also keeps the anchor, font and style state
// that each new element copies, and drives the incremental reformat and the
// jump to a requested fragment while the page arrives.
//
// This part needs no Win32.  What the builder calls in other modules (layout,
// scrolling, the status stack, preferences, images, image maps, forms,
// string-table texts) goes through HtmlBuilderHooks; builder_win.cpp
// installs the ones that exist in the Windows build and holds the routine
// that creates the builder for a window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/buffer.h"
#include "html/document.h"
#include "html/element.h"
#include "html/sgml.h"
#include "html/style.h"

struct BrowserWindow;
struct ImageInfo;
struct ImageMap;
struct Request;

constexpr int HTML_STACK_MAX = 32;       // entries of the list and font stacks
constexpr int HTML_TEXT_MAX = 512;       // pending anchor name, option text and value
constexpr int HTML_RUN_MAX = 32767;      // bytes of one text run (its 16-bit length)
constexpr int HTML_FIELD16_MAX = 32767;  // 16-bit element fields: spaces, rule sizes, lengths

// String-table texts.
constexpr int HTML_TEXT_IMAGE = 20048;      // "(Image)"
constexpr int HTML_TEXT_ISINDEX = 20049;    // "This is a searchable index.  Enter keyword(s): "
constexpr int HTML_TEXT_NO_MEMORY = 20055;  // "Insufficient memory for requested operation.  ..."

// Paragraph style slots.
enum {
    HTML_SLOT_NORMAL = 0,
    HTML_SLOT_H1 = 1,  // H1 to H7 are slots 1 to 7
    HTML_SLOT_LISTING = 8,
    HTML_SLOT_XMP = 9,
    HTML_SLOT_PLAINTEXT = 10,
    HTML_SLOT_PRE = 11,
    HTML_SLOT_ADDRESS = 12,
    HTML_SLOT_BLOCKQUOTE = 13,
    HTML_SLOT_COUNT = 14
};

// Paragraph alignment opened by the last P.
constexpr uint8_t HTML_PARA_NONE = 0;
constexpr uint8_t HTML_PARA_RIGHT = 5;
constexpr uint8_t HTML_PARA_CENTER = 11;

// Font stack entry flags.
constexpr uint8_t HTML_FONT_SIZE_GIVEN = 0x1;
constexpr uint8_t HTML_FONT_COLOR_GIVEN = 0x2;

struct HtmlListEntry {
    int32_t element;  // DTD number of the list element (HTML_OL, HTML_UL, HTML_DL ...)
    int32_t counter;  // items so far; above 0 once an item is open
};

struct HtmlFontEntry {
    uint8_t flags;   // HTML_FONT_*
    uint8_t size;    // 1 .. 7
    uint32_t color;  // palette-relative colour
};

struct HtmlBuilder {
    BrowserWindow *window;       // may be NULL
    Document *document;
    int textRunOpen;             // 0: the next character starts a new text element
    int lineStart;               // blanks are dropped while set (collapsing styles)
    int32_t currentElement;      // newest element, -1 before the first
    int32_t previousElement;
    int inAnchor;
    int inHL;
    char pendingName[HTML_TEXT_MAX + 1];  // attached to the next text or image
    int32_t anchorOffset;        // the open anchor's HREF in the pool
    int16_t anchorLength;
    uint8_t style;               // paragraph style slot
    uint8_t charFlags;           // ELEM_CHAR_*
    HtmlListEntry lists[HTML_STACK_MAX];
    int listDepth;

    // Form state, kept for the forms code (HtmlBuilderHooks form routines).
    char optionText[HTML_TEXT_MAX + 1];
    char optionValue[HTML_TEXT_MAX + 1];
    int optionTextLength;
    int optionValueGiven;
    int selectOpen;
    int collectingOption;        // characters go to optionText
    int listKind;
    int optionSelected;
    int32_t selectElement;       // the open SELECT's element
    int32_t optionCount;         // options of the open SELECT
    int32_t longestOption;       // characters of its longest option text
    int32_t textAreaElement;     // the open TEXTAREA's element

    int definitionIndent;        // a DD indent step is open
    int inTextArea;              // characters go to textArea
    int itemStart;               // a list marker was just added: no spacing next
    int enterHistory;            // request flag 1
    int titleRecorded;           // the title went to the global history
    ByteBuffer textArea;
    int32_t currentForm;         // the open FORM element, -1 when none
    char *pendingFragment;       // the part after '#' still to scroll to; owned
    int32_t placeholderOffset;   // text 20048 in the pool
    int16_t placeholderLength;
    uint8_t baseFontSize;        // 1 .. 7
    HtmlFontEntry fonts[HTML_STACK_MAX];
    int fontDepth;
    uint8_t paragraphAlign;      // HTML_PARA_*
    int lastChar;                // last character taken (0 none)

    // A copy of `style` as the document's sheet gives it (the program's
    // default sheet when the document has none, else the values sheets are
    // made with), taken when the style changes.
    TextStyle styleInfo;
    // 1 right after a change into a style that keeps white space: a line
    // end there is the one that follows the start tag and shows nothing; 2
    // once its CR has been dropped (an LF right after belongs to it).
    int preformattedStart;

    // Kept so that the per-block work does not depend on the page size.
    int32_t fragmentElement;     // element that carries the pending fragment's name, -1
    int listOverflow;            // list starts refused beyond the stack, still open
    int centerDepth;             // CENTER elements open
    int tableOverflow;           // tables refused (too deep, or no memory), still open
};

// What the builder calls in other modules.  Every routine may be NULL; the
// comment says what happens then.
struct HtmlBuilderHooks {
    // Layout: formats the window's current document from its last valid
    // line on.  NULL: nothing.
    void (*reformat)(BrowserWindow *window);
    // View: scrolls the window so that the element is at the top.  1 when
    // it got there, 0 when the scroll was clamped at the document's end.
    // NULL: counts as reached.
    int (*scrollToElement)(BrowserWindow *window, int32_t element);
    // Status stack: the window's busy level lowered to 2 when above.
    void (*lowerBusyLevel)(BrowserWindow *window);
    // The "Reformat_Handling" preference.  NULL: on (its default).
    int (*reformatHandling)();
    // History: 1 when the anchor address is visited (PREF_IsAnchorVisited
    // with the element's flags).  NULL: never.
    int (*isAnchorVisited)(const char *address, size_t length, unsigned flags);
    // Image cache: the entry of the address with the size hints (0 when
    // none), registering {document, element} as a user; the document is
    // NULL and the element -1 for a background image.  The entry holds one
    // reference for the caller.  NULL: no image.
    ImageInfo *(*getImage)(const char *url, int width, int height, Document *document,
                           int32_t element);
    // Image maps: the map of the address with its use count raised.  NULL: none.
    ImageMap *(*getImageMap)(const char *url);
    // Error reports by string-table id.  NULL: nothing is shown.
    void (*reportError)(BrowserWindow *window, int id);
    // String-table text.  NULL: the built-in English text.
    const char *(*text)(int id);
    // Forms: start and end of FORM, INPUT, OPTION, SELECT and TEXTAREA
    // (attribute values as given, addresses resolved).  NULL: nothing.
    void (*formStart)(HtmlBuilder *builder, int element, const int *present,
                      const char *const *values);
    void (*formEnd)(HtmlBuilder *builder, int element);
    // Forms: makes the element of the open text area; called with
    // inTextArea already cleared.
    void (*closeTextArea)(HtmlBuilder *builder);
};

// Copies the routines; NULL clears them.
void HTML_SetBuilderHooks(const HtmlBuilderHooks *hooks);
const HtmlBuilderHooks *HTML_GetBuilderHooks();  // never NULL
// Windows build (builder_win.cpp): the status stack, the preferences, the
// string table and error reports.  Layout, the view, images, image maps and
// forms add their own routines when they exist (read, change, set again).
void HTML_InstallBuilderPlatform();

// ---- Creating and ending ---------------------------------------------------

// Windows build: the builder of a load into the window.  Detaches the
// window's current document, creates the new one with DOC_Create (the
// source buffer becomes the document's), attaches it.  Enter-history comes
// from request flag 1 and the pending fragment from the load target.  NULL
// when memory runs out (the source then stays the caller's).  `sink` is the
// stream the page is parsed from; the builder does not keep it.
HtmlBuilder *HTML_CreateBuilder(BrowserWindow *window, Request *request, StructuredStream *sink,
                                ByteBuffer *source);
// The pure part: a builder with line start set, base font size 3, no
// elements yet; the fragment is copied (NULL or empty: none).  NULL when
// memory runs out.
HtmlBuilder *HTML_NewBuilder(BrowserWindow *window, int enterHistory, const char *fragment);
// Gives the builder its document and puts the "(Image)" placeholder in the
// document's pool.
void HTML_BuilderSetDocument(HtmlBuilder *builder, Document *document);
void HTML_BeginDocument(HtmlBuilder *builder);  // nothing
// Frees the builder's own parts and the record (not the document).
void HTML_FreeBuilder(HtmlBuilder *builder);
// End of data: the end element, the document complete, the last reformat
// and scroll; frees the builder.
void HTML_EndDocument(HtmlBuilder *builder);
// Failure: the end element and a reformat; the document stays incomplete;
// frees the builder.
void HTML_AbortDocument(HtmlBuilder *builder);
// After each block of input: incremental reformat and the fragment scroll.
void HTML_ScrollToFragment(HtmlBuilder *builder);

// ---- Elements and text -------------------------------------------------------

// Appends one element of the type, an image or image input with its own
// ImageLinks record; its index, or -1 when the array or the image records
// could not grow (nothing was added and the builder's state is unchanged).
int32_t HTML_AddElement(HtmlBuilder *builder, int type);
void HTML_AddChar(HtmlBuilder *builder, int character);  // low 8 bits
// The same as HTML_AddChar for each byte in turn, with the words of
// collapsing text stored a run at a time.
void HTML_AddText(HtmlBuilder *builder, const char *bytes, int length);
void HTML_AddString(HtmlBuilder *builder, const char *text);
// Appends to the pool through its character-set routines; the length
// stored (count <= 0: the text's whole length), 0 when nothing was stored.
int HTML_PoolAppend(Document *document, const char *text, int count);

void HTML_SetStyle(HtmlBuilder *builder, int slot);
// The style slot of a paragraph-style element (ADDRESS, BLOCKQUOTE, H1 to
// H7, LISTING, PLAINTEXT, PRE, XMP), -1 for any other.
int HTML_StyleSlotOf(int element);
void HTML_AddLineBreak(HtmlBuilder *builder);
void HTML_AddVerticalSpace(HtmlBuilder *builder, int lines);
void HTML_CenterOn(HtmlBuilder *builder);
void HTML_CenterOff(HtmlBuilder *builder);
void HTML_RightOn(HtmlBuilder *builder);
void HTML_RightOff(HtmlBuilder *builder);
void HTML_CharFlagsOn(HtmlBuilder *builder, int flags);
// Clears the flags, except those the paragraph style has of its own.
void HTML_CharFlagsOff(HtmlBuilder *builder, int flags);
void HTML_HighlightOn(HtmlBuilder *builder);
void HTML_HighlightOff(HtmlBuilder *builder);

// ---- Operations by element -----------------------------------------------------
// Text arguments are NULL when the attribute is absent; a present attribute
// written without a value is "".

void HTML_AnchorStart(HtmlBuilder *builder, const char *href, const char *name);
void HTML_AnchorEnd(HtmlBuilder *builder);
// The image element's index, -1 when none was added (no SRC: "<IMAGE>" as
// text; or the array could not grow).
int32_t HTML_AddImage(HtmlBuilder *builder, const char *src, const char *width,
                      const char *height, const char *align, int ismap, const char *usemap,
                      const char *alt, const char *border, const char *hspace,
                      const char *vspace, const char *dock);
void HTML_AddRule(HtmlBuilder *builder, const char *size, const char *align, const char *width,
                  int noshade);
void HTML_AddBreak(HtmlBuilder *builder, const char *clear);
void HTML_Paragraph(HtmlBuilder *builder, const char *align);
void HTML_ParagraphEnd(HtmlBuilder *builder);
void HTML_CenterStart(HtmlBuilder *builder);  // CENTER
void HTML_CenterEnd(HtmlBuilder *builder);
void HTML_ListStart(HtmlBuilder *builder, int element);  // HTML_DIR, _MENU, _OL, _UL, _DL
void HTML_ListItem(HtmlBuilder *builder);
void HTML_ListEnd(HtmlBuilder *builder);
void HTML_DefinitionTerm(HtmlBuilder *builder);  // DT
void HTML_DefinitionData(HtmlBuilder *builder);  // DD
void HTML_DefinitionListEnd(HtmlBuilder *builder);
void HTML_SetBody(HtmlBuilder *builder, const char *background, const char *alink,
                  const char *bgcolor, const char *link, const char *text, const char *vlink);
void HTML_SetBaseFont(HtmlBuilder *builder, const char *size);
void HTML_FontStart(HtmlBuilder *builder, const char *color, const char *size);
void HTML_FontEnd(HtmlBuilder *builder);
void HTML_SetTitle(HtmlBuilder *builder, const char *text);
void HTML_AddIsIndex(HtmlBuilder *builder, const char *action);

// Tables: the entry points of the table builder (html/table.cpp).
void HTML_TableStart(HtmlBuilder *builder, const int *present, const char *const *values);
void HTML_TableEnd(HtmlBuilder *builder);
void HTML_TableRow(HtmlBuilder *builder, const int *present, const char *const *values);
void HTML_TableRowEnd(HtmlBuilder *builder);
// TD or TH; present and values may be NULL (an implicit cell).
void HTML_TableCell(HtmlBuilder *builder, int element, const int *present,
                    const char *const *values);
void HTML_TableCellEnd(HtmlBuilder *builder, int element);
void HTML_TableCaption(HtmlBuilder *builder, const int *present, const char *const *values);
void HTML_TableCaptionEnd(HtmlBuilder *builder);
void HTML_TableSection(HtmlBuilder *builder, int element, int start);  // TBODY, THEAD, TFOOT

// Resolves the address attributes of a start tag in place: A's HREF (not a
// bare fragment), IMG's SRC and USEMAP (a USEMAP fragment against
// `documentUrl`), BODY's BACKGROUND, FORM's ACTION, INPUT's SRC, ISINDEX's
// ACTION, each through `resolve` against `base`.  The new texts go into
// owned[0] and owned[1] (MEM_Free them after use); a failed resolve leaves
// the value as given.
typedef char *(*HtmlResolve)(const char *text, const char *base);
void HTML_ResolveTagAddresses(int element, const int *present, const char **values,
                              const char *base, const char *documentUrl, HtmlResolve resolve,
                              char *owned[2]);

// The operation of a start tag: 1 when done here; 0 for the elements that
// are the caller's (paragraph styles, TITLE, BASE, AREA, MAP).  Addresses
// must be resolved already.
int HTML_StartTag(HtmlBuilder *builder, int element, const int *present,
                  const char *const *values);
// The operation of an end tag: 1 when done here; 0 when the caller restores
// the paragraph style of the enclosing element.
int HTML_EndTag(HtmlBuilder *builder, int element);

// ---- Small parsers -------------------------------------------------------------

// Leading blanks, a sign and decimal digits, held to the int32 range; 0
// without digits or for NULL.
int32_t HTML_ParseNumber(const char *text);
// A colour written "#rrggbb" or "rrggbb" (six hexadecimal digits, blanks
// around them allowed) into *color as a palette-relative colour; false,
// with *color untouched, for any other text (a colour name, three or eight
// digits, NULL).
bool HTML_ParseColor(const char *text, uint32_t *color);
