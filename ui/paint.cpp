// Painting a laid-out document: text, images, rules, table outlines,
// pictures of form controls, and the selection highlight.
#include "ui/paint.h"

#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/formcontrol.h"
#include "html/layout.h"
#include "html/style.h"
#include "ui/view.h"

namespace {

// Guards elements[] indexing throughout the painting code. It also fails for a missing document,
// an unallocated element array and the -1 that ends a chain, so callers need no separate tests for
// those.
bool ValidIndex(const Document *document, int32_t element)
{
    return document && document->elements && element >= 0 && element < document->elementCount;
}

// Steps along the element chain. `element` must already be valid, since it is indexed without a
// check. A link that leaves the array gives -1, which ends loops that run while i >= 0. A chain
// that loops back is not noticed here, so the walks below also count their steps.
int32_t Next(const Document *document, int32_t element)
{
    const int32_t next = document->elements[element].next;
    return ValidIndex(document, next) ? next : -1;
}

// Both rectangles must be in the same coordinates, in practice the document's. Edges are
// half-open: a box whose bottom is 100 does not meet a rectangle whose top is 100.
bool Meets(const DocRect &box, const RECT &rect)
{
    return box.left < rect.right && box.right > rect.left && box.top < rect.bottom &&
           box.bottom > rect.top;
}

// Document to client coordinates: a box top of 500 with scrollY 480 lands at 20. Rectangles going
// the other way, such as the update rectangle, are offset by plus the scroll position.
RECT ToView(const BrowserWindow *window, const DocRect &box)
{
    return RECT{box.left - window->scrollX, box.top - window->scrollY, box.right - window->scrollX,
                box.bottom - window->scrollY};
}

HFONT HandleOf(const FontEntry *font)
{
    return font ? static_cast<HFONT>(font->handle) : nullptr;
}

// Runs of text mostly share their font; each selection costs the display
// driver a look at the X resources, so the font is selected only when it
// changes.
void UseFont(HDC dc, const FontEntry *font)
{
    // A missing font leaves the one already selected in place, so text is still drawn.
    HFONT handle = HandleOf(font);
    if (handle && GetCurrentObject(dc, OBJ_FONT) != handle)
        SelectObject(dc, handle);
}

// The picture of an image element (where the element keeps it).
ImageInfo *ElementPicture(const Document *document, int32_t element)
{
    return DOC_ImageOf(document, element);
}

// The context painting draws into: the record's, or the view's own for a
// call outside a paint.
struct DrawContext {
    HDC dc = nullptr;
    // Set only when GetDC succeeded here, so that the destructor releases a context taken by this
    // object and leaves the window record's own viewDC alone.
    HWND borrowedFrom = nullptr;
    explicit DrawContext(BrowserWindow *window)
    {
        // The record's context comes first: calls nested in PAINT_Document then draw into the same
        // one, which may belong to a printer. With neither a context nor a view, dc stays NULL and
        // callers must test it.
        if (window->viewDC) {
            dc = window->viewDC;
        } else if (window->view) {
            dc = GetDC(window->view);
            if (dc)
                borrowedFrom = window->view;
        }
    }
    ~DrawContext()
    {
        if (borrowedFrom)
            ReleaseDC(borrowedFrom, dc);
    }
    // A copy would release the same context twice.
    DrawContext(const DrawContext &) = delete;
    DrawContext &operator=(const DrawContext &) = delete;
};

// Restores the colours, mode, alignment and font of a context.
struct SavedState {
    HDC dc;
    COLORREF text, background;
    int mode;
    UINT align;
    HGDIOBJ font;
    explicit SavedState(HDC context)
        : dc(context), text(GetTextColor(context)), background(GetBkColor(context)),
          mode(GetBkMode(context)), align(GetTextAlign(context)),
          font(GetCurrentObject(context, OBJ_FONT))
    {
    }
    // Objects of this type are declared after the DrawContext they depend on. Destruction runs in
    // reverse, so the state is put back while the context is still held. Pens and brushes are not
    // covered; code that selects those restores them itself.
    ~SavedState()
    {
        SetTextColor(dc, text);
        SetBkColor(dc, background);
        SetBkMode(dc, mode);
        SetTextAlign(dc, align);
        if (font)
            SelectObject(dc, font);
    }
    SavedState(const SavedState &) = delete;
    SavedState &operator=(const SavedState &) = delete;
};

// As layout scales the box, so that borders and boxes agree.
int32_t ScaleToSheet(const Document *document, int32_t value)
{
    // Without a style sheet the resolution is taken as 72.
    return ELEM_Scale(value, document->styleSheet ? document->styleSheet->resolution : 72);
}

// The colour of plain page ink (rules, borders of unlinked images).
COLORREF InkColor(const Document *document)
{
    // Same precedence as the plain text case of PAINT_SetTextColor: the document's colour unless
    // the user ignores document attributes, then the user's own colour, then the system's.
    if (!g_prefs.ignoreDocumentAttributes && (document->flags & DOC_FLAG_TEXT))
        return document->textColor;
    if (!g_prefs.useSystemColors)
        return g_prefs.textColor;
    return GetSysColor(COLOR_WINDOWTEXT);
}

// Empty and inverted rectangles are dropped here, so callers may pass strips computed by
// subtraction without checking them.
void Fill(HDC dc, const RECT &rect, COLORREF color)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush)
        return;
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The top and bottom strips take the full width and the side strips only the height between them,
// so corners are painted once. A box from (0,0) to (100,50) with border 2 gets rows 0-1 and 48-49
// in full, and sides from row 2 to 47. If the border exceeds half the height, the sides invert and
// Fill skips them.
void BorderStrips(HDC dc, const RECT &box, int border, COLORREF color)
{
    Fill(dc, RECT{box.left, box.top, box.right, box.top + border}, color);
    Fill(dc, RECT{box.left, box.bottom - border, box.right, box.bottom}, color);
    Fill(dc, RECT{box.left, box.top + border, box.left + border, box.bottom - border}, color);
    Fill(dc, RECT{box.right - border, box.top + border, box.right, box.bottom - border}, color);
}

