// The image viewer window (see viewer.h).
#include "ui/viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/error.h"
#include "core/exec.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "media/dib.h"
#include "media/dibheader.h"
#include "media/gif.h"
#include "media/jpeg.h"
#include "media/viewerrules.h"
#include "media/wave.h"
#include "net/filewriter.h"
#include "net/mime.h"
#include "net/request.h"
#include "ui/app.h"
#include "ui/framecmd.h"
#include "ui/nav.h"
#include "ui/sndplayer.h"
#include "ui/toolbar.h"
#include "ui/view.h"

namespace {

// Newest last.  A record is entered only once its window exists.
std::vector<ViewerRecord *> g_viewers;
// All members stay null until VIEWER_SetPrintHooks is called. While choosePrinter is null, the
// Print menu item is greyed and VIEWER_Print returns at once.
ViewerPrintHooks g_print;
bool g_classRegistered;

// Clipboard copies above this are refused (no picture the decoders make is).
constexpr uint64_t kClipboardLimit = uint64_t(1) << 31;

// Erasing keeps the order of the remaining records, which VIEWER_EnumWindows and VIEWER_CloseAll
// read as age. A record that was not entered yet is simply not found.
void Forget(ViewerRecord *record)
{
    for (size_t i = 0; i < g_viewers.size(); ++i) {
        if (g_viewers[i] == record) {
            g_viewers.erase(g_viewers.begin() + static_cast<long>(i));
            return;
        }
    }
}

// The browser window that asked for the image can close while the download runs or the viewer is
// open, so the stored pointer is checked before each report. Null means the report has no browser
// window to belong to.
BrowserWindow *ReportWindow(const ViewerRecord *record)
{
    return record && WIN_IsLive(record->requester) ? record->requester : nullptr;
}

}  // namespace

// Returns false both for a file that cannot be opened or read and for a lack of memory; only the
// second sets noMemory. An empty file counts as success and gives an empty vector.
bool VIEWER_ReadWholeFile(const char *path, std::vector<unsigned char> *bytes, bool *noMemory)
{
    *noMemory = false;
    FILE *file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    bool ok = false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        // A 64-bit position is needed because long is 32 bits on Windows and could not express a
        // size of 2 GB or more. A negative result means the position could not be had, and the
        // SIZE_MAX test keeps the later cast from cutting the size short in a 32-bit build.
        const long long size = _ftelli64(file);
        if (size >= 0 && static_cast<unsigned long long>(size) < SIZE_MAX
            && std::fseek(file, 0, SEEK_SET) == 0) {
            // resize can throw for a very large file. Catching it here lets control reach fclose,
            // so the file handle is not leaked.
            try {
                bytes->resize(static_cast<size_t>(size));
                // A short read leaves ok false, so a partly read picture does not reach the
                // decoder.
                ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
            } catch (...) {
                *noMemory = true;
            }
        }
    }
    std::fclose(file);
    return ok;
}

