// Document memory: the bytes a laid-out document holds per byte of its
// page, for a page of "<p>x" paragraphs (the costliest kind: an element and
// a line for every few bytes) and for a page of real HTML, each parsed,
// built and laid out the way a load does it (4096-byte blocks, a reformat
// after each).  Prints the element and line record sizes, the counts, and
// bytes per byte in use (what the records and texts fill) and as allocated
// (with the room the arrays have grown ahead).
//
//   doc_memory [MEGABYTES] [FILE...]
//
// The real page is made as by parse_build from the given HTML files
// (default: the Debian documentation, those installed); both pages hold
// MEGABYTES (default 4) megabytes.  Text is measured by the layout
// stand-in, so the figures do not depend on a screen.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/page.h"
#include "html/document.h"
#include "html/layout.h"
#include "html/sgml.h"
#include "tests/html/standin.h"

namespace {

constexpr int kBlock = 4096;

struct Figures {
    int32_t elements, lines, tables;
    size_t inUse, allocated;
};

void Reformat(BrowserWindow *window)
{
    LAYOUT_Reformat(window);
}

bool Load(const std::string &page, Figures *f)
{
    HtmlBuilderHooks hooks = *HTML_GetBuilderHooks();
    hooks.reformat = Reformat;
    HTML_SetBuilderHooks(&hooks);
    g_standIn.document = nullptr;
    Stream *parser = HTML_Present(STANDIN_Window(), nullptr, nullptr, 0, 0, nullptr);
    Document *d = g_standIn.document;
    if (!parser || !d)
        return false;
    for (size_t at = 0; at < page.size(); at += kBlock) {
        const size_t n = page.size() - at < kBlock ? page.size() - at : kBlock;
        SGML_PutBlock(parser, page.data() + at, static_cast<int>(n));
    }
    SGML_Free(parser);
    f->elements = d->elementCount;
    f->lines = d->lineCount;
    f->tables = d->tables.count;
    f->inUse = static_cast<size_t>(d->elementCount) * sizeof(Element) +
               static_cast<size_t>(d->lineCount) * sizeof(LineRecord) +
               static_cast<size_t>(d->pool.length) + static_cast<size_t>(BUF_Length(d->source)) +
               static_cast<size_t>(d->tableLinks.count) * sizeof(TableLinks) +
               static_cast<size_t>(d->tables.count) * sizeof(TableRecord) +
               static_cast<size_t>(d->imageLinks.count) * sizeof(ImageLinks);
    f->allocated = DOC_MemoryUse(d);
    TESTPAGE_FreeDocument(d);
    g_standIn.document = nullptr;
    return true;
}

void Report(const char *name, const std::string &page, const Figures &f)
{
    const double bytes = static_cast<double>(page.size());
    std::printf("%s: %.2f MB page, %d elements, %d lines, %d tables; "
                "%.1f bytes per byte in use, %.1f allocated\n",
                name, bytes / 1048576.0, f.elements, f.lines, f.tables,
                static_cast<double>(f.inUse) / bytes, static_cast<double>(f.allocated) / bytes);
}

}  // namespace

int main(int argc, char **argv)
{
    double megabytes = 4.0;
    int first = 1;
    if (argc > first && std::atof(argv[first]) > 0)
        megabytes = std::atof(argv[first++]);
    std::vector<const char *> files;
    for (int i = first; i < argc; ++i)
        files.push_back(argv[i]);
    const size_t size = static_cast<size_t>(megabytes * 1048576.0);

    StandInOptions options;
    options.tables = true;
    options.viewWidth = 800;
    STANDIN_Install(options);
    std::printf("Element %d bytes, LineRecord %d bytes\n", static_cast<int>(sizeof(Element)),
                static_cast<int>(sizeof(LineRecord)));

    std::string paragraphs = "<title>paragraphs</title>";
    while (paragraphs.size() < size)
        paragraphs += "<p>x";
    Figures f = {};
    if (!Load(paragraphs, &f))
        return 1;
    Report("\"<p>x\" paragraphs", paragraphs, f);

    PageSources sources;
    if (PAGE_LoadSources(files, &sources, false)) {
        const std::string page = PAGE_Make(sources, size, "evantor document memory", true);
        if (!Load(page, &f))
            return 1;
        Report("real HTML", page, f);
    }
    STANDIN_Uninstall();
    return 0;
}
