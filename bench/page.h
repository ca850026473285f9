// The benchmarks' test page: the bodies of real HTML files (by default the
// Debian documentation listed in page.cpp, those that are installed)
// appended in turn, again and again, until the page holds the size asked
// for.  Each copy starts with a heading holding an anchor and ends with a
// rule; the page ends with a list, optionally a table, and a PRE block.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PageSources {
    std::vector<std::string> bodies;  // the part between <body> and </body>
    std::vector<std::string> names;   // file names, for the headings
};

// Reads the files (the default list when none is given); with `verbose` a
// line per file says what was read or skipped.  False when none was read.
bool PAGE_LoadSources(const std::vector<const char *> &files, PageSources *sources, bool verbose);

// The page of at least `size` bytes.
std::string PAGE_Make(const PageSources &sources, size_t size, const char *title, bool withTable);
