// The GDI side of layout: measuring text in a device context, and the
// platform routines layout reaches through its hooks.
#include <windows.h>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/layout.h"
#include "html/style.h"
#include "html/textpool.h"

namespace {

constexpr int32_t kStackExtents = 1024;

// Windows 3.1 with Win32s has no usable text-extent call for this.
bool OnWin32s()
{
    const DWORD version = GetVersion();
    return (version & 0x80000000u) && LOBYTE(LOWORD(version)) < 4;
}

// Runs without a font of their own measure in the system font.  Most runs of
// a line share a font, and each selection costs the display driver a look
// at the X resources, so a font is selected only when it changes.
HDC SelectFont(FontEntry *font, void *dc)
{
    HDC hdc = static_cast<HDC>(dc);
    HGDIOBJ wanted = font && font->handle ? static_cast<HGDIOBJ>(font->handle)
                                          : GetStockObject(SYSTEM_FONT);
    if (hdc && GetCurrentObject(hdc, OBJ_FONT) != wanted)
        SelectObject(hdc, wanted);
    return hdc;
}

void TakeLeading(FontEntry *font, LineState *state)
{
    if (font && state && state->leading == -1)
        state->leading = font->metrics.externalLeading;
}

// The font's table, when the run can be measured from it.
const FontAdvances *Table(const FontEntry *font)
{
    return font && font->advances && !OnWin32s() ? font->advances : nullptr;
}

// The width of the run's first `count` bytes from the table.
int32_t TableWidth(const FontAdvances *table, const char *text, int32_t count)
{
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += table->width[static_cast<unsigned char>(text[i])];
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

int GdiMeasure(FontEntry *font, LineState *state, const char *text, int32_t count, TextSize *size)
{
    if (const FontAdvances *table = Table(font)) {
        TakeLeading(font, state);
        if (!size)
            return -1;
        *size = TextSize{0, 0};
        if (text && count > 0)
            *size = TextSize{TableWidth(table, text, count), table->height};
        return 0;
    }
    SelectFont(font, state ? state->dc : nullptr);
    TakeLeading(font, state);
    return LAYOUT_MeasureText(state ? state->dc : nullptr, text, count, size);
}

int GdiWidth(FontEntry *font, void *dcRecord, const char *text, int32_t count)
{
    if (const FontAdvances *table = Table(font))
        return text && count > 0 ? TableWidth(table, text, count) : 0;
    void *dc = dcRecord ? *static_cast<void **>(dcRecord) : nullptr;
    SelectFont(font, dc);
    TextSize size = {0, 0};
    LAYOUT_MeasureText(dc, text, count, &size);
    return size.cx;
}

// One extent call for the whole run: how many leading bytes fit, and the
// extent of those from the partial extents.
int32_t GdiFit(FontEntry *font, LineState *state, const char *text, int32_t count,
               int32_t maxWidth, TextSize *size)
{
    *size = TextSize{0, 0};
    if (const FontAdvances *table = Table(font)) {
        // As GDI counts: the bytes whose running extent stays within the limit.
        TakeLeading(font, state);
        if (!text || count <= 0)
            return 0;
        size->cy = table->height;
        if (maxWidth < 0)
            return 0;
        int64_t sum = 0;
        int32_t fits = 0;
        for (; fits < count; ++fits) {
            const int64_t next = sum + table->width[static_cast<unsigned char>(text[fits])];
            if (next > maxWidth)
                break;
            sum = next;
        }
        size->cx = static_cast<int32_t>(sum);
        return fits;
    }
    HDC dc = SelectFont(font, state ? state->dc : nullptr);
    TakeLeading(font, state);
    if (!dc || !text || count <= 0)
        return 0;
    if (OnWin32s()) {
        // No partial extents there: the run whole, else nothing.
        LAYOUT_MeasureText(dc, text, count, size);
        if (size->cx <= maxWidth)
            return count;
        size->cx = 0;
        return 0;
    }
    INT stackExtents[kStackExtents];
    INT *extents = count <= kStackExtents
                       ? stackExtents
                       : static_cast<INT *>(MEM_Calloc(static_cast<size_t>(count), sizeof(INT)));
    const int limit = maxWidth < 0 ? 0 : maxWidth;
    INT fit = 0;
    SIZE whole = {};
    BOOL ok = GetTextExtentExPointA(dc, text, count, limit, &fit, extents, &whole);
    int32_t fits = ok ? fit : 0;
    if (fits < 0 || maxWidth < 0)
        fits = 0;
    if (fits > count)
        fits = count;
    size->cy = whole.cy;
    if (fits > 0) {
        if (extents) {
            size->cx = extents[fits - 1];
        } else {
            TextSize head = {0, 0};
            LAYOUT_MeasureText(dc, text, fits, &head);
            size->cx = head.cx;
        }
    }
    if (extents && extents != stackExtents)
        MEM_Free(extents);
    return fits;
}

Document *WindowDocument(BrowserWindow *window)
{
    return window ? window->document : nullptr;
}

int32_t WindowScrollY(BrowserWindow *window)
{
    return window ? window->scrollY : 0;
}

// The view's context (the screen's for no window).  The view's own context
// keeps the last font measured with: painting selects each run's font itself
// and measuring selects only on a change, so a layout pass of one block
// costs no selection at all when its runs are measured from font tables.
void *TakeDC(BrowserWindow *window)
{
    HWND view = window ? window->view : nullptr;
    return GetDC(view);
}

void GiveBackDC(BrowserWindow *window, void *dc)
{
    if (dc)
        ReleaseDC(window ? window->view : nullptr, static_cast<HDC>(dc));
}

void ReportError(BrowserWindow *window, int id)
{
    ERR_Report(window, id, nullptr, nullptr);
}

}  // namespace

int LAYOUT_MeasureText(void *dc, const char *text, int32_t count, TextSize *size)
{
    if (!size)
        return -1;
    *size = TextSize{0, 0};
    if (!text || count <= 0)
        return 0;
    HDC hdc = static_cast<HDC>(dc);
    if (OnWin32s()) {
        RECT rect = {0, 0, 0, 0};
        const int height = DrawTextA(hdc, text, count, &rect,
                                     DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
        if (!height)
            return -1;
        size->cx = rect.right;
        size->cy = height;
        return 0;
    }
    SIZE extent = {};
    if (!GetTextExtentPoint32A(hdc, text, count, &extent))
        return -1;
    size->cx = extent.cx;
    size->cy = extent.cy;
    return 0;
}

void LAYOUT_InstallGdi()
{
    TextDeviceRoutines device = *TEXT_GetDeviceRoutines();
    device.measureText = GdiMeasure;
    device.textWidth = GdiWidth;
    device.fitText = GdiFit;
    TEXT_SetDeviceRoutines(&device);

    LayoutHooks hooks = *LAYOUT_GetHooks();
    hooks.windowDocument = WindowDocument;
    hooks.windowScrollY = WindowScrollY;
    hooks.getDC = TakeDC;
    hooks.releaseDC = GiveBackDC;
    hooks.reportError = ReportError;
    hooks.elementFont = FONT_GetElementFont;
    hooks.defaultFont = FONT_GetDefaultFont;
    hooks.isAnchorVisited = PREF_IsAnchorVisited;
    LAYOUT_SetHooks(&hooks);

    HtmlBuilderHooks builder = *HTML_GetBuilderHooks();
    builder.reformat = LAYOUT_Reformat;
    HTML_SetBuilderHooks(&builder);

    DocumentHooks document = *DOC_GetHooks();
    document.reformatAll = LAYOUT_ReformatAll;
    DOC_SetHooks(&document);
}
