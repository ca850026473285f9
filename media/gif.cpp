// The GIF decoder (see gif.h).
#include "media/gif.h"

#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "media/dibheader.h"

static_assert(sizeof(GifRgb) == 3, "colour tables are read straight into GifRgb arrays");
static_assert(sizeof(GifRgbQuad) == 4, "GifRgbQuad has the layout of RGBQUAD");

namespace {

// States of the file.
enum {
    kInit = 0,
    kSignature = 1,
    kScreen = 2,
    kGlobalTable = 3,
    kBlock = 4,
    kExtensionLabel = 5,
    kExtension = 6,
    kDescriptor = 7,
    kLocalTable = 8,
    kSetUp = 9,
    kCodeSize = 10,
};

constexpr int kWait = -1;        // a code needs more data
constexpr int kEndOfCodes = -2;  // the sub-blocks ended

constexpr int kGraphicControl = 0xF9;

const int32_t kPassStart[4] = {0, 4, 2, 1};
const int32_t kPassStep[4] = {8, 8, 4, 2};
const int32_t kPassFill[4] = {7, 3, 1, 0};

// ---- Reading input ----

// Copies what the block holds of the n bytes wanted; 1 when the field is
// complete.  At the end of the data a short field counts as complete, its
// missing bytes 0.
int GIF_ReadBytes(GifInput *in, GifField *field, unsigned char *destination, int n)
{
    size_t left = in->length - in->used;
    size_t take = std::min(left, static_cast<size_t>(n - field->collected));
    if (take > 0) {
        std::memcpy(destination + field->collected, in->data + in->used, take);
        in->used += take;
        field->collected += static_cast<int>(take);
    }
    if (field->collected < n) {
        if (!in->endOfData)
            return 0;
        std::memset(destination + field->collected, 0, static_cast<size_t>(n - field->collected));
    }
    field->collected = 0;
    return 1;
}

int GIF_ReadByte(GifInput *in, unsigned char *byte)
{
    if (in->used >= in->length)
        return 0;
    *byte = in->data[in->used++];
    return 1;
}

// A counted data sub-block into the field buffer: its length, 0 at the
// terminator, -1 when it must wait for data.  At the end of the data a
// sub-block cut short gives the bytes that arrived.
int GIF_ReadSubBlock(GifInput *in, GifField *field, unsigned char *destination)
{
    if (field->phase == 0) {
        unsigned char length;
        if (!GIF_ReadByte(in, &length))
            return -1;
        if (length == 0)
            return 0;
        field->subBlockLength = length;
        field->collected = 0;
        field->phase = 1;
    }
    size_t left = in->length - in->used;
    size_t take = std::min(left, static_cast<size_t>(field->subBlockLength - field->collected));
    if (take > 0) {
        std::memcpy(destination + field->collected, in->data + in->used, take);
        in->used += take;
        field->collected += static_cast<int>(take);
    }
    if (field->collected < field->subBlockLength && !in->endOfData)
        return -1;
    int got = field->collected;
    field->phase = 0;
    field->collected = 0;
    return got;
}

// ---- Working buffers ----

void ReportNoMemory(GifDecoder *d)
{
    if (d->reportError)
        d->reportError(GIF_TEXT_NO_MEMORY);
}

void ReleaseWork(GifDecoder *d)
{
    MEM_Free(d->lzw.tables);
    MEM_Free(d->lzw.history);
    MEM_Free(d->errorBlock);
    DIB_FreeBits(d->raw);
    d->lzw.tables = nullptr;
    d->lzw.history = nullptr;
    d->errorBlock = nullptr;
    d->errors[0] = d->errors[1] = d->errors[2] = nullptr;
    d->raw = nullptr;
}

void Fail(GifDecoder *d)
{
    d->state = GIF_STATE_FAILED;
    ReleaseWork(d);
}

void Finish(GifDecoder *d)
{
    d->state = GIF_STATE_FINISHED;
    ReleaseWork(d);
}

// ---- Extensions ----

// 1 when the extension's sub-blocks are read up to the terminator.
int GIF_ReadExtension(GifDecoder *d, GifInput *in)
{
    for (;;) {
        int n = GIF_ReadSubBlock(in, &d->fieldReader, d->field);
        if (n < 0)
            return 0;
        if (n == 0)
            return 1;
        // The graphic control extension of the next image: its first
        // sub-block carries the transparency flag and index.
        if (d->extensionLabel == kGraphicControl && d->extensionBlock == 0 && n >= 4)
            d->transparent = (d->field[0] & 1) ? d->field[3] : -1;
        d->extensionBlock++;
    }
}

// ---- Colours ----

int CubeLevel(int value)
{
    int level = (value + 25) / 51;
    return level < 0 ? 0 : level > 5 ? 5 : level;
}

void GIF_SetColorTable(GifDecoder *d)
{
    const GifRgb *table = d->useGlobal ? d->globalColors : d->localColors;
    d->colorCount = d->useGlobal ? d->globalCount : d->localCount;
    std::memset(d->colors, 0, sizeof d->colors);
    std::memcpy(d->colors, table, static_cast<size_t>(d->colorCount) * sizeof(GifRgb));
}

void GIF_CreatePalette(GifDecoder *d)
{
    for (int i = 0; i < 256; i++) {
        d->quads[i].blue = d->colors[i].blue;
        d->quads[i].green = d->colors[i].green;
        d->quads[i].red = d->colors[i].red;
        d->quads[i].reserved = 0;
        d->cubeMap[i] = static_cast<unsigned char>(
            i == d->transparent ? GIF_BACKGROUND_INDEX
                                : GIF_NearestCubeIndex(d->colors[i].red, d->colors[i].green,
                                                       d->colors[i].blue));
    }
}

// The bits (and for an interlaced dithered image the raw indices), filled
// with what rows not received show.  0 when the decoder failed.
int GIF_AllocBits(GifDecoder *d)
{
    if (d->width <= 0 || d->height <= 0) {
        Fail(d);
        return 0;
    }
    int64_t pixels = int64_t(d->width) * int64_t(d->height);
    int64_t stride = (int64_t(d->width) + 3) & ~int64_t(3);
    if (pixels > GIF_MAX_PIXELS) {
        if (d->reportError)
            d->reportError(GIF_TEXT_TOO_LARGE);
        Fail(d);
        return 0;
    }
    size_t size = static_cast<size_t>(stride * d->height);
    d->stride = static_cast<int32_t>(stride);
    int rawFill = d->transparent >= 0 ? d->transparent : 0;
    // In cube mode, pixels not received show the page background.
    int fill = d->mode == GIF_MODE_CUBE ? GIF_BACKGROUND_INDEX : rawFill;
    d->bits = DIB_AllocBits(size, fill);
    if (d->bits && d->interlaced && d->dither && d->mode == GIF_MODE_CUBE)
        d->raw = DIB_AllocBits(size, rawFill);
    if (!d->bits || (d->interlaced && d->dither && d->mode == GIF_MODE_CUBE && !d->raw)) {
        ReportNoMemory(d);
        Fail(d);
        return 0;
    }
    return 1;
}

// ---- LZW ----

// Where the pixels after a clear code begin in the history: the strings of
// one pixel lie before it, code i at offset i.
constexpr size_t kHistoryStart = 256;
// Bytes beyond the last pixel a string may be copied over: strings are
// moved 16 bytes at a time.
constexpr size_t kHistorySlack = 16;
constexpr size_t kFirstHistory = 32 * 1024;

void LzwReset(GifLzw *z)
{
    z->codeSize = z->minCodeSize + 1;
    z->limit = 1 << z->codeSize;
    z->nextFree = z->clearCode + 2;
    z->previousCode = -1;
}

// 0 when the code size is out of range or memory runs out (the decoder
// failed).
int GIF_LzwInit(GifDecoder *d, int minCodeSize)
{
    GifLzw *z = &d->lzw;
    // Beyond 8 the pixels would index past the colour tables.
    if (minCodeSize < 2 || minCodeSize > 8) {
        Fail(d);
        return 0;
    }
    const size_t pixels = static_cast<size_t>(d->width) * static_cast<size_t>(d->height);
    z->historySize = std::min(kHistoryStart + pixels, kFirstHistory) + kHistorySlack;
    z->tables = static_cast<GifLzwTables *>(MEM_Alloc(sizeof(GifLzwTables)));
    z->history = static_cast<unsigned char *>(MEM_Alloc(z->historySize));
    if (!z->tables || !z->history) {
        ReportNoMemory(d);
        Fail(d);
        return 0;
    }
    z->minCodeSize = minCodeSize;
    z->clearCode = 1 << minCodeSize;
    z->endCode = z->clearCode + 1;
    z->bitBuffer = 0;
    z->bitCount = 0;
    z->blockLeft = 0;
    z->endOfData = 0;
    z->decoded = z->placed = kHistoryStart;
    z->pixelsLeft = pixels;
    // The single-pixel strings never change; a file need not start with a
    // clear code.
    for (int i = 0; i < z->clearCode; i++) {
        z->history[i] = static_cast<unsigned char>(i);
        z->tables->offset[i] = static_cast<uint32_t>(i);
        z->tables->length[i] = 1;
    }
    LzwReset(z);
    return 1;
}

// ---- Placing pixels ----

unsigned char *RowOf(const GifDecoder *d, unsigned char *buffer, int32_t y)
{
    return buffer + static_cast<size_t>(d->height - 1 - y) * static_cast<size_t>(d->stride);
}

// Where the pixels of an image row are decoded to.
unsigned char *TargetRow(const GifDecoder *d, int32_t y)
{
    return RowOf(d, d->raw ? d->raw : d->bits, y);
}

void ResetCarries(GifDecoder *d)
{
    for (int c = 0; c < 3; c++)
        d->carryRight[c] = d->carryDiagonal[c] = 0;
}

void ClearErrors(GifDecoder *d)
{
    if (d->errorBlock)
        std::memset(d->errorBlock, 0,
                    3 * (static_cast<size_t>(d->width) + 2) * sizeof(int32_t));
}

inline int DitherComponent(int value, int32_t *errorRow, int32_t i, int32_t &carryRight,
                           int32_t &carryDiagonal)
{
    int v = value + errorRow[i] + carryRight;
    int level = CubeLevel(v);
    int e = v - 51 * level;
    errorRow[i - 1] += 3 * e / 16;
    errorRow[i] = 5 * e / 16 + carryDiagonal;
    carryDiagonal = e / 16;
    carryRight = e - 9 * e / 16;
    return level;
}

// Floyd-Steinberg onto the cube, left to right, columns [from, to) of one
// row; source and destination may be the same row.
void DitherSpan(GifDecoder *d, const unsigned char *source, unsigned char *destination,
                int32_t from, int32_t to)
{
    // Locals: the pixel stores may alias any field.
    int32_t *red = d->errors[0];
    int32_t *green = d->errors[1];
    int32_t *blue = d->errors[2];
    const GifRgb *colors = d->colors;
    const int transparent = d->transparent;
    int32_t rightR = d->carryRight[0], rightG = d->carryRight[1], rightB = d->carryRight[2];
    int32_t diagR = d->carryDiagonal[0], diagG = d->carryDiagonal[1], diagB = d->carryDiagonal[2];
    for (int32_t i = from; i < to; i++) {
        int index = source[i];
        if (index == transparent) {
            destination[i] = GIF_BACKGROUND_INDEX;
            rightR = rightG = rightB = 0;
            red[i] = green[i] = blue[i] = 0;
            continue;
        }
        const GifRgb color = colors[index];
        int r = DitherComponent(color.red, red, i, rightR, diagR);
        int g = DitherComponent(color.green, green, i, rightG, diagG);
        int b = DitherComponent(color.blue, blue, i, rightB, diagB);
        destination[i] = static_cast<unsigned char>(36 * r + 6 * g + b);
    }
    d->carryRight[0] = rightR;
    d->carryRight[1] = rightG;
    d->carryRight[2] = rightB;
    d->carryDiagonal[0] = diagR;
    d->carryDiagonal[1] = diagG;
    d->carryDiagonal[2] = diagB;
}

// Interlaced and dithered: the rows from the next one to dither through
// `last`, from the raw indices into the bits.
void GIF_DitherRows(GifDecoder *d, int32_t last)
{
    for (; d->ditherRow <= last; d->ditherRow++) {
        ResetCarries(d);
        DitherSpan(d, RowOf(d, d->raw, d->ditherRow), RowOf(d, d->bits, d->ditherRow), 0,
                   d->width);
    }
}

// Cube indices for the columns of the current row decoded since the last
// call, when the row is decoded in place (non-interlaced dithered images,
// and every image mapped without dithering).
void ConvertColumns(GifDecoder *d, int32_t upTo)
{
    if (d->mode != GIF_MODE_CUBE || d->raw || upTo <= d->converted)
        return;
    unsigned char *row = RowOf(d, d->bits, d->row);
    if (d->dither) {
        DitherSpan(d, row, row, d->converted, upTo);
    } else {
        for (int32_t i = d->converted; i < upTo; i++)
            row[i] = d->cubeMap[row[i]];
    }
    d->converted = upTo;
}

int PassOf(int32_t y)
{
    return y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3;
}

// The pixel data ended before the image was complete (end of the data, the
// sub-blocks' terminator, an end code or a corrupt code): what arrived is
// converted, the other pixels keep the fill, and the whole image is ready.
void FinishReceived(GifDecoder *d)
{
    ConvertColumns(d, d->column);
    if (d->raw) {
        unsigned char *partialRaw = RowOf(d, d->raw, d->row);
        unsigned char *partialBits = RowOf(d, d->bits, d->row);
        if (d->progressive) {
            // Every row above the current one shows this pass or the one before.
            GIF_DitherRows(d, d->row - 1);
            ResetCarries(d);
            DitherSpan(d, partialRaw, partialBits, 0, d->column);
        } else {
            // Only rows that received pixels; the others keep the fill.
            ClearErrors(d);
            for (int32_t y = 0; y < d->height; y++) {
                int pass = PassOf(y);
                ResetCarries(d);
                if (pass < d->passNumber || (pass == d->passNumber && y < d->row))
                    DitherSpan(d, RowOf(d, d->raw, y), RowOf(d, d->bits, y), 0, d->width);
                else if (y == d->row)
                    DitherSpan(d, partialRaw, partialBits, 0, d->column);
            }
        }
    }
    d->lastRow = d->height;
}

// After the last pixel of a row; 1 when the image is complete.
int RowDone(GifDecoder *d)
{
    ConvertColumns(d, d->width);
    d->column = 0;
    d->converted = 0;
    ResetCarries(d);
    if (!d->interlaced) {
        d->lastRow = d->row;
        if (++d->row < d->height)
            return 0;
        d->lastRow = d->height;
        return 1;
    }
    int32_t last = d->row;
    if (d->progressive) {
        // The row stands in for the rows below it until their pass.
        last = std::min(d->row + d->fillHeight, d->height - 1);
        const unsigned char *source = TargetRow(d, d->row);
        for (int32_t y = d->row + 1; y <= last; y++)
            std::memcpy(TargetRow(d, y), source, static_cast<size_t>(d->width));
        if (d->raw)
            GIF_DitherRows(d, last);
    }
    d->pass = d->passNumber;
    d->lastRow = last;
    d->row += d->rowStep;
    while (d->row >= d->height) {
        if (d->raw && d->progressive)
            GIF_DitherRows(d, d->height - 1);
        ClearErrors(d);
        d->ditherRow = 0;
        d->firstPass = 0;
        if (++d->passNumber == 4) {
            // Without progressive display nothing is shown before the end.
            if (d->raw && !d->progressive)
                GIF_DitherRows(d, d->height - 1);
            d->lastRow = d->height;
            return 1;
        }
        d->row = kPassStart[d->passNumber];
        d->rowStep = kPassStep[d->passNumber];
        d->fillHeight = kPassFill[d->passNumber];
    }
    return 0;
}

// The LZW reader's position, kept in locals of the pixel loop.
struct LzwBits {
    const unsigned char *data;
    size_t used, length;
    uint64_t buffer;  // bits read from the sub-blocks and not used yet
    int count;
    int blockLeft;    // bytes still to come in the current sub-block
};

// The next code of codeSize bits, least significant bit first across the
// sub-blocks: kWait when the block ran out first, kEndOfCodes at the
// sub-blocks' terminator.
[[gnu::always_inline]] inline int GIF_LzwGetCode(LzwBits &b, GifLzw *z, int codeSize)
{
    for (;;) {
        if (b.count >= codeSize) {
            const int code = static_cast<int>(b.buffer & ((1u << codeSize) - 1));
            b.buffer >>= codeSize;
            b.count -= codeSize;
            return code;
        }
        // Fewer than 12 bits are left: four bytes fit beside them.
        if (b.blockLeft >= 4 && b.length - b.used >= 4) {
            const unsigned char *p = b.data + b.used;
            const uint32_t word = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                  (uint32_t(p[3]) << 24);
            b.buffer |= static_cast<uint64_t>(word) << b.count;
            b.count += 32;
            b.used += 4;
            b.blockLeft -= 4;
            continue;
        }
        if (b.used >= b.length)
            return kWait;
        if (b.blockLeft > 0) {
            b.buffer |= static_cast<uint64_t>(b.data[b.used++]) << b.count;
            b.count += 8;
            b.blockLeft--;
        } else if (z->endOfData) {
            return kEndOfCodes;
        } else if ((b.blockLeft = b.data[b.used++]) == 0) {
            z->endOfData = 1;
            return kEndOfCodes;
        }
    }
}

// Room in the history for n more pixels past `end`, where the image needs
// none past imageEnd; 0 when memory runs out.
int GrowHistory(GifLzw *z, size_t end, size_t n, size_t imageEnd)
{
    if (end + n + kHistorySlack <= z->historySize)
        return 1;
    const size_t most = imageEnd + kHistorySlack;
    const size_t size = std::min(std::max(z->historySize * 2, end + n + kHistorySlack), most);
    auto *grown = static_cast<unsigned char *>(MEM_Realloc(z->history, size));
    if (!grown)
        return 0;
    z->history = grown;
    z->historySize = size;
    return 1;
}

// Copies the string of n pixels at `from` to `to`, 16 bytes at a time.
// The string lies wholly before `to`, and the history has room for the
// last copy to run past the string's end.
[[gnu::always_inline]] inline void CopyString(unsigned char *h, size_t from, size_t to, size_t n)
{
    for (size_t i = 0;; i += 16) {
        unsigned char block[16];
        std::memcpy(block, h + from + i, 16);
        std::memcpy(h + to + i, block, 16);
        if (i + 16 >= n)
            return;
    }
}

// Decodes pixels until the data runs out; 1 when no more pixels can come
// (the image is complete, its data ended or the decoder failed), 0 when
// waiting for data.  The strings are written one after another into the history, and the
// pixels go from there to their rows as each row fills.
int GIF_DecodePixels(GifDecoder *d, GifInput *in)
{
    GifLzw *z = &d->lzw;
    uint32_t *offsets = z->tables->offset;
    uint16_t *lengths = z->tables->length;
    const size_t width = static_cast<size_t>(d->width);
    // Kept in locals in the loop: pixel stores may alias any field.
    LzwBits bits = {in->data, in->used, in->length, z->bitBuffer, z->bitCount, z->blockLeft};
    int codeSize = z->codeSize;
    int nextFree = z->nextFree;
    int limit = z->limit;
    int previous = z->previousCode;
    const int clearCode = z->clearCode;
    const int endCode = z->endCode;
    unsigned char *h = z->history;
    size_t out = z->decoded;
    // Past the image's last pixel, and where the current row ends.
    size_t imageEnd = out + z->pixelsLeft;
    size_t rowEnd = z->placed + (width - static_cast<size_t>(d->column));
    // Where a string of up to 16 pixels can be written at once.
    size_t fastEnd = std::min(imageEnd, z->historySize - kHistorySlack);

    auto save = [&]() {
        in->used = bits.used;
        z->bitBuffer = bits.buffer;
        z->bitCount = bits.count;
        z->blockLeft = bits.blockLeft;
        z->codeSize = codeSize;
        z->nextFree = nextFree;
        z->limit = limit;
        z->previousCode = previous;
        z->pixelsLeft = imageEnd - out;
        z->decoded = out;
    };
    // The pixels decoded since the last call into their rows; 1 when the
    // image is complete.
    auto place = [&]() {
        while (z->placed < out) {
            const size_t n = std::min(out - z->placed, width - static_cast<size_t>(d->column));
            std::memcpy(TargetRow(d, d->row) + d->column, h + z->placed, n);
            z->placed += n;
            d->column += static_cast<int32_t>(n);
            if (static_cast<size_t>(d->column) < width)
                break;
            if (RowDone(d))
                return 1;
        }
        rowEnd = z->placed + (width - static_cast<size_t>(d->column));
        return 0;
    };
    // The data has no more pixels: keep what arrived.
    auto ended = [&]() {
        const int complete = place();
        save();
        if (!complete)
            FinishReceived(d);
        return 1;
    };

    for (;;) {
        const int code = GIF_LzwGetCode(bits, z, codeSize);
        if (code < 0) {
            if (code == kWait && !in->endOfData) {
                if (place()) {
                    save();
                    return 1;
                }
                ConvertColumns(d, d->column);
                save();
                return 0;
            }
            return ended();
        }
        if (code == clearCode) {
            codeSize = z->minCodeSize + 1;
            limit = 1 << codeSize;
            nextFree = clearCode + 2;
            previous = -1;
            // No later code reaches the strings before: the history starts
            // again once their pixels are in their rows.
            if (place()) {
                save();
                return 1;
            }
            imageEnd = kHistoryStart + (imageEnd - out);
            rowEnd = kHistoryStart + (rowEnd - out);
            out = z->placed = kHistoryStart;
            fastEnd = std::min(imageEnd, z->historySize - kHistorySlack);
            continue;
        }
        if (code == endCode)
            return ended();
        int c = code;
        if (previous < 0) {
            // After a clear code only a single pixel can come.
            if (code > endCode)
                return ended();
        } else if (nextFree < GIF_LZW_CODES) {
            // While the table has room it gains the previous string plus the
            // first pixel of this one, which is written right after it; a
            // code not defined yet (KwKwK) is that string.
            const int added = nextFree;
            offsets[added] = static_cast<uint32_t>(out - lengths[previous]);
            lengths[added] = static_cast<uint16_t>(lengths[previous] + 1);
            if (c > added)
                c = added;
            if (++nextFree == limit && limit < GIF_LZW_CODES) {
                limit <<= 1;
                ++codeSize;
            }
        }
        previous = c;
        const size_t from = offsets[c];
        size_t n = lengths[c];
        if (out + n <= fastEnd && from + n <= out) {
            CopyString(h, from, out, n);
            out += n;
        } else if (from + n > out && out + n <= fastEnd) {
            // KwKwK: the string's last pixel is its first.
            CopyString(h, from, out, n - 1);
            h[out + n - 1] = h[from];
            out += n;
        } else {
            // A string past the image's end is cut there.
            n = std::min(n, imageEnd - out);
            if (!GrowHistory(z, out, n, imageEnd)) {
                ReportNoMemory(d);
                Fail(d);
                return 1;
            }
            h = z->history;
            fastEnd = std::min(imageEnd, z->historySize - kHistorySlack);
            // One pixel at a time: a KwKwK string reads its first pixel back.
            for (size_t i = 0; i < n; i++)
                h[out + i] = h[from + i];
            out += n;
        }
        if (out >= rowEnd && place()) {
            save();
            return 1;
        }
    }
}

// State 9: the colour table, the drawing colours and the bits.
int SetUpImage(GifDecoder *d)
{
    GIF_SetColorTable(d);
    GIF_CreatePalette(d);
    return GIF_AllocBits(d);
}

// State 10: the LZW decoder and the pixel position.
int StartPixels(GifDecoder *d, int minCodeSize)
{
    if (!GIF_LzwInit(d, minCodeSize))
        return 0;
    if (d->mode == GIF_MODE_CUBE && d->dither) {
        size_t n = static_cast<size_t>(d->width) + 2;
        d->errorBlock = static_cast<int32_t *>(MEM_Calloc(3 * n, sizeof(int32_t)));
        if (!d->errorBlock) {
            ReportNoMemory(d);
            Fail(d);
            return 0;
        }
        for (int c = 0; c < 3; c++)
            d->errors[c] = d->errorBlock + c * n + 1;
    }
    d->column = 0;
    d->row = 0;
    d->converted = 0;
    d->ditherRow = 0;
    d->passNumber = 0;
    d->pass = 0;
    d->lastRow = 0;
    d->firstPass = 1;
    d->rowStep = d->interlaced ? kPassStep[0] : 1;
    d->fillHeight = d->interlaced ? kPassFill[0] : 0;
    ResetCarries(d);
    return 1;
}

}  // namespace

