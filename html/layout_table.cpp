// Table layout.  A whole table, from its TABLE element to its table-end
// element, is one formatted line; the line formatter walks the table's
// cells once per phase (widest widths, narrowest widths, row heights,
// placing), jumping back to the TABLE element between phases.  Cell
// contents are formatted by LAYOUT_FormatCell with a line state of their
// own in the same phases, so tables nest: a nested table stops in the
// "measured" state after the phase its enclosing cell needs, and measures
// its widths at most once per layout pass.
#include <climits>
#include <initializer_list>

#include "html/layout.h"
#include "html/layout_internal.h"
#include "html/table.h"

using namespace layout_internal;

namespace {

// Values of tableState, naming the walk that is under way. The numbers don't give the running
// order: a table laid out in full goes kWidest, kNarrowest, kHeights, kPlacing and ends in
// kPlaced. kMeasured is where a nested table waits between the phases of its enclosing cell.
enum : int32_t {
    kNew = 0,
    kWidest = 1,
    kHeights = 2,
    kPlacing = 3,
    kPlaced = 4,
    kMeasured = 5,  // measured for an enclosing cell
    kNarrowest = 6,
};

// Margin LAYOUT_FormatCell keeps around a cell's contents: added to the left and top before
// formatting, and to the measured right and bottom afterwards.
int32_t Inset(const Document *d)
{
    return Scale(d, 2);
}

// The columns and rows that the vectors really hold.
int32_t ColumnsOf(const TableRecord *t)
{
    // Positions are edges, so n columns need n + 1 entries, and the width vectors are held to the
    // same size. With a columnCount of 4 and one vector of only 4 entries, the result is 3.
    // Callers may therefore index positions up to and including the returned number.
    int32_t n = t->columnCount;
    for (const IntVector *v : {&t->columnPositions, &t->narrowestWidths, &t->widestWidths})
        if (v->count - 1 < n)
            n = v->count - 1;
    return n < 0 || !t->columnPositions.items || !t->narrowestWidths.items ||
                   !t->widestWidths.items
               ? 0
               : n;
}

int32_t RowsOf(const TableRecord *t)
{
    int32_t n = t->rowCount;
    for (const IntVector *v : {&t->rowPositions, &t->rowHeights})
        if (v->count - 1 < n)
            n = v->count - 1;
    return n < 0 || !t->rowPositions.items || !t->rowHeights.items ? 0 : n;
}

// Half-open ranges: the cell covers columns c0 to c1 - 1 and rows r0 to r1 - 1, so c1 and r1 also
// index its right and bottom edges in the position vectors.
struct Span {
    int32_t c0, c1, r0, r1;
};

// The cell's columns and rows, at least one of each and inside the table.
bool SpanOf(const TableRecord *t, const TableLinks *cell, Span *span)
{
    const int32_t columns = ColumnsOf(t), rows = RowsOf(t);
    if (columns < 1 || rows < 1)
        return false;
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    // The start is limited first, so the end's lower bound never passes its upper one. In a table
    // of 3 columns, a cell from 5 to 9 becomes 2 to 3. The width of at least one is what lets
    // Share divide by it.
    span->c0 = clamp(cell->firstColumn, 0, columns - 1);
    span->c1 = clamp(cell->endColumn, span->c0 + 1, columns);
    span->r0 = clamp(cell->firstRow, 0, rows - 1);
    span->r1 = clamp(cell->endRow, span->r0 + 1, rows);
    return true;
}

// Neighbouring cells share an edge, since one cell's x[c1] is the next one's x[c0]. Needs a span
// from SpanOf, which keeps the four indexes inside the vectors.
DocRect CellRect(const TableRecord *t, const Span &s)
{
    const int32_t *x = t->columnPositions.items, *y = t->rowPositions.items;
    return DocRect{x[s.c0], y[s.r0], x[s.c1], y[s.r1]};
}

void LAYOUT_VectorFill(IntVector *v, int32_t value)
{
    for (int32_t i = 0; v->items && i < v->count; ++i)
        v->items[i] = value;
}

// Every entry moved by the same amount, so that entry 0 becomes `value`.
void LAYOUT_VectorMoveTo(IntVector *v, int32_t value)
{
    // Differences between entries stay as they were, so sizes survive the move: 10, 41, 72 moved
    // to 15 gives 15, 46, 77.
    if (v->items && v->count > 0)
        LAYOUT_ShiftVector(v, Clamp32(static_cast<int64_t>(value) - v->items[0]));
}

// The sum of the first n entries (those there are).
int64_t LAYOUT_VectorSum(const IntVector *v, int32_t n)
{
    int64_t sum = 0;
    for (int32_t i = 0; v->items && i < n && i < v->count; ++i)
        sum += v->items[i];
    return sum;
}

// ceil(value / parts) for a positive number of parts.
int32_t Share(int32_t value, int32_t parts)
{
    // Rounding up makes the shares add up to at least the value: 100 over 3 columns gives 34 each,
    // 102 in all. Zero and negative values come back unchanged and cannot raise a maximum that
    // started from 0.
    if (value <= 0)
        return value;
    return Clamp32((static_cast<int64_t>(value) + parts - 1) / parts);
}

// The cell's cell-end element, or -1 when it has none.
int32_t CellEndOf(const Document *d, int32_t cell, const TableLinks *links)
{
    const int32_t end = links->cellEnd;
    return end > cell && Valid(d, end) && d->elements[end].type == ELEM_CELL_END ? end : -1;
}

void SetBoxes(Document *d, int32_t first, int32_t second, const DocRect &box)
{
    d->elements[first].box = box;
    d->elements[second].box = box;
}

// Handles one cell in the walk tableState names. The measuring walks raise the entries of the
// columns or rows the cell spans, so each entry ends as the largest share any cell asked for; the
// placing walk only reads the finished positions.
void CellPhase(Document *d, LineState *s, LayoutLine *line, int32_t cell)
{
    const TableLinks *links = TABLE_Links(d, cell);
    TableRecord *t = links ? TABLE_Record(d, links->tableElement) : nullptr;
    if (!t)
        return;
    const int32_t end = CellEndOf(d, cell, links);
    if (end < 0) {
        // A cell without its end: the walk goes on at the table's end.
        const TableLinks *tl = TABLE_Links(d, links->tableElement);
        line->next = tl->tableEnd;
        return;
    }
    // Set before the span is looked up, so a cell in a table with no usable columns or rows is
    // still stepped over instead of having its contents walked as part of the table's line.
    line->next = d->elements[end].next;
    Span span;
    if (!SpanOf(t, links, &span))
        return;
    int32_t width = 0, height = 0;
    switch (t->tableState) {
    case kWidest: {
        // TableStartPhase has just set every position to the table's origin, so these boxes are
        // empty until the placing walk gives the real ones.
        SetBoxes(d, cell, end, CellRect(t, span));
        const DocRect rect = {0, 0, 32767, 0};
        LAYOUT_FormatCell(d, &rect, cell, LAYOUT_TABLE_WIDEST, s->pass, s->dc, &width, &height);
        const int32_t share = Share(width, span.c1 - span.c0);
        for (int32_t c = span.c0; c < span.c1; ++c)
            if (share > t->widestWidths.items[c])
                t->widestWidths.items[c] = share;
        break;
    }
    case kNarrowest: {
        // With no width to offer, a nested table finds its available room used up and
        // LAYOUT_ColumnPositions gives it its narrowest columns.
        const DocRect rect = {0, 0, 0, 0};
        LAYOUT_FormatCell(d, &rect, cell, LAYOUT_TABLE_NARROWEST, s->pass, s->dc, &width, &height);
        const int32_t share = Share(width, span.c1 - span.c0);
        for (int32_t c = span.c0; c < span.c1; ++c)
            if (share > t->narrowestWidths.items[c])
                t->narrowestWidths.items[c] = share;
        break;
    }
    case kHeights: {
        // Column positions are final for this width by now, so the contents break as they will
        // when placed. The top is 0 because only the height is wanted.
        const DocRect rect = {t->columnPositions.items[span.c0], 0,
                              t->columnPositions.items[span.c1], 0};
        LAYOUT_FormatCell(d, &rect, cell, LAYOUT_TABLE_HEIGHTS, s->pass, s->dc, &width, &height);
        // Kept for the placing walk, which needs the contents' height to align them within the
        // row.
        TABLE_Links(d, cell)->cellHeight = height;
        const int32_t share = Share(height, span.r1 - span.r0);
        for (int32_t r = span.r0; r < span.r1; ++r)
            if (share > t->rowHeights.items[r])
                t->rowHeights.items[r] = share;
        break;
    }
    case kPlacing: {
        const DocRect box = CellRect(t, span);
        // Room left under the contents. A row of height 40 spans 41 with its border unit; contents
        // of height 20 leave 21, so middle alignment moves them down 10 and bottom alignment 21.
        // Other alignments stay at the top.
        const int64_t room = static_cast<int64_t>(box.bottom) - box.top - links->cellHeight;
        int64_t offset = 0;
        if (links->cellVAlign == ELEM_ALIGN_BOTTOM)
            offset = room;
        else if (links->cellVAlign == ELEM_ALIGN_MIDDLE)
            offset = room / 2;
        const DocRect rect = {box.left, Clamp32(box.top + offset), box.right, box.bottom};
        LAYOUT_FormatCell(d, &rect, cell, LAYOUT_TABLE_PLACE, s->pass, s->dc, &width, &height);
        // The cell's elements get the whole grid rectangle, not the shifted one its contents were
        // formatted in.
        SetBoxes(d, cell, end, box);
        break;
    }
    default:
        break;
    }
}

// Runs each time the walk reaches the TABLE element, including the jumps back from TableEndPhase.
// It settles which phase this walk is and resets what that phase accumulates. An incomplete table
// is left untouched.
void TableStartPhase(Document *d, LineState *s, LayoutLine *line, int32_t table)
{
    TableRecord *t = TABLE_Record(d, table);
    const TableLinks *links = TABLE_Links(d, table);
    if (!t || !LAYOUT_TableIsComplete(d, table))
        return;
    // Stays set across the jumps back to the TABLE element; TableEndPhase clears it once the table
    // is placed or measured.
    line->holdOpen = 1;
    int32_t state = t->tableState;
    if (state == kMeasured) {
        // Indexed by the enclosing cell's mode, so the order must match the LAYOUT_TABLE_
        // constants. Only a measured table picks its phase this way; one in another state
        // continues its sequence or starts again at kWidest.
        static const int32_t kByMode[] = {kPlacing, kWidest, kNarrowest, kHeights};
        state = s->tableMode >= 0 && s->tableMode <= 3 ? kByMode[s->tableMode] : kWidest;
    }
    switch (state) {
    case kNarrowest:
        // Already measured in this pass: the cells are skipped and the widths kept, and
        // TableEndPhase works out positions from them. Without this, each level of nesting would
        // multiply the measuring.
        if (t->narrowestPass == s->pass) {
            line->next = links->tableEnd;
        } else {
            LAYOUT_VectorFill(&t->narrowestWidths, 0);
            t->narrowestPass = s->pass;
        }
        break;
    case kHeights:
        // Worked out again because the limits may differ from the last walk's: a nested table was
        // last formatted with no width, and now gets its cell's real one.
        LAYOUT_ColumnPositions(t, line->lineStart, s->rightLimit);
        t->originX = line->lineStart;
        t->originY = s->top;
        LAYOUT_VectorFill(&t->rowHeights, 0);
        break;
    case kPlacing:
        t->originX = line->lineStart;
        t->originY = s->top;
        // Sizes are settled, so the grid is only moved. A nested table had its heights measured in
        // a cell whose top was 0, and here it goes to its actual place.
        LAYOUT_VectorMoveTo(&t->columnPositions, line->lineStart);
        LAYOUT_VectorMoveTo(&t->rowPositions, s->top);
        break;
    default:  // new, widest or placed: a fresh layout measures again
        state = kWidest;
        t->originX = line->lineStart;
        t->originY = s->top;
        LAYOUT_VectorFill(&t->columnPositions, line->lineStart);
        LAYOUT_VectorFill(&t->rowPositions, s->top);
        if (t->widestPass == s->pass) {
            line->next = links->tableEnd;
        } else {
            LAYOUT_VectorFill(&t->widestWidths, 0);
            t->widestPass = s->pass;
            // Pieces an earlier layout split the runs into would keep its breaks.
            RejoinRuns(d, table, links->tableEnd);
        }
        break;
    }
    t->tableState = state;
}

// Closes a walk: turns what the cells reported into positions, then either sends the line back for
// the next phase or finishes. A mode matching none of the three measuring modes goes through all
// four walks; a measuring mode stops after its own phase in kMeasured.
void TableEndPhase(Document *d, LineState *s, LayoutLine *line, int32_t end)
{
    const TableLinks *links = TABLE_Links(d, end);
    const int32_t table = links ? links->tableElement : -1;
    TableRecord *t = TABLE_Record(d, table);
    if (!t || !LAYOUT_TableIsComplete(d, table))
        return;
    const int32_t mode = s->tableMode;
    int32_t next = kPlaced;
    switch (t->tableState) {
    case kWidest:
        LAYOUT_ColumnPositions(t, line->lineStart, s->rightLimit);
        next = mode == LAYOUT_TABLE_WIDEST ? kMeasured : kNarrowest;
        break;
    case kNarrowest:
        LAYOUT_ColumnPositions(t, line->lineStart, s->rightLimit);
        next = mode == LAYOUT_TABLE_NARROWEST ? kMeasured : kHeights;
        break;
    case kHeights:
        LAYOUT_RowPositions(t, s);
        next = mode == LAYOUT_TABLE_HEIGHTS ? kMeasured : kPlacing;
        break;
    case kMeasured:
        next = kMeasured;
        break;
    default:
        break;
    }
    t->tableState = next;
    if (next != kPlaced && next != kMeasured) {
        // Back to the TABLE element, where TableStartPhase picks up the new state. The item count
        // restarts so that a repeated walk doesn't count its items twice.
        line->next = table;
        line->items = 0;
        return;
    }
    const IntVector &x = t->columnPositions, &y = t->rowPositions;
    // An empty box at the line's start serves a table without position entries. With no columns or
    // rows the indexes below are 0, giving a box of no width or height.
    DocRect box = {line->lineStart, s->top, line->lineStart, s->top};
    if (x.items && x.count > 0 && y.items && y.count > 0)
        box = DocRect{x.items[0], y.items[0], x.items[ColumnsOf(t)], y.items[RowsOf(t)]};
    // This box is how a nested table reports its size: LAYOUT_FormatCell reads the TABLE element's
    // right and bottom when it measures the enclosing cell.
    SetBoxes(d, table, end, box);
    s->bottom = box.bottom;
    ++line->items;
    line->holdOpen = 0;
    line->end = LAYOUT_END_AFTER;
}

}  // namespace

