// Text positions under the mouse, their order, and the selection with its
// repainting.
#include <vector>

#include "core/window.h"
#include "html/style.h"
#include "ui/paint.h"
#include "ui/view.h"

namespace {

bool Valid(const Document *document, int32_t index)
{
    return document && index >= 0 && index < document->elementCount;
}

// The extents of every prefix of a text run, with one measuring call: the
// entry k - 1 is the width of the first k characters.  Empty when the run
// cannot be measured.
std::vector<int> PrefixWidths(BrowserWindow *window, Document *document, Element &e)
{
    std::vector<int> widths;
    const int32_t n = e.textLength;
    // The sum is made in 64 bits so that a large offset cannot wrap round and pass the test; the
    // run has to lie wholly within the text pool.
    if (n <= 0 || e.textOffset < 0 || static_cast<int64_t>(e.textOffset) + n > document->pool.length)
        return widths;
    HWND view = window ? window->view : nullptr;
    // With a null view this is the screen's device context, so text can be measured without a
    // window.
    HDC dc = GetDC(view);
    if (!dc)
        return widths;
    // Saving and restoring the context takes the element's font out again before the context is
    // released.
    const int saved = SaveDC(dc);
    FontEntry *font = FONT_GetElementFont(document, &e);
    if (font && font->handle)
        SelectObject(dc, static_cast<HFONT>(font->handle));
    widths.assign(static_cast<size_t>(n), 0);
    SIZE total = {};
    // With a null fit count the extent limit is ignored, so all n entries are filled. Characters
    // 8, 4 and 8 pixels wide give 8, 12, 20.
    if (!GetTextExtentExPointA(dc, document->pool.data + e.textOffset, n, 0, nullptr,
                               widths.data(), &total))
        widths.clear();
    RestoreDC(dc, saved);
    ReleaseDC(view, dc);
    return widths;
}

// Offset of the character the x distance into the run falls on.
int32_t ForwardOffset(const std::vector<int> &widths, int32_t length, int32_t dx)
{
    // With widths 8, 12, 20 and a distance of 10, the first entry above 10 is 12, so the offset is
    // 1, the second character. A distance past the end, or a run that could not be measured, gives
    // the length.
    for (size_t k = 0; k < widths.size(); ++k) {
        if (widths[k] > dx)
            return static_cast<int32_t>(k);
    }
    return length;
}

// The number of characters that lie wholly left of the x distance.
int32_t BackwardOffset(const std::vector<int> &widths, int32_t dx)
{
    // With widths 8, 12, 20 and a distance of 10, only the first character fits, so the result is
    // 1. An unmeasured run gives 0 here, unlike in ForwardOffset. Counting k down to 1 keeps the
    // unsigned index from wrapping.
    for (size_t k = widths.size(); k >= 1; --k) {
        if (widths[k - 1] <= dx)
            return static_cast<int32_t>(k);
    }
    return 0;
}

// The walk is bounded by the element count, so a damaged chain cannot loop.
template <typename Visit> void Walk(const Document *document, Visit visit)
{
    int32_t steps = 0;
    // Document order is the order of the next links from element 0, not the order of the indexes.
    // The visitor returns false to stop the walk.
    for (int32_t i = document->elementCount > 0 ? 0 : -1;
         Valid(document, i) && steps <= document->elementCount; ++steps) {
        if (!visit(i))
            return;
        i = document->elements[i].next;
    }
}

void Repaint(BrowserWindow *window, TextPosition from, TextPosition to, int highlight)
{
    PAINT_UpdateSelection(window, from, to, highlight);
}

}  // namespace

