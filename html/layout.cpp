/*
 * Breaks a document's linked chain of elements into lines and gives the elements boxes in document
 * coordinates. LAYOUT_Reformat and LAYOUT_FormatInRect are the drivers: each calls
 * LAYOUT_FormatNextLine line by line and starts the next line at the element after s->lastElement.
 * For one line LAYOUT_FormatLine chooses the content from left to right, then baselines,
 * horizontal alignment, joined runs, the line record and the floats follow in that order. The
 * LineState carries what passes from line to line: top, edges, float stacks, indentation and the
 * blank space so far. Elements are named by index and linked by next and previous, because
 * splitting a text run may move the array. Fonts, pictures, controls, tables and the window are
 * reached through hooks, which have to be set before the drivers run.
 */
#include "html/layout.h"

#include <climits>
#include <cstring>

#include "core/mem.h"
#include "html/style.h"

namespace {

// Each member may be null, and the code tests it before the call. Without elementFont or
// imageSize, for example, layout goes on with no font or with the picture's text in place of its
// size; without windowDocument LAYOUT_Reformat does nothing.
LayoutHooks g_hooks;
LayoutViewHooks g_view;
// The number last given out by LAYOUT_NextPass, shared by both drivers.
uint8_t g_pass;

// The metrics used when a document has no usable sheet.
const StyleSheet g_fallbackSheet = {10, 20, 4, 12, 20, 72, 20, {}};
const TextStyle g_fallbackStyle = {1, 1, 0, 0, 0, 3, 0};

// Saturates instead of wrapping. Callers add in 64 bits first, so an edge near INT32_MAX plus a
// width stays at INT32_MAX and does not turn into a negative coordinate that would seem to fit on
// the line.
int32_t Clamp32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The result is never null, so callers read margins and line height without a test.
const StyleSheet *SheetOf(const Document *d)
{
    return d->styleSheet ? d->styleSheet : &g_fallbackSheet;
}

// Falls back twice: when the document has no sheet, and when the sheet has no style for the
// element's style number. Callers can therefore use the result directly.
const TextStyle *StyleOf(const Document *d, int32_t element)
{
    const TextStyle *style = d->styleSheet ? STYLE_GetStyle(d->styleSheet, d->elements[element].style)
                                           : nullptr;
    return style ? style : &g_fallbackStyle;
}

// A pixel value of the 72-dpi sheet at the sheet's resolution.
int32_t Scale(const Document *d, int32_t value)
{
    // The product is made in 64 bits before the division, which drops the fraction: at a
    // resolution of 96, a value of 10 becomes 960 / 72 = 13. A resolution of 0 or less leaves the
    // value as it is.
    const int32_t resolution = SheetOf(d)->resolution;
    if (resolution == 72 || resolution <= 0)
        return value;
    return Clamp32(static_cast<int64_t>(value) * resolution / 72);
}

// The one way to an element's picture fields, wherever they are kept.
const ImageLinks *ImageOf(const Document *d, int32_t element)
{
    return DOC_ElementImage(d, element);
}

ImageInfo *PictureOf(const Document *d, int32_t element)
{
    const ImageLinks *links = ImageOf(d, element);
    return links ? links->image : nullptr;
}

// Any index outside the array counts as the end of a chain, so -1 and a damaged link both stop a
// walk.
bool Valid(const Document *d, int32_t element)
{
    return element >= 0 && element < d->elementCount;
}

// The result may be null. FitRun then assumes a character width of 1, and LAYOUT_Baseline uses the
// line's bottom in place of the ascent. The hook gets a pointer into the element array, which
// holds only until the array grows.
FontEntry *FontOf(Document *d, int32_t element)
{
    return g_hooks.elementFont ? g_hooks.elementFont(d, &d->elements[element]) : nullptr;
}

// The element's text cut to the pool.
void TextOf(const Document *d, int32_t element, int32_t *offset, int32_t *length)
{
    const Element &e = d->elements[element];
    int32_t off = e.textOffset, len = e.textLength;
    if (off < 0 || off > d->pool.length || len < 0)
        off = 0, len = 0;
    // Comparing with what is left of the pool avoids forming offset + length. With a pool of 100
    // bytes, an offset of 90 and a length of 20 give 10 bytes.
    if (len > d->pool.length - off)
        len = d->pool.length - off;
    *offset = off;
    *length = len;
}

void Measure(Document *d, FontEntry *font, LineState *s, int32_t offset, int32_t count,
             TextSize *size)
{
    *size = TextSize{0, 0};
    // Without pool operations the size stays 0 by 0: the text still gets a box and its place in
    // the chain, but takes no room.
    if (d->pool.ops && d->pool.ops->measure)
        d->pool.ops->measure(&d->pool, font, s, offset, count, size);
}

// Measures without letting the text count as the line's first font.
void MeasureQuiet(Document *d, FontEntry *font, LineState *s, int32_t offset, int32_t count,
                  TextSize *size)
{
    // Measuring may set s->leading, which LAYOUT_FormatNextLine adds below the line. The text in
    // place of a picture and a run measured again after joining must not change that distance.
    const int32_t leading = s->leading;
    Measure(d, font, s, offset, count, size);
    s->leading = leading;
}

int32_t Width(Document *d, FontEntry *font, LineState *s, int32_t offset, int32_t count)
{
    if (count <= 0 || !d->pool.ops || !d->pool.ops->width)
        return 0;
    return d->pool.ops->width(&d->pool, font, s, offset, count);
}

// The leading bytes of a run that fit in maxWidth, with their size.  Only a
// prefix of about maxWidth / (narrow character) bytes can fit, so the
// device is asked about that much, and geometrically more only when all of
// it fits: a long run costs in proportion to the line, not to the run.
int32_t FitRun(Document *d, FontEntry *font, LineState *s, int32_t offset, int32_t count,
               int32_t maxWidth, TextSize *size)
{
    *size = TextSize{0, 0};
    if (!d->pool.ops || !d->pool.ops->fit)
        return 0;
    // Half the average width stands for a narrow character, and the lower bound of 1 keeps the
    // division below valid. With maxWidth 600 and an average of 8, narrow is 4 and the first
    // question covers 600 / 4 + 16 = 166 bytes; if all of them fit, the next covers 332.
    const int32_t narrow = font && font->metrics.aveCharWidth > 1 ? font->metrics.aveCharWidth / 2 : 1;
    int64_t chunk = (maxWidth > 0 ? maxWidth : 0) / narrow + 16;
    for (;;) {
        const int32_t n = chunk < count ? static_cast<int32_t>(chunk) : count;
        const int32_t fits = d->pool.ops->fit(&d->pool, font, s, offset, n, maxWidth, size);
        // Fewer bytes than asked means the limit lies inside this piece, so the answer holds for
        // the whole run. If all fit and the run has more, the limit has not been found yet.
        if (fits < n || n == count)
            return fits;
        chunk *= 2;
    }
}

// Indentation counts from s->leftEdge, which the left floats have already moved, so indented text
// beside a float keeps its indentation. It has to be worked out after floats are released and
// before the line is formatted.
int32_t LineStartOf(const Document *d, const LineState *s)
{
    return Clamp32(static_cast<int64_t>(SheetOf(d)->indentStep) * s->indentLevel + s->leftEdge);
}

// This is a range test on the element type constants: a type added between the two ends becomes a
// control here, with the controls' gaps and vertical alignment.
bool IsControl(int type)
{
    return (type >= ELEM_INPUT_TEXT && type <= ELEM_TEXT_AREA) || type == ELEM_MULTI_LIST;
}

bool IsFloat(uint8_t align)
{
    return align == ELEM_ALIGN_LEFT || align == ELEM_ALIGN_RIGHT;
}

bool IsDocked(uint8_t align)
{
    return align >= ELEM_DOCK_LEFT && align <= ELEM_DOCK_BOTTOM;
}

// An image that the formatter gives a box on its line (not a float, not
// docked, with a picture record).
bool IsInlineImage(const Document *d, int32_t element)
{
    const Element &e = d->elements[element];
    return ELEM_IsImageType(e.type) && !IsFloat(e.align) && !IsDocked(e.align) &&
           PictureOf(d, element);
}

// The next element of the line's walk; a complete table is stepped over
// whole when `skipTables` (its cells are formatted by the table layout).
int32_t NextInLine(const Document *d, int32_t element, bool skipTables)
{
    // Without a table layout the table's parts are ordinary line content.
    if (skipTables && g_hooks.tableElement && d->elements[element].type == ELEM_TABLE &&
        LAYOUT_TableIsComplete(d, element)) {
        // LAYOUT_TableIsComplete has checked both the link index and that the end lies at a higher
        // index, so neither needs a test here. The table element itself has been visited by then;
        // its cells and its end element are passed over.
        const int32_t links = d->elements[element].tableLinks;
        element = d->tableLinks.items[links].tableEnd;
    }
    return d->elements[element].next;
}

// Calls fn(index) for the elements of the state's current line.
template <typename Fn>
void ForLine(const Document *d, const LineState *s, bool skipTables, Fn fn)
{
    int32_t e = s->firstElement;
    // The step count ends the walk when damaged links form a loop. The callbacks may change boxes
    // and the line state, but the walk reads `next` after the callback, so they must leave the
    // links alone.
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        fn(e);
        if (e == s->lastElement)
            return;
        e = NextInLine(d, e, skipTables);
    }
}

