// Disk-cache index files of any text: every writable entry names one of
// the program's own files, and the index written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/prefs.h"
#include "net/cache.h"
#include "net/nethost.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string g_written;

void Install(Preferences *prefs)
{
    prefs->diskCacheEnabled = 1;
    prefs->diskCacheKilobytes = 1 << 20;
    std::strcpy(prefs->diskCacheDirectory, "C:\\CACHE\\");
    NetHost host = {};
    host.prefs = prefs;
    NET_SetHost(&host);
    CacheFs fs = {};
    fs.fileSize = [](const char *, uint64_t *size) {
        *size = UINT64_MAX;  // present, length unknown
        return 1;
    };
    fs.isDirectory = [](const char *) { return 1; };
    fs.replaceFile = [](const char *, const char *, const std::string &text) {
        g_written = text;
        return 0;
    };
    CACHE_SetFs(&fs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Preferences prefs;
    Install(&prefs);
    CACHE_Init();
    CACHE_ReadIndexText(reinterpret_cast<const char *>(data), size, "C:\\CACHE\\MAIN.NDX", 1);
    CACHE_ReadIndexText(reinterpret_cast<const char *>(data), size, "D:\\RO\\RO.NDX", 0);
    const std::string text = CACHE_IndexText();
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
        size_t end = text.find('\n', at);
        Check(end != std::string::npos && end + 1 - at <= CACHE_LINE_PIECE);
        at = end + 1;
    }
    CACHE_Shutdown();
    Check(g_written == text);
    // The written index reads back to the same text.
    CACHE_Init();
    CACHE_ReadIndexText(text.data(), text.size(), "C:\\CACHE\\MAIN.NDX", 1);
    Check(CACHE_IndexText() == text);
    Check(CACHE_EntryCount() == lines);
    CACHE_Shutdown();

    // A rule maps the rest of a URL into its directory and never out of it.
    static const char kRule[] = "R\thttp://r/\tD:\\tree\n";
    CACHE_Init();
    CACHE_ReadIndexText(kRule, sizeof kRule - 1, "D:\\RO.NDX", 0);
    const std::string url = "http://r/" + std::string(reinterpret_cast<const char *>(data), size);
    char *path = nullptr;
    if (char *mapped = CACHE_MapByRule(url.c_str(), nullptr, nullptr, &path)) {
        Check(path && std::strncmp(path, "D:\\tree\\", 8) == 0);
        const std::string rest = path + 8;
        Check(rest.find(':') == std::string::npos);
        Check(("\\" + rest + "\\").find("\\..\\") == std::string::npos);
        MEM_Free(mapped);
    }
    MEM_Free(path);
    CACHE_Shutdown();
    return 0;
}
