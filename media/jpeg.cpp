// The JPEG decoder (see jpeg.h).
//
// The library reports errors through its error exit, which long-jumps back
// into JPEG_Step.  Everything between that setjmp and the library calls
// lives in the decoder record or in the frames of routines the jump leaves
// (Advance and below), never in modified locals of JPEG_Step, and no
// frame in between holds an object with a destructor.
#include "media/jpeg.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

#include "core/mem.h"
#include "media/dibheader.h"

namespace {

// Gray levels of the palette modes: six program-palette grays (the cube's
// diagonal) and three VGA grays.
const unsigned char kGrayToPalette[6] = {0, 43, 86, 129, 172, 215};
const unsigned char kGrayToVga[3] = {0, 7, 15};

const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

constexpr int kBatchRows = 8;

JpegDecoder *DecoderOf(j_common_ptr library)
{
    return static_cast<JpegDecoder *>(library->client_data);
}

// ---- Error manager ----

void ReportTooLarge(JpegDecoder *d)
{
    if (d->reportError)
        d->reportError(JPEG_TEXT_TOO_LARGE);
}

[[noreturn]] void JPEG_ErrorExit(j_common_ptr library)
{
    (*library->err->output_message)(library);
    JpegDecoder *d = DecoderOf(library);
    // Sides beyond what the library decodes: the picture is too large, not
    // broken.
    const int code = library->err->msg_code;
    if (code == JERR_IMAGE_TOO_BIG || code == JERR_WIDTH_OVERFLOW)
        ReportTooLarge(d);
    longjmp(d->jump, 1);
}

// Messages, warnings (a file cut short) and traces show nothing.
void OutputNothing(j_common_ptr) {}

// ---- Sources ----

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The library wants more than the buffer holds: at the end of the data a
// fake end-of-image marker lets it finish with what it has; otherwise it
// suspends until the next block.
boolean JPEG_FillInputBuffer(j_decompress_ptr library)
{
    JpegSource *source = reinterpret_cast<JpegSource *>(library->src);
    if (!source->endOfData)
        return FALSE;
    source->manager.next_input_byte = kFakeEndOfImage;
    source->manager.bytes_in_buffer = sizeof kFakeEndOfImage;
    return TRUE;
}

void JPEG_SkipInputData(j_decompress_ptr library, long count)
{
    JpegSource *source = reinterpret_cast<JpegSource *>(library->src);
    if (count <= 0)
        return;
    size_t n = static_cast<size_t>(count);
    jpeg_source_mgr &m = source->manager;
    if (n <= m.bytes_in_buffer) {
        m.next_input_byte += n;
        m.bytes_in_buffer -= n;
        return;
    }
    source->skip += n - m.bytes_in_buffer;
    m.next_input_byte += m.bytes_in_buffer;
    m.bytes_in_buffer = 0;
}

void InstallSource(JpegDecoder *d)
{
    jpeg_source_mgr &m = d->source.manager;
    m.init_source = InitSource;
    m.fill_input_buffer = JPEG_FillInputBuffer;
    m.skip_input_data = JPEG_SkipInputData;
    m.resync_to_restart = jpeg_resync_to_restart;
    m.term_source = TermSource;
    d->library.src = &m;
}

// The whole file is the buffer; it ends at the end of the data.
void JPEG_SetMemorySource(JpegDecoder *d)
{
    InstallSource(d);
    d->source.manager.next_input_byte = d->memoryData;
    d->source.manager.bytes_in_buffer = d->memoryData ? d->memoryLength : 0;
    d->source.endOfData = 1;
}

// 0, or -1 when the buffer cannot be made.
int JPEG_SetBufferSource(JpegDecoder *d, size_t expected)
{
    size_t capacity = std::max(expected + JPEG_SOURCE_SLACK, size_t(4096));
    d->source.buffer = static_cast<unsigned char *>(MEM_Alloc(capacity));
    if (!d->source.buffer)
        return -1;
    d->source.capacity = capacity;
    InstallSource(d);
    d->source.manager.next_input_byte = d->source.buffer;
    d->source.manager.bytes_in_buffer = 0;
    return 0;
}

// Appends a block behind the bytes the library has not consumed yet,
// dropping what is still to be skipped first.  The buffer grows when they do
// not fit together: a marker segment the library suspended in (a table of up
// to 64 KiB) is kept whole until it can be read.  0, or -1 when memory runs
// out.
int JPEG_FeedSource(JpegSource *source, const unsigned char *data, size_t length, int endOfData)
{
    jpeg_source_mgr &m = source->manager;
    source->endOfData = endOfData;
    const JOCTET *held = m.next_input_byte;
    size_t heldLength = m.bytes_in_buffer;
    if (source->skip) {
        size_t k = std::min(source->skip, heldLength);
        held += k;
        heldLength -= k;
        source->skip -= k;
    }
    if (source->skip && data) {
        size_t k = std::min(source->skip, length);
        data += k;
        length -= k;
        source->skip -= k;
    }
    if (!data)
        length = 0;
    // The unconsumed bytes to the front (they may be the fake marker).
    if (heldLength && held != source->buffer)
        std::memmove(source->buffer, held, heldLength);
    if (length > source->capacity - heldLength) {
        if (length > SIZE_MAX / 2 - heldLength)
            return -1;
        size_t capacity = std::max(heldLength + length, source->capacity * 2);
        auto *grown = static_cast<unsigned char *>(MEM_Realloc(source->buffer, capacity));
        if (!grown)
            return -1;
        source->buffer = grown;
        source->capacity = capacity;
    }
    if (length)
        std::memcpy(source->buffer + heldLength, data, length);
    m.next_input_byte = source->buffer;
    m.bytes_in_buffer = heldLength + length;
    return 0;
}

void ReportNoMemory(JpegDecoder *d)
{
    if (d->reportError)
        d->reportError(JPEG_TEXT_NO_MEMORY);
}

void ReleaseLibrary(JpegDecoder *d)
{
    if (d->created) {
        jpeg_destroy_decompress(&d->library);
        d->created = 0;
    }
    d->rows = nullptr;  // from the library's pool
    MEM_Free(d->source.buffer);
    d->source.buffer = nullptr;
    d->source.capacity = 0;
}

// ---- Output ----

// 0, or -1 for a mode the decoder does not know.
int JPEG_SetOutputMode(JpegDecoder *d)
{
    jpeg_decompress_struct &c = d->library;
    d->gray = c.jpeg_color_space == JCS_GRAYSCALE;
    c.out_color_space = d->gray ? JCS_GRAYSCALE : JCS_RGB;
    c.quantize_colors = FALSE;
    c.two_pass_quantize = FALSE;
    c.dither_mode = JDITHER_FS;
    switch (d->mode) {
    case JPEG_MODE_PALETTE:
        c.quantize_colors = TRUE;
        c.desired_number_of_colors = d->gray ? 6 : 216;
        break;
    case JPEG_MODE_VGA:
        c.quantize_colors = TRUE;
        if (d->gray) {
            c.desired_number_of_colors = 3;
        } else {
            // The library maps to a colour map it is given through its
            // second-pass code, without a first pass.
            c.colormap = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, 16, 3);
            for (int i = 0; i < PAL_VGA_COLORS; ++i) {
                const DibRgb vga = PAL_VgaColor(i);
                c.colormap[0][i] = vga.red;
                c.colormap[1][i] = vga.green;
                c.colormap[2][i] = vga.blue;
            }
            c.actual_number_of_colors = PAL_VGA_COLORS;
            c.desired_number_of_colors = PAL_VGA_COLORS;
        }
        break;
    case JPEG_MODE_TRUE_COLOR:
        // Colour rows come out of the library as blue, green, red.
        if (!d->gray)
            c.out_color_space = JCS_EXT_BGR;
        break;
    default:
        return -1;
    }
    return 0;
}