// The baseline moves with the box, so that a later comparison with s->baseline still describes
// where the text stands.
void MoveBox(Element &e, int32_t dx, int32_t dy)
{
    e.box.left += dx;
    e.box.right += dx;
    e.box.top += dy;
    e.box.bottom += dy;
    e.baseline += dy;
}

// Right and bottom are exclusive: left 12 and width 30 give 12 to 42. The baseline is not touched,
// so PlaceText sets it separately.
void SetBox(Element &e, int32_t left, int32_t top, int32_t width, int32_t height)
{
    e.box.left = left;
    e.box.top = top;
    e.box.right = Clamp32(static_cast<int64_t>(left) + width);
    e.box.bottom = Clamp32(static_cast<int64_t>(top) + height);
}

// Places a box at x on the line, moves x past it plus `spacing`.
void PlaceBox(Document *d, LineState *s, LayoutLine *line, int32_t element, int32_t width,
              int32_t height, int32_t spacing)
{
    // Callers have already decided that the element belongs on this line; nothing is tested
    // against the right limit here. The item count matters as much as the box, because the rules
    // for images, controls, spaces and tables may end the line before an element only when the
    // count is above 0.
    Element &e = d->elements[element];
    SetBox(e, line->x, s->top, width, height);
    line->x = Clamp32(static_cast<int64_t>(e.box.right) + spacing);
    if (e.box.bottom > s->bottom)
        s->bottom = e.box.bottom;
    ++line->items;
}

void PlaceText(Document *d, LineState *s, LayoutLine *line, int32_t element, FontEntry *font,
               int32_t width, int32_t height)
{
    // The box must come first. LAYOUT_AddToLine reads its bottom, and without a font
    // LAYOUT_Baseline returns s->bottom, which PlaceBox has just lowered far enough to take in
    // this text.
    PlaceBox(d, s, line, element, width, height, 0);
    Element &e = d->elements[element];
    e.baseline = LAYOUT_Baseline(font, s);
    LAYOUT_AddToLine(&e, s, &line->alignFlag);
}

// The picture's box size: LAYOUT_ImageSize plus a border on each side.
TextSize ImageBoxSize(Document *d, LineState *s, int32_t element)
{
    TextSize size;
    LAYOUT_ImageSize(d, s, element, &size);
    // For a picture of known size this is the whole frame: at 72 dpi a border of 2 adds 4 to the
    // width and to the height. For one of unknown size, it comes on top of what LAYOUT_ImageSize
    // has added around the text.
    const int32_t border = 2 * Scale(d, d->elements[element].border);
    size.cx = Clamp32(static_cast<int64_t>(size.cx) + border);
    size.cy = Clamp32(static_cast<int64_t>(size.cy) + border);
    return size;
}

// A usable picture (data, not failed) of known size: its box size.
bool KnownPictureBox(Document *d, int32_t element, TextSize *size)
{
    // For a picture with a known size this must give the same numbers as ImageBoxSize.
    // LAYOUT_RestartAtResizedImage compares the result with the box layout made, and a difference
    // between the two formulas would ask for a new layout again and again.
    ImageInfo *picture = PictureOf(d, element);
    if (!picture || IsDocked(d->elements[element].align))
        return false;
    const uint32_t flags = g_hooks.imageFlags ? g_hooks.imageFlags(picture) : 0;
    if (flags & (LAYOUT_IMAGE_FAILED | LAYOUT_IMAGE_NEEDS_FETCH))
        return false;
    int32_t w = 0, h = 0;
    if (!g_hooks.imageSize || !g_hooks.imageSize(picture, &w, &h) || w <= 0)
        return false;
    const int32_t border = 2 * Scale(d, d->elements[element].border);
    size->cx = Clamp32(static_cast<int64_t>(Scale(d, w)) + border);
    size->cy = Clamp32(static_cast<int64_t>(Scale(d, h)) + border);
    return true;
}

// ---- Text rules -------------------------------------------------------------

// LAYOUT_FitText once the fitting prefix is known: `fits` bytes of the
// run, `fitWidth` wide.
int FitHead(Document *d, int32_t element, FontEntry *font, LineState *s, int32_t fits,
            int32_t fitWidth, int32_t *width, int32_t *breakAt, int force)
{
    *width = 0;
    *breakAt = -1;
    int32_t offset, length;
    TextOf(d, element, &offset, &length);
    const char *text = d->pool.data + offset;
    // The break comes after the last space within the fitting bytes, and that space stays on this
    // line. For "the quick fox" with 7 bytes fitting, head is 4: the run becomes "the " and "quick
    // fox".
    const int32_t head = LAYOUT_FindSpace(text, 0, fits, 0);
    if (head > 0) {
        // The width of the whole prefix is known already; only a shorter head has to be measured.
        // It is measured before the split, while offset and length still describe the run.
        const int32_t w = head == fits ? fitWidth : Width(d, font, s, offset, head);
        // Only a negative result is a failure. 0 means that the head is the whole run and nothing
        // had to be split.
        if (LAYOUT_SplitElement(d, element, head) < 0)
            return 0;
        *width = w;
        *breakAt = head;
        return 1;
    }
    // No space fits, so the end of the first word is looked for beyond the limit: in "unbreakable
    // word" with 5 bytes fitting it is 12. Without `force` the run is left whole and the position
    // and width are only reported, which lets WrapText try better breaks first.
    const int32_t first = LAYOUT_FindSpace(text, fits, length, 1);
    if (first < 0)
        return 0;
    *width = Width(d, font, s, offset, first);
    *breakAt = first;
    if (!force)
        return 0;
    if (LAYOUT_SplitElement(d, element, first) < 0) {
        *breakAt = -1;
        return 0;
    }
    return 1;
}

// The run of consecutive wrapping text elements being placed, and what the
// line was before it.
struct Group {
    bool active;
    int32_t start;
    int32_t before;  // the element walked before the group, -1 none
    // This and the next two fields are the line's values before the group's first run. They are
    // needed when some or all of the group moves to the next line.
    int32_t bottom;
    int32_t baseline;
    int32_t alignFlag;
    // 0 means the group begins the line. Moving it down would then gain no room, so the word has
    // to run past the limit instead.
    int32_t itemsBefore;
};

// line->x and line->items are left as they are, because both callers go on to return an element at
// which the line ends.
void RestoreGroup(LineState *s, LayoutLine *line, const Group &g)
{
    s->bottom = g.bottom;
    s->baseline = g.baseline;
    line->alignFlag = g.alignFlag;
}

// Ends the line after an earlier element of the group that has a space,
// split after that space; false when no earlier element has one.
bool BreakInEarlierRun(Document *d, LineState *s, LayoutLine *line, const Group &g,
                       int32_t element, int32_t *lineEnd)
{
    // Handles a word that runs over several elements, say because its font changes. With "red ap"
    // followed by "ple" and no room for the second, the first has a space at 4: the line ends
    // after "red ", and "ap" and "ple" start the next line together.
    int32_t back = element;
    while (back != g.start) {
        const int32_t p = d->elements[back].previous;
        // A previous link that is not matched by the next link is not followed, since the line
        // would then end at an element outside the walk.
        if (!Valid(d, p) || d->elements[p].next != back)
            return false;
        back = p;
        int32_t offset, length;
        TextOf(d, back, &offset, &length);
        const int32_t position = LAYOUT_FindSpace(d->pool.data + offset, 0, length, 0);
        if (position <= 0)
            continue;
        // When the array cannot grow the run stays whole: the line still
        // ends after it, only the word is cut at the run's end.
        const bool split = LAYOUT_SplitElement(d, back, position) > 0;
        // The line's height and baseline are built again from the runs that stay. Otherwise a
        // taller run that now moves to the next line would leave this line too tall and its
        // baseline too low.
        RestoreGroup(s, line, g);
        for (int32_t q = g.start; Valid(d, q); q = d->elements[q].next) {
            LAYOUT_AddToLine(&d->elements[q], s, &line->alignFlag);
            if (q == back)
                break;
        }
        if (split) {
            // The split shortened the run, so its text is read again for the new width. The
            // element is also looked up afresh, because the array may have moved.
            TextOf(d, back, &offset, &length);
            const int32_t width = Width(d, FontOf(d, back), s, offset, length);
            Element &e = d->elements[back];
            e.box.right = Clamp32(static_cast<int64_t>(e.box.left) + width);
        }
        *lineEnd = back;
        return true;
    }
    return false;
}

