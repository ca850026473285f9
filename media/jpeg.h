// The JPEG decoder: baseline and progressive files decoded through libjpeg
// as their bytes arrive, in blocks of any size, into bottom-up pixel rows
// already in the display's format.
//
// The library runs in suspending mode: each block is appended to a small
// buffer the library reads from, and when it asks for more than the buffer
// holds the step returns and resumes with the next block.  Feeding a file
// whole, byte by byte or in any chunks gives the same rows.  A multi-scan
// (progressive) file is shown scan by scan: each output pass rewrites the
// whole image from the top.
//
// Output modes: 8-bit displays get program-palette indices (colour files
// dithered to the 6x6x6 cube, whose index is 36R + 6G + B; gray files to
// six levels); 4-bit displays the 16 VGA colour indices (gray files 0, 7
// and 15); every other display 24-bit rows of blue, green, red.  All
// quantizing is one pass with Floyd-Steinberg dithering.
//
// Ownership of the pixel bits: the decoder owns them until it is told they
// were handed off (JPEG_ReaderHandedOff); from then on they are the image
// cache's and the decoder keeps writing rows into them.  Bits never handed
// off are freed with the decoder, or when it fails.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

struct ImageInfo;

// "The program was unable to load an image because of low system memory."
constexpr int JPEG_TEXT_NO_MEMORY = 20071;
// "The program was unable to load an image because it is too large."
constexpr int JPEG_TEXT_TOO_LARGE = 20091;

// Images above this many pixels are refused as too large (the library
// allows 65500 x 65500, whose 24-bit rows overflow 32-bit sizes, and
// refuses larger sides itself).
constexpr int64_t JPEG_MAX_PIXELS = int64_t(1) << 26;

// Decoding states.
constexpr int JPEG_STATE_NEW = 0;
constexpr int JPEG_STATE_READY = 1;      // error manager set up
constexpr int JPEG_STATE_HEADER = 2;     // reading the header
constexpr int JPEG_STATE_START = 3;      // starting decompression
constexpr int JPEG_STATE_ALLOCATE = 4;   // making the bits
constexpr int JPEG_STATE_ROWS = 5;       // reading rows or scans
constexpr int JPEG_STATE_FINISH = 6;     // reading up to the end of the image
constexpr int JPEG_STATE_FINISHED = 32767;
constexpr int JPEG_STATE_FAILED = -1;

constexpr int JPEG_MODE_PALETTE = 0;     // program-palette indices (8-bit displays)
constexpr int JPEG_MODE_VGA = 1;         // the 16 VGA colours (4-bit displays)
constexpr int JPEG_MODE_TRUE_COLOR = 2;  // blue, green, red

// The streamed source's first buffer: the expected block plus room for what
// the library has not consumed yet.  It grows when a block does not fit.
constexpr size_t JPEG_EXPECTED_BLOCK = 4096;
constexpr size_t JPEG_SOURCE_SLACK = 2048;

// What the decoder acts on, fixed when it starts.
struct JpegOptions {
    int displayDepth;                 // 8 and 4 select the palette modes
    // 20071 or 20091, reported without a window; may be NULL.
    void (*reportError)(int textId);
};

// The library's source manager with the buffer it reads from.
struct JpegSource {
    jpeg_source_mgr manager;  // first: the library's routines get its address
    unsigned char *buffer;    // NULL for a file held in memory
    size_t capacity;
    size_t skip;              // bytes still to drop from later blocks
    int endOfData;
};

struct JpegDecoder {
    jpeg_decompress_struct library;
    jpeg_error_mgr error;
    jmp_buf jump;  // the error exit returns here, into the running step
    int created;   // the library record exists

    JSAMPARRAY rows;  // 8 rows of gray samples (gray files only)
    JpegSource source;
    int memorySource;  // the whole file is in memory
    const unsigned char *memoryData;
    size_t memoryLength;
    int endOfData;

    ImageInfo *entry;  // the cache entry the bits went to
    int handedOff;
    int mode;          // JPEG_MODE_*
    int gray;          // gray output

