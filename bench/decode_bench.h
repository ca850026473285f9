// What the native decoding benchmarks share: the clock, making the test
// image with outside programs, reading it, and printing the figures of
// interleaved pairs (the program's decoder, then the library doing the
// same work in this process) with the load average.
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

// The one-minute load average, -1 when it cannot be read.
double BENCH_LoadAverage();

struct BenchFigures {
    const char *name;
    std::vector<double> seconds;  // one per round; <= 0: the decode failed
};

// One decoder against its reference, the rounds interleaved (pair i is
// round i of each): the median time of each, the median of the pairs'
// speed ratios (reference time / own time: above 1 the program is
// faster), the first pair apart (memory fresh for both), and the load
// average range over the rounds.
void BENCH_PrintPairs(const BenchFigures &own, const BenchFigures &reference, int64_t pixels,
                      double loadLow, double loadHigh);