// The text rules for one element of a wrapping group.  Returns the line's
// last element when the line ends here, else -1.
int32_t WrapText(Document *d, LineState *s, LayoutLine *line, const Group &g, int32_t element)
{
    // The choices go from best to worst: the whole run, a break inside its fitting part, a break
    // in an earlier run of the group, the whole group on the next line, a break after a first word
    // that is too wide, and last the run whole past the limit. Reordering them would make words
    // stick out although a better break exists.
    FontEntry *font = FontOf(d, element);
    int32_t offset, length;
    TextOf(d, element, &offset, &length);
    TextSize size;
    const int32_t avail = Clamp32(static_cast<int64_t>(s->rightLimit) - line->x);
    const int32_t fits = FitRun(d, font, s, offset, length, avail, &size);
    if (fits >= length) {
        PlaceText(d, s, line, element, font, size.cx, size.cy);
        return -1;
    }
    const int32_t height = size.cy;
    int32_t width = 0, breakAt = -1;

    // An earlier run already went past the limit, so there is nothing to gain by going back. The
    // line ends at the first space that comes, even one beyond the limit; a run without a space is
    // placed whole and the walk goes on.
    if (line->overflow) {
        if (FitHead(d, element, font, s, fits, size.cx, &width, &breakAt, 1)) {
            PlaceText(d, s, line, element, font, width, height);
            return element;
        }
        PlaceText(d, s, line, element, font, Width(d, font, s, offset, length), height);
        return -1;
    }
    if (FitHead(d, element, font, s, fits, size.cx, &width, &breakAt, 0)) {
        PlaceText(d, s, line, element, font, width, height);
        return element;
    }
    // Kept for later: the end of the first word, or -1 when the run has no usable space. It serves
    // only if neither an earlier run nor a move to the next line helps.
    const int32_t firstWord = breakAt, firstWidth = width;
    int32_t lineEnd = -1;
    if (BreakInEarlierRun(d, s, line, g, element, &lineEnd))
        return lineEnd;
    // Naming the element before the group as the line's last makes the next line start at the
    // group's first run. The boxes already given to the group are set again there.
    if (g.itemsBefore > 0 && Valid(d, g.before)) {
        // The whole group moves down to the next line.
        RestoreGroup(s, line, g);
        return g.before;
    }
    if (firstWord >= 0) {
        // When the word's space is the run's last byte there is nothing to split, and the run is
        // the line's last as it stands.
        if (firstWord >= length || LAYOUT_SplitElement(d, element, firstWord) > 0) {
            PlaceText(d, s, line, element, font, firstWidth, height);
            return element;
        }
        // No room for the split: the run is placed whole below.
    }
    PlaceText(d, s, line, element, font, Width(d, font, s, offset, length), height);
    // Lets the next text end the line as soon as possible. If "super" is too wide and "cali
    // fragile" follows, the line takes "super" and "cali ", because no space stands between them.
    line->overflow = 1;
    return -1;
}

// ---- Element rules ------------------------------------------------------------

void ImageRule(Document *d, LineState *s, LayoutLine *line, int32_t element)
{
    const uint8_t align = d->elements[element].align;
    ImageInfo *picture = PictureOf(d, element);
    if (IsFloat(align)) {
        // The count tells LAYOUT_FormatNextLine to call LAYOUT_PlaceFloats once the line is
        // finished. A float that comes first ends its line at once, so the text after it is
        // formatted beside it; a later one waits and is placed below the line.
        ++s->floatCount;
        if (s->tableMode != LAYOUT_TABLE_PLACE && align == ELEM_ALIGN_RIGHT && picture) {
            const TextSize size = ImageBoxSize(d, s, element);
            SetBox(d->elements[element], line->x, s->top, size.cx, size.cy);
        }
        if (line->items == 0)
            line->end = LAYOUT_END_AFTER;
        return;
    }
    if (IsDocked(align) || !picture)
        return;
    const TextSize size = ImageBoxSize(d, s, element);
    // An item that ends exactly at the right limit still fits. The first item is placed however
    // wide it is, because a fresh line would offer it no more room.
    if (line->items > 0 && static_cast<int64_t>(line->x) + size.cx > s->rightLimit &&
        StyleOf(d, element)->wrap) {
        line->end = LAYOUT_END_BEFORE;
        return;
    }
    PlaceBox(d, s, line, element, size.cx, size.cy, 0);
    // Makes LAYOUT_FormatLine return 1, so that LAYOUT_AlignBaselines runs. Until then the picture
    // just hangs from the line's top, whatever its alignment says.
    line->alignFlag = 1;
}

void ControlRule(Document *d, LineState *s, LayoutLine *line, int32_t element)
{
    Element &e = d->elements[element];
    TextSize size = {0, 0};
    // An element without a control, or one whose size can't be had, is still placed with size 0,
    // so it has a box and counts as an item.
    if (!e.formControl || !g_hooks.controlSize || !g_hooks.controlSize(e.formControl, &size))
        size = TextSize{0, 0};
    size.cx = Scale(d, size.cx);
    size.cy = Scale(d, size.cy);
    if (!(line->items == 0 || static_cast<int64_t>(line->x) + size.cx <= s->rightLimit ||
          !StyleOf(d, element)->wrap)) {
        line->end = LAYOUT_END_BEFORE;
        return;
    }
    const int32_t gap = SheetOf(d)->controlGap;
    switch (e.type) {
    case ELEM_INPUT_CHECKBOX:
    case ELEM_INPUT_RADIO: {
        // The box is set in by 4 and another 4 follow it. With x at 100 and a width of 13 the box
        // runs from 104 to 117 and x goes on at 121, which replaces the value PlaceBox left.
        const int32_t x = line->x;
        line->x = Clamp32(static_cast<int64_t>(x) + 4);
        PlaceBox(d, s, line, element, size.cx, size.cy, 0);
        line->x = Clamp32(static_cast<int64_t>(x) + size.cx + 8);
        // The alignment is chosen by the type of control and written over what the element had,
        // for LAYOUT_AlignBaselines to use afterwards.
        e.align = ELEM_ALIGN_MIDDLE;
        break;
    }
    case ELEM_INPUT_SUBMIT:
    case ELEM_INPUT_RESET:
    case ELEM_LIST_BOX:
    case ELEM_MULTI_LIST:
        PlaceBox(d, s, line, element, size.cx, size.cy, gap);
        e.align = ELEM_ALIGN_MIDDLE;
        break;
    default:
        PlaceBox(d, s, line, element, size.cx, size.cy, gap);
        e.align = ELEM_ALIGN_BOTTOM;
        break;
    }
    line->alignFlag = 1;
}

int16_t Level16(int32_t level)
{
    return static_cast<int16_t>(level > INT16_MAX ? INT16_MAX : level);
}

// x moved to the next multiple of `step` from the line start (no move for
// a step of 0 or less).
int32_t NextStop(int32_t x, int32_t lineStart, int32_t step)
{
    if (step <= 0)
        return x;
    // An x that stands on a stop moves to the following one, so there is always some distance.
    // With a line start of 10 and a step of 20, x 35 gives 25 / 20 + 1 = 2 stops, hence 50, while
    // x 50 goes to 70.
    const int64_t from = static_cast<int64_t>(x) - lineStart;
    int64_t stops = from / step + 1;
    return Clamp32(stops * step + lineStart);
}

}  // namespace

// The table is copied, so the caller's may go away afterwards. Null clears every hook.
void LAYOUT_SetHooks(const LayoutHooks *hooks)
{
    g_hooks = hooks ? *hooks : LayoutHooks{};
}

const LayoutHooks *LAYOUT_GetHooks()
{
    return &g_hooks;
}

void LAYOUT_SetViewHooks(const LayoutViewHooks *hooks)
{
    g_view = hooks ? *hooks : LayoutViewHooks{};
}

const LayoutViewHooks *LAYOUT_GetViewHooks()
{
    return &g_view;
}

uint8_t LAYOUT_NextPass()
{
    // The counter wraps from 255 to 0 and is then set to 1, so the result is never 0, the value a
    // cleared LineState holds. Numbers repeat after 255 passes.
    if (++g_pass == 0)
        g_pass = 1;
    return g_pass;
}

// ---- The formatter ------------------------------------------------------------

