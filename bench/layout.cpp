// Layout: parse, build and lay out a page of real HTML 800 pixels wide,
// once in one go and once the way a load does it (4096-byte blocks with an
// incremental reformat after each), and the time `lynx -dump` takes to
// render the same file to text, as a yardstick; then the same for a page
// of nested tables that bench/table_page.py makes.
//
//   layout [MEGABYTES] [FILE...]
//
// The first page is made as by parse_build: the bodies of the given HTML
// files (default: the Debian documentation below, those installed)
// appended in turn until it holds MEGABYTES (default 2) megabytes; the
// table page has the same size.  Text is measured
// by a stand-in with a fixed width per byte and font, summed byte by byte,
// so the figures are layout's own and not GDI's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/page.h"
#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/htmlstream.h"
#include "html/layout.h"
#include "html/sgml.h"
#include "html/style.h"
#include "html/textpool.h"
#include "tests/html/standin.h"
#include "tests/html/testpage.h"

namespace {

constexpr int kBlock = 4096;
constexpr int32_t kViewWidth = 800;
constexpr double kLineMegabytes = 1;  // the smaller size of the incremental line cases

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// ---- Runs ---------------------------------------------------------------------------

double g_reformatSeconds;
int g_reformats;

void TimedReformat(BrowserWindow *window)
{
    const auto start = Clock::now();
    LAYOUT_Reformat(window);
    g_reformatSeconds += Seconds(start, Clock::now());
    ++g_reformats;
}

struct Run {
    double buildSeconds;   // parse and build, reformats excluded
    double layoutSeconds;  // every reformat
    int reformats;
    int32_t lines;
    int32_t elements;
    int32_t width, height;
};

// The run's figures: its time since `start` and the laid-out page.
void TakeRun(Clock::time_point start, const Document *d, Run *run)
{
    const double total = Seconds(start, Clock::now());
    run->layoutSeconds = g_reformatSeconds;
    run->buildSeconds = total - g_reformatSeconds;
    run->reformats = g_reformats;
    run->lines = d->lastValidLine + 1;
    run->elements = d->elementCount;
    run->width = d->width;
    run->height = d->height;
}

// Parses and builds the page in 4 KiB blocks; incremental: a reformat after
// each block (as a load does), else one reformat at the end.
bool Load(const std::string &page, StyleSheet *sheet, bool incremental, Run *run)
{
    HtmlBuilderHooks hooks = {};
    hooks.reformat = TimedReformat;
    HTML_SetBuilderHooks(incremental ? &hooks : nullptr);
    TestPage loaded;
    if (!TESTPAGE_Open(&loaded,
                       {.url = "file:///bench/layout.html", .window = STANDIN_Window(), .styleSheet = sheet}))
        return false;
    Document *d = loaded.document;
    g_standIn.document = d;
    g_reformatSeconds = 0;
    g_reformats = 0;
    const auto start = Clock::now();
    TESTPAGE_Put(&loaded, page.data(), page.size(), kBlock);
    TESTPAGE_End(&loaded);
    if (!incremental)
        TimedReformat(STANDIN_Window());
    TakeRun(start, d, run);
    HTML_SetBuilderHooks(nullptr);
    TESTPAGE_Close(&loaded);
    g_standIn.document = nullptr;
    return true;
}

bool Best(const std::string &page, StyleSheet *sheet, bool incremental, int runs, Run *best)
{
    for (int i = 0; i < runs; ++i) {
        Run r = {};
        if (!Load(page, sheet, incremental, &r))
            return false;
        if (i == 0 || r.buildSeconds + r.layoutSeconds < best->buildSeconds + best->layoutSeconds)
            *best = r;
    }
    return true;
}

// Seconds of the best of `runs` runs of lynx -dump on the file; -1 when
// lynx cannot be run.
double LynxSeconds(const char *path, int runs)
{
    std::string command = std::string("lynx -dump -force_html -width=100 '") + path + "' 2>/dev/null";
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        char buffer[65536];
        size_t bytes = 0;
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            bytes += n;
        const int status = pclose(pipe);
        const double seconds = Seconds(start, Clock::now());
        if (status != 0 || bytes == 0)
            return -1;
        if (best < 0 || seconds < best)
            best = seconds;
    }
    return best;
}

