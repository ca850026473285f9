// Parse and build: the SGML parser feeding the text/html stream and its
// document builder, as a page load makes them, over a page of real HTML
// made at run time, in the 4096-byte blocks the network delivers.  Prints
// MB/s and peak memory for the page at 1x and 4x its size and the ratio of
// the times, which shows whether loading stays linear.
//
//   parse_build [--keep] [MEGABYTES] [FILE...]
//
// The page is the bodies of the given HTML files (default: the Debian
// documentation listed in page.cpp, those that are installed) appended in
// turn, again and again, until it holds MEGABYTES (default 2) megabytes;
// each copy starts with a heading and ends with a rule, and the page ends
// with a list, a table and a PRE block.
//
// The first run of each size meets fresh memory, so it pays a page fault
// for every page of the document; later runs get memory back from the
// allocator only while its blocks are small enough to be kept (glibc hands
// blocks above 32 MB back to the system at once, so the 4x document never
// is).  --keep (glibc only) makes the allocator keep every block, so that
// the later runs of both sizes are measured alike.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/page.h"
#include "html/document.h"
#include "tests/html/testpage.h"

namespace {

constexpr int kBlock = 4096;

long PeakKilobytes()
{
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters = {};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

struct Result {
    double seconds;
    int32_t elements;
    int32_t poolLength;
    size_t documentBytes;  // element array and pool as allocated
};

bool ParseAndBuild(const std::string &page, Result *result)
{
    // The program's own text/html stream inside its parser, as a load makes
    // them; only feeding the page and ending it are timed.
    TestPage loaded;
    if (!TESTPAGE_Open(&loaded, {.url = "file:///usr/share/doc/bench.html"}))
        return false;

    auto start = std::chrono::steady_clock::now();
    TESTPAGE_Put(&loaded, page.data(), page.size(), kBlock);
    TESTPAGE_End(&loaded);  // ends the document, frees the stream and its builder
    auto stop = std::chrono::steady_clock::now();

    const Document *document = loaded.document;
    result->seconds = std::chrono::duration<double>(stop - start).count();
    result->elements = document->elementCount;
    result->poolLength = document->pool.length;
    result->documentBytes = static_cast<size_t>(document->elementCapacity) * sizeof(Element) +
                            static_cast<size_t>(document->pool.capacity);
    TESTPAGE_Close(&loaded);
    return true;
}

// The first run meets memory the process never had (every page of the
// document is a fresh page fault); later runs may get blocks the allocator
// kept from the run before.  Both are reported.
struct Timing {
    Result first;
    Result best;
};

bool Measure(const std::string &page, int runs, Timing *timing)
{
    for (int i = 0; i < runs; ++i) {
        Result r = {};
        if (!ParseAndBuild(page, &r))
            return false;
        if (i == 0)
            timing->first = r;
        if (i == 1 || (i > 1 && r.seconds < timing->best.seconds))
            timing->best = r;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    double megabytes = 2.0;
    int first = 1;
    if (argc > first && std::strcmp(argv[first], "--keep") == 0) {
#if defined(__GLIBC__)
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
        std::printf("allocator keeps freed memory\n");
#else
        std::printf("--keep has no effect here\n");
#endif
        ++first;
    }
    if (argc > first && std::atof(argv[first]) > 0)
        megabytes = std::atof(argv[first++]);
    std::vector<const char *> files;
    for (int i = first; i < argc; ++i)
        files.push_back(argv[i]);
    PageSources sources;
    if (!PAGE_LoadSources(files, &sources, true))
        return 1;

    const size_t size = static_cast<size_t>(megabytes * 1024 * 1024);
    // The larger page is made only after the smaller one is measured, so
    // that the first peak is the 1x run's own.
    const std::string page1 = PAGE_Make(sources, size, "evantor parse and build", true);
    Timing one = {}, four = {};
    if (!Measure(page1, 8, &one))
        return 1;
    const long peak1 = PeakKilobytes();
    const std::string page4 = PAGE_Make(sources, size * 4, "evantor parse and build", true);
    if (!Measure(page4, 5, &four))
        return 1;
    const long peak4 = PeakKilobytes();

    auto report = [](const char *label, const std::string &page, const Timing &t, long peak) {
        const double mb = static_cast<double>(page.size()) / (1024.0 * 1024.0);
        std::printf("%s: %.2f MB; first run %.1f ms = %.1f MB/s; best later run %.1f ms = "
                    "%.1f MB/s\n    %d elements of %d bytes, %d pool bytes, document %.1f MB, "
                    "peak resident %.1f MB\n",
                    label, mb, t.first.seconds * 1000.0, mb / t.first.seconds,
                    t.best.seconds * 1000.0, mb / t.best.seconds, t.best.elements,
                    static_cast<int>(sizeof(Element)), t.best.poolLength,
                    static_cast<double>(t.best.documentBytes) / (1024.0 * 1024.0),
                    static_cast<double>(peak) / 1024.0);
    };
    report("1x", page1, one, peak1);
    report("4x", page4, four, peak4);
    const double sizeRatio = static_cast<double>(page4.size()) / static_cast<double>(page1.size());
    std::printf("time 4x / 1x (size ratio %.2f; linear when at most 4.5): first runs %.2f, "
                "best later runs %.2f\n",
                sizeRatio, four.first.seconds / one.first.seconds,
                four.best.seconds / one.best.seconds);
    return 0;
}
