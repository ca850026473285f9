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
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/jpeg.h"

namespace {

constexpr int kBlock = 4096;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ProgramDirectory()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string s(path, size_t(n));
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

int Run(const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeImage()
{
    std::string path = ProgramDirectory() + "/jpeg_decode-4000x3000.jpg";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    std::fprintf(stderr, "making %s with ImageMagick and cjpeg...\n", path.c_str());
    std::string ppm = path + ".ppm", part = path + ".part";
    bool ok = Run({"convert", "-size", "4000x3000", "-seed", "1", "plasma:fractal", "ppm:" + ppm}) == 0 &&
              Run({"cjpeg", "-quality", "85", "-outfile", part, ppm}) == 0 &&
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
    double start = Now();
    JpegOptions options = {depth, nullptr};
    JpegReader reader {};
    if (JPEG_ReaderStart(&reader, &options) != 0)
        return -1;
    for (size_t at = 0; at < file.size(); at += kBlock) {
        int n = int(std::min<size_t>(kBlock, file.size() - at));
        if (!JPEG_ReaderWrite(&reader, file.data() + at, n))
            break;
    }
    int ok = JPEG_ReaderEnd(&reader) && reader.state->state == JPEG_STATE_FINISHED;
    *pixels = int64_t(reader.state->width) * reader.state->height;
    JPEG_ReaderFree(&reader);
    double seconds = Now() - start;
    return ok ? seconds : -1;
}

struct Figures {
    const char *name;
    std::vector<double> seconds;
};

double Best(const Figures &f)
{
    return f.seconds.empty() ? 0 : *std::min_element(f.seconds.begin(), f.seconds.end());
}

void Print(const Figures &f, int64_t pixels, const Figures *reference)
{
    if (f.seconds.empty()) {
        std::printf("  %-44s failed\n", f.name);
        return;
    }
    std::vector<double> s = f.seconds;
    std::sort(s.begin(), s.end());
    double mp = double(pixels) / 1e6;
    std::printf("  %-44s best %6.1f Mpixel/s (%6.1f ms)   median %6.1f Mpixel/s", f.name,
                mp / s.front(), s.front() * 1e3, mp / s[s.size() / 2]);
    if (reference && !reference->seconds.empty())
        std::printf("   %5.1f %% of djpeg", 100.0 * Best(*reference) / s.front());
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 7;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (i == 1 && std::atoi(argv[i]) > 0)
            rounds = std::atoi(argv[i]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty())
        files.push_back(MakeImage());
    bool haveDjpeg = Run({"djpeg", "-version"}) != 127;

    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.empty()) {
            std::fprintf(stderr, "jpeg_decode: cannot read %s\n", path.c_str());
            return 1;
        }
        // djpeg -pnm writes rows as they come; -bmp keeps the whole image
        // bottom-up in memory first, as the image cache does.
        Figures figures[] = {{"evantor, 24-bit", {}},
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
                    double start = Now();
                    if (Run(djpeg(m, k == 1 ? "-pnm" : "-bmp")) == 0)
                        figures[3 * m + k].seconds.push_back(Now() - start);
                }
            }
        }
        std::printf("%s: %.1f Mpixel, %zu bytes, %d rounds, blocks of %d bytes\n", path.c_str(),
                    double(pixels) / 1e6, file.size(), rounds, kBlock);
        for (int m = 0; m < 2; m++) {
            Print(figures[3 * m], pixels, haveDjpeg ? &figures[3 * m + 1] : nullptr);
            if (haveDjpeg) {
                Print(figures[3 * m + 1], pixels, nullptr);
                Print(figures[3 * m + 2], pixels, nullptr);
            }
        }
        if (!haveDjpeg)
            std::printf("  djpeg not found (Debian package libjpeg-turbo-progs)\n");
    }
    return 0;
}
