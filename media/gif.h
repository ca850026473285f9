// The GIF decoder: GIF87a and GIF89a files decoded as their bytes arrive, in
// blocks of any size, into bottom-up pixel rows ready to be drawn as a DIB.
// Only the first image of a file is decoded.
//
// The decoder is resumable at every byte: feeding a file whole, byte by byte
// or in any chunks gives the same rows.  Rows are reported as they complete
// through the progressive counters (pass, lastRow, firstPass), and an
// interlaced image shows each pass as a complete coarse picture when
// progressive display is on.
//
// Output modes: on 8-bit displays each pixel becomes an index of the
// program's 6x6x6 colour cube (0..215), with transparent pixels and rows not
// received yet at 216, the background entry; the cube index is the nearest
// level, or Floyd-Steinberg dithered when "Dither_Colors" is on.  On every
// other display the pixels are the image's own palette indices, and the
// colours come with them as a 256-entry RGBQUAD table.
//
// Ownership of the pixel bits: the decoder owns them until it is told they
// were handed off (GIF_ReaderHandedOff); from then on they are the image
// cache's and the decoder keeps writing rows into them.  Bits never handed
// off are freed with the decoder.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImageInfo;

// "The program was unable to load an image because of low system memory."
constexpr int GIF_TEXT_NO_MEMORY = 20071;
// "The program was unable to load an image because it is too large."
constexpr int GIF_TEXT_TOO_LARGE = 20091;

// Images above this many pixels are refused as too large.
constexpr int64_t GIF_MAX_PIXELS = int64_t(1) << 26;

// Decoding states: 0 to 11 while the file is read, then finished or failed.
constexpr int GIF_STATE_PIXELS = 11;
constexpr int GIF_STATE_FINISHED = 32767;
constexpr int GIF_STATE_FAILED = -1;

constexpr int GIF_MODE_CUBE = 0;         // program-palette cube indices (8-bit displays)
constexpr int GIF_MODE_OWN_PALETTE = 2;  // the image's own palette indices

constexpr int GIF_BACKGROUND_INDEX = 216;  // program palette entry of the page background

constexpr int GIF_LZW_CODES = 4096;

struct GifRgb {
    uint8_t red, green, blue;
};

// The layout of RGBQUAD.
struct GifRgbQuad {
    uint8_t blue, green, red, reserved;
};

// What the decoder acts on, fixed when it starts.
struct GifOptions {
    int displayDepth;                 // bits per pixel of the display; 8 selects the cube
    int dither;                       // "Dither_Colors"
    int progressive;                  // "Display_Images_Progressively"
    // 20071 or 20091, reported without a window; may be NULL.
    void (*reportError)(int textId);
};

// The block being decoded.
struct GifInput {
    const unsigned char *data;
    size_t length;
    size_t used;    // bytes of the block consumed
    int endOfData;  // no block follows this one
};

// Collects a multi-byte field or a data sub-block across blocks.
struct GifField {
    int collected;       // bytes collected so far
    int subBlockLength;  // of the sub-block being read
    int phase;           // 0 expecting a sub-block length byte, 1 inside the sub-block
};

// Every string of the table lies in the history of decoded pixels: a code
// is where its string was written and how long it is.
struct GifLzwTables {
    uint32_t offset[GIF_LZW_CODES];  // where the string begins in the history
    uint16_t length[GIF_LZW_CODES];  // pixels in the string
};

// Variable-length codes, least significant bit first across the sub-blocks.
struct GifLzw {
    uint64_t bitBuffer;  // bits read from the sub-blocks and not used yet
    int bitCount;
    int blockLeft;       // bytes still to come in the current sub-block
    int endOfData;       // the sub-blocks' terminator was read
    // The single-pixel strings, then every pixel decoded since the last
    // clear code, in the order of the data.
    unsigned char *history;
    size_t historySize;  // bytes allocated
    size_t decoded;      // offset just past the last pixel decoded
    size_t placed;       // offset of the first pixel not yet copied to its row
    size_t pixelsLeft;   // pixels of the image not decoded yet
    int codeSize, minCodeSize, nextFree, limit, clearCode, endCode;
    GifLzwTables *tables;
    int previousCode;    // -1 after a clear code: the next code is a single pixel
};

struct GifDecoder {
    GifRgb globalColors[256];
    int globalCount;
    GifRgb localColors[256];
    int localCount;
    int useGlobal;

    int imageCount;       // image descriptors met
    int32_t transparent;  // -1 none
    int interlaced;
    int32_t width, height;
    int32_t stride;       // bytes of a row, a multiple of 4

    int handedOff;        // the bits belong to the image cache now
    ImageInfo *entry;     // the cache entry they went to
    int mode;             // GIF_MODE_CUBE or GIF_MODE_OWN_PALETTE

