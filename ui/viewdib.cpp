// The view's pictures drawn through the DIB routines, and the program
// palette at start-up, exit and colour changes.
#include <windows.h>

#include "core/window.h"
#include "html/document.h"
#include "media/dib.h"
#include "media/image.h"
#include "ui/app.h"
#include "ui/view.h"

namespace {

// The window whose view the context belongs to; NULL for other contexts.
BrowserWindow *WindowOfContext(HDC dc)
{
    // The stored contexts are compared first; WindowFromDC is asked only when none of them
    // matches. A memory context belongs to no window and gives null.
    for (BrowserWindow *window = WIN_FirstRecord(); window; window = window->next)
        if (window->viewDC == dc)
            return window;
    HWND view = WindowFromDC(dc);
    return view ? GDOC_GetRecord(view) : nullptr;
}

// Pixels count as palette indices only when the display has 8 bits and the picture was made for
// the program palette; in all other cases the colour table is used.
int ColorUse(const ImageInfo *image)
{
    return PAL_DisplayDepth() == 8 && (image->flags & IMG_PROGRAM_PALETTE) ? DIB_USE_INDICES
                                                                            : DIB_USE_RGB;
}

// Draws the rows from firstRow up to, but not including, endRow, so a picture can be shown piece
// by piece as it arrives. The range is cut to the picture, and an empty one draws nothing.
void DrawRows(HDC dc, ImageInfo *image, const RECT *inner, int32_t firstRow, int32_t endRow)
{
    if (!dc || !image || !inner || !image->header || !image->bits)
        return;
    const int32_t height = image->height;
    if (firstRow < 0)
        firstRow = 0;
    if (endRow > height)
        endRow = height;
    if (endRow <= firstRow)
        return;
    BrowserWindow *window = WindowOfContext(dc);
    // The scroll offset is added to the target position; a context without a window gets no shift.
    const int shiftX = window ? window->scrollX : 0;
    const int shiftY = window ? window->scrollY : 0;
    const int left = inner->left + shiftX;
    const int top = inner->top + shiftY + firstRow;
    // Rows counted from the top; the bits hold them bottom up.
    DIB_DrawImage(window, dc, left, top, left + (inner->right - inner->left), top + (endRow - firstRow),
                  0, 0, height - endRow, image->width, endRow - firstRow, image->bits,
                  image->header, ColorUse(image), SRCCOPY, image->transparent);
}

void Stretch(HDC dc, ImageInfo *image, const RECT *inner)
{
    if (!image || !inner)
        return;
    DIB_StretchImage(dc, inner->left, inner->top, inner->right - inner->left,
                     inner->bottom - inner->top, 0, 0, image->width, image->height, image);
}

// Unlike DrawRows, the area is passed unshifted, with the scroll offset beside it.
void Tile(BrowserWindow *window, HDC dc, const RECT *area)
{
    if (!window || !area)
        return;
    DIB_TileBackground(window, dc, area->left, area->top, area->right, area->bottom,
                       window->scrollX, window->scrollY);
}

// Adapts PAL_Realize, which needs a context, to the application hook, which has only a window.
// Returns 0 when no context is to be had.
int RealizeInWindow(HWND window)
{
    HDC dc = GetDC(window);
    if (!dc)
        return 0;
    const int realized = PAL_Realize(dc);
    ReleaseDC(window, dc);
    return realized;
}

// Returns 0 without a document and then leaves the page untouched.
int PageOf(BrowserWindow *window, DibPage *page)
{
    const Document *document = window ? window->document : nullptr;
    if (!document)
        return 0;
    page->background = document->backgroundImage;
    page->hasColor = (document->flags & DOC_FLAG_BGCOLOR) ? 1 : 0;
    page->color = document->backgroundColor;
    return 1;
}

}  // namespace

void GDOC_InstallDibHooks()
{
    DIB_SetPageHook(PageOf);
    // Both tables are set as a whole, so each starts as a copy of the present one; otherwise the
    // hooks that others installed would be lost.
    ViewHooks view = *GDOC_GetHooks();
    view.drawImage = DrawRows;
    view.stretchImage = Stretch;
    view.tileBackground = Tile;
    view.realizePalette = PAL_Realize;
    view.displayBits = PAL_DisplayDepth;
    GDOC_SetHooks(&view);

    AppSubsystemHooks app = *APP_Subsystems();
    app.createPalette = PAL_Create;
    app.destroyPalette = PAL_Destroy;
    app.paletteSysColors = PAL_UpdateSysColors;
    app.rebuildImagePalettes = PAL_RebuildImagePalettes;
    app.realizePalette = RealizeInWindow;
    APP_SetSubsystemHooks(&app);
}