// ---- The decoder ----

GifDecoder *GIF_NewDecoder(const GifOptions *options, GifRgbQuad *quads)
{
    GifDecoder *d = static_cast<GifDecoder *>(MEM_Alloc(sizeof(GifDecoder)));
    if (!d)
        return nullptr;
    GifOptions defaults = {24, 1, 1, nullptr};
    if (!options)
        options = &defaults;
    d->mode = options->displayDepth == 8 ? GIF_MODE_CUBE : GIF_MODE_OWN_PALETTE;
    d->dither = options->dither != 0;
    d->progressive = options->progressive != 0;
    d->reportError = options->reportError;
    d->quads = quads;
    d->transparent = -1;
    d->state = kInit;
    return d;
}

void GIF_FreeDecoder(GifDecoder *decoder)
{
    if (!decoder)
        return;
    ReleaseWork(decoder);
    if (!decoder->handedOff)
        DIB_FreeBits(decoder->bits);
    MEM_Free(decoder);
}

int GIF_Step(GifDecoder *d, GifInput *in)
{
    for (;;) {
        switch (d->state) {
        case kInit:
            d->imageCount = 0;
            d->transparent = -1;
            d->state = kSignature;
            break;
        case kSignature:
            if (!GIF_ReadBytes(in, &d->fieldReader, d->field, 6))
                return d->state;
            if (std::memcmp(d->field, "GIF", 3) != 0 ||
                (std::memcmp(d->field + 3, "87a", 3) != 0 &&
                 std::memcmp(d->field + 3, "89a", 3) != 0)) {
                Fail(d);
                break;
            }
            d->state = kScreen;
            break;
        case kScreen:
            if (!GIF_ReadBytes(in, &d->fieldReader, d->field, 7))
                return d->state;
            if (d->field[4] & 0x80) {
                d->globalCount = 2 << (d->field[4] & 7);
                d->state = kGlobalTable;
            } else {
                d->globalCount = 0;
                d->state = kBlock;
            }
            break;
        case kGlobalTable:
            if (!GIF_ReadBytes(in, &d->fieldReader, &d->globalColors[0].red, d->globalCount * 3))
                return d->state;
            d->state = kBlock;
            break;
        case kBlock: {
            unsigned char byte;
            if (!GIF_ReadByte(in, &byte))
                return d->state;
            if (byte == 0x3B) {
                if (d->imageCount > 0)
                    Finish(d);
                else
                    Fail(d);
            } else if (byte == 0x21) {
                d->state = kExtensionLabel;
            } else if (byte == 0x2C) {
                d->imageCount++;
                d->state = kDescriptor;
            }
            // Any other byte between blocks is skipped.
            break;
        }
        case kExtensionLabel: {
            unsigned char label;
            if (!GIF_ReadByte(in, &label))
                return d->state;
            d->extensionLabel = label;
            d->extensionBlock = 0;
            d->fieldReader.phase = 0;
            d->state = kExtension;
            break;
        }
        case kExtension:
            if (!GIF_ReadExtension(d, in))
                return d->state;
            d->state = kBlock;
            break;
        case kDescriptor: {
            if (!GIF_ReadBytes(in, &d->fieldReader, d->field, 9))
                return d->state;
            const unsigned char *f = d->field;
            d->width = f[4] | (f[5] << 8);
            d->height = f[6] | (f[7] << 8);
            d->interlaced = (f[8] & 0x40) != 0;
            if (f[8] & 0x80) {
                d->localCount = 1 << ((f[8] & 7) + 1);
                d->useGlobal = 0;
                d->state = kLocalTable;
            } else {
                d->useGlobal = 1;
                d->state = kSetUp;
            }
            break;
        }
        case kLocalTable:
            if (!GIF_ReadBytes(in, &d->fieldReader, &d->localColors[0].red, d->localCount * 3))
                return d->state;
            d->state = kSetUp;
            break;
        case kSetUp:
            if (SetUpImage(d))
                d->state = kCodeSize;
            break;
        case kCodeSize: {
            unsigned char size;
            if (!GIF_ReadByte(in, &size))
                return d->state;
            if (StartPixels(d, size))
                d->state = GIF_STATE_PIXELS;
            break;
        }
        case GIF_STATE_PIXELS:
            if (!GIF_DecodePixels(d, in))
                return d->state;
            if (d->state == GIF_STATE_PIXELS)
                Finish(d);
            break;
        default:
            // Finished or failed: only the first image is decoded, and the
            // rest of the data is ignored.
            in->used = in->length;
            return d->state;
        }
    }
}

