// The table builder: the container stack, rows, cells and their place on
// the grid, captions, and the builder's entry points for table markup.
#include "html/table.h"

#include <cctype>
#include <climits>

#include "core/str.h"
#include "html/builder_parts.h"
#include "html/dtd.h"

using namespace html_builder;

namespace {

// Turns table markup into elements on the document's chain and gives each cell its columns and
// rows on a grid. Open tables and cells lie on the container stack, a cell above its table; the
// row, cell and caption starts first close an open cell and then work on the table below it.
// Elements refer to their TableLinks and TableRecord by index, which stays good when those arrays
// grow. Cells are placed as they start, but the column and row counts, overlong row spans and a
// bottom caption's row are settled in TABLE_End.
bool ValidElement(const Document *d, int32_t e)
{
    return d && d->elements && e >= 0 && e < d->elementCount;
}

int32_t Innermost(const Document *d)
{
    const int32_t top = IVEC_Top(&d->containers);
    return ValidElement(d, top) ? top : -1;
}

bool IsType(const Document *d, int32_t e, int type)
{
    return ValidElement(d, e) && d->elements[e].type == type;
}

bool Is(const char *text, const char *word)
{
    return text && STR_CaseCmp(text, word) == 0;
}

// ELEM_ALIGN_NONE stands for both an absent and an unknown value, so callers can fall back to the
// row's alignment in either case.
uint8_t AlignOf(const char *text)
{
    if (Is(text, "left"))
        return ELEM_ALIGN_LEFT;
    if (Is(text, "right"))
        return ELEM_ALIGN_RIGHT;
    if (Is(text, "center") || Is(text, "middle"))
        return ELEM_ALIGN_CENTER;
    return ELEM_ALIGN_NONE;
}

uint8_t VAlignOf(const char *text)
{
    if (Is(text, "top"))
        return ELEM_ALIGN_TOP;
    if (Is(text, "middle") || Is(text, "center"))
        return ELEM_ALIGN_MIDDLE;
    if (Is(text, "bottom"))
        return ELEM_ALIGN_BOTTOM;
    return ELEM_ALIGN_NONE;
}

// A COLSPAN or ROWSPAN: 1 when absent, empty or not positive; at most
// TABLE_SPAN_MAX, so that one attribute cannot grow the grid without bound.
int32_t SpanOf(const char *text)
{
    if (!text || !*text)
        return 1;
    const int32_t n = HTML_ParseNumber(text);
    return n <= 0 ? 1 : n > TABLE_SPAN_MAX ? TABLE_SPAN_MAX : n;
}

// BORDER given without a value, with a value that is not all digits, or
// with a nonzero number.
uint8_t BorderOf(const char *text, int given)
{
    // The separate flag tells BORDER without a value from no BORDER at all, as the text may be
    // null in both. "0" and "00" give 0; "2", "-1" and "yes" give 1.
    if (!given)
        return 0;
    if (!text || !*text)
        return 1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (!std::isdigit(*p))
            return 1;
    for (const char *p = text; *p; ++p)
        if (*p != '0')
            return 1;
    return 0;
}

bool IsBlank(const Document *d, int32_t e)
{
    if (!ValidElement(d, e))
        return false;
    const Element &el = d->elements[e];
    // A blank that carries an anchor name stays: a fragment may lead there.
    if (el.flags & ELEM_FLAG_NAME)
        return false;
    if (el.type == ELEM_BREAK || el.type == ELEM_SPACE)
        return true;
    // A text run counts as blank only when it is exactly one space; the offset is checked against
    // the pool before the character is read.
    return el.type == ELEM_TEXT && el.textLength == 1 && el.textOffset >= 0 &&
           el.textOffset < d->pool.length && d->pool.data[el.textOffset] == ' ';
}

// Takes the element off the chain; it stays in the array.
void Unlink(Document *d, int32_t e)
{
    // The caller must pass a valid index. d->lastElement is not adjusted here, so the newest
    // element must not be unlinked.
    Element &el = d->elements[e];
    if (ValidElement(d, el.previous))
        d->elements[el.previous].next = el.next;
    if (ValidElement(d, el.next))
        d->elements[el.next].previous = el.previous;
    el.next = -1;
    el.previous = -1;
}

// Blanks directly after `e`; never the newest element, to which the
// builder links the next one.
void UnlinkBlanksAfter(Document *d, int32_t e)
{
    // Each Unlink brings the following element up to e.next, so the same link is read again. The
    // guard ends the loop even if the chain should run in a circle.
    for (int32_t guard = 0; guard < d->elementCount; ++guard) {
        const int32_t n = d->elements[e].next;
        if (!IsBlank(d, n) || n == d->lastElement)
            return;
        Unlink(d, n);
    }
}

// Blanks directly before `e` (never the element `stop`).
void UnlinkBlanksBefore(Document *d, int32_t e, int32_t stop)
{
    for (int32_t guard = 0; guard < d->elementCount; ++guard) {
        const int32_t p = d->elements[e].previous;
        if (p == stop || !IsBlank(d, p))
            return;
        Unlink(d, p);
    }
}

// Table parts have boxes as large as a cell or the table: they are never
// part of a link, whatever anchor is open around them.
int32_t AddPart(HtmlBuilder *b, int type)
{
    const int32_t e = HTML_AddElement(b, type);
    if (e >= 0)
        b->document->elements[e].flags &= static_cast<uint16_t>(
            ~(ELEM_FLAG_ANCHOR | ELEM_FLAG_VISITED | ELEM_FLAG_HL));
    return e;
}

void RowSteps(TableRecord *t)
{
    t->currentColumn = 0;
    // State 0 means no row has begun, 2 a row is open, and 1 the step to the next row is already
    // taken. A row is thus counted once whether or not its end tag was written.
    if (t->rowState != 1) {
        // The limit keeps currentRow plus the largest row span within int32_t.
        if (t->currentRow < INT32_MAX - TABLE_SPAN_MAX)
            ++t->currentRow;
        IntVector &cover = t->rowCover;
        // Each entry counts the rows its column is still taken, the current one included. A
        // ROWSPAN of 3 stores 3, the next two rows see 2 and 1, and at 0 the column is free again.
        if (t->currentRow > 0 && cover.count > 0 && cover.items[0] != -1)
            for (int32_t i = 0; i < cover.count; ++i)
                if (cover.items[i] > 0)
                    --cover.items[i];
    }
}

void RowStart(TableRecord *t, uint8_t align, uint8_t valign)
{
    // The step must come first, because it looks at the old rowState. A caller that wants state 1
    // sets it after this function returns.
    RowSteps(t);
    t->rowState = 2;
    t->rowAlign = align;
    t->rowVAlign = valign;
}

void Reformat(HtmlBuilder *b)
{
    if (g_hooks.reformat && b->window &&
        (!g_hooks.reformatHandling || g_hooks.reformatHandling()))
        g_hooks.reformat(b->window);
}

// Closes the innermost container when it is a cell.
void TABLE_EndCell(HtmlBuilder *b)
{
    Document *d = b->document;
    const int32_t cell = Innermost(d);
    if (!IsType(d, cell, ELEM_CELL))
        return;
    TableLinks *links = TABLE_Links(d, cell);
    // TABLE_Cell and TABLE_Caption saved the outer character flags and the alignment they switched
    // on. Both are undone here, before the end marker is added, so that text after the cell does
    // not inherit them.
    const uint8_t align = links ? links->cellAlign : 0;
    b->charFlags = links ? links->cellCharFlags : 0;
    CloseRun(b);
    if (align == ELEM_ALIGN_CENTER)
        HTML_CenterOff(b);
    else if (align == ELEM_ALIGN_RIGHT)
        HTML_RightOff(b);
    const int32_t end = AddPart(b, ELEM_CELL_END);
    b->lineStart = 1;
    // Popped even when the end marker could not be made; otherwise the table below could no longer
    // be reached or closed.
    IVEC_Pop(&d->containers);
    if (end < 0)
        return;  // no cell end: layout leaves the cell out
    if ((links = TABLE_Links(d, cell)))
        links->cellEnd = end;
    // Drops blanks at the cell's start, between it and what precedes it, and at its end. This has
    // to happen before the border test below, which takes a cell whose next element is its end
    // marker as empty.
    UnlinkBlanksAfter(d, cell);
    UnlinkBlanksBefore(d, cell, -1);
    UnlinkBlanksBefore(d, end, cell);

    const int32_t table = Innermost(d);
    TableRecord *t = TABLE_Record(d, table);
    if (!t)
        return;
    Element &c = d->elements[cell];
    // With frameKind 0 just an empty cell loses its border; kinds 2 and 3 take it from every cell,
    // and kind 1 keeps it even on empty ones.
    if (c.border && ((t->frameKind == 0 && c.next == end) || t->frameKind == 2 || t->frameKind == 3))
        c.border = 0;
    const TableLinks *tableLinks = TABLE_Links(d, table);
    // The table's first caption fills its row alone: step past it now, and state 1 stops the next
    // row or cell from stepping again.
    if (tableLinks && tableLinks->captionCell == cell) {
        RowSteps(t);
        t->rowState = 1;
    }
}

// The innermost table after closing an open cell; -1 when the innermost
// container is no table.
int32_t TableForOperation(HtmlBuilder *b)
{
    if (!b || !b->document)
        return -1;
    // At most one cell is closed. If the table found is nested, the cell of the outer table around
    // it stays open.
    TABLE_EndCell(b);
    const int32_t table = Innermost(b->document);
    return TABLE_Record(b->document, table) ? table : -1;
}

// A cell element of the table, pushed on the container stack; -1 when it
// cannot be made.
int32_t TABLE_StartCell(HtmlBuilder *b, int32_t table)
{
    Document *d = b->document;
    TableRecord *t = TABLE_Record(d, table);
    // A cell with no row open, at the table's start or after a row end, begins a row of its own
    // without alignment.
    if (t->rowState == 0 || t->rowState == 1)
        RowStart(t, ELEM_ALIGN_NONE, ELEM_ALIGN_NONE);
    // Made before the element, so that a cell element is not left without its record when memory
    // runs out.
    const int links = DOC_AddTableLinks(d);
    if (links < 0)
        return -1;
    const int32_t cell = AddPart(b, ELEM_CELL);
    if (cell < 0)
        return -1;
    d->elements[cell].tableLinks = links;
    // TABLE_End finds the cells of a table by this owner index.
    d->tableLinks.items[links].tableElement = table;
    if (IVEC_Push(&d->containers, cell) < 0) {
        d->elements[cell].type = ELEM_BLANK;  // never a cell that cannot be closed
        return -1;
    }
    b->lineStart = 1;
    return cell;
}

void TABLE_PlaceCell(TableRecord *t, TableLinks *links, const char *colspan, const char *rowspan)
{
    const int32_t rows = SpanOf(rowspan);
    const int32_t wanted = SpanOf(colspan);
    IntVector &cover = t->rowCover;
    int32_t column = t->currentColumn < 0 ? 0 : t->currentColumn;
    // Skips columns still held by row spans from above. With cover {1, 0, 0} a COLSPAN of 2 starts
    // at column 1, takes 1 and 2, and leaves currentColumn and endColumn at 3; endColumn is one
    // past the last.
    while (column < cover.count && cover.items[column] > 0)
        ++column;
    const int32_t first = column;
    for (int32_t taken = 0; taken < wanted && column < INT32_MAX; ++taken, ++column) {
        if (column < cover.count) {
            // With cover {0, 0, 1} a COLSPAN of 3 gets columns 0 and 1 only, so cells do not
            // overlap.
            if (cover.items[column] > 0)
                break;  // still covered from above: the span is cut here
            cover.items[column] = rows;
        } else if (IVEC_Set(&cover, column, rows) < 0) {
            // Out of memory: the cell keeps the columns it has got so far.
            break;
        }
    }
    t->currentColumn = column;
    links->firstColumn = first;
    links->endColumn = column;
    links->firstRow = t->currentRow;
    // May reach below the last row; TABLE_End cuts it once the row count is known.
    links->endRow = static_cast<int32_t>(static_cast<int64_t>(t->currentRow) + rows);
}

void ApplyAlignment(HtmlBuilder *b, uint8_t align)
{
    // TABLE_EndCell switches off what is switched on here by reading cellAlign, so the value must
    // be stored there as well. Left alignment needs neither call.
    if (align == ELEM_ALIGN_CENTER)
        HTML_CenterOn(b);
    else if (align == ELEM_ALIGN_RIGHT)
        HTML_RightOn(b);
}

// One more entry than `count`, so that there is one per edge.
void Extend(IntVector *vector, int32_t count)
{
    // Three columns have four edges, 0 to 3, so index 3 must exist. A vector that is already long
    // enough is left as it is.
    if (count >= 0 && count < INT32_MAX && vector->count < count + 1)
        IVEC_Set(vector, count, 0);
}

}  // namespace