// The width of the first `count` characters of a text run in its font,
// which must be selected.
int32_t PrefixWidth(HDC dc, const Document *document, const Element &e, int32_t count)
{
    // Out-of-range counts are clamped rather than refused: zero or less measures 0, and more than
    // the run holds measures the whole run. Callers can therefore pass selection offsets as they
    // are.
    if (count <= 0)
        return 0;
    if (count > e.textLength)
        count = e.textLength;
    const char *text = TEXT_PoolAddress(&document->pool, e.textOffset);
    if (!text)
        return 0;
    TextSize size = {};
    LAYOUT_MeasureText(dc, text, count, &size);
    return size.cx;
}

// GetSysColorBrush returns a brush owned by the system, so unlike in Fill nothing is deleted
// afterwards.
void FillSys(HDC dc, RECT rect, int index)
{
    if (rect.right > rect.left && rect.bottom > rect.top)
        FillRect(dc, &rect, GetSysColorBrush(index));
}

void DrawRule(HDC dc, const BrowserWindow *window, const Document *document, const Element &e)
{
    DocRect rule = {};
    LAYOUT_GetRuleRect(&rule, &e);
    const RECT r = ToView(window, rule);
    if (e.flags & ELEM_FLAG_NOSHADE) {
        Fill(dc, r, InkColor(document));
        return;
    }
    // A sunken line: shadow along the top and left, highlight along the
    // right and bottom.
    FillSys(dc, RECT{r.left, r.top, r.right, r.top + 1}, COLOR_BTNSHADOW);
    FillSys(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, COLOR_BTNSHADOW);
    // The highlight strips start one pixel in, so the top right and bottom left corners keep the
    // shadow. For a rule from (0,0) to (100,2), row 0 and pixel (0,1) are shadow, and row 1 from x
    // = 1 on is highlight.
    FillSys(dc, RECT{r.right - 1, r.top + 1, r.right, r.bottom}, COLOR_BTNHIGHLIGHT);
    FillSys(dc, RECT{r.left + 1, r.bottom - 1, r.right, r.bottom}, COLOR_BTNHIGHLIGHT);
}

// Four lines with the current pen, just inside the rectangle.
void DrawOutline(HDC dc, const RECT &r)
{
    // A RECT's right and bottom lie outside it, hence the -1. LineTo leaves out its end pixel, but
    // each line starts on the pixel the one before left out, and the last returns to the start, so
    // the outline closes.
    MoveToEx(dc, r.left, r.top, nullptr);
    LineTo(dc, r.right - 1, r.top);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
}

// The window text of a control as a heap text (MEM_Free); NULL when it
// cannot be copied.
char *ControlText(HWND control)
{
    const int length = GetWindowTextLengthA(control);
    if (length < 0)
        return nullptr;
    // The reported length excludes the terminator, so one byte is added. An empty control
    // therefore still gets a buffer, and NULL means failure rather than no text.
    auto *text = static_cast<char *>(MEM_Alloc(static_cast<size_t>(length) + 1));
    if (text)
        GetWindowTextA(control, text, length + 1);
    return text;
}

