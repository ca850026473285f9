// The mouse in the HTML view: links and image maps followed by a click,
// text selected by dragging (the view scrolls while the pointer is outside),
// hover help in the status bar, and the context menu.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/window.h"
#include "html/formcontrol.h"
#include "html/layout.h"
#include "net/request.h"
#include "ui/nav.h"
#include "ui/view.h"

namespace {

// One mouse: only one view holds the capture at a time.
struct MouseState {
    int buttonDown;
    int captured;
    // Set once the pointer has moved far enough from the press. It stays set after the capture
    // ends, because the button-up handler reads it to tell a drag from a click, and the next press
    // clears it.
    int dragStarted;
    // Client coordinates of the press, so the scroll offsets must be added before it is compared
    // with element boxes.
    POINT down;
    // Client coordinates of the latest move, which the drag timer replays while the pointer rests
    // outside the view.
    POINT last;
};
MouseState g_mouse;

// Picture state bits that mean "not here yet" for a click and for the menu.
constexpr uint32_t kAbsentForClick = 0x7;
// The two masks differ on purpose of use: a picture whose only set bit is 0x2 is still absent for
// a click but present for the menu, while one with only 0x200 set is the reverse.
constexpr uint32_t kAbsentForMenu = 0x205;

bool Valid(const Document *document, int32_t index)
{
    return document && index >= 0 && index < document->elementCount;
}

// The right and bottom edges are outside, so two boxes that share an edge never both claim a
// point, and an empty box contains nothing.
bool Contains(const DocRect &box, POINT p)
{
    return p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom;
}

int Level(BrowserWindow *window)
{
    return PROG_GetLevel(window);
}

void Beep()
{
    MessageBeep(MB_ICONWARNING);
}

void StatusText(BrowserWindow *window, const char *text)
{
    if (GDOC_GetHooks()->setStatusText)
        GDOC_GetHooks()->setStatusText(window, text);
}

// A missing image record, an unset picture hook and a hook that returns 0 all count as absent, so
// callers need no checks of their own before asking.
bool PicturePresent(const Document *document, int32_t element, uint32_t absentBits)
{
    const ImageInfo *image = DOC_ImageOf(document, element);
    const ViewHooks *hooks = GDOC_GetHooks();
    PaintPicture picture = {};
    if (!image || !hooks->picture || !hooks->picture(image, &picture))
        return false;
    return (picture.flags & absentBits) == 0;
}


std::string Href(const Document *document, int32_t element)
{
    const Element &e = document->elements[element];
    return GDOC_PoolText(document, e.anchorOffset, e.anchorLength);
}

// The point inside an image, less its border.
POINT ImagePoint(const Element &e, POINT p)
{
    // With a box starting at 100 and a border of 2, a document x of 150 gives 48. A point on the
    // left or top border gives a negative value.
    return POINT{p.x - e.box.left - e.border, p.y - e.box.top - e.border};
}

// The elements that may lie under a document point, in document order:
// those of the lines at that height (found by halving, as painting does),
// then the floating images.  Without lines every element is a candidate.
template <typename Visit> void ElementsAt(const Document *document, POINT p, Visit visit)
{
    // The visitor returns false to end the whole walk, floating images included. The line search
    // only narrows the candidates, so each visitor must still test the element's box itself. Both
    // searches rely on line tops and bottoms growing with the line index.
    const int32_t limit = document->elementCount;
    const int32_t lastValid = LAYOUT_LastShownLine(document);
    if (lastValid < 0) {
        // The step count bounds the walk, so a chain of next indices that loops back on itself
        // still ends.
        int32_t steps = 0;
        for (int32_t i = limit > 0 ? 0 : -1; Valid(document, i) && steps++ <= limit;
             i = document->elements[i].next) {
            if (!visit(i))
                return;
        }
        return;
    }
    int32_t low = 0, high = lastValid;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (document->lines[middle].bottom < p.y)
            low = middle + 1;
        else
            high = middle;
    }
    const int32_t firstLine = low;
    high = lastValid;
    while (low < high) {
        // Rounded up, because this search moves low to the middle itself: rounded down, two
        // remaining lines would give low again and the loop would not end.
        const int32_t middle = low + (high - low + 1) / 2;
        if (document->lines[middle].top > p.y)
            high = middle - 1;
        else
            low = middle;
    }
    const int32_t first = document->lines[firstLine].firstElement;
    const int32_t last = document->lines[low].lastElement;
    int32_t steps = 0;
    for (int32_t i = Valid(document, first) ? first : -1; Valid(document, i) && steps++ <= limit;
         i = document->elements[i].next) {
        // A visitor that stops here also skips the floats, so an element in the lines wins over a
        // floating image at the same point.
        if (!visit(i))
            return;
        if (i == last)
            break;
    }
    int floats = 0;
    for (const FloatNode *node = document->floats; node && floats++ <= limit; node = node->next) {
        if (Valid(document, node->element) && !visit(node->element))
            return;
    }
}