int LAYOUT_FormatLine(Document *d, LineState *s, int32_t lineStart)
{
    // The caller has set firstElement, top, the edges and the levels; the rest is started afresh
    // for each line. A baseline of -1 means that no text has been placed yet, which is what
    // LAYOUT_AddToLine tests for.
    s->bottom = s->top;
    s->lastElement = s->firstElement;
    s->baseline = -1;
    s->leading = -1;
    s->extraSpace = 0;
    LayoutLine line = {};
    line.lineStart = lineStart;
    line.x = lineStart;
    const StyleSheet *sheet = SheetOf(d);
    Group group = {};

    int32_t previous = -1;
    int32_t current = s->firstElement;
    // A table walks its elements once per phase; only a broken chain walks more.
    const int64_t maxSteps = 8 * static_cast<int64_t>(d->elementCount) + 64;
    for (int64_t steps = 0; Valid(d, current) && steps <= maxSteps; ++steps) {
        s->previousElement = previous;
        line.current = current;
        // Set before the rules run and read after them: the table hook receives `line` and can
        // send the walk to another element.
        line.next = d->elements[current].next;
        line.end = LAYOUT_END_NONE;
        int32_t lineEnd = -1;  // set where a rule ends the line at another element
        const int type = d->elements[current].type;
        // Anything between two texts closes the group, so a later run that does not fit is not
        // joined with words on the far side of an image or a control.
        if (type != ELEM_TEXT)
            group.active = false;

        switch (type) {
        case ELEM_TEXT: {
            // Text that does not wrap is placed whole, even past the right limit. Closing the
            // group also keeps a later wrapping run from looking for a break inside it.
            if (!StyleOf(d, current)->wrap) {
                group.active = false;
                FontEntry *font = FontOf(d, current);
                int32_t offset, length;
                TextOf(d, current, &offset, &length);
                TextSize size;
                Measure(d, font, s, offset, length, &size);
                PlaceText(d, s, &line, current, font, size.cx, size.cy);
                break;
            }
            // The copy has to be taken before the group's first run is placed, or RestoreGroup
            // would bring back values that already include it.
            if (!group.active)
                group = Group{true, current, previous, s->bottom, s->baseline, line.alignFlag,
                              line.items};
            lineEnd = WrapText(d, s, &line, group, current);
            if (lineEnd >= 0)
                line.end = LAYOUT_END_AFTER;
            break;
        }
        case ELEM_IMAGE:
        case ELEM_INPUT_IMAGE:
            ImageRule(d, s, &line, current);
            break;
        case ELEM_SPACE:
            // Vertical space takes a line of its own. Behind other items it ends the line before
            // itself and is met again as the first element of the next one.
            if (line.items > 0) {
                line.end = LAYOUT_END_BEFORE;
            } else {
                // Spaces in a row do not add up; the largest wins. With a line height of 20, a
                // count of 1 gives 20, and a count of 2 right after it gives 40 - 20 = 20 more, so
                // 40 in all. A smaller or equal count adds nothing.
                const int64_t space =
                    static_cast<int64_t>(d->elements[current].count) * sheet->lineHeight -
                    s->spaceSoFar;
                if (space > 0) {
                    s->extraSpace = Clamp32(space);
                    s->bottom = Clamp32(static_cast<int64_t>(s->top) + space);
                }
                line.end = LAYOUT_END_AFTER;
            }
            break;
        case ELEM_RULE:
            if (line.items > 0) {
                line.end = LAYOUT_END_BEFORE;
            } else {
                Element &e = d->elements[current];
                // The box is at least one line high so that the rule keeps its distance from the
                // text around it; LAYOUT_GetRuleRect finds the drawn bar in the middle.
                const int32_t height = e.ruleHeight > sheet->lineHeight ? e.ruleHeight : sheet->lineHeight;
                // Outside the placing phase of a table the rule is only 1 wide. At full width it
                // would raise maxRight to the width offered and so hide how much room the other
                // content needs.
                const int32_t right = s->tableMode != LAYOUT_TABLE_PLACE
                                          ? Clamp32(static_cast<int64_t>(line.x) + 1)
                                          : Clamp32(static_cast<int64_t>(s->rightLimit) - 1);
                e.box.left = line.x;
                e.box.right = right;
                e.box.top = s->top;
                e.box.bottom = Clamp32(static_cast<int64_t>(s->top) + height);
                line.x = right;
                if (e.box.bottom > s->bottom)
                    s->bottom = e.box.bottom;
                ++line.items;
                line.end = LAYOUT_END_AFTER;
            }
            break;
        // Behind other items a break just ends the line and belongs to it. Alone it makes an empty
        // line, which also enters extraSpace so that a following space counts it. Where the style
        // collapses, a lone break has no effect and the line goes on.
        case ELEM_BREAK:
            if (line.items > 0) {
                line.end = LAYOUT_END_AFTER;
            } else if (!StyleOf(d, current)->collapse) {
                s->bottom = Clamp32(static_cast<int64_t>(s->bottom) + sheet->lineHeight);
                if (s->extraSpace < sheet->lineHeight)
                    s->extraSpace = sheet->lineHeight;
                line.end = LAYOUT_END_AFTER;
            }
            break;
        case ELEM_LIST_ON:
        case ELEM_INDENT:
            // The start of the present line is already fixed, so the new level shows from the next
            // line on; that is why the line ends here.
            if (s->indentLevel < INT32_MAX)
                ++s->indentLevel;
            d->elements[current].nestLevel = Level16(s->indentLevel);
            line.end = LAYOUT_END_AFTER;
            break;
        case ELEM_LIST_OFF:
        case ELEM_OUTDENT:
        case ELEM_ITEM_END:
            // A closing element without an opening one leaves the level at 0, so a line can't
            // start left of the edge.
            if (s->indentLevel > 0)
                --s->indentLevel;
            d->elements[current].nestLevel = Level16(s->indentLevel);
            line.end = LAYOUT_END_AFTER;
            break;
        case ELEM_INPUT_TEXT:
        case ELEM_INPUT_PASSWORD:
        case ELEM_INPUT_CHECKBOX:
        case ELEM_INPUT_RADIO:
        case ELEM_INPUT_SUBMIT:
        case ELEM_INPUT_RESET:
        case ELEM_COMBO_BOX:
        case ELEM_LIST_BOX:
        case ELEM_TEXT_AREA:
        case ELEM_MULTI_LIST:
            ControlRule(d, s, &line, current);
            break;
        case ELEM_TAB:
            line.x = NextStop(line.x, line.lineStart, sheet->tabWidth);
            ++line.items;
            break;
        case ELEM_ITEM:
            // The item's text starts where its following lines will. With a step of 20, level 1
            // and a left edge of 10 the line starts at 30 and x goes to 50; the raised level gives
            // 2 * 20 + 10 = 50 for the next line. Unlike an indent, the item does not end the
            // line.
            line.x = NextStop(line.x, line.lineStart, sheet->indentStep);
            if (s->indentLevel < INT32_MAX)
                ++s->indentLevel;
            d->elements[current].nestLevel = Level16(s->indentLevel);
            break;
        case ELEM_CENTER_ON:
        case ELEM_RIGHT_ON:
            // LAYOUT_FormatNextLine reads the mode after the line is made. A change in mid-line
            // would therefore move the items already placed, so the line ends first and the
            // element is met again at the start of the next one.
            if (line.items > 0)
                line.end = LAYOUT_END_BEFORE;
            else if (s->tableMode == LAYOUT_TABLE_PLACE)
                (type == ELEM_CENTER_ON ? s->centerMode : s->rightMode) = 1;
            break;
        case ELEM_CENTER_OFF:
        case ELEM_RIGHT_OFF:
            if (line.items > 0)
                line.end = LAYOUT_END_BEFORE;
            else
                (type == ELEM_CENTER_OFF ? s->centerMode : s->rightMode) = 0;
            break;
        case ELEM_CLEAR_LEFT:
            // Only noted here: the next call of LAYOUT_FormatNextLine takes the floats off before
            // it formats its line.
            s->clearMode = LAYOUT_CLEAR_LEFT;
            line.end = LAYOUT_END_AFTER;
            break;
        case ELEM_CLEAR_RIGHT:
            s->clearMode = LAYOUT_CLEAR_RIGHT;
            line.end = LAYOUT_END_AFTER;
            break;
        case ELEM_CLEAR_ALL:
            s->clearMode = LAYOUT_CLEAR_BOTH;
            line.end = LAYOUT_END_AFTER;
            break;
        case ELEM_TABLE:
            // A table starts on a line of its own. One whose end has not come also stops the line,
            // so that the driver meets it as a first element, where it can wait or stop.
            if (line.items > 0 || !LAYOUT_TableIsComplete(d, current))
                line.end = LAYOUT_END_BEFORE;
            else if (g_hooks.tableElement)
                g_hooks.tableElement(d, s, &line, current);
            break;
        case ELEM_TABLE_END:
        case ELEM_CELL:
            if (g_hooks.tableElement)
                g_hooks.tableElement(d, s, &line, current);
            break;
        case ELEM_CELL_END:
            line.end = LAYOUT_END_AFTER;
            break;
        default:
            break;
        }

        // While the table hook holds the line open, what lies inside cells can't end it; only the
        // table, its cells and its end can.
        if (line.holdOpen && type != ELEM_TABLE && type != ELEM_TABLE_END && type != ELEM_CELL)
            line.end = LAYOUT_END_NONE;
        if (line.end == LAYOUT_END_BEFORE) {
            // Every line holds at least one element.
            s->lastElement = previous >= 0 ? previous : current;
            break;
        }
        if (line.end == LAYOUT_END_AFTER) {
            s->lastElement = lineEnd >= 0 ? lineEnd : current;
            break;
        }
        s->lastElement = current;
        previous = current;
        current = line.next;
    }

    // A line with items starts the count again, while a line that holds only space adds to it. The
    // ELEM_SPACE rule subtracts this sum.
    if (line.items > 0)
        s->spaceSoFar = s->extraSpace;
    else
        s->spaceSoFar = Clamp32(static_cast<int64_t>(s->spaceSoFar) + s->extraSpace);
    return line.alignFlag ? 1 : 0;
}

