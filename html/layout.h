// Page layout: the line formatter, its helpers and the reformat drivers.
//
// The formatter turns a run of a document's elements into one line: every
// element on it gets its box and baseline, text runs are split at spaces
// where the line is full, and the caller learns where the line ends.  The
// drivers call it line by line for a window's document (incrementally,
// while the page arrives), for a printing copy and, through the table
// hook, for the inside of table cells; they keep the document's line
// array, its laid-out size and its LineState.
//
// This part needs no Win32.  Text is measured through the document pool's
// CharsetOps, which forward to TextDeviceRoutines (html/textpool.h): that
// is the one measuring seam, and tests put a measurer of known widths
// there.  What layout needs from the window, the view, the font cache,
// images, form controls and tables goes through LayoutHooks and
// LayoutViewHooks; layout_gdi.cpp holds the GDI measurer and the
// installer start-up calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "html/document.h"
#include "html/element.h"
#include "html/textpool.h"

struct BrowserWindow;
struct FontEntry;
struct FormControl;
struct ImageInfo;
struct StyleSheet;

constexpr int LAYOUT_FLOAT_MAX = 16;            // entries of each float stack
constexpr int32_t LAYOUT_SPACE_AT_TOP = 100000;  // "space so far" at a document's start
constexpr int LAYOUT_TEXT_NO_MEMORY = 20055;    // string-table text reported when memory runs out

// The continuation flag of a text run that a split made (its text follows
// the run before it directly in the pool).
constexpr uint16_t LAYOUT_FLAG_CONTINUATION = 0x80;

// Image cache flags layout looks at.
constexpr uint32_t LAYOUT_IMAGE_FAILED = 0x1;
constexpr uint32_t LAYOUT_IMAGE_NEEDS_FETCH = 0x4;

// Table modes of a LineState.
constexpr int32_t LAYOUT_TABLE_PLACE = 0;
constexpr int32_t LAYOUT_TABLE_WIDEST = 1;
constexpr int32_t LAYOUT_TABLE_NARROWEST = 2;
constexpr int32_t LAYOUT_TABLE_HEIGHTS = 3;

// Clear modes.
constexpr int32_t LAYOUT_CLEAR_NONE = 0;
constexpr int32_t LAYOUT_CLEAR_LEFT = 1;
constexpr int32_t LAYOUT_CLEAR_RIGHT = 2;
constexpr int32_t LAYOUT_CLEAR_BOTH = 3;

// LAYOUT_AlignLine modes.
constexpr int LAYOUT_ALIGN_CENTER = 1;
constexpr int LAYOUT_ALIGN_RIGHT = 2;

// One entry of a float stack: the edge before the image, the edge beside
// it, the image's bottom, and its kind (4 left, 5 right).
struct FloatEntry {
    int32_t savedEdge;
    int32_t newEdge;
    int32_t bottom;
    int32_t kind;
};

// The working values of the line being formatted.  The table hook reads
// and changes them.
struct LayoutLine {
    int32_t lineStart;  // x where the line starts, indentation included
    int32_t x;          // where the next box goes
    int32_t items;      // boxes placed
    int32_t alignFlag;  // items need vertical alignment
    int32_t current;    // the element being handled
    int32_t next;       // the element the walk goes on with (a case may redirect it)
    int32_t holdOpen;   // a table holds the line open: line-ending elements do not end it
    int32_t overflow;   // a word wider than the line was placed: the line overflows
    int32_t end;        // LAYOUT_END_* asked for by the case
};

// The run of consecutive wrapping text elements being placed on a line,
// and what the line was before it.
struct LayoutGroup {
    int32_t active;
    int32_t start;
    int32_t before;  // the element walked before the group, -1 none
    int32_t bottom;
    int32_t baseline;
    int32_t alignFlag;
    int32_t itemsBefore;
};

// Where the formatting of a line stood when it reached the element the
// builder is still filling (the last line of a page still loading): the
// next reformat goes on from there instead of measuring the line again
// from its start.  Only a line whose boxes nothing moves afterwards (no
// baselines to align, no floats, not centred or right-aligned, no table)
// stops so.
struct LineResume {
    int32_t valid;
    int32_t firstElement;  // the line: its first element, top and edges
    int32_t top;
    int32_t leftEdge;
    int32_t rightLimit;
    int32_t element;       // where formatting goes on
    int32_t previous;      // the element walked before it
    int32_t lastElement;   // the line state at that point
    int32_t bottom;
    int32_t baseline;
    int32_t leading;
    int32_t extraSpace;
    int32_t indentLevel;
    int32_t centerMode;
    int32_t rightMode;
    int32_t boxRight;      // the largest right and bottom of the elements walked
    int32_t boxBottom;
    LayoutLine line;
    LayoutGroup group;
};

