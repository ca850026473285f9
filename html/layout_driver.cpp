// The reformat drivers: a window's document laid out incrementally, a
// printing copy laid out whole, and the routines that decide how much of a
// formatted document must be formatted again.
#include <cstring>

#include "core/mem.h"
#include "html/layout.h"
#include "html/layout_internal.h"
#include "html/style.h"

namespace layout_internal {

LayoutHooks g_hooks;
LayoutViewHooks g_view;

}  // namespace layout_internal

using namespace layout_internal;

namespace {

uint32_t g_pass;

}  // namespace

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

namespace {

// What the lines after the last valid one show: their drawn elements'
// places, sizes and text lengths; 0 when nothing there is drawn.
uint32_t TailDigest(const Document *d)
{
    const int32_t first = d->lastValidLine + 1;
    if (first < 0 || first >= d->lineCount)
        return 0;
    uint32_t digest = 0;
    auto mix = [&digest](int32_t value) {
        digest = (digest ^ static_cast<uint32_t>(value)) * 16777619u;
    };
    const int32_t end = d->lines[d->lineCount - 1].lastElement;
    int32_t e = d->lines[first].firstElement;
    for (int32_t steps = 0; Valid(d, e) && steps <= d->elementCount; ++steps) {
        const Element &el = d->elements[e];
        if (el.box.right > el.box.left && el.box.bottom > el.box.top) {
            if (digest == 0)
                digest = 2166136261u;
            mix(e);
            mix(el.type);
            mix(el.box.left);
            mix(el.box.top);
            mix(el.box.right);
            mix(el.box.bottom);
            mix(el.textLength);
        }
        if (e == end)
            break;
        e = el.next;
    }
    return digest;
}

}  // namespace

