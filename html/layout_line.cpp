// The line formatter: one line of a document's elements at a time, with
// the text and element rules and the helpers that measure, split and
// place text runs.
#include <climits>
#include <cstring>

#include "core/mem.h"
#include "html/layout.h"
#include "html/layout_internal.h"
#include "html/style.h"

namespace layout_internal {

// Formats a document line by line, turning a chain of elements into positioned boxes.
// LAYOUT_FormatNextLine drives it: it settles pending clears, walks the line in FormatLineFrom,
// then aligns, merges, stores the line, places floats and updates the extents. The walk hands each
// element to a rule chosen by type; the rules advance the x, item count and end code in
// LayoutLine, and the bottom, baseline and modes in LineState. Wrapped text is cut by splitting
// elements, which can move the element array, so element references must be taken again after a
// split. The last line of a page still loading can be resumed from a saved point.
const StyleSheet g_fallbackSheet = {10, 20, 4, 12, 20, 72, 20, {}};

void Measure(Document *d, FontEntry *font, LineState *s, int32_t offset, int32_t count,
             TextSize *size)
{
    *size = TextSize{0, 0};
    // Without a measure routine the size stays 0 by 0, so callers may read it either way.
    if (d->pool.ops && d->pool.ops->measure)
        d->pool.ops->measure(&d->pool, font, s, offset, count, size);
}

// Measures without letting the text count as the line's first font.
void MeasureQuiet(Document *d, FontEntry *font, LineState *s, int32_t offset, int32_t count,
                  TextSize *size)
{
    // The device routine stores the font's external leading when s->leading is -1. Putting the old
    // value back leaves -1 in place for the first run that really belongs to the line.
    const int32_t leading = s->leading;
    Measure(d, font, s, offset, count, size);
    s->leading = leading;
}

// Takes the bare size from LAYOUT_ImageSize and adds one scaled border on each side: with a scaled
// border of 3, a 100 by 50 picture needs a box of 106 by 56. The sums are made in 64 bits and
// clamped, so huge sizes stop at the limit instead of wrapping.
TextSize ImageBoxSize(Document *d, LineState *s, int32_t element)
{
    TextSize size;
    LAYOUT_ImageSize(d, s, element, &size);
    const int32_t border = 2 * Scale(d, d->elements[element].border);
    size.cx = Clamp32(static_cast<int64_t>(size.cx) + border);
    size.cy = Clamp32(static_cast<int64_t>(size.cy) + border);
    return size;
}

// A usable picture (data, not failed) of known size: its box size.
bool KnownPictureBox(Document *d, int32_t element, TextSize *size)
{
    ImageInfo *picture = PictureOf(d, element);
    if (!picture || ELEM_IsDocked(d->elements[element].align))
        return false;
    // With no imageFlags hook the flags count as 0 and the picture passes this test. On each false
    // return *size is left as the caller had it.
    const uint32_t flags = g_hooks.imageFlags ? g_hooks.imageFlags(picture) : 0;
    if (flags & (LAYOUT_IMAGE_FAILED | LAYOUT_IMAGE_NEEDS_FETCH))
        return false;
    int32_t w = 0, h = 0;
    if (!g_hooks.imageSize || !g_hooks.imageSize(picture, &w, &h) || w <= 0)
        return false;
    // The same arithmetic as ImageBoxSize, but without its fallback to the element's text, so this
    // path measures no text and needs no LineState.
    const int32_t border = 2 * Scale(d, d->elements[element].border);
    size->cx = Clamp32(static_cast<int64_t>(Scale(d, w)) + border);
    size->cy = Clamp32(static_cast<int64_t>(Scale(d, h)) + border);
    return true;
}

}  // namespace layout_internal

using namespace layout_internal;

namespace {

const TextStyle g_fallbackStyle = {1, 1, 0, 0, 0, 3, 0};

// Gives g_fallbackStyle both when the document has no sheet and when the sheet has no such style.
// The result is therefore not null, and callers read its fields without a check.
const TextStyle *StyleOf(const Document *d, int32_t element)
{
    const TextStyle *style = d->styleSheet ? STYLE_GetStyle(d->styleSheet, d->elements[element].style)
                                           : nullptr;
    return style ? style : &g_fallbackStyle;
}

}  // namespace

bool layout_internal::ShownWhileFilled(const Document *d, int32_t element)
{
    // About a long line's worth: the tail of any ordinary paragraph.
    constexpr int32_t kUnbroken = 512;
    if (!Valid(d, element) || d->elements[element].type != ELEM_TEXT)
        return true;
    int32_t offset, length;
    TextOf(d, element, &offset, &length);
    if (length <= kUnbroken)
        return true;
    if (!StyleOf(d, element)->wrap)
        return false;
    const char *text = d->pool.data + offset;
    // Looks at the last 512 bytes and no further: for a run of 600 bytes, indexes 599 down to 88.
    // A blank there means the unbroken tail is shorter than 512 bytes and cheap enough to measure
    // again.
    for (int32_t i = length - 1; i >= length - kUnbroken; --i)
        if (text[i] == ' ')
            return true;
    return false;
}