// What a document's layout keeps apart from the state saved and restored
// around a line: the drivers carry it over when they restore or reset the
// state.
struct LayoutKeep {
    // Elements that pieces of split runs left when they were joined again,
    // reused by the next splits: freeHead is the first (linked through their
    // `previous`), freeCount how many there are.
    int32_t freeHead;
    int32_t freeCount;
    // 1 once a reformat laid the document out into this state.
    int32_t laidOut;
    // 1 when the next reformat must start from the top with whole runs
    // (fonts or a picture's size changed) even if the last valid line
    // did not move.
    int32_t restart;
    // Where the last line of a page still loading stopped.
    LineResume resume;
    // What the lines after the last valid one showed when the view was
    // last invalidated for them (0: nothing drawn), and 1 when they were
    // out of sight then.
    uint32_t tailDigest;
    int32_t tailStale;
};

// The layout state of one formatting run: everything that lasts from line
// to line.  One per document for window layout (kept between reformats),
// a temporary one for printing and for each table cell.
struct LineState {
    void *dc;                  // measuring device context; first, so the CharsetOps width slot can take the record
    int32_t validLine;         // the document's last valid line when this state was saved, -1 none
    int32_t firstElement;      // of the current line
    int32_t lastElement;       // of the current line, -1 before the first line
    int32_t previousElement;   // the element before the last one examined
    int32_t leftEdge;          // x where lines start before indentation
    int32_t top;               // y of the current line
    int32_t rightLimit;        // x a line may not pass
    int32_t bottom;            // lowest box of the current line
    int32_t baseline;          // lowest text baseline of the line, -1 while none
    int32_t leading;           // external leading of the line's first text font, -1 while none
    int32_t extraSpace;        // vertical space a blank-line element added to the line
    int32_t spaceSoFar;        // vertical space since the last line with content
    int32_t indentLevel;
    int32_t centerMode;
    int32_t rightMode;
    int32_t floatCount;        // floating images met on the current line
    int32_t leftFloatCount;
    FloatEntry leftFloats[LAYOUT_FLOAT_MAX];
    int32_t rightFloatCount;
    FloatEntry rightFloats[LAYOUT_FLOAT_MAX];
    int32_t clearMode;         // LAYOUT_CLEAR_*
    int32_t tableMode;         // LAYOUT_TABLE_*
    uint32_t pass;             // layout pass of the run that uses this state

    // Running values of the lines formatted into this state, so that the
    // drivers never walk the whole element chain.
    int32_t maxRight;          // largest right edge of their elements
    int32_t maxBottom;         // largest bottom

    LayoutKeep keep;           // not part of the state: see LayoutKeep
};


constexpr int32_t LAYOUT_END_NONE = 0;
constexpr int32_t LAYOUT_END_BEFORE = 1;  // the current element starts the next line
constexpr int32_t LAYOUT_END_AFTER = 2;   // the current element is the line's last

// What layout needs from the platform and from other modules.  Every
// routine may be NULL; the comment says what happens then.
struct LayoutHooks {
    // The window's current document.  NULL: nothing is ever formatted.
    Document *(*windowDocument)(BrowserWindow *window);
    // The window's vertical scroll position.  NULL: 0.
    int32_t (*windowScrollY)(BrowserWindow *window);
    // A measuring device context with the stock system font selected: the
    // window's view, or the application's for a NULL window.  NULL (or a
    // NULL result): measuring with no context.
    void *(*getDC)(BrowserWindow *window);
    void (*releaseDC)(BrowserWindow *window, void *dc);
    // An error report by string-table id (the window may be NULL).  NULL: nothing.
    void (*reportError)(BrowserWindow *window, int id);
    // Fonts (FONT_GetElementFont, FONT_GetDefaultFont).  NULL: no font.
    FontEntry *(*elementFont)(Document *document, Element *element);
    FontEntry *(*defaultFont)(const Document *document);
    // Image cache: 1 and the picture's size when its width is known, else 0.
    // NULL: never known.
    int (*imageSize)(const ImageInfo *image, int32_t *width, int32_t *height);
    // Image cache: the entry's flags (LAYOUT_IMAGE_*).  NULL: 0.
    uint32_t (*imageFlags)(const ImageInfo *image);
    // Forms: the control window's outer size.  0 when there is none.  NULL: 0 by 0.
    int (*controlSize)(const FormControl *control, TextSize *size);
    // History: 1 when the anchor address was visited (PREF_IsAnchorVisited).  NULL: never.
    int (*isAnchorVisited)(const char *address, size_t length, unsigned flags);
    // Table layout: called for TABLE (after the line has been ended before
    // a table when it held items or the table is incomplete), TABLE_END and
    // CELL elements; it may set the line's next element, holdOpen and end.
    // NULL: those elements do nothing.
    void (*tableElement)(Document *document, LineState *state, LayoutLine *line,
                         int32_t element);
};