TableLinks *TABLE_Links(Document *d, int32_t element)
{
    if (!ValidElement(d, element))
        return nullptr;
    const int type = d->elements[element].type;
    // The tableLinks field is used for these three types alone. The pointer returned leads into a
    // growing array, so take it again after DOC_AddTableLinks.
    if (type != ELEM_TABLE && type != ELEM_TABLE_END && type != ELEM_CELL)
        return nullptr;
    const int32_t links = d->elements[element].tableLinks;
    if (links < 0 || links >= d->tableLinks.count || !d->tableLinks.items)
        return nullptr;
    return &d->tableLinks.items[links];
}

const TableLinks *TABLE_Links(const Document *d, int32_t element)
{
    return TABLE_Links(const_cast<Document *>(d), element);
}

TableRecord *TABLE_Record(Document *d, int32_t element)
{
    // Null for a table's end element too, although it shares the table's links. TableForOperation
    // relies on this to tell a table from a cell.
    if (!IsType(d, element, ELEM_TABLE))
        return nullptr;
    const TableLinks *links = TABLE_Links(d, element);
    if (!links || links->tableRecord < 0 || links->tableRecord >= d->tables.count ||
        !d->tables.items)
        return nullptr;
    return &d->tables.items[links->tableRecord];
}

const TableRecord *TABLE_Record(const Document *d, int32_t element)
{
    return TABLE_Record(const_cast<Document *>(d), element);
}