int JPEG_AllocBits(JpegDecoder *d)
{
    int64_t rowBytes = int64_t(d->width) * (d->mode == JPEG_MODE_TRUE_COLOR ? 3 : 1);
    int64_t stride = (rowBytes + 3) & ~int64_t(3);
    d->stride = static_cast<int32_t>(stride);
    // Zeroed: rows not decoded yet show black.
    d->bits = DIB_AllocBits(static_cast<size_t>(d->height) * static_cast<size_t>(stride), 0);
    if (!d->bits) {
        ReportNoMemory(d);
        return -1;
    }
    if (d->gray) {
        jpeg_decompress_struct &c = d->library;
        d->rows = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                         c.output_width, kBatchRows);
    }
    d->pass = 0;
    d->lastRow = 0;
    d->firstPass = 1;
    return 0;
}

unsigned char *RowOf(const JpegDecoder *d, int32_t y)
{
    return d->bits + static_cast<size_t>(d->height - 1 - y) * static_cast<size_t>(d->stride);
}

void ConvertGrayRow(const JpegDecoder *d, const JSAMPLE *in, unsigned char *out)
{
    int32_t w = d->width;
    switch (d->mode) {
    case JPEG_MODE_PALETTE:
        for (int32_t x = 0; x < w; ++x)
            out[x] = kGrayToPalette[in[x] < 6 ? in[x] : 5];
        break;
    case JPEG_MODE_VGA:
        for (int32_t x = 0; x < w; ++x)
            out[x] = kGrayToVga[in[x] < 3 ? in[x] : 2];
        break;
    default:
        for (int32_t x = 0; x < w; ++x) {
            out[3 * x] = in[x];
            out[3 * x + 1] = in[x];
            out[3 * x + 2] = in[x];
        }
        break;
    }
}