uint32_t LAYOUT_NextPass()
{
    if (++g_pass == 0)
        g_pass = 1;
    return g_pass;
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
        s->validLine = -1;
        d->lineState = s;
    }

    DocRect view = d->viewRect;
    if (g_view.getViewRect && !g_view.getViewRect(window, &view))
        view = d->viewRect;
    const int32_t oldLast = d->lastValidLine;
    const StyleSheet *sheet = SheetOf(d);
    // Going on from the state saved after the last valid line, or (with no
    // valid line yet) from the top of the same layout.
    const bool goingOn =
        s->keep.laidOut && !s->keep.restart && std::memcmp(&view, &d->viewRect, sizeof view) == 0 &&
        s->validLine == d->lastValidLine && d->lastValidLine < d->lineCount &&
        (d->lastValidLine < 0 || Valid(d, d->lines[d->lastValidLine].lastElement));
    if (!goingOn || d->lastValidLine < 0) {
        // A layout that starts over (another width, other fonts, another
        // picture size) starts from whole runs, as a first layout does:
        // the pieces an earlier width split them into would keep its breaks.
        if (!goingOn) {
            LAYOUT_RejoinRuns(d);
            s->keep.resume.valid = 0;
        }
        d->viewRect = view;
        d->lastValidLine = -1;
        const LayoutKeep keep = s->keep;
        *s = LineState{};
        s->keep = keep;
        s->keep.laidOut = 1;
        s->keep.restart = 0;
        s->leftEdge = sheet->leftMargin;
        s->rightLimit = Clamp32(static_cast<int64_t>(view.right) - view.left - s->leftEdge);
        s->top = sheet->topMargin;
        s->spaceSoFar = LAYOUT_SPACE_AT_TOP;
        s->lastElement = -1;
        d->lineCount = 0;
    }

    s->dc = g_hooks.getDC ? g_hooks.getDC(window) : nullptr;
    d->lineCount = d->lastValidLine + 1;
    int32_t next = 0;
    if (d->lastValidLine >= 0)
        next = d->elements[d->lines[d->lastValidLine].lastElement].next;
    else
        s->rightMode = 0;

    // The element the builder is still filling is laid out too, so that
    // what has arrived shows; its line is the last one, formatted again
    // when more comes (below).  One that waits (a long unbroken tail) is
    // passed over with the end marker's type, and like the end marker
    // starts no line of its own.
    int32_t end = Valid(d, d->lastElement) ? d->lastElement : -1;
    const int8_t endType = end >= 0 ? d->elements[end].type : ELEM_END;
    if (end >= 0 && endType != ELEM_END) {
        if (!d->complete && !d->ended && !ShownWhileFilled(d, end))
            d->elements[end].type = ELEM_END;
        else
            end = -1;
    }
    s->pass = LAYOUT_NextPass();
    LineState saved = *s;
    int32_t formatted = 0;
    while (Valid(d, next) && next != end && formatted <= d->elementCount) {
        if (d->elements[next].type == ELEM_TABLE && !LAYOUT_TableIsComplete(d, next)) {
            d->tableWait = 1;
            break;
        }
        d->tableWait = 0;
        saved = *s;
        s->firstElement = next;
        if (!LAYOUT_FormatNextLine(d, s, 1, 0, 1))
            break;
        ++formatted;
        next = d->elements[s->lastElement].next;
    }

    if (end >= 0)
        d->elements[end].type = endType;
    d->lastValidLine = d->lineCount - 1;
    const int32_t width = s->maxRight, height = s->maxBottom;
    // The last line of a page still loading is formatted again with more
    // of the page; only a line made in this run can be taken back.  A page
    // that stopped early gets no more: its last line stands.
    if (d->complete || d->ended)
        s->keep.resume.valid = 0;  // no line is formatted again: nothing goes on
    // A line that ends with a table's end cannot grow: it stands.
    const bool lastStands = d->lineCount > 0 && Valid(d, d->lines[d->lineCount - 1].lastElement) &&
                            d->elements[d->lines[d->lineCount - 1].lastElement].type == ELEM_TABLE_END;
    if (!d->complete && !d->ended && formatted > 0 && !lastStands) {
        d->lastValidLine = d->lastValidLine > 0 ? d->lastValidLine - 1 : -1;
        void *dc = s->dc;
        const LayoutKeep keep = s->keep;
        *s = saved;
        s->dc = dc;
        s->keep = keep;
    }
    s->validLine = d->lastValidLine;

    if (g_view.moveControls)
        g_view.moveControls(window);
    if (g_hooks.releaseDC)
        g_hooks.releaseDC(window, s->dc);
    s->dc = nullptr;

    d->width = d->lastValidLine >= 0 ? width : 0;
    d->height = d->lastValidLine >= 0 ? height : 0;
    LAYOUT_NormalizePosition(d, &d->selectionStart);
    LAYOUT_NormalizePosition(d, &d->selectionEnd);
    if (g_view.updateScrollBars)
        g_view.updateScrollBars(window);

    // Below the old last valid line: what became valid, and the lines of a
    // page still loading that show before they are trusted.  Those are
    // repainted only when what they show changed, so that a reformat
    // without news does not erase and draw them again.
    DocRect area = view;
    if (oldLast >= 0 && oldLast < d->lineCount) {
        const int32_t scrollY = g_hooks.windowScrollY ? g_hooks.windowScrollY(window) : 0;
        const int32_t top = Clamp32(static_cast<int64_t>(d->lines[oldLast].bottom) - scrollY);
        if (top > area.top)
            area.top = top;
    }
    LayoutKeep &keep = s->keep;
    if (area.top < area.bottom && area.left < area.right) {
        const uint32_t tail = TailDigest(d);
        const bool changed =
            d->lastValidLine != oldLast || keep.tailStale || tail != keep.tailDigest;
        keep.tailDigest = tail;
        keep.tailStale = 0;
        if (changed && g_view.invalidate)
            g_view.invalidate(window, &area);
    } else {
        // Out of sight: the next reformat that shows the tail repaints it.
        keep.tailStale = 1;
    }
}

int32_t LAYOUT_LastShownLine(const Document *d)
{
    if (!d || !d->lines || d->lineCount < 1)
        return -1;
    if (!d->complete && !d->ended)
        return d->lineCount - 1;
    return d->lastValidLine < d->lineCount ? d->lastValidLine : d->lineCount - 1;
}