POINT DocumentPoint(const BrowserWindow *window, int x, int y)
{
    return POINT{x + window->scrollX, y + window->scrollY};
}

// Opens the link as the click asked: Shift a new window, Ctrl a download,
// else in this window; the document URL goes as the referrer.
void FollowLink(BrowserWindow *window, std::string link)
{
    // The scope object has to outlive the calls below, since the referrer is only a reference to
    // its string.
    const ReferrerScope scope(window);
    const std::string &referrer = scope.url;
    // Shift is tested first and so wins when both keys are held.
    if (GetKeyState(VK_SHIFT) < 0) {
        // A bare fragment such as "#top" means a place in the current document, so it is joined to
        // that document's URL before another window gets it.
        if (!link.empty() && link[0] == '#')
            link = referrer + link;
        GDOC_OpenInNewWindow(link.c_str(), referrer.c_str(), 0, 0, 0, nullptr, nullptr);
    } else if (GetKeyState(VK_CONTROL) < 0) {
        if (GDOC_GetHooks()->downloadUrl)
            GDOC_GetHooks()->downloadUrl(window, link.c_str(), referrer.c_str());
    } else {
        NAV_OpenURL(window, link.c_str(), 1, 0, 0, 0, nullptr, referrer.c_str());
    }
}

// A click on a linked element; true when one was taken.
bool ClickElement(BrowserWindow *window, POINT p)
{
    // True means the click was used up, even if nothing was opened, for instance when it missed
    // every area of a map. The caller clears the selection only on false.
    Document *document = window->document;
    int32_t hit = -1;
    ElementsAt(document, p, [&](int32_t i) {
        const Element &e = document->elements[i];
        if ((e.flags & (ELEM_FLAG_ANCHOR | ELEM_FLAG_ISMAP | ELEM_FLAG_USEMAP)) &&
            Contains(e.box, p)) {
            hit = i;
            return false;
        }
        return true;
    });
    // The first match in walking order decides; later elements under the same point are not looked
    // at.
    if (hit < 0)
        return false;
    const Element &e = document->elements[hit];
    if (e.type == ELEM_INPUT_IMAGE) {
        // The submit hook gets the point in document coordinates, not relative to the image as the
        // map cases below do.
        if (GDOC_GetHooks()->submitForm)
            GDOC_GetHooks()->submitForm(window, hit, &p);
        return true;
    }
    std::string link = Href(document, hit);
    const POINT inside = ImagePoint(e, p);
    // Tested before ISMAP, so an element with both flags uses its own map and no coordinates are
    // appended. The area found replaces the element's HREF.
    if (e.flags & ELEM_FLAG_USEMAP) {
        if (!PicturePresent(document, hit, kAbsentForClick)) {
            ERR_Report(window, GDOC_TEXT_MAP_NOT_LOADED, nullptr, nullptr);
            return true;
        }
        const ImageLinks *links = DOC_ElementImage(document, hit);
        const char *area = links && GDOC_GetHooks()->mapHitTest
                               ? GDOC_GetHooks()->mapHitTest(links->imageMap, inside.x, inside.y)
                               : nullptr;
        if (!area)
            return true;
        link = area;
    } else if (e.flags & ELEM_FLAG_ISMAP) {
        if (!PicturePresent(document, hit, kAbsentForClick)) {
            ERR_Report(window, GDOC_TEXT_MAP_NOT_LOADED, nullptr, nullptr);
            return true;
        }
        // Appended whole: a long HREF must not lose the point.
        char point[32];
        // A click 48 across and 20 down appends "?48,20". Two 32-bit numbers with signs, the two
        // punctuation marks and the terminator need 25 bytes at most, so the buffer cannot cut
        // them.
        std::snprintf(point, sizeof point, "?%ld,%ld", static_cast<long>(inside.x),
                      static_cast<long>(inside.y));
        link += point;
    }
    FollowLink(window, link);
    return true;
}

