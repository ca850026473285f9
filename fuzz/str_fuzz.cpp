// Arbitrary bytes through the string routines that read outside text:
// header parameters, URLs, INI values, server replies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"

namespace {

// Exactly-sized heap copy so any overrun is a sanitizer report.
char *Copy(const uint8_t *data, size_t size)
{
    char *s = static_cast<char *>(std::malloc(size + 1));
    if (!s)
        return nullptr;
    std::memcpy(s, data, size);
    s[size] = '\0';
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = Copy(data, size);
    if (!text)
        return 0;
    size_t len = std::strlen(text);  // stops at an embedded NUL
    size_t half = len / 2;
    int n = size ? data[0] : 0;

    // Comparisons of the two halves, split in two exact-size copies.
    char *left = Copy(data, half);
    char *right = Copy(reinterpret_cast<const uint8_t *>(text) + half, len - half);
    if (left && right) {
        int c = STR_CaseCmp(left, right);
        if ((c == 0) != (STR_CaseCmp(right, left) == 0))
            std::abort();
        STR_NCaseCmp(left, right, n);
        int order = STR_CompareNoCase(left, right);
        if (order != -STR_CompareNoCase(right, left))
            std::abort();
        STR_CompareNoCaseN(left, right, n);
        STR_IsTrue(left);
    }
    std::free(left);
    std::free(right);

    // Field splitting writes NULs into its text: give it its own copy.
    char *fields = Copy(data, size);
    if (fields) {
        char *cursor = fields;
        char *end = fields + std::strlen(fields);
        while (char *field = STR_NextField(&cursor)) {
            if (field < fields || field > end || cursor > end)
                std::abort();
        }
        if (cursor != end)
            std::abort();
        std::free(fields);
    }

    const char *shortUrl = STR_ShortenUrl(text);
    if (std::strlen(shortUrl) > static_cast<size_t>(STR_SHORT_URL_MAX))
        std::abort();
    const char *title = WIN_GetTitleText(text, text, 1, "Untitled", "(No Document)");
    if (std::strlen(title) > static_cast<size_t>(STR_SHORT_URL_MAX))
        std::abort();

    char digest[MD5_HEX_SIZE];
    MD5_HexDigest(text, digest);

    char *dup = STR_DupN(text, static_cast<size_t>(n));
    MEM_Free(dup);
    char small[16] = "ab";
    STR_AppendN(small, sizeof(small), text, static_cast<size_t>(n));
    if (std::strlen(small) >= sizeof(small))
        std::abort();
    char bounded[9];
    STR_CopyN(bounded, text, sizeof(bounded) - 1);

    char *edit = STR_Dup(text);
    if (edit) {
        STR_TrimRight(edit);
        STR_ToLower(edit);
        MEM_Free(edit);
    }
    std::free(text);
    return 0;
}
