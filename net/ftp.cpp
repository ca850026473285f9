// The pure part of the "ftp" protocol.
#include "net/ftp.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "core/tree.h"
#include "net/fileload.h"
#include "net/markup.h"
#include "net/stream.h"
#include "net/url.h"

namespace {

// Copies [text, text + length) unescaped into a field; false when it does
// not fit or holds CR, LF or NUL once unescaped.
bool UnescapedField(char *field, size_t size, const char *text, size_t length)
{
    // Equality is refused too, which leaves a byte for the terminator: a 256-byte field takes at
    // most 255 bytes. The escaped length is what counts, so "%41" uses three of them although it
    // becomes one character.
    if (length >= size)
        return false;
    std::memcpy(field, text, length);
    field[length] = '\0';
    return URL_UnescapeSafe(field) == 0;
}

// FNV-1a: enough to tell two passwords apart without keeping either.
uint32_t Digest(const char *text)
{
    // Empty text yields the start value 0x811c9dc5, not 0, so a URL with an empty password
    // ("joe:@srv") gets another key than one with none ("joe@srv"), for which FTP_SplitLogin puts
    // 0.
    uint32_t hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        hash ^= *p;
        hash *= 16777619u;
    }
    return hash;
}

int CompareNames(const void *a, const void *b)
{
    return STR_CaseCmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

}  // namespace

// A host part "joe:a%40b@srv:2121" gives the host "srv:2121", the user "joe", the password "a@b"
// and a key of "joe:" and eight hex digits. The record is cleared first, so a URL without a login
// leaves both names empty and hasPassword 0.
int FTP_SplitLogin(const char *url, FtpLogin *login)
{
    if (!url || !login)
        return -1;
    *login = FtpLogin{};
    char *hostPart = URL_Parse(url, "", URL_PART_HOST);
    if (!hostPart)
        return -12;
    int result = 0;
    const char *at = std::strrchr(hostPart, '@');
    const char *host = at ? at + 1 : hostPart;
    if (std::strlen(host) >= sizeof login->host || URL_HasUnsafeBytes(host, std::strlen(host)))
        result = -1;
    else
        STR_CopyN(login->host, host, sizeof login->host - 1);
    if (result == 0 && at) {
        const size_t loginLength = static_cast<size_t>(at - hostPart);
        // The search ends at the '@', so the colon of a port is not taken for a password's. For
        // "joe:pw@srv" loginLength is 6 and userLength 3, which leaves 6 - 3 - 1 = 2 bytes of
        // password.
        const char *colon = static_cast<const char *>(std::memchr(hostPart, ':', loginLength));
        const size_t userLength = colon ? static_cast<size_t>(colon - hostPart) : loginLength;
        if (!UnescapedField(login->user, sizeof login->user, hostPart, userLength))
            result = -1;
        if (result == 0 && colon) {
            login->hasPassword = 1;
            if (!UnescapedField(login->password, sizeof login->password, colon + 1,
                                loginLength - userLength - 1))
                result = -1;
        }
    }
    if (result == 0) {
        char digest[16];
        std::snprintf(digest, sizeof digest, ":%08x",
                      static_cast<unsigned>(login->hasPassword ? Digest(login->password) : 0));
        // The digest text is 9 characters long, so a user name of up to 246 bytes fits. A longer
        // one is refused rather than cut, since cut keys could be equal for different logins.
        if (std::strlen(login->user) + std::strlen(digest) >= sizeof login->key) {
            result = -1;
        } else {
            STR_CopyN(login->key, login->user, sizeof login->key - 1);
            STR_AppendN(login->key, sizeof login->key, digest, std::strlen(digest));
        }
    }
    MEM_Free(hostPart);
    if (result != 0) {
        // Nothing of a refused login stays behind.
        std::memset(login->password, 0, sizeof login->password);
    }
    return result;
}