    int32_t width, height;  // the library's output size
    int32_t stride;         // bytes of a row, a multiple of 4
    unsigned char *bits;    // bottom-up rows: image row y at buffer row height-1-y

    // Progressive display: the rows from the top up to lastRow show the
    // current pass (the output scan number, 0 for a single-scan file).
    int32_t pass;
    int32_t lastRow;
    int firstPass;  // 1 while the first (or only) pass is decoded

    int state;
    int multiScan;
    int scanState;   // 0 start an output scan, 1 reading its rows, 2 finishing it
    int outputScan;
    int inputComplete;

    void (*reportError)(int textId);
};

// The decoding half of a "JPEG" stream object: the glue embeds it beside
// its Stream header, Request and BrowserWindow and its put routines call the
// ones below.  Once JPEG_ReaderHasImage, the glue hands state->bits, width
// and height to the cache and on success calls JPEG_ReaderHandedOff.  The
// progressive counters (pass, lastRow, firstPass) are read from `state`
// after each put.
struct JpegReader {
    JpegDecoder *state;
    int lastResult;  // state returned by the last decoding step
};

// Makes the decoder and runs the first step on no data.  0, or -1 when
// memory runs out (nothing is reported: the stream cannot be made).
int JPEG_ReaderStart(JpegReader *reader, const JpegOptions *options);
// The put routines' decoding: non-zero while the decoder goes on, 0 once it
// has failed.
int JPEG_ReaderWrite(JpegReader *reader, const char *data, int length);
int JPEG_ReaderPutCharacter(JpegReader *reader, int byte);
// 1 once the image size is known and its bits are made, while they are not
// handed off yet.
int JPEG_ReaderHasImage(const JpegReader *reader);
// Records that the cache took the bits for `entry`.  Call it only when the
// hand-off succeeded.
void JPEG_ReaderHandedOff(JpegReader *reader, ImageInfo *entry);
// End of the data: one more step unless decoding has ended (a file cut
// short ends as the library fills it).  1 when decoding had reached the
// rows, so the image is delivered; 0 when the entry is to fail.
int JPEG_ReaderEnd(JpegReader *reader);
// The load was stopped: the decoder fails and releases the library.  1 when
// it had shown rows (pass or last row at least 1).
int JPEG_ReaderStop(JpegReader *reader);
// Frees the decoder, and the bits unless they were handed off.  The reader
// is left zeroed.
void JPEG_ReaderFree(JpegReader *reader);

// ---- The decoder itself ----

// A zeroed decoder in state 0 for the streamed source; NULL when memory
// runs out.
JpegDecoder *JPEG_NewDecoder(const JpegOptions *options);
// Decodes what the block adds and returns the new state.  The first call
// on no data only sets up the error manager.  After the decoder finished or
// failed nothing more reaches the library.
int JPEG_Step(JpegDecoder *decoder, const unsigned char *data, size_t length);
// Makes the decoder fail, releasing the library and bits never handed off.
void JPEG_Fail(JpegDecoder *decoder);
void JPEG_FreeDecoder(JpegDecoder *decoder);

// The output mode of a display depth: 8 gives JPEG_MODE_PALETTE, 4
// JPEG_MODE_VGA, any other JPEG_MODE_TRUE_COLOR.
int JPEG_ModeForDepth(int displayDepth);

// A whole file held in memory, decoded in one step in the given mode: the
// pixel bits (the caller's, DIB_FreeBits) with the size.  NULL when the file
// cannot be decoded, is too large (20091 reported) or memory runs out
// (20071 reported).
unsigned char *JPEG_DecodeBuffer(const unsigned char *data, size_t length, int32_t *width,
                                 int32_t *height, int mode, void (*reportError)(int textId));
unsigned char *JPEG_DecodeBuffer8(const unsigned char *data, size_t length, int32_t *width,
                                  int32_t *height, void (*reportError)(int textId));
unsigned char *JPEG_DecodeBuffer4(const unsigned char *data, size_t length, int32_t *width,
                                  int32_t *height, void (*reportError)(int textId));
unsigned char *JPEG_DecodeBuffer24(const unsigned char *data, size_t length, int32_t *width,
                                   int32_t *height, void (*reportError)(int textId));