void LAYOUT_TableElement(Document *d, LineState *s, LayoutLine *line, int32_t element)
{
    if (!d || !s || !line || !Valid(d, element))
        return;
    switch (d->elements[element].type) {
    case ELEM_TABLE:
        TableStartPhase(d, s, line, element);
        break;
    case ELEM_TABLE_END:
        TableEndPhase(d, s, line, element);
        break;
    case ELEM_CELL:
        CellPhase(d, s, line, element);
        break;
    default:
        break;
    }
}

// Formats the cell's contents line by line from the element after the cell up to its cell-end, and
// returns the extent including the inset on both sides. With an inset of 2 and contents 50 wide,
// the width is 54; an empty cell gives 4. A cell without its end gives 0 for both.
void LAYOUT_FormatCell(Document *d, const DocRect *rect, int32_t cell, int32_t mode,
                       uint32_t pass, void *dc, int32_t *width, int32_t *height)
{
    *width = 0;
    *height = 0;
    const TableLinks *links = TABLE_Links(d, cell);
    const int32_t end = links ? CellEndOf(d, cell, links) : -1;
    if (end < 0)
        return;
    const int32_t inset = Inset(d);
    LineState s = {};
    s.dc = dc;
    s.tableMode = mode;
    s.pass = pass;
    s.leftEdge = Clamp32(static_cast<int64_t>(rect->left) + inset);
    s.rightLimit = rect->right;
    s.top = Clamp32(static_cast<int64_t>(rect->top) + inset);
    s.spaceSoFar = LAYOUT_SPACE_AT_TOP;
    s.lastElement = -1;
    s.validLine = -1;

    // Splitting a run takes an element from the free list or the array's end.
    const int32_t elementsBefore = d->elementCount;
    const int32_t freeBefore = d->lineState ? d->lineState->keep.freeCount : 0;
    // Starting at the inner corner keeps the extents from falling below the two insets when
    // nothing is shown.
    int64_t right = s.leftEdge, bottom = s.top;
    int32_t next = d->elements[cell].next;
    bool done = false;
    // The bound on lines ends the loop even if the element links never lead to the cell's end.
    for (int32_t lines = 0; !done && Valid(d, next) && lines <= d->elementCount; ++lines) {
        s.firstElement = next;
        if (!LAYOUT_FormatNextLine(d, &s, mode == LAYOUT_TABLE_PLACE, 0, 0))
            break;
        // The extent of what the line shows; a nested table counts by its box.
        ForLine(d, &s, true, [&](int32_t e) {
            const int type = d->elements[e].type;
            if (e == end)
                done = true;
            if (type == ELEM_CELL_END || type == ELEM_TABLE_END || type == ELEM_CELL)
                return;
            const DocRect &box = d->elements[e].box;
            right = box.right > right ? box.right : right;
            bottom = box.bottom > bottom ? box.bottom : bottom;
        });
        if (s.lastElement == end)
            break;
        next = d->elements[s.lastElement].next;
    }
    *width = Clamp32(right - rect->left + inset);
    *height = Clamp32(bottom - rect->top + inset);
    // Measuring leaves whole runs, as a fresh layout finds them.
    const bool split = d->elementCount != elementsBefore ||
                       (d->lineState && d->lineState->keep.freeCount != freeBefore);
    // Placing keeps its split runs, since those pieces are the lines finally laid out. When
    // neither count changed, nothing was split and the rejoining is skipped.
    if (mode != LAYOUT_TABLE_PLACE && split)
        RejoinRuns(d, cell, end);
}