// Reads rows 8 at a time up to the image height: colour rows straight into
// the bits, gray rows through the row buffer.  1 when the pass is complete,
// 0 when the library suspended.
int JPEG_ReadRows(JpegDecoder *d)
{
    jpeg_decompress_struct &c = d->library;
    while (c.output_scanline < c.output_height) {
        int32_t y = static_cast<int32_t>(c.output_scanline);
        JDIMENSION want = std::min<JDIMENSION>(kBatchRows, c.output_height - c.output_scanline);
        JSAMPROW direct[kBatchRows];
        JSAMPARRAY target = d->rows;
        if (!d->gray) {
            for (JDIMENSION i = 0; i < want; ++i)
                direct[i] = RowOf(d, y + static_cast<int32_t>(i));
            target = direct;
        }
        JDIMENSION got = jpeg_read_scanlines(&c, target, want);
        if (got == 0)
            return 0;
        if (d->gray)
            for (JDIMENSION i = 0; i < got; ++i)
                ConvertGrayRow(d, d->rows[i], RowOf(d, y + static_cast<int32_t>(i)));
        d->pass = d->outputScan;
        d->lastRow = y + static_cast<int32_t>(got);
    }
    return 1;
}

// Buffered-image mode: each output pass shows the scan the input has
// reached, rows following the input as it arrives.  1 when the last pass
// (over the complete input) is done, 0 when the library suspended.
int JPEG_ReadProgressiveScans(JpegDecoder *d)
{
    jpeg_decompress_struct &c = d->library;
    for (;;) {
        if (d->scanState == 0) {
            int r;
            do {
                r = jpeg_consume_input(&c);
            } while (r != JPEG_SUSPENDED && r != JPEG_REACHED_EOI);
            d->inputComplete = jpeg_input_complete(&c);
            if (!jpeg_start_output(&c, c.input_scan_number))
                return 0;
            d->outputScan = c.output_scan_number;
            d->scanState = 1;
        }
        if (d->scanState == 1) {
            if (!JPEG_ReadRows(d))
                return 0;
            d->scanState = 2;
        }
        d->firstPass = 0;
        if (!jpeg_finish_output(&c))
            return 0;
        d->scanState = 0;
        if (d->inputComplete)
            return 1;
    }
}

// The header is read: the decoding choices and the size check.  0, or -1
// when the image is refused.
int PrepareDecompression(JpegDecoder *d)
{
    jpeg_decompress_struct &c = d->library;
    c.dct_method = JDCT_IFAST;
    if (JPEG_SetOutputMode(d) != 0)
        return -1;
    jpeg_calc_output_dimensions(&c);
    int64_t pixels = int64_t(c.output_width) * int64_t(c.output_height);
    if (c.output_width == 0 || c.output_height == 0)
        return -1;
    if (pixels > JPEG_MAX_PIXELS) {
        ReportTooLarge(d);
        return -1;
    }
    d->multiScan = jpeg_has_multiple_scans(&c) ? 1 : 0;
    if (d->multiScan) {
        c.buffered_image = TRUE;
        d->scanState = 0;
    }
    return 0;
}

