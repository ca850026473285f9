// Alignment: floating images, baselines, centred and right-aligned lines,
// and the merging of split runs for printing.
#include <climits>
#include <initializer_list>

#include "html/layout.h"
#include "html/layout_internal.h"
#include "html/style.h"

using namespace layout_internal;

// Shifts and resizes element boxes on a line described by LineState, and joins text runs that were
// split. Floats narrow the line's edges by pushing the old edge on a stack per side, and releasing
// pops it once the line's top has reached the float's bottom. Baseline alignment settles heights
// and the line's bottom, while line alignment moves boxes sideways into spare width. The two
// run-joining routines edit the element chain itself: one stays inside a line and measures the
// result, the other walks the chain without measuring, so a layout has to follow it.
void LAYOUT_ReleaseFloats(LineState *s)
{
    // A float whose last row is above the line (its bottom edge is exclusive).
    if (s->leftFloatCount > 0 && s->leftFloats[s->leftFloatCount - 1].bottom <= s->top)
        s->leftEdge = s->leftFloats[--s->leftFloatCount].savedEdge;
    // Only the newest entry of a side is tested, so edges come back in reverse order of narrowing.
    // A 100 wide float that moved the right limit from 500 to 400 gives 500 back once the line's
    // top reaches its bottom.
    if (s->rightFloatCount > 0 && s->rightFloats[s->rightFloatCount - 1].bottom <= s->top)
        s->rightLimit = s->rightFloats[--s->rightFloatCount].savedEdge;
}

