/*
 * Supplies the steps around a timed decode: arguments and file bytes come in, the caller fills two
 * lists of seconds from the clock, and the printer turns them into rates and ratios. The lists are
 * matched by index, so entry i of both must come from the same round. No state is kept between
 * calls. A program that fails to run or a file that cannot be read is reported by the return
 * value, which callers must check.
 */
#include "bench/decode_bench.h"

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

double BENCH_Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string BENCH_ProgramDirectory()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    // readlink adds no terminator, so the returned count sets the length.
    std::string s(path, size_t(n));
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

int BENCH_Run(const std::vector<std::string> &args)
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
        // Reached only when execvp fails; _exit keeps the child from flushing stdio buffers copied
        // from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BENCH_ParseArguments(int argc, char **argv, int *rounds, std::vector<std::string> *files)
{
    *rounds = 7;
    for (int i = 1; i < argc; i++) {
        // Only the first argument can be the rounds: "12" sets 12, while "0" or "a.gif" converts
        // to 0 and is kept as a file.
        if (i == 1 && std::atoi(argv[i]) > 0)
            *rounds = std::atoi(argv[i]);
        else
            files->push_back(argv[i]);
    }
}

std::vector<char> BENCH_ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double BENCH_LoadAverage()
{
    double load = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

namespace {

// Sorts its own copy, so the caller's list stays in round order. For 1, 2, 4, 9 it gives (2 + 4) /
// 2 = 3.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

void BENCH_PrintPairs(const BenchFigures &own, const BenchFigures &reference, int64_t pixels,
                      double loadLow, double loadHigh)
{
    std::vector<double> ownTimes, referenceTimes, ratios;
    const size_t n = std::min(own.seconds.size(), reference.seconds.size());
    for (size_t i = 0; i < n; i++) {
        // One failed side drops the whole pair, keeping the three lists in step.
        if (own.seconds[i] <= 0 || reference.seconds[i] <= 0)
            continue;
        ownTimes.push_back(own.seconds[i]);
        referenceTimes.push_back(reference.seconds[i]);
        ratios.push_back(reference.seconds[i] / own.seconds[i]);
    }
    if (ratios.empty()) {
        std::printf("  %-40s failed\n", own.name);
        return;
    }
    const double mp = double(pixels) / 1e6;
    auto line = [&](const char *name, const std::vector<double> &times) {
        // The list is never empty here, thanks to the return above.
        const double best = *std::min_element(times.begin(), times.end());
        std::printf("  %-40s best %6.1f Mpixel/s (%6.1f ms)   median %7.1f ms\n", name, mp / best,
                    best * 1e3, Median(times) * 1e3);
    };
    line(own.name, ownTimes);
    line(reference.name, referenceTimes);
    // The first pair shown is the first that survived the filter, not necessarily round 0.
    std::printf("  %-40s %.2fx the library's speed: median of %zu interleaved pairs"
                " (first pair %.2fx), load %.1f-%.1f\n",
                "", Median(ratios), ratios.size(), ratios.front(), loadLow, loadHigh);
}
