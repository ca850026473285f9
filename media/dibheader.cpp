// Display headers, program palette colours, header choice and tiling
// geometry (see dibheader.h).
#include "media/dibheader.h"

#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "media/image.h"

static_assert(sizeof(DibInfoHeader) == 40, "DibInfoHeader has BITMAPINFOHEADER's layout");
static_assert(sizeof(DibRgb) == 4, "DibRgb has RGBQUAD's layout");

namespace {

constexpr uint8_t kVga[PAL_VGA_COLORS][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// A header with `entries` table entries of `entrySize` bytes.
tagBITMAPINFO *NewHeader(int32_t width, int32_t height, int bitCount, uint32_t entries,
                         size_t entrySize)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    if (bitCount == 1) {
        if (width > INT32_MAX - 15)
            return nullptr;
        width = (width + 15) / 16 * 16;
    }
    auto *block = static_cast<unsigned char *>(
        MEM_Alloc(sizeof(DibInfoHeader) + static_cast<size_t>(entries) * entrySize));
    if (!block)
        return nullptr;
    auto *info = reinterpret_cast<DibInfoHeader *>(block);
    info->size = sizeof(DibInfoHeader);
    info->width = width;
    info->height = height;
    info->planes = 1;
    info->bitCount = static_cast<uint16_t>(bitCount);
    info->colorsUsed = entries;
    return reinterpret_cast<tagBITMAPINFO *>(block);
}

DibRgb *RgbTable(tagBITMAPINFO *header)
{
    return static_cast<DibRgb *>(DIB_Table(header));
}

// 256 entries from `colors`, the missing ones 0, the transparent one `fill`.
tagBITMAPINFO *PaletteHeader(int32_t width, int32_t height, const DibRgb *colors, int count,
                             int32_t transparent, DibRgb fill)
{
    tagBITMAPINFO *header = NewHeader(width, height, 8, 256, sizeof(DibRgb));
    if (!header)
        return nullptr;
    DibRgb *table = RgbTable(header);
    if (colors && count > 0)
        std::memcpy(table, colors, static_cast<size_t>(count < 256 ? count : 256) * sizeof(DibRgb));
    if (transparent >= 0 && transparent < 256)
        table[transparent] = fill;
    return header;
}

tagBITMAPINFO *TwoColorHeader(int32_t width, int32_t height, DibRgb zero, DibRgb one)
{
    tagBITMAPINFO *header = NewHeader(width, height, 1, 2, sizeof(DibRgb));
    if (header) {
        RgbTable(header)[0] = zero;
        RgbTable(header)[1] = one;
    }
    return header;
}

constexpr DibRgb kWhite = {255, 255, 255, 0};
constexpr DibRgb kBlack = {0, 0, 0, 0};

int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

DibRgb PAL_CubeColor(int index)
{
    if (index < 0 || index >= 216)
        return kBlack;
    return DibRgb{static_cast<uint8_t>(51 * (index % 6)), static_cast<uint8_t>(51 * (index / 6 % 6)),
                  static_cast<uint8_t>(51 * (index / 36)), 0};
}

DibRgb PAL_VgaColor(int index)
{
    if (index < 0 || index >= PAL_VGA_COLORS)
        return kBlack;
    return DibRgb{kVga[index][2], kVga[index][1], kVga[index][0], 0};
}

DibRgb DIB_RgbOf(uint32_t colorref)
{
    return DibRgb{static_cast<uint8_t>(colorref >> 16), static_cast<uint8_t>(colorref >> 8),
                  static_cast<uint8_t>(colorref), 0};
}

uint32_t DIB_ColorrefOf(DibRgb rgb)
{
    return static_cast<uint32_t>(rgb.red) | static_cast<uint32_t>(rgb.green) << 8 |
           static_cast<uint32_t>(rgb.blue) << 16;
}

tagBITMAPINFO *DIB_MakePalIndexHeader(int32_t width, int32_t height, int oneBit)
{
    tagBITMAPINFO *header =
        NewHeader(width, height, oneBit ? 1 : 8, oneBit ? 2 : 256, sizeof(uint16_t));
    if (!header)
        return nullptr;
    auto *table = static_cast<uint16_t *>(DIB_Table(header));
    if (oneBit) {
        table[0] = PAL_BACKGROUND_ENTRY;
        table[1] = PAL_TEXT_ENTRY;
    } else {
        for (int i = 0; i < PAL_PROGRAM_COLORS; ++i)
            table[i] = static_cast<uint16_t>(i);
    }
    return header;
}

tagBITMAPINFO *DIB_MakeRgbHeader(int32_t width, int32_t height, int oneBit, const DibRgb *colors,
                                 int count, int32_t transparent)
{
    if (oneBit)
        return TwoColorHeader(width, height, kWhite, kBlack);
    return PaletteHeader(width, height, colors, count, transparent, kWhite);
}

tagBITMAPINFO *DIB_MakeRgbHeaderOnBackground(int32_t width, int32_t height, int oneBit,
                                             const DibRgb *colors, int count,
                                             int32_t transparent, uint32_t background,
                                             uint32_t text)
{
    if (oneBit)
        return TwoColorHeader(width, height, DIB_RgbOf(background), DIB_RgbOf(text));
    return PaletteHeader(width, height, colors, count, transparent, DIB_RgbOf(background));
}

tagBITMAPINFO *DIB_MakeVga16Header(int32_t width, int32_t height)
{
    tagBITMAPINFO *header = NewHeader(width, height, 8, PAL_VGA_COLORS, sizeof(DibRgb));
    if (header) {
        for (int i = 0; i < PAL_VGA_COLORS; ++i)
            RgbTable(header)[i] = PAL_VgaColor(i);
    }
    return header;
}

tagBITMAPINFO *DIB_MakeTrueColorHeader(int32_t width, int32_t height)
{
    return NewHeader(width, height, 24, 0, 0);
}

void DIB_FreeHeader(tagBITMAPINFO *header)
{
    MEM_Free(header);
}

int64_t DIB_RowBytes(int64_t width, int64_t bitCount)
{
    if (width <= 0 || bitCount <= 0 || width > INT32_MAX || bitCount > 32)
        return -1;
    return (width * bitCount + 31) / 32 * 4;
}

DibChoice DIB_ChooseHeader(int depth, uint32_t flags, int32_t transparent)
{
    DibChoice choice = {DIB_HEADER_RGB_ON_BACKGROUND, transparent, flags};
    if (depth == 8) {
        // The decoders already wrote program-palette indices, transparent
        // pixels at the background entry.
        choice.header = DIB_HEADER_PAL_INDEX;
        if (!(flags & IMG_DISPLAY_READY))
            choice.transparent = PAL_BACKGROUND_ENTRY;
        choice.flags |= IMG_PROGRAM_PALETTE;
    } else if (flags & IMG_DISPLAY_READY) {
        choice.header = depth == 4 ? DIB_HEADER_VGA16 : DIB_HEADER_TRUE_COLOR;
    }
    return choice;
}

DibTileGrid DIB_TileGridFor(int64_t left, int64_t top, int64_t right, int64_t bottom,
                            int32_t width, int32_t height)
{
    DibTileGrid grid = {};
    if (width <= 0 || height <= 0 || right < left || bottom < top)
        return grid;
    grid.firstX = FloorDiv(left, width) * width;
    grid.firstY = FloorDiv(top, height) * height;
    grid.columns = (right - grid.firstX) / width + 1;
    grid.rows = (bottom - grid.firstY) / height + 1;
    return grid;
}

DibRepeat DIB_TileRepeat(int32_t width, int32_t height)
{
    // About 128 pixels each way, within 64 Ki pixels.
    constexpr int64_t kSide = 128;
    constexpr int64_t kBudget = 65536;
    DibRepeat repeat = {1, 1};
    if (width <= 0 || height <= 0)
        return repeat;
    if (width < kSide)
        repeat.across = static_cast<int32_t>((kSide + width - 1) / width);
    if (height < kSide)
        repeat.down = static_cast<int32_t>((kSide + height - 1) / height);
    while (static_cast<int64_t>(width) * repeat.across * height * repeat.down > kBudget &&
           (repeat.across > 1 || repeat.down > 1)) {
        if (repeat.across >= repeat.down)
            repeat.across /= 2;
        else
            repeat.down /= 2;
    }
    return repeat;
}
