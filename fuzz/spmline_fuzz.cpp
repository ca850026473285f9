// INI lines of the SecurityProtocols section: the split into name, entry
// point and path, and the library path check, on any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/spmreg.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool Climbs(const char *path)
{
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    for (const char *p = path; *p; ++p)
        if (p[0] == '.' && p[1] == '.' && (p == path || sep(p[-1])) && (!p[2] || sep(p[2])))
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string line(reinterpret_cast<const char *>(data), size);
    SpmLine parsed;
    if (SPM_ParseLine(line.c_str(), &parsed) != SPM_LINE_OK)
        return 0;
    Check(std::strlen(parsed.name) < sizeof parsed.name);
    Check(std::strlen(parsed.entry) < sizeof parsed.entry);
    char path[SPM_PATH_SIZE];
    if (SPM_ResolvePath(parsed.path, "C:\\Program Files\\evantor", path, sizeof path)) {
        Check(std::strlen(path) < sizeof path);
        Check(!Climbs(path));
        // Absolute, or below the program directory.
        Check((path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
              || ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')));
    }
    return 0;
}
