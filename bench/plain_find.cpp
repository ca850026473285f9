// Plain text: a large log (lines of 80 characters and a few of 200,000)
// through the "PlainText" stream into a document, in the 4096-byte blocks
// the network delivers, then a Find of the one word near its end.  Prints
// the times and the rates; the whole load in the program beside dillo is
// tools/bench's peer_load on the same log (bench/text_log.py).
//
//   plain_find [MEGABYTES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "html/find.h"
#include "html/plaintext.h"
#include "tests/html/testpage.h"

namespace {

std::string MakeLog(size_t size)
{
    std::string log;
    log.reserve(size + 256);
    for (size_t n = 0; log.size() < size; ++n) {
        if (n % 25000 == 12345) {
            log.append(199999, 'x');
        } else {
            char line[96];
            std::snprintf(line, sizeof line, "%08zu INFO request served in %zu ms from the worker pool ",
                          n, n % 997);
            std::string text(line);
            text.resize(79, '.');
            log += text;
        }
        log += '\n';
    }
    log += "00000000 needle in the last line of the log\n";
    return log;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char **argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 20.0;
    const std::string log = MakeLog(static_cast<size_t>(megabytes * 1024 * 1024));

    TestPage page;
    page.request = REQ_New();
    page.request->target = REQ_NewLoadTarget("http://127.0.0.1/log.txt");
    TestPageOptions options;
    HtmlStreamHooks hooks = *HTML_GetStreamHooks();
    hooks.createBuilder = testpage_detail::CreateBuilder;
    HTML_SetStreamHooks(&hooks);
    testpage_detail::g_options = &options;
    testpage_detail::g_page = &page;
    auto start = std::chrono::steady_clock::now();
    Stream *stream = PLAIN_NewStream(nullptr, page.request, nullptr, 0, 0, nullptr);
    if (!stream) {
        std::fprintf(stderr, "plain_find: no stream\n");
        return 1;
    }
    for (size_t at = 0; at < log.size(); at += 4096)
        STREAM_PutBlock(stream, log.data() + at,
                        static_cast<int>(log.size() - at < 4096 ? log.size() - at : 4096));
    STREAM_Free(stream);
    const double built = Seconds(start);
    const Document *d = page.document;

    start = std::chrono::steady_clock::now();
    TextPosition found = {-1, -1};
    const int hit = FIND_Search(d, "NEEDLE", 0, {-1, -1}, &found);
    const double searched = Seconds(start);

    std::printf("plain text: %.1f MB, %d elements\n", log.size() / 1048576.0, d->elementCount);
    std::printf("  build  %.3f s  %.1f MB/s\n", built, log.size() / 1048576.0 / built);
    std::printf("  find   %.3f s  %.1f MB/s  (%s)\n", searched, log.size() / 1048576.0 / searched,
                hit ? "found" : "NOT FOUND");
    TESTPAGE_Close(&page);
    return hit ? 0 : 1;
}