void LAYOUT_ReformatAll(BrowserWindow *window)
{
    if (!window || !g_hooks.windowDocument)
        return;
    if (Document *d = g_hooks.windowDocument(window)) {
        d->lastValidLine = -1;
        // Also when no line was valid yet: the fonts changed.
        if (d->lineState)
            d->lineState->keep.restart = 1;
    }
    LAYOUT_Reformat(window);
}

void LAYOUT_FormatInRect(Document *d, const DocRect *rect, void *dc)
{
    if (!d || !rect || !d->elements)
        return;
    const StyleSheet *sheet = SheetOf(d);
    LineState s = {};
    s.leftEdge = Clamp32(static_cast<int64_t>(rect->left) + sheet->leftMargin);
    s.rightLimit = Clamp32(static_cast<int64_t>(rect->right) - sheet->leftMargin);
    s.top = Clamp32(static_cast<int64_t>(rect->top) + sheet->topMargin);
    s.spaceSoFar = LAYOUT_SPACE_AT_TOP;
    s.lastElement = -1;
    s.validLine = -1;
    s.pass = LAYOUT_NextPass();
    d->lineCount = 0;
    const bool borrowed = !dc;
    s.dc = dc ? dc : g_hooks.getDC ? g_hooks.getDC(nullptr) : nullptr;

    int32_t next = d->elementCount > 0 ? 0 : -1;
    for (int32_t lines = 0; Valid(d, next) && lines <= d->elementCount; ++lines) {
        // A table whose end never came cannot be laid out: the page ends there.
        if (d->elements[next].type == ELEM_TABLE && !LAYOUT_TableIsComplete(d, next))
            break;
        s.firstElement = next;
        if (!LAYOUT_FormatNextLine(d, &s, 1, 1, 1))
            break;
        next = d->elements[s.lastElement].next;
    }

    d->lastValidLine = d->lineCount - 1;
    if (borrowed && g_hooks.releaseDC)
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
                // A line that stopped for more data is formatted again whole.
                if (d->lineState)
                    d->lineState->keep.resume.valid = 0;
                const int32_t before = line > 0 ? line - 1 : -1;
                if (before < d->lastValidLine)
                    d->lastValidLine = before;
                return 1;
            }
        }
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
            if (address && length >= 0 && length <= d->pool.length - el.anchorOffset &&
                g_hooks.isAnchorVisited(address, static_cast<size_t>(length), el.flags))
                el.flags |= ELEM_FLAG_VISITED;
        }
        e = el.next;
    }
}

int LAYOUT_GrowLines(Document *d)
{
    if (d->lines && d->lineCount < d->lineCapacity)
        return 1;
    const int64_t capacity = d->lines ? d->lineCapacity : 0;
    const int64_t wanted[2] = {capacity > 0 ? capacity * 2 : 20, capacity + 5};
    for (int64_t next : wanted) {
        if (next > INT32_MAX || static_cast<uint64_t>(next) > SIZE_MAX / sizeof(LineRecord))
            continue;
        void *block = MEM_GrowArea(d->lines, static_cast<size_t>(next) * sizeof(LineRecord));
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

int LAYOUT_TableIsComplete(const Document *d, int32_t element)
{
    if (!d || !d->elements || !Valid(d, element) || d->elements[element].type != ELEM_TABLE)
        return 0;
    const int32_t links = d->elements[element].tableLinks;
    if (links < 0 || links >= d->tableLinks.count || !d->tableLinks.items)
        return 0;
    const int32_t end = d->tableLinks.items[links].tableEnd;
    return end > element && Valid(d, end) && d->elements[end].type == ELEM_TABLE_END ? 1 : 0;
}

void LAYOUT_NormalizePosition(const Document *d, TextPosition *position)
{
    if (!d || !d->elements || !position || !Valid(d, position->element))
        return;
    int32_t e = position->element;
    for (int32_t steps = 0; steps <= d->elementCount; ++steps) {
        const Element &el = d->elements[e];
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
        position->offset -= el.textLength;
        position->element = n;
        e = n;
    }
}