void GDOC_HitTestForward(BrowserWindow *window, Document *document, POINT point,
                         TextPosition *position)
{
    if (!position)
        return;
    *position = TextPosition{-1, 0};
    if (!document)
        return;
    int32_t candidate = -1;
    bool done = false;
    Walk(document, [&](int32_t i) {
        Element &e = document->elements[i];
        if (e.type != ELEM_TEXT)
            return true;
        // The last text element seen so far. If the point lies beyond all text, its offset 0 is
        // the answer; without any text the element stays -1.
        candidate = i;
        if (e.box.bottom < point.y)
            return true;
        // A point above or to the left of a run snaps to the run's first character. A point to the
        // right of one walks on: for a run at y 10 to 30 ending at x 150, the point 200, 15 lands
        // on the start of the next line's run, whose top lies below 15.
        if (point.y < e.box.top || point.x < e.box.left) {
            *position = TextPosition{i, 0};
            done = true;
            return false;
        }
        if (point.x < e.box.right) {
            std::vector<int> widths = PrefixWidths(window, document, e);
            *position = TextPosition{i, ForwardOffset(widths, e.textLength, point.x - e.box.left)};
            done = true;
            return false;
        }
        return true;
    });
    if (!done)
        *position = TextPosition{candidate, 0};
}

void GDOC_HitTestBackward(BrowserWindow *window, Document *document, POINT point,
                          TextPosition *position)
{
    if (!position)
        return;
    *position = TextPosition{-1, 0};
    if (!document)
        return;
    int32_t candidate = -1;
    bool done = false;
    Walk(document, [&](int32_t i) {
        Element &e = document->elements[i];
        if (e.type != ELEM_TEXT)
            return true;
        // The candidate is the last run passed before the point, above it or to its left. Where
        // GDOC_HitTestForward picks the start of the next run, this one goes back to the
        // candidate's last character.
        if (e.box.bottom < point.y) {
            candidate = i;
            return true;
        }
        if (point.y < e.box.top || point.x < e.box.left) {
            if (candidate >= 0)
                *position = TextPosition{candidate, document->elements[candidate].textLength - 1};
            else
                *position = TextPosition{i, 0};
            done = true;
            return false;
        }
        if (point.x < e.box.right) {
            std::vector<int> widths = PrefixWidths(window, document, e);
            *position = TextPosition{i, BackwardOffset(widths, point.x - e.box.left)};
            done = true;
            return false;
        }
        candidate = i;
        return true;
    });
    if (!done && candidate >= 0)
        *position = TextPosition{candidate, document->elements[candidate].textLength - 1};
}

int GDOC_ComparePositions(const Document *document, TextPosition a, TextPosition b)
{
    if (a.element == b.element) {
        if (a.offset == b.offset)
            return 0;
        return a.offset < b.offset ? -1 : 1;
    }
    // An invalid position sorts after a valid one, and two invalid ones count as equal.
    // GDOC_SetSelection relies on this when there was no selection before.
    if (!Valid(document, a.element))
        return Valid(document, b.element) ? 1 : 0;
    if (!Valid(document, b.element))
        return -1;
    // Walk on from both at once: whichever meets the other first lies
    // before it, and the cost is the distance between them, not the
    // distance from the top of the document.
    int32_t fromA = a.element;
    int32_t fromB = b.element;
    // In the chain 0, 1, 2, 3, 4 with a at 1 and b at 3, the first step reaches 2 and 4, and the
    // second reaches 3 from a, which gives -1. A side that runs off the chain stops while the
    // other goes on. If neither meets the other, the result is 0.
    for (int32_t steps = 0; steps <= document->elementCount && (fromA >= 0 || fromB >= 0); ++steps) {
        if (fromA >= 0) {
            fromA = document->elements[fromA].next;
            if (fromA == b.element)
                return -1;
            if (!Valid(document, fromA))
                fromA = -1;
        }
        if (fromB >= 0) {
            fromB = document->elements[fromB].next;
            if (fromB == a.element)
                return 1;
            if (!Valid(document, fromB))
                fromB = -1;
        }
    }
    return 0;
}

