/*
 * Builds one large HTML page out of the bodies of several files. Loading cuts each readable file
 * down to its body and stores it beside a short name at the same index; making the page then
 * cycles through those pairs until the size is reached. A load that returned true guarantees at
 * least one body, which the cycling depends on. Nothing random goes in, so the same sources, size,
 * title and table flag give the same page.
 */
#include "bench/page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

const char *const kDefaultFiles[] = {
    "/usr/share/doc/nettle-dev/nettle.html",
    "/usr/share/doc/bzip2/manual.html",
    "/usr/share/doc/valgrind/html/manual-core.html",
    "/usr/share/doc/valgrind/html/mc-manual.html",
    "/usr/share/doc/valgrind/html/dist.news.html",
};

// An empty file counts as a failure too, so it is skipped like a missing one.
bool ReadFile(const char *path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return !text->empty();
}

// The part between <body...> and </body>, or the whole text.
std::string Body(const std::string &html)
{
    // Only the search uses the lowered copy. Lowering works byte for byte, so offsets found in it
    // also fit the original, which is what gets cut.
    std::string lower = html;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t start = lower.find("<body");
    // Looks for the closing > separately because the tag may carry attributes. In <body
    // bgcolor=x>Hi</body> the > is at 15, so start becomes 16, end is 18 and "Hi" remains.
    start = start == std::string::npos ? 0 : lower.find('>', start);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = lower.rfind("</body>");
    if (end == std::string::npos || end < start)
        end = html.size();
    return html.substr(start, end - start);
}

}  // namespace

bool PAGE_LoadSources(const std::vector<const char *> &files, PageSources *sources, bool verbose)
{
    std::vector<const char *> paths = files;
    if (paths.empty())
        paths.assign(std::begin(kDefaultFiles), std::end(kDefaultFiles));
    for (const char *path : paths) {
        std::string text;
        if (!ReadFile(path, &text)) {
            if (verbose)
                std::printf("skipped (not readable): %s\n", path);
            // A file that cannot be read does not fail the load; only ending up with no body at
            // all does.
            continue;
        }
        sources->bodies.push_back(Body(text));
        const char *slash = std::strrchr(path, '/');
        sources->names.push_back(slash ? slash + 1 : path);
        if (verbose)
            std::printf("source: %s (%zu bytes)\n", path, text.size());
    }
    if (sources->bodies.empty()) {
        std::printf("no source page found; name HTML files on the command line\n");
        return false;
    }
    return true;
}

std::string PAGE_Make(const PageSources &sources, size_t size, const char *title, bool withTable)
{
    std::string page = std::string("<html><head><title>") + title + "</title></head>\n<body>\n";
    // The size is checked between whole copies, so the page can overshoot by most of a body. With
    // two sources, copy 3 takes source 1 and gets the anchor copy3.
    for (size_t copy = 0; page.size() < size; ++copy) {
        size_t i = copy % sources.bodies.size();
        page += "<h1><a name=\"copy" + std::to_string(copy) + "\">" + sources.names[i] +
                "</a></h1>\n";
        page += sources.bodies[i];
        page += "\n<hr>\n";
    }
    page += "<ul><li><a href=\"#copy0\">first copy</a><li>last item</ul>\n";
    if (withTable)
        page += "<table border=1><tr><th>size<td>" + std::to_string(size) + "</table>\n";
    page += "<pre>the end\n\tof the page\n</pre>\n</body></html>\n";
    return page;
}
