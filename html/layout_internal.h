// What the parts of layout share among themselves (layout_line.cpp,
// layout_driver.cpp, layout_align.cpp); nothing outside layout includes it.
#pragma once

#include <climits>
#include <cstdint>

#include "html/document.h"
#include "html/element.h"
#include "html/layout.h"
#include "html/style.h"
#include "html/textpool.h"

namespace layout_internal {

// The routines LAYOUT_SetHooks and LAYOUT_SetViewHooks installed
// (layout_driver.cpp).
extern LayoutHooks g_hooks;
extern LayoutViewHooks g_view;

// The metrics used when a document has no usable sheet (layout_line.cpp).
extern const StyleSheet g_fallbackSheet;

inline int32_t Clamp32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

inline const StyleSheet *SheetOf(const Document *d)
{
    return d->styleSheet ? d->styleSheet : &g_fallbackSheet;
}

// A pixel value of the 72-dpi sheet at the sheet's resolution.
inline int32_t Scale(const Document *d, int32_t value)
{
    return ELEM_Scale(value, SheetOf(d)->resolution);
}

// The one way to an element's picture fields, wherever they are kept.
inline const ImageLinks *ImageOf(const Document *d, int32_t element)
{
    return DOC_ElementImage(d, element);
}

inline ImageInfo *PictureOf(const Document *d, int32_t element)
{
    const ImageLinks *links = ImageOf(d, element);
    return links ? links->image : nullptr;
}

inline bool Valid(const Document *d, int32_t element)
{
    return element >= 0 && element < d->elementCount;
}

inline FontEntry *FontOf(Document *d, int32_t element)
{
    return g_hooks.elementFont ? g_hooks.elementFont(d, &d->elements[element]) : nullptr;
}

// The element's text cut to the pool.
inline void TextOf(const Document *d, int32_t element, int32_t *offset, int32_t *length)
{
    const Element &e = d->elements[element];
    int32_t off = e.textOffset, len = e.textLength;
    if (off < 0 || off > d->pool.length || len < 0)
        off = 0, len = 0;
    if (len > d->pool.length - off)
        len = d->pool.length - off;
    *offset = off;
    *length = len;
}

inline int32_t LineStartOf(const Document *d, const LineState *s)
{
    return Clamp32(static_cast<int64_t>(SheetOf(d)->indentStep) * s->indentLevel + s->leftEdge);
}

// An image that the formatter gives a box on its line (not a float, not
// docked, with a picture record).
inline bool IsInlineImage(const Document *d, int32_t element)
{
    const Element &e = d->elements[element];
    return ELEM_IsImageType(e.type) && !ELEM_IsFloat(e.align) && !ELEM_IsDocked(e.align) &&
           PictureOf(d, element);
}

// The next element of the line's walk; a complete table is stepped over
// whole when `skipTables` (its cells are formatted by the table layout).
inline int32_t NextInLine(const Document *d, int32_t element, bool skipTables)
{
    // Without a table layout the table's parts are ordinary line content.
    // The table end is the next element: a line that ends with it stops there.
    if (skipTables && g_hooks.tableElement && d->elements[element].type == ELEM_TABLE &&
        LAYOUT_TableIsComplete(d, element)) {
        const int32_t links = d->elements[element].tableLinks;
        return d->tableLinks.items[links].tableEnd;
    }
    return d->elements[element].next;
}

// Calls fn(index) for the elements of the state's current line.
template <typename Fn>
void ForLine(const Document *d, const LineState *s, bool skipTables, Fn fn)
{
    int32_t e = s->firstElement;
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        fn(e);
        if (e == s->lastElement)
            return;
        e = NextInLine(d, e, skipTables);
    }
}

inline void MoveBox(Element &e, int32_t dx, int32_t dy)
{
    e.box.left += dx;
    e.box.right += dx;
    e.box.top += dy;
    e.box.bottom += dy;  // the baseline goes with the top
}

inline void SetBox(Element &e, int32_t left, int32_t top, int32_t width, int32_t height)
{
    e.box.left = left;
    e.box.top = top;
    e.box.right = Clamp32(static_cast<int64_t>(left) + width);
    e.box.bottom = Clamp32(static_cast<int64_t>(top) + height);
}

// Joins the split pieces of the text runs from `first` through `last`
// (to the end of the chain when -1), as LAYOUT_RejoinRuns does for the
// whole document (layout_align.cpp).
void RejoinRuns(Document *d, int32_t first, int32_t last);
// Whether the element the builder is still filling is laid out with what
// came before it.  The text after a run's last blank (all of it where lines
// do not wrap) is measured whole, so a long unbroken tail, which would be
// measured again for every block, waits until the run is done.
bool ShownWhileFilled(const Document *d, int32_t element);

// Measuring through the pool's character-set routines (layout_line.cpp).
void Measure(Document *d, FontEntry *font, LineState *s, int32_t offset, int32_t count,
             TextSize *size);
// Measures without letting the text count as the line's first font.
void MeasureQuiet(Document *d, FontEntry *font, LineState *s, int32_t offset, int32_t count,
                  TextSize *size);

// The picture's box size: LAYOUT_ImageSize plus a border on each side.
TextSize ImageBoxSize(Document *d, LineState *s, int32_t element);
// A usable picture (data, not failed) of known size: its box size.
bool KnownPictureBox(Document *d, int32_t element, TextSize *size);

}  // namespace layout_internal