    unsigned char *bits;  // bottom-up rows: image row y at buffer row height-1-y
    unsigned char *raw;   // interlaced and dithered: the palette indices, same layout

    // Progressive display: the rows from the top through lastRow show the
    // current pass; lastRow is the height once the pixels are complete.
    int32_t pass;
    int32_t lastRow;
    int firstPass;        // 1 while the first (or only) pass is decoded

    int dither;
    int progressive;
    void (*reportError)(int textId);

    int state;
    GifLzw lzw;
    int extensionLabel;
    int extensionBlock;        // sub-blocks of the extension read so far
    unsigned char field[256];  // headers and sub-blocks
    GifField fieldReader;

    // Pixel position and the interlace pass.
    int32_t column, row;
    int passNumber;
    int32_t rowStep;
    int32_t fillHeight;   // rows below a finished row that show it during its pass
    int32_t converted;    // columns of the current row already in cube indices
    int32_t ditherRow;    // interlaced and dithered: next row to dither in this pass

    GifRgb colors[256];   // the current table; entries beyond its count black
    int colorCount;
    unsigned char cubeMap[256];  // palette index to nearest cube index

    // Dithering: error rows of width+2 entries, index -1 valid.
    int32_t *errorBlock;
    int32_t *errors[3];
    int32_t carryRight[3];
    int32_t carryDiagonal[3];

    GifRgbQuad *quads;    // the image colours for drawing, filled at the image descriptor
};

// The decoding half of a "GIF" stream object: the stream glue embeds it
// beside its Stream header, Request and BrowserWindow, and its put routines
// call the ones below.  Zeroed before GIF_ReaderStart; it must not move
// afterwards (the decoder fills its colour table).
//
// The hand-off: once GIF_ReaderHasImage, the glue gives the cache
// state->bits, width, height, a palette made from `colors` and the
// transparent index, and on success calls GIF_ReaderHandedOff; the cache
// then owns bits and palette.  The progressive counters (pass, lastRow,
// firstPass) are read from `state` after each put.
struct GifReader {
    GifInput input;
    GifDecoder *state;
    int lastResult;           // state returned by the last decoding step
    GifRgbQuad colors[256];   // the image colours for drawing
};

// Makes the decoder and runs the first step on no data.  0, or -1 when
// memory runs out (nothing is reported: the stream cannot be made).
int GIF_ReaderStart(GifReader *reader, const GifOptions *options);

// The put routines' decoding: non-zero while the decoder accepts data, 0
// once it has failed.
int GIF_ReaderWrite(GifReader *reader, const char *data, int length);
int GIF_ReaderPutCharacter(GifReader *reader, int byte);

// 1 once the image size is known and its bits are made (the LZW code size
// read), while they are not handed off yet: the first progressive display
// step hands them to the cache then.
int GIF_ReaderHasImage(const GifReader *reader);
// Records that the cache took the bits for `entry` (they are not freed with
// the decoder any more).  Call it only when the hand-off succeeded.
void GIF_ReaderHandedOff(GifReader *reader, ImageInfo *entry);

// End of the data: one more step unless decoding has finished.  1 when
// pixel decoding had started, so the image is delivered (rows not received
// keep the fill), 0 when the entry is to fail.
int GIF_ReaderEnd(GifReader *reader);
// The load was stopped: the decoder fails and releases its working buffers.
// 1 when it had shown rows (pass above 0 or last row above 0).
int GIF_ReaderStop(GifReader *reader);
// Frees the decoder, and the bits unless they were handed off.  The reader
// is left zeroed.
void GIF_ReaderFree(GifReader *reader);

// ---- The decoder itself ----

// A zeroed decoder in state 0 filling `quads`; NULL when memory runs out.
GifDecoder *GIF_NewDecoder(const GifOptions *options, GifRgbQuad *quads);
// Decodes what the block holds and returns the new state.  Each state
// resumes where the previous call stopped.
int GIF_Step(GifDecoder *decoder, GifInput *input);
void GIF_FreeDecoder(GifDecoder *decoder);

// The cube entry nearest to a colour: 36R + 6G + B over the levels 0, 51,
// 102, 153, 204, 255.
int GIF_NearestCubeIndex(int red, int green, int blue);

// A whole file held in memory: the pixel bits (the caller's, DIB_FreeBits) with
// the size, the colours and the transparent index (transparent may be
// NULL).  NULL when the file cannot be decoded or memory runs out (20071
// reported then).
unsigned char *GIF_DecodeBuffer(const unsigned char *data, size_t length, int32_t *width,
                                int32_t *height, GifRgbQuad *quads, int32_t *transparent,
                                const GifOptions *options);