void GDOC_SetSelection(BrowserWindow *window, TextPosition anchor, TextPosition moving, int dx,
                       int dy)
{
    if (!window || !window->document)
        return;
    // The view scrolls first, so that the repainting below works with the new offsets. Scrolling
    // paints at once, so the document is read from the record again afterwards.
    if ((dx || dy) && window->view)
        GDOC_ScrollTo(window->view, window->scrollX + dx, window->scrollY + dy);
    Document *document = window->document;
    if (!document)
        return;
    if (anchor.element < 0 || moving.element < 0) {
        GDOC_ClearSelection(window);
        return;
    }
    const TextPosition s0 = document->selectionStart;
    const TextPosition e0 = document->selectionEnd;
    const int c = GDOC_ComparePositions(document, anchor, moving);
    // A drag may run upwards, but the stored start must not come after the end, so the two are
    // swapped if the anchor is the later one.
    const TextPosition s1 = c > 0 ? moving : anchor;
    const TextPosition e1 = c > 0 ? anchor : moving;

    // The old ends are compared with the new ones so that just the text whose state changes is
    // repainted, which avoids flicker during a drag.
    const int r1 = GDOC_ComparePositions(document, s0, s1);
    const int r2 = GDOC_ComparePositions(document, e0, e1);
    // Store first: the repaint draws from the document's selection.
    document->selectionStart = s1;
    document->selectionEnd = e1;
    if (r1 < 0) {
        if (r2 < 0) {
            // Both ends moved down. Within one run, old 2 to 6 and new 4 to 9 overlap: 2 to 4 is
            // cleared and 6 to 9 highlighted. Old 2 to 4 and new 6 to 9 do not, so each range is
            // painted whole.
            if (GDOC_ComparePositions(document, e0, s1) > 0) {
                Repaint(window, s0, s1, 0);
                Repaint(window, e0, e1, 1);
            } else {
                Repaint(window, s0, e0, 0);
                Repaint(window, s1, e1, 1);
            }
        } else if (r2 == 0) {
            Repaint(window, s0, s1, 0);
        } else {
            // The new range lies inside the old one, so the pieces on both sides of it are
            // cleared.
            Repaint(window, s0, s1, 0);
            Repaint(window, e1, e0, 0);
        }
    } else if (r1 == 0) {
        // The usual downward drag: the start stays and the end moves. If both ends are unchanged,
        // nothing is painted.
        if (r2 > 0)
            Repaint(window, e1, e0, 0);
        else if (r2 < 0)
            Repaint(window, e0, e1, 1);
    } else {
        if (r2 < 0) {
            // The new range encloses the old one, so a single highlighted pass covers both added
            // parts.
            Repaint(window, s1, e1, 1);
        } else if (r2 == 0) {
            Repaint(window, s1, s0, 1);
        } else if (GDOC_ComparePositions(document, s0, e1) < 0) {
            Repaint(window, s1, s0, 1);
            Repaint(window, e1, e0, 0);
        } else {
            // The ranges do not overlap. After GDOC_ClearSelection both old ends hold element -1
            // and sort last, so a first selection also comes here and is highlighted whole.
            Repaint(window, s0, e0, 0);
            Repaint(window, s1, e1, 1);
        }
    }
    // The document keeps which end is the anchor, for the next drag step.
    document->selectionChanged = c <= 0 ? 1 : 0;
}

void GDOC_ClearSelection(BrowserWindow *window)
{
    if (!window || !window->document)
        return;
    Document *document = window->document;
    if (document->selectionStart.element < 0)
        return;
    // The range is copied and the document's ends are cleared before the repaint, which draws from
    // the document's selection.
    const TextPosition start = document->selectionStart;
    const TextPosition end = document->selectionEnd;
    document->selectionStart.element = -1;
    document->selectionEnd.element = -1;
    Repaint(window, start, end, 0);
}

int GDOC_HasSelection(BrowserWindow *window)
{
    const Document *document = window ? window->document : nullptr;
    return document && document->selectionStart.element >= 0 && document->selectionEnd.element >= 0;
}

void GDOC_SelectAll(BrowserWindow *window)
{
    Document *document = window ? window->document : nullptr;
    if (!document || document->elementCount <= 0)
        return;
    // The walk finds the last element of the chain, which need not be the one with the highest
    // index.
    int32_t last = 0;
    Walk(document, [&](int32_t i) {
        last = i;
        return true;
    });
    const Element &e = document->elements[last];
    // The end offset names the last character and not the place after it: a run of 12 characters
    // ends at 11. Elements without text use 0.
    const int32_t offset = e.type == ELEM_TEXT && e.textLength > 0 ? e.textLength - 1 : 0;
    GDOC_SetSelection(window, TextPosition{0, 0}, TextPosition{last, offset}, 0, 0);
}
