// JPEG decoding: a 4000x3000 baseline JPEG fed to the decoder through its
// put routine in the 4096-byte blocks the network delivers, for 24-bit
// output (true-colour displays) and 216-colour dithered output (8-bit
// displays), timed beside djpeg with the same options (fast DCT, one-pass
// Floyd-Steinberg quantizing) on the same file in the same run, the rounds
// interleaved.  Prints Mpixel/s (best and median) and the ratio to djpeg
// writing PNM; djpeg writing BMP (the whole image held bottom-up, as the
// cache holds it) is timed beside.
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

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 0;
    std::vector<std::string> files;
    BENCH_ParseArguments(argc, argv, &rounds, &files);
    if (files.empty())
        files.push_back(MakeImage());
    bool haveDjpeg = BENCH_Run({"djpeg", "-version"}) != 127;

    for (const std::string &path : files) {
        const std::vector<char> file = BENCH_ReadFile(path);
        if (file.empty()) {
            std::fprintf(stderr, "jpeg_decode: cannot read %s\n", path.c_str());
            return 1;
        }
        // djpeg -pnm writes rows as they come; -bmp keeps the whole image
        // bottom-up in memory first, as the image cache does.
        BenchFigures figures[] = {{"evantor, 24-bit", {}},
                             {"djpeg -dct fast -pnm", {}},
                             {"djpeg -dct fast -bmp", {}},
                             {"evantor, 216 colours dithered (8-bit)", {}},
                             {"djpeg -dct fast -colors 216 -onepass -pnm", {}},
                             {"djpeg -dct fast -colors 216 -onepass -bmp", {}}};
        const std::vector<std::string> quantize = {"-colors", "216", "-onepass", "-dither", "fs"};
        auto djpeg = [&](int m, const char *format) {
            std::vector<std::string> args = {"djpeg", "-dct", "fast"};
            if (m == 1)
                args.insert(args.end(), quantize.begin(), quantize.end());
            args.insert(args.end(), {format, "-outfile", "/dev/null", path});
            return args;
        };
        const int depth[] = {24, 8};
        int64_t pixels = 0;
        for (int r = 0; r < rounds; r++) {
            for (int m = 0; m < 2; m++) {
                double s = DecodeOnce(file, depth[m], &pixels);
                if (s > 0)
                    figures[3 * m].seconds.push_back(s);
                if (!haveDjpeg)
                    continue;
                for (int k = 1; k <= 2; k++) {
                    double start = BENCH_Now();
                    if (BENCH_Run(djpeg(m, k == 1 ? "-pnm" : "-bmp")) == 0)
                        figures[3 * m + k].seconds.push_back(BENCH_Now() - start);
                }
            }
        }
        std::printf("%s: %.1f Mpixel, %zu bytes, %d rounds, blocks of %d bytes\n", path.c_str(),
                    double(pixels) / 1e6, file.size(), rounds, BENCH_BLOCK);
        for (int m = 0; m < 2; m++) {
            BENCH_Print(figures[3 * m], pixels, haveDjpeg ? &figures[3 * m + 1] : nullptr, "djpeg");
            if (haveDjpeg) {
                BENCH_Print(figures[3 * m + 1], pixels, nullptr, nullptr);
                BENCH_Print(figures[3 * m + 2], pixels, nullptr, nullptr);
            }
        }
        if (!haveDjpeg)
            std::printf("  djpeg not found (Debian package libjpeg-turbo-progs)\n");
    }
    return 0;
}
