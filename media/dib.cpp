// The display palette and DIB drawing (see dib.h).
#include "media/dib.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "media/bmp.h"
#include "media/dibheader.h"
#include "media/image.h"

// Draws device-independent bitmaps and keeps the colour state they depend on: the display depth,
// the 8-bit program palette with its record, and one cached background tile. PAL_Create sets up
// depth and palette, DIB_PrepareImage gives an image a header suited to that depth, and the
// drawing functions work from the header and bits. A picture with a transparent entry is composed
// off screen over the page background, which the page hook reports, and then copied in one blit.
// Functions that rebuild or free an image's header, or recolour the palette, drop the cached tile
// as well.
static_assert(sizeof(DibInfoHeader) == sizeof(BITMAPINFOHEADER), "header layouts agree");
// Headers built as DibInfoHeader are cast to BITMAPINFO below and handed to GDI, so size and field
// offsets must match.
static_assert(offsetof(DibInfoHeader, colorsUsed) == offsetof(BITMAPINFOHEADER, biClrUsed),
              "header layouts agree");
static_assert(sizeof(DibRgb) == sizeof(RGBQUAD), "colour entries agree");

namespace {

int g_chosenDepth;  // the tests' depth; 0: the screen's
int g_depth;        // measured by PAL_Create
// The record g_palette was made from, kept as a readable copy of its entries. Both exist only at
// depth 8, and a colour change has to reach both.
LOGPALETTE *g_record;
HPALETTE g_palette;
// Fills in the page behind a window and returns nonzero when there is one; null until
// DIB_SetPageHook is called.
int (*g_pageOf)(BrowserWindow *window, DibPage *page);
void (*g_walk)(void (*visit)(ImageInfo *entry));

// A depth set by the tests wins. Otherwise the larger of bits per pixel and planes is taken: 1 bit
// on 4 planes gives 4, 32 bits on one plane gives 32. Without a screen context 24 is assumed.
int MeasureDepth()
{
    if (g_chosenDepth > 0)
        return g_chosenDepth;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 24;
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    const int planes = GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits > planes ? bits : planes;
}

bool EightBit()
{
    return PAL_DisplayDepth() == 8;
}

DibRgb RgbOfEntry(const PALETTEENTRY &entry)
{
    // The order turns round here: PALETTEENTRY begins with red, DibRgb with blue.
    return DibRgb{entry.peBlue, entry.peGreen, entry.peRed, 0};
}

// The palette's first 256 entries; the ones it lacks stay 0.
void ReadPalette(HPALETTE palette, DibRgb colors[256])
{
    std::memset(colors, 0, 256 * sizeof(DibRgb));
    if (!palette)
        return;
    PALETTEENTRY entries[256] = {};
    // A failed call returns 0, which leaves the whole table black.
    const UINT got = GetPaletteEntries(palette, 0, 256, entries);
    for (UINT i = 0; i < got && i < 256; ++i)
        colors[i] = RgbOfEntry(entries[i]);
}

void SetEntry(PALETTEENTRY *entry, COLORREF color)
{
    entry->peRed = GetRValue(color);
    entry->peGreen = GetGValue(color);
    entry->peBlue = GetBValue(color);
    entry->peFlags = 0;
}

// ---- Tile bitmap kept between paints ---------------------------------------------

struct TileCache {
    // The first fields are the key TileBitmap compares. The image, header and bits pointers are
    // borrowed and serve only for comparison; the bitmap is owned.
    const ImageInfo *image;
    const void *header;
    const void *bits;
    COLORREF behind;
    int deviceBits;
    HBITMAP bitmap;
    int width, height;  // of the repeated tile
};
TileCache g_tile;

void DropTile()
{
    if (g_tile.bitmap)
        DeleteObject(g_tile.bitmap);
    g_tile = TileCache{};
}

// Called before an image's header, palette or bits are freed. A later allocation could land at the
// same address, and the old tile would then pass for the new image's.
void DropTileOf(const ImageInfo *entry)
{
    if (g_tile.image == entry)
        DropTile();
}

}  // namespace

// ---- Display depth and program palette -----------------------------------------

void PAL_SetDisplayDepth(int depth)
{
    // Zero or less goes back to the screen's depth. Clearing g_depth makes the next
    // PAL_DisplayDepth measure again; the palette itself is not remade until PAL_Create runs.
    g_chosenDepth = depth > 0 ? depth : 0;
    g_depth = 0;
}

int PAL_DisplayDepth()
{
    if (!g_depth)
        g_depth = MeasureDepth();
    return g_depth;
}