namespace {

void ReportDecodeError(int)
{
    // The viewer reports 20092 itself for any image it cannot show.
}

// Bits and header of the picture for this display.
bool Decode(ViewerRecord *record, const std::vector<unsigned char> &bytes)
{
    // The display depth picks the decoder, the header and colorUse together. These three must
    // agree: index pixels drawn with an RGB table, or the reverse, would come out in the wrong
    // colours. Bits or a header made before a failure stay in the record, and VIEWER_FreeRecord
    // releases them.
    const int depth = PAL_DisplayDepth();
    int32_t width = 0, height = 0;
    if (record->kind == VIEWER_KIND_GIF) {
        GifRgbQuad quads[256] = {};
        int32_t transparent = -1;
        GifOptions options = {};
        options.displayDepth = depth;
        options.dither = g_prefs.ditherColors;
        options.reportError = ReportDecodeError;
        record->bits = GIF_DecodeBuffer(bytes.data(), bytes.size(), &width, &height, quads,
                                        &transparent, &options);
        if (!record->bits)
            return false;
        if (depth == 8) {
            record->header = DIB_MakePalIndexHeader(width, height, 0);
            // The pixels now refer to the program's palette and not to the GIF's own table, so the
            // GIF's transparent index no longer applies. Any transparency is recorded as
            // GIF_BACKGROUND_INDEX, and -1 stands for none.
            record->transparent = transparent >= 0 ? GIF_BACKGROUND_INDEX : -1;
            record->colorUse = DIB_USE_INDICES;
        } else {
            DibRgb colors[256];
            // DibRgb is filled by position in the DIB order of blue, green, red and a zero byte,
            // so the order of these arguments matters.
            for (int i = 0; i < 256; ++i)
                colors[i] = DibRgb{quads[i].blue, quads[i].green, quads[i].red, 0};
            // The colour table takes in the background and text colours as the preferences stand
            // at decode time. Here the transparent index stays the GIF's own, since the pixels
            // still refer to the GIF's table.
            record->header = DIB_MakeRgbHeaderOnBackground(width, height, 0, colors, 256,
                                                           transparent, g_prefs.backgroundColor,
                                                           g_prefs.textColor);
            record->transparent = transparent;
            record->colorUse = DIB_USE_RGB;
        }
    } else {
        if (depth == 4) {
            record->bits = JPEG_DecodeBuffer4(bytes.data(), bytes.size(), &width, &height,
                                              ReportDecodeError);
            // The header is made only when there are pixels; a null in either one makes the final
            // test fail.
            if (record->bits)
                record->header = DIB_MakeVga16Header(width, height);
            record->colorUse = DIB_USE_RGB;
        } else if (depth == 8) {
            record->bits = JPEG_DecodeBuffer8(bytes.data(), bytes.size(), &width, &height,
                                              ReportDecodeError);
            if (record->bits)
                record->header = DIB_MakePalIndexHeader(width, height, 0);
            record->colorUse = DIB_USE_INDICES;
        } else {
            record->bits = JPEG_DecodeBuffer24(bytes.data(), bytes.size(), &width, &height,
                                               ReportDecodeError);
            if (record->bits)
                record->header = DIB_MakeTrueColorHeader(width, height);
            record->colorUse = DIB_USE_RGB;
        }
        // JPEG has no transparent colour.
        record->transparent = -1;
    }
    record->width = width;
    record->height = height;
    return record->bits && record->header && width > 0 && height > 0;
}

// Used by Copy, which prefers this bitmap to a DIB. At depths other than 8, or when a step fails,
// the result is null and Copy falls back to CF_DIB, so null is not an error.
HBITMAP MakeDeviceBitmap(const ViewerRecord *record)
{
    if (PAL_DisplayDepth() != 8)
        return nullptr;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return nullptr;
    // The palette must be selected and realized before CreateDIBitmap, because index pixels are
    // resolved through the palette of the DC at the moment of conversion.
    HPALETTE palette = PAL_ProgramPalette();
    HPALETTE old = palette ? SelectPalette(screen, palette, FALSE) : nullptr;
    if (palette)
        RealizePalette(screen);
    HBITMAP bitmap = CreateDIBitmap(screen, &record->header->bmiHeader, CBM_INIT, record->bits,
                                    record->header, static_cast<UINT>(record->colorUse));
    // The screen DC is shared with other code, so its former palette goes back before the DC is
    // released.
    if (old)
        SelectPalette(screen, old, FALSE);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// ---- Scrolling -----------------------------------------------------------------------

void ClientSize(HWND window, int *width, int *height)
{
    RECT client = {};
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    GetClientRect(window, &client);
    *width = client.right;
    *height = client.bottom;
}

// The range is inclusive and the page shortens it: an image of 500 in a client of 200 gives a
// range of 0 to 499 and a page of 200, so the highest position is 499 - 200 + 1 = 300, exactly
// image minus client. SIF_DISABLENOSCROLL greys a bar that is not needed instead of hiding it, so
// the client area does not change size under the caller.
void SetBar(HWND window, int bar, int image, int client, int position)
{
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = image > 0 ? image - 1 : 0;
    info.nPage = client > 0 ? static_cast<UINT>(client) : 0;
    info.nPos = position;
    SetScrollInfo(window, bar, &info, TRUE);
    if (client >= image)
        EnableScrollBar(window, static_cast<UINT>(bar), ESB_DISABLE_BOTH);
}

// The offsets are clamped before the bars are set, because a larger window leaves less to scroll.
// A picture 500 wide scrolled to 300 in a client of 200 has only 100 left to scroll once the
// client is 400 wide.
void UpdateScrollBars(ViewerRecord *record)
{
    int width = 0, height = 0;
    ClientSize(record->window, &width, &height);
    record->scrollX = static_cast<int>(VIEWER_ClampPosition(record->scrollX, record->width, width));
    record->scrollY =
        static_cast<int>(VIEWER_ClampPosition(record->scrollY, record->height, height));
    SetBar(record->window, SB_HORZ, record->width, width, record->scrollX);
    SetBar(record->window, SB_VERT, record->height, height, record->scrollY);
}

// The horizontal codes SB_LINELEFT, SB_PAGELEFT and so on have the same values as the vertical
// ones, so one switch serves both bars. Codes without an action here, such as SB_ENDSCROLL, give
// -1 and Scroll ignores them.
int ScrollAction(int code)
{
    switch (code) {
    case SB_LINEUP: return VIEWER_SCROLL_LINE_BACK;
    case SB_LINEDOWN: return VIEWER_SCROLL_LINE_ON;
    case SB_PAGEUP: return VIEWER_SCROLL_PAGE_BACK;
    case SB_PAGEDOWN: return VIEWER_SCROLL_PAGE_ON;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return VIEWER_SCROLL_TO;
    default: return -1;
    }
}

// Serves the scroll bar messages and the arrow and page keys alike; the keys pass the code that
// the matching bar button would send. Nothing happens until PlaceWindow has set ready.
void Scroll(ViewerRecord *record, int bar, int code)
{
    const int action = ScrollAction(code);
    if (action < 0 || !record->ready)
        return;
    int width = 0, height = 0;
    ClientSize(record->window, &width, &height);
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    // The scroll message carries the thumb position in 16 bits only. Asking for SIF_TRACKPOS gives
    // the full 32-bit value while the thumb is dragged, which pictures beyond 65535 pixels need.
    info.fMask = SIF_TRACKPOS;
    GetScrollInfo(record->window, bar, &info);
    int *position = bar == SB_HORZ ? &record->scrollX : &record->scrollY;
    const int image = bar == SB_HORZ ? record->width : record->height;
    const int client = bar == SB_HORZ ? width : height;
    const int to = static_cast<int>(VIEWER_ScrollTo(*position, image, client, action, info.nTrackPos));
    // At either end of the picture the position does not change, and returning here avoids a
    // needless repaint.
    if (to == *position)
        return;
    *position = to;
    SetScrollPos(record->window, bar, to, TRUE);
    // No erase is asked for, since PaintInto fills the whole client and erasing first would only
    // flicker.
    InvalidateRect(record->window, nullptr, FALSE);
}

// ---- Painting, copying, saving -----------------------------------------------------------

void PaintInto(ViewerRecord *record, HDC dc)
{
    // A minimized window has no room for the picture and shows the program's icon.
    if (IsIconic(record->window)) {
        DrawIcon(dc, 0, 0, LoadIconA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON)));
    } else {
        // Index pixels take their colours from the palette in the DC, so it has to be realized
        // before drawing. RGB pictures bring their own table and skip this.
        const int realized = record->colorUse == DIB_USE_INDICES ? PAL_Realize(dc) : 0;
        (void)realized;
        // Scrolling is done by moving the picture's origin: 500 pixels scrolled by 120 are drawn
        // from -120 to 380, and the DC clips what falls outside the client.
        const int left = -record->scrollX, top = -record->scrollY;
        DIB_DrawImage(nullptr, dc, left, top, left + record->width, top + record->height, 0, 0, 0,
                      record->width, record->height, record->bits, record->header,
                      record->colorUse, SRCCOPY, record->transparent);
        // What lies beside a picture smaller than the window.
        RECT client;
        GetClientRect(record->window, &client);
        // A system colour brush belongs to Windows and must not be deleted here.
        HBRUSH brush = GetSysColorBrush(COLOR_APPWORKSPACE);
        // A picture of 100 by 50 in a client of 300 by 200 leaves a right strip from x 100 to 300
        // over the full height and a lower strip from y 50 to 200 over the full width. The two
        // overlap in the corner, which is harmless. WM_ERASEBKGND relies on these strips, since it
        // skips erasing.
        if (left + record->width < client.right) {
            RECT right = {left + record->width, 0, client.right, client.bottom};
            FillRect(dc, &right, brush);
        }
        if (top + record->height < client.bottom) {
            RECT below = {0, top + record->height, client.right, client.bottom};
            FillRect(dc, &below, brush);
        }
    }
}

