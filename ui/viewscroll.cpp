// The HTML view's geometry, its scroll bars and scrolling.
//
// Scroll offsets are pixels of the document left of and above the client
// area.  Vertically the bar counts in units of the document's scroll unit,
// so that documents taller than 32767 pixels still fit the 16-bit bar.
#include <cstdint>

#include "core/window.h"
#include "html/style.h"
#include "ui/toolbar.h"
#include "ui/view.h"

namespace {

int WindowsMajor()
{
    // The low byte of GetVersion's low word is the major version. It is read once and kept. From 4
    // on, the code here uses SCROLLINFO with a page size; below that, a plain range and position.
    static const int major = static_cast<int>(LOBYTE(LOWORD(GetVersion())));
    return major;
}

// The value is 64 bits wide so that callers can add or multiply 32-bit numbers first without
// overflow; the limits bring the result back into 32 bits.
int32_t Clamp(int64_t value, int32_t low, int32_t high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return static_cast<int32_t>(value);
}

int32_t Unit(const Document *document)
{
    // The unit is used as a divisor, so a document whose unit has not been worked out yet counts
    // as 1 and not as 0.
    return document->scrollUnit > 0 ? document->scrollUnit : 1;
}

// The thumb's place.  The scroll message carries only 16 bits of it, too
// few for a line wider than 32767 pixels; while the thumb is dragged the
// bar keeps all 32, and they are taken when their low half is the
// message's.
int ThumbPosition(HWND view, bool vertical, int thumb)
{
    if (WindowsMajor() < 4)
        return thumb;
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS;
    // With the thumb at 70000 the message carries 70000 - 65536 = 4464. The tracked place has the
    // same low half, so 70000 is returned. Both sides are masked, so a sign-extended thumb
    // compares equally well. If the halves differ, the message's value is used.
    if (!GetScrollInfo(view, vertical ? SB_VERT : SB_HORZ, &info)
        || (info.nTrackPos & 0xffff) != (thumb & 0xffff))
        return thumb;
    return info.nTrackPos;
}

void ScrollByCode(HWND view, int code, int thumb, bool vertical)
{
    BrowserWindow *window = GDOC_GetRecord(view);
    if (!window || !window->document)
        return;
    Document *document = window->document;
    GDOC_CloseDropDown();

    RECT client;
    GetClientRect(view, &client);
    const int span = (vertical ? client.bottom - client.top : client.right - client.left) + 1;
    const int line = span >> 3;
    const int page = span - line;
    const int32_t unit = vertical ? Unit(document) : 1;
    const int32_t maximum = vertical ? document->scrollMaxY : document->scrollMaxX;
    // A reference, so that the assignment below writes the record's own scrollY or scrollX.
    int &offset = vertical ? window->scrollY : window->scrollX;
    const int old = offset;

    int64_t wanted;
    switch (code) {
    case SB_LINEUP: wanted = static_cast<int64_t>(old) - line; break;
    case SB_LINEDOWN: wanted = static_cast<int64_t>(old) + line; break;
    case SB_PAGEUP: wanted = static_cast<int64_t>(old) - page; break;
    case SB_PAGEDOWN: wanted = static_cast<int64_t>(old) + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The vertical thumb counts in scroll units: at unit 3, thumb 100 means pixel 300.
        // Horizontally the unit is 1.
        wanted = static_cast<int64_t>(ThumbPosition(view, vertical, thumb)) * unit;
        break;
    case SB_TOP: wanted = 0; break;
    case SB_BOTTOM: wanted = maximum; break;
    // Other codes, such as SB_ENDSCROLL, move nothing.
    default: return;
    }
    const int32_t now = Clamp(wanted, 0, maximum > 0 ? maximum : 0);
    if (now == old)
        return;
    // The offset must be stored before UpdateWindow, which paints at once: a paint that reads the
    // old offset would draw the uncovered strip from the wrong place.
    offset = now;
    SetScrollPos(view, vertical ? SB_VERT : SB_HORZ, now / unit, TRUE);
    // Scrolling down from 100 to 150 gives -50, which moves the picture up. With a null rectangle
    // ScrollWindow shifts the child windows too, so the form controls need no separate move here.
    const int delta = old - now;
    ScrollWindow(view, vertical ? 0 : delta, vertical ? delta : 0, nullptr, nullptr);
    UpdateWindow(view);
}

}  // namespace