// Turning the link cursor off acts only if this window had turned it on, so moves over plain
// content do not keep resetting the cursor.
void SetLinkCursor(BrowserWindow *window, bool on)
{
    if (on) {
        SetCursor(GDOC_LinkCursor());
        window->linkCursor = 1;
    } else if (window->linkCursor) {
        SetCursor(GDOC_ArrowCursor());
        window->linkCursor = 0;
    }
}

void Hover(HWND view, BrowserWindow *window, POINT p)
{
    // Looks for the first link or map under the point and records it in hoverElement, so that
    // resting on a link does not rewrite the status bar at each move. If the walk finds neither,
    // the code after it restores the arrow, clears the text and sets hoverElement back to -1.
    Document *document = window->document;
    bool stop = false;
    ElementsAt(document, p, [&](int32_t i) {
        const Element &e = document->elements[i];
        if (!Contains(e.box, p))
            return true;
        // Maps skip the unchanged-element test below, because the target can change while the
        // pointer stays within one image.
        if (e.flags & ELEM_FLAG_USEMAP) {
            document->hoverElement = i;
            std::string text;
            if (!PicturePresent(document, i, kAbsentForClick)) {
                text = RES_GetString(GDOC_TEXT_LINK_MAP);
            } else {
                const ImageLinks *links = DOC_ElementImage(document, i);
                const POINT inside = ImagePoint(e, p);
                const char *area = links && GDOC_GetHooks()->mapHitTest
                                       ? GDOC_GetHooks()->mapHitTest(links->imageMap, inside.x,
                                                                     inside.y)
                                       : nullptr;
                if (area) {
                    SetLinkCursor(window, true);
                    text = std::string(RES_GetString(GDOC_TEXT_LINK)) + area;
                } else {
                    SetLinkCursor(window, false);
                    text = RES_GetString(GDOC_TEXT_NO_LINK);
                }
            }
            StatusText(window, text.c_str());
            stop = true;
            return false;
        }
        if (document->hoverElement == i) {
            stop = true;
            return false;
        }
        document->hoverElement = i;
        if (e.flags & ELEM_FLAG_ANCHOR) {
            SetLinkCursor(window, true);
            const std::string text = std::string(RES_GetString(GDOC_TEXT_LINK)) + Href(document, i);
            StatusText(window, text.c_str());
            stop = true;
            return false;
        }
        // Content without a link does not end the walk, since a link may follow later at the same
        // point, as when a box encloses it.
        return true;
    });
    if (stop)
        return;
    if (document->hoverElement != -1) {
        SetLinkCursor(window, false);
        // A capture taken by a button press is not released here; that one belongs to EndCapture,
        // which also stops the timer and resets the state.
        if (GetCapture() == view && !g_mouse.captured)
            ReleaseCapture();
        StatusText(window, "");
    }
    document->hoverElement = -1;
}