// Sets the column edges from the measured widths: narrowest if even those fill the room, widest if
// they fit, otherwise in between. Each column takes one unit more than its width, and one more
// closes the table, hence columns + 1 in the sums.
void LAYOUT_ColumnPositions(TableRecord *t, int32_t x0, int32_t rightLimit)
{
    if (!t)
        return;
    const int32_t columns = ColumnsOf(t);
    if (!t->columnPositions.items || t->columnPositions.count < 1)
        return;
    const int32_t *narrow = t->narrowestWidths.items, *wide = t->widestWidths.items;
    // A column never wants less at its widest than at its narrowest.
    auto widest = [&](int32_t c) { return wide[c] > narrow[c] ? wide[c] : narrow[c]; };
    const int64_t narrowSum = LAYOUT_VectorSum(&t->narrowestWidths, columns);
    int64_t wideSum = 0;
    for (int32_t c = 0; c < columns; ++c)
        wideSum += widest(c);
    const int64_t n = static_cast<int64_t>(columns) + 1;
    const int64_t available = static_cast<int64_t>(rightLimit) - x0;
    int32_t *x = t->columnPositions.items;
    x[0] = x0;
    for (int32_t c = 0; c < columns; ++c) {
        int64_t w;
        // The narrowest widths are a floor, so a table with too little room runs past the right
        // limit instead of squeezing its columns.
        if (n + narrowSum >= available) {
            w = narrow[c];
        } else if (n + wideSum <= available) {
            w = widest(c);
        } else {
            // The spare room shared by how much more each column would like.
            const int64_t spare = available - n - narrowSum;
            const int64_t more = static_cast<int64_t>(widest(c)) - narrow[c];
            const int64_t range = wideSum - narrowSum;
            // Example: room 103, two columns, narrowest 20 and 30, widest 60 and 90. The spare is
            // 103 - 3 - 50 = 50 and the range 100, so the widths become 20 + 20 = 40 and 30 + 30 =
            // 60, with edges at 0, 41 and 102. The range can't be zero: the tests above leave room
            // above the narrowest total and below the widest.
            w = narrow[c] + (spare * more + range - 1) / range;
        }
        x[c + 1] = Clamp32(static_cast<int64_t>(x[c]) + w + 1);
    }
}