RECT GDOC_GetViewArea(HWND frame)
{
    RECT area = {};
    if (!frame)
        return area;
    GetClientRect(frame, &area);
    BrowserWindow *window = GDOC_GetRecord(frame);
    // A frame without a record keeps its whole client area.
    if (window) {
        area.top += window->toolbarHeight;
        area.bottom -= window->statusBarHeight;
    }
    // In a very low frame the bars can overlap: client height 50, toolbar 60 and status bar 20
    // give top 60 and bottom 30. The area then becomes empty at 60 and its height does not turn
    // negative.
    if (area.bottom < area.top)
        area.bottom = area.top;
    return area;
}

void GDOC_GetViewRect(BrowserWindow *window, RECT *rect)
{
    if (!rect)
        return;
    *rect = RECT{};
    if (!window || !window->view)
        return;
    // Measured from the window's outer size and not its client area, so the result does not change
    // when a scroll bar appears or goes. An outer size of 640 by 400 with a metric of 16 gives 0,
    // 0, 624, 400; nothing is taken off the height.
    RECT outer;
    GetWindowRect(window->view, &outer);
    rect->right = outer.right - outer.left - GetSystemMetrics(SM_CXHSCROLL);
    rect->bottom = outer.bottom - outer.top;
    if (rect->right < 0)
        rect->right = 0;
}

void GDOC_ResizeView(HWND frame)
{
    BrowserWindow *window = GDOC_GetRecord(frame);
    if (!window || !window->view)
        return;
    RECT area = GDOC_GetViewArea(frame);
    RECT now;
    GetWindowRect(window->view, &now);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // The flag has to be set before MoveWindow, which with TRUE repaints during the call; set
    // later, that paint would miss it.
    if (width != now.right - now.left) {
        // A new width needs a new layout; the next paint makes it.
        window->reformatPending = 1;
        InvalidateRect(window->view, nullptr, TRUE);
        MoveWindow(window->view, area.left, area.top, width, height, TRUE);
        return;
    }
    WIN_MoveIfChanged(window->view, area.left, area.top, width, height);
    // With the width unchanged the layout still holds, and only the visible height differs. The
    // rectangle must be stored before GDOC_UpdateScrollBars, which works out its limits from it.
    if (window->document) {
        RECT rect;
        GDOC_GetViewRect(window, &rect);
        window->document->viewRect = DocRect{rect.left, rect.top, rect.right, rect.bottom};
    }
    GDOC_UpdateScrollBars(window);
}

void GDOC_SetScrollRange(HWND window, int bar, int minimum, int maximum, int page, BOOL redraw)
{
    if (WindowsMajor() >= 4) {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE;
        info.nMin = minimum;
        info.nMax = maximum;
        // The page size exists only in SCROLLINFO; the older branch drops it. A negative page
        // would become huge as a UINT, so it counts as 0.
        info.nPage = page > 0 ? static_cast<UINT>(page) : 0;
        SetScrollInfo(window, bar, &info, redraw);
    } else {
        SetScrollRange(window, bar, minimum, maximum, redraw);
    }
}