// A page of one line of `bytes` bytes: a paragraph of words, a PRE line,
// or one word without a space.
std::string LongLine(int kind, size_t bytes)
{
    static const char *const starts[] = {"<p>", "<pre>", "<p>"};
    std::string page = starts[kind];
    const char *piece = kind == 2 ? "xxxxxxxx" : "word ";
    const size_t n = std::strlen(piece);
    while (page.size() < bytes)
        page.append(piece, n);
    return page;
}

// ---- Long lines arriving in blocks --------------------------------------------------

// Parses, builds and lays out the page the way a load does: through the
// program's text/html stream in 4 KiB blocks, with the stream's
// incremental reformat after each block.
bool LoadIncrementally(const std::string &page, StyleSheet *sheet, Run *run)
{
    g_standIn.styleSheet = sheet;
    HtmlBuilderHooks hooks = {};
    hooks.reformat = TimedReformat;
    HTML_SetBuilderHooks(&hooks);
    g_standIn.document = nullptr;
    g_reformatSeconds = 0;
    g_reformats = 0;
    const auto start = Clock::now();
    Stream *parser = HTML_Present(STANDIN_Window(), nullptr, nullptr, 0, 0, nullptr);
    Document *d = g_standIn.document;
    if (!parser || !d) {
        HTML_SetBuilderHooks(nullptr);
        return false;
    }
    for (size_t at = 0; at < page.size(); at += kBlock) {
        const int n = static_cast<int>(std::min<size_t>(kBlock, page.size() - at));
        SGML_PutBlock(parser, page.data() + at, n);
    }
    SGML_Free(parser);
    TakeRun(start, d, run);
    HTML_SetBuilderHooks(nullptr);
    TESTPAGE_FreeDocument(d);
    g_standIn.document = nullptr;
    return true;
}

bool BestIncremental(const std::string &page, StyleSheet *sheet, int runs, Run *best)
{
    for (int i = 0; i < runs; ++i) {
        Run r = {};
        if (!LoadIncrementally(page, sheet, &r))
            return false;
        if (i == 0 || r.buildSeconds + r.layoutSeconds < best->buildSeconds + best->layoutSeconds)
            *best = r;
    }
    return true;
}

// One line that arrives in many blocks: a PRE line of words, one word
// without a space, or line breaks that start no line in normal text.
std::string OneLine(int kind, size_t bytes)
{
    static const char *const starts[] = {"<pre>", "<p>", "<p>"};
    static const char *const pieces[] = {"word ", "xxxxxxxx", "<br>"};
    std::string page = starts[kind];
    const size_t n = std::strlen(pieces[kind]);
    while (page.size() < bytes)
        page.append(pieces[kind], n);
    return page;
}

// The incremental cases at `megabytes` and 8 times that; linear is 8
// times the input in at most 10 times the time.
bool ReportIncrementalLines(StyleSheet *sheet, double megabytes)
{
    static const char *const kinds[] = {"long PRE line", "long word", "many BR"};
    const size_t small = static_cast<size_t>(megabytes * (1 << 20));
    for (int kind = 0; kind < 3; ++kind) {
        Run one = {}, eight = {};
        if (!BestIncremental(OneLine(kind, small), sheet, 3, &one) ||
            !BestIncremental(OneLine(kind, 8 * small), sheet, 3, &eight))
            return false;
        const double oneTotal = one.buildSeconds + one.layoutSeconds;
        const double eightTotal = eight.buildSeconds + eight.layoutSeconds;
        std::printf("incremental, %s: %.2g MB %.1f ms (layout %.1f ms, %d reformats, %d lines), "
                    "%.2g MB %.1f ms (layout %.1f ms); 8x input: layout %.2f, total %.2f times "
                    "the time (goal: at most 10)\n",
                    kinds[kind], small / 1048576.0, oneTotal * 1000, one.layoutSeconds * 1000,
                    one.reformats, one.lines, 8 * small / 1048576.0, eightTotal * 1000,
                    eight.layoutSeconds * 1000, eight.layoutSeconds / one.layoutSeconds,
                    eightTotal / oneTotal);
    }
    return true;
}