// The count is limited to 65535 because palNumEntries is a 16-bit WORD. The entries are left for
// the caller to fill, and the caller releases the record with MEM_Free. LOGPALETTE already
// contains one entry, so the block has room for one more than asked.
tagLOGPALETTE *PAL_AllocLogPalette(int entries)
{
    if (entries < 0 || entries > 65535)
        return nullptr;
    auto *record = static_cast<LOGPALETTE *>(
        MEM_Alloc(sizeof(LOGPALETTE) + static_cast<size_t>(entries) * sizeof(PALETTEENTRY)));
    if (!record)
        return nullptr;
    record->palVersion = 0x300;
    record->palNumEntries = static_cast<WORD>(entries);
    return record;
}

void PAL_Create()
{
    // Releases the previous palette first, so that a repeated call does not leak it. At depths
    // other than 8 the record and palette then stay null, which the other functions take as having
    // no program palette.
    PAL_Destroy();
    g_depth = MeasureDepth();
    if (g_depth != 8)
        return;
    g_record = PAL_AllocLogPalette(PAL_PROGRAM_COLORS);
    if (!g_record)
        return;
    // The first 216 entries are the 6 x 6 x 6 colour cube.
    for (int i = 0; i < 216; ++i) {
        const DibRgb c = PAL_CubeColor(i);
        g_record->palPalEntry[i] = PALETTEENTRY{c.red, c.green, c.blue, 0};
    }
    SetEntry(&g_record->palPalEntry[PAL_BACKGROUND_ENTRY], g_prefs.backgroundColor);
    SetEntry(&g_record->palPalEntry[PAL_TEXT_ENTRY], g_prefs.textColor);
    g_palette = CreatePalette(g_record);
}

// Clears both pointers after releasing what they held. PAL_Create also runs it when nothing has
// been made yet.
void PAL_Destroy()
{
    DropTile();
    if (g_palette)
        DeleteObject(g_palette);
    g_palette = nullptr;
    MEM_Free(g_record);
    g_record = nullptr;
}

HPALETTE__ *PAL_ProgramPalette()
{
    return EightBit() ? g_palette : nullptr;
}

// Selects the program palette as a foreground palette and leaves it selected in the caller's
// context. Returns 1 unless realising fails; a result of zero remapped entries still counts as
// success.
int PAL_Realize(HDC__ *dc)
{
    if (!EightBit() || !g_palette || !dc)
        return 0;
    SelectPalette(dc, g_palette, FALSE);
    return RealizePalette(dc) != GDI_ERROR ? 1 : 0;
}

void PAL_UpdateSysColors()
{
    if (!g_record)
        return;
    SetEntry(&g_record->palPalEntry[PAL_BACKGROUND_ENTRY], g_prefs.backgroundColor);
    SetEntry(&g_record->palPalEntry[PAL_TEXT_ENTRY], g_prefs.textColor);
    // One call updates both colours, which works only while PAL_TEXT_ENTRY directly follows
    // PAL_BACKGROUND_ENTRY.
    if (g_palette)
        SetPaletteEntries(g_palette, PAL_BACKGROUND_ENTRY, 2,
                          &g_record->palPalEntry[PAL_BACKGROUND_ENTRY]);
    DropTile();
}

void PAL_SetImageWalk(void (*walk)(void (*visit)(ImageInfo *entry)))
{
    g_walk = walk;
}

void DIB_SetPageHook(int (*pageOf)(BrowserWindow *window, DibPage *page))
{
    g_pageOf = pageOf;
}

namespace {

void RebuildOne(ImageInfo *entry)
{
    // Only images whose colours depend on the preferences are rebuilt: those with a palette and a
    // transparent entry, and one-bit images. An opaque picture with a palette keeps its header.
    if (!entry || !((entry->palette && entry->transparent != -1) || (entry->flags & IMG_ONE_BIT)))
        return;
    DropTileOf(entry);
    DIB_FreeHeader(entry->header);
    entry->header = nullptr;
    DibRgb colors[256];
    // Read before the old palette is deleted, since both the new palette and the new header are
    // built from these colours.
    ReadPalette(entry->palette, colors);
    if (entry->palette) {
        LOGPALETTE *copy = PAL_AllocLogPalette(256);
        HPALETTE fresh = nullptr;
        if (copy) {
            for (int i = 0; i < 256; ++i)
                copy->palPalEntry[i] = PALETTEENTRY{colors[i].red, colors[i].green, colors[i].blue, 0};
            // The transparent entry takes the preferred background colour. With transparent at 5,
            // entry 5 changes and the other 255 are copied as they were.
            if (entry->transparent >= 0 && entry->transparent < 256)
                SetEntry(&copy->palPalEntry[entry->transparent], g_prefs.backgroundColor);
            fresh = CreatePalette(copy);
            MEM_Free(copy);
        }
        DeleteObject(entry->palette);
        // When the copy or the palette cannot be made, the entry is left without a palette and the
        // error is reported. The header below is still built, from the colours already read.
        entry->palette = fresh;
        if (!fresh)
            ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
    }
    entry->header = DIB_MakeRgbHeaderOnBackground(entry->width, entry->height,
                                                  (entry->flags & IMG_ONE_BIT) != 0, colors, 256,
                                                  entry->transparent, g_prefs.backgroundColor,
                                                  g_prefs.textColor);
}

}  // namespace