// PaintInto is kept apart because WM_PRINTCLIENT brings a DC of its own. Here BeginPaint supplies
// the DC and also validates the update region; without that, Windows would keep sending WM_PAINT.
void Paint(ViewerRecord *record)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(record->window, &paint);
    if (!dc)
        return;
    PaintInto(record, dc);
    EndPaint(record->window, &paint);
}

// Puts the picture on the clipboard as CF_BITMAP if the record has a device bitmap, otherwise as a
// packed CF_DIB. Each way out after OpenClipboard closes it again, since other programs cannot use
// it until then.
void Copy(ViewerRecord *record)
{
    if (!OpenClipboard(record->window))
        return;
    // Emptying also makes this window the clipboard owner, which SetClipboardData requires.
    EmptyClipboard();
    if (record->deviceBitmap) {
        // The clipboard keeps what it is given: a copy of its own.
        HBITMAP copy = static_cast<HBITMAP>(
            CopyImage(record->deviceBitmap, IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE));
        // The clipboard owns the handle only once SetClipboardData has succeeded; after a refusal
        // it is still ours to delete.
        if (copy && !SetClipboardData(CF_BITMAP, copy))
            DeleteObject(copy);
        CloseClipboard();
        return;
    }
    const DibInfoHeader *info = DIB_Info(record->header);
    PackedDibSize size = {};
    // The size is worked out against the limit before anything is allocated. A picture that does
    // not pass leaves the clipboard empty, because it was cleared above.
    if (VIEWER_PackedDibSize(info, kClipboardLimit, &size)) {
        // Clipboard memory has to be allocated as moveable.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size.totalBytes));
        auto *bytes = block ? static_cast<unsigned char *>(GlobalLock(block)) : nullptr;
        if (bytes) {
            // A packed DIB is the header, the colour table and the pixels without gaps. With a
            // 40-byte header and a 1024-byte table the pixels start at byte 1064, and the rest of
            // totalBytes is pixel data.
            const size_t headerBytes = sizeof(DibInfoHeader) + static_cast<size_t>(size.tableBytes);
            std::memcpy(bytes, record->header, headerBytes);
            std::memcpy(bytes + headerBytes, record->bits,
                        static_cast<size_t>(size.totalBytes) - headerBytes);
            GlobalUnlock(block);
            // As with the bitmap, a block the clipboard has accepted must not be freed here.
            if (!SetClipboardData(CF_DIB, block))
                GlobalFree(block);
        } else if (block) {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

// The user can save either the picture as decoded, in a BMP file, or the downloaded file itself.
// The copy takes the bytes at record->path without encoding them again, so it loses nothing.
void SaveAs(ViewerRecord *record)
{
    char name[MAX_PATH + 8];
    VIEWER_ProposedName(name, sizeof name, record->url,
                        record->kind == VIEWER_KIND_GIF ? "image/gif" : "image/jpeg");
    const int filter =
        APP_SaveAsDialog(record->window, nullptr, name, sizeof name,
                         record->kind == VIEWER_KIND_GIF ? 4 : 5, RES_GetString(VIEWER_TEXT_SAVE_AS));
    // A negative filter means that no file was chosen, so there is nothing to report.
    if (filter < 0)
        return;
    const int action = VIEWER_SaveAsAction(name, sizeof name, record->kind, filter);
    if (action == VIEWER_SAVE_BMP) {
        DIB_WriteBmpFile(name, record->header, record->bits, ReportWindow(record));
        return;
    }
    // An action that is neither BMP nor copy ends in the same message as a failed copy.
    if (action != VIEWER_SAVE_COPY || !VIEWER_CopyFile(record->path, name))
        ERR_Report(ReportWindow(record), FILEWRITER_TEXT_CANNOT_SAVE, name, nullptr);
}

// The order matters. Clearing the window's slot first makes messages that still arrive, such as
// WM_NCDESTROY, find no record. Setting window to null then makes VIEWER_FreeRecord release the
// memory instead of destroying the window a second time.
void OnDestroy(ViewerRecord *record)
{
    SetWindowLongPtrA(record->window, 0, 0);
    Forget(record);
    record->window = nullptr;
    VIEWER_FreeRecord(record);
}

// The record is null for messages that arrive before WM_CREATE has stored it and after OnDestroy
// has cleared it, so each case that uses it tests it first.
LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ViewerRecord *record = VIEWER_RecordOf(window);
    switch (message) {
    case WM_CREATE: {
        const auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
        // lpCreateParams is the record ShowRecord gave to CreateWindowExA. From here on
        // VIEWER_RecordOf finds it.
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case WM_PAINT:
        if (!record)
            break;
        Paint(record);
        return 0;
    case WM_PRINTCLIENT:
        if (!record)
            break;
        PaintInto(record, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        if (record && !IsIconic(window))
            return 1;  // painting covers the whole client
        break;
    case WM_HSCROLL:
    // The low word is the scroll code. The position in the high word is left unused, as Scroll
    // asks the bar itself.
    case WM_VSCROLL:
        if (record)
            Scroll(record, message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
        return 0;
    case WM_KEYDOWN:
        if (!record)
            break;
        switch (wParam) {
        case VK_PRIOR: Scroll(record, SB_VERT, SB_PAGEUP); return 0;
        case VK_NEXT: Scroll(record, SB_VERT, SB_PAGEDOWN); return 0;
        case VK_UP: Scroll(record, SB_VERT, SB_LINEUP); return 0;
        case VK_DOWN: Scroll(record, SB_VERT, SB_LINEDOWN); return 0;
        case VK_LEFT: Scroll(record, SB_HORZ, SB_LINEUP); return 0;
        case VK_RIGHT: Scroll(record, SB_HORZ, SB_LINEDOWN); return 0;
        default: break;
        }
        break;
    case WM_SIZE:
        // Sizes set while the window is being created are ignored; PlaceWindow sets ready before
        // it sizes the window for the picture.
        if (record && record->ready) {
            UpdateScrollBars(record);
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_GETMINMAXINFO:
        // Until ready is set the default limits apply, so the large window made by ShowRecord is
        // not held to the size of the picture.
        if (record && record->ready) {
            auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
            // The picture with what the window has around its client now
            // (caption, menu bar however many lines, frame, scroll bars).
            RECT outer = {}, client = {};
            GetWindowRect(window, &outer);
            GetClientRect(window, &client);
            const int frameX = GetSystemMetrics(SM_CXFRAME), frameY = GetSystemMetrics(SM_CYFRAME);
            // A client 300 wide inside a window 320 wide gives 20 of surroundings, so a picture
            // 300 wide allows at most 320. A picture 50 wide would allow 70 and is raised to 100,
            // which keeps the maximum from falling below the minimum set further down.
            const LONG w = std::max<LONG>(100, record->width + (outer.right - outer.left) - client.right);
            const LONG h = std::max<LONG>(100, record->height + (outer.bottom - outer.top) - client.bottom);
            // The frame on both sides is added so that a window filling the screen can have its
            // borders just outside it.
            const LONG screenW = GetSystemMetrics(SM_CXSCREEN) + 2 * frameX;
            const LONG screenH = GetSystemMetrics(SM_CYSCREEN) + 2 * frameY;
            info->ptMaxTrackSize.x = w < screenW ? w : screenW;
            info->ptMaxTrackSize.y = h < screenH ? h : screenH;
            info->ptMinTrackSize.x = 100;
            info->ptMinTrackSize.y = 100;
            return 0;
        }
        break;
    case WM_INITMENUPOPUP: {
        HMENU popup = reinterpret_cast<HMENU>(wParam);
        // This runs for each popup that opens; in one without the Print item the call does
        // nothing.
        EnableMenuItem(popup, GDOC_CMD_PRINT,
                       MF_BYCOMMAND | (g_print.choosePrinter ? MF_ENABLED : MF_GRAYED));
        VIEWER_FillWindowMenu(popup);
        return 0;
    }
    case WM_COMMAND:
        if (!record)
            break;
        switch (LOWORD(wParam)) {
        case GDOC_CMD_SAVE_AS: SaveAs(record); return 0;
        case GDOC_CMD_PRINT: VIEWER_Print(record); return 0;
        case GDOC_CMD_COPY: Copy(record); return 0;
        default:
            // The result is not used: a command that is not known there counts as handled too.
            VIEWER_CommonCommand(window, LOWORD(wParam), record->url, ReportWindow(record));
            return 0;
        }
    case WM_ACTIVATE:
        // A disabled viewer that is activated usually has a dialog in front of it, so that popup
        // is shown instead.
        if (LOWORD(wParam) != WA_INACTIVE && !IsWindowEnabled(window))
            FRAME_ShowActivePopup(window);
        break;
    case WM_ENTERIDLE:
        // A menu or dialog runs its own message loop, so the program's threads get their turn from
        // here while that loop is idle.
        APP_PumpThreadsWhileIdle(window, wParam);
        return 0;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        APP_OnModalLoop(message == WM_ENTERMENULOOP);
        break;
    case WM_DESTROY:
        if (record)
            OnDestroy(record);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window's size and place for the picture (see VIEWER_PlaceWindow).
void PlaceWindow(ViewerRecord *record)
{
    // Sizes the hidden window to the picture and places it near the top browser frame. It needs
    // both scroll bars present, so that the measured surroundings include them, and the picture's
    // width and height already set.
    RECT outer = {}, client = {};
    GetWindowRect(record->window, &outer);
    GetClientRect(record->window, &client);
    // The full screen stands in as the work area if the system call fails.
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    ViewerMetrics metrics = {};
    metrics.extraWidth = (outer.right - outer.left) - client.right;
    metrics.extraHeight = (outer.bottom - outer.top) - client.bottom;
    metrics.screenWidth = work.right - work.left;
    metrics.screenHeight = work.bottom - work.top;
    // VIEWER_PlaceWindow works relative to the work area, so its corner is subtracted here and
    // added back in SetWindowPos. With a work area starting at y 40, a frame position of 140 is
    // passed as 100. If there is no browser frame, the window's present position is kept.
    POINT at = {outer.left - work.left, outer.top - work.top};
    if (VIEWER_PlaceBesideFrame(&at)) {
        at.x -= work.left;
        at.y -= work.top;
    }
    // Must come before SetWindowPos, so that the WM_GETMINMAXINFO and WM_SIZE it causes already
    // use the picture's size.
    record->ready = 1;
    const ViewerPlacement p = VIEWER_PlaceWindow(metrics, record->width, record->height,
                                                 static_cast<int>(at.x), static_cast<int>(at.y));
    SetWindowPos(record->window, nullptr, work.left + p.x, work.top + p.y, p.width, p.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A narrow window wraps its menu bar, and a small one is held to the
    // smallest size: the client is measured again and made to hold the
    // picture where it has no scroll bar.
    for (int round = 0; round < 3; ++round) {
        RECT now = {}, inner = {};
        GetWindowRect(record->window, &now);
        GetClientRect(record->window, &inner);
        // A client of 280 for a picture 300 wide with no horizontal bar grows by 20. A direction
        // that was given a bar is left alone. Growing can unwrap the menu and change the height
        // again, hence the repeat; three rounds put an end to it if the size limits hold the
        // window back.
        const int growX = !p.hBar && inner.right < record->width ? record->width - inner.right : 0;
        const int growY =
            !p.vBar && inner.bottom < record->height ? record->height - inner.bottom : 0;
        if (!growX && !growY)
            break;
        SetWindowPos(record->window, nullptr, 0, 0, now.right - now.left + growX,
                     now.bottom - now.top + growY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The client has its final size only now, so the offsets and bars are set from it.
    UpdateScrollBars(record);
}

// Null is returned only while there is no window, so the caller can free the record directly. Once
// record->window is set, destroying the window is what frees it.
HWND ShowRecord(ViewerRecord *record)
{
    if (!VIEWER_RegisterClass())
        return nullptr;
    // Made without WS_VISIBLE, so the user does not see the provisional size before PlaceWindow
    // has run.
    HWND window = CreateWindowExA(0, VIEWER_CLASS, "",
                                  WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, 0, 0, 1500, 1500,
                                  g_app.appWindow, nullptr, g_app.instance, record);
    if (!window)
        return nullptr;
    record->window = window;
    // Both bars shown, so that the client is measured without them.
    SetBar(window, SB_HORZ, 2, 1, 0);
    // An image of 2 in a client of 1 is the least that leaves something to scroll, which keeps the
    // bar enabled.
    SetBar(window, SB_VERT, 2, 1, 0);
    record->deviceBitmap = MakeDeviceBitmap(record);
    SetWindowTextA(window, STR_ShortenUrl(record->url));
    PlaceWindow(record);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

// A file the viewer itself named goes with its record.
void DropFile(ViewerRecord *record)
{
    // A path taken from request->localPath names a file that existed before the viewer and must
    // survive it; only the temporary file is deleted.
    if (record->path && !record->localFile)
        DeleteFileA(record->path);
}

}  // namespace

// ---- The record ----------------------------------------------------------------------

void VIEWER_FreeRecord(ViewerRecord *record)
{
    if (!record)
        return;
    // DestroyWindow sends WM_DESTROY before it returns. OnDestroy then sets window to null and
    // calls this function again, and that inner call does the freeing. The record must not be
    // touched after DestroyWindow.
    if (record->window) {  // its WM_DESTROY frees it
        DestroyWindow(record->window);
        return;
    }
    // Has to run before record->path is freed below, as it needs the name.
    DropFile(record);
    if (record->deviceBitmap)
        DeleteObject(record->deviceBitmap);
    DIB_FreeBits(record->bits);
    DIB_FreeHeader(record->header);
    MEM_Free(record->path);
    MEM_Free(record);
}

// Starts a download into a file and returns the stream that receives it. The new record travels
// with the writer and comes back in VIEWER_OnDownloaded, which then owns it. Null is returned for
// other types and after a failure, with the record already freed.
Stream *VIEWER_Present(BrowserWindow *window, Request *request, void *, int inputType, int,
                       Stream *)
{
    int kind = 0;
    if (inputType == ATOM_Get("image/gif"))
        kind = VIEWER_KIND_GIF;
    else if (inputType == ATOM_Get("image/jpeg"))
        kind = VIEWER_KIND_JPEG;
    if (!kind || !request)
        return nullptr;
    // The record has to start out zeroed: VIEWER_FreeRecord reads window, bits, header and
    // deviceBitmap, and nothing below sets them.
    auto *record = static_cast<ViewerRecord *>(MEM_Alloc(sizeof(ViewerRecord)));
    if (!record) {
        ERR_Report(window, ERR_ID_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    record->kind = kind;
    record->transparent = -1;
    record->requester = window;
    if (!VIEWER_MakeBodyFile(request, &record->path, &record->localFile)) {
        // VIEWER_MakeBodyFile tells its two failures apart through the path: one that is set names
        // the place that could not be written, and null means memory ran out.
        ERR_Report(window, record->path ? FILEWRITER_TEXT_CANNOT_SAVE : ERR_ID_NO_MEMORY,
                   record->path, nullptr);
        VIEWER_FreeRecord(record);
        return nullptr;
    }
    Stream *stream = VIEWER_NotifyWriter(window, request, record->path, record->localFile, record,
                                         inputType, VIEWER_OnDownloaded);
    // Without a stream no download will end in VIEWER_OnDownloaded, so the record is freed here.
    if (!stream)
        VIEWER_FreeRecord(record);
    return stream;
}

// Takes over the record from the writer. A failed download frees it and leaves no history entry;
// otherwise VIEWER_OpenImageFile decides its fate.
void VIEWER_OnDownloaded(void *data, const char *url, int failed)
{
    auto *record = static_cast<ViewerRecord *>(data);
    if (!record)
        return;
    if (failed) {
        VIEWER_FreeRecord(record);
        return;
    }
    // Must come first, because VIEWER_OpenImageFile may free the record and with it the requester
    // pointer.
    VIEWER_AddToHistory(record->requester, url);
    VIEWER_OpenImageFile(record, url);
}

// Reads, decodes and shows the file, in that order, taking ownership of the record. After a result
// of 0 the record is freed and the caller must not use it; after 1 it lives until its window is
// destroyed.
int VIEWER_OpenImageFile(ViewerRecord *record, const char *url)
{
    if (!record)
        return 0;
    STR_CopyN(record->url, url ? url : "", sizeof record->url - 1);
    std::vector<unsigned char> bytes;
    bool noMemory = false;
    if (!VIEWER_ReadWholeFile(record->path, &bytes, &noMemory)) {
        if (noMemory)
            ERR_Report(ReportWindow(record), ERR_ID_NO_MEMORY, nullptr, nullptr);
        VIEWER_FreeRecord(record);
        return 0;
    }
    if (!Decode(record, bytes)) {
        ERR_Report(ReportWindow(record), VIEWER_TEXT_NOT_SHOWN, nullptr, nullptr);
        VIEWER_FreeRecord(record);
        return 0;
    }
    if (!ShowRecord(record)) {
        ERR_ShowSystemError(ReportWindow(record), APP_TEXT_NO_WINDOW, VIEWER_CLASS, nullptr);
        // ShowRecord failed before setting record->window, so this releases the memory at once.
        VIEWER_FreeRecord(record);
        return 0;
    }
    g_viewers.push_back(record);
    return 1;
}

// ---- Finding viewers -------------------------------------------------------------------

ViewerRecord *VIEWER_RecordOf(HWND window)
{
    // The class is checked first because the extra bytes of another class's window would hold
    // something other than a record, or not exist.
    if (!VIEWER_IsViewerWindow(window))
        return nullptr;
    return reinterpret_cast<ViewerRecord *>(GetWindowLongPtrA(window, 0));
}

int VIEWER_IsViewerWindow(HWND window)
{
    char name[64] = "";
    return window && GetClassNameA(window, name, sizeof name) > 0
        && std::strcmp(name, VIEWER_CLASS) == 0;
}

// Matches the address exactly, including case, and brings forward the oldest viewer that shows it.
// A result of 0 tells the caller that no viewer has it open.
int VIEWER_ActivateExisting(const char *url)
{
    if (!url)
        return 0;
    for (ViewerRecord *record : g_viewers) {
        if (record->window && std::strcmp(record->url, url) == 0) {
            VIEWER_BringForward(record->window);
            return 1;
        }
    }
    return 0;
}

// Walks the list backwards so that the newest window comes first; when max is smaller than the
// list, the oldest ones are left out.
size_t VIEWER_EnumWindows(HWND *windows, size_t max)
{
    size_t n = 0;
    for (size_t i = g_viewers.size(); i > 0 && n < max; --i)
        if (g_viewers[i - 1]->window)
            windows[n++] = g_viewers[i - 1]->window;
    return n;
}

void VIEWER_CloseAll()
{
    // Destroying a window removes its record from g_viewers through OnDestroy, which would break
    // an iterator. The loop therefore takes the last entry afresh each time.
    while (!g_viewers.empty()) {
        ViewerRecord *record = g_viewers.back();
        HWND window = record->window;
        if (window && IsWindow(window))
            APP_DestroyTopLevel(window);  // WM_DESTROY frees the record
        // After a normal destruction the pointer is dangling, so it is only compared, not
        // followed. If it is still the last entry, no WM_DESTROY handled it, and removing it by
        // hand is what lets the loop end.
        if (!g_viewers.empty() && g_viewers.back() == record) {
            g_viewers.pop_back();  // its window was gone already
            // Keeps VIEWER_FreeRecord from calling DestroyWindow on a dead handle.
            record->window = nullptr;
            VIEWER_FreeRecord(record);
        }
    }
}

// Registers the class when the first viewer opens. A failure leaves the flag clear, so the next
// viewer tries again.
int VIEWER_RegisterClass()
{
    if (g_classRegistered)
        return 1;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ViewerProc;
    // Room for one pointer at offset 0, where WM_CREATE stores the record.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_app.instance;
    wc.hIcon = LoadIconA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON));
    wc.hIconSm = APP_SmallIcon();
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    // Windows expects a system colour index plus one in place of a brush, so that index 0 differs
    // from null.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1));
    wc.lpszMenuName = MAKEINTRESOURCEA(VIEWER_RES_MENU);
    wc.lpszClassName = VIEWER_CLASS;
    if (!RegisterClassExA(&wc)) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_CLASS, VIEWER_CLASS, nullptr);
        return 0;
    }
    g_classRegistered = true;
    return 1;
}

// ---- Printing ------------------------------------------------------------------------------

void VIEWER_SetPrintHooks(const ViewerPrintHooks *hooks)
{
    // The structure is copied, so the caller's need not outlive the call; null takes printing away
    // again.
    g_print = hooks ? *hooks : ViewerPrintHooks{};
}

void VIEWER_Print(ViewerRecord *record)
{
    if (!record || !g_print.choosePrinter)
        return;
    HDC printer = g_print.choosePrinter(record->window);
    if (!printer)
        return;  // cancelled
    double left = 0, top = 0;
    // The margins stay 0 if no hook supplies them.
    if (g_print.margins)
        g_print.margins(&left, &top);
    const ViewerPrintBox box = VIEWER_PrintBox(
        record->width, record->height, GetDeviceCaps(printer, HORZRES),
        GetDeviceCaps(printer, VERTRES), GetDeviceCaps(printer, LOGPIXELSX),
        GetDeviceCaps(printer, LOGPIXELSY), left, top);
    DOCINFOA document = {};
    document.cbSize = sizeof document;
    document.lpszDocName = record->url;
    // Printers get colours, never palette indices.
    BITMAPINFO *rgb = record->header;
    BITMAPINFO *made = nullptr;
    // Index pixels mean nothing without the program's palette, which the printer lacks. A
    // temporary header gives the same indices real colours: 0 to 215 from PAL_CubeColor, and those
    // above print white.
    if (record->colorUse == DIB_USE_INDICES) {
        DibRgb colors[PAL_PROGRAM_COLORS];
        for (int i = 0; i < PAL_PROGRAM_COLORS; ++i)
            colors[i] = i < 216 ? PAL_CubeColor(i) : DibRgb{255, 255, 255, 0};
        made = DIB_MakeRgbHeader(record->width, record->height, 0, colors, PAL_PROGRAM_COLORS,
                                 GIF_BACKGROUND_INDEX);
        rgb = made;
    }
    // A null header, left when the temporary one could not be made, skips the job but still
    // reaches the clean-up below.
    if (rgb && StartDocA(printer, &document) > 0) {
        if (StartPage(printer) > 0) {
            StretchDIBits(printer, box.x, box.y, box.width, box.height, 0, 0, record->width,
                          record->height, record->bits, rgb, DIB_RGB_COLORS, SRCCOPY);
            EndPage(printer);
        }
        // A job that was started is ended even if its page could not be, or the spooler would keep
        // it open.
        EndDoc(printer);
    }
    // Only the temporary header is freed; record->header still belongs to the record.
    DIB_FreeHeader(made);
    // A DC that came from the hook goes back through the matching hook if there is one.
    if (g_print.releasePrinter)
        g_print.releasePrinter(printer);
    else
        DeleteDC(printer);
}

// ---- Shared with the sound player ----------------------------------------------------------

int VIEWER_CommonCommand(HWND window, int id, const char *url, BrowserWindow *reportTo)
{
    // Returns 1 for a command it has dealt with and 0 for one that is not shared. The address
    // serves as the entry's title as well, and a 0 from addToHotlist leads to the message that it
    // is already there.
    if (id == GDOC_CMD_ADD_TO_HOTLIST) {
        if (url && url[0] && GDOC_GetHooks()->addToHotlist
            && GDOC_GetHooks()->addToHotlist(url, url) == 0)
            ERR_Report(reportTo, VIEWER_TEXT_IN_HOTLIST, nullptr, nullptr);
        return 1;
    }
    // The rest are the browser frames' own commands.
    static const int kShared[] = {GDOC_CMD_NEW_WINDOW, GDOC_CMD_CLOSE,     GDOC_CMD_EXIT,
                                  GDOC_CMD_HISTORY,    GDOC_CMD_HOTLIST,   GDOC_CMD_TILE,
                                  GDOC_CMD_CASCADE,    GDOC_CMD_HELP,      GDOC_CMD_ABOUT,
                                  GDOC_CMD_NEXT_WINDOW, GDOC_CMD_MORE_WINDOWS};
    // The numbered entries of the window list form a range of ids, while the other shared commands
    // are looked up one by one.
    bool shared = id >= GDOC_CMD_WINDOW_FIRST && id <= GDOC_CMD_WINDOW_LAST;
    for (int command : kShared)
        shared = shared || command == id;
    if (!shared)
        return 0;
    CC_OnCommand(window, id, nullptr, 0);
    return 1;
}

void VIEWER_FillWindowMenu(HMENU popup)
{
    // The Window menu is recognized by Tile being its first item, so the other popups pass through
    // unchanged.
    if (!popup || GetMenuItemID(popup, 0) != static_cast<UINT>(GDOC_CMD_TILE))
        return;
    // The entries from the last time the menu opened are removed first, otherwise they would pile
    // up. Deleting an id that is not there does nothing.
    for (UINT id = GDOC_CMD_MORE_WINDOWS; id <= GDOC_CMD_WINDOW_LAST; ++id)
        DeleteMenu(popup, id, MF_BYCOMMAND);
    FRAME_FillWindowList(nullptr, popup, nullptr);
}

void VIEWER_BringForward(HWND window)
{
    if (!window)
        return;
    // A disabled window cannot take input, so the popup in front of it is shown instead. If there
    // is none, the window itself is still activated.
    if (!IsWindowEnabled(window) && FRAME_ShowActivePopup(window))
        return;
    FRAME_ActivateWindow(window);
}

// Gives screen coordinates one caption button and one frame border in from the frame's corner, so
// the frame's own corner stays visible. On false the point is left as it was, and PlaceWindow
// relies on that.
bool VIEWER_PlaceBesideFrame(POINT *at)
{
    BrowserWindow *top = FRAME_FindTopDocWindow();
    RECT frame;
    if (!top || !top->frame || !GetWindowRect(top->frame, &frame))
        return false;
    at->x = frame.left + GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
    at->y = frame.top + GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME);
    return true;
}

void VIEWER_ProposedName(char *name, size_t size, const char *url, const char *type)
{
    FMT_MakeFileName(name, size, url ? url : "", ATOM_Get(type));
    // Cuts at the first dot, not the last: "photo.old.gif" becomes "photo".
    if (char *dot = std::strchr(name, '.'))
        *dot = '\0';
}

bool VIEWER_CopyFile(const char *from, const char *to)
{
    // Device names such as NUL are refused because they would not create a file. FALSE lets the
    // copy replace an existing one.
    return from && to && *to && !FMT_IsDeviceName(to) && CopyFileA(from, to, FALSE) != 0;
}

// ---- Body files -----------------------------------------------------------------------------

bool VIEWER_MakeBodyFile(Request *request, char **path, int *localFile)
{
    *path = nullptr;
    *localFile = 0;
    // A request for a file already on disk uses that file directly, and localFile marks it as not
    // ours to delete.
    if (request->localPath) {
        *path = STR_Dup(request->localPath);
        *localFile = 1;
        return *path != nullptr;
    }
    char directory[PREF_PATH_SIZE];
    char name[MAX_PATH + 16] = "";
    // With 0 as its number, GetTempFileNameA picks a free name and also creates the empty file,
    // which reserves the name. That is why the file is deleted below when the path cannot be kept.
    if (PREF_GetTempDir(directory, sizeof directory) == 0
        || !GetTempFileNameA(directory, "A", 0, name)) {
        *path = STR_Dup(directory);
        return false;
    }
    *path = STR_Dup(name);
    if (!*path) {
        DeleteFileA(name);
        return false;
    }
    TMP_Add(*path);  // gone at exit whatever happens to its window
    return true;
}

Stream *VIEWER_NotifyWriter(BrowserWindow *window, Request *request, const char *path,
                            int localFile, void *record, int inputType,
                            void (*completion)(void *record, const char *url, int failed))
{
    // saveAsName is lent to the request for this one call. Putting the old value back keeps the
    // request from pointing into a record that may be freed before it. A local file leaves the
    // name alone.
    const char *before = request->saveAsName;
    if (!localFile)
        request->saveAsName = path;
    Stream *stream = FMT_NewFileWriterNotify(window, request, record, inputType, completion);
    request->saveAsName = before;  // the name belongs to the record
    return stream;
}

void VIEWER_AddToHistory(BrowserWindow *requester, const char *url)
{
    const NavHooks *nav = NAV_GetHooks();
    if (!nav->addGlobalHistory || !url)
        return;
    // The requester may have closed during the download, so its urlOverride is read only while it
    // is live. The override, if any, becomes the shown address, and the real one is stored next to
    // it.
    const char *shown =
        WIN_IsLive(requester) && requester->urlOverride ? requester->urlOverride : url;
    nav->addGlobalHistory(shown, url, static_cast<int64_t>(std::time(nullptr)));
}

void VIEWER_EnableAll(int enable)
{
    for (ViewerRecord *record : g_viewers)
        if (record->window)
            EnableWindow(record->window, enable ? TRUE : FALSE);
    SND_EnableAll(enable);
}

void VIEWER_InvalidateAll()
{
    for (ViewerRecord *record : g_viewers)
        if (record->window)
            InvalidateRect(record->window, nullptr, TRUE);
}

// ---- Start-up ----------------------------------------------------------------------------------

void VIEWER_Install()
{
    // After this, the four types are opened by the built-in viewer and sound player.
    MIME_SetBuiltIn("image/gif", VIEWER_Present);
    MIME_SetBuiltIn("image/jpeg", VIEWER_Present);
    MIME_SetBuiltIn("audio/basic", SND_Present);
    MIME_SetBuiltIn("audio/x-aiff", SND_Present);
    // The current hooks are copied, changed in a few members and set again, so that those
    // installed by others are kept. The same is done with the subsystem hooks below.
    NavHooks nav = *NAV_GetHooks();
    nav.activateViewer = VIEWER_ActivateExisting;
    nav.activateSoundPlayer = SND_ActivateWindow;
    NAV_SetHooks(&nav);
    FRAME_SetWindowSources(VIEWER_EnumWindows, SND_EnumWindows);
    AppSubsystemHooks app = *APP_Subsystems();
    app.closeViewers = VIEWER_CloseAll;
    app.closeSoundWindows = SND_DestroyAllWindows;
    app.destroySoundWindows = SND_DestroyAllWindows;
    app.enableViewerWindows = VIEWER_EnableAll;
    app.invalidateViewers = VIEWER_InvalidateAll;
    app.soundColorsChanged = SND_OnSysColorChange;
    APP_SetSubsystemHooks(&app);
    WAVE_InstallRecorderFromEnvironment();
}
