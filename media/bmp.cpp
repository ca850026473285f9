// The .BMP writer (see bmp.h).
#include "media/bmp.h"

#include <cstdio>
#include <cstring>

#include "media/dibheader.h"

namespace {

// Checks a bitmap's info header, works out the file size from it, then writes file header, info
// header, padded colour table and rows in that order through a BmpFileOps table. The small helpers
// read and store header fields byte by byte in little-endian order, so neither alignment nor the
// host's byte order matters. Nothing is opened until the figures have passed, and a file that
// fails midway is closed and removed.
uint32_t Get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char *p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

void *StdOpen(const char *path)
{
    return std::fopen(path, "wb");
}

int StdWrite(void *file, const void *data, size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, static_cast<FILE *>(file)) == size;
}

int StdClose(void *file)
{
    return std::fclose(static_cast<FILE *>(file)) == 0;
}

void StdRemove(const char *path)
{
    std::remove(path);
}

const BmpFileOps kStdio = {StdOpen, StdWrite, StdClose, StdRemove};

}  // namespace

const BmpFileOps *BMP_StdioOps()
{
    return &kStdio;
}

int32_t BMP_TableEntries(int bitCount)
{
    return bitCount >= 1 && bitCount <= 8 ? 1 << bitCount : 0;
}

int BMP_WriteFile(const char *path, const BmpImage *image, const BmpFileOps *ops)
{
    if (!path || !image || !image->infoHeader || !image->bits || !ops)
        return BMP_BAD_IMAGE;
    const unsigned char *info = image->infoHeader;
    const int32_t width = static_cast<int32_t>(Get32(info + 4));
    const int32_t height = static_cast<int32_t>(Get32(info + 8));
    const int bitCount = info[14] | info[15] << 8;
    const int64_t stride = DIB_RowBytes(width, bitCount);
    // Widened before negating, because the negative of INT32_MIN does not fit 32 bits.
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    const int32_t entries = BMP_TableEntries(bitCount);
    if (stride < 0 || rows == 0 || image->colorCount < 0)
        return BMP_BAD_IMAGE;
    // An 8-bit image's pixels start at 14 + 40 + 256 * 4 = 1078, a 24-bit image's at 54.
    const int64_t offset = 14 + 40 + static_cast<int64_t>(entries) * 4;
    const int64_t pixels = stride * rows;
    if (offset + pixels > UINT32_MAX)
        return BMP_BAD_IMAGE;

    unsigned char head[14] = {'B', 'M'};
    Put32(head + 2, static_cast<uint32_t>(offset + pixels));
    Put32(head + 10, static_cast<uint32_t>(offset));
    unsigned char table[256 * 4] = {};
    // Clamped to the depth's entries, so the copy stays inside the table.
    const int32_t own = image->colors ? (image->colorCount < entries ? image->colorCount : entries) : 0;
    if (own > 0)
        std::memcpy(table, image->colors, static_cast<size_t>(own) * 4);

    void *file = ops->open(path);
    if (!file)
        return BMP_CANNOT_OPEN;
    bool ok = ops->write(file, head, sizeof head) && ops->write(file, info, 40) &&
              ops->write(file, table, static_cast<size_t>(entries) * 4);
    // Row by row: a 4 GiB image does not pass through one size_t on i686.
    for (int64_t row = 0; ok && row < rows; ++row)
        ok = ops->write(file, image->bits + row * stride, static_cast<size_t>(stride)) != 0;
    // Closed even after a failed write, and before the removal, since Windows does not delete a
    // file the C library holds open. Buffered data may fail only here, so the result counts.
    if (!ops->close(file))
        ok = false;
    if (!ok) {
        ops->remove(path);
        return BMP_WRITE_FAILED;
    }
    return BMP_WRITTEN;
}