// What layout calls in the view.  Every routine may be NULL.
struct LayoutViewHooks {
    // The rectangle the document is laid out into ({0, 0, width, height}).
    // 0 when the window has none.  NULL (or 0): the document's last one.
    int (*getViewRect)(BrowserWindow *window, DocRect *rect);
    // Moves the form-control windows to their boxes.
    void (*moveControls)(BrowserWindow *window);
    // After each reformat: the scroll ranges from the document's size.
    void (*updateScrollBars)(BrowserWindow *window);
    // Repaints a part of the view (view coordinates).
    void (*invalidate)(BrowserWindow *window, const DocRect *rect);
};

// Copies the routines; NULL clears them.
void LAYOUT_SetHooks(const LayoutHooks *hooks);
const LayoutHooks *LAYOUT_GetHooks();  // never NULL
void LAYOUT_SetViewHooks(const LayoutViewHooks *hooks);
const LayoutViewHooks *LAYOUT_GetViewHooks();  // never NULL

// ---- Drivers ------------------------------------------------------------------

// Incremental layout of the window's current document: formatting goes on
// after the last valid line, or starts again from the top when the view
// rectangle changed or the document's last valid line was lowered.  The
// last line of a document still loading is formatted again next time.
// Sets the document's size, moves the controls, updates the scroll bars
// and invalidates the part of the view that changed.
void LAYOUT_Reformat(BrowserWindow *window);
// The last line painting and hit testing use, -1 for none: while the page
// loads, the last line formatted (the newest text shows before its line is
// trusted), else the last valid line.
int32_t LAYOUT_LastShownLine(const Document *document);
// Marks no line valid, then LAYOUT_Reformat (after font changes).
void LAYOUT_ReformatAll(BrowserWindow *window);
// Lays the whole document out into the rectangle with a fresh LineState,
// measuring on `dc` (a printer's) or, when NULL, the application's device
// context, merging split runs (printing).
void LAYOUT_FormatInRect(Document *document, const DocRect *rect, void *dc = nullptr);
// 1 when an image's box no longer matches its picture; the document's last
// valid line then goes to the line before the one holding it.
int LAYOUT_RestartAtResizedImage(Document *document);
// For one image element: LAYOUT_RestartAtResizedImage when its usable
// picture no longer matches its box, else 0.
int LAYOUT_ImageNeedsRelayout(Document *document, int32_t element);
// Sets the visited flag of every anchor element the history knows.
void LAYOUT_MarkVisitedAnchors(Document *document);
// The next layout pass number (never 0; 32 bits, so that a table measured
// in an old pass never looks measured in this one).
uint32_t LAYOUT_NextPass();

// ---- The formatter --------------------------------------------------------------

// Formats one line from the state's first element at x = lineStart (the
// left edge plus the indentation).  On return the state's last element,
// bottom, baseline, leading, extra space and float count describe the
// line, which holds at least one element.  1 when its items still need
// vertical alignment (LAYOUT_AlignBaselines), else 0.
int LAYOUT_FormatLine(Document *document, LineState *state, int32_t lineStart);

// One driver step for the line starting at the state's first element:
// clears, float release, LAYOUT_FormatLine, baseline and (when `align`)
// centre or right alignment, merging when `merge`, the floats of the line
// placed, the running size taken and the next top set.  The line is stored
// when `store` (0 when the line array cannot grow: nothing else is done).
// 1 when the line was made.
int LAYOUT_FormatNextLine(Document *document, LineState *state, int align, int merge, int store);

// ---- Helpers ----------------------------------------------------------------------

// forward: the position just after the first space in [from, to); backward:
// just after the last one; -1 when there is none.
int32_t LAYOUT_FindSpace(const char *text, int32_t from, int32_t to, int forward);
// Copies a text run into an element left by joined pieces, else at the
// end of the element array, and links it right after the run.  The copy's
// index, or -1 when the array cannot grow or the element is not a text run.
int32_t LAYOUT_CloneElement(Document *document, int32_t element);
// The run keeps its first `position` bytes and a continuation copy right
// after it gets the rest.  The copy's index; 0 when the position is at or
// past the end (nothing to split); -1 when the array cannot grow.
int32_t LAYOUT_SplitElement(Document *document, int32_t element, int32_t position);
// The longest head of the run that ends just after a space and fits
// between x and the right limit: the run is split there, *width gets the
// head's width, 1.  When not even the first word fits: with force the run
// is split after it (1, its width); without, 0 with the first word's width
// and *breakAt after it.  0 with *breakAt -1 when the run has no space.
// A split that cannot be made counts as no break (0, *breakAt -1).
int LAYOUT_FitText(Document *document, int32_t element, FontEntry *font, LineState *state,
                   int32_t x, int32_t *width, int32_t *breakAt, int force);
