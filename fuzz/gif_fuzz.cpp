// Input: one byte of options (bit 0: an 8-bit display, bit 1: dithering,
// bit 2: progressive display), four bytes seeding the block splits, then
// the file.  The file fed in one block, in the seeded random blocks and
// through GIF_DecodeBuffer must give the same state and the same bits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "media/dibheader.h"
#include "media/gif.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Result {
    int accepted = 1;
    int delivered = 0;
    int state = 0;
    int32_t width = 0, height = 0, transparent = -1;
    std::vector<unsigned char> bits;
    GifRgbQuad colors[256];
};

// Splits of 1 to 64 bytes from the seed, or the whole file when seed is 0.
Result Decode(const GifOptions &options, const uint8_t *data, size_t size, uint32_t seed)
{
    Result r;
    GifReader reader {};
    if (GIF_ReaderStart(&reader, &options) != 0)
        std::abort();  // nothing fails to allocate here
    size_t at = 0;
    while (at < size) {
        size_t n = size - at;
        if (seed) {
            seed = seed * 1103515245u + 12345u;
            n = std::min<size_t>(n, 1 + ((seed >> 16) % 64));
        }
        int ok = n == 1 ? GIF_ReaderPutCharacter(&reader, data[at])
                        : GIF_ReaderWrite(&reader, reinterpret_cast<const char *>(data + at), int(n));
        // Once refused, always refused.
        if (!ok)
            r.accepted = 0;
        else
            Check(r.accepted);
        at += n;
    }
    r.delivered = GIF_ReaderEnd(&reader);
    const GifDecoder *d = reader.state;
    r.state = d->state;
    r.width = d->width;
    r.height = d->height;
    r.transparent = d->transparent;
    if (r.delivered) {
        Check(d->bits != nullptr && d->width > 0 && d->height > 0 && d->stride % 4 == 0);
        Check(d->lastRow == d->height);
        r.bits.assign(d->bits, d->bits + size_t(d->stride) * size_t(d->height));
        if (options.displayDepth == 8)
            for (unsigned char p : r.bits)
                Check(p <= GIF_BACKGROUND_INDEX);
    }
    std::memcpy(r.colors, reader.colors, sizeof r.colors);
    GIF_ReaderFree(&reader);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    GifOptions options = {data[0] & 1 ? 8 : 24, (data[0] >> 1) & 1, (data[0] >> 2) & 1, nullptr};
    uint32_t seed = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 |
                    uint32_t(data[4]) << 24 | 1u;
    data += 5;
    size -= 5;

    Result whole = Decode(options, data, size, 0);
    // Large images take long to compare and show nothing new.
    if (int64_t(whole.width) * whole.height > (int64_t(1) << 18))
        return 0;
    Result split = Decode(options, data, size, seed);
    Check(split.state == whole.state);
    Check(split.accepted == whole.accepted);
    Check(split.delivered == whole.delivered);
    Check(split.transparent == whole.transparent);
    Check(split.bits == whole.bits);
    Check(std::memcmp(split.colors, whole.colors, sizeof whole.colors) == 0);

    int32_t width = 0, height = 0, transparent = -1;
    GifRgbQuad colors[256];
    unsigned char *bits = GIF_DecodeBuffer(data, size, &width, &height, colors, &transparent, &options);
    Check((bits != nullptr) == (whole.delivered != 0));
    if (bits) {
        Check(width == whole.width && height == whole.height && transparent == whole.transparent);
        Check(std::memcmp(bits, whole.bits.data(), whole.bits.size()) == 0);
        DIB_FreeBits(bits);
    }
    return 0;
}
