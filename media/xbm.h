// X bitmap images: the C source text of an X11 (char) or X10 (short)
// bitmap parsed into a 1-bit device-independent bitmap.  Bitmap rows are
// bottom-up, the leftmost pixel in the most significant bit, each row the
// width in whole bytes padded to a multiple of 4 with zero bytes; 1 bits are
// the foreground.
//
// The collector gathers a body as it arrives (an XBM is parsed only once it
// is whole) and parses it at the end.
#pragma once

#include <cstddef>
#include <cstdint>

// Width and height above this, or a bitmap of more pixels than
// XBM_MAX_PIXELS, are refused.
constexpr int32_t XBM_MAX_DIMENSION = 32767;
constexpr int64_t XBM_MAX_PIXELS = int64_t(1) << 26;

// Lines are read in pieces of at most this many characters.
constexpr int XBM_MAX_LINE = 511;

// The collector's first buffer without a known length, and the most it
// reserves ahead of a Content-Length (a larger body grows as it arrives).
constexpr size_t XBM_DEFAULT_BUFFER = 32768;
constexpr size_t XBM_MAX_RESERVE = 1 << 20;

// Bytes of one bitmap row.
int32_t XBM_RowStride(int32_t width);

// "The program was unable to load an image because of low system memory."
constexpr int XBM_TEXT_NO_MEMORY = 20071;
// "The program was unable to load an image because it is too large."
constexpr int XBM_TEXT_TOO_LARGE = 20091;

// Why XBM_Parse gave no bitmap.
constexpr int XBM_NOT_A_BITMAP = 1;
constexpr int XBM_TOO_LARGE = 2;  // a side or the pixel count above the limits
constexpr int XBM_NO_MEMORY = 3;

// Parses the text up to its terminating zero byte: the bits (MEM_Free) with
// the size, or NULL with width and height 0 when the text is no bitmap (a
// missing or malformed header, a pointer declaration, a blank line before
// the array, no array), is too large, or memory runs out; *failure (when
// given) then says which, and is 0 after a bitmap.  Values missing at the
// end of the text count as 0.
unsigned char *XBM_Parse(const char *text, int32_t *width, int32_t *height,
                         int *failure = nullptr);

// The body collected so far.
struct XbmCollector {
    char *buffer;     // NULL once growing it failed; bytes are then only counted
    size_t held;
    size_t capacity;
    size_t expected;  // the content length, 0 when unknown
};

// Makes the first buffer for a body of `expected` bytes (0: unknown).  0,
// or -1 when memory runs out (the collector then only counts).
int XBM_CollectorStart(XbmCollector *collector, size_t expected);
// Appends bytes; the buffer grows geometrically.  Non-zero while a buffer
// exists.
int XBM_CollectorWrite(XbmCollector *collector, const char *data, size_t length);
// Ends the text with its terminator: the text (still the collector's), or
// NULL when no buffer is left.
const char *XBM_CollectorText(XbmCollector *collector);
void XBM_CollectorFree(XbmCollector *collector);