void PAL_RebuildImagePalettes()
{
    // Nothing is rebuilt on an 8-bit display; there PAL_UpdateSysColors changes the shared palette
    // entries instead.
    if (EightBit())
        return;
    DropTile();
    if (g_walk)
        g_walk(RebuildOne);
}

// ---- Display headers ------------------------------------------------------------

int DIB_PrepareImage(BrowserWindow *, ImageInfo *entry)
{
    if (!entry)
        return 0;
    // An earlier header is released first, so an image can be prepared again, for instance after
    // the display depth has changed.
    DropTileOf(entry);
    DIB_FreeHeader(entry->header);
    entry->header = nullptr;
    // Chosen from the flags and transparent index as they stand now, and the chosen values are
    // written back at the end. A second call therefore starts from the values the first one left.
    const DibChoice choice = DIB_ChooseHeader(PAL_DisplayDepth(), entry->flags, entry->transparent);
    const int oneBit = (entry->flags & IMG_ONE_BIT) != 0;
    switch (choice.header) {
    case DIB_HEADER_PAL_INDEX:
        entry->header = DIB_MakePalIndexHeader(entry->width, entry->height, oneBit);
        break;
    case DIB_HEADER_VGA16:
        entry->header = DIB_MakeVga16Header(entry->width, entry->height);
        break;
    case DIB_HEADER_TRUE_COLOR:
        entry->header = DIB_MakeTrueColorHeader(entry->width, entry->height);
        break;
    default: {
        DibRgb colors[256];
        ReadPalette(entry->palette, colors);
        entry->header = DIB_MakeRgbHeaderOnBackground(entry->width, entry->height, oneBit, colors,
                                                      256, entry->transparent,
                                                      g_prefs.backgroundColor, g_prefs.textColor);
        break;
    }
    }
    // Stored only after the header is made, because the RGB case above still needs the image's
    // original transparent index.
    entry->transparent = choice.transparent;
    entry->flags = choice.flags;
    // The result does not tell whether a header was made; entry->header does, being null when none
    // was.
    return 0;
}

// Releases what the entry points to and clears the pointers, but leaves the ImageInfo itself to
// its owner. The cached tile goes first because its key refers to this header and these bits.
void IMG_FreeImageData(ImageInfo *entry)
{
    if (!entry)
        return;
    DropTileOf(entry);
    if (entry->palette)
        DeleteObject(entry->palette);
    entry->palette = nullptr;
    DIB_FreeBits(entry->bits);
    entry->bits = nullptr;
    DIB_FreeHeader(entry->header);
    entry->header = nullptr;
}

// ---- Drawing --------------------------------------------------------------------

namespace {

UINT ColorUse(int colorUse)
{
    return colorUse == DIB_USE_INDICES ? DIB_PAL_COLORS : DIB_RGB_COLORS;
}

// Index tables hold 16-bit palette indices, RGB tables 4-byte colours: entry 3 starts at byte 6 in
// one and at byte 12 in the other.
size_t EntrySize(int colorUse)
{
    return colorUse == DIB_USE_INDICES ? sizeof(uint16_t) : sizeof(RGBQUAD);
}

// StretchDIBits.  Two-colour rows with palette indices take their colours
// from the program palette as RGB: indices are not honoured at one bit per
// pixel everywhere, and the nearest colours are these entries anyway.
int StretchBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, const void *bits, const BITMAPINFO *header,
                int colorUse, DWORD rop)
{
    if (colorUse == DIB_USE_INDICES && header->bmiHeader.biBitCount == 1 && g_record &&
        g_record->palNumEntries) {
        // BITMAPINFO declares a single colour, so a local structure provides room for the two
        // needed here.
        struct {
            BITMAPINFOHEADER head;
            RGBQUAD colors[2];
        } rgb = {header->bmiHeader, {}};
        const auto *indices = reinterpret_cast<const uint16_t *>(header->bmiColors);
        for (uint32_t i = 0; i < 2 && i < header->bmiHeader.biClrUsed; ++i) {
            // The remainder keeps any index inside the record.
            const PALETTEENTRY &p = g_record->palPalEntry[indices[i] % g_record->palNumEntries];
            rgb.colors[i] = RGBQUAD{p.peBlue, p.peGreen, p.peRed, 0};
        }
        return StretchDIBits(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight,
                             bits, reinterpret_cast<BITMAPINFO *>(&rgb), DIB_RGB_COLORS, rop);
    }
    return StretchDIBits(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, bits,
                         header, ColorUse(colorUse), rop);
}