int TABLE_OutsideCell(const Document *d)
{
    // 1 when a table is open but none of its cells or captions is, so that content arriving now
    // would stand between cells.
    return d && IsType(d, Innermost(d), ELEM_TABLE) ? 1 : 0;
}

void TABLE_Start(HtmlBuilder *b, const char *border, int borderGiven, const char *borderStyle)
{
    if (!b || !b->document)
        return;
    Document *d = b->document;
    // Each open table holds at most a cell open inside it.
    if (d->containers.count >= 2 * TABLE_NEST_MAX) {
        // Counts tables that could not be made, so that their end tags are used up in TABLE_End
        // and do not close an outer table. After one refused inner table, the first end tag brings
        // the count back to 0 and the second closes the outer table.
        ++b->tableOverflow;
        return;
    }
    // The records first: a table element never refers to one that is not there.
    const int record = DOC_AddTable(d);
    // A failure is passed down as -1, so the later steps are not tried and one test covers all
    // three.
    const int links = record < 0 ? -1 : DOC_AddTableLinks(d);
    const int32_t table = links < 0 ? -1 : AddPart(b, ELEM_TABLE);
    if (table < 0) {
        ++b->tableOverflow;
        if (g_hooks.reportError)
            g_hooks.reportError(b->window, HTML_TEXT_NO_MEMORY);
        return;
    }
    Element &e = d->elements[table];
    e.tableLinks = links;
    if (IVEC_Push(&d->containers, table) < 0) {
        // Not on the stack, so no end tag could close it; as a blank it is no longer taken for a
        // table.
        e.type = ELEM_BLANK;
        ++b->tableOverflow;
        return;
    }
    d->tableLinks.items[links].tableRecord = record;
    d->tableLinks.items[links].tableElement = table;
    TableRecord &t = d->tables.items[record];
    e.border = BorderOf(border, borderGiven);
    // "frame" keeps the table's own border while TABLE_EndCell strips the cells. "none" clears the
    // table's border as well, and with it what the cells copy.
    if (Is(borderStyle, "all")) {
        t.frameKind = 1;
    } else if (Is(borderStyle, "frame")) {
        t.frameKind = 3;
    } else if (Is(borderStyle, "none")) {
        t.frameKind = 2;
        e.border = 0;
    }
    b->lineStart = 1;
}