char *FTP_UrlPath(const char *url, int *noMemory)
{
    if (noMemory)
        *noMemory = 0;
    char *path = url ? URL_Parse(url, "", URL_PART_PATH | URL_PART_PUNCTUATION) : nullptr;
    if (!path) {
        // With a URL given, NULL from URL_Parse is taken as lack of memory; a NULL url leaves
        // *noMemory at 0, like a refused path.
        if (noMemory && url)
            *noMemory = 1;
        return nullptr;
    }
    if (!*path) {
        MEM_Free(path);
        path = STR_Dup("/");
        if (!path) {
            if (noMemory)
                *noMemory = 1;
            return nullptr;
        }
    }
    if (URL_UnescapeSafe(path) < 0) {
        MEM_Free(path);
        return nullptr;
    }
    return path;
}

int FTP_ParsePasv(const char *text, int *port)
{
    if (!text || !port)
        return -1;
    long numbers[7];
    int count = 0;
    for (const char *p = text; *p && count < 7;) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        long value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // Digits past the sixth are read but not added, so a long run stays one number, cannot
            // overflow and is still far above 255.
            if (value < 100000)
                value = value * 10 + (*p - '0');
            ++p;
        }
        numbers[count++] = value;
    }
    if (count < 7)
        return -1;
    // "227 Entering Passive Mode (10,0,0,5,19,137)" gives 19 * 256 + 137 = 5001. The four address
    // numbers are not range checked because they go unused; port 0 is refused.
    const long p1 = numbers[5], p2 = numbers[6];
    if (p1 > 255 || p2 > 255 || p1 * 256 + p2 == 0)
        return -1;
    *port = static_cast<int>(p1 * 256 + p2);
    return 0;
}

int32_t FTP_AnnouncedLength(const char *text)
{
    // The last '(' is used because a file name may hold one: "for a(1).txt (2048 bytes)" gives
    // 2048.
    const char *open = text ? std::strrchr(text, '(') : nullptr;
    if (!open)
        return 0;
    const char *p = open + 1;
    while (*p == ' ')
        ++p;
    long long value = 0;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<int32_t>(value);
}

AvlTree *FTP_NewNameList()
{
    return TREE_Create(CompareNames);
}

int FTP_AddName(AvlTree *names, const char *name, size_t length)
{
    if (!names)
        return -1;
    // TREE_FreeAll frees the names with the C library.
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (!copy)
        return -1;
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    // The tree owns the copy only once it was added; until then it is freed here.
    if (TREE_Add(names, copy) < 0) {
        std::free(copy);
        return -1;
    }
    return 0;
}

void FTP_FreeNameList(AvlTree *names)
{
    if (names)
        TREE_FreeAll(names);
}

int FTP_WriteListing(Stream *stream, const char *url, const AvlTree *names)
{
    char *path = URL_Parse(url ? url : "", "", URL_PART_PATH | URL_PART_PUNCTUATION);
    if (!path)
        return -1;
    // Links are relative to the directory's own URL, so they name its
    // last segment first ("/" for the top).
    const char *slash = std::strrchr(path, '/');
    // "/pub/linux" gives "linux". A link "linux/a" then replaces the URL's last segment and leads
    // to "/pub/linux/a".
    const char *base = *path ? (slash ? slash + 1 : path) : "/";
    int result = FILE_WriteDirectoryHeading(stream, *path ? path : "/", 0) < 0
                         || !STREAM_PutString(stream, "<DIR>\n")
                     ? -1
                     : 0;
    for (TreeNode *node = names ? TREE_Next(names, nullptr) : nullptr; node && result == 0;
         node = TREE_Next(names, node)) {
        if (!STREAM_PutString(stream, "<LI>")
            || FILE_WriteDirectoryEntry(stream, base, static_cast<const char *>(TREE_Object(node)),
                                        0) < 0
            || !STREAM_PutString(stream, "\n"))
            result = -1;
    }
    if (result == 0 && !STREAM_PutString(stream, "</DIR>\n"))
        result = -1;
    MEM_Free(path);
    return result;
}