int GIF_NearestCubeIndex(int red, int green, int blue)
{
    return 36 * CubeLevel(red) + 6 * CubeLevel(green) + CubeLevel(blue);
}

unsigned char *GIF_DecodeBuffer(const unsigned char *data, size_t length, int32_t *width,
                                int32_t *height, GifRgbQuad *quads, int32_t *transparent,
                                const GifOptions *options)
{
    GifDecoder *d = GIF_NewDecoder(options, quads);
    if (!d) {
        if (options && options->reportError)
            options->reportError(GIF_TEXT_NO_MEMORY);
        return nullptr;
    }
    GifInput in = {data, data ? length : 0, 0, 1};
    GIF_Step(d, &in);
    unsigned char *bits = nullptr;
    if (d->state == GIF_STATE_FINISHED && d->bits) {
        bits = d->bits;
        d->handedOff = 1;
        *width = d->width;
        *height = d->height;
        if (transparent)
            *transparent = d->transparent;
    }
    GIF_FreeDecoder(d);
    return bits;
}

// ---- The reader ----

int GIF_ReaderStart(GifReader *reader, const GifOptions *options)
{
    reader->state = GIF_NewDecoder(options, reader->colors);
    if (!reader->state)
        return -1;
    reader->input = GifInput {};
    reader->lastResult = GIF_Step(reader->state, &reader->input);
    return 0;
}