void TABLE_End(HtmlBuilder *b)
{
    if (!b || !b->document)
        return;
    if (b->tableOverflow > 0) {
        --b->tableOverflow;  // the end of a table that could not be made
        return;
    }
    const int32_t table = TableForOperation(b);
    if (table < 0)
        return;
    Document *d = b->document;
    const int32_t end = AddPart(b, ELEM_TABLE_END);
    // As with a cell, the table leaves the stack even if its end element is missing.
    IVEC_Pop(&d->containers);
    b->lineStart = 0;
    if (end < 0)
        return;  // the table stays incomplete: layout stops before it
    // The end shares the table's record, so it needs no memory of its own.
    d->elements[end].tableLinks = d->elements[table].tableLinks;
    TableLinks *tl = TABLE_Links(d, table);
    tl->tableEnd = end;
    UnlinkBlanksAfter(d, table);
    UnlinkBlanksBefore(d, end, table);

    TableRecord *t = TABLE_Record(d, table);
    // The cover has one entry for each column reached by some row, so its length is the width of
    // the widest row.
    t->columnCount = t->rowCover.count;
    const int32_t caption = tl->captionCell;
    // A caption needs a column to stand in.
    if (t->columnCount == 0 && caption > 0)
        t->columnCount = 1;
    Extend(&t->columnPositions, t->columnCount);
    Extend(&t->narrowestWidths, t->columnCount);
    Extend(&t->widestWidths, t->columnCount);
    // Turns the index of a row still open into a count: row 1 open means 2 rows. In state 1 the
    // step was already taken and currentRow is the count.
    if (t->rowState != 1)
        ++t->currentRow;
    t->rowCount = t->currentRow < 0 ? 0 : t->currentRow;

    // This table's cells come after its own record.
    const int32_t own = d->elements[table].tableLinks;
    // Cuts row spans at the table's last row: with 3 rows, a cell in row 2 with ROWSPAN 5 has
    // endRow 7 and gets 3. Records of nested tables lie in this range too and are passed over by
    // their owner index.
    for (int32_t i = own + 1; i < d->tableLinks.count; ++i) {
        TableLinks &cell = d->tableLinks.items[i];
        if (cell.tableElement == table && cell.endRow > t->rowCount)
            cell.endRow = t->rowCount;
    }
    if (TableLinks *c = TABLE_Links(d, caption)) {
        c->endColumn = t->columnCount;
        // A negative row marks a bottom caption, which gets a row of its own after the others.
        // With 2 rows it becomes firstRow 2 and endRow 3, and the count rises to 3.
        if (c->firstRow < 0) {
            c->firstRow = t->rowCount;
            c->endRow = t->rowCount + 1;
            ++t->rowCount;
        }
    }
    // Sized after the caption's row was added, or its lower edge would have no entry.
    Extend(&t->rowPositions, t->rowCount);
    Extend(&t->rowHeights, t->rowCount);

    // Layout waits at this table: it can go on now.
    if (d->tableWait && IVEC_IsEmpty(&d->containers))
        Reformat(b);
}

