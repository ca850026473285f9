// Reading and writing a global history of 20,000 entries and a hotlist of
// 5,000 links in 100 folders, each round beside `lynx -dump` of the same
// two files (when lynx is there): bench/lists [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "html/history.h"
#include "html/hotlist.h"
#include "html/sgml.h"
#include "net/request.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, so changes to the system time cannot distort a
// figure.
double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Entry i gets the time 1700000000 - i * 60, so the file runs from newest to oldest, one minute
// apart. Entry 100, for example, is page100 on host3 (100 % 97) with the time 1699994000. The
// &amp; in both address and title gives the reader entities to decode in every entry.
std::string HistoryFile()
{
    std::string text = "<title>Global History</title>\n\n<h1>Global History Page</h1>\n";
    for (int i = 0; i < 20000; ++i)
        text += "<a href=\"http://host" + std::to_string(i % 97) + ".example/path/page" + std::to_string(i)
              + ".html?q=" + std::to_string(i) + "&amp;r=1\" name=\"" + std::to_string(1700000000 - i * 60)
              + "\">Page number " + std::to_string(i) + " &amp; its title</a><p>\n";
    return text;
}

std::string HotlistFile()
{
    std::string text = "<title>Hotlist</title>\n\n<h1>Hotlist Page</h1>\n";
    for (int f = 0; f < 100; ++f) {
        text += "<h3>Folder " + std::to_string(f) + "</h3>\n<dl><br>\n";
        for (int i = 0; i < 50; ++i)
            text += "    <dt><a href=\"http://site" + std::to_string(f) + ".example/link" + std::to_string(i)
                  + ".html\">Link " + std::to_string(i) + " of folder " + std::to_string(f) + "</a><br>\n";
        text += "</dl><br>\n";
    }
    return text;
}

// Both list readers share this converter signature, so one function feeds either of them from
// memory, without touching the disk. The request and its target are released only after the parser
// has been freed, and also when the converter returns null, in which case nothing is parsed.
void Read(Stream *(*converter)(BrowserWindow *, Request *, void *, int, int, Stream *),
          const std::string &text)
{
    Request *request = REQ_New();
    request->target = REQ_NewLoadTarget("file:///C:/data/list.htm");
    if (Stream *parser = converter(nullptr, request, nullptr, 0, 0, nullptr)) {
        for (size_t at = 0; at < text.size(); at += 65536) {
            // The last block is cut to what is left, so a text of 70000 bytes goes in as 65536 and
            // then 4464.
            const size_t n = std::min<size_t>(65536, text.size() - at);
            SGML_PutBlock(parser, text.data() + at, static_cast<int>(n));
        }
        SGML_Free(parser);
    }
    REQ_FreeLoadTarget(request->target);
    REQ_Free(request);
}

// Takes the vector by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: of 1, 2, 3, 4 it returns 3.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    // A word that is not a number reads as 0 and is raised to 1, so at least one round runs.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string history = HistoryFile();
    const std::string hotlist = HotlistFile();
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string historyPath = dir + "/bench-globhist.htm";
    const std::string hotlistPath = dir + "/bench-hotlist.htm";
    // The files exist for lynx alone and are written once, outside the timed spans.
    for (const auto &[path, text] : {std::pair{historyPath, history}, std::pair{hotlistPath, hotlist}}) {
        FILE *file = std::fopen(path.c_str(), "wb");
        if (!file)
            return 1;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    const bool lynx = std::system("command -v lynx >/dev/null 2>&1") == 0;
    std::vector<double> readHist, readHot, writeHist, writeHot, lynxBoth;
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        HIST_Free();
        Read(HIST_NewStream, history);
        // Counted as part of reading: the generated file is newest first, so the order has to be
        // turned round.
        HIST_SortOldestFirst();
        readHist.push_back(Since(t));
        t = Clock::now();
        HOT_Init();
        HOT_FreeTree(nullptr);
        Read(HOT_NewStream, hotlist);
        readHot.push_back(Since(t));
        ByteBuffer out = {};
        BUF_Init(&out);
        t = Clock::now();
        // The time passed here equals that of the newest generated entry.
        HIST_Format(&out, -1, 1700000000, "", "");
        writeHist.push_back(Since(t));
        // Emptied between the two spans, so the hotlist does not land behind the history text and
        // neither figure includes the clearing.
        BUF_Clear(&out);
        t = Clock::now();
        HOT_Format(&out, "", "");
        writeHot.push_back(Since(t));
        BUF_Release(&out);
        if (lynx) {
            t = Clock::now();
            // One figure covers both lynx processes, their start and their file reading included.
            // The && makes a failure of either one end the benchmark with status 1.
            const std::string command = "lynx -dump -force_html '" + historyPath
                                      + "' >/dev/null 2>&1 && lynx -dump -force_html '" + hotlistPath
                                      + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                return 1;
            lynxBoth.push_back(Since(t));
        }
    }
    // Reads the data the last round left behind, so both lists are freed only after this.
    std::printf("entries: history %d, hotlist folders %d\n", HIST_Count(), HOT_Top()->entries.count);
    std::printf("read history %.1f ms, read hotlist %.1f ms, both %.1f ms (median of %d)\n",
                Median(readHist), Median(readHot), Median(readHist) + Median(readHot), rounds);
    std::printf("write history %.1f ms, write hotlist %.1f ms\n", Median(writeHist), Median(writeHot));
    if (lynx)
        std::printf("lynx -dump of both files %.1f ms\n", Median(lynxBoth));
    else
        std::printf("lynx is not installed: no comparison\n");
    HIST_Free();
    HOT_Free();
    return 0;
}