namespace {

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
    // Half the average character width stands for a narrow character, and 1 is the floor, which
    // also avoids dividing by zero. With a width of 6 and maxWidth 600, narrow is 3 and the first
    // question covers 600 / 3 + 16 = 216 bytes.
    const int32_t narrow = font && font->metrics.aveCharWidth > 1 ? font->metrics.aveCharWidth / 2 : 1;
    int64_t chunk = (maxWidth > 0 ? maxWidth : 0) / narrow + 16;
    for (;;) {
        const int32_t n = chunk < count ? static_cast<int32_t>(chunk) : count;
        const int32_t fits = d->pool.ops->fit(&d->pool, font, s, offset, n, maxWidth, size);
        // Fewer than n means the limit was met inside the chunk, and n == count means there is no
        // more text to ask about. Otherwise the whole chunk fitted and says nothing of what
        // follows, so 216 bytes become 432. The size is that of the last call, which always starts
        // at the run's beginning.
        if (fits < n || n == count)
            return fits;
        chunk *= 2;
    }
}

// Places a box at x on the line, moves x past it plus `spacing`.
void PlaceBox(Document *d, LineState *s, LayoutLine *line, int32_t element, int32_t width,
              int32_t height, int32_t spacing)
{
    Element &e = d->elements[element];
    SetBox(e, line->x, s->top, width, height);
    // x follows the clamped right edge, not the raw width, so it cannot wrap. The item count
    // raised below is what makes the line non-empty for the rules that test line->items.
    line->x = Clamp32(static_cast<int64_t>(e.box.right) + spacing);
    if (e.box.bottom > s->bottom)
        s->bottom = e.box.bottom;
    ++line->items;
}

// The box must be placed first: without a font LAYOUT_Baseline returns s->bottom, which PlaceBox
// has just brought down to include this run. LAYOUT_AddToLine then compares the new baseline with
// the line's, so it has to come last.
void PlaceText(Document *d, LineState *s, LayoutLine *line, int32_t element, FontEntry *font,
               int32_t width, int32_t height)
{
    PlaceBox(d, s, line, element, width, height, 0);
    Element &e = d->elements[element];
    ELEM_SetBaseline(e, LAYOUT_Baseline(font, s));
    LAYOUT_AddToLine(&e, s, &line->alignFlag);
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
    // The head keeps its trailing blank. For "the quick brown" with 12 bytes fitting, the last
    // blank is at index 9 and head is 10, leaving "brown" for the next line.
    const int32_t head = LAYOUT_FindSpace(text, 0, fits, 0);
    if (head > 0) {
        // Measured again only when the cut lies before the fitting prefix's end, since fitWidth
        // covers exactly `fits` bytes.
        const int32_t w = head == fits ? fitWidth : Width(d, font, s, offset, head);
        if (LAYOUT_SplitElement(d, element, head) < 0)
            return 0;
        *width = w;
        *breakAt = head;
        return 1;
    }
    // No blank fits, so this finds the end of the first word that is too wide: for "extraordinary
    // day" with 5 bytes fitting, the blank at 13 gives 14. Without `force` the function returns 0
    // but leaves this position and its width in *breakAt and *width, which WrapText keeps as its
    // later choice.
    const int32_t first = LAYOUT_FindSpace(text, fits, length, 1);
    if (first < 0)
        return 0;
    *width = Width(d, font, s, offset, first);
    *breakAt = first;
    if (!force)
        return 0;
    // A result of 0 is accepted here: it means the blank is the run's last byte, so the whole run
    // is the head and nothing needs splitting. A negative result means no element could be had for
    // the tail.
    if (LAYOUT_SplitElement(d, element, first) < 0) {
        *breakAt = -1;
        return 0;
    }
    return 1;
}

// Undoes what the group's runs did to the line's height, baseline and align flag. x and the item
// count are not put back, as both callers end the line at once.
void RestoreGroup(LineState *s, LayoutLine *line, const LayoutGroup &g)
{
    s->bottom = g.bottom;
    s->baseline = g.baseline;
    line->alignFlag = g.alignFlag;
}

