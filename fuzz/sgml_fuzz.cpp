// Input: one byte of options (bit 0: "Strict_HTML", bit 1: the input is
// UTF-8), four bytes seeding the block splits, then the document.  The
// events of the document fed in one block must equal those of the same
// bytes fed in the seeded random blocks, and every event must be well
// formed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "html/dtd.h"
#include "html/sgml.h"

namespace {

// Ends the process on a failed check, so that the fuzzer keeps the input as a crash.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// base has to stay the first member, because T turns the StructuredStream pointer the parser hands
// back into a Target pointer by a plain cast. events is a text log by which two runs are compared;
// source gathers the bytes given to PutSource.
struct Target {
    StructuredStream base;
    std::string events;
    std::string source;
    int open = 1;
};

Target *T(StructuredStream *s)
{
    return reinterpret_cast<Target *>(s);
}

// Releases no memory, since the Target belongs to the caller of Run. It only clears open, so a
// second close, through Free or Abort, fails the check.
void Free(StructuredStream *s)
{
    Check(T(s)->open);
    T(s)->open = 0;
}

void Abort(StructuredStream *s, int)
{
    Free(s);
}

// One record per character, so the log does not show where the input blocks were cut. The range
// check comes first because the cast to char would hide a value above 255.
void PutCharacter(StructuredStream *s, int c)
{
    Check(c >= 0 && c <= 255);
    T(s)->events += 'c';
    T(s)->events += static_cast<char>(c);
}

void PutString(StructuredStream *, const char *)
{
    Check(false);  // the parser passes characters one at a time
}

void PutBlock(StructuredStream *, const char *, int)
{
    Check(false);
}

// Logs the element's name, then each present attribute as its index and value: attribute 2 holding
// "ab" becomes " 2=2:ab". The length before the value keeps one that contains blanks or line ends
// from reading like another record.
void StartElement(StructuredStream *s, int element, const int *present, const char *const *values)
{
    const Dtd *dtd = DTD_Html();
    Check(element >= 0 && element < dtd->elementCount);
    const DtdElement &e = dtd->elements[element];
    std::string &out = T(s)->events;
    out += 's';
    out += e.name;
    // Goes through the whole array, past attributeCount, to catch flags or values left in slots
    // the element does not have.
    for (int i = 0; i < DTD_MAX_ATTRIBUTES; i++) {
        Check(present[i] == 0 || present[i] == 1);
        Check(present[i] == 0 || i < e.attributeCount);
        Check(present[i] || !values[i]);
        if (!present[i])
            continue;
        out += ' ';
        out += std::to_string(i);
        if (values[i]) {
            size_t length = std::strlen(values[i]);
            Check(length <= static_cast<size_t>(SGML_VALUE_MAX));
            out += '=';
            out += std::to_string(length);
            out += ':';
            out.append(values[i], length);
        }
    }
    out += '\n';
}

void EndElement(StructuredStream *s, int element)
{
    Check(element >= 0 && element < DTD_Html()->elementCount);
    Check(DTD_Html()->elements[element].content != DTD_CONTENT_EMPTY);
    T(s)->events += 'e' + std::to_string(element) + '\n';
}

void PutEntity(StructuredStream *s, int entity)
{
    Check(entity >= 0 && entity < DTD_Html()->entityCount);
    T(s)->events += 'n' + std::to_string(entity) + '\n';
}

int PutSource(StructuredStream *s, const char *bytes, int length)
{
    Check(length >= 1);
    T(s)->source.append(bytes, static_cast<size_t>(length));
    return 0;
}

const StructuredClass kClass = {
    "FuzzTarget", Free,       Abort,     PutCharacter, PutString, PutBlock,
    StartElement, EndElement, PutEntity, PutSource,    nullptr,
};

int g_strict;
int g_utf8;
int Strict()
{
    return g_strict;
}

const SgmlHost kHost = {nullptr, nullptr, nullptr, Strict};

// A seed of 0 feeds everything in one block. Otherwise a block is limited to 1 to 64 bytes, drawn
// from the upper half of the advancing seed, so the same input repeats the same cuts.
void Run(Target &target, const char *bytes, int length, uint32_t seed)
{
    target.base.structuredClass = &kClass;
    Stream *parser = SGML_New(nullptr, DTD_Html(), &target.base, nullptr);
    Check(parser != nullptr);
    if (g_utf8)
        SGML_DecodeUtf8(parser);
    int at = 0;
    while (at < length) {
        int size = length - at;
        if (seed) {
            seed = seed * 1103515245u + 12345u;
            int limit = static_cast<int>((seed >> 16) % 64) + 1;
            if (size > limit)
                size = limit;
        }
        Check(SGML_PutBlock(parser, bytes + at, size) == 1);
        at += size;
    }
    SGML_Free(parser);
    Check(!target.open);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5 || size > (1u << 20))
        return 0;
    g_strict = data[0] & 1;
    g_utf8 = (data[0] >> 1) & 1;
    SGML_SetHost(&kHost);
    // The low bit is forced on because Run takes 0 to mean no splitting.
    uint32_t seed = 1u | (static_cast<uint32_t>(data[1]) << 24) |
                    (static_cast<uint32_t>(data[2]) << 16) |
                    (static_cast<uint32_t>(data[3]) << 8) | data[4];
    const char *bytes = reinterpret_cast<const char *>(data + 5);
    int length = static_cast<int>(size - 5);

    Target whole, split;
    Run(whole, bytes, length, 0);
    Run(split, bytes, length, seed);
    Check(whole.events == split.events);
    Check(whole.source == split.source);

    // The source copy must hold the input with an LF put in after each CR, even one that already
    // has an LF: "a\r\nb" is expected as "a\r\n\nb".
    std::string expected;
    for (int i = 0; i < length; i++) {
        expected += bytes[i];
        if (bytes[i] == '\r')
            expected += '\n';
    }
    Check(whole.source == expected);
    return 0;
}