int GIF_ReaderWrite(GifReader *reader, const char *data, int length)
{
    GifDecoder *d = reader->state;
    if (!d || d->state == GIF_STATE_FAILED)
        return 0;
    reader->input = GifInput {reinterpret_cast<const unsigned char *>(data),
                              data && length > 0 ? static_cast<size_t>(length) : 0, 0, 0};
    reader->lastResult = GIF_Step(d, &reader->input);
    reader->input = GifInput {};  // the block is the caller's
    return reader->lastResult != GIF_STATE_FAILED;
}

int GIF_ReaderPutCharacter(GifReader *reader, int byte)
{
    char c = static_cast<char>(byte);
    return GIF_ReaderWrite(reader, &c, 1);
}

int GIF_ReaderHasImage(const GifReader *reader)
{
    const GifDecoder *d = reader->state;
    return d && d->bits && !d->handedOff &&
           (d->state == GIF_STATE_PIXELS || d->state == GIF_STATE_FINISHED);
}

void GIF_ReaderHandedOff(GifReader *reader, ImageInfo *entry)
{
    if (!reader->state)
        return;
    reader->state->handedOff = 1;
    reader->state->entry = entry;
}

int GIF_ReaderEnd(GifReader *reader)
{
    GifDecoder *d = reader->state;
    if (!d)
        return 0;
    reader->input = GifInput {nullptr, 0, 0, 1};
    if (d->state != GIF_STATE_FINISHED && d->state != GIF_STATE_FAILED)
        reader->lastResult = GIF_Step(d, &reader->input);
    reader->input = GifInput {};
    return d->state == GIF_STATE_FINISHED && d->bits != nullptr;
}

int GIF_ReaderStop(GifReader *reader)
{
    GifDecoder *d = reader->state;
    if (!d)
        return 0;
    Fail(d);
    reader->lastResult = d->state;
    return d->pass > 0 || d->lastRow > 0;
}

void GIF_ReaderFree(GifReader *reader)
{
    GIF_FreeDecoder(reader->state);
    std::memset(reader, 0, sizeof *reader);
}
