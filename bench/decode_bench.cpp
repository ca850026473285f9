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

void BENCH_Print(const BenchFigures &f, int64_t pixels, const BenchFigures *reference,
                 const char *referenceName)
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
    if (reference && !reference->seconds.empty()) {
        const double best = *std::min_element(reference->seconds.begin(), reference->seconds.end());
        std::printf("   %5.1f %% of %s", 100.0 * best / s.front(), referenceName);
    }
    std::printf("\n");
}