int LAYOUT_FormatNextLine(Document *d, LineState *s, int align, int merge, int store)
{
    // Floats come off in the reverse order of their placing, so each savedEdge is the edge that
    // held before that float, and the last one taken restores the outermost. The top moves below
    // the lowest of them: with bottoms at 120 and 180 the line starts at 180.
    if (s->clearMode == LAYOUT_CLEAR_LEFT || s->clearMode == LAYOUT_CLEAR_BOTH) {
        while (s->leftFloatCount > 0) {
            const FloatEntry &f = s->leftFloats[--s->leftFloatCount];
            s->leftEdge = f.savedEdge;
            if (f.bottom > s->top)
                s->top = f.bottom;
        }
    }
    if (s->clearMode == LAYOUT_CLEAR_RIGHT || s->clearMode == LAYOUT_CLEAR_BOTH) {
        while (s->rightFloatCount > 0) {
            const FloatEntry &f = s->rightFloats[--s->rightFloatCount];
            s->rightLimit = f.savedEdge;
            if (f.bottom > s->top)
                s->top = f.bottom;
        }
    }
    // Comes after the clearing, because a lowered top may have passed a float on the other side
    // too. It must also come before LineStartOf, which reads the edge it restores.
    LAYOUT_ReleaseFloats(s);
    s->clearMode = LAYOUT_CLEAR_NONE;
    s->floatCount = 0;

    if (LAYOUT_FormatLine(d, s, LineStartOf(d, s)))
        LAYOUT_AlignBaselines(d, s);
    if (align) {
        if (s->centerMode)
            LAYOUT_AlignLine(d, s, LAYOUT_ALIGN_CENTER);
        else if (s->rightMode)
            LAYOUT_AlignLine(d, s, LAYOUT_ALIGN_RIGHT);
    }
    // Must precede the line record: when the line's last piece is joined to an earlier run,
    // s->lastElement changes.
    if (merge)
        LAYOUT_MergeRuns(d, s);
    // If the array can't grow, the line is formatted but has no record, and the driver stops there
    // with the lines it has.
    if (store) {
        if (!LAYOUT_GrowLines(d))
            return 0;
        d->lines[d->lineCount++] = LineRecord{s->firstElement, s->lastElement, s->top, s->bottom};
    }
    // The top moves before the floats are placed, since they hang from the start of the next line
    // and not from the one that holds them.
    s->top = Clamp32(static_cast<int64_t>(s->bottom) + (s->leading > 0 ? s->leading : 0));
    if (s->floatCount > 0)
        LAYOUT_PlaceFloats(d, s);
    // Comes after the floats so that their boxes count in the document's size. Tables are not
    // skipped, so their inner boxes count too.
    ForLine(d, s, false, [&](int32_t e) {
        const DocRect &box = d->elements[e].box;
        if (box.right > s->maxRight)
            s->maxRight = box.right;
        if (box.bottom > s->maxBottom)
            s->maxBottom = box.bottom;
    });
    return 1;
}

// ---- Drivers ----------------------------------------------------------------------

void LAYOUT_Reformat(BrowserWindow *window)
{
    if (!window || !g_hooks.windowDocument)
        return;
    Document *d = g_hooks.windowDocument(window);
    if (!d || d->elementCount <= 0 || !d->elements)
        return;
    LineState *s = d->lineState;
    if (!s) {
        s = static_cast<LineState *>(MEM_Alloc(sizeof(LineState)));
        if (!s) {
            if (g_hooks.reportError)
                g_hooks.reportError(window, LAYOUT_TEXT_NO_MEMORY);
            return;
        }
        // No valid line goes with a new state. The test below then fails whatever d->lastValidLine
        // holds, and the whole state is set up before use.
        s->validLine = -1;
        d->lineState = s;
    }

    DocRect view = d->viewRect;
    if (g_view.getViewRect && !g_view.getViewRect(window, &view))
        view = d->viewRect;
    const int32_t oldLast = d->lastValidLine;
    const StyleSheet *sheet = SheetOf(d);
    // Work goes on after the last valid line only if the view is unchanged and the state was saved
    // for just that line. Anything else starts again from the top, because edges, floats and
    // indentation can't be recovered from the line records.
    if (std::memcmp(&view, &d->viewRect, sizeof view) != 0 || d->lastValidLine < 0 ||
        d->lastValidLine >= d->lineCount || s->validLine != d->lastValidLine ||
        !Valid(d, d->lines[d->lastValidLine].lastElement)) {
        d->viewRect = view;
        d->lastValidLine = -1;
        *s = LineState{};
        s->leftEdge = sheet->leftMargin;
        // The left margin is kept on both sides: a view 800 wide with a margin of 10 gives lines
        // from 10 to 790.
        s->rightLimit = Clamp32(static_cast<int64_t>(view.right) - view.left - s->leftEdge);
        s->top = sheet->topMargin;
        s->spaceSoFar = LAYOUT_SPACE_AT_TOP;
        s->lastElement = -1;
        d->lineCount = 0;
    }

    s->dc = g_hooks.getDC ? g_hooks.getDC(window) : nullptr;
    // Lines after the last valid one are dropped here and written again, among them the
    // provisional last line of an earlier run.
    d->lineCount = d->lastValidLine + 1;
    int32_t next = 0;
    if (d->lastValidLine >= 0)
        next = d->elements[d->lines[d->lastValidLine].lastElement].next;
    else
        s->rightMode = 0;

    // The element the builder is still filling is passed over.
    const int32_t last = d->lastElement;
    const int8_t lastType = Valid(d, last) ? d->elements[last].type : 0;
    // The hidden type falls into the formatter's default case, so the element gets no box, and
    // LAYOUT_SplitElement refuses it. The real type has to be put back before this function
    // returns.
    if (Valid(d, last))
        d->elements[last].type = LAYOUT_TYPE_IGNORED;

    s->pass = LAYOUT_NextPass();
    LineState saved = *s;
    int32_t formatted = 0;
    while (Valid(d, next) && next != last && formatted <= d->elementCount) {
        // Layout waits at a table whose end has not come. The lines before it stay valid, and a
        // later call tries again from here.
        if (d->elements[next].type == ELEM_TABLE && !LAYOUT_TableIsComplete(d, next)) {
            d->tableWait = 1;
            break;
        }
        d->tableWait = 0;
        // A copy from before each line, so that the last one made can be undone together with its
        // floats, indentation and top.
        saved = *s;
        s->firstElement = next;
        if (!LAYOUT_FormatNextLine(d, s, 1, 0, 1))
            break;
        ++formatted;
        next = d->elements[s->lastElement].next;
    }

    if (Valid(d, last))
        d->elements[last].type = lastType;
    d->lastValidLine = d->lineCount - 1;
    // Taken before the state goes back, so the document's size includes the provisional last line.
    const int32_t width = s->maxRight, height = s->maxBottom;
    // The last line of a page still loading is formatted again with more
    // of the page; only a line made in this run can be taken back.
    if (!d->complete && formatted > 0) {
        d->lastValidLine = d->lastValidLine > 0 ? d->lastValidLine - 1 : -1;
        void *dc = s->dc;
        *s = saved;
        s->dc = dc;
    }
    // Ties the saved state to its line. Code that changes d->lastValidLine alone thereby makes the
    // next run start from the top.
    s->validLine = d->lastValidLine;

    if (g_view.moveControls)
        g_view.moveControls(window);
    if (g_hooks.releaseDC)
        g_hooks.releaseDC(window, s->dc);
    s->dc = nullptr;

    d->width = d->lastValidLine >= 0 ? width : 0;
    d->height = d->lastValidLine >= 0 ? height : 0;
    // Splitting shortens runs, so a position may now lie beyond its element's text and has to move
    // on to the piece that holds it.
    LAYOUT_NormalizePosition(d, &d->selectionStart);
    LAYOUT_NormalizePosition(d, &d->selectionEnd);
    if (g_view.updateScrollBars)
        g_view.updateScrollBars(window);

    // Only the part below the old last valid line is drawn again. Its bottom is a document
    // coordinate: 500 with a scroll position of 300 gives 200 in the window. Without an old line
    // the whole view is drawn again.
    if (d->lastValidLine != oldLast && g_view.invalidate) {
        DocRect area = view;
        if (oldLast >= 0 && oldLast < d->lineCount) {
            const int32_t scrollY = g_hooks.windowScrollY ? g_hooks.windowScrollY(window) : 0;
            const int32_t top = Clamp32(static_cast<int64_t>(d->lines[oldLast].bottom) - scrollY);
            if (top > area.top)
                area.top = top;
        }
        if (area.top < area.bottom && area.left < area.right)
            g_view.invalidate(window, &area);
    }
}

void LAYOUT_ReformatAll(BrowserWindow *window)
{
    if (!window || !g_hooks.windowDocument)
        return;
    // A mark of -1 fails the test for going on, so every line is made again even if the view has
    // not changed.
    if (Document *d = g_hooks.windowDocument(window))
        d->lastValidLine = -1;
    LAYOUT_Reformat(window);
}

