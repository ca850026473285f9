#include "html/utf8.h"

#include <cstring>

namespace {

// U+0080..U+009F have no glyphs; the set keeps those bytes for these.
struct Extra {
    uint16_t codePoint;
    unsigned char byte;
};

constexpr Extra kExtras[] = {
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F},
    {0x017D, 0x8E}, {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82},
    {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87},
    {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B}, {0x203A, 0x9B},
    {0x20AC, 0x80}, {0x2122, 0x99},
};

// The range a lead byte allows for the byte after it, which rules out
// overlong forms, surrogates and values above U+10FFFF.
void SecondRange(unsigned char lead, unsigned char *low, unsigned char *high)
{
    *low = 0x80;
    *high = 0xBF;
    if (lead == 0xE0)
        *low = 0xA0;
    else if (lead == 0xED)
        *high = 0x9F;
    else if (lead == 0xF0)
        *low = 0x90;
    else if (lead == 0xF4)
        *high = 0x8F;
}

// Gives up the held bytes, one '?' each.
int GiveUp(Utf8Decoder *d, char *out)
{
    const int n = d->held;
    for (int i = 0; i < n; ++i)
        out[i] = '?';
    *d = Utf8Decoder{};
    return n;
}

// A byte read with nothing held.
int Start(Utf8Decoder *d, unsigned char c, char *out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    int need = 0;
    uint32_t bits = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        bits = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        bits = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        bits = c & 0x07u;
    } else {
        out[0] = '?';  // a stray continuation or a byte UTF-8 never uses
        return 1;
    }
    d->value = bits;
    d->bytes[0] = c;
    d->held = 1;
    d->need = static_cast<uint8_t>(need);
    return 0;
}

}  // namespace

int UTF8_Decode(Utf8Decoder *decoder, unsigned char c, char *out)
{
    Utf8Decoder *d = decoder;
    if (!d->held)
        return Start(d, c, out);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (d->held == 1)
        SecondRange(d->bytes[0], &low, &high);
    if (c < low || c > high) {
        // The sequence is broken before this byte, which starts afresh.
        const int n = GiveUp(d, out);
        return n + Start(d, c, out + n);
    }
    d->value = (d->value << 6) | (c & 0x3Fu);
    if (--d->need > 0) {
        d->bytes[d->held++] = c;
        return 0;
    }
    out[0] = static_cast<char>(UTF8_ToSingleByte(d->value));
    *d = Utf8Decoder{};
    return 1;
}

int UTF8_Finish(Utf8Decoder *decoder, char *out)
{
    return GiveUp(decoder, out);
}

int UTF8_Pending(const Utf8Decoder *decoder)
{
    return decoder->held != 0;
}

unsigned char UTF8_ToSingleByte(uint32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    for (const Extra &e : kExtras) {
        if (e.codePoint == codePoint)
            return e.byte;
    }
    return '?';
}

int UTF8_IsCharsetName(const char *name)
{
    if (!name)
        return 0;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    char folded[6] = {};
    size_t n = 0;
    for (; name[n] && n < sizeof folded - 1; ++n)
        folded[n] = lower(name[n]);
    if (name[n])
        return 0;
    return std::strcmp(folded, "utf-8") == 0 || std::strcmp(folded, "utf8") == 0;
}