// Gives each floating image of the line its box at the line's top, then narrows that side for what
// is formatted next. An image without a picture is passed over: it gets no box and takes no width.
void LAYOUT_PlaceFloats(Document *d, LineState *s)
{
    ForLine(d, s, true, [&](int32_t e) {
        const uint8_t align = d->elements[e].align;
        if (!ELEM_IsImageType(d->elements[e].type) || !ELEM_IsFloat(align) || !PictureOf(d, e))
            return;
        const TextSize size = ImageBoxSize(d, s, e);
        const int32_t lineStart = LineStartOf(d, s);
        Element &el = d->elements[e];
        if (align == ELEM_ALIGN_LEFT) {
            SetBox(el, lineStart, s->top, size.cx, size.cy);
            // With the stack full the image still gets its box, but the edge stays put, because no
            // entry could restore it later.
            if (s->leftFloatCount < LAYOUT_FLOAT_MAX) {
                const ImageLinks *links = ImageOf(d, e);
                const int32_t edge =
                    Clamp32(static_cast<int64_t>(s->leftEdge) + (links ? links->hSpace : 0) + size.cx);
                s->leftFloats[s->leftFloatCount++] = FloatEntry{s->leftEdge, edge, el.box.bottom, 4};
                s->leftEdge = edge;
            }
        } else {
            // Only in the placing mode does the box go against the right limit; otherwise it
            // starts at the line's start. The limit shrinks by the image's width in both cases.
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

// Works in passes: text goes onto the line's baseline and its extent is taken, images and controls
// are aligned to that extent, then everything moves so that the highest point meets the line's
// top. The order matters, as items need the final text extent.
void LAYOUT_AlignBaselines(Document *d, LineState *s)
{
    const int32_t gap = SheetOf(d)->controlGap;
    const int32_t lineBaseline = s->baseline;
    bool haveText = false, haveItem = false;
    int32_t textTop = INT32_MAX, textBottom = INT32_MIN, tallest = 0;
    auto isItem = [&](int32_t e) {
        return IsInlineImage(d, e) || ELEM_IsControlType(d->elements[e].type);
    };
    ForLine(d, s, true, [&](int32_t e) {
        Element &el = d->elements[e];
        if (el.type == ELEM_TEXT) {
            // A negative baseline means there is none, and text keeps its place. The extent below
            // is read after the move.
            if (lineBaseline >= 0)
                MoveBox(el, 0, lineBaseline - ELEM_Baseline(el));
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
    // Without text the tallest item stands in for it, so smaller items on the same line align
    // against that one.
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
            // Half the difference of the two sums brings the centres together: text from 10 to 30
            // and an item from 0 to 12 give (40 - 12) / 2 = 14, so the item lies from 14 to 26.
            MoveBox(el, 0, Clamp32((static_cast<int64_t>(textTop) + textBottom -
                                    (static_cast<int64_t>(el.box.top) + el.box.bottom)) / 2));
            break;
        case ELEM_ALIGN_BOTTOM:
            MoveBox(el, 0, textBottom - el.box.bottom);
            break;
        default:
            break;
        }
        const bool control = ELEM_IsControlType(el.type);
        // Controls reserve the gap below, and above too unless aligned to the top. It widens the
        // line's extent without changing the control's box.
        const int32_t above = control && el.align != ELEM_ALIGN_TOP ? gap : 0;
        const int32_t itemTop = el.box.top - above;
        const int32_t itemBottom = el.box.bottom + (control ? gap : 0);
        top = itemTop < top ? itemTop : top;
        bottom = itemBottom > bottom ? itemBottom : bottom;
    });
    // An item taller than the text can rise above the line. With text from 10 to 30, a
    // bottom-aligned image 40 high starts at -10; a line top of 10 then shifts both down by 20.
    const int32_t shift = s->top - top;
    if (shift != 0) {
        ForLine(d, s, true, [&](int32_t e) {
            if (d->elements[e].type == ELEM_TEXT || isItem(e))
                MoveBox(d->elements[e], 0, shift);
        });
    }
    s->bottom = Clamp32(static_cast<int64_t>(s->extraSpace) + bottom + shift);
}

namespace {

// Elements that have a box on their line (floats are placed after it).
bool HasLineBox(const Document *d, int32_t e)
{
    const int type = d->elements[e].type;
    return type == ELEM_TEXT || type == ELEM_RULE || type == ELEM_TABLE ||
           ELEM_IsControlType(type) || IsInlineImage(d, e);
}

}  // namespace

// Moves a finished line right by its spare width, or by half of it when centring. A line with no
// boxed element, or with no room left, stays as it is.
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
    // With edges 10 and 110 and content from 10 to 70, the slack is 100 - 60 = 40: centring moves
    // the line by 20, right alignment by 40.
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
    // Passes false where the measuring pass had true, since a table's cells must move along
    // although only the table's own box was measured.
    ForLine(d, s, false, [&](int32_t e) {
        Element &el = d->elements[e];
        const int type = el.type;
        if (HasLineBox(d, e) || type == ELEM_TABLE_END || type == ELEM_CELL ||
            type == ELEM_CELL_END)
            MoveBox(el, dx, 0);
        // Column positions are stored apart from the element boxes, so they need the same shift to
        // stay in step with the cells.
        if (type == ELEM_TABLE && el.tableLinks >= 0 && el.tableLinks < d->tableLinks.count) {
            const int32_t table = d->tableLinks.items[el.tableLinks].tableRecord;
            if (table >= 0 && table < d->tables.count)
                LAYOUT_ShiftVector(&d->tables.items[table].columnPositions, dx);
        }
    });
}

// Joins continuation pieces to the run before them within one line, so each joined stretch is a
// single text element. Pieces leave the chain but are not cleared or put on the free list, and the
// selection is not adjusted, unlike in RejoinRuns.
void LAYOUT_MergeRuns(Document *d, LineState *s)
{
    int32_t e = s->firstElement;
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        bool lineEnds = e == s->lastElement;
        if (d->elements[e].type == ELEM_TEXT && !lineEnds) {
            bool merged = false;
            int32_t n = d->elements[e].next;
            while (Valid(d, n) && !lineEnds) {
                Element &head = d->elements[e];
                const Element &piece = d->elements[n];
                // A piece must start exactly where the head's text ends: a head at offset 100 with
                // length 5 takes only a piece at 105. The sum must also fit the 16-bit length
                // field.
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
            // The head's box still covers only its first piece, so the whole text is measured
            // again; left and top stay.
            if (merged) {
                int32_t offset, length;
                TextOf(d, e, &offset, &length);
                TextSize size;
                MeasureQuiet(d, FontOf(d, e), s, offset, length, &size);
                Element &head = d->elements[e];
                head.box.right = Clamp32(static_cast<int64_t>(head.box.left) + size.cx);
                head.box.bottom = Clamp32(static_cast<int64_t>(head.box.top) + size.cy);
            }
        }
        if (lineEnds)
            return;
        // The pieces of a cell's run lie on the cell's own lines.
        e = NextInLine(d, e, true);
    }
}

// Rejoins from element 0 to the end of the chain, as -1 matches no element. Boxes and line records
// are left stale, so lines must be formatted again before they are used.
void LAYOUT_RejoinRuns(Document *d)
{
    if (d && d->elements && d->elementCount > 0)
        RejoinRuns(d, 0, -1);
}

void layout_internal::RejoinRuns(Document *d, int32_t first, int32_t last)
{
    LayoutKeep *keep = d->lineState ? &d->lineState->keep : nullptr;
    int32_t e = first;
    // The step count ends the walk even if the chain were to loop.
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        Element &head = d->elements[e];
        // The element the builder links new ones to stays where it is.
        for (int32_t n = head.next; head.type == ELEM_TEXT && Valid(d, n) && n != d->lastElement;
             n = head.next) {
            Element &piece = d->elements[n];
            if (piece.type != ELEM_TEXT || !(piece.flags & LAYOUT_FLAG_CONTINUATION) ||
                static_cast<int64_t>(head.textOffset) + head.textLength != piece.textOffset ||
                head.textLength + piece.textLength > INT16_MAX)
                break;
            // Selection ends inside the piece move to the head, and this must come before the
            // head's length grows: offset 2 in a piece after a head of 5 becomes offset 7.
            for (TextPosition *p : {&d->selectionStart, &d->selectionEnd}) {
                if (p->element == n) {
                    p->element = e;
                    p->offset += head.textLength;
                }
            }
            head.textLength = static_cast<int16_t>(head.textLength + piece.textLength);
            head.next = piece.next;
            if (Valid(d, piece.next))
                d->elements[piece.next].previous = e;
            // Out of the chain for good: a blank that nothing reaches, kept
            // for the next split.
            piece = Element{};
            piece.type = ELEM_BLANK;
            piece.fontIndex = ELEM_NO_FONT;
            piece.next = -1;
            piece.previous = -1;
            // Free blanks are linked through their previous field, newest first; next stays -1 so
            // that no forward walk runs on from a blank. Without a line state the blank is not
            // collected.
            if (keep) {
                piece.previous = keep->freeCount > 0 ? keep->freeHead : -1;
                keep->freeHead = n;
                ++keep->freeCount;
            }
        }
        if (e == last)
            return;
        e = d->elements[e].next;
    }
}

// Adds the distance to each entry in 64 bits and clamps it, so a large shift cannot wrap around.
// An absent or empty vector is left alone.
void LAYOUT_ShiftVector(IntVector *vector, int32_t distance)
{
    if (!vector || !vector->items)
        return;
    for (int32_t i = 0; i < vector->count; ++i)
        vector->items[i] = Clamp32(static_cast<int64_t>(vector->items[i]) + distance);
}

// Works out the drawn bar inside a rule's box, centred vertically. Without a width flag the bar
// fills the box, and percent wins if both flags are set.
void LAYOUT_GetRuleRect(DocRect *rect, const Element *rule)
{
    if (!rect || !rule)
        return;
    const DocRect &box = rule->box;
    const int32_t middle = Clamp32((static_cast<int64_t>(box.top) + box.bottom) / 2);
    rect->top = middle - rule->ruleHeight / 2;
    rect->bottom = middle + rule->ruleHeight / 2;
    const int64_t boxWidth = static_cast<int64_t>(box.right) - box.left;
    int64_t width = boxWidth;
    if (rule->flags & ELEM_FLAG_RULE_PERCENT)
        width = boxWidth * rule->ruleWidth / 100;
    else if (rule->flags & ELEM_FLAG_RULE_PIXELS)
        width = rule->ruleWidth;
    int64_t left = box.left;
    // A box from 0 to 200 with a width of 50 percent gives 100, so a centred bar runs from 50 to
    // 150 and a right-aligned one from 100 to 200. Other alignments start at the box's left.
    if (rule->align == ELEM_ALIGN_CENTER)
        left = (static_cast<int64_t>(box.left) + box.right - width) / 2;
    else if (rule->align == ELEM_ALIGN_RIGHT)
        left = box.right - width;
    rect->left = Clamp32(left);
    rect->right = Clamp32(left + width);
}
