// GIF decoding: a 4000x3000 image fed to the decoder in the 4096-byte
// blocks the network delivers, for each output mode (the image's own
// palette for true-colour displays, nearest and dithered cube indices for
// 8-bit ones), timed beside giflib's gif2rgb on the same file in the same
// run, the rounds interleaved.  Prints Mpixel/s (best and median).
//
//   gif_decode [ROUNDS] [FILE...]
//
// Without files the image is made once with ImageMagick (a fractal plasma
// of 256 colours, noisy like a photograph) beside this program and kept.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/decode_bench.h"
#include "media/gif.h"

namespace {

std::string MakeImage()
{
    std::string path = BENCH_ProgramDirectory() + "/gif_decode-4000x3000.gif";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    std::fprintf(stderr, "making %s with ImageMagick...\n", path.c_str());
    std::string part = path + ".part";
    if (BENCH_Run({"convert", "-size", "4000x3000", "-seed", "1", "plasma:fractal", "+dither", "-colors",
             "256", "gif:" + part}) != 0 ||
        std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "gif_decode: ImageMagick's convert could not make the image\n");
        std::exit(1);
    }
    return path;
}

// Seconds to decode the file through the reader, or -1 when it fails.
double DecodeOnce(const std::vector<char> &file, const GifOptions &options, int64_t *pixels)
{
    double start = BENCH_Now();
    GifReader reader {};
    if (GIF_ReaderStart(&reader, &options) != 0)
        return -1;
    for (size_t at = 0; at < file.size(); at += BENCH_BLOCK) {
        int n = int(std::min<size_t>(BENCH_BLOCK, file.size() - at));
        if (!GIF_ReaderWrite(&reader, file.data() + at, n))
            break;
    }
    int ok = GIF_ReaderEnd(&reader);
    *pixels = int64_t(reader.state->width) * reader.state->height;
    GIF_ReaderFree(&reader);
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
    bool haveGif2rgb = BENCH_Run({"gif2rgb", "-h"}) != 127;

    for (const std::string &path : files) {
        const std::vector<char> file = BENCH_ReadFile(path);
        if (file.empty()) {
            std::fprintf(stderr, "gif_decode: cannot read %s\n", path.c_str());
            return 1;
        }
        BenchFigures figures[] = {{"evantor, own palette", {}},
                             {"evantor, cube (8-bit display)", {}},
                             {"evantor, cube dithered", {}},
                             {"giflib gif2rgb -1 -o /dev/null", {}}};
        const GifOptions options[] = {{24, 1, 1, nullptr}, {8, 0, 1, nullptr}, {8, 1, 1, nullptr}};
        int64_t pixels = 0;
        for (int r = 0; r < rounds; r++) {
            for (int m = 0; m < 3; m++) {
                double s = DecodeOnce(file, options[m], &pixels);
                if (s > 0)
                    figures[m].seconds.push_back(s);
            }
            if (haveGif2rgb) {
                double start = BENCH_Now();
                if (BENCH_Run({"gif2rgb", "-1", "-o", "/dev/null", path}) == 0)
                    figures[3].seconds.push_back(BENCH_Now() - start);
            }
        }
        std::printf("%s: %.1f Mpixel, %zu bytes, %d rounds, blocks of %d bytes\n", path.c_str(),
                    double(pixels) / 1e6, file.size(), rounds, BENCH_BLOCK);
        for (const BenchFigures &f : figures)
            if (&f != &figures[3] || haveGif2rgb)
                BENCH_Print(f, pixels, &f != &figures[3] ? &figures[3] : nullptr, "gif2rgb");
        if (!haveGif2rgb)
            std::printf("  gif2rgb not found (Debian package giflib-tools)\n");
    }
    return 0;
}