void TABLE_StartRow(HtmlBuilder *b, const char *align, const char *valign)
{
    const int32_t table = TableForOperation(b);
    if (table >= 0)
        RowStart(TABLE_Record(b->document, table), AlignOf(align), VAlignOf(valign));
}

void TABLE_EndRow(HtmlBuilder *b)
{
    const int32_t table = TableForOperation(b);
    if (table < 0)
        return;
    TableRecord *t = TABLE_Record(b->document, table);
    // Steps to the next row at once and drops the row's alignment. State 1 then keeps the next row
    // tag, cell or repeated end tag from stepping again.
    RowStart(t, ELEM_ALIGN_NONE, ELEM_ALIGN_NONE);
    t->rowState = 1;
}

void TABLE_Cell(HtmlBuilder *b, int header, const char *align, const char *valign,
                const char *colspan, const char *rowspan)
{
    const int32_t table = TableForOperation(b);
    if (table < 0)
        return;
    const int32_t cell = TABLE_StartCell(b, table);
    if (cell < 0)
        return;
    Document *d = b->document;
    TableRecord *t = TABLE_Record(d, table);
    TableLinks *links = TABLE_Links(d, cell);
    d->elements[cell].border = d->elements[table].border;
    TABLE_PlaceCell(t, links, colspan, rowspan);
    // Saved before it is overwritten, so TABLE_EndCell can restore it. The cell starts with plain
    // flags, or bold for a header, whatever was in force outside.
    links->cellCharFlags = b->charFlags;
    b->charFlags = header ? ELEM_CHAR_BOLD : 0;
    CloseRun(b);
    const uint8_t v = VAlignOf(valign);
    links->cellVAlign = v != ELEM_ALIGN_NONE           ? v
                        : t->rowVAlign != ELEM_ALIGN_NONE ? t->rowVAlign
                                                          : ELEM_ALIGN_MIDDLE;
    const uint8_t a = AlignOf(align);
    // The cell's own value wins, then the row's, then the default of the cell kind. A header cell
    // without ALIGN in a right-aligned row is set right, not centered.
    links->cellAlign = a != ELEM_ALIGN_NONE           ? a
                       : t->rowAlign != ELEM_ALIGN_NONE ? t->rowAlign
                       : header                         ? ELEM_ALIGN_CENTER
                                                        : ELEM_ALIGN_LEFT;
    ApplyAlignment(b, links->cellAlign);
}

