// Input: one byte choosing the output mode (its value modulo 3), four bytes
// seeding the block splits, then the file.  The file fed in one block, in
// the seeded random blocks and through JPEG_DecodeBuffer must give the same
// state, and the same bits unless the library warned of corrupt data.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "media/dibheader.h"
#include "media/jpeg.h"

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
    int32_t width = 0, height = 0;
    long warnings = 0;  // the library's corrupt-data warnings
    std::vector<unsigned char> bits;
};

Result Decode(int mode, const uint8_t *data, size_t size, uint32_t seed)
{
    static const int kDepth[3] = {8, 4, 24};
    Result r;
    JpegOptions options = {kDepth[mode], nullptr};
    JpegReader reader {};
    if (JPEG_ReaderStart(&reader, &options) != 0)
        std::abort();
    size_t at = 0;
    while (at < size) {
        size_t n = size - at;
        if (seed) {
            seed = seed * 1103515245u + 12345u;
            n = std::min<size_t>(n, 1 + ((seed >> 16) % 512));
        }
        int ok = n == 1 ? JPEG_ReaderPutCharacter(&reader, data[at])
                        : JPEG_ReaderWrite(&reader, reinterpret_cast<const char *>(data + at), int(n));
        if (!ok)
            r.accepted = 0;
        else
            Check(r.accepted);  // once refused, always refused
        const JpegDecoder *d = reader.state;
        Check(d->lastRow >= 0 && d->lastRow <= d->height);
        at += n;
    }
    r.delivered = JPEG_ReaderEnd(&reader);
    const JpegDecoder *d = reader.state;
    r.state = d->state;
    r.warnings = d->error.num_warnings;
    r.width = d->width;
    r.height = d->height;
    if (r.delivered) {
        Check(d->bits != nullptr && d->width > 0 && d->height > 0 && d->stride % 4 == 0);
        r.bits.assign(d->bits, d->bits + size_t(d->stride) * size_t(d->height));
        if (mode == JPEG_MODE_PALETTE)
            for (unsigned char p : r.bits)
                Check(p < 216);
        if (mode == JPEG_MODE_VGA)
            for (unsigned char p : r.bits)
                Check(p < 16);
    }
    JPEG_ReaderFree(&reader);
    return r;
}

struct Probe {
    jpeg_decompress_struct library;
    jpeg_error_mgr error;
    jmp_buf jump;
};

[[noreturn]] void ProbeExit(j_common_ptr library)
{
    longjmp(reinterpret_cast<Probe *>(library)->jump, 1);
}

void ProbeQuiet(j_common_ptr) {}

// The image's size from its header, 0 when it has none.
int64_t Pixels(const uint8_t *data, size_t size)
{
    static Probe probe;
    int64_t pixels = 0;
    probe.library.err = jpeg_std_error(&probe.error);
    probe.error.error_exit = ProbeExit;
    probe.error.output_message = ProbeQuiet;
    jpeg_create_decompress(&probe.library);
    if (setjmp(probe.jump) == 0) {
        jpeg_mem_src(&probe.library, data, static_cast<unsigned long>(size));
        if (jpeg_read_header(&probe.library, TRUE) == JPEG_HEADER_OK)
            pixels = int64_t(probe.library.image_width) * probe.library.image_height;
    }
    jpeg_destroy_decompress(&probe.library);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    int mode = data[0] % 3;
    uint32_t seed = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 |
                    uint32_t(data[4]) << 24 | 1u;
    data += 5;
    size -= 5;
    // Large images take long to decode and show nothing new.
    if (Pixels(data, size) > (int64_t(1) << 18))
        return 0;

    Result whole = Decode(mode, data, size, 0);
    Result split = Decode(mode, data, size, seed);
    // On corrupt data the library's own result depends on where its input
    // paused: its fast and careful Huffman paths differ there, and some
    // damaged files fail only when it cannot suspend at the damage.
    const bool clean = whole.warnings == 0 && split.warnings == 0;
    Check(!clean || split.state == whole.state);
    Check(!clean || split.accepted == whole.accepted);
    Check(!clean || split.delivered == whole.delivered);
    Check(!clean || split.bits == whole.bits);

    int32_t width = 0, height = 0;
    unsigned char *bits = JPEG_DecodeBuffer(data, size, &width, &height, mode, nullptr);
    Check(!clean || (bits != nullptr) == (whole.state == JPEG_STATE_FINISHED));
    if (bits && whole.delivered && clean) {
        Check(width == whole.width && height == whole.height);
        Check(std::memcmp(bits, whole.bits.data(), whole.bits.size()) == 0);
    }
    DIB_FreeBits(bits);
    return 0;
}