namespace {

// While a page loads its bars are set at most this often: redrawing them
// after every block of the page was most of the load's time.
constexpr UINT kBarsInterval = 120;  // ms
constexpr UINT_PTR kBarsTimer = 0x5b41;

// Views with a bar update due; the time it was armed tells a stale entry
// (its view gone with its timer) from a live one.
struct DueBars {
    HWND view;
    DWORD armedAt;
};
// A null view marks a free slot, and static storage starts out zeroed, so all slots are free at
// first.
DueBars g_due[16];

// Called with null, this finds a free slot. A null result then means that the table is full, and
// DeferBars has the bars set at once.
DueBars *FindDue(HWND view)
{
    for (DueBars &d : g_due)
        if (d.view == view)
            return &d;
    return nullptr;
}

// One call per bar, none when the bar already shows it.
void SetBar(HWND view, int bar, int maximum, int page, int position)
{
    SCROLLINFO now = {};
    now.cbSize = sizeof now;
    now.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    const UINT wantedPage = page > 0 ? static_cast<UINT>(page) : 0;
    // If the bar cannot be read, the test fails and the bar is set anyway.
    if (GetScrollInfo(view, bar, &now) && now.nMin == 0 && now.nMax == maximum
        && now.nPage == wantedPage && now.nPos == position)
        return;
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = maximum;
    info.nPage = wantedPage;
    info.nPos = position;
    SetScrollInfo(view, bar, &info, TRUE);
}

void ApplyBars(BrowserWindow *window)
{
    const Document *document = window->document;
    HWND view = window->view;
    const DocRect &r = document->viewRect;
    const int32_t height = r.bottom - r.top;
    const int32_t width = r.right - r.left;
    const int32_t unit = Unit(document);
    // The margin and the basis below must be worked out as in GDOC_UpdateScrollBars, which derived
    // the scroll unit from the same numbers; otherwise the range could outgrow the 16-bit bar.
    const int32_t margin = document->styleSheet ? document->styleSheet->topMargin : 20;
    if (WindowsMajor() >= 4) {
        const int64_t total = static_cast<int64_t>(document->height) + margin;
        const int32_t basis = document->height > 0 ? Clamp(total, 0, INT32_MAX) : 0;
        // The range here is the full height, because a bar with a page stops about one page before
        // its end. Height 1000, margin 20 and a view of 400 give range 0 to 1020 with page 400,
        // while the farthest offset is 620.
        SetBar(view, SB_VERT, basis / unit, height / unit, window->scrollY / unit);
        SetBar(view, SB_HORZ, document->width, width, window->scrollX);
    } else {
        // Without a page, the range ends at the farthest offset itself. The range is set without
        // redrawing and the position with it, so that a bar is drawn once.
        SetScrollRange(view, SB_VERT, 0, document->scrollMaxY / unit, FALSE);
        SetScrollPos(view, SB_VERT, window->scrollY / unit, TRUE);
        SetScrollRange(view, SB_HORZ, 0, document->scrollMaxX, FALSE);
        SetScrollPos(view, SB_HORZ, window->scrollX, TRUE);
    }
}

void CALLBACK BarsDue(HWND view, UINT, UINT_PTR id, DWORD)
{
    // A timer repeats until it is killed, so killing it first makes this a single shot. The slot
    // is freed even if the record has gone.
    KillTimer(view, id);
    if (DueBars *d = FindDue(view))
        *d = DueBars{};
    BrowserWindow *window = GDOC_GetRecord(view);
    if (window && window->view == view && window->document)
        ApplyBars(window);
}

// 1 when the bars are left to the timer: the page is still loading.
bool DeferBars(BrowserWindow *window)
{
    const Document *document = window->document;
    HWND view = window->view;
    DueBars *due = FindDue(view);
    // Once loading has finished, a pending update is cancelled and the caller sets the final bars
    // immediately.
    if (document->complete || document->ended) {
        if (due) {
            KillTimer(view, kBarsTimer);
            *due = DueBars{};
        }
        return false;
    }
    const DWORD now = GetTickCount();
    // The running timer is not restarted, so a steady stream of updates cannot put the bars off
    // for ever. Armed at tick 1000, an entry covers updates up to tick 1479; from 1480 it counts
    // as stale and is armed anew. The unsigned difference also holds when the tick count wraps.
    if (due && now - due->armedAt < 4 * kBarsInterval)
        return true;
    if (!due)
        due = FindDue(nullptr);
    if (!due || !SetTimer(view, kBarsTimer, kBarsInterval, BarsDue))
        return false;  // no timer: the bars are set now
    *due = DueBars{view, now};
    return true;
}

}  // namespace

void GDOC_UpdateScrollBars(BrowserWindow *window)
{
    if (!window || !window->view || !window->document)
        return;
    Document *document = window->document;
    const DocRect &r = document->viewRect;
    const int32_t height = r.bottom - r.top;
    const int32_t width = r.right - r.left;
    const int32_t margin = document->styleSheet ? document->styleSheet->topMargin : 20;
    const bool modern = WindowsMajor() >= 4;

    const int64_t total = static_cast<int64_t>(document->height) + margin;
    // The farthest offset puts the end of the document, margin included, at the bottom of the
    // view: 1000 + 20 - 400 = 620. A document shorter than the view gives 0.
    const int32_t maxY = Clamp(total - height, 0, INT32_MAX);
    const int32_t basis =
        modern ? (document->height > 0 ? Clamp(total, 0, INT32_MAX) : 0) : maxY;
    // Division rounded up, so that basis / unit stays within 32767. A basis of 100000 gives 132766
    // / 32767 = 4, and the bar then runs to 25000. A basis of 0 gives 0, which is raised to 1.
    int32_t unit = static_cast<int32_t>((static_cast<int64_t>(basis) + 32766) / 32767);
    if (unit == 0)
        unit = 1;
    document->scrollUnit = unit;
    document->scrollMaxY = maxY;
    // A document that has become shorter may leave the old offset past its end, so it is pulled
    // back here, as is the horizontal one below.
    window->scrollY = Clamp(window->scrollY, 0, maxY);

    const int32_t maxX = Clamp(static_cast<int64_t>(document->width) - width, 0, INT32_MAX);
    document->scrollMaxX = maxX;
    window->scrollX = Clamp(window->scrollX, 0, maxX);

    // The limits and offsets above are already stored, so scrolling works with current values even
    // while the drawing of the bars waits for the timer.
    if (!DeferBars(window))
        ApplyBars(window);
    GDOC_MoveControls(window);
}