void TABLE_DataCell(HtmlBuilder *b, const char *align, const char *valign, const char *colspan,
                    const char *rowspan)
{
    TABLE_Cell(b, 0, align, valign, colspan, rowspan);
}

void TABLE_HeaderCell(HtmlBuilder *b, const char *align, const char *valign, const char *colspan,
                      const char *rowspan)
{
    TABLE_Cell(b, 1, align, valign, colspan, rowspan);
}

void TABLE_Caption(HtmlBuilder *b, const char *align)
{
    const int32_t table = TableForOperation(b);
    if (table < 0)
        return;
    Document *d = b->document;
    TableRecord *t = TABLE_Record(d, table);
    // A caption that comes after a row has begun is placed at the bottom whatever its ALIGN says,
    // since the rows above already have their numbers.
    const bool bottom = Is(align, "bottom") || t->rowState != 0;
    if (bottom)
        t->rowState = 1;
    RowStart(t, ELEM_ALIGN_CENTER, ELEM_ALIGN_NONE);
    const int32_t cell = TABLE_StartCell(b, table);
    if (cell < 0)
        return;
    t = TABLE_Record(d, table);
    TableLinks *links = TABLE_Links(d, cell);
    d->elements[cell].border = 0;
    if (!bottom) {
        IVEC_Clear(&t->rowCover);
        // Gives the caption one column to stand in. As -1 is not above 0, the first cell of the
        // next row can still take column 0.
        IVEC_Push(&t->rowCover, -1);
    }
    // Kept in every caption cell, so that closing it gives them back.
    links->cellCharFlags = b->charFlags;
    TableLinks *tl = TABLE_Links(d, table);
    // The table already has a caption. A further one becomes a plain cell one column wide in the
    // current row, without bold or alignment.
    if (tl->captionCell != 0) {
        links->firstColumn = 0;
        links->endColumn = 1;
        links->firstRow = t->currentRow;
        links->endRow = t->currentRow + 1;
        return;
    }
    tl->captionCell = cell;
    links->firstColumn = 0;
    links->endColumn = -1;  // the column count, at the table's end
    // -1 and -2 stand in for the rows of a bottom caption until TABLE_End replaces them.
    links->firstRow = bottom ? -1 : t->currentRow;
    links->endRow = bottom ? -2 : t->currentRow + 1;
    b->charFlags = ELEM_CHAR_BOLD;
    CloseRun(b);
    links->cellVAlign = ELEM_ALIGN_NONE;
    const uint8_t a = AlignOf(align);
    // The fallback is the centering passed to RowStart above; it also applies to ALIGN values such
    // as "top" and "bottom", which AlignOf does not know.
    links->cellAlign = a != ELEM_ALIGN_NONE ? a : t->rowAlign;
    ApplyAlignment(b, links->cellAlign);
}

