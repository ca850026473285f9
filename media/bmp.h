// Writing a device-independent bitmap as a .BMP file: the 14-byte file
// header, the 40-byte info header as given, the colour table and the
// bottom-up rows.  Pure; the file is reached through a table of routines
// so that failures can be tested.
#pragma once

#include <cstddef>
#include <cstdint>

struct BmpImage {
    const unsigned char *infoHeader;  // 40 bytes, BITMAPINFOHEADER's layout
    const unsigned char *colors;      // colorCount 4-byte entries (blue, green, red, 0)
    int32_t colorCount;
    const unsigned char *bits;        // height rows of DIB_RowBytes bytes
};

struct BmpFileOps {
    void *(*open)(const char *path);  // for binary writing, replacing; NULL on failure
    int (*write)(void *file, const void *data, size_t size);  // 1 when all was written
    int (*close)(void *file);                                 // 1 when it closed cleanly
    void (*remove)(const char *path);
};

// The C library's files.
const BmpFileOps *BMP_StdioOps();

// Entries of the table a readable file of that depth carries: 256 for 8
// bits, 2 for 1 bit, 16 for 4 bits, none above.
int32_t BMP_TableEntries(int bitCount);

constexpr int BMP_WRITTEN = 1;
constexpr int BMP_CANNOT_OPEN = 0;
constexpr int BMP_WRITE_FAILED = -1;
constexpr int BMP_BAD_IMAGE = -2;

// Writes the file.  The table written has BMP_TableEntries entries: the
// image's own first, zeros after.  A file cut short (a failed write or
// close) is removed.  BMP_BAD_IMAGE when the header's figures make no
// image or a file over 4 GiB; nothing is opened then.
int BMP_WriteFile(const char *path, const BmpImage *image, const BmpFileOps *ops);