// Ends the line after an earlier element of the group that has a space,
// split after that space; false when no earlier element has one.
bool BreakInEarlierRun(Document *d, LineState *s, LayoutLine *line, const LayoutGroup &g,
                       int32_t element, int32_t *lineEnd)
{
    // Steps back from the run that did not fit as far as the group's first run, that one included.
    // The link check stops the search where next and previous disagree. The run at `element` is
    // not searched, because FitHead has already looked there.
    int32_t back = element;
    while (back != g.start) {
        const int32_t p = d->elements[back].previous;
        if (!Valid(d, p) || d->elements[p].next != back)
            return false;
        back = p;
        int32_t offset, length;
        TextOf(d, back, &offset, &length);
        // The last blank is wanted, to keep as much as possible on the line. With "one two"
        // followed directly by a run "three", the position is 4: "one " stays and "two" goes down
        // with "three", so the joined word is not torn. If the blank ends the run, the split
        // returns 0 and the run stays whole.
        const int32_t position = LAYOUT_FindSpace(d->pool.data + offset, 0, length, 0);
        if (position <= 0)
            continue;
        // When the array cannot grow the run stays whole: the line still
        // ends after it, only the word is cut at the run's end.
        const bool split = LAYOUT_SplitElement(d, back, position) > 0;
        RestoreGroup(s, line, g);
        // The group's effect was just undone, so the runs that stay are added again, up to and
        // including `back`. Runs that move down thus no longer raise the line's bottom or
        // baseline.
        for (int32_t q = g.start; Valid(d, q); q = d->elements[q].next) {
            LAYOUT_AddToLine(&d->elements[q], s, &line->alignFlag);
            if (q == back)
                break;
        }
        if (split) {
            // The split shortened the run, so its offset and length are read again and the box,
            // still as wide as the whole run, is cut to the head's width.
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
int32_t WrapText(Document *d, LineState *s, LayoutLine *line, const LayoutGroup &g,
                 int32_t element)
{
    FontEntry *font = FontOf(d, element);
    int32_t offset, length;
    TextOf(d, element, &offset, &length);
    TextSize size;
    // May be negative once x has passed the limit; then nothing fits unless the run is empty.
    const int32_t avail = Clamp32(static_cast<int64_t>(s->rightLimit) - line->x);
    const int32_t fits = FitRun(d, font, s, offset, length, avail, &size);
    if (fits >= length) {
        PlaceText(d, s, line, element, font, size.cx, size.cy);
        return -1;
    }
    const int32_t height = size.cy;
    int32_t width = 0, breakAt = -1;

    // An earlier run already stuck out past the limit, so the line should end at the first blank
    // to come, even one beyond the limit; hence force is 1. A run with no blank is placed whole
    // and the line goes on.
    if (line->overflow) {
        if (FitHead(d, element, font, s, fits, size.cx, &width, &breakAt, 1)) {
            PlaceText(d, s, line, element, font, width, height);
            return element;
        }
        PlaceText(d, s, line, element, font, Width(d, font, s, offset, length), height);
        return -1;
    }
    // The choices run from best to worst: cut at a blank that fits, cut at a blank in an earlier
    // run of the group, move the whole group down, cut after the first word although it is too
    // wide, and last let the run overflow. Trying them in another order would tear words or leave
    // lines too long.
    if (FitHead(d, element, font, s, fits, size.cx, &width, &breakAt, 0)) {
        PlaceText(d, s, line, element, font, width, height);
        return element;
    }
    const int32_t firstWord = breakAt, firstWidth = width;
    int32_t lineEnd = -1;
    if (BreakInEarlierRun(d, s, line, g, element, &lineEnd))
        return lineEnd;
    // Moving down is possible only if something stood on the line before the group. Otherwise the
    // next line would start with the same group and meet the same problem again.
    if (g.itemsBefore > 0 && Valid(d, g.before)) {
        // The whole group moves down to the next line.
        RestoreGroup(s, line, g);
        return g.before;
    }
    if (firstWord >= 0) {
        // When the first word's blank is the run's last byte, the run already ends in the right
        // place and no split is needed.
        if (firstWord >= length || LAYOUT_SplitElement(d, element, firstWord) > 0) {
            PlaceText(d, s, line, element, font, firstWidth, height);
            return element;
        }
        // No room for the split: the run is placed whole below.
    }
    PlaceText(d, s, line, element, font, Width(d, font, s, offset, length), height);
    // Tells the next wrapped runs of this line to break at their first blank.
    line->overflow = 1;
    return -1;
}

// ---- Element rules ------------------------------------------------------------

void ImageRule(Document *d, LineState *s, LayoutLine *line, int32_t element)
{
    const uint8_t align = d->elements[element].align;
    ImageInfo *picture = PictureOf(d, element);
    // A float takes no room on the line here; it is only counted, and LAYOUT_FormatNextLine calls
    // LAYOUT_PlaceFloats once the line is done. Outside the placing mode a right-aligned picture
    // still gets a box at x, without moving x or counting as an item.
    if (ELEM_IsFloat(align)) {
        ++s->floatCount;
        if (s->tableMode != LAYOUT_TABLE_PLACE && align == ELEM_ALIGN_RIGHT && picture) {
            const TextSize size = ImageBoxSize(d, s, element);
            SetBox(d->elements[element], line->x, s->top, size.cx, size.cy);
        }
        // With nothing on the line yet, the line ends at the float, so it is placed before the
        // content after it is formatted.
        if (line->items == 0)
            line->end = LAYOUT_END_AFTER;
        return;
    }
    if (ELEM_IsDocked(align) || !picture)
        return;
    const TextSize size = ImageBoxSize(d, s, element);
    // The first item is placed even when it is too wide. Wrapping it would end the line without
    // giving it a box.
    if (line->items > 0 && static_cast<int64_t>(line->x) + size.cx > s->rightLimit &&
        StyleOf(d, element)->wrap) {
        line->end = LAYOUT_END_BEFORE;
        return;
    }
    PlaceBox(d, s, line, element, size.cx, size.cy, 0);
    // Makes LAYOUT_FormatNextLine run LAYOUT_AlignBaselines, since a picture is not placed by a
    // font's baseline.
    line->alignFlag = 1;
}

void ControlRule(Document *d, LineState *s, LayoutLine *line, int32_t element)
{
    Element &e = d->elements[element];
    TextSize size = {0, 0};
    const FormControl *control = DOC_ControlOf(d, element);
    // A control without a record, or whose size is not known, goes on as a 0 by 0 box and still
    // counts as an item.
    if (!control || !g_hooks.controlSize || !g_hooks.controlSize(control, &size))
        size = TextSize{0, 0};
    size.cx = Scale(d, size.cx);
    size.cy = Scale(d, size.cy);
    // The control is placed if it comes first, fits, or its style does not wrap; in the remaining
    // case the line ends before it and it opens the next one.
    if (!(line->items == 0 || static_cast<int64_t>(line->x) + size.cx <= s->rightLimit ||
          !StyleOf(d, element)->wrap)) {
        line->end = LAYOUT_END_BEFORE;
        return;
    }
    const int32_t gap = SheetOf(d)->controlGap;
    switch (e.type) {
    case ELEM_INPUT_CHECKBOX:
    case ELEM_INPUT_RADIO: {
        const int32_t x = line->x;
        // Leaves 4 pixels on each side of the box. From x = 100 with a width of 13 the box runs
        // from 104 to 117 and x ends at 121, which is 100 + 13 + 8; the x left by PlaceBox is
        // overwritten.
        line->x = Clamp32(static_cast<int64_t>(x) + 4);
        PlaceBox(d, s, line, element, size.cx, size.cy, 0);
        line->x = Clamp32(static_cast<int64_t>(x) + size.cx + 8);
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

// nestLevel holds 8 bits, so levels above 127 are stored as 127. The lower end needs no clamp as
// long as indentLevel is not negative, and the rules here do not lower it past 0.
int8_t Level8(int32_t level)
{
    return static_cast<int8_t>(level > INT8_MAX ? INT8_MAX : level);
}

// x moved to the next multiple of `step` from the line start (no move for
// a step of 0 or less).
int32_t NextStop(int32_t x, int32_t lineStart, int32_t step)
{
    if (step <= 0)
        return x;
    // An x already on a stop moves on to the next one: with a line start of 10 and a step of 20, x
    // = 30 gives 20 / 20 + 1 = 2 stops, so 50, and x = 10 gives 30.
    const int64_t from = static_cast<int64_t>(x) - lineStart;
    int64_t stops = from / step + 1;
    return Clamp32(stops * step + lineStart);
}

}  // namespace

// ---- The formatter ------------------------------------------------------------

namespace {

// Whether the line may stop at `current`, the element the builder is still
// filling, for the next reformat to go on from there (before that element,
// which is laid out again with what came meanwhile): nothing after the
// line may move its boxes, and no table layout holds state of its own.
bool MayStopAt(const Document *d, const LineState *s, const LayoutLine &line, int32_t current,
               bool tableSeen)
{
    // The tests on alignFlag, centerMode and rightMode matter because later alignment would shift
    // boxes that a resumed walk does not visit again. Floats and a pending clear could change the
    // edges. Comparing s with d->lineState leaves out other states, which have no saved point to
    // resume.
    const Element &e = d->elements[current];
    return s == d->lineState && current == d->lastElement && !d->complete && !d->ended &&
           e.type != ELEM_TABLE_END && e.next < 0 && !line.alignFlag && !line.holdOpen &&
           !tableSeen && s->floatCount == 0 &&
           !s->centerMode && !s->rightMode && s->clearMode == LAYOUT_CLEAR_NONE &&
           s->tableMode == LAYOUT_TABLE_PLACE;
}

// LAYOUT_FormatLine, from the line's start or from where an earlier
// formatting of the same line stopped.
int FormatLineFrom(Document *d, LineState *s, int32_t lineStart, const LineResume *resume)
{
    LayoutLine line = {};
    LayoutGroup group = {};
    int32_t previous = -1;
    int32_t current = s->firstElement;
    int32_t boxRight = INT32_MIN, boxBottom = INT32_MIN;
    // Puts back everything the walk had gathered just before the saved element. The indent level
    // is included because an ELEM_ITEM earlier on the line has already raised it, and that element
    // is not walked again.
    if (resume) {
        line = resume->line;
        group = resume->group;
        previous = resume->previous;
        current = resume->element;
        s->lastElement = resume->lastElement;
        s->bottom = resume->bottom;
        s->baseline = resume->baseline;
        s->leading = resume->leading;
        s->extraSpace = resume->extraSpace;
        s->indentLevel = resume->indentLevel;
        s->centerMode = resume->centerMode;
        s->rightMode = resume->rightMode;
        boxRight = resume->boxRight;
        boxBottom = resume->boxBottom;
    } else {
        // An empty line starts with no height. A baseline or leading of -1 means none has been
        // taken yet, so the first run sets it. indentLevel and the centre and right modes are left
        // alone, as they carry over from line to line.
        s->bottom = s->top;
        s->lastElement = s->firstElement;
        s->baseline = -1;
        s->leading = -1;
        s->extraSpace = 0;
        line.lineStart = lineStart;
        line.x = lineStart;
    }
    const StyleSheet *sheet = SheetOf(d);
    bool tableSeen = false;

    // A table walks its elements once per phase; only a broken chain walks more.
    const int64_t maxSteps = 8 * static_cast<int64_t>(d->elementCount) + 64;
    for (int64_t steps = 0; Valid(d, current) && steps <= maxSteps; ++steps) {
        // Saves the state before the element is formatted; the walk does not stop here but formats
        // it as usual for display now. The saved values must leave the element out, because it is
        // laid out again on resuming.
        if (MayStopAt(d, s, line, current, tableSeen)) {
            LineResume &r = s->keep.resume;
            r.valid = 1;
            r.firstElement = s->firstElement;
            r.top = s->top;
            r.leftEdge = s->leftEdge;
            r.rightLimit = s->rightLimit;
            r.element = current;
            r.previous = previous;
            r.lastElement = s->lastElement;
            r.bottom = s->bottom;
            r.baseline = s->baseline;
            r.leading = s->leading;
            r.extraSpace = s->extraSpace;
            r.indentLevel = s->indentLevel;
            r.centerMode = s->centerMode;
            r.rightMode = s->rightMode;
            r.boxRight = boxRight;
            r.boxBottom = boxBottom;
            r.line = line;
            r.group = group;
        }
        s->previousElement = previous;
        line.current = current;
        // Kept in the line rather than in a local, and read back at the end of the step: the table
        // hook is handed &line, so a `next` set there steers the walk.
        line.next = d->elements[current].next;
        line.end = LAYOUT_END_NONE;
        int32_t lineEnd = -1;  // set where a rule ends the line at another element
        const int type = d->elements[current].type;
        if (type != ELEM_TEXT)
            group.active = 0;

        switch (type) {
        case ELEM_TEXT: {
            // Text that does not wrap is measured and placed whole, even past the right limit. It
            // also closes the group, so a later run cannot break inside it.
            if (!StyleOf(d, current)->wrap) {
                group.active = 0;
                FontEntry *font = FontOf(d, current);
                int32_t offset, length;
                TextOf(d, current, &offset, &length);
                TextSize size;
                Measure(d, font, s, offset, length, &size);
                PlaceText(d, s, &line, current, font, size.cx, size.cy);
                break;
            }
            // A group is an unbroken row of wrapping text runs. The line is recorded as it was
            // before the first of them, which lets BreakInEarlierRun and WrapText take the runs
            // off again.
            if (!group.active)
                group = LayoutGroup{1, current, previous, s->bottom, s->baseline, line.alignFlag,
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
            if (line.items > 0) {
                line.end = LAYOUT_END_BEFORE;
            } else {
                // Space already given by preceding empty lines is deducted. With a line height of
                // 12, a count of 1 followed by a count of 2 gives 12 and then 24 - 12 = 12 more, a
                // gap of 24 and not 36.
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
                const int32_t height = e.ruleHeight > sheet->lineHeight ? e.ruleHeight : sheet->lineHeight;
                // Outside the placing mode the rule is 1 pixel wide, so the line's right edge does
                // not depend on rightLimit.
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
        case ELEM_BREAK:
            if (line.items > 0) {
                // After content a break just ends the line. On an empty line it adds one line
                // height, unless the style collapses it, in which case the walk goes on as if it
                // were not there.
                line.end = LAYOUT_END_AFTER;
            } else if (!StyleOf(d, current)->collapse) {
                s->bottom = Clamp32(static_cast<int64_t>(s->bottom) + sheet->lineHeight);
                // Recorded so that a following ELEM_SPACE counts this blank line as space already
                // given.
                if (s->extraSpace < sheet->lineHeight)
                    s->extraSpace = sheet->lineHeight;
                line.end = LAYOUT_END_AFTER;
            }
            break;
        case ELEM_LIST_ON:
        case ELEM_INDENT:
            // The new level takes effect on the next line, because the line start was worked out
            // from indentLevel before this walk began.
            if (s->indentLevel < INT32_MAX)
                ++s->indentLevel;
            d->elements[current].nestLevel = Level8(s->indentLevel);
            line.end = LAYOUT_END_AFTER;
            break;
        case ELEM_LIST_OFF:
        case ELEM_OUTDENT:
        case ELEM_ITEM_END:
            if (s->indentLevel > 0)
                --s->indentLevel;
            d->elements[current].nestLevel = Level8(s->indentLevel);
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
            // The marker's text starts at the next indent stop on this same line, while the raised
            // level makes the following lines start further in too. The item does not count in
            // line.items, so a break or space right after it still meets an empty line.
            line.x = NextStop(line.x, line.lineStart, sheet->indentStep);
            if (s->indentLevel < INT32_MAX)
                ++s->indentLevel;
            d->elements[current].nestLevel = Level8(s->indentLevel);
            break;
        // With content on the line it ends before this element, which then opens the next line, so
        // one line is not half centred. Turning a mode on is ignored outside the placing mode;
        // turning it off works in any mode.
        case ELEM_CENTER_ON:
        case ELEM_RIGHT_ON:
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
        // The clear is only noted here and ends the line; the next LAYOUT_FormatNextLine acts on
        // it before it formats anything.
        case ELEM_CLEAR_LEFT:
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
            // A table starts on a line of its own, and one that is not yet complete is not handed
            // to the table hook.
            if (line.items > 0 || !LAYOUT_TableIsComplete(d, current)) {
                line.end = LAYOUT_END_BEFORE;
            } else if (g_hooks.tableElement) {
                // From here on MayStopAt refuses to save a resume point for this line.
                tableSeen = true;
                g_hooks.tableElement(d, s, &line, current);
            }
            break;
        case ELEM_TABLE_END:
        case ELEM_CELL:
            if (g_hooks.tableElement) {
                tableSeen = true;
                g_hooks.tableElement(d, s, &line, current);
            }
            break;
        case ELEM_CELL_END:
            line.end = LAYOUT_END_AFTER;
            break;
        default:
            break;
        }

        // While the line is held open, ends asked for by the other rules are dropped, so content
        // in between cannot cut it; the three table types named here can still end it.
        if (line.holdOpen && type != ELEM_TABLE && type != ELEM_TABLE_END && type != ELEM_CELL)
            line.end = LAYOUT_END_NONE;
        if (line.end == LAYOUT_END_BEFORE) {
            // Every line holds at least one element.
            s->lastElement = previous >= 0 ? previous : current;
            break;
        }
        if (line.end == LAYOUT_END_AFTER) {
            // lineEnd may name an element before the current one, when a group moved down or an
            // earlier run was split. The next line then starts from there and the later elements
            // are laid out again.
            s->lastElement = lineEnd >= 0 ? lineEnd : current;
            break;
        }
        s->lastElement = current;
        // Running extents of the elements fully passed. The one that ends the line is not
        // included, which suits a resume point, since that holds what came before its element.
        const DocRect &box = d->elements[current].box;
        boxRight = box.right > boxRight ? box.right : boxRight;
        boxBottom = box.bottom > boxBottom ? box.bottom : boxBottom;
        previous = current;
        current = line.next;
    }

    // A line with content starts the count of blank space anew, while a line without any adds to
    // it. This is the total that ELEM_SPACE deducts from.
    if (line.items > 0)
        s->spaceSoFar = s->extraSpace;
    else
        s->spaceSoFar = Clamp32(static_cast<int64_t>(s->spaceSoFar) + s->extraSpace);
    return line.alignFlag ? 1 : 0;
}

// The line's largest right edge and bottom into the state's running ones,
// walking its elements from `from` (the line's first, or where a resumed
// line went on: `resume` then holds the rest).  False when the line does
// not end at or after `from`.
bool TakeExtent(const Document *d, LineState *s, int32_t from, const LineResume *resume)
{
    int32_t right = resume ? resume->boxRight : INT32_MIN;
    int32_t bottom = resume ? resume->boxBottom : INT32_MIN;
    int32_t e = from;
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        const DocRect &box = d->elements[e].box;
        right = box.right > right ? box.right : right;
        bottom = box.bottom > bottom ? box.bottom : bottom;
        // The state is changed only once the line's end is reached, so after a false return it is
        // as before and the caller can walk the whole line. That happens when a resumed line was
        // broken before its resume point.
        if (e == s->lastElement) {
            s->maxRight = right > s->maxRight ? right : s->maxRight;
            s->maxBottom = bottom > s->maxBottom ? bottom : s->maxBottom;
            return true;
        }
        e = NextInLine(d, e, false);
    }
    return false;
}

}  // namespace

int LAYOUT_FormatLine(Document *d, LineState *s, int32_t lineStart)
{
    return FormatLineFrom(d, s, lineStart, nullptr);
}

int LAYOUT_FormatNextLine(Document *d, LineState *s, int align, int merge, int store)
{
    // Floats come off last in, first out, so the edge that remains is the one saved by the oldest.
    // The top drops below the lowest of them: with bottoms of 120 and 80 and a top of 50, it
    // becomes 120.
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
    LAYOUT_ReleaseFloats(s);
    // Reset before formatting, because an element on the new line may ask for a clear that belongs
    // to the line after it.
    s->clearMode = LAYOUT_CLEAR_NONE;
    s->floatCount = 0;

    // The last line of a page still loading goes on where it stopped last
    // time, so a long line costs in proportion to what arrived since.
    LineResume resume = {};
    if (s == d->lineState) {
        const LineResume &r = s->keep.resume;
        // The saved point holds only if the line starts at the same element, top and edges;
        // otherwise its boxes lie in the wrong place and the line is formatted from its start.
        if (r.valid && r.firstElement == s->firstElement && r.top == s->top &&
            r.leftEdge == s->leftEdge && r.rightLimit == s->rightLimit && Valid(d, r.element))
            resume = r;
        // A saved point serves once. It is copied and cleared before the walk, since the walk may
        // save a new one in the same place.
        s->keep.resume.valid = 0;
    }
    bool moved = false;  // boxes walked before the stop moved
    if (FormatLineFrom(d, s, LineStartOf(d, s), resume.valid ? &resume : nullptr)) {
        LAYOUT_AlignBaselines(d, s);
        moved = true;
    }
    if (align) {
        if (s->centerMode)
            LAYOUT_AlignLine(d, s, LAYOUT_ALIGN_CENTER);
        else if (s->rightMode)
            LAYOUT_AlignLine(d, s, LAYOUT_ALIGN_RIGHT);
        moved = moved || s->centerMode || s->rightMode;
    }
    // Comes after alignment and before storing, so the line record and the extents describe the
    // merged chain.
    if (merge) {
        LAYOUT_MergeRuns(d, s);
        moved = true;
    }
    if (store) {
        // When the line array cannot grow, 0 is returned and s->top has not moved on.
        if (!LAYOUT_GrowLines(d))
            return 0;
        d->lines[d->lineCount++] = LineRecord{s->firstElement, s->lastElement, s->top, s->bottom};
    }
    // A leading still at -1, meaning no text was measured, adds nothing.
    s->top = Clamp32(static_cast<int64_t>(s->bottom) + (s->leading > 0 ? s->leading : 0));
    if (s->floatCount > 0)
        LAYOUT_PlaceFloats(d, s);
    // Floats found after the stop are placed among the elements walked
    // since; only the line's end before the stop needs the whole walk.
    if (resume.valid && !moved && TakeExtent(d, s, resume.element, &resume))
        return 1;
    ForLine(d, s, false, [&](int32_t e) {
        const DocRect &box = d->elements[e].box;
        if (box.right > s->maxRight)
            s->maxRight = box.right;
        if (box.bottom > s->maxBottom)
            s->maxBottom = box.bottom;
    });
    return 1;
}

// ---- Helpers ------------------------------------------------------------------------

int32_t LAYOUT_FindSpace(const char *text, int32_t from, int32_t to, int forward)
{
    // Both directions return the index just after the blank, so a hit is at least 1 and -1 means
    // none. In "a b" either direction gives 2. An empty or reversed range finds nothing.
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
    int32_t copy = -1;
    LayoutKeep *keep = d->lineState ? &d->lineState->keep : nullptr;
    // Spare elements are used before the array grows. They are chained through `previous`, so
    // taking one makes its `previous` the new head.
    if (keep && keep->freeCount > 0 && Valid(d, keep->freeHead) && keep->freeHead != element) {
        copy = keep->freeHead;
        keep->freeHead = d->elements[copy].previous;
        --keep->freeCount;
    } else if (d->elementCount >= d->elementCapacity) {
        const int64_t capacity = d->elementCapacity;
        // Half again, but at least one more (a capacity of 1 times 3/2 is 1).
        int64_t wanted[2] = {capacity + (capacity / 2 > 0 ? capacity / 2 : 1), capacity + 100};
        bool grown = false;
        // Tries half again first, then 100 more: a capacity of 1000 asks for 1500 and, failing
        // that, 1100. A wish too large for the index type or for the byte count is skipped. The
        // added part is cleared before use.
        for (int64_t next : wanted) {
            if (next > INT32_MAX || static_cast<uint64_t>(next) > SIZE_MAX / sizeof(Element))
                continue;
            void *block = MEM_GrowArea(d->elements, static_cast<size_t>(next) * sizeof(Element));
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
    if (copy < 0)
        copy = d->elementCount++;
    // The copy takes every field and is then linked in right after its source. oldNext is read
    // before the source's link is overwritten, or the rest of the chain would be lost.
    d->elements[copy] = d->elements[element];
    const int32_t oldNext = d->elements[element].next;
    d->elements[element].next = copy;
    d->elements[copy].previous = element;
    d->elements[copy].next = oldNext;
    if (Valid(d, oldNext))
        d->elements[oldNext].previous = copy;
    // Keeps lastElement at the chain's real end, which MayStopAt compares with the element it is
    // looking at.
    if (d->lastElement == element)
        d->lastElement = copy;
    return copy;
}

// Returns the index of the tail, 0 when the position is at or beyond either end and nothing is
// split, and -1 for an element that is not text or when no element can be had. Callers tell the
// last two apart, so the values must stay distinct.
int32_t LAYOUT_SplitElement(Document *d, int32_t element, int32_t position)
{
    if (!d || !d->elements || !Valid(d, element) || d->elements[element].type != ELEM_TEXT)
        return -1;
    if (position <= 0 || position >= d->elements[element].textLength)
        return 0;
    const int32_t copy = LAYOUT_CloneElement(d, element);
    if (copy < 0)
        return -1;
    // References are taken only after the clone, which may have moved the array. Split at 10, a
    // run at offset 100 of length 15 becomes a head of 100 and 10 and a tail of 110 and 5; the
    // text itself is not copied.
    Element &head = d->elements[element];
    Element &tail = d->elements[copy];
    tail.textOffset = head.textOffset + position;
    tail.textLength = static_cast<int16_t>(head.textLength - position);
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
    // Works from the caller's x rather than a line's, and places nothing. The element may still be
    // split, in which case *breakAt is the head's length.
    const int32_t avail = Clamp32(static_cast<int64_t>(s->rightLimit) - x);
    const int32_t fits = FitRun(d, font, s, offset, length, avail, &size);
    return FitHead(d, element, font, s, fits, size.cx, width, breakAt, force);
}

void LAYOUT_AddToLine(const Element *element, LineState *s, int32_t *alignFlag)
{
    if (element->box.bottom > s->bottom)
        s->bottom = element->box.bottom;
    const int32_t baseline = ELEM_Baseline(*element);
    // The first baseline is taken as it is. A different one sets the flag, and the lower on the
    // page wins: 112 followed by 115 gives 115 and has LAYOUT_FormatNextLine align the line.
    if (s->baseline == -1) {
        s->baseline = baseline;
    } else if (baseline != s->baseline) {
        *alignFlag = 1;
        if (baseline > s->baseline)
            s->baseline = baseline;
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
    // A known picture gives its scaled size without a border, which ImageBoxSize adds. A width of
    // 0 counts as unknown.
    if (picture && g_hooks.imageSize && g_hooks.imageSize(picture, &w, &h) && w > 0) {
        size->cx = Scale(d, w);
        size->cy = Scale(d, h);
        return;
    }
    int32_t offset, length;
    TextOf(d, element, &offset, &length);
    FontEntry *font = g_hooks.defaultFont ? g_hooks.defaultFont(d) : nullptr;
    TextSize text;
    // Stands in with the size of the element's own text in the default font. It is measured
    // quietly, so this text does not set the line's leading.
    MeasureQuiet(d, font, s, offset, length, &text);
    // Two scaled borders on each side of the text, to which ImageBoxSize adds one more per side:
    // text 40 wide with a scaled border of 1 gives 44 here and 46 for the box.
    const int32_t border = 4 * Scale(d, d->elements[element].border);
    size->cx = Clamp32(static_cast<int64_t>(text.cx) + border);
    size->cy = Clamp32(static_cast<int64_t>(text.cy) + border);
}

