// Input: two bytes seeding the block splits, then the text.  The text
// collected in seeded random blocks is the text itself, and whatever it
// parses to has the size it claims, within the limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "media/xbm.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8 | 1u;
    data += 2;
    size -= 2;

    XbmCollector collector;
    Check(XBM_CollectorStart(&collector, seed % 3 == 0 ? size : 0) == 0);
    size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        size_t n = std::min<size_t>(size - at, 1 + ((seed >> 16) % 97));
        Check(XBM_CollectorWrite(&collector, reinterpret_cast<const char *>(data + at), n));
        at += n;
    }
    const char *text = XBM_CollectorText(&collector);
    Check(text && collector.held == size && std::memcmp(text, data, size) == 0);

    int32_t width = -1, height = -1;
    unsigned char *bits = XBM_Parse(text, &width, &height);
    if (bits) {
        Check(width > 0 && height > 0 && width <= XBM_MAX_DIMENSION && height <= XBM_MAX_DIMENSION);
        Check(int64_t(width) * height <= XBM_MAX_PIXELS);
        // Every byte of the bitmap is there to read (ASan checks).
        size_t n = size_t(XBM_RowStride(width)) * size_t(height);
        volatile unsigned char last = bits[n - 1];
        (void)last;
        MEM_Free(bits);
    } else {
        Check(width == 0 && height == 0);
    }
    XBM_CollectorFree(&collector);
    return 0;
}
