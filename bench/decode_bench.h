// What the native decoding benchmarks share: the clock, running the
// reference programs, reading the image and printing the figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int BENCH_BLOCK = 4096;  // the network's block size

double BENCH_Now();  // seconds
// The directory of the benchmark program (where made images are kept).
std::string BENCH_ProgramDirectory();
// Runs a program with its output sent to /dev/null: its exit code, 127 when
// it could not be started, -1 when it did not exit.
int BENCH_Run(const std::vector<std::string> &args);
// "[ROUNDS] [FILE...]": rounds 7 unless given.
void BENCH_ParseArguments(int argc, char **argv, int *rounds, std::vector<std::string> *files);
// The file's bytes, empty when it cannot be read.
std::vector<char> BENCH_ReadFile(const std::string &path);

struct BenchFigures {
    const char *name;
    std::vector<double> seconds;  // one per round that worked
};

// "name best ... Mpixel/s (ms) median ... Mpixel/s", and with a reference
// the share of its best rate.
void BENCH_Print(const BenchFigures &figures, int64_t pixels, const BenchFigures *reference,
                 const char *referenceName);
