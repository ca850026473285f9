// JPEG decoding: a 4000x3000 baseline JPEG held in memory, fed to the
// decoder through its put routine in the 4096-byte blocks the network
// delivers and kept whole, for 24-bit output (true-colour displays) and
// 216-colour dithered output (8-bit displays), each round paired with
// libjpeg in this process doing the same work (fast DCT, the file in
// memory, the whole image kept bottom-up with 4-byte rows: 24-bit
// blue-green-red, or 216 colours by the one-pass Floyd-Steinberg
// quantizer).  Prints the medians of the interleaved pairs and the load
// average.
//
//   jpeg_decode [ROUNDS] [FILE...]
//
// Without files the image is made once with ImageMagick and cjpeg (a fractal
// plasma, noisy like a photograph, quality 85) beside this program and kept.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>

#include "bench/decode_bench.h"
#include "media/jpeg.h"

namespace {

std::string MakeImage()
{
    std::string path = BENCH_ProgramDirectory() + "/jpeg_decode-4000x3000.jpg";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    std::fprintf(stderr, "making %s with ImageMagick and cjpeg...\n", path.c_str());
    std::string ppm = path + ".ppm", part = path + ".part";
    bool ok = BENCH_Run({"convert", "-size", "4000x3000", "-seed", "1", "plasma:fractal", "ppm:" + ppm}) == 0 &&
              BENCH_Run({"cjpeg", "-quality", "85", "-outfile", part, ppm}) == 0 &&
              std::rename(part.c_str(), path.c_str()) == 0;
    std::remove(ppm.c_str());
    if (!ok) {
        std::fprintf(stderr, "jpeg_decode: convert and cjpeg could not make the image\n");
        std::exit(1);
    }
    return path;
}

// Seconds to decode the file through the reader, or -1 when it fails.
double DecodeOnce(const std::vector<char> &file, int depth, int64_t *pixels)
{
    double start = BENCH_Now();
    JpegOptions options = {depth, nullptr};
    JpegReader reader {};
    if (JPEG_ReaderStart(&reader, &options) != 0)
        return -1;
    for (size_t at = 0; at < file.size(); at += BENCH_BLOCK) {
        int n = int(std::min<size_t>(BENCH_BLOCK, file.size() - at));
        if (!JPEG_ReaderWrite(&reader, file.data() + at, n))
            break;
    }
    int ok = JPEG_ReaderEnd(&reader) && reader.state->state == JPEG_STATE_FINISHED;
    *pixels = int64_t(reader.state->width) * reader.state->height;
    JPEG_ReaderFree(&reader);
    double seconds = BENCH_Now() - start;
    return ok ? seconds : -1;
}

// libjpeg's decode of the file in memory into a fresh bottom-up image;
// seconds, or -1.
double LibjpegOnce(const std::vector<char> &file, bool quantize)
{
    double start = BENCH_Now();
    jpeg_decompress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char *>(file.data()), file.size());
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&c);
        return -1;
    }
    c.dct_method = JDCT_IFAST;
    if (quantize) {
        c.out_color_space = JCS_RGB;
        c.quantize_colors = TRUE;
        c.desired_number_of_colors = 216;
        c.two_pass_quantize = FALSE;
        c.dither_mode = JDITHER_FS;
    } else {
        c.out_color_space = JCS_EXT_BGR;
    }
    jpeg_start_decompress(&c);
    const size_t h = c.output_height;
    const size_t stride = (size_t(c.output_width) * size_t(c.output_components) + 3) & ~size_t(3);
    auto *bits = static_cast<unsigned char *>(std::calloc(h, stride));
    while (bits && c.output_scanline < c.output_height) {
        JSAMPROW rows[8];
        const size_t y = c.output_scanline;
        const size_t want = std::min<size_t>(8, h - y);
        for (size_t i = 0; i < want; i++)
            rows[i] = bits + (h - 1 - y - i) * stride;
        jpeg_read_scanlines(&c, rows, JDIMENSION(want));
    }
    if (bits)
        jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::free(bits);
    return bits ? BENCH_Now() - start : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 0;
    std::vector<std::string> files;
    BENCH_ParseArguments(argc, argv, &rounds, &files);
    if (files.empty())
        files.push_back(MakeImage());

    for (const std::string &path : files) {
        const std::vector<char> file = BENCH_ReadFile(path);
        if (file.empty()) {
            std::fprintf(stderr, "jpeg_decode: cannot read %s\n", path.c_str());
            return 1;
        }
        BenchFigures figures[] = {{"evantor, 24-bit", {}}, {"evantor, 216 colours dithered (8-bit)", {}}};
        BenchFigures libjpeg[] = {{"libjpeg, 24-bit BGR kept", {}},
                                  {"libjpeg, 216 colours dithered kept", {}}};
        const int depth[] = {24, 8};
        int64_t pixels = 0;
        double loadLow = BENCH_LoadAverage(), loadHigh = loadLow;
        for (int r = 0; r < rounds; r++) {
            for (int m = 0; m < 2; m++) {
                figures[m].seconds.push_back(DecodeOnce(file, depth[m], &pixels));
                libjpeg[m].seconds.push_back(LibjpegOnce(file, m == 1));
            }
            const double load = BENCH_LoadAverage();
            loadLow = std::min(loadLow, load);
            loadHigh = std::max(loadHigh, load);
        }
        std::printf("%s: %.1f Mpixel, %zu bytes, %d rounds, blocks of %d bytes\n", path.c_str(),
                    double(pixels) / 1e6, file.size(), rounds, BENCH_BLOCK);
        for (int m = 0; m < 2; m++)
            BENCH_PrintPairs(figures[m], libjpeg[m], pixels, loadLow, loadHigh);
    }
    return 0;
}