// The line's bottom reaches the element's; the line takes the element's
// baseline when it has none, else keeps the lower one and sets *alignFlag
// when they differ.
void LAYOUT_AddToLine(const Element *element, LineState *state, int32_t *alignFlag);
// Line top plus the font's ascent; without a font, the line's bottom.
int32_t LAYOUT_Baseline(const FontEntry *font, const LineState *state);
// The picture's size (scaled to the sheet's resolution), or the extent of
// the ALT text in the default font plus four borders each way.
void LAYOUT_ImageSize(Document *document, LineState *state, int32_t element, TextSize *size);
// Room for one more line: 20 first, then twice the capacity, else 5 more;
// 0 (20055 reported without a window) when memory runs out.
int LAYOUT_GrowLines(Document *document);
// At a line start: one float per side whose bottom lies above the line top
// gives its edge back.
void LAYOUT_ReleaseFloats(LineState *state);
// Places the floating images of the line just formatted and pushes the
// edges aside.
void LAYOUT_PlaceFloats(Document *document, LineState *state);
// Aligns the line's text baselines, images and controls.
void LAYOUT_AlignBaselines(Document *document, LineState *state);
// Centres (LAYOUT_ALIGN_CENTER) or right-aligns the line's boxes; never
// past the right limit.
void LAYOUT_AlignLine(Document *document, LineState *state, int mode);
// Merges the split pieces of each text run on the line back into one run.
void LAYOUT_MergeRuns(Document *document, LineState *state);
// Joins the pieces of every split text run of the document again, before a
// layout from the top: the pieces leave the chain (their elements are kept
// for later splits in the document's LineState) and selection positions
// inside them move to the joined run.
void LAYOUT_RejoinRuns(Document *document);
// Adds the distance to every entry of the vector (a table's column edges).
void LAYOUT_ShiftVector(IntVector *vector, int32_t distance);
// 1 when the TABLE element's end-of-table element exists.
int LAYOUT_TableIsComplete(const Document *document, int32_t element);
// An offset past the end of its text run moves on to the next text runs;
// at the last one it stops at its end.
void LAYOUT_NormalizePosition(const Document *document, TextPosition *position);
// The rule drawn inside a horizontal rule's box.
void LAYOUT_GetRuleRect(DocRect *rect, const Element *rule);

// ---- Tables (layout_table.cpp) -------------------------------------------------------

// The table hook (LayoutHooks::tableElement): the phases of a complete
// table at its TABLE, cell and table-end elements.
void LAYOUT_TableElement(Document *document, LineState *state, LayoutLine *line, int32_t element);
// Formats the contents of the cell (after the cell element through its
// cell end) into the rectangle in the table mode, measuring with the
// caller's device context.  *width = their largest right edge less the
// rectangle's left, *height their largest bottom less its top, each with
// the inset added; 0 by 0 for a cell without its end.  Runs split while
// measuring are joined again.
void LAYOUT_FormatCell(Document *document, const DocRect *rect, int32_t cell, int32_t mode,
                       uint32_t pass, void *dc, int32_t *width, int32_t *height);
// The column edges from x0: narrowest widths when even they do not fit
// before the right limit, widest widths when those fit, else the spare
// room shared in proportion; one pixel between columns.
void LAYOUT_ColumnPositions(TableRecord *table, int32_t x0, int32_t rightLimit);
// The row edges from the state's top, one pixel between rows.
void LAYOUT_RowPositions(TableRecord *table, const LineState *state);
// The outline of a table without its caption's row, and of a cell
// (document coordinates); 0 when there is none.
int LAYOUT_GetTableRect(Document *document, int32_t table, DocRect *rect);
int LAYOUT_GetCellRect(Document *document, int32_t cell, DocRect *rect);

// ---- Windows build (layout_gdi.cpp) ------------------------------------------------

// The extent of a single line of text in the context's selected font; an
// empty text is 0 by 0 without a system call.  0, or -1 when the system
// call failed (*size is then 0 by 0).
int LAYOUT_MeasureText(void *dc, const char *text, int32_t count, TextSize *size);
// At start-up, after the text pool's drawing routine: installs the GDI
// measuring routines (measure, width, fit) and the platform LayoutHooks
// (documents and scroll positions of windows, device contexts, error
// reports, fonts, visited anchors), and LAYOUT_Reformat and
// LAYOUT_ReformatAll in the builder's and the document's hooks.  Routines
// already set by other modules are kept.
void LAYOUT_InstallGdi();