void Drag(HWND view, BrowserWindow *window, int x, int y)
{
    // Extends the selection to the pointer, given in client coordinates. A pointer outside is
    // pulled back to the nearest edge and asks for a scroll of an eighth of the view: in a view
    // 640 high, a y of 700 becomes 640 with a dy of 80.
    Document *document = window->document;
    RECT client;
    GetClientRect(view, &client);
    const int stepX = (client.right - client.left) >> 3;
    const int stepY = (client.bottom - client.top) >> 3;
    int dx = 0, dy = 0;
    if (x < client.left) {
        x = client.left;
        dx = -stepX;
    } else if (x > client.right) {
        x = client.right;
        dx = stepX;
    }
    if (y < client.top) {
        y = client.top;
        dy = -stepY;
    } else if (y > client.bottom) {
        y = client.bottom;
        dy = stepY;
    }
    const POINT p = DocumentPoint(window, x, y);
    // The anchor is the end of the selection that stays put; the other end is worked out afresh
    // from the pointer on each call.
    const TextPosition anchor =
        document->selectionChanged ? document->selectionStart : document->selectionEnd;
    if (!Valid(document, anchor.element))
        return;
    const Element &a = document->elements[anchor.element];
    bool before;
    // Level with the anchor's element, the pointer's side is judged by x against the press;
    // otherwise by height alone. For an anchor box from 100 to 120, a y of 90 is before it and a y
    // of 130 after it, whatever the x.
    if (a.box.top <= p.y && p.y < a.box.bottom)
        before = p.x < g_mouse.down.x + window->scrollX;
    else
        before = p.y < a.box.top;
    TextPosition moving;
    if (before)
        GDOC_HitTestForward(window, document, p, &moving);
    else
        GDOC_HitTestBackward(window, document, p, &moving);
    GDOC_SetSelection(window, anchor, moving, dx, dy);
}

void EndCapture(HWND view, BrowserWindow *window)
{
    // Shared by button-up and cancel. The window may be null, and the capture, the timer and the
    // shared flags are still cleared. dragStarted is left alone because the button-up handler
    // reads it afterwards.
    ReleaseCapture();
    if (window)
        window->dragging = 0;
    KillTimer(view, GDOC_DRAG_TIMER);
    g_mouse.buttonDown = 0;
    g_mouse.captured = 0;
}

void AddItem(HMENU menu, int id, const char *text, bool enabled)
{
    AppendMenuA(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), static_cast<UINT_PTR>(id),
                text);
}

}  // namespace

int GDOC_DragStarts(int downX, int downY, int x, int y)
{
    // Widened before subtracting, so the difference of two ints cannot overflow. The pointer must
    // go more than 5 pixels: a move of 3 and 4 gives exactly 25 and is still a click, while 4 and
    // 4 gives 32 and is a drag.
    const int64_t dx = static_cast<int64_t>(x) - downX;
    const int64_t dy = static_cast<int64_t>(y) - downY;
    return dx * dx + dy * dy > 25;
}

void GDOC_OnLButtonDown(HWND view, int x, int y)
{
    BrowserWindow *window = GDOC_GetRecord(view);
    if (!window)
        return;
    if (Level(window) >= PROG_LEVEL_BUSY) {
        Beep();
        return;
    }
    if (GDOC_GetHooks()->endUrlEdit)
        GDOC_GetHooks()->endUrlEdit(window, 1);
    SetCapture(view);
    window->dragging = 1;
    g_mouse.buttonDown = 1;
    // Windows sends no move messages while the pointer rests outside the view, so the timer keeps
    // the drag scrolling.
    SetTimer(view, GDOC_DRAG_TIMER, GDOC_DRAG_TIMER_MS, nullptr);
    g_mouse.captured = 1;
    g_mouse.dragStarted = 0;
    g_mouse.down = POINT{x, y};
}