int GDOC_ScrollToElement(BrowserWindow *window, int32_t element)
{
    if (!window || !window->document)
        return 0;
    Document *document = window->document;
    int result = 0;
    // The result is 1 only if the element's top can reach the top of the view. With a limit of
    // 620, top 500 scrolls there and gives 1, while top 900 stops at 620 and gives 0. A bad index
    // or a document without vertical range also gives 0.
    if (document->scrollMaxY != 0 && element >= 0 && element < document->elementCount) {
        // Element 0 means the very top of the document, wherever its box begins.
        int32_t target = element == 0 ? 0 : document->elements[element].box.top;
        if (document->scrollMaxY < target) {
            target = document->scrollMaxY;
        } else {
            result = 1;
        }
        if (target < 0)
            target = 0;
        if (target != window->scrollY || window->scrollX != 0) {
            window->scrollY = target;
            window->scrollX = 0;
            if (window->view) {
                SetScrollPos(window->view, SB_VERT, target / Unit(document), TRUE);
                SetScrollPos(window->view, SB_HORZ, 0, TRUE);
            }
            // No ScrollWindow call shifts the child windows here, so the controls are placed anew
            // and the whole view is repainted below.
            GDOC_MoveControls(window);
        }
    }
    GDOC_InvalidateAll(window);
    return result;
}

// The focus may be a combo box's own edit (the URL bar): the combo is the
// focus or one of its parents.
void GDOC_CloseDropDown()
{
    // Without a focus window the loop does not run. The class name is compared without regard to
    // case, since Windows itself spells it ComboBox.
    for (HWND w = GetFocus(); w; w = GetParent(w)) {
        char name[32];
        if (GetClassNameA(w, name, sizeof name) > 0 && lstrcmpiA(name, "COMBOBOX") == 0) {
            SendMessageA(w, CB_SHOWDROPDOWN, FALSE, 0);
            return;
        }
    }
}

void GDOC_OnVScroll(HWND view, int code, int thumb)
{
    ScrollByCode(view, code, thumb, true);
}

void GDOC_OnHScroll(HWND view, int code, int thumb)
{
    ScrollByCode(view, code, thumb, false);
}

void GDOC_ScrollTo(HWND view, int x, int y)
{
    BrowserWindow *window = GDOC_GetRecord(view);
    if (!window || !window->document)
        return;
    if (x == window->scrollX && y == window->scrollY)
        return;
    Document *document = window->document;
    const int32_t newX = Clamp(x, 0, document->scrollMaxX > 0 ? document->scrollMaxX : 0);
    const int32_t newY = Clamp(y, 0, document->scrollMaxY > 0 ? document->scrollMaxY : 0);
    const int dx = window->scrollX - newX;
    const int dy = window->scrollY - newY;
    if (dx == 0 && dy == 0)
        return;
    // The scroll only marks the uncovered strips as invalid. They are painted by UpdateWindow at
    // the end, so both offsets must be stored before that call.
    ScrollWindow(view, dx, dy, nullptr, nullptr);
    if (dx)
        SetScrollPos(view, SB_HORZ, newX, TRUE);
    if (dy)
        SetScrollPos(view, SB_VERT, newY / Unit(document), TRUE);
    window->scrollX = newX;
    window->scrollY = newY;
    UpdateWindow(view);
}

void GDOC_InvalidateAll(BrowserWindow *window)
{
    if (!window)
        return;
    // A NULL window handle would invalidate every window on the screen.
    if (window->view)
        InvalidateRect(window->view, nullptr, TRUE);
    // This runs even without a view, since the window's other bars do not depend on it.
    GDOC_RefreshBars(window);
}

void GDOC_InvalidateRect(BrowserWindow *window, const RECT *rect)
{
    if (window && window->view)
        InvalidateRect(window->view, rect, TRUE);
}

void GDOC_RefreshBars(BrowserWindow *window)
{
    if (!window)
        return;
    TBAR_RefreshBars(window);
    if (GDOC_GetHooks()->nudgeCursor)
        GDOC_GetHooks()->nudgeCursor(window);
}