// An item of a list box or drop-down list; NULL when it cannot be copied.
char *ItemText(HWND control, bool combo, LRESULT item)
{
    // List boxes and combo boxes use different message numbers for the same question. Both report
    // a bad index as a negative value, which must be caught before it becomes an allocation size.
    const LRESULT length =
        SendMessageA(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, item, 0);
    if (length < 0)
        return nullptr;
    auto *text = static_cast<char *>(MEM_Alloc(static_cast<size_t>(length) + 1));
    if (text)
        SendMessageA(control, combo ? CB_GETLBTEXT : LB_GETTEXT, item,
                     reinterpret_cast<LPARAM>(text));
    return text;
}

// The number of rows comes from the real control and their height from the target box, because a
// printed box can have a quite different scale. A control 100 pixels high with 16-pixel items
// shows 6 rows; drawn into a box 650 high, each row is 108 high and the frame ends at 648. The
// caller has selected the pen, an empty brush and transparent text.
void DrawListRows(HDC dc, HWND control, const RECT &box)
{
    const int height = box.bottom - box.top;
    LRESULT itemHeight = SendMessageA(control, LB_GETITEMHEIGHT, 0, 0);
    // Covers both a zero height and the error value, since the height is a divisor below.
    if (itemHeight <= 0)
        itemHeight = 1;
    RECT window;
    GetWindowRect(control, &window);
    // A control shorter than one item still shows one row.
    int visible = static_cast<int>((window.bottom - window.top) / itemHeight);
    if (visible < 1)
        visible = 1;
    int rowHeight = height / visible;
    if (rowHeight < 1)
        rowHeight = 1;
    const int listBottom = box.top + rowHeight * visible;
    Rectangle(dc, box.left, box.top, box.right, listBottom);
    // The second, narrower frame leaves an empty column one row height wide at the right. With the
    // caller's empty brush neither rectangle paints over the other.
    Rectangle(dc, box.left, box.top, box.right - rowHeight, listBottom);

    const LRESULT count = SendMessageA(control, LB_GETCOUNT, 0, 0);
    LRESULT item = SendMessageA(control, LB_GETTOPINDEX, 0, 0);
    if (item < 0)
        item = 0;
    // Text is placed by the bottom of its row, so the y passed to ExtTextOutA is the row's bottom
    // less one.
    const UINT align = SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
    // Ends at the frame's last row or the list's last item, whichever comes first. An item whose
    // text cannot be copied leaves its row blank, as both counters still advance. An error from
    // LB_GETCOUNT is negative and draws no rows.
    for (int row = 0; row < visible && item < count; ++row, ++item) {
        char *text = ItemText(control, false, item);
        if (!text)
            continue;
        const RECT rowRect = {box.left + 1, box.top + row * rowHeight, box.right - rowHeight,
                              box.top + (row + 1) * rowHeight};
        // LB_GETSEL gives a negative value on error, so a plain non-zero test would show such a
        // row as selected.
        const bool selected = SendMessageA(control, LB_GETSEL, item, 0) > 0;
        UINT options = ETO_CLIPPED;
        COLORREF oldText = 0, oldBack = 0;
        // ETO_OPAQUE fills the whole row rectangle with the background colour, so the black bar
        // spans the row and not just the characters.
        if (selected) {
            oldText = SetTextColor(dc, RGB(255, 255, 255));
            oldBack = SetBkColor(dc, RGB(0, 0, 0));
            options |= ETO_OPAQUE;
        }
        ExtTextOutA(dc, rowRect.left + rowHeight / 8, rowRect.bottom - 1, options, &rowRect, text,
                    static_cast<UINT>(lstrlenA(text)), nullptr);
        if (selected) {
            SetTextColor(dc, oldText);
            SetBkColor(dc, oldBack);
        }
        MEM_Free(text);
    }
    SetTextAlign(dc, align);
}