// Stacks the rows downwards from the line's top, one unit apart: top 10 with heights 20 and 30
// gives 10, 31 and 62. Unlike columns, rows are never fitted to a limit.
void LAYOUT_RowPositions(TableRecord *t, const LineState *s)
{
    if (!t || !s || !t->rowPositions.items || t->rowPositions.count < 1)
        return;
    const int32_t rows = RowsOf(t);
    int32_t *y = t->rowPositions.items;
    y[0] = s->top;
    for (int32_t r = 0; r < rows; ++r)
        y[r + 1] = Clamp32(static_cast<int64_t>(y[r]) + t->rowHeights.items[r] + 1);
}

// The table's rectangle without its caption row, from the positions of the last walk. Returns 0
// and leaves rect alone when the table is incomplete or has no positions.
int LAYOUT_GetTableRect(Document *d, int32_t table, DocRect *rect)
{
    const TableRecord *t = TABLE_Record(d, table);
    if (!t || !rect || !LAYOUT_TableIsComplete(d, table))
        return 0;
    const int32_t columns = ColumnsOf(t), rows = RowsOf(t);
    if (!t->columnPositions.items || !t->rowPositions.items || t->columnPositions.count < 1 ||
        t->rowPositions.count < 1)
        return 0;
    int32_t top = 0, bottom = rows;
    const TableLinks *links = TABLE_Links(d, table);
    if (const TableLinks *caption = TABLE_Links(d, links->captionCell)) {
        // A caption in row 0 cuts off the first row, and one in any other row cuts off the last.
        // Of 4 rows, that leaves edges 1 to 4 or 0 to 3; a table that is only a caption gets an
        // empty height.
        if (caption->firstRow == 0)
            top = rows > 0 ? 1 : 0;
        else if (rows > 0)
            bottom = rows - 1;
    }
    *rect = DocRect{t->columnPositions.items[0], t->rowPositions.items[top],
                    t->columnPositions.items[columns], t->rowPositions.items[bottom]};
    return 1;
}

// Gives the grid rectangle as the position vectors now stand, so before the placing walk it is not
// yet the final one. Returns 0 with rect untouched for anything but a cell inside a table with
// usable columns and rows.
int LAYOUT_GetCellRect(Document *d, int32_t cell, DocRect *rect)
{
    const TableLinks *links = TABLE_Links(d, cell);
    if (!rect || !links || d->elements[cell].type != ELEM_CELL)
        return 0;
    const TableRecord *t = TABLE_Record(d, links->tableElement);
    Span span;
    if (!t || !SpanOf(t, links, &span))
        return 0;
    *rect = CellRect(t, span);
    return 1;
}