void LAYOUT_FormatInRect(Document *d, const DocRect *rect)
{
    if (!d || !rect || !d->elements)
        return;
    const StyleSheet *sheet = SheetOf(d);
    // The state lives only for this call and d->lineState is left alone, but the line records, the
    // boxes and the document's size are replaced. Boxes are in the rectangle's coordinates: left
    // 100 with a margin of 10 starts lines at 110.
    LineState s = {};
    s.leftEdge = Clamp32(static_cast<int64_t>(rect->left) + sheet->leftMargin);
    s.rightLimit = Clamp32(static_cast<int64_t>(rect->right) - sheet->leftMargin);
    s.top = Clamp32(static_cast<int64_t>(rect->top) + sheet->topMargin);
    s.spaceSoFar = LAYOUT_SPACE_AT_TOP;
    s.lastElement = -1;
    s.validLine = -1;
    s.pass = LAYOUT_NextPass();
    d->lineCount = 0;
    s.dc = g_hooks.getDC ? g_hooks.getDC(nullptr) : nullptr;

    int32_t next = d->elementCount > 0 ? 0 : -1;
    for (int32_t lines = 0; Valid(d, next) && lines <= d->elementCount; ++lines) {
        // A table whose end never came cannot be laid out: the page ends there.
        if (d->elements[next].type == ELEM_TABLE && !LAYOUT_TableIsComplete(d, next))
            break;
        s.firstElement = next;
        // Runs are joined here, unlike in LAYOUT_Reformat, so words split for another width flow
        // together again when they meet on one line.
        if (!LAYOUT_FormatNextLine(d, &s, 1, 1, 1))
            break;
        next = d->elements[s.lastElement].next;
    }

    d->lastValidLine = d->lineCount - 1;
    if (g_hooks.releaseDC)
        g_hooks.releaseDC(nullptr, s.dc);
    d->width = d->lastValidLine >= 0 ? s.maxRight : 0;
    d->height = d->lastValidLine >= 0 ? s.maxBottom : 0;
}

int LAYOUT_RestartAtResizedImage(Document *d)
{
    if (!d || !d->elements || !d->lines || d->lineCount <= 0)
        return 0;
    // Only the formatted lines are looked at: an image further on gets its
    // box from its picture when layout reaches it.  Its line is made again:
    // a valid one by lowering the last valid line (the next reformat then
    // starts from the top), the last line of a loading page by the next
    // reformat anyway.
    int32_t line = 0;
    int32_t e = d->elementCount > 0 ? 0 : -1;
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        TextSize size;
        if (ELEM_IsImageType(d->elements[e].type) && KnownPictureBox(d, e, &size)) {
            const DocRect &box = d->elements[e].box;
            if (size.cx != box.right - box.left || size.cy != box.bottom - box.top) {
                const int32_t before = line > 0 ? line - 1 : -1;
                if (before < d->lastValidLine)
                    d->lastValidLine = before;
                return 1;
            }
        }
        // Tested after the image, so that an image which ends its line is counted on that line and
        // not on the following one.
        if (e == d->lines[line].lastElement && ++line >= d->lineCount)
            return 0;
        e = d->elements[e].next;
    }
    return 0;
}

int LAYOUT_ImageNeedsRelayout(Document *d, int32_t element)
{
    if (!d || !d->elements || !Valid(d, element) || !ELEM_IsImageType(d->elements[element].type))
        return 0;
    TextSize size;
    if (!KnownPictureBox(d, element, &size))
        return 0;
    const DocRect &box = d->elements[element].box;
    if (size.cx == box.right - box.left && size.cy == box.bottom - box.top)
        return 0;
    // The cheap test of one picture comes first. The search then starts at the first line, because
    // an element does not know its line, and it may stop at an earlier picture whose size has
    // changed as well.
    return LAYOUT_RestartAtResizedImage(d);
}

void LAYOUT_MarkVisitedAnchors(Document *d)
{
    if (!d || !d->elements || !g_hooks.isAnchorVisited)
        return;
    int32_t e = d->elementCount > 0 ? 0 : -1;
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        Element &el = d->elements[e];
        if ((el.flags & ELEM_FLAG_ANCHOR) && !(el.flags & ELEM_FLAG_VISITED)) {
            const char *address = TEXT_PoolAddress(&d->pool, el.anchorOffset);
            int32_t length = el.anchorLength;
            // The address lies in the pool without an end mark, so its length is checked against
            // the rest of the pool and passed along. The flag is only set here, so an anchor
            // already marked is not asked about again.
            if (address && length >= 0 && length <= d->pool.length - el.anchorOffset &&
                g_hooks.isAnchorVisited(address, static_cast<size_t>(length), el.flags))
                el.flags |= ELEM_FLAG_VISITED;
        }
        e = el.next;
    }
}

// ---- Helpers ------------------------------------------------------------------------

int32_t LAYOUT_FindSpace(const char *text, int32_t from, int32_t to, int forward)
{
    // The result is the position after the space, so it is at least 1 and may equal `to`; -1 means
    // none. In "ab cd ef" from 0 to 8, searching backward gives 6 and forward gives 3.
    if (!text || from < 0 || from >= to)
        return -1;
    if (forward) {
        const void *hit = std::memchr(text + from, ' ', static_cast<size_t>(to - from));
        return hit ? static_cast<int32_t>(static_cast<const char *>(hit) - text) + 1 : -1;
    }
    for (int32_t i = to - 1; i >= from; --i)
        if (static_cast<unsigned char>(text[i]) == 0x20)
            return i + 1;
    return -1;
}

int32_t LAYOUT_CloneElement(Document *d, int32_t element)
{
    if (!d || !d->elements || !Valid(d, element) || d->elements[element].type != ELEM_TEXT)
        return -1;
    // Growing may move the array: references and pointers to elements are void after this call,
    // indices are not. Callers have to look their elements up again.
    if (d->elementCount >= d->elementCapacity) {
        const int64_t capacity = d->elementCapacity;
        // Half again, but at least one more (a capacity of 1 times 3/2 is 1).
        int64_t wanted[2] = {capacity + (capacity / 2 > 0 ? capacity / 2 : 1), capacity + 100};
        bool grown = false;
        // If the larger block can't be had, a smaller growth is tried: a capacity of 1000 asks for
        // 1500, then for 1100. When both fail the document is unchanged and the result is -1.
        for (int64_t next : wanted) {
            if (next > INT32_MAX || static_cast<uint64_t>(next) > SIZE_MAX / sizeof(Element))
                continue;
            void *block = MEM_Realloc(d->elements, static_cast<size_t>(next) * sizeof(Element));
            if (!block)
                continue;
            std::memset(static_cast<Element *>(block) + capacity, 0,
                        static_cast<size_t>(next - capacity) * sizeof(Element));
            d->elements = static_cast<Element *>(block);
            d->elementCapacity = static_cast<int32_t>(next);
            grown = true;
            break;
        }
        if (!grown)
            return -1;
    }
    // The copy goes to the end of the array but right behind the original in the chain. Reading
    // order is therefore the order of the links, not of the indices.
    const int32_t copy = d->elementCount++;
    d->elements[copy] = d->elements[element];
    const int32_t oldNext = d->elements[element].next;
    d->elements[element].next = copy;
    d->elements[copy].previous = element;
    d->elements[copy].next = oldNext;
    if (Valid(d, oldNext))
        d->elements[oldNext].previous = copy;
    // If the original was the document's last element, the copy now is; otherwise lastElement
    // would name an element with another one behind it.
    if (d->lastElement == element)
        d->lastElement = copy;
    return copy;
}

int32_t LAYOUT_SplitElement(Document *d, int32_t element, int32_t position)
{
    if (!d || !d->elements || !Valid(d, element) || d->elements[element].type != ELEM_TEXT)
        return -1;
    // 0 means there was nothing to split. It can't be mistaken for the new element, whose index is
    // at least 1 because the original is already in the array.
    if (position <= 0 || position >= d->elements[element].textLength)
        return 0;
    const int32_t copy = LAYOUT_CloneElement(d, element);
    if (copy < 0)
        return -1;
    // These references may only be taken now, after the array has had its chance to move.
    Element &head = d->elements[element];
    Element &tail = d->elements[copy];
    tail.textOffset = head.textOffset + position;
    tail.textLength = static_cast<int16_t>(head.textLength - position);
    // The flag lets LAYOUT_MergeRuns tell a split from two runs that merely follow each other.
    // Splitting offset 40, length 13 at position 4 leaves 40 with 4 bytes and makes 44 with 9.
    tail.flags |= LAYOUT_FLAG_CONTINUATION;
    head.textLength = static_cast<int16_t>(position);
    return copy;
}

