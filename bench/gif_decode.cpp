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

#include "media/gif.h"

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
    std::string path = ProgramDirectory() + "/gif_decode-4000x3000.gif";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    std::fprintf(stderr, "making %s with ImageMagick...\n", path.c_str());
    std::string part = path + ".part";
    if (Run({"convert", "-size", "4000x3000", "-seed", "1", "plasma:fractal", "+dither", "-colors",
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
    double start = Now();
    GifReader reader {};
    if (GIF_ReaderStart(&reader, &options) != 0)
        return -1;
    for (size_t at = 0; at < file.size(); at += kBlock) {
        int n = int(std::min<size_t>(kBlock, file.size() - at));
        if (!GIF_ReaderWrite(&reader, file.data() + at, n))
            break;
    }
    int ok = GIF_ReaderEnd(&reader);
    *pixels = int64_t(reader.state->width) * reader.state->height;
    GIF_ReaderFree(&reader);
    double seconds = Now() - start;
    return ok ? seconds : -1;
}

struct Figures {
    const char *name;
    std::vector<double> seconds;
};

void Print(const Figures &f, int64_t pixels)
{
    if (f.seconds.empty()) {
        std::printf("  %-34s failed\n", f.name);
        return;
    }
    std::vector<double> s = f.seconds;
    std::sort(s.begin(), s.end());
    double mp = double(pixels) / 1e6;
    std::printf("  %-34s best %7.1f Mpixel/s (%6.1f ms)   median %7.1f Mpixel/s\n", f.name,
                mp / s.front(), s.front() * 1e3, mp / s[s.size() / 2]);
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
    bool haveGif2rgb = Run({"gif2rgb", "-h"}) != 127;

    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.empty()) {
            std::fprintf(stderr, "gif_decode: cannot read %s\n", path.c_str());
            return 1;
        }
        Figures figures[] = {{"evantor, own palette", {}},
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
                double start = Now();
                if (Run({"gif2rgb", "-1", "-o", "/dev/null", path}) == 0)
                    figures[3].seconds.push_back(Now() - start);
            }
        }
        std::printf("%s: %.1f Mpixel, %zu bytes, %d rounds, blocks of %d bytes\n", path.c_str(),
                    double(pixels) / 1e6, file.size(), rounds, kBlock);
        for (const Figures &f : figures)
            if (&f != &figures[3] || haveGif2rgb)
                Print(f, pixels);
        if (!haveGif2rgb)
            std::printf("  gif2rgb not found (Debian package giflib-tools)\n");
    }
    return 0;
}
