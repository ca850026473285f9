// Reading UTF-8 into the single-byte character set the text pool and the
// fonts use (Windows-1252: Latin-1 with the typographic extras at
// 0x80-0x9F).
//
// A page declared UTF-8 is decoded byte by byte as it arrives, so a
// character split across network blocks decodes as a whole one would.  A
// character the set does not have becomes '?'; so does every byte of an
// invalid sequence, and a byte that ends a sequence early is read afresh,
// so markup after a broken character is never swallowed.
#pragma once

#include <cstdint>

// Most bytes one call writes: three held bytes given up plus the new one.
constexpr int UTF8_OUT_MAX = 4;

// A sequence being read; zeroed is the start state.
struct Utf8Decoder {
    uint32_t value;   // bits gathered so far
    uint8_t bytes[3]; // the bytes held
    uint8_t held;     // how many are held
    uint8_t need;     // continuation bytes still to come
};

// Feeds one input byte; writes 0..UTF8_OUT_MAX output bytes and returns how
// many.
int UTF8_Decode(Utf8Decoder *decoder, unsigned char c, char *out);
// End of input: each byte still held becomes '?'.  Returns how many.
int UTF8_Finish(Utf8Decoder *decoder, char *out);
// 1 while a sequence is half read.
int UTF8_Pending(const Utf8Decoder *decoder);

// The byte of the character in the single-byte set, or '?'.
unsigned char UTF8_ToSingleByte(uint32_t codePoint);

// 1 when the character-set name is UTF-8 ("utf-8" or "utf8", any case);
// NULL gives 0.
int UTF8_IsCharsetName(const char *name);