int LAYOUT_FitText(Document *d, int32_t element, FontEntry *font, LineState *s, int32_t x,
                   int32_t *width, int32_t *breakAt, int force)
{
    *width = 0;
    *breakAt = -1;
    if (!d || !s || !Valid(d, element) || d->elements[element].type != ELEM_TEXT)
        return 0;
    int32_t offset, length;
    TextOf(d, element, &offset, &length);
    TextSize size;
    // The room counts from the caller's x instead of a line's, so the text can be tried without
    // placing it. The run may still be split on success.
    const int32_t avail = Clamp32(static_cast<int64_t>(s->rightLimit) - x);
    const int32_t fits = FitRun(d, font, s, offset, length, avail, &size);
    return FitHead(d, element, font, s, fits, size.cx, width, breakAt, force);
}

void LAYOUT_AddToLine(const Element *element, LineState *s, int32_t *alignFlag)
{
    if (element->box.bottom > s->bottom)
        s->bottom = element->box.bottom;
    // The line takes the lowest baseline of its texts, which is the greatest number. Baselines of
    // 30 and then 34 give 34 and set the flag, and LAYOUT_AlignBaselines later moves the first
    // text down by 4.
    if (s->baseline == -1) {
        s->baseline = element->baseline;
    } else if (element->baseline != s->baseline) {
        *alignFlag = 1;
        if (element->baseline > s->baseline)
            s->baseline = element->baseline;
    }
}

int32_t LAYOUT_Baseline(const FontEntry *font, const LineState *s)
{
    return font ? Clamp32(static_cast<int64_t>(s->top) + font->metrics.ascent) : s->bottom;
}

void LAYOUT_ImageSize(Document *d, LineState *s, int32_t element, TextSize *size)
{
    *size = TextSize{0, 0};
    if (!d || !Valid(d, element))
        return;
    ImageInfo *picture = PictureOf(d, element);
    int32_t w = 0, h = 0;
    // A known size is returned without a border, which ImageBoxSize adds. A width of 0 counts as
    // unknown.
    if (picture && g_hooks.imageSize && g_hooks.imageSize(picture, &w, &h) && w > 0) {
        size->cx = Scale(d, w);
        size->cy = Scale(d, h);
        return;
    }
    // Until the size is known, the picture takes the room of its own text in the default font,
    // plus four borders: at 72 dpi, text 50 wide and a border of 2 give 58.
    int32_t offset, length;
    TextOf(d, element, &offset, &length);
    FontEntry *font = g_hooks.defaultFont ? g_hooks.defaultFont(d) : nullptr;
    TextSize text;
    MeasureQuiet(d, font, s, offset, length, &text);
    const int32_t border = 4 * Scale(d, d->elements[element].border);
    size->cx = Clamp32(static_cast<int64_t>(text.cx) + border);
    size->cy = Clamp32(static_cast<int64_t>(text.cy) + border);
}

int LAYOUT_GrowLines(Document *d)
{
    if (d->lines && d->lineCount < d->lineCapacity)
        return 1;
    const int64_t capacity = d->lines ? d->lineCapacity : 0;
    // Capacities go 20, 40, 80 and so on; if doubling fails, room for 5 more is tried. The
    // document's array is replaced only on success, so the earlier lines survive a failure.
    const int64_t wanted[2] = {capacity > 0 ? capacity * 2 : 20, capacity + 5};
    for (int64_t next : wanted) {
        if (next > INT32_MAX || static_cast<uint64_t>(next) > SIZE_MAX / sizeof(LineRecord))
            continue;
        void *block = MEM_Realloc(d->lines, static_cast<size_t>(next) * sizeof(LineRecord));
        if (!block)
            continue;
        d->lines = static_cast<LineRecord *>(block);
        d->lineCapacity = static_cast<int32_t>(next);
        return 1;
    }
    if (g_hooks.reportError)
        g_hooks.reportError(nullptr, LAYOUT_TEXT_NO_MEMORY);
    return 0;
}

// At most one float on each side comes off per line, and only the one placed last. Its savedEdge
// is the edge beside the float under it, so taking an earlier one first would restore the wrong
// edge.
void LAYOUT_ReleaseFloats(LineState *s)
{
    // A float whose last row is above the line (its bottom edge is exclusive).
    if (s->leftFloatCount > 0 && s->leftFloats[s->leftFloatCount - 1].bottom <= s->top)
        s->leftEdge = s->leftFloats[--s->leftFloatCount].savedEdge;
    if (s->rightFloatCount > 0 && s->rightFloats[s->rightFloatCount - 1].bottom <= s->top)
        s->rightLimit = s->rightFloats[--s->rightFloatCount].savedEdge;
}

void LAYOUT_PlaceFloats(Document *d, LineState *s)
{
    ForLine(d, s, true, [&](int32_t e) {
        const uint8_t align = d->elements[e].align;
        if (!ELEM_IsImageType(d->elements[e].type) || !IsFloat(align) || !PictureOf(d, e))
            return;
        const TextSize size = ImageBoxSize(d, s, e);
        // Read again for each float, because a left float moves s->leftEdge: a second one on the
        // same line stands to the right of the first.
        const int32_t lineStart = LineStartOf(d, s);
        Element &el = d->elements[e];
        if (align == ELEM_ALIGN_LEFT) {
            SetBox(el, lineStart, s->top, size.cx, size.cy);
            // With the stack full the picture still gets its box, but the edge stays, since there
            // would be no place to keep the value to restore.
            if (s->leftFloatCount < LAYOUT_FLOAT_MAX) {
                const ImageLinks *links = ImageOf(d, e);
                // The edge counts from the old edge without indentation. An edge of 10, a
                // horizontal space of 4 and a width of 100 give 114, and the old 10 goes onto the
                // stack.
                const int32_t edge =
                    Clamp32(static_cast<int64_t>(s->leftEdge) + (links ? links->hSpace : 0) + size.cx);
                s->leftFloats[s->leftFloatCount++] = FloatEntry{s->leftEdge, edge, el.box.bottom, 4};
                s->leftEdge = edge;
            }
        } else {
            // Outside the placing phase a right float stands at the line start. Its right edge
            // then tells its own width to maxRight, not the width of the space offered.
            const int32_t left = s->tableMode != LAYOUT_TABLE_PLACE
                                     ? lineStart
                                     : Clamp32(static_cast<int64_t>(s->rightLimit) - size.cx);
            SetBox(el, left, s->top, size.cx, size.cy);
            if (s->rightFloatCount < LAYOUT_FLOAT_MAX) {
                const int32_t edge = Clamp32(static_cast<int64_t>(s->rightLimit) - size.cx);
                s->rightFloats[s->rightFloatCount++] = FloatEntry{s->rightLimit, edge, el.box.bottom, 5};
                s->rightLimit = edge;
            }
        }
    });
}

void LAYOUT_AlignBaselines(Document *d, LineState *s)
{
    const int32_t gap = SheetOf(d)->controlGap;
    // Works in three walks: the texts move to the common baseline and give the span from textTop
    // to textBottom, the images and controls are aligned to that span, and then everything moves
    // so that the highest part touches s->top.
    const int32_t lineBaseline = s->baseline;
    bool haveText = false, haveItem = false;
    int32_t textTop = INT32_MAX, textBottom = INT32_MIN, tallest = 0;
    auto isItem = [&](int32_t e) {
        return IsInlineImage(d, e) || IsControl(d->elements[e].type);
    };
    ForLine(d, s, true, [&](int32_t e) {
        Element &el = d->elements[e];
        if (el.type == ELEM_TEXT) {
            // A negative baseline means that no usable one was set, and the texts stay where they
            // are.
            if (lineBaseline >= 0)
                MoveBox(el, 0, lineBaseline - el.baseline);
            textTop = el.box.top < textTop ? el.box.top : textTop;
            textBottom = el.box.bottom > textBottom ? el.box.bottom : textBottom;
            haveText = true;
        } else if (isItem(e)) {
            const int32_t height = el.box.bottom - el.box.top;
            tallest = height > tallest ? height : tallest;
            haveItem = true;
        }
    });
    if (!haveText && !haveItem)
        return;
    // Without text the tallest item gives the span, so smaller ones are still aligned beside it.
    if (!haveText) {
        textTop = s->top;
        textBottom = Clamp32(static_cast<int64_t>(textTop) + tallest);
    }
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    ForLine(d, s, true, [&](int32_t e) {
        Element &el = d->elements[e];
        if (el.type == ELEM_TEXT) {
            top = el.box.top < top ? el.box.top : top;
            bottom = el.box.bottom > bottom ? el.box.bottom : bottom;
            return;
        }
        if (!isItem(e))
            return;
        switch (el.align) {
        case ELEM_ALIGN_TOP:
            MoveBox(el, 0, textTop - el.box.top);
            break;
        case ELEM_ALIGN_MIDDLE:
            // Half the difference of the sums lines up the two middles. Text from 100 to 120 and a
            // picture from 100 to 150 give (220 - 250) / 2 = -15, so the picture goes to 85. With
            // s->top at 100 the final shift is 15: picture 100 to 150, text 115 to 135.
            MoveBox(el, 0, Clamp32((static_cast<int64_t>(textTop) + textBottom -
                                    (static_cast<int64_t>(el.box.top) + el.box.bottom)) / 2));
            break;
        case ELEM_ALIGN_BOTTOM:
            MoveBox(el, 0, textBottom - el.box.bottom);
            break;
        default:
            break;
        }
        const bool control = IsControl(el.type);
        // Controls claim a gap below, and above unless they are aligned to the top. The gap enters
        // the line's height but not the box, which keeps the control's own size.
        const int32_t above = control && el.align != ELEM_ALIGN_TOP ? gap : 0;
        const int32_t itemTop = el.box.top - above;
        const int32_t itemBottom = el.box.bottom + (control ? gap : 0);
        top = itemTop < top ? itemTop : top;
        bottom = itemBottom > bottom ? itemBottom : bottom;
    });
    // May be negative, when everything was moved down to a lower baseline, or positive, when an
    // item rose above the top. Moving all parts by the same amount keeps them aligned with each
    // other.
    const int32_t shift = s->top - top;
    if (shift != 0) {
        ForLine(d, s, true, [&](int32_t e) {
            if (d->elements[e].type == ELEM_TEXT || isItem(e))
                MoveBox(d->elements[e], 0, shift);
        });
    }
    // The bottom is worked out afresh, so the blank space the line owes has to be added again.
    s->bottom = Clamp32(static_cast<int64_t>(s->extraSpace) + bottom + shift);
}