// What one step does once the jump buffer is armed.
int Advance(JpegDecoder *d, const unsigned char *data, size_t length)
{
    jpeg_decompress_struct &c = d->library;
    if (d->state == JPEG_STATE_READY) {
        d->created = 1;
        jpeg_create_decompress(&c);
        c.client_data = d;
        if (d->memorySource) {
            JPEG_SetMemorySource(d);
        } else if (JPEG_SetBufferSource(d, JPEG_EXPECTED_BLOCK) != 0) {
            ReportNoMemory(d);
            return -1;
        }
        d->state = JPEG_STATE_HEADER;
    }
    if (!d->memorySource && JPEG_FeedSource(&d->source, data, length, d->endOfData) != 0) {
        ReportNoMemory(d);
        return -1;
    }
    for (;;) {
        switch (d->state) {
        case JPEG_STATE_HEADER:
            if (jpeg_read_header(&c, TRUE) == JPEG_SUSPENDED)
                return 0;
            if (PrepareDecompression(d) != 0)
                return -1;
            d->state = JPEG_STATE_START;
            break;
        case JPEG_STATE_START:
            if (!jpeg_start_decompress(&c))
                return 0;
            d->width = static_cast<int32_t>(c.output_width);
            d->height = static_cast<int32_t>(c.output_height);
            d->state = JPEG_STATE_ALLOCATE;
            break;
        case JPEG_STATE_ALLOCATE:
            if (JPEG_AllocBits(d) != 0)
                return -1;
            d->state = JPEG_STATE_ROWS;
            break;
        case JPEG_STATE_ROWS:
            if (!(d->multiScan ? JPEG_ReadProgressiveScans(d) : JPEG_ReadRows(d)))
                return 0;
            d->lastRow = d->height;
            d->state = JPEG_STATE_FINISH;
            break;
        case JPEG_STATE_FINISH:
            if (!jpeg_finish_decompress(&c))
                return 0;
            d->state = JPEG_STATE_FINISHED;
            return 0;
        default:
            return 0;
        }
    }
}

}  // namespace

// ---- The decoder ----

JpegDecoder *JPEG_NewDecoder(const JpegOptions *options)
{
    auto *d = static_cast<JpegDecoder *>(MEM_Alloc(sizeof(JpegDecoder)));
    if (!d)
        return nullptr;
    d->mode = JPEG_ModeForDepth(options ? options->displayDepth : 24);
    d->reportError = options ? options->reportError : nullptr;
    d->state = JPEG_STATE_NEW;
    return d;
}

void JPEG_Fail(JpegDecoder *d)
{
    if (!d)
        return;
    ReleaseLibrary(d);
    // Bits the cache took are its own now, whatever happens here.
    if (!d->handedOff)
        DIB_FreeBits(d->bits);
    d->bits = nullptr;
    d->state = JPEG_STATE_FAILED;
}

void JPEG_FreeDecoder(JpegDecoder *decoder)
{
    if (!decoder)
        return;
    ReleaseLibrary(decoder);
    if (!decoder->handedOff)
        DIB_FreeBits(decoder->bits);
    MEM_Free(decoder);
}

int JPEG_Step(JpegDecoder *d, const unsigned char *data, size_t length)
{
    if (d->state == JPEG_STATE_FINISHED || d->state == JPEG_STATE_FAILED)
        return d->state;
    if (d->state == JPEG_STATE_NEW) {
        d->library.err = jpeg_std_error(&d->error);
        d->error.error_exit = JPEG_ErrorExit;
        d->error.output_message = OutputNothing;
        d->state = JPEG_STATE_READY;
        if (length == 0 && !d->endOfData && !d->memorySource)
            return d->state;
    }
    if (setjmp(d->jump)) {
        JPEG_Fail(d);
        return d->state;
    }
    if (Advance(d, data, length) != 0)
        JPEG_Fail(d);
    else if (d->state == JPEG_STATE_FINISHED)
        ReleaseLibrary(d);
    return d->state;
}

int JPEG_ModeForDepth(int displayDepth)
{
    if (displayDepth == 8)
        return JPEG_MODE_PALETTE;
    if (displayDepth == 4)
        return JPEG_MODE_VGA;
    return JPEG_MODE_TRUE_COLOR;
}