void TABLE_EndCaption(HtmlBuilder *b)
{
    if (!b || !b->document)
        return;
    Document *d = b->document;
    const int32_t cell = Innermost(d);
    if (!IsType(d, cell, ELEM_CELL))
        return;
    const TableLinks *links = TABLE_Links(d, cell);
    const TableLinks *tl = links ? TABLE_Links(d, links->tableElement) : nullptr;
    // Only the table's first caption is closed here. The tag does nothing inside an ordinary cell,
    // and a further caption cell stays open until the next table operation.
    if (tl && tl->captionCell == cell)
        TABLE_EndCell(b);
}

void TABLE_CloseAll(HtmlBuilder *b)
{
    if (!b || !b->document)
        return;
    Document *d = b->document;
    // Cleared first, or TABLE_End would only count it down and close nothing.
    b->tableOverflow = 0;
    for (int32_t guard = d->containers.count + 1; guard > 0 && !IVEC_IsEmpty(&d->containers);
         --guard) {
        const int32_t before = d->containers.count;
        TABLE_End(b);
        // TABLE_End removed nothing, so the entry is dropped by hand; each pass therefore shortens
        // the stack.
        if (d->containers.count >= before)
            IVEC_Pop(&d->containers);  // not a table or cell: nothing to close
    }
}

// ---- The builder's entry points ------------------------------------------------------

void HTML_TableStart(HtmlBuilder *builder, const int *present, const char *const *values)
{
    // Passed apart from the value, so that a BORDER with no value still draws a border.
    const bool given = present && present[HTML_TABLE_BORDER];
    TABLE_Start(builder, given && values ? values[HTML_TABLE_BORDER] : nullptr, given,
                present && values && present[HTML_TABLE_BORDERSTYLE]
                    ? values[HTML_TABLE_BORDERSTYLE]
                    : nullptr);
}

void HTML_TableEnd(HtmlBuilder *builder)
{
    TABLE_End(builder);
}

namespace {

const char *Value(const int *present, const char *const *values, int index)
{
    // Null means the attribute is absent, "" that it came without a value. The span and alignment
    // readers treat both alike.
    return present && values && present[index] ? (values[index] ? values[index] : "") : nullptr;
}

}  // namespace

void HTML_TableRow(HtmlBuilder *builder, const int *present, const char *const *values)
{
    TABLE_StartRow(builder, Value(present, values, HTML_TR_ALIGN),
                   Value(present, values, HTML_TR_VALIGN));
}

void HTML_TableRowEnd(HtmlBuilder *builder)
{
    TABLE_EndRow(builder);
}

void HTML_TableCell(HtmlBuilder *builder, int element, const int *present,
                    const char *const *values)
{
    const char *align = Value(present, values, HTML_TD_ALIGN);
    const char *valign = Value(present, values, HTML_TD_VALIGN);
    const char *colspan = Value(present, values, HTML_TD_COLSPAN);
    const char *rowspan = Value(present, values, HTML_TD_ROWSPAN);
    if (element == HTML_TH)
        TABLE_HeaderCell(builder, align, valign, colspan, rowspan);
    else
        TABLE_DataCell(builder, align, valign, colspan, rowspan);
}

void HTML_TableCellEnd(HtmlBuilder *, int)
{
    // A cell ends at the next cell, row, caption or table end.
}

void HTML_TableCaption(HtmlBuilder *builder, const int *present, const char *const *values)
{
    TABLE_Caption(builder, Value(present, values, HTML_CAPTION_ALIGN));
}

void HTML_TableCaptionEnd(HtmlBuilder *builder)
{
    TABLE_EndCaption(builder);
}

// Section markup leaves the builder's state as it is, so row numbers and row spans run on from one
// section to the next.
void HTML_TableSection(HtmlBuilder *, int, int)
{
}
