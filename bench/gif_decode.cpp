// GIF decoding: a 4000x3000 image held in memory, fed to the decoder in
// the 4096-byte blocks the network delivers and kept whole, for each output
// mode (the image's own palette for true-colour displays, nearest and
// dithered cube indices for 8-bit ones), each round paired with giflib in
// this process doing the same work (the file in memory, every row's
// palette indices kept in one bottom-up buffer).  Prints the medians of
// the interleaved pairs and the load average.
//
//   gif_decode [ROUNDS] [FILE...]
//
// Without files the image is made once with ImageMagick (a fractal plasma
// of 256 colours, noisy like a photograph) beside this program and kept.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gif_lib.h>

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

struct Memory {
    const std::vector<char> *file;
    size_t at;
};

int ReadMemory(GifFileType *gif, GifByteType *buffer, int n)
{
    auto *m = static_cast<Memory *>(gif->UserData);
    const size_t take = std::min(size_t(n), m->file->size() - m->at);
    std::memcpy(buffer, m->file->data() + m->at, take);
    m->at += take;
    return int(take);
}

// giflib's decode of the first image into one bottom-up buffer of
// 4-byte-aligned rows; seconds, or -1.
double GiflibOnce(const std::vector<char> &file)
{
    double start = BENCH_Now();
    Memory memory = {&file, 0};
    int error = 0;
    GifFileType *gif = DGifOpen(&memory, ReadMemory, &error);
    if (!gif)
        return -1;
    bool done = false, ok = false;
    GifRecordType record;
    while (!done && DGifGetRecordType(gif, &record) != GIF_ERROR) {
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                break;
            const int w = gif->Image.Width, h = gif->Image.Height;
            const size_t stride = (size_t(w) + 3) & ~size_t(3);
            auto *bits = static_cast<unsigned char *>(std::malloc(stride * size_t(h)));
            static const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            ok = bits != nullptr;
            for (int p = 0; ok && p < (gif->Image.Interlace ? 4 : 1); p++)
                for (int y = gif->Image.Interlace ? first[p] : 0; ok && y < h;
                     y += gif->Image.Interlace ? step[p] : 1)
                    ok = DGifGetLine(gif, bits + size_t(h - 1 - y) * stride, w) == GIF_OK;
            std::free(bits);
            done = true;
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *extension;
            if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR)
                break;
            while (extension)
                if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR)
                    break;
        } else if (record == TERMINATE_RECORD_TYPE) {
            done = true;
        }
    }
    DGifCloseFile(gif, &error);
    return ok ? BENCH_Now() - start : -1;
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
            std::fprintf(stderr, "gif_decode: cannot read %s\n", path.c_str());
            return 1;
        }
        BenchFigures figures[] = {{"evantor, own palette", {}},
                                  {"evantor, cube (8-bit display)", {}},
                                  {"evantor, cube dithered", {}}};
        BenchFigures giflib[] = {{"giflib, indices kept", {}},
                                 {"giflib, indices kept", {}},
                                 {"giflib, indices kept", {}}};
        const GifOptions options[] = {{24, 1, 1, nullptr}, {8, 0, 1, nullptr}, {8, 1, 1, nullptr}};
        int64_t pixels = 0;
        double loadLow = BENCH_LoadAverage(), loadHigh = loadLow;
        for (int r = 0; r < rounds; r++) {
            for (int m = 0; m < 3; m++) {
                figures[m].seconds.push_back(DecodeOnce(file, options[m], &pixels));
                giflib[m].seconds.push_back(GiflibOnce(file));
            }
            const double load = BENCH_LoadAverage();
            loadLow = std::min(loadLow, load);
            loadHigh = std::max(loadHigh, load);
        }
        std::printf("%s: %.1f Mpixel, %zu bytes, %d rounds, blocks of %d bytes\n", path.c_str(),
                    double(pixels) / 1e6, file.size(), rounds, BENCH_BLOCK);
        for (int m = 0; m < 3; m++)
            BENCH_PrintPairs(figures[m], giflib[m], pixels, loadLow, loadHigh);
        std::printf("  (the cube modes do more than giflib: the mapping or dithering of every pixel)\n");
    }
    return 0;
}
