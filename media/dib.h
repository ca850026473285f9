// The display palette and DIB drawing: the display depth, the program
// palette of 8-bit displays, the display headers of cached images, and
// drawing them.
#pragma once

#include <cstdint>

struct BrowserWindow;
struct ImageInfo;
struct tagBITMAPINFO;
struct tagLOGPALETTE;
struct HDC__;
struct HBITMAP__;
struct HPALETTE__;

// The display depth measured at start-up (PAL_Create): the larger of the
// screen's bits per pixel and its planes.  8, 4 or true colour.
int PAL_DisplayDepth();

// Builds the entry's display header for drawing on the current display,
// freeing the previous one.  Always 0.
int DIB_PrepareImage(BrowserWindow *window, ImageInfo *entry);

// Deletes the entry's palette and frees its bits and display header,
// leaving all three empty.
void IMG_FreeImageData(ImageInfo *entry);

// The depth PAL_Create and everything after it act on instead of the
// screen's (0: the screen's again).  Tests reach the 8-bit and 4-bit
// paths through it.
void PAL_SetDisplayDepth(int depth);

// Start-up and exit: the depth measured and, on 8-bit displays, the
// program palette made (PAL_Create) and freed (PAL_Destroy).
void PAL_Create();
void PAL_Destroy();
// A zeroed palette record of `entries` entries, version 0x300; NULL when
// memory runs out (MEM_Free).
tagLOGPALETTE *PAL_AllocLogPalette(int entries);
// The program palette; NULL on displays other than 8-bit.
HPALETTE__ *PAL_ProgramPalette();
// 8-bit displays: the program palette selected and realised in the
// context; 1 when realising succeeded.  0 on other displays.
int PAL_Realize(HDC__ *dc);
// The background and text entries from "Background_Color" and
// "Text_Color".
void PAL_UpdateSysColors();
// Palettes and headers of every cached image after a colour change
// (displays other than 8-bit).
void PAL_RebuildImagePalettes();
// The image cache's walk over its entries, which PAL_RebuildImagePalettes
// uses; NULL: no cache.
void PAL_SetImageWalk(void (*walk)(void (*visit)(ImageInfo *entry)));

// What lies behind a window's pictures: its page's prepared background
// picture and the colour the page gave (BGCOLOR).
struct DibPage {
    ImageInfo *background;  // NULL: none
    int hasColor;
    uint32_t color;         // a COLORREF
};
// The view tells the page of a window (pages live above this layer): 1
// with *page filled, 0 when the window shows none.  NULL: no pages.
void DIB_SetPageHook(int (*pageOf)(BrowserWindow *window, DibPage *page));

// Colour use of DIB_DrawImage.
constexpr int DIB_USE_RGB = 0;      // DIB_RGB_COLORS
constexpr int DIB_USE_INDICES = 1;  // DIB_PAL_COLORS

// Draws bits with header into the box shrunk by `border` on every side,
// moved by the window's scroll position (window NULL: not moved).  With
// transparent index -1, or one the header has no colour for, one
// stretching draw with `rop`; otherwise composed off-screen over what lies
// behind the image.  Returns the rows drawn (the header height when
// composed).
int DIB_DrawImage(BrowserWindow *window, HDC__ *dc, int left, int top, int right, int bottom,
                  int border, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                  const void *bits, tagBITMAPINFO *header, int colorUse, uint32_t rop,
                  int32_t transparent);
// An entry scaled into the destination, with no transparency (printing).
void DIB_StretchImage(HDC__ *dc, int x, int y, int width, int height, int sourceX, int sourceY,
                      int sourceWidth, int sourceHeight, ImageInfo *entry);
// The window's document background image tiled over [left, right] x
// [top, bottom] (document coordinates), each tile drawn at its document
// position less (originX, originY).
void DIB_TileBackground(BrowserWindow *window, HDC__ *dc, int left, int top, int right,
                        int bottom, int originX, int originY);
// A device bitmap drawn with every pixel of `key` (a COLORREF) left
// transparent.
void DIB_BlitColorKey(HDC__ *dc, HBITMAP__ *bitmap, int x, int y, uint32_t key);
// A device bitmap copied through a memory context.
void DIB_BlitBitmap(HDC__ *dc, HBITMAP__ *bitmap, int x, int y, int width, int height);
// Bitmaps that the program's own code draws from, held as DIB sections:
// selecting a screen-compatible bitmap into a memory context, or the
// context's first bitmap back, costs Wine a check of the display devices
// (three round trips to its server, 0.2 to 0.7 ms), a DIB section about
// 5 us.  A bitmap resource of `instance`, or NULL; an empty 32-bit section.
HBITMAP__ *DIB_LoadSection(void *instance, int id);
HBITMAP__ *DIB_NewSection(int width, int height);
// Writes header and bits as a .BMP file, replacing any file there: the one
// .BMP writer (Save As of the viewer, wallpaper).  On 8-bit displays the
// header's program-palette indices are written as their colours.  A
// failure reports 20074 with the path to `window` (NULL: none), and a file
// cut short by a write error is deleted.  1 when the file was written, 0
// otherwise.
int DIB_WriteBmpFile(const char *path, const tagBITMAPINFO *header, const void *bits,
                     BrowserWindow *window = nullptr);
