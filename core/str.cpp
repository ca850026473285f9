/*
 * Compares, copies, edits and parses NUL-terminated strings, fills formats with arguments, hashes
 * a text with MD5 and shortens URLs and titles for display. The public routines rest on private
 * helpers: BoundedLength limits how far a source is read, and Writer keeps formatted output inside
 * its buffer. Scheme parsing feeds SplitUrl, whose pieces STR_ShortenUrl reassembles, and
 * WIN_GetTitleText falls back on that result. The display texts live in static buffers, so a
 * caller must use or copy one before the next call.
 */
#include "core/str.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "core/mem.h"

namespace {

const char kEmpty[] = "";

// Plain char may be signed, and a byte such as 0xE9 would then reach tolower or isspace as a
// negative number, which they do not accept.
inline unsigned char Byte(const char *p)
{
    return static_cast<unsigned char>(*p);
}

inline int Lower(unsigned char c)
{
    return std::tolower(c);
}

inline const char *OrEmpty(const char *s)
{
    return s ? s : kEmpty;
}

// Tests the count before the byte, so a source without a NUL in its first n bytes is not read
// beyond them.
size_t BoundedLength(const char *s, size_t n)
{
    size_t len = 0;
    while (len < n && s[len])
        ++len;
    return len;
}

// Both display forms fit in 48 characters; the title buffer also takes the
// "no title" texts, which are string-table texts of up to 255 characters.
char g_shortUrl[STR_SHORT_URL_MAX + 1];
char g_title[256];

// ---- MD5 (RFC 1321) ----

const uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Four rotation counts for each round of 16 steps: step 21 uses entry 1 * 4 + 21 % 4 = 5, a
// rotation by 9.
const int kMd5Shift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

inline uint32_t Rotate(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

void Md5Block(uint32_t state[4], const unsigned char block[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // Builds each word from single bytes, low byte first, so neither the block's alignment nor
        // the machine's byte order matters.
        m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 |
               static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        // Must be computed before the variables shift along: it needs the old a, and f was built
        // from the old b, c and d.
        uint32_t rotated = Rotate(a + f + kMd5Sine[i] + m[g], kMd5Shift[(i / 16) * 4 + i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// When one string ends first, its NUL folds to 0 and sorts below the other's character, so a
// prefix needs no case of its own.
int CompareFolded(const char *a, const char *b, size_t n)
{
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = Byte(a + i), cb = Byte(b + i);
        int la = Lower(ca), lb = Lower(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
        // Both strings end here, since the folded characters were equal; going on would read past
        // the NULs.
        if (!ca)
            break;
    }
    return 0;
}

// ---- the scheme-and-host part of a URL ----

// "scheme://host" with the default port of http and gopher dropped, and the
// path after the host's "/" up to any fragment.  Pieces point into the URL.
struct UrlHead {
    const char *scheme;
    size_t schemeLen;
    const char *host;
    size_t hostLen;
    const char *path;  // NULL when the URL has no "/" after the host
    size_t pathLen;
};

// Leaves every field zero or NULL when it returns false. On true, path is NULL without a "/" right
// after the host, but non-NULL with length 0 when the URL ends in that "/".
bool SplitUrl(const char *url, UrlHead *head)
{
    std::memset(head, 0, sizeof(*head));
    size_t schemeLen = STR_SchemeLength(url);
    const char *p = url + schemeLen;
    // p stands on the colon. The tests run left to right, so p[2] is read only when p[1] is a
    // slash and not the NUL.
    if (!schemeLen || p[1] != '/' || p[2] != '/')
        return false;
    head->scheme = url;
    head->schemeLen = schemeLen;
    head->host = p + 3;
    const char *end = head->host;
    while (*end && *end != '/' && *end != '?' && *end != '#')
        ++end;
    head->hostLen = static_cast<size_t>(end - head->host);

    const char *port = STR_SchemeIs(url, "http") ? ":80" : STR_SchemeIs(url, "gopher") ? ":70" : nullptr;
    // The length test keeps the three-byte compare inside the host. For "a:80" under http the
    // length drops from 4 to 1; end stays put because the path is found from it.
    if (port && head->hostLen >= 3 && std::memcmp(end - 3, port, 3) == 0)
        head->hostLen -= 3;

    if (*end == '/') {
        head->path = end + 1;
        const char *pathEnd = head->path;
        while (*pathEnd && *pathEnd != '#')
            ++pathEnd;
        head->pathLen = static_cast<size_t>(pathEnd - head->path);
    }
    return true;
}

}  // namespace

int STR_CaseCmp(const char *a, const char *b)
{
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (;; ++a, ++b) {
        unsigned char ca = Byte(a), cb = Byte(b);
        // The end of a string is handled before folding, so it gives exactly 1 or -1, while
        // differing letters give their distance: "a" against "C" is -2.
        if (!ca || !cb)
            return ca ? 1 : cb ? -1 : 0;
        int la = Lower(ca), lb = Lower(cb);
        if (la != lb)
            return la - lb;
    }
}

int STR_NCaseCmp(const char *a, const char *b, int n)
{
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (int i = 0; i < n; ++i) {
        unsigned char ca = Byte(a + i), cb = Byte(b + i);
        if (!ca || !cb)
            return ca - cb;
        int la = Lower(ca), lb = Lower(cb);
        if (la != lb)
            return la - lb;
    }
    return 0;
}

int STR_CompareNoCase(const char *a, const char *b)
{
    return CompareFolded(a, b, SIZE_MAX);
}

int STR_CompareNoCaseN(const char *a, const char *b, int n)
{
    // The test comes before the cast, which would turn a negative n into a huge count.
    return n > 0 ? CompareFolded(a, b, static_cast<size_t>(n)) : 0;
}

char *STR_Dup(const char *s)
{
    if (!s)
        return nullptr;
    return STR_DupN(s, std::strlen(s));
}

char *STR_DupN(const char *s, size_t n)
{
    if (!s)
        return nullptr;
    size_t len = BoundedLength(s, n);
    // Only len bytes are copied into len + 1, so the terminating NUL relies on MEM_Alloc returning
    // zeroed memory. The caller owns the copy.
    char *copy = static_cast<char *>(MEM_Alloc(len + 1));
    if (copy)
        std::memcpy(copy, s, len);
    return copy;
}

char *STR_CopyN(char *dst, const char *src, size_t n)
{
    if (!dst)
        return nullptr;
    // Unlike strncpy this adds no padding: "ab" with n 10 changes just three bytes of dst.
    size_t len = src ? BoundedLength(src, n) : 0;
    if (len)
        std::memcpy(dst, src, len);
    dst[len] = '\0';
    return dst;
}

char *STR_AppendN(char *dst, size_t dstSize, const char *src, size_t n)
{
    if (!dst || dstSize == 0)
        return dst;
    size_t used = BoundedLength(dst, dstSize);
    if (used == dstSize) {
        // Not terminated inside its buffer: terminate and append nothing.
        dst[dstSize - 1] = '\0';
        return dst;
    }
    // One byte is held back for the NUL: a buffer of 8 holding "abcde" has room for 2 more
    // characters.
    size_t room = dstSize - 1 - used;
    size_t len = src ? BoundedLength(src, n < room ? n : room) : 0;
    if (len)
        std::memcpy(dst + used, src, len);
    dst[used + len] = '\0';
    return dst;
}

char *STR_End(char *s)
{
    return s ? s + std::strlen(s) : nullptr;
}

char *STR_ToLower(char *s)
{
    if (!s)
        return nullptr;
    for (char *p = s; *p; ++p)
        *p = static_cast<char>(Lower(Byte(p)));
    return s;
}

char *STR_TrimRight(char *s)
{
    if (!s)
        return nullptr;
    size_t len = std::strlen(s);
    // Testing len first lets a text of nothing but white space shrink to empty without a read
    // before its start.
    while (len && std::isspace(Byte(s + len - 1)))
        --len;
    s[len] = '\0';
    return s;
}

int STR_IsTrue(const char *s)
{
    if (!s)
        return 0;
    return STR_CaseCmp(s, "yes") == 0 || STR_CaseCmp(s, "true") == 0;
}

const char *STR_LocalHostName()
{
    return "localhost";
}

uint32_t WIN_PaletteRgb(int red, int green, int blue)
{
    // The masks keep an out-of-range part from spilling into its neighbour, so 256 counts as 0.
    // Red 255, green 128, blue 0 give 0x020080ff.
    return 0x02000000u | (static_cast<uint32_t>(blue) & 0xff) << 16 |
           (static_cast<uint32_t>(green) & 0xff) << 8 | (static_cast<uint32_t>(red) & 0xff);
}

void MD5_HexDigest(const char *text, char *buffer)
{
    if (!buffer)
        return;
    text = OrEmpty(text);
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    size_t len = std::strlen(text);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);

    size_t whole = len - len % 64;
    for (size_t i = 0; i < whole; i += 64)
        Md5Block(state, bytes + i);

    // Final one or two blocks: the rest, 0x80, zeros, bit length (LE).
    unsigned char tail[128] = {};
    size_t rest = len - whole;
    std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The tail holds the rest, one marker byte and eight length bytes. A rest of 55 makes exactly
    // 64; 56 no longer fits and takes a second block.
    size_t tailLen = rest < 56 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(len) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLen - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t i = 0; i < tailLen; i += 64)
        Md5Block(state, tail + i);

    static const char kHex[] = "0123456789abcdef";
    char *out = buffer;
    // Each word goes out low byte first, so 0x67452301 would print as 01234567.
    for (uint32_t word : state) {
        for (int i = 0; i < 4; ++i) {
            unsigned char byte = static_cast<unsigned char>(word >> (8 * i));
            *out++ = kHex[byte >> 4];
            *out++ = kHex[byte & 15];
        }
    }
    *out = '\0';
}

namespace {

// Caps a width or precision taken from a format.
constexpr size_t kFormatFieldMax = 4095;

// Bounded writer: never more than `room` characters.
struct Writer {
    char *out;
    size_t room;
    size_t length;

    void Put(char c)
    {
        if (length < room)
            out[length++] = c;
    }
    void Put(const char *text, size_t count)
    {
        for (size_t i = 0; i < count && length < room; ++i)
            out[length++] = text[i];
    }
    void Pad(char c, size_t count)
    {
        for (size_t i = 0; i < count && length < room; ++i)
            out[length++] = c;
    }
};

// One number conversion with the flags printf would honour here.
void PutNumber(Writer &w, char conversion, long number, bool left, bool zero, bool plus,
               bool space, bool alternate, size_t width, bool hasPrecision, size_t precision)
{
    char digits[40];
    size_t count = 0;
    bool negative = false;
    unsigned long long magnitude;
    if (conversion == 'd' || conversion == 'i') {
        long long value = number;
        negative = value < 0;
        // Negating in unsigned arithmetic also works for the smallest value, whose positive
        // counterpart may not fit the signed type.
        magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                             : static_cast<unsigned long long>(value);
    } else {
        // Unsigned conversions see the bits of the long, as printf does.
        magnitude = static_cast<unsigned long>(number);
    }
    unsigned base = (conversion == 'x' || conversion == 'X') ? 16 : conversion == 'o' ? 8 : 10;
    const char *set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Collects digits from the lowest up, to be written in reverse below. The body runs once
    // before the test, so 0 still gets a digit.
    do {
        digits[count++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude && count < sizeof digits);

    size_t zeros = hasPrecision && precision > count ? precision - count : 0;
    char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
    const char *prefix = "";
    if (alternate && base == 16)
        prefix = conversion == 'X' ? "0X" : "0x";
    size_t used = count + zeros + (sign ? 1 : 0) + std::strlen(prefix);
    size_t fill = width > used ? width - used : 0;
    // Zero padding turns the fill into zeros placed after the sign: -42 with "%05d" uses 3
    // characters and fills 2, giving -0042. A left flag or a precision turns it off, so 7 with
    // "%8.3d" becomes five blanks and 007.
    if (zero && !left && !hasPrecision) {
        zeros += fill;
        fill = 0;
    }
    if (!left)
        w.Pad(' ', fill);
    if (sign)
        w.Put(sign);
    w.Put(prefix, std::strlen(prefix));
    w.Pad('0', zeros);
    while (count)
        w.Put(digits[--count]);
    if (left)
        w.Pad(' ', fill);
}

// Moves *p past every digit even after the value stops growing, so no surplus digit is taken for a
// conversion. The cap is tested before multiplying, so a result can exceed it: "99999" gives 9999.
size_t ReadField(const char **p)
{
    size_t value = 0;
    while (**p >= '0' && **p <= '9') {
        if (value < kFormatFieldMax)
            value = value * 10 + static_cast<size_t>(**p - '0');
        ++*p;
    }
    return value;
}

}  // namespace

size_t STR_FormatText(char *buffer, size_t size, const char *format, const char *const *texts,
                      int textCount, const long *numbers, int numberCount)
{
    if (!buffer || size == 0)
        return 0;
    if (!texts || textCount < 0)
        textCount = 0;
    if (!numbers || numberCount < 0)
        numberCount = 0;
    Writer w{buffer, size - 1, 0};
    int nextText = 0, nextNumber = 0;
    for (const char *p = OrEmpty(format); *p;) {
        if (*p != '%') {
            w.Put(*p++);
            continue;
        }
        const char *start = p++;
        if (*p == '%') {
            w.Put('%');
            ++p;
            continue;
        }
        bool left = false, zero = false, plus = false, space = false, alternate = false;
        // Flags may come in any order and repeat. A 0 met here is a flag, as width digits are read
        // after the loop.
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '+')
                plus = true;
            else if (*p == ' ')
                space = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        size_t width = ReadField(&p);
        bool hasPrecision = *p == '.';
        size_t precision = 0;
        if (hasPrecision) {
            ++p;
            precision = ReadField(&p);
        }
        while (*p == 'h' || *p == 'l')
            ++p;
        char conversion = *p;
        // The format ends inside a specification, so the unfinished piece is copied. Leaving here
        // also keeps NUL away from the strchr below, which would match it as the end of its list.
        if (conversion == '\0') {
            w.Put(start, static_cast<size_t>(p - start));
            break;
        }
        ++p;
        if (conversion == 's') {
            const char *text = nextText < textCount ? texts[nextText] : nullptr;
            ++nextText;
            text = OrEmpty(text);
            size_t length = BoundedLength(text, hasPrecision ? precision : SIZE_MAX);
            size_t fill = width > length ? width - length : 0;
            if (!left)
                w.Pad(' ', fill);
            w.Put(text, length);
            if (left)
                w.Pad(' ', fill);
        } else if (std::strchr("diuxXo", conversion) && nextNumber < numberCount) {
            // A number is used up only by a conversion that prints it: with the single number 3,
            // "%d of %d" gives "3 of %d".
            PutNumber(w, conversion, numbers[nextNumber++], left, zero, plus, space, alternate,
                      width, hasPrecision, precision);
        } else {
            w.Put(start, static_cast<size_t>(p - start));
        }
    }
    // The writer stops at size - 1, which leaves this byte free. The result counts stored
    // characters, unlike snprintf, which counts the full text.
    buffer[w.length] = '\0';
    return w.length;
}

size_t STR_SchemeLength(const char *url)
{
    if (!url || !std::isalpha(Byte(url)))
        return 0;
    size_t n = 1;
    while (std::isalnum(Byte(url + n)) || url[n] == '+' || url[n] == '-' || url[n] == '.')
        ++n;
    // The run must end at a colon: in "a/b:c" it stops at the slash, giving 0. The length is also
    // the colon's index.
    return url[n] == ':' ? n : 0;
}

int STR_SchemeIs(const char *url, const char *name)
{
    if (!name)
        return 0;
    size_t length = STR_SchemeLength(url);
    // Equal lengths are required first, so "http" does not match a URL with scheme "https".
    return length && length == std::strlen(name)
           && STR_NCaseCmp(url, name, static_cast<int>(length)) == 0;
}

char *STR_NextField(char **cursor)
{
    if (!cursor || !*cursor)
        return nullptr;
    char *p = *cursor;
    while (Byte(p) >= 1 && Byte(p) <= 32)
        ++p;
    if (!*p) {
        *cursor = p;
        return nullptr;
    }

    char *field;
    // An empty pair of quotes gives an empty field, distinct from the NULL at the end.
    if (*p == '"') {
        field = ++p;
        while (*p && *p != '"') {
            // A backslash escapes the next character, but never the end.
            if (*p == '\\' && p[1])
                ++p;
            ++p;
        }
    } else {
        field = p;
        while (Byte(p) > 32)
            ++p;
    }
    // Steps over the delimiter only when there is one, so the cursor never passes the final NUL.
    if (*p)
        *p++ = '\0';
    *cursor = p;
    return field;
}

const char *STR_ShortenUrl(const char *url)
{
    url = OrEmpty(url);
    const size_t max = STR_SHORT_URL_MAX;
    size_t len = std::strlen(url);
    if (len <= max) {
        std::memcpy(g_shortUrl, url, len + 1);
        return g_shortUrl;
    }

    UrlHead head;
    if (SplitUrl(url, &head) && head.path && head.pathLen) {
        size_t headLen = head.schemeLen + 3 + head.hostLen;
        if (headLen < max) {
            // Takes the first slash from which the rest of the path fits, which keeps the longest
            // tail. A head of 22 characters plus the four of "/..." leaves 22 for it. Any fragment
            // lies outside the path and is dropped.
            for (size_t i = 0; i < head.pathLen; ++i) {
                size_t restLen = head.pathLen - i;
                if (head.path[i] != '/' || headLen + restLen + 4 > max)
                    continue;
                char *out = g_shortUrl;
                std::memcpy(out, head.scheme, head.schemeLen);
                out += head.schemeLen;
                std::memcpy(out, "://", 3);
                out += 3;
                std::memcpy(out, head.host, head.hostLen);
                out += head.hostLen;
                std::memcpy(out, "/...", 4);
                out += 4;
                std::memcpy(out, head.path + i, restLen);
                out[restLen] = '\0';
                return g_shortUrl;
            }
        }
    }

    // With no usable head or no slash close enough to the end, the last 45 characters are kept;
    // the extra byte copied is the NUL.
    std::memcpy(g_shortUrl, "...", 3);
    std::memcpy(g_shortUrl + 3, url + len - (max - 3), max - 3 + 1);
    return g_shortUrl;
}

const char *WIN_GetTitleText(const char *title, const char *url, int hasDocument,
                          const char *untitledText, const char *noDocumentText)
{
    const size_t max = STR_SHORT_URL_MAX;
    if (!hasDocument) {
        STR_CopyN(g_title, noDocumentText, sizeof(g_title) - 1);
        return g_title;
    }
    if (title && *title) {
        // Looking at 49 characters at most is enough to tell that a title is too long.
        size_t len = BoundedLength(title, max + 1);
        if (len <= max) {
            STR_CopyN(g_title, title, max);
        } else {
            STR_CopyN(g_title, title, max - 3);
            // The four bytes include the NUL and fill positions 45 to 48, replacing the NUL the
            // copy left at 45.
            std::memcpy(g_title + max - 3, "...", 4);
        }
        return g_title;
    }
    if (url && *url)
        return STR_ShortenUrl(url);
    STR_CopyN(g_title, untitledText, sizeof(g_title) - 1);
    return g_title;
}