namespace {

// Elements that have a box on their line (floats are placed after it).
bool HasLineBox(const Document *d, int32_t e)
{
    const int type = d->elements[e].type;
    return type == ELEM_TEXT || type == ELEM_RULE || type == ELEM_TABLE || IsControl(type) ||
           IsInlineImage(d, e);
}

}  // namespace

void LAYOUT_AlignLine(Document *d, LineState *s, int mode)
{
    int32_t left = INT32_MAX, right = INT32_MIN;
    ForLine(d, s, true, [&](int32_t e) {
        if (!HasLineBox(d, e))
            return;
        const DocRect &box = d->elements[e].box;
        left = box.left < left ? box.left : left;
        right = box.right > right ? box.right : right;
    });
    if (left > right)
        return;
    // The room between the edges less the width in use. With edges 10 and 590 and content from 10
    // to 210 it is 380: right alignment moves by 380, centring by 190. If indentation puts the
    // content at 50 to 250, right alignment is held to 340.
    int64_t slack = (static_cast<int64_t>(s->rightLimit) - s->leftEdge) -
                    (static_cast<int64_t>(right) - left);
    if (mode == LAYOUT_ALIGN_CENTER)
        slack /= 2;
    // The slack counts from the unindented edge: an indented line would be
    // pushed past the right limit by its indentation.
    const int64_t room = static_cast<int64_t>(s->rightLimit) - right;
    if (slack > room)
        slack = room;
    if (slack <= 0)
        return;
    const int32_t dx = Clamp32(slack);
    // Tables are walked through here, unlike above: the outer table gave the width, but everything
    // inside has to move along with it. Their column positions are coordinates too and are shifted
    // with the boxes.
    ForLine(d, s, false, [&](int32_t e) {
        Element &el = d->elements[e];
        const int type = el.type;
        if (HasLineBox(d, e) || type == ELEM_TABLE_END || type == ELEM_CELL ||
            type == ELEM_CELL_END)
            MoveBox(el, dx, 0);
        if (type == ELEM_TABLE && el.tableLinks >= 0 && el.tableLinks < d->tableLinks.count) {
            const int32_t table = d->tableLinks.items[el.tableLinks].tableRecord;
            if (table >= 0 && table < d->tables.count)
                LAYOUT_ShiftVector(&d->tables.items[table].columnPositions, dx);
        }
    });
}

void LAYOUT_MergeRuns(Document *d, LineState *s)
{
    int32_t e = s->firstElement;
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        // Read before any joining, because the loop below may make this element the line's last.
        bool lineEnds = e == s->lastElement;
        if (d->elements[e].type == ELEM_TEXT && !lineEnds) {
            bool merged = false;
            int32_t n = d->elements[e].next;
            while (Valid(d, n) && !lineEnds) {
                Element &head = d->elements[e];
                const Element &piece = d->elements[n];
                // Only pieces that touch in the pool and carry the flag set by a split are joined,
                // and only while the length fits its 16-bit field. A run of 4 bytes at 40 takes in
                // 9 bytes at 44 and has 13. The piece stays in the array but is no longer linked.
                if (piece.type != ELEM_TEXT || !(piece.flags & LAYOUT_FLAG_CONTINUATION) ||
                    piece.textOffset != head.textOffset + head.textLength ||
                    head.textLength + piece.textLength > INT16_MAX)
                    break;
                head.textLength = static_cast<int16_t>(head.textLength + piece.textLength);
                head.next = piece.next;
                if (Valid(d, piece.next))
                    d->elements[piece.next].previous = e;
                if (n == s->lastElement) {
                    // The line's last piece left the chain: the merged run ends the line.
                    s->lastElement = e;
                    lineEnds = true;
                }
                merged = true;
                n = head.next;
            }
            if (merged) {
                int32_t offset, length;
                TextOf(d, e, &offset, &length);
                TextSize size;
                // The joined text is measured as a whole, since its pieces' boxes were made
                // separately. The quiet form keeps the line's leading.
                MeasureQuiet(d, FontOf(d, e), s, offset, length, &size);
                Element &head = d->elements[e];
                head.box.right = Clamp32(static_cast<int64_t>(head.box.left) + size.cx);
                head.box.bottom = Clamp32(static_cast<int64_t>(head.box.top) + size.cy);
            }
        }
        if (lineEnds)
            return;
        e = d->elements[e].next;
    }
}

void LAYOUT_ShiftVector(IntVector *vector, int32_t distance)
{
    if (!vector || !vector->items)
        return;
    for (int32_t i = 0; i < vector->count; ++i)
        vector->items[i] = Clamp32(static_cast<int64_t>(vector->items[i]) + distance);
}

int LAYOUT_TableIsComplete(const Document *d, int32_t element)
{
    if (!d || !d->elements || !Valid(d, element) || d->elements[element].type != ELEM_TABLE)
        return 0;
    const int32_t links = d->elements[element].tableLinks;
    if (links < 0 || links >= d->tableLinks.count || !d->tableLinks.items)
        return 0;
    const int32_t end = d->tableLinks.items[links].tableEnd;
    // The end must lie at a higher index, so a link still at 0 counts as incomplete and a jump
    // from table to end goes forward. The walks over lines depend on this check before they use
    // the link.
    return end > element && Valid(d, end) && d->elements[end].type == ELEM_TABLE_END ? 1 : 0;
}

void LAYOUT_NormalizePosition(const Document *d, TextPosition *position)
{
    if (!d || !d->elements || !position || !Valid(d, position->element))
        return;
    int32_t e = position->element;
    for (int32_t steps = 0; steps <= d->elementCount; ++steps) {
        const Element &el = d->elements[e];
        // A position exactly at the end of a run stays there and does not go to the start of the
        // next one. Positions in elements other than text are left alone.
        if (el.type != ELEM_TEXT || position->offset <= el.textLength)
            return;
        int32_t n = el.next;
        for (int32_t k = 0; Valid(d, n) && d->elements[n].type != ELEM_TEXT && k <= d->elementCount; ++k)
            n = d->elements[n].next;
        if (!Valid(d, n) || d->elements[n].type != ELEM_TEXT) {
            // The last text run: the position stops at its end.
            position->offset = el.textLength;
            return;
        }
        // After a run of 13 bytes is split at 4, a position at offset 9 moves to the second piece
        // at offset 5. The loop repeats this, since a run may lie in several pieces.
        position->offset -= el.textLength;
        position->element = n;
        e = n;
    }
}

void LAYOUT_GetRuleRect(DocRect *rect, const Element *rule)
{
    if (!rect || !rule)
        return;
    const DocRect &box = rule->box;
    // The bar is centred in the box, which may be higher than the rule: a box from 100 to 120 and
    // a height of 4 give 108 to 112.
    const int32_t middle = Clamp32((static_cast<int64_t>(box.top) + box.bottom) / 2);
    rect->top = middle - rule->ruleHeight / 2;
    rect->bottom = middle + rule->ruleHeight / 2;
    const int64_t boxWidth = static_cast<int64_t>(box.right) - box.left;
    int64_t width = boxWidth;
    // A percentage takes precedence over a width in pixels; with neither flag the bar fills the
    // box. A box from 10 to 590 at 50 percent gives 290, and centred it starts at (600 - 290) / 2
    // = 155 and ends at 445.
    if (rule->flags & ELEM_FLAG_RULE_PERCENT)
        width = boxWidth * rule->ruleWidth / 100;
    else if (rule->flags & ELEM_FLAG_RULE_PIXELS)
        width = rule->ruleWidth;
    int64_t left = box.left;
    if (rule->align == ELEM_ALIGN_CENTER)
        left = (static_cast<int64_t>(box.left) + box.right - width) / 2;
    else if (rule->align == ELEM_ALIGN_RIGHT)
        left = box.right - width;
    rect->left = Clamp32(left);
    rect->right = Clamp32(left + width);
}