unsigned char *JPEG_DecodeBuffer(const unsigned char *data, size_t length, int32_t *width,
                                 int32_t *height, int mode, void (*reportError)(int textId))
{
    *width = 0;
    *height = 0;
    auto *d = static_cast<JpegDecoder *>(MEM_Alloc(sizeof(JpegDecoder)));
    if (!d) {
        if (reportError)
            reportError(JPEG_TEXT_NO_MEMORY);
        return nullptr;
    }
    d->mode = mode;
    d->reportError = reportError;
    d->memorySource = 1;
    d->memoryData = data;
    d->memoryLength = data ? length : 0;
    d->endOfData = 1;
    JPEG_Step(d, data, length);
    unsigned char *bits = nullptr;
    if (d->state == JPEG_STATE_FINISHED && d->bits) {
        bits = d->bits;
        d->handedOff = 1;
        *width = d->width;
        *height = d->height;
    }
    JPEG_FreeDecoder(d);
    return bits;
}

unsigned char *JPEG_DecodeBuffer8(const unsigned char *data, size_t length, int32_t *width,
                                  int32_t *height, void (*reportError)(int textId))
{
    return JPEG_DecodeBuffer(data, length, width, height, JPEG_MODE_PALETTE, reportError);
}

unsigned char *JPEG_DecodeBuffer4(const unsigned char *data, size_t length, int32_t *width,
                                  int32_t *height, void (*reportError)(int textId))
{
    return JPEG_DecodeBuffer(data, length, width, height, JPEG_MODE_VGA, reportError);
}

unsigned char *JPEG_DecodeBuffer24(const unsigned char *data, size_t length, int32_t *width,
                                   int32_t *height, void (*reportError)(int textId))
{
    return JPEG_DecodeBuffer(data, length, width, height, JPEG_MODE_TRUE_COLOR, reportError);
}

// ---- The reader ----

int JPEG_ReaderStart(JpegReader *reader, const JpegOptions *options)
{
    reader->state = JPEG_NewDecoder(options);
    if (!reader->state)
        return -1;
    reader->lastResult = JPEG_Step(reader->state, nullptr, 0);
    return 0;
}

int JPEG_ReaderWrite(JpegReader *reader, const char *data, int length)
{
    JpegDecoder *d = reader->state;
    if (!d || d->state == JPEG_STATE_FAILED)
        return 0;
    d->endOfData = 0;
    reader->lastResult = JPEG_Step(d, reinterpret_cast<const unsigned char *>(data),
                                   data && length > 0 ? static_cast<size_t>(length) : 0);
    return reader->lastResult != JPEG_STATE_FAILED;
}

int JPEG_ReaderPutCharacter(JpegReader *reader, int byte)
{
    char c = static_cast<char>(byte);
    return JPEG_ReaderWrite(reader, &c, 1);
}

int JPEG_ReaderHasImage(const JpegReader *reader)
{
    const JpegDecoder *d = reader->state;
    return d && d->bits && !d->handedOff && d->state > JPEG_STATE_ALLOCATE;
}

void JPEG_ReaderHandedOff(JpegReader *reader, ImageInfo *entry)
{
    if (!reader->state)
        return;
    reader->state->handedOff = 1;
    reader->state->entry = entry;
}

int JPEG_ReaderEnd(JpegReader *reader)
{
    JpegDecoder *d = reader->state;
    if (!d)
        return 0;
    d->endOfData = 1;
    if (d->state != JPEG_STATE_FINISHED && d->state != JPEG_STATE_FAILED)
        reader->lastResult = JPEG_Step(d, nullptr, 0);
    return d->bits != nullptr &&
           (d->state == JPEG_STATE_ROWS || d->state == JPEG_STATE_FINISH ||
            d->state == JPEG_STATE_FINISHED);
}

int JPEG_ReaderStop(JpegReader *reader)
{
    JpegDecoder *d = reader->state;
    if (!d)
        return 0;
    d->endOfData = 1;
    JPEG_Fail(d);
    reader->lastResult = d->state;
    return d->pass >= 1 || d->lastRow >= 1;
}

void JPEG_ReaderFree(JpegReader *reader)
{
    JPEG_FreeDecoder(reader->state);
    std::memset(reader, 0, sizeof *reader);
}
