// X bitmap parsing and the body collector (see xbm.h).
#include "media/xbm.h"

#include <algorithm>
#include <cstring>

#include "core/mem.h"

namespace {

constexpr int kMaxWords = 8;

struct Word {
    const char *start;
    size_t length;
};

bool Is(const Word &word, const char *text)
{
    size_t n = std::strlen(text);
    return word.length == n && std::memcmp(word.start, text, n) == 0;
}

// The next line from *at: up to a carriage return or line feed (one more of
// either is consumed after it), the end of the text, or XBM_MAX_LINE
// characters.  false at the end of the text.
bool NextLine(const char **at, const char **start, size_t *length)
{
    const char *p = *at;
    if (*p == '\0')
        return false;
    *start = p;
    size_t n = 0;
    while (n < static_cast<size_t>(XBM_MAX_LINE) && p[n] != '\0' && p[n] != '\r' && p[n] != '\n')
        ++n;
    *length = n;
    p += n;
    if (*p == '\r' || *p == '\n') {
        ++p;
        if (*p == '\r' || *p == '\n')
            ++p;
    }
    *at = p;
    return true;
}

int SplitWords(const char *line, size_t length, Word *words)
{
    int count = 0;
    size_t i = 0;
    while (i < length && count < kMaxWords) {
        while (i < length && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == length)
            break;
        size_t start = i;
        while (i < length && line[i] != ' ' && line[i] != '\t')
            ++i;
        words[count++] = Word {line + start, i - start};
    }
    return count;
}

// A decimal number as the word starts with it; -1 when it is negative, -2
// when it is above the largest size.
int32_t DecimalSize(const Word &word)
{
    size_t i = 0;
    bool negative = false;
    if (i < word.length && (word.start[i] == '+' || word.start[i] == '-'))
        negative = word.start[i++] == '-';
    int64_t value = 0;
    for (; i < word.length && word.start[i] >= '0' && word.start[i] <= '9'; ++i) {
        value = value * 10 + (word.start[i] - '0');
        if (value > XBM_MAX_DIMENSION)
            return negative ? -1 : -2;
    }
    if (negative && value != 0)
        return -1;
    return static_cast<int32_t>(value);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One array value: line breaks and blanks skipped, hexadecimal with an
// optional 0x, then past the next "," or "}".  0 at the end of the text,
// which it never passes.
uint32_t NextValue(const char **at)
{
    const char *p = *at;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0)
        p += 2;
    uint32_t value = 0;
    for (int d; (d = HexDigit(*p)) >= 0; ++p)
        value = (value << 4) | static_cast<uint32_t>(d);
    while (*p != '\0' && *p != ',' && *p != '}')
        ++p;
    if (*p != '\0')
        ++p;
    *at = p;
    return value;
}

// The byte with its bit order reversed: bit 0, the leftmost pixel of an X
// bitmap, becomes the most significant bit.
unsigned char Reversed(uint32_t byte)
{
    unsigned char b = static_cast<unsigned char>(byte);
    b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

enum Form { kNone, kX10, kX11 };

}  // namespace

int32_t XBM_RowStride(int32_t width)
{
    return ((width + 7) / 8 + 3) & ~3;
}

unsigned char *XBM_Parse(const char *text, int32_t *width, int32_t *height, int *failure)
{
    int ignored = 0;
    int &why = failure ? *failure : ignored;
    why = XBM_NOT_A_BITMAP;
    *width = 0;
    *height = 0;
    if (!text)
        return nullptr;
    int32_t w = 0, h = 0;
    Form form = kNone;
    const char *at = text;
    while (form == kNone) {
        const char *line;
        size_t length;
        if (!NextLine(&at, &line, &length))
            return nullptr;  // no array
        Word words[kMaxWords];
        int n = SplitWords(line, length, words);
        if (n == 0)
            return nullptr;  // a blank line before the array
        if (Is(words[0], "#define")) {
            if (n < 3)
                continue;
            // The name's part after its last underscore.
            const Word &name = words[1];
            size_t from = name.length;
            while (from > 0 && name.start[from - 1] != '_')
                --from;
            Word key = {name.start + from, name.length - from};
            bool isWidth = Is(key, "width"), isHeight = Is(key, "height");
            if (!isWidth && !isHeight)
                continue;  // ncolors, pixel and any other name are not used
            int32_t value = DecimalSize(words[2]);
            if (value < 0) {
                if (value == -2)
                    why = XBM_TOO_LARGE;
                return nullptr;
            }
            (isWidth ? w : h) = value;
        } else if (Is(words[0], "static")) {
            int i = 1;
            if (i < n && Is(words[i], "unsigned"))
                ++i;
            if (i >= n)
                continue;
            if (Is(words[i], "short")) {
                form = kX10;
            } else if (Is(words[i], "char")) {
                form = kX11;
                for (int k = i + 1; k < n; ++k)
                    if (words[k].start[0] == '*')
                        return nullptr;  // a pointer, not an array
            } else {
                continue;
            }
            if (w == 0 || h == 0)
                return nullptr;
            if (int64_t(w) * h > XBM_MAX_PIXELS) {
                why = XBM_TOO_LARGE;
                return nullptr;
            }
        }
    }

    int32_t rowBytes = (w + 7) / 8;
    int32_t stride = XBM_RowStride(w);
    auto *bits = static_cast<unsigned char *>(MEM_Calloc(size_t(h), size_t(stride)));
    if (!bits) {
        why = XBM_NO_MEMORY;
        return nullptr;
    }
    // X10 rows are whole 16-bit values: a row ending within the low byte of
    // its last value drops that value's high byte.
    bool dropHigh = w % 16 >= 1 && w % 16 <= 8;
    int32_t values = (rowBytes + (dropHigh ? 1 : 0)) / 2;
    for (int32_t y = 0; y < h; ++y) {
        unsigned char *row = bits + size_t(h - 1 - y) * size_t(stride);
        if (form == kX11) {
            for (int32_t i = 0; i < rowBytes; ++i)
                row[i] = Reversed(NextValue(&at));
        } else {
            int32_t i = 0;
            for (int32_t k = 0; k < values; ++k) {
                uint32_t v = NextValue(&at);
                row[i++] = Reversed(v & 0xFF);
                if (!(dropHigh && k == values - 1))
                    row[i++] = Reversed(v >> 8);
            }
        }
    }
    why = 0;
    *width = w;
    *height = h;
    return bits;
}

// ---- Collector ----

int XBM_CollectorStart(XbmCollector *c, size_t expected)
{
    std::memset(c, 0, sizeof *c);
    c->expected = expected;
    size_t capacity = expected ? std::min(expected + 1, XBM_MAX_RESERVE) : XBM_DEFAULT_BUFFER;
    c->buffer = static_cast<char *>(MEM_Alloc(capacity));
    if (!c->buffer)
        return -1;
    c->capacity = capacity;
    return 0;
}

namespace {

// Room for `more` bytes and the terminator.
bool Reserve(XbmCollector *c, size_t more)
{
    if (!c->buffer)
        return false;
    if (more < c->capacity - c->held)
        return true;
    if (more > SIZE_MAX / 4 - c->held) {
        MEM_Free(c->buffer);
        c->buffer = nullptr;
        return false;
    }
    size_t capacity = std::max(c->held + more + 1, c->capacity * 2);
    auto *grown = static_cast<char *>(MEM_Realloc(c->buffer, capacity));
    if (!grown) {
        MEM_Free(c->buffer);
        c->buffer = nullptr;
        return false;
    }
    c->buffer = grown;
    c->capacity = capacity;
    return true;
}

}  // namespace

int XBM_CollectorWrite(XbmCollector *c, const char *data, size_t length)
{
    if (Reserve(c, length)) {
        if (length)
            std::memcpy(c->buffer + c->held, data, length);
    }
    c->held += length;
    return c->buffer != nullptr;
}

const char *XBM_CollectorText(XbmCollector *c)
{
    if (!Reserve(c, 0))
        return nullptr;
    c->buffer[c->held] = '\0';
    return c->buffer;
}

void XBM_CollectorFree(XbmCollector *c)
{
    MEM_Free(c->buffer);
    std::memset(c, 0, sizeof *c);
}
