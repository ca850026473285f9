// Display headers, program palette colours, header choice and tiling
// geometry (see dibheader.h).
#include "media/dibheader.h"

#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "media/image.h"

// Builds BITMAPINFO blocks in plain memory, recycles large pixel blocks and works out background
// tiling. The header builders all go through NewHeader, which checks the size and allocates, and
// then fill the colour table behind the 40 bytes. DIB_AllocBits and DIB_FreeBits share two small
// tables: a large block is listed in g_tracked while an image owns it and in g_spares while it
// waits for the next one. Those tables have no locking. The remaining functions compute from their
// arguments alone.
static_assert(sizeof(DibInfoHeader) == 40, "DibInfoHeader has BITMAPINFOHEADER's layout");
static_assert(sizeof(DibRgb) == 4, "DibRgb has RGBQUAD's layout");

namespace {

// Each row is red, green, blue, the reverse of DibRgb's field order, so PAL_VgaColor swaps the
// ends.
constexpr uint8_t kVga[PAL_VGA_COLORS][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// A header with `entries` table entries of `entrySize` bytes.
tagBITMAPINFO *NewHeader(int32_t width, int32_t height, int bitCount, uint32_t entries,
                         size_t entrySize)
{
    // The builders rely on this check and pass their sizes through untested.
    if (width <= 0 || height <= 0)
        return nullptr;
    // One-bit widths go up to a multiple of 16: 17 becomes 32, while 16 stays. The test before it
    // keeps width + 15 from overflowing.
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
    // Needed when an 8-bit header has fewer than 256 entries, as with the VGA colours: a count of
    // 0 would mean a full table.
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
    // The count is capped at 256 because the block has room for no more entries.
    if (colors && count > 0)
        std::memcpy(table, colors, static_cast<size_t>(count < 256 ? count : 256) * sizeof(DibRgb));
    // An index of -1, or one past the table, leaves the colours as they are.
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

// Large pixel blocks: those handed out (their sizes) and those kept for
// the next image.  The program decodes on its main thread only.
struct Block {
    void *bits;
    size_t size;
};
// At most 32 large blocks are remembered while in use, and at most two are kept for reuse.
constexpr int kTracked = 32;
constexpr int kSpares = 2;
Block g_tracked[kTracked];
Block g_spares[kSpares];

// Records the size of a block being handed out, since DIB_FreeBits receives only the pointer. With
// all slots taken nothing is recorded, and the block is later freed instead of kept.
void Track(void *bits, size_t size)
{
    for (Block &b : g_tracked) {
        if (!b.bits) {
            b = Block{bits, size};
            return;
        }
    }
    // Untracked: it is simply freed at the end.
}

// A kept block that holds `size` bytes without wasting more than as much
// again; NULL when none does.
void *TakeSpare(size_t size)
{
    Block *best = nullptr;
    // Takes the smallest block that fits. A request for 10 MB accepts kept blocks from 10 to 20
    // MB, so a small image does not tie up a huge one.
    for (Block &b : g_spares)
        if (b.bits && b.size >= size && b.size / 2 <= size && (!best || b.size < best->size))
            best = &b;
    if (!best)
        return nullptr;
    void *bits = best->bits;
    // The block's full size is recorded, not the size requested, so its capacity is not lost when
    // it comes back.
    Track(bits, best->size);
    *best = Block{};
    return bits;
}

// Takes ownership of a freed block, either keeping it or freeing it.
void Keep(void *bits, size_t size)
{
    if (size > DIB_SPARE_BYTES) {
        MEM_Free(bits);
        return;
    }
    // Room for it: the smaller kept blocks go first.
    for (;;) {
        // Each round that finds no room frees one kept block, so the loop ends at the latest with
        // both slots empty. With 40 and 10 MB kept, an incoming 20 MB block drives out the 10, and
        // 40 + 20 fits the limit of 64.
        size_t held = 0;
        Block *empty = nullptr, *smallest = nullptr;
        for (Block &b : g_spares) {
            held += b.size;
            if (!b.bits)
                empty = &b;
            else if (!smallest || b.size < smallest->size)
                smallest = &b;
        }
        if (empty && held + size <= DIB_SPARE_BYTES) {
            *empty = Block{bits, size};
            return;
        }
        // Some kept block exists here: either no slot was empty, or the held bytes were what
        // exceeded the limit.
        MEM_Free(smallest->bits);
        *smallest = Block{};
    }
}

// Division rounding down, where C++ rounds toward zero: -5 / 16 gives -1 here, not 0. Tile origins
// left of or above 0 need this.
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
    // Index 100 gives red 102, green 204 and blue 204. The decoder's 36 * red + 6 * green + blue
    // level numbering must match this order.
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
    // These are palette indices, not colours, so the entries follow the palette when its
    // background or text colour changes.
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
    // One-bit images ignore the colours, count and transparent index.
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
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, hence 16 bytes. The
    // 64-bit arithmetic holds the largest product the checks above let through.
    const int64_t bytes = (width * bitCount + 31) / 32 * 4;
    return bytes > INT32_MAX ? -1 : bytes;
}

unsigned char *DIB_AllocBits(size_t size, int fill)
{
    if (size >= DIB_SPARE_SMALLEST) {
        if (void *spare = TakeSpare(size)) {
            // A reused block counts as an allocation for the failure seam.
            if (MEM_FailsNow()) {
                DIB_FreeBits(spare);
                return nullptr;
            }
            // A reused block still holds an earlier image, so it is filled even when fill is 0.
            std::memset(spare, fill, size);
            return static_cast<unsigned char *>(spare);
        }
    }
    void *bits = MEM_Alloc(size);
    // The kept blocks may be what exhausted memory, so they are released before a second try.
    if (!bits && size >= DIB_SPARE_SMALLEST) {
        DIB_ReleaseSpareBits();
        bits = MEM_Alloc(size);
    }
    if (!bits)
        return nullptr;
    // A fill of 0 is skipped, which relies on MEM_Alloc returning zeroed memory.
    if (fill)
        std::memset(bits, fill, size);
    if (size >= DIB_SPARE_SMALLEST)
        Track(bits, size);
    return static_cast<unsigned char *>(bits);
}

void DIB_FreeBits(void *bits)
{
    if (!bits)
        return;
    for (Block &b : g_tracked) {
        if (b.bits == bits) {
            // The slot is cleared before Keep, which may free the block; a stale entry could match
            // a later allocation at the same address.
            const size_t size = b.size;
            b = Block{};
            Keep(bits, size);
            return;
        }
    }
    MEM_Free(bits);
}

// Blocks still in use by images are listed in g_tracked and are not touched.
void DIB_ReleaseSpareBits()
{
    for (Block &b : g_spares) {
        MEM_Free(b.bits);
        b = Block{};
    }
}

DibChoice DIB_ChooseHeader(int depth, uint32_t flags, int32_t transparent)
{
    // The default, for images not marked display-ready on displays other than 8-bit: their own
    // colours, with index and flags unchanged.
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
    // The first tile starts at or before the left edge. With left -5, right 40 and width 16,
    // firstX is -16 and there are (40 + 16) / 16 + 1 = 4 columns, at -16, 0, 16 and 32. The right
    // and bottom edges count as covered, so left equal to right still gives one column.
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
    // Rounded up to reach 128: a width of 50 repeats 3 times.
    if (width < kSide)
        repeat.across = static_cast<int32_t>((kSide + width - 1) / width);
    if (height < kSide)
        repeat.down = static_cast<int32_t>((kSide + height - 1) / height);
    // Halves the larger repeat until the bitmap fits. A 1 x 1000 tile starts at 128 across, 128000
    // pixels, and drops to 64. The larger repeat is at least 2 here, so neither reaches 0. A tile
    // that exceeds the budget by itself stays at 1 x 1.
    while (static_cast<int64_t>(width) * repeat.across * height * repeat.down > kBudget &&
           (repeat.across > 1 || repeat.down > 1)) {
        if (repeat.across >= repeat.down)
            repeat.across /= 2;
        else
            repeat.down /= 2;
    }
    return repeat;
}
