// Input: one byte of part flags, then the URL, then '\n' and the base.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "net/url.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int flags = data[0] & URL_PART_ALL;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t newline = rest.find('\n');
    std::string url = rest.substr(0, newline);
    std::string base = newline == std::string::npos ? std::string() : rest.substr(newline + 1);
    // Cutting at the NUL makes size() agree with what the routines read, which the length
    // comparisons below rely on.
    url = url.c_str();  // the routines see text up to a NUL
    base = base.c_str();

    int error = -1;
    char *parsed = URL_Parse(url.c_str(), base.c_str(), flags, &error);
    Check((parsed != nullptr) == (error == URL_OK));
    if (parsed) {
        Check(std::strlen(parsed) <= URL_MAX_LENGTH);
        MEM_Free(parsed);
    }

    // A whole URL parses to itself.
    char *whole = URL_Parse(url.c_str(), base.c_str(), URL_PART_ALL);
    if (whole) {
        char *again = URL_Parse(whole, "", URL_PART_ALL);
        Check(again && std::strcmp(again, whole) == 0);
        MEM_Free(again);
        MEM_Free(whole);
    }

    std::string once = url;
    // Works in the string's own buffer, which leaves size() unchanged; the assignment after it
    // cuts the string at its new end. A second pass must then change nothing.
    URL_Simplify(once.data());
    once = once.c_str();
    Check(once.size() <= url.size());
    std::string twice = once;
    URL_Simplify(twice.data());
    Check(std::strcmp(twice.c_str(), once.c_str()) == 0);

    // Whatever the flags, unescaping has to undo the escaping byte for byte; a null result is
    // skipped.
    char *escaped = URL_Escape(url.c_str(), flags & 7, static_cast<char>(flags));
    if (escaped) {
        size_t length = 0;
        URL_Unescape(escaped, &length);
        Check(length == url.size() && std::memcmp(escaped, url.data(), length) == 0);
        MEM_Free(escaped);
    }

    // plain, decoded without a check, is the reference for URL_UnescapeSafe: if it holds unsafe
    // bytes, that call must return -1 and leave its text as it was; otherwise both results must
    // match, and the one extra byte compared takes in the terminator.
    std::string plain = url;
    size_t decoded = 0;
    URL_Unescape(plain.data(), &decoded);
    std::string safe = url;
    int refused = URL_UnescapeSafe(safe.data());
    if (URL_HasUnsafeBytes(plain.data(), decoded)) {
        Check(refused == -1 && safe == url);
    } else {
        Check(refused == 0 && std::memcmp(safe.data(), plain.data(), decoded + 1) == 0);
    }
    return 0;
}