void GDOC_OnLButtonUp(HWND view, int x, int y)
{
    // Without a press that was accepted, the release means nothing: the press may have been
    // refused as busy, or the drag cancelled since.
    if (!g_mouse.captured)
        return;
    BrowserWindow *window = GDOC_GetRecord(view);
    // Comes before every check that can return, so that capture and timer are given up even if the
    // window is gone or has become busy since the press.
    EndCapture(view, window);
    if (!window)
        return;
    if (Level(window) >= PROG_LEVEL_BUSY) {
        Beep();
        return;
    }
    window->linkCursor = 0;
    Document *document = window->document;
    // The release that ends a drag must not follow a link or clear the selection just made.
    if (g_mouse.dragStarted || !document || document->elementCount <= 0)
        return;
    const POINT p = DocumentPoint(window, x, y);
    if (window->frame)
        SetFocus(window->frame);
    // A click that hit nothing clears the selection. After a click that was taken, the window is
    // not touched again, as following a link may have changed it.
    if (!ClickElement(window, p) && WIN_IsLive(window))
        GDOC_ClearSelection(window);
}

void GDOC_OnMouseMove(HWND view, int x, int y)
{
    // Stored before any of the returns below, so the timer has the current position even for moves
    // that are otherwise ignored.
    g_mouse.last = POINT{x, y};
    BrowserWindow *window = GDOC_GetRecord(view);
    if (!window || !window->document)
        return;
    if ((window->frame && GetForegroundWindow() != window->frame) ||
        Level(window) >= PROG_LEVEL_BUSY || window->ddeSerial)
        return;
    Document *document = window->document;
    if (g_mouse.buttonDown) {
        if (g_mouse.dragStarted) {
            Drag(view, window, x, y);
            return;
        }
        if (!GDOC_DragStarts(g_mouse.down.x, g_mouse.down.y, x, y))
            return;
        // Set before the hit test, so even a drag that starts where no text is found no longer
        // counts as a click on release.
        g_mouse.dragStarted = 1;
        // The selection starts where the button went down, not where the
        // pointer had moved far enough to tell a drag from a click.
        const POINT p = DocumentPoint(window, g_mouse.down.x, g_mouse.down.y);
        TextPosition position;
        GDOC_HitTestBackward(window, document, p, &position);
        if (position.element < 0)
            return;
        // An empty selection at the press point gives Drag its anchor. The window and document are
        // checked again afterwards, since Drag uses both.
        GDOC_SetSelection(window, position, position, 0, 0);
        if (WIN_IsLive(window) && window->document == document)
            Drag(view, window, x, y);
        return;
    }
    if (document->elementCount > 0)
        Hover(view, window, DocumentPoint(window, x, y));
}

void GDOC_OnTimer(HWND view, UINT_PTR id)
{
    if (id != GDOC_DRAG_TIMER)
        return;
    // A timer message already queued when the timer was killed can still arrive after the button
    // is up.
    if (!g_mouse.buttonDown) {
        KillTimer(view, GDOC_DRAG_TIMER);
        return;
    }
    RECT client;
    GetClientRect(view, &client);
    const POINT p = g_mouse.last;
    // Inside the view, real move messages do the work. Outside, the last position is replayed as a
    // move, and each replay scrolls one more step.
    if (p.x < client.left || p.x > client.right || p.y < client.top || p.y > client.bottom)
        GDOC_OnMouseMove(view, p.x, p.y);
}

void GDOC_OnCancelMode(HWND view)
{
    // With the captured flag cleared, the button-up that may still follow is ignored and so
    // follows no link.
    if (g_mouse.captured)
        EndCapture(view, GDOC_GetRecord(view));
}