// A solid colour as an 8-bit display matches it against the realised palette.
COLORREF DisplayColor(COLORREF color)
{
    return EightBit() ? (PALETTERGB(GetRValue(color), GetGValue(color), GetBValue(color))) : color;
}

void Fill(HDC dc, int width, int height, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(DisplayColor(color));
    if (!brush)
        return;
    RECT rect = {0, 0, width, height};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The page behind a window's pictures, as the view tells it.
bool PageOf(BrowserWindow *window, DibPage *page)
{
    *page = DibPage{};
    return window && g_pageOf && g_pageOf(window, page);
}

// The colour behind a page's images where no background image shows.
COLORREF BehindColor(const DibPage &page)
{
    // The page's own colour comes first unless the user ignores document attributes, then the
    // system's button face, then the preferred background.
    if (page.hasColor && !g_prefs.ignoreDocumentAttributes)
        return page.color;
    if (g_prefs.useSystemColors)
        return GetSysColor(COLOR_BTNFACE);
    return g_prefs.backgroundColor;
}

// DIB_TileBackground reads the header's fields without testing the pointer, so it relies on this
// check having passed.
bool HasPreparedBackground(const DibPage &page)
{
    const ImageInfo *image = page.background;
    return image && image->header && image->bits && image->width > 0 && image->height > 0 &&
           !(image->flags & IMG_NOT_DRAWABLE);
}

// Composes in two passes over a copy of the background. The first ANDs a mask that is white at the
// transparent entry and black elsewhere; the second ORs the picture with that entry black. On a
// true-colour display an opaque red pixel over 3366CC becomes 000000, then FF0000, while a
// transparent one stays 3366CC through both. The caller must ensure that t is below biClrUsed and
// that biClrUsed is at most 256, the size of the saved table.
int DIB_DrawTransparentPasses(BrowserWindow *window, HDC dc, int x, int y, int width,
                              int height, int documentX, int documentY, int sourceX,
                              int sourceY, int sourceWidth, int sourceHeight, const void *bits,
                              BITMAPINFO *header, int colorUse, int32_t t)
{
    const int rows = header->bmiHeader.biHeight;
    if (width <= 0 || height <= 0)
        return rows;
    const size_t entrySize = EntrySize(colorUse);
    const size_t entries = header->bmiHeader.biClrUsed;
    unsigned char saved[256 * sizeof(RGBQUAD)];
    unsigned char *table = static_cast<unsigned char *>(DIB_Table(header));
    // The passes rewrite the colour table inside the caller's header, so every return from here on
    // has to put it back first.
    std::memcpy(saved, table, entries * entrySize);

    // The mask: the transparent entry white, every other black.
    std::memset(table, 0, entries * entrySize);
    if (colorUse == DIB_USE_INDICES) {
        reinterpret_cast<uint16_t *>(table)[t] = PAL_WHITE_ENTRY;
    } else {
        reinterpret_cast<RGBQUAD *>(table)[t] = RGBQUAD{255, 255, 255, 0};
    }

    // On true-colour displays the passes go into a DIB section: a device
    // bitmap costs Wine display checks at each selection (several per
    // picture drawn).  Palette displays keep the device's own format.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = !memory       ? nullptr
                     : EightBit()  ? CreateCompatibleBitmap(dc, width, height)
                                   : DIB_NewSection(width, height);
    // Without an off-screen bitmap the picture is drawn opaque, with its own colours restored.
    if (!bitmap) {
        std::memcpy(table, saved, entries * entrySize);
        if (memory)
            DeleteDC(memory);
        return StretchDIBits(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight,
                             bits, header, ColorUse(colorUse), SRCCOPY) > 0
                   ? rows
                   : 0;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HPALETTE oldPalette = nullptr;
    // The off-screen context needs the program palette too, or its colours would be matched
    // against the default one.
    if (EightBit() && g_palette) {
        oldPalette = SelectPalette(memory, g_palette, FALSE);
        RealizePalette(memory);
    }

    DibPage page;
    const bool shown = PageOf(window, &page);
    // The area is given in document coordinates and its own corner serves as origin. With
    // documentX 100 and width 50, columns 100 to 149 land at 0 to 49, and the pattern still lines
    // up with the rest of the page.
    if (shown && !g_prefs.ignoreDocumentAttributes && HasPreparedBackground(page))
        DIB_TileBackground(window, memory, documentX, documentY, documentX + width - 1,
                           documentY + height - 1, documentX, documentY);
    else if (shown || !EightBit())
        Fill(memory, width, height, shown ? BehindColor(page) : g_prefs.backgroundColor);

    const UINT use = ColorUse(colorUse);
    StretchDIBits(memory, 0, 0, width, height, sourceX, sourceY, sourceWidth, sourceHeight, bits,
                  header, use, SRCAND);
    // The real colours return for the second pass, except that the transparent entry is made black
    // so that the OR leaves the background there unchanged.
    std::memcpy(table, saved, entries * entrySize);
    if (colorUse == DIB_USE_INDICES)
        reinterpret_cast<uint16_t *>(table)[t] = 0;
    else
        reinterpret_cast<RGBQUAD *>(table)[t] = RGBQUAD{0, 0, 0, 0};
    StretchDIBits(memory, 0, 0, width, height, sourceX, sourceY, sourceWidth, sourceHeight, bits,
                  header, use, SRCPAINT);
    // Gives the transparent entry its own value back, so the header leaves as it came.
    std::memcpy(table + static_cast<size_t>(t) * entrySize, saved + static_cast<size_t>(t) * entrySize,
                entrySize);

    if (oldPalette)
        SelectPalette(memory, oldPalette, FALSE);
    // The bitmap has to leave this context before DIB_BlitBitmap selects it into another; GDI
    // allows a bitmap in one context at a time.
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    DIB_BlitBitmap(dc, bitmap, x, y, width, height);
    DeleteObject(bitmap);
    return rows;
}

}  // namespace

// The rectangle includes the border on both sides. With left 10, right 120 and border 5 the
// picture is 100 wide and starts at document column 15; in a window scrolled by 40 it is drawn at
// -25. The unscrolled position is passed on as well, to align the background tiles. The raster
// operation applies only to pictures drawn without transparency.
int DIB_DrawImage(BrowserWindow *window, HDC__ *dc, int left, int top, int right, int bottom,
                  int border, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                  const void *bits, tagBITMAPINFO *header, int colorUse, uint32_t rop,
                  int32_t transparent)
{
    if (!dc || !bits || !header)
        return 0;
    const int documentX = left + border;
    const int documentY = top + border;
    const int width = right - left - 2 * border;
    const int height = bottom - top - 2 * border;
    int x = documentX, y = documentY;
    // Without a window the document coordinates are used directly as device coordinates.
    if (window) {
        x -= window->scrollX;
        y -= window->scrollY;
    }
    // An index the table has no colour for cannot be made transparent (a
    // two-colour image given the background entry): it is drawn as it is.
    const bool composed = transparent >= 0 &&
                          static_cast<uint32_t>(transparent) < header->bmiHeader.biClrUsed &&
                          header->bmiHeader.biClrUsed <= 256;
    if (!composed)
        return StretchBits(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight,
                           bits, header, colorUse, rop);
    return DIB_DrawTransparentPasses(window, dc, x, y, width, height, documentX, documentY,
                                     sourceX, sourceY, sourceWidth, sourceHeight, bits, header,
                                     colorUse, transparent);
}

// Builds a temporary header with RGB colours instead of using entry->header, which may hold
// indices into the program palette. The transparent entry gets no special treatment while drawing:
// every pixel is copied.
void DIB_StretchImage(HDC__ *dc, int x, int y, int width, int height, int sourceX, int sourceY,
                      int sourceWidth, int sourceHeight, ImageInfo *entry)
{
    if (!dc || !entry || !entry->bits)
        return;
    const int depth = PAL_DisplayDepth();
    const int oneBit = (entry->flags & IMG_ONE_BIT) != 0;
    tagBITMAPINFO *header = nullptr;
    // These bits index the program palette, so the colours come from its record; without a record
    // they stay black.
    if (depth == 8 && (entry->flags & IMG_PROGRAM_PALETTE)) {
        DibRgb colors[PAL_PROGRAM_COLORS] = {};
        for (int i = 0; g_record && i < PAL_PROGRAM_COLORS; ++i)
            colors[i] = RgbOfEntry(g_record->palPalEntry[i]);
        header = DIB_MakeRgbHeader(entry->width, entry->height, oneBit, colors, PAL_PROGRAM_COLORS,
                                   PAL_BACKGROUND_ENTRY);
    } else if ((entry->flags & IMG_DISPLAY_READY) && depth == 4) {
        header = DIB_MakeVga16Header(entry->width, entry->height);
    } else if ((entry->flags & IMG_DISPLAY_READY) && depth != 8) {
        header = DIB_MakeTrueColorHeader(entry->width, entry->height);
    } else {
        // The remaining images are drawn through their own palette, or through a black table when
        // they have none.
        DibRgb colors[256];
        ReadPalette(entry->palette, colors);
        header = DIB_MakeRgbHeader(entry->width, entry->height, oneBit, colors, 256,
                                   entry->transparent);
    }
    if (!header)
        return;
    StretchDIBits(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, entry->bits,
                  header, DIB_RGB_COLORS, SRCCOPY);
    DIB_FreeHeader(header);
}

namespace {

// The background image as a device bitmap, repeated so that small tiles
// cost few blits; kept until the image, its colours or the display change.
HBITMAP TileBitmap(HDC dc, ImageInfo *image, COLORREF behind, int colorUse, int *tileWidth,
                   int *tileHeight)
{
    const int deviceBits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    // Only tiles for a raster display are cached. For another device, such as a printer, the
    // caller gets a bitmap of its own to delete.
    const bool display = GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY;
    // The colour behind belongs to the key because one image with a transparent entry gives
    // different tiles on pages of different colours.
    if (display && g_tile.bitmap && g_tile.image == image && g_tile.header == image->header &&
        g_tile.bits == image->bits && g_tile.behind == behind && g_tile.deviceBits == deviceBits) {
        *tileWidth = g_tile.width;
        *tileHeight = g_tile.height;
        return g_tile.bitmap;
    }
    if (display)
        DropTile();
    const DibRepeat repeat = DIB_TileRepeat(image->width, image->height);
    const int width = image->width * repeat.across;
    const int height = image->height * repeat.down;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (!bitmap) {
        if (memory)
            DeleteDC(memory);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    HPALETTE oldPalette = nullptr;
    if (EightBit() && g_palette) {
        oldPalette = SelectPalette(memory, g_palette, FALSE);
        RealizePalette(memory);
    }
    auto *header = reinterpret_cast<BITMAPINFO *>(image->header);
    StretchBits(memory, 0, 0, image->width, image->height, 0, 0, image->width, image->height,
                image->bits, header, colorUse, SRCCOPY);
    // The rest of the repeated tile doubles what is already there.
    for (int w = image->width; w < width; w *= 2)
        BitBlt(memory, w, 0, w * 2 > width ? width - w : w, image->height, memory, 0, 0, SRCCOPY);
    // Runs after the horizontal pass, so each copy takes rows of full width. A 16-pixel image
    // repeated to 80 is copied to 16, 32 and 64; the last copy is cut to 16 rows because 128 would
    // pass the end.
    for (int h = image->height; h < height; h *= 2)
        BitBlt(memory, 0, h, width, h * 2 > height ? height - h : h, memory, 0, 0, SRCCOPY);
    if (oldPalette)
        SelectPalette(memory, oldPalette, FALSE);
    // Deselected here because the caller selects the bitmap into a context of its own.
    SelectObject(memory, old);
    DeleteDC(memory);
    *tileWidth = width;
    *tileHeight = height;
    // From here the cache owns the bitmap, and DropTile deletes it.
    if (display)
        g_tile = TileCache{image, image->header, image->bits, behind, deviceBits, bitmap, width, height};
    return bitmap;
}

}  // namespace

// Covers an area given in document coordinates; originX and originY name the document point that
// falls on the context's 0, 0. A tile starting at column 64 with origin 100 is drawn at -36. When
// no page, context or prepared image is available, nothing is drawn.
void DIB_TileBackground(BrowserWindow *window, HDC__ *dc, int left, int top, int right,
                        int bottom, int originX, int originY)
{
    DibPage page;
    if (!dc || !PageOf(window, &page) || !HasPreparedBackground(page))
        return;
    ImageInfo *image = page.background;
    auto *header = reinterpret_cast<BITMAPINFO *>(image->header);
    const int colorUse = EightBit() && (image->flags & IMG_PROGRAM_PALETTE) ? DIB_USE_INDICES
                                                                             : DIB_USE_RGB;
    // Stays invalid for an opaque image, so its cached tile survives a change of page colour.
    COLORREF behind = CLR_INVALID;
    const int32_t t = image->transparent;
    if (t >= 0) {
        behind = BehindColor(page);
        if (EightBit()) {
            if (g_record && g_palette && t < PAL_PROGRAM_COLORS) {
                PALETTEENTRY &entry = g_record->palPalEntry[t];
                // The transparent entry is recoloured in the shared palette only when it differs,
                // since each change means realising again and losing the tile. The mask removes
                // the high byte of the COLORREF, which is not part of the colour.
                if (RGB(entry.peRed, entry.peGreen, entry.peBlue) != (behind & 0xffffff)) {
                    SetEntry(&entry, behind);
                    SetPaletteEntries(g_palette, static_cast<UINT>(t), 1, &entry);
                    PAL_Realize(dc);
                    DropTile();
                }
            }
        } else if (static_cast<uint32_t>(t) < header->bmiHeader.biClrUsed &&
                   header->bmiHeader.biClrUsed <= 256) {
            // Written into the image's own header and left there; the next call with a transparent
            // entry overwrites it. The cached tile needs no dropping, as the colour is part of its
            // key.
            header->bmiColors[t] = RGBQUAD{GetBValue(behind), GetGValue(behind), GetRValue(behind), 0};
        }
    }
    int tileWidth = 0, tileHeight = 0;
    HBITMAP bitmap = TileBitmap(dc, image, behind, colorUse, &tileWidth, &tileHeight);
    HDC memory = bitmap ? CreateCompatibleDC(dc) : nullptr;
    // A failure at any of these steps leaves old null, which leads to drawing straight from the
    // bits.
    HGDIOBJ old = memory ? SelectObject(memory, bitmap) : nullptr;
    if (!old) {
        // No device bitmap: each tile is drawn from the bits.
        const DibTileGrid grid =
            DIB_TileGridFor(left, top, right, bottom, image->width, image->height);
        // Positions are worked out in 64 bits and narrowed only after the origin has been
        // subtracted.
        for (int64_t row = 0; row < grid.rows; ++row)
            for (int64_t column = 0; column < grid.columns; ++column)
                StretchBits(dc, static_cast<int>(grid.firstX + column * image->width - originX),
                            static_cast<int>(grid.firstY + row * image->height - originY),
                            image->width, image->height, 0, 0, image->width, image->height,
                            image->bits, header, colorUse, SRCCOPY);
    } else {
        const DibTileGrid grid = DIB_TileGridFor(left, top, right, bottom, tileWidth, tileHeight);
        for (int64_t row = 0; row < grid.rows; ++row)
            for (int64_t column = 0; column < grid.columns; ++column)
                BitBlt(dc, static_cast<int>(grid.firstX + column * tileWidth - originX),
                       static_cast<int>(grid.firstY + row * tileHeight - originY), tileWidth,
                       tileHeight, memory, 0, 0, SRCCOPY);
        // Deselected so that a later DropTile can delete the bitmap; GDI does not delete one that
        // is still selected.
        SelectObject(memory, old);
    }
    if (memory)
        DeleteDC(memory);
    // A cached tile is kept for the next paint; a bitmap made for this call alone is deleted.
    if (bitmap && bitmap != g_tile.bitmap)
        DeleteObject(bitmap);
}

// The caller keeps the bitmap, which must not be selected into another context: SelectObject then
// fails and nothing is drawn.
void DIB_BlitBitmap(HDC__ *dc, HBITMAP__ *bitmap, int x, int y, int width, int height)
{
    if (!dc || !bitmap)
        return;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory)
        return;
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (old) {
        BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
    }
    DeleteDC(memory);
}

HBITMAP__ *DIB_LoadSection(void *instance, int id)
{
    // With zero sizes the resource's own dimensions are used, and a DIB section keeps its colours
    // instead of converting them to the display's format. The caller deletes the bitmap.
    return static_cast<HBITMAP>(LoadImageA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(id),
                                           IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

HBITMAP__ *DIB_NewSection(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A positive height makes the rows bottom-up.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Draws the bitmap with pixels of the key colour left see-through. The bitmap itself is altered
// along the way and restored from a copy, so it must not be selected elsewhere during the call.
void DIB_BlitColorKey(HDC__ *dc, HBITMAP__ *bitmap, int x, int y, uint32_t key)
{
    BITMAP info;
    if (!dc || !bitmap || !GetObjectA(bitmap, sizeof info, &info))
        return;
    const int width = info.bmWidth, height = info.bmHeight;
    HDC source = CreateCompatibleDC(dc);
    HDC saved = CreateCompatibleDC(dc);
    HDC mask = CreateCompatibleDC(dc);
    HDC inverse = CreateCompatibleDC(dc);
    HDC work = CreateCompatibleDC(dc);
    // Made from dc, not from a memory context: a new memory context holds a monochrome bitmap, and
    // a bitmap compatible with it would be monochrome too.
    HBITMAP savedBitmap = CreateCompatibleBitmap(dc, width, height);
    HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, nullptr);
    HBITMAP inverseBitmap = CreateBitmap(width, height, 1, 1, nullptr);
    HBITMAP workBitmap = CreateCompatibleBitmap(dc, width, height);
    HDC contexts[] = {source, saved, mask, inverse, work};
    HGDIOBJ olds[5] = {};
    HPALETTE oldPalettes[5] = {};
    // If any object is missing, nothing is drawn, but the clean-up at the end still releases those
    // that were made.
    bool ready = source && saved && mask && inverse && work && savedBitmap && maskBitmap &&
                 inverseBitmap && workBitmap;
    if (ready) {
        HGDIOBJ bitmaps[] = {bitmap, savedBitmap, maskBitmap, inverseBitmap, workBitmap};
        for (int i = 0; i < 5; ++i) {
            olds[i] = SelectObject(contexts[i], bitmaps[i]);
            if (EightBit() && g_palette) {
                oldPalettes[i] = SelectPalette(contexts[i], g_palette, FALSE);
                RealizePalette(contexts[i]);
            }
        }
        BitBlt(saved, 0, 0, width, height, source, 0, 0, SRCCOPY);
        // Key pixels white in the mask, black in its inverse.
        const COLORREF oldBack = SetBkColor(source, DisplayColor(key));
        // Copying colour to monochrome turns pixels equal to the source's background colour white
        // and all others black, hence the background colour set just before.
        BitBlt(mask, 0, 0, width, height, source, 0, 0, SRCCOPY);
        SetBkColor(source, oldBack);
        BitBlt(inverse, 0, 0, width, height, mask, 0, 0, NOTSRCCOPY);
        // The page under the key pixels, the bitmap everywhere else.
        BitBlt(work, 0, 0, width, height, dc, x, y, SRCCOPY);
        BitBlt(work, 0, 0, width, height, mask, 0, 0, SRCAND);
        // The key pixels are blacked out in the source, so the OR that follows leaves the page
        // unchanged there.
        BitBlt(source, 0, 0, width, height, inverse, 0, 0, SRCAND);
        BitBlt(work, 0, 0, width, height, source, 0, 0, SRCPAINT);
        // The target is touched only once, with the finished picture, so no half-composed stage
        // appears on it.
        BitBlt(dc, x, y, width, height, work, 0, 0, SRCCOPY);
        // Gives the caller's bitmap its key pixels back.
        BitBlt(source, 0, 0, width, height, saved, 0, 0, SRCCOPY);
        for (int i = 0; i < 5; ++i) {
            if (oldPalettes[i])
                SelectPalette(contexts[i], oldPalettes[i], FALSE);
            SelectObject(contexts[i], olds[i]);
        }
    }
    for (HDC context : contexts)
        if (context)
            DeleteDC(context);
    // Deleted after the contexts. The caller's bitmap is not in the list and remains the caller's.
    for (HBITMAP made : {savedBitmap, maskBitmap, inverseBitmap, workBitmap})
        if (made)
            DeleteObject(made);
}

// ---- .BMP files -------------------------------------------------------------------

int DIB_WriteBmpFile(const char *path, const tagBITMAPINFO *header, const void *bits,
                     BrowserWindow *window)
{
    if (!path)
        return 0;
    // Reported with the same message as a failed write, whereas a missing path returns 0 silently.
    if (!header || !bits) {
        ERR_Report(window, ERR_ID_DISK_FULL, path, nullptr);
        return 0;
    }
    const BITMAPINFOHEADER &h = header->bmiHeader;
    // Limited to the 256 entries that the local table holds.
    const uint32_t own = h.biClrUsed <= 256 ? h.biClrUsed : 256;
    DibRgb colors[256] = {};
    int32_t count = 0;
    if (h.biBitCount <= 8) {
        if (EightBit() && g_record) {
            // The header holds program-palette indices: their colours.
            const auto *indices = reinterpret_cast<const uint16_t *>(header->bmiColors);
            // An index beyond the record becomes black.
            for (uint32_t i = 0; i < own; ++i)
                colors[i] = indices[i] < g_record->palNumEntries
                                ? RgbOfEntry(g_record->palPalEntry[indices[i]])
                                : DibRgb{0, 0, 0, 0};
        } else {
            std::memcpy(colors, header->bmiColors, own * sizeof(RGBQUAD));
        }
        count = static_cast<int32_t>(own);
    }
    // Above 8 bits the count stays 0, so no colour table is written.
    BmpImage image = {reinterpret_cast<const unsigned char *>(&h),
                      reinterpret_cast<const unsigned char *>(colors), count,
                      static_cast<const unsigned char *>(bits)};
    const int result = BMP_WriteFile(path, &image, BMP_StdioOps());
    // A header that BMP_WriteFile rejects and a file that cannot be opened end in the same message
    // as a failed write.
    if (result != BMP_WRITTEN)
        ERR_Report(window, ERR_ID_DISK_FULL, path, nullptr);
    return result == BMP_WRITTEN ? 1 : 0;
}