// A picture of a form control for printing, from the control's current state.
void DrawControl(HDC dc, const Document *document, int32_t element, const RECT &box)
{
    HWND control = GDOC_ControlWindow(document, element);
    if (!control)
        return;
    // Insets, check squares, dots and corner radii all derive from the box height, so the picture
    // keeps its proportions at printer resolution.
    const int height = box.bottom - box.top;
    const int inset = height / 8;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // With no brush, Rectangle, Ellipse and RoundRect draw outlines only. Stock objects need no
    // deletion, but the old pen and brush have to go back at the end, so the cases below leave by
    // `break` and not by `return`.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const UINT oldAlign = SetTextAlign(dc, TA_TOP | TA_LEFT);
    RECT textRect = {box.left + inset, box.top, box.right, box.bottom};

    switch (document->elements[element].type) {
    case ELEM_INPUT_TEXT:
    case ELEM_INPUT_PASSWORD: {
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
        char *text = ControlText(control);
        if (!text)
            break;
        const bool password = document->elements[element].type == ELEM_INPUT_PASSWORD;
        // The copy is overwritten before drawing, one asterisk per byte, so that the printout
        // shows the length of the password but not its characters.
        if (password)
            std::memset(text, '*', std::strlen(text));
        const bool multiLine = !password && (GetWindowLongA(control, GWL_STYLE) & ES_MULTILINE);
        DrawTextA(dc, text, -1, &textRect,
                  multiLine ? DT_WORDBREAK | DT_NOPREFIX
                            : DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        MEM_Free(text);
        break;
    }
    case ELEM_TEXT_AREA: {
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
        char *text = ControlText(control);
        if (!text)
            break;
        RECT inside = {box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
        DrawTextA(dc, text, -1, &inside, DT_WORDBREAK | DT_NOPREFIX);
        MEM_Free(text);
        break;
    }
    case ELEM_INPUT_CHECKBOX: {
        // The mark is a square with the side of the box height, whatever the box width.
        const RECT square = {box.left, box.top, box.left + height, box.top + height};
        Rectangle(dc, square.left, square.top, square.right, square.bottom);
        if (SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            MoveToEx(dc, square.left, square.top, nullptr);
            // LineTo omits its end pixel, so each diagonal aims one step past the corner it has to
            // reach.
            LineTo(dc, square.right, square.bottom);
            MoveToEx(dc, square.right - 1, square.top, nullptr);
            LineTo(dc, square.left - 1, square.bottom);
        }
        break;
    }
    case ELEM_INPUT_RADIO: {
        const RECT square = {box.left, box.top, box.left + height, box.top + height};
        Ellipse(dc, square.left, square.top, square.right, square.bottom);
        if (SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            // The dot is inset by a fifth on each side: in a circle 20 high the inset is 4 and the
            // dot is 12 across.
            const int dot = height / 5;
            HGDIOBJ brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
            Ellipse(dc, square.left + dot, square.top + dot, square.right - dot,
                    square.bottom - dot);
            SelectObject(dc, brush);
        }
        break;
    }
    case ELEM_INPUT_SUBMIT:
    case ELEM_INPUT_RESET: {
        RoundRect(dc, box.left, box.top, box.right, box.bottom, height / 3, height / 3);
        char *text = ControlText(control);
        if (!text)
            break;
        RECT inside = box;
        DrawTextA(dc, text, -1, &inside, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        MEM_Free(text);
        break;
    }
    case ELEM_COMBO_BOX: {
        const LRESULT selected = SendMessageA(control, CB_GETCURSEL, 0, 0);
        if (selected == CB_ERR)
            break;
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
        // The inner frame leaves a square at the right end, as wide as the box is high; the text
        // rectangle is cut to the same edge below.
        Rectangle(dc, box.left, box.top, box.right - height, box.bottom);
        char *text = ItemText(control, true, selected);
        if (!text)
            break;
        textRect.right = box.right - height;
        DrawTextA(dc, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        MEM_Free(text);
        break;
    }
    case ELEM_LIST_BOX:
    case ELEM_MULTI_LIST:
        DrawListRows(dc, control, box);
        break;
    default:
        break;
    }
    // Reached from every case, including those that gave up for want of text.
    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldText);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

// The first line whose bottom is not above `top`, at most the last valid
// one.  Line bottoms grow down the document.
int32_t FirstLineFrom(const Document *document, int32_t lastValid, int32_t top)
{
    int32_t low = 0, high = lastValid;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (document->lines[middle].bottom < top)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The last line after `from` whose top is not below `bottom`.
int32_t LastLineTo(const Document *document, int32_t from, int32_t lastValid, int32_t bottom)
{
    int32_t low = from, high = lastValid;
    while (low < high) {
        // Rounding up is needed because the other branch keeps `middle` as the new low. With low 3
        // and high 4, rounding down would give 3 again and the loop would not end. `from` is
        // returned even when its own top is past `bottom`.
        const int32_t middle = low + (high - low + 1) / 2;
        if (document->lines[middle].top > bottom)
            high = middle - 1;
        else
            low = middle;
    }
    return low;
}

}  // namespace

// Picks one colour by falling through a fixed order: the text element's own colour, link colours,
// the document's text colour, then the system's or the user's. Only the text colour of the context
// changes; restoring it is left to the caller.
void PAINT_SetTextColor(HDC dc, const Element *element, const Document *document)
{
    if (!dc || !element || !document)
        return;
    COLORREF color;
    const bool visited = (element->flags & ELEM_FLAG_VISITED) != 0;
    // Only text elements use their own colour. An image element with the colour flag falls through
    // to the rules below when its replacement text is drawn.
    if (element->type == ELEM_TEXT && (element->flags & ELEM_FLAG_COLOR)) {
        color = element->textColor;
    } else if (element->flags & ELEM_FLAG_ANCHOR) {
        // Either flag is enough to take both link colours from the document.
        if (!g_prefs.ignoreDocumentAttributes &&
            (document->flags & (DOC_FLAG_LINK | DOC_FLAG_VLINK)))
            color = visited ? document->visitedColor : document->anchorColor;
        else
            color = visited ? g_prefs.visitedAnchorColor : g_prefs.anchorColor;
    } else if (!g_prefs.ignoreDocumentAttributes && (document->flags & DOC_FLAG_TEXT)) {
        color = document->textColor;
    } else if (g_prefs.useSystemColors) {
        color = GetSysColor(COLOR_WINDOWTEXT);
    } else {
        color = g_prefs.textColor;
    }
    SetTextColor(dc, color);
}

// Draws either the picture with its border or, when the picture cannot be shown, the element's
// text in its place. Works inside PAINT_Document and on its own, since DrawContext finds a context
// in both cases.
void PAINT_ImageElement(BrowserWindow *window, int32_t element, int printing)
{
    if (!window || !ValidIndex(window->document, element))
        return;
    Document *document = window->document;
    const Element &e = document->elements[element];
    ImageInfo *image = ElementPicture(document, element);
    if (ELEM_IsDocked(e.align) || !image)
        return;
    DrawContext context(window);
    HDC dc = context.dc;
    if (!dc)
        return;
    const ViewHooks *hooks = GDOC_GetHooks();
    PaintPicture picture = {};
    // Without the hook, or when it reports failure, `picture` stays zeroed and the text path below
    // is taken.
    const bool known = hooks->picture && hooks->picture(image, &picture);
    const int32_t border = ScaleToSheet(document, e.border);
    const RECT box = ToView(window, e.box);
    const RECT inner = {box.left + border, box.top + border, box.right - border,
                        box.bottom - border};
    const bool linked = (e.flags & (ELEM_FLAG_ANCHOR | ELEM_FLAG_USEMAP)) != 0;
    // Link borders keep the page's own link colours.
    const COLORREF borderColor =
        linked ? ((e.flags & ELEM_FLAG_VISITED) ? document->visitedColor : document->anchorColor)
               : InkColor(document);

    const bool usable =
        known && !(picture.flags & (PAINT_IMAGE_FAILED | PAINT_IMAGE_NEEDS_FETCH));
    // On screen the picture must fit the inner box exactly, as only printing stretches: a 100x50
    // picture with border 2 needs a box of 104x54. Any other size falls through to the text.
    if (usable && (printing || (inner.right - inner.left == picture.width &&
                                inner.bottom - inner.top == picture.height))) {
        // A picture without pixels yet still gets its border, and its text is not drawn.
        if (picture.hasPixels) {
            if (printing) {
                if (hooks->stretchImage)
                    hooks->stretchImage(dc, image, &inner);
            } else if (hooks->drawImage) {
                // While a picture is on its first pass, only the rows received so far are drawn,
                // clamped to its height. For a height of 200, 80 rows ready draw 80, 250 draw 200,
                // and a negative count draws none. In later passes the full height is drawn.
                int32_t rows = picture.height;
                if ((picture.flags & (PAINT_IMAGE_FETCHING | PAINT_IMAGE_PARTIAL)) &&
                    picture.firstPass)
                    rows = picture.rowsReady < 0 ? 0
                           : picture.rowsReady > picture.height ? picture.height
                                                                : picture.rowsReady;
                if (rows > 0)
                    hooks->drawImage(dc, image, &inner, 0, rows);
            }
        }
        if (border > 0)
            BorderStrips(dc, box, border, borderColor);
        return;
    }
    // From here on the text stands in for the picture; without text not even the border is drawn.
    if (e.textLength <= 0)
        return;
    if (border > 0)
        BorderStrips(dc, box, border, borderColor);
    SavedState saved(dc);
    FontEntry *font = FONT_GetDefaultFont(document);
    if (HFONT handle = HandleOf(font))
        SelectObject(dc, handle);
    PAINT_SetTextColor(dc, &e, document);
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    // The clip is already in client coordinates, like the text position. The text starts two
    // border widths in, one for the border and one as a gap: 6 pixels for a border of 3.
    const DocRect clip = {box.left, box.top, box.right, box.bottom};
    document->pool.ops->draw(&document->pool, font, e.textOffset, e.textLength, dc,
                             box.left + 2 * border, box.top + 2 * border, &clip, ETO_CLIPPED);
    // Only a failed picture gets the red cross; one still waiting to be fetched shows its text
    // alone.
    if (known && (picture.flags & PAINT_IMAGE_FAILED)) {
        HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        if (red) {
            HGDIOBJ oldPen = SelectObject(dc, red);
            MoveToEx(dc, box.left + border + 1, box.top + border + 1, nullptr);
            LineTo(dc, box.right - border - 1, box.bottom - border - 1);
            MoveToEx(dc, box.right - border - 1, box.top + border + 1, nullptr);
            LineTo(dc, box.left + border + 1, box.bottom - border - 1);
            // The pen must be out of the context before it is deleted, and SavedState does not
            // restore pens.
            SelectObject(dc, oldPen);
            DeleteObject(red);
        }
    }
}

// `first` and `last` are both inclusive character indexes, and a negative `last` means the end of
// the run. In a run of 10 characters, first 3 and last -1 draw characters 3 to 9, a count of 7.
// Elements other than text are ignored.
void PAINT_SelectedText(BrowserWindow *window, int32_t element, int32_t first, int32_t last,
                        int highlight)
{
    if (!window || !ValidIndex(window->document, element))
        return;
    Document *document = window->document;
    Element &e = document->elements[element];
    if (first < 0)
        first = 0;
    if (e.type != ELEM_TEXT || e.textLength <= first)
        return;
    if (last < 0 || last >= e.textLength)
        last = e.textLength - 1;
    if (last < first)
        return;
    DrawContext context(window);
    HDC dc = context.dc;
    if (!dc)
        return;
    SavedState saved(dc);
    FontEntry *font = FONT_GetElementFont(document, &e);
    if (HFONT handle = HandleOf(font))
        SelectObject(dc, handle);
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    if (highlight) {
        // Opaque mode paints the highlight colour behind the characters. The other branch is
        // transparent and fills nothing, so taking a highlight away needs the background erased as
        // well, which PAINT_UpdateSelection gets by invalidating.
        SetBkMode(dc, OPAQUE);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    } else {
        SetBkMode(dc, TRANSPARENT);
        PAINT_SetTextColor(dc, &e, document);
    }
    // PrefixWidth measures with the font selected in the context, so the selection above has to
    // come first.
    const int32_t x = e.box.left + PrefixWidth(dc, document, e, first) - window->scrollX;
    const int32_t y = e.box.top - window->scrollY;
    document->pool.ops->draw(&document->pool, font, e.textOffset + first, last - first + 1, dc, x,
                             y, nullptr, 0);
}

// Builds the area of the selected text in client coordinates, clipped to the client area. The
// caller owns the region and must delete it. NULL means no view, a bad start element or no region
// to be had; a selection that is out of sight gives an empty region instead.
HRGN PAINT_SelectionRegion(BrowserWindow *window, TextPosition start, TextPosition end)
{
    if (!window || !window->view || !ValidIndex(window->document, start.element))
        return nullptr;
    Document *document = window->document;
    RECT client;
    GetClientRect(window->view, &client);
    RECT visible = client;
    // The client rectangle is moved into document coordinates, so boxes can be tested without
    // converting each one.
    OffsetRect(&visible, window->scrollX, window->scrollY);

    HRGN region = CreateRectRgn(0, 0, 0, 0);
    HRGN piece = CreateRectRgn(0, 0, 0, 0);
    // Either creation can fail alone, so the one that succeeded has to be freed.
    if (!region || !piece) {
        if (region)
            DeleteObject(region);
        if (piece)
            DeleteObject(piece);
        return nullptr;
    }
    DrawContext context(window);
    HDC dc = context.dc;
    HGDIOBJ oldFont = dc ? GetCurrentObject(dc, OBJ_FONT) : nullptr;
    // Entering the range at its start element is the walk from element 0
    // without the elements before it.
    const int32_t limit = document->elementCount;
    int steps = 0;
    for (int32_t i = start.element; i >= 0 && steps++ < limit; i = Next(document, i)) {
        Element &e = document->elements[i];
        if (e.type == ELEM_TEXT && Meets(e.box, visible)) {
            RECT r = {e.box.left, e.box.top, e.box.right, e.box.bottom};
            // Only the first and last elements can be partly selected and need measuring; those
            // between contribute their whole box. Without a context the end elements count in full
            // too.
            if ((i == start.element || i == end.element) && dc) {
                UseFont(dc, FONT_GetElementFont(document, &e));
                if (i == start.element)
                    r.left += PrefixWidth(dc, document, e, start.offset);
                // Measured from the box and not from r.left, which the start may have moved
                // already. In a box at 10 with a start prefix of 30 and an end prefix of 50, the
                // piece runs from 40 to 60.
                if (i == end.element)
                    r.right = e.box.left + PrefixWidth(dc, document, e, end.offset);
            }
            if (r.right > r.left) {
                OffsetRect(&r, -window->scrollX, -window->scrollY);
                SetRectRgn(piece, r.left, r.top, r.right, r.bottom);
                CombineRgn(region, region, piece, RGN_OR);
            }
        }
        if (i == end.element)
            break;
    }
    if (dc && oldFont)
        SelectObject(dc, oldFont);
    SetRectRgn(piece, client.left, client.top, client.right, client.bottom);
    CombineRgn(region, region, piece, RGN_AND);
    DeleteObject(piece);
    return region;
}

// Highlighting draws straight over the text, while removal goes through a repaint. `start` must
// come before `end` in the element chain.
void PAINT_UpdateSelection(BrowserWindow *window, TextPosition start, TextPosition end,
                           int highlight)
{
    if (!window || !window->document)
        return;
    Document *document = window->document;
    if (!ValidIndex(document, start.element) || !ValidIndex(document, end.element))
        return;
    if (!highlight) {
        HRGN region = PAINT_SelectionRegion(window, start, end);
        if (!region)
            return;
        // The region is in client coordinates, as InvalidateRgn expects, and TRUE has the
        // background erased. UpdateWindow then repaints at once. PAINT_Document highlights
        // whatever selection the document holds at that time, so the stored selection should be
        // changed before this call.
        InvalidateRgn(window->view, region, TRUE);
        DeleteObject(region);
        UpdateWindow(window->view);
        return;
    }
    // Offsets are half-open here but inclusive in PAINT_SelectedText, hence the -1: offsets 2 to 5
    // draw characters 2, 3 and 4.
    if (start.element == end.element) {
        // [start, end): an empty range draws nothing.
        if (end.offset > start.offset)
            PAINT_SelectedText(window, start.element, start.offset, end.offset - 1, 1);
        return;
    }
    // Stays empty without a view; onScreen then lets each element through instead of testing
    // against it.
    RECT visible = {0, 0, 0, 0};
    if (window->view) {
        GetClientRect(window->view, &visible);
        OffsetRect(&visible, window->scrollX, window->scrollY);
    }
    auto onScreen = [&](int32_t i) {
        return !window->view || Meets(document->elements[i].box, visible);
    };
    if (onScreen(start.element))
        PAINT_SelectedText(window, start.element, start.offset, -1, 1);
    const int32_t limit = document->elementCount;
    int steps = 0;
    // Elements strictly between the two ends are drawn whole. If the end element is not met on the
    // way, `i` does not equal it afterwards and its part is not drawn.
    int32_t i = Next(document, start.element);
    for (; i >= 0 && i != end.element && steps++ < limit; i = Next(document, i))
        if (document->elements[i].type == ELEM_TEXT && onScreen(i))
            PAINT_SelectedText(window, i, 0, -1, 1);
    // Ending at offset 0 takes nothing of the end element: a last offset of
    // -1 would mean the whole run.
    if (i == end.element && end.offset > 0 && onScreen(i))
        PAINT_SelectedText(window, end.element, 0, end.offset - 1, 1);
}

// Paints the part of the document under `update`, which is in client coordinates, into the
// record's viewDC; without one nothing happens. `first` and `last` limit the elements walked, and
// PAINT_NONE for either has it worked out from the lines the rectangle touches. Floating images
// come after the flow and the selection last, since each may cover what was drawn before.
void PAINT_Document(BrowserWindow *window, const RECT *update, int drawControls, int32_t first,
                    int32_t last, int opaque, int printing)
{
    if (!window || !update)
        return;
    Document *document = window->document;
    HDC dc = window->viewDC;
    const int32_t lastValid = LAYOUT_LastShownLine(document);
    if (!dc || lastValid < 0 || !document->elements)
        return;
    const ViewHooks *hooks = GDOC_GetHooks();
    if (hooks->realizePalette)
        hooks->realizePalette(dc);

    const COLORREF oldText = SetTextColor(dc, document->textColor);
    const COLORREF oldBack = SetBkColor(dc, g_prefs.backgroundColor);
    const int oldMode = SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
    const UINT oldAlign = SetTextAlign(dc, TA_TOP | TA_LEFT);
    HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
    // Element boxes and line positions are in document coordinates, so the rectangle is moved to
    // them once here.
    RECT rect = *update;
    OffsetRect(&rect, window->scrollX, window->scrollY);

    const bool full = first == PAINT_NONE && last == PAINT_NONE;
    int32_t firstLine = 0;
    // If the caller gave a first element, firstLine stays 0 and the search for the last line
    // simply covers the whole document.
    if (first == PAINT_NONE) {
        firstLine = FirstLineFrom(document, lastValid, rect.top);
        first = document->lines[firstLine].firstElement;
    }
    if (last == PAINT_NONE)
        last = document->lines[LastLineTo(document, firstLine, lastValid, rect.bottom)].lastElement;
    // Only a full paint resets the first drawn element. At the top of the document it is element
    // 0; otherwise -1 marks it as open, and the first element drawn below, in the flow or
    // floating, fills it in.
    if (full)
        window->firstDrawnElement = window->scrollY == 0 ? 0 : -1;

    const int32_t limit = document->elementCount;
    int steps = 0;
    // An invalid first element skips the walk, but floats are still painted and the context is
    // still restored. The step count stops a chain that loops back.
    for (int32_t i = ValidIndex(document, first) ? first : -1; i >= 0 && steps++ < limit;
         i = Next(document, i)) {
        Element &e = document->elements[i];
        // Needed although the lines were chosen by height: an element on a chosen line can still
        // lie to the left or right of the rectangle.
        if (Meets(e.box, rect)) {
            if (window->firstDrawnElement == -1)
                window->firstDrawnElement = i;
            FontEntry *font = FONT_GetElementFont(document, &e);
            UseFont(dc, font);
            switch (e.type) {
            case ELEM_TEXT:
                PAINT_SetTextColor(dc, &e, document);
                document->pool.ops->draw(&document->pool, font, e.textOffset, e.textLength, dc,
                                         e.box.left - window->scrollX, e.box.top - window->scrollY,
                                         nullptr, 0);
                break;
            case ELEM_IMAGE:
            case ELEM_INPUT_IMAGE:
                PAINT_ImageElement(window, i, printing);
                break;
            case ELEM_RULE:
                DrawRule(dc, window, document, e);
                break;
            case ELEM_TABLE:
            case ELEM_CELL: {
                DocRect outline = {};
                int (*rectOf)(Document *, int32_t, DocRect *) =
                    e.type == ELEM_TABLE ? hooks->tableRect : hooks->cellRect;
                // An outline needs a border, an installed hook and a rectangle from it; if one is
                // lacking, the table or cell draws nothing itself.
                if (e.border && rectOf && rectOf(document, i, &outline))
                    DrawOutline(dc, ToView(window, outline));
                break;
            }
            // Controls are drawn as pictures only on request.
            default:
                if (drawControls && ELEM_IsControlType(e.type))
                    DrawControl(dc, document, i, ToView(window, e.box));
                break;
            }
        }
        // Tested after drawing, so `last` is included.
        if (i == last)
            break;
    }

    // Floating images go over the text of the lines beside them.
    int floats = 0;
    // Floats are chosen by the rectangle alone; the first and last elements do not limit them.
    for (const FloatNode *node = document->floats; node && floats++ < limit; node = node->next) {
        if (!ValidIndex(document, node->element))
            continue;
        if (!Meets(document->elements[node->element].box, rect))
            continue;
        if (window->firstDrawnElement == -1)
            window->firstDrawnElement = node->element;
        PAINT_ImageElement(window, node->element, printing);
    }

    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    SetBkMode(dc, oldMode);
    SetTextAlign(dc, oldAlign);
    if (oldFont)
        SelectObject(dc, oldFont);
    // Comes after the restore because the highlight saves and restores the context's state for
    // itself. It is left out in print and while dragging, and a negative start element means there
    // is no selection.
    if (!printing && !window->dragging && document->selectionStart.element >= 0)
        PAINT_UpdateSelection(window, document->selectionStart, document->selectionEnd, 1);
}