// The one-shot and incremental figures of the page and lynx -dump of it.
bool ReportPage(const char *name, const std::string &page, StyleSheet *sheet)
{
    Run once = {}, incremental = {};
    if (!Best(page, sheet, false, 5, &once) || !Best(page, sheet, true, 5, &incremental))
        return false;

    char path[] = "/tmp/evantor-layout-XXXXXX";
    const int fd = mkstemp(path);
    double lynx = -1;
    if (fd >= 0) {
        const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
        close(fd);
        if (written)
            lynx = LynxSeconds(path, 3);
        unlink(path);
    }

    const double mb = static_cast<double>(page.size()) / (1024.0 * 1024.0);
    const double onceTotal = once.buildSeconds + once.layoutSeconds;
    const double incrementalTotal = incremental.buildSeconds + incremental.layoutSeconds;
    std::printf("%s: %.2f MB, %d elements, %d lines, %d x %d pixels at %d wide\n", name, mb,
                once.elements, once.lines, once.width, once.height, kViewWidth);
    std::printf("one-shot:    parse+build %.1f ms, layout %.1f ms, total %.1f ms\n",
                once.buildSeconds * 1000, once.layoutSeconds * 1000, onceTotal * 1000);
    std::printf("incremental: parse+build %.1f ms, layout %.1f ms in %d reformats, total %.1f ms\n",
                incremental.buildSeconds * 1000, incremental.layoutSeconds * 1000,
                incremental.reformats, incrementalTotal * 1000);
    std::printf("incremental / one-shot: layout %.2f, total %.2f (goal: at most 1.5)\n",
                incremental.layoutSeconds / once.layoutSeconds, incrementalTotal / onceTotal);
    if (incremental.lines != once.lines || incremental.height != once.height)
        std::printf("WARNING: incremental layout differs (%d lines, height %d)\n",
                    incremental.lines, incremental.height);
    if (lynx > 0)
        std::printf("lynx -dump: %.1f ms; evantor one-shot / lynx %.2f (goal: below 1)\n",
                    lynx * 1000, onceTotal / lynx);
    else
        std::printf("lynx -dump: not run (is lynx installed?)\n");

    return true;
}

// The page of nested tables the script makes; empty when it cannot be run.
std::string TablePage(double megabytes)
{
    char command[1024];
    std::snprintf(command, sizeof command, "python3 '%s/bench/table_page.py' %g", EVANTOR_SOURCE_DIR,
                  megabytes);
    FILE *pipe = popen(command, "r");
    if (!pipe)
        return std::string();
    std::string page;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        page.append(buffer, n);
    if (pclose(pipe) != 0)
        return std::string();
    return page;
}

}  // namespace

int main(int argc, char **argv)
{
    double megabytes = 2.0;
    int first = 1;
    if (argc > first && std::atof(argv[first]) > 0)
        megabytes = std::atof(argv[first++]);
    std::vector<const char *> files;
    for (int i = first; i < argc; ++i)
        files.push_back(argv[i]);
    PageSources sources;
    if (!PAGE_LoadSources(files, &sources, false))
        return 1;
    const std::string page =
        PAGE_Make(sources, static_cast<size_t>(megabytes * 1024 * 1024), "evantor layout", false);

    STANDIN_Install({.viewWidth = kViewWidth, .viewHeight = 600, .tables = true, .url = "file:///bench/line.html"});
    StyleSheet sheet = {};
    if (STYLE_InitDefault(&sheet) < 0)
        return 1;

    if (!ReportPage("text page", page, &sheet))
        return 1;
    const std::string tables = TablePage(megabytes);
    if (tables.empty() || !ReportPage("table page", tables, &sheet))
        return 1;

    // Lines of a megabyte and more cost in proportion to their length.
    static const char *const kinds[] = {"paragraph of words", "PRE line", "word without a space"};
    for (int kind = 0; kind < 3; ++kind) {
        Run one = {}, four = {};
        if (!Best(LongLine(kind, 1 << 20), &sheet, false, 3, &one) ||
            !Best(LongLine(kind, 4 << 20), &sheet, false, 3, &four))
            return 1;
        std::printf("one line, %s: 1 MB %.1f ms (%d lines), 4 MB %.1f ms; 4 MB / 1 MB layout %.2f "
                    "(linear: about 4)\n",
                    kinds[kind], (one.buildSeconds + one.layoutSeconds) * 1000, one.lines,
                    (four.buildSeconds + four.layoutSeconds) * 1000,
                    four.layoutSeconds / one.layoutSeconds);
    }
    if (!ReportIncrementalLines(&sheet, kLineMegabytes))
        return 1;
    STYLE_FreeStyles(&sheet);
    STANDIN_Uninstall();
    return 0;
}
