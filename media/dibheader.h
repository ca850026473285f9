// Display headers of cached images, the program palette's colours, the
// choice of header per display and the tiling geometry of background
// images.  Pure: the headers are laid out as BITMAPINFO (a 40-byte
// BITMAPINFOHEADER and its colour table) without naming the platform.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagBITMAPINFO;

// BITMAPINFOHEADER's layout.
struct DibInfoHeader {
    uint32_t size;  // 40
    int32_t width;
    int32_t height;  // positive: bottom-up rows
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};

// RGBQUAD's layout.
struct DibRgb {
    uint8_t blue, green, red, reserved;
};

// The program palette of 8-bit displays: a 6x6x6 colour cube, then the
// page background and text entries.
constexpr int PAL_PROGRAM_COLORS = 218;
constexpr int PAL_BACKGROUND_ENTRY = 216;
constexpr int PAL_TEXT_ENTRY = 217;
constexpr int PAL_WHITE_ENTRY = 215;
constexpr int PAL_VGA_COLORS = 16;

// Entry i of the cube (0..215): red 51 * (i / 36), green 51 * (i / 6 % 6),
// blue 51 * (i % 6).
DibRgb PAL_CubeColor(int index);
// The 16 standard VGA colours in order; index outside 0..15 gives black.
DibRgb PAL_VgaColor(int index);
// A COLORREF (0x00BBGGRR) as an RGB entry and back.
DibRgb DIB_RgbOf(uint32_t colorref);
uint32_t DIB_ColorrefOf(DibRgb rgb);

// The header builders.  Each returns a MEM_Alloc block (DIB_FreeHeader) or
// NULL when the size is not positive or memory runs out.  A 1-bit header
// carries the width rounded up to a multiple of 16.
//
// 8 bits: 256 16-bit program-palette indices (i up to 217, then 0); 1 bit:
// the background and text entries.
tagBITMAPINFO *DIB_MakePalIndexHeader(int32_t width, int32_t height, int oneBit);
// 8 bits: `colors` (count entries, the rest 0) with the transparent entry
// white; 1 bit: white, black.
tagBITMAPINFO *DIB_MakeRgbHeader(int32_t width, int32_t height, int oneBit, const DibRgb *colors,
                                 int count, int32_t transparent);
// The same with the transparent entry in the page background colour
// ("Background_Color"); 1 bit: background, text ("Text_Color").  Colours
// are COLORREFs.
tagBITMAPINFO *DIB_MakeRgbHeaderOnBackground(int32_t width, int32_t height, int oneBit,
                                             const DibRgb *colors, int count,
                                             int32_t transparent, uint32_t background,
                                             uint32_t text);
// 8 bits with the 16 VGA colours.
tagBITMAPINFO *DIB_MakeVga16Header(int32_t width, int32_t height);
// 24 bits, no colour table.
tagBITMAPINFO *DIB_MakeTrueColorHeader(int32_t width, int32_t height);
void DIB_FreeHeader(tagBITMAPINFO *header);

inline DibInfoHeader *DIB_Info(tagBITMAPINFO *header)
{
    return reinterpret_cast<DibInfoHeader *>(header);
}
inline const DibInfoHeader *DIB_Info(const tagBITMAPINFO *header)
{
    return reinterpret_cast<const DibInfoHeader *>(header);
}
// The colour table right behind the 40-byte header (RGB or 16-bit indices).
inline void *DIB_Table(tagBITMAPINFO *header)
{
    return reinterpret_cast<unsigned char *>(header) + sizeof(DibInfoHeader);
}
// Bytes of a bottom-up row: bitCount x width / 8 rounded up to 4; -1 when
// the figures do not make one or the row does not fit 32 bits.  Every DIB
// row size (cache, .BMP files, clipboard) is this one.
int64_t DIB_RowBytes(int64_t width, int64_t bitCount);

// Pixel memory of decoded images.  The first touch of each page of a
// fresh block of many megabytes costs more than decoding into it, so a
// large block freed here is kept (a few, up to DIB_SPARE_BYTES) and handed
// to the next image that fits it.  Bits from DIB_AllocBits go back through
// DIB_FreeBits (the decoders' own and the image cache's frees); any other
// MEM_Alloc block may be given to DIB_FreeBits too and is simply freed.
constexpr size_t DIB_SPARE_SMALLEST = size_t(1) << 20;  // smaller ones the heap reuses itself
constexpr size_t DIB_SPARE_BYTES = size_t(64) << 20;
// A block of `size` bytes, each `fill`; NULL when memory runs out.
unsigned char *DIB_AllocBits(size_t size, int fill);
// Accepts NULL.
void DIB_FreeBits(void *bits);
// Frees the kept blocks (when memory runs short, and at exit).
void DIB_ReleaseSpareBits();

// Which header an image gets on a display of `depth` bits.
constexpr int DIB_HEADER_PAL_INDEX = 0;
constexpr int DIB_HEADER_VGA16 = 1;
constexpr int DIB_HEADER_RGB_ON_BACKGROUND = 2;
constexpr int DIB_HEADER_TRUE_COLOR = 3;

struct DibChoice {
    int header;           // DIB_HEADER_*
    int32_t transparent;  // the entry's transparent index afterwards
    uint32_t flags;       // the entry's IMG_* flags afterwards
};
DibChoice DIB_ChooseHeader(int depth, uint32_t flags, int32_t transparent);

// Tiles of width x height covering [left, right] x [top, bottom]: the first
// at (firstX, firstY) on the grid through the origin, then every step.
struct DibTileGrid {
    int64_t firstX, firstY;
    int64_t columns, rows;  // 0 when nothing is covered
};
DibTileGrid DIB_TileGridFor(int64_t left, int64_t top, int64_t right, int64_t bottom,
                            int32_t width, int32_t height);
// How often a width x height tile is repeated along each axis in the
// bitmap that is blitted, so that a tiny tile costs a few blits per screen
// rather than one per pixel.  The repeated tile stays under a pixel budget.
struct DibRepeat {
    int32_t across, down;
};
DibRepeat DIB_TileRepeat(int32_t width, int32_t height);
