// The table builder: TABLE, TR, TD, TH and CAPTION into the flat element
// array.  A table is a table element, cells each followed by their content
// and a cell-end element, and a table-end element; every cell is placed on
// the table's grid of columns and rows (spans included) while the page
// arrives.  The builder's HTML_Table* entry points (html/builder.h) call
// these.
//
// This part needs no Win32.
#pragma once

#include <cstdint>

#include "html/builder.h"
#include "html/document.h"

constexpr int32_t TABLE_SPAN_MAX = 1000;  // largest COLSPAN and ROWSPAN taken
// Tables open inside one another at most; a deeper one is not made (its
// cells go to the table around it), so that laying the cells out, one
// level inside the other, stays within the stack.
constexpr int32_t TABLE_NEST_MAX = 32;

// The TableLinks of a table, table-end or cell element; NULL for any other
// element or a broken index.  Valid until the next record is added.
TableLinks *TABLE_Links(Document *document, int32_t element);
const TableLinks *TABLE_Links(const Document *document, int32_t element);
// The TableRecord of a TABLE element; NULL when none.
TableRecord *TABLE_Record(Document *document, int32_t element);
const TableRecord *TABLE_Record(const Document *document, int32_t element);

// Inside a table but outside every cell.
int TABLE_OutsideCell(const Document *document);

void TABLE_Start(HtmlBuilder *builder, const char *border, int borderGiven, const char *borderStyle);
void TABLE_End(HtmlBuilder *builder);
void TABLE_StartRow(HtmlBuilder *builder, const char *align, const char *valign);
void TABLE_EndRow(HtmlBuilder *builder);
// TD (header 0) or TH (header 1); NULL texts for absent attributes.
void TABLE_Cell(HtmlBuilder *builder, int header, const char *align, const char *valign,
                const char *colspan, const char *rowspan);
// TD and TH: TABLE_Cell with header 0 and 1.
void TABLE_DataCell(HtmlBuilder *builder, const char *align, const char *valign,
                    const char *colspan, const char *rowspan);
void TABLE_HeaderCell(HtmlBuilder *builder, const char *align, const char *valign,
                      const char *colspan, const char *rowspan);
void TABLE_Caption(HtmlBuilder *builder, const char *align);
void TABLE_EndCaption(HtmlBuilder *builder);
// Closes every table still open (the end or abort of the page).
void TABLE_CloseAll(HtmlBuilder *builder);