void GDOC_OnRButtonUp(HWND view, int x, int y)
{
    BrowserWindow *window = GDOC_GetRecord(view);
    if (!window)
        return;
    if (Level(window) >= PROG_LEVEL_PARTS) {
        Beep();
        return;
    }
    Document *document = window->document;
    if (!document || document->elementCount <= 0)
        return;
    SetCursor(GDOC_ArrowCursor());
    window->linkCursor = 0;
    // Forgotten so that the next move over the same link sets the cursor and status text again
    // instead of being taken as unchanged.
    document->hoverElement = -1;
    window->menuElement = -1;
    const POINT p = DocumentPoint(window, x, y);
    ElementsAt(document, p, [&](int32_t i) {
        const Element &e = document->elements[i];
        // Tables and cells enclose other elements, so accepting them would hide the text or image
        // actually under the pointer.
        if (e.type != ELEM_TABLE && e.type != ELEM_CELL && Contains(e.box, p)) {
            // Kept in the window, not in a local, because the chosen command reaches the owner
            // window as a message of its own.
            window->menuElement = i;
            return false;
        }
        return true;
    });
    bool link = false, image = false, present = false, loading = false;
    int32_t width = 0, height = 0;
    if (window->menuElement >= 0) {
        const Element &e = document->elements[window->menuElement];
        // An image map is not offered as a link, since its target depends on the point clicked and
        // not on the HREF alone.
        link = (e.flags & ELEM_FLAG_ANCHOR) && !(e.flags & (ELEM_FLAG_ISMAP | ELEM_FLAG_USEMAP));
        image = ELEM_IsImageType(e.type);
        present = image && PicturePresent(document, window->menuElement, kAbsentForMenu);
        PaintPicture picture = {};
        const ImageInfo *info = DOC_ImageOf(document, window->menuElement);
        if (image && info && GDOC_GetHooks()->picture && GDOC_GetHooks()->picture(info, &picture)) {
            width = picture.width;
            height = picture.height;
            // A fetch of it runs: asking for another would do nothing.
            loading = (picture.flags & PAINT_IMAGE_FETCHING) != 0;
        }
    }
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    char copyImage[128];
    // For a picture of 320 by 200 the item reads "Copy Image (320x200)"; the sizes stay 0 when the
    // picture hook gives none.
    if (image)
        std::snprintf(copyImage, sizeof copyImage, "%s (%dx%d)", "Copy Image", width, height);
    else
        std::snprintf(copyImage, sizeof copyImage, "%s", "Copy Image");
    AddItem(menu, GDOC_CMD_CLONE_WINDOW, "Clone Window", true);
    AddItem(menu, GDOC_CMD_SET_HOME, "Set Home Page", !link);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AddItem(menu, GDOC_CMD_COPY_IMAGE, copyImage, present);
    AddItem(menu, GDOC_CMD_LOAD_IMAGE, "Load Missing Image", image && !present && !loading);
    AddItem(menu, GDOC_CMD_OPEN_IMAGE, "Open Image in New Window", present);
    AddItem(menu, GDOC_CMD_DOWNLOAD_IMAGE, "Download Image to Disk", present);
    AddItem(menu, GDOC_CMD_IMAGE_WALLPAPER, "Set Image As Wallpaper", present);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AddItem(menu, GDOC_CMD_OPEN_LINK, "Open Link", link);
    AddItem(menu, GDOC_CMD_OPEN_LINK_NEW, "Open Link in New Window", link);
    AddItem(menu, GDOC_CMD_DOWNLOAD_LINK, "Download Link to Disk", link);
    AddItem(menu, GDOC_CMD_LINK_TO_HOTLIST, "Add Link to Hotlist", link);
    RECT outer;
    GetWindowRect(view, &outer);
    // The menu runs its own message loop until it is dismissed, so the window can be destroyed
    // before this returns; hence the test before the focus is set.
    TrackPopupMenu(menu, TPM_LEFTBUTTON, outer.left + x, outer.top + y, 0,
                   window->frame ? window->frame : view, nullptr);
    DestroyMenu(menu);
    if (WIN_IsLive(window) && window->view)
        SetFocus(window->view);
}

std::string GDOC_PoolText(const Document *document, int32_t offset, int32_t length)
{
    // Added in 64 bits, so a huge length cannot wrap past the test. In a pool of 100 bytes, offset
    // 90 with length 10 is accepted and length 11 gives an empty string.
    if (offset < 0 || length <= 0 || static_cast<int64_t>(offset) + length > document->pool.length)
        return std::string();
    std::string text(document->pool.data + offset, static_cast<size_t>(length));
    // The text ends at its first NUL even if the stated length goes further, so it matches what
    // c_str() shows to the callers' APIs.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}
