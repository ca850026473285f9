// Header and footer texts (the INI file's), titles and URLs (a server's)
// through the code expansion, and element extents through the page cuts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ui/printcalc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Three texts split at the first two NULs: the code text, the title, the URL.
    const std::string all(reinterpret_cast<const char *>(data), size);
    const size_t first = all.find('\0');
    const size_t second = first == std::string::npos ? first : all.find('\0', first + 1);
    const std::string text = all.substr(0, first);
    const std::string title = first == std::string::npos ? "" : all.substr(first + 1, second - first - 1);
    const std::string url = second == std::string::npos ? "" : all.substr(second + 1);
    PrintCodes codes = {};
    codes.now.tm_mon = size % 15;  // also months outside the table
    codes.now.tm_year = 126;
    codes.page = static_cast<int32_t>(size);
    codes.pageCount = -1;
    codes.title = title.c_str();
    codes.url = url.c_str();
    codes.secretQuery = static_cast<int>(size & 1);
    std::vector<char> out(1 + size % (PRINT_EXPAND_SIZE + 8));
    const size_t length = PRINT_ExpandText(codes, text.c_str(), out.data(), out.size());
    if (length >= out.size() || out[length] != '\0')
        __builtin_trap();

    // The same bytes as extents of elements.
    std::vector<PrintSpan> spans;
    for (size_t i = 0; i + 4 <= size && spans.size() < 256; i += 4) {
        int16_t top, height;
        std::memcpy(&top, data + i, 2);
        std::memcpy(&height, data + i + 2, 2);
        spans.push_back({top, static_cast<int32_t>(top) + height});
    }
    std::vector<int32_t> offsets;
    PRINT_PageOffsets(spans.data(), spans.size(), 40000, 20 + static_cast<int32_t>(size % 500),
                      &offsets);
    for (size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] <= offsets[i - 1])
            __builtin_trap();
    return 0;
}
