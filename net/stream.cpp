/*
 * Passes stream calls on to the routines of the stream's class, and picks the converter that turns
 * a request's incoming type into the output format it wants. Conversions sit in a list the caller
 * supplies, with types and formats held as atoms and the routine given either directly or as a
 * slot number in the global table g_named. FMT_RegisterDefaults adds the slot entries and
 * FMT_SetConverter fills the slots, in either order. FMT_StreamStack looks a slot up only while
 * choosing, so a built-in entry can be picked once both have happened.
 */
#include "net/stream.h"

#include <cctype>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/nethost.h"
#include "net/request.h"

// ---- Calls through the class ---------------------------------------------

void STREAM_Free(Stream *stream)
{
    if (stream && stream->streamClass && stream->streamClass->free)
        stream->streamClass->free(stream);
}

void STREAM_Abort(Stream *stream, int code)
{
    if (stream && stream->streamClass && stream->streamClass->abort)
        stream->streamClass->abort(stream, code);
}

int STREAM_PutCharacter(Stream *stream, int byte)
{
    if (!stream || !stream->streamClass || !stream->streamClass->putCharacter)
        return 0;
    return stream->streamClass->putCharacter(stream, byte);
}

int STREAM_PutString(Stream *stream, const char *text)
{
    if (!stream || !stream->streamClass || !stream->streamClass->putString || !text)
        return 0;
    return stream->streamClass->putString(stream, text);
}

int STREAM_PutBlock(Stream *stream, const char *bytes, int length)
{
    if (!stream || !stream->streamClass || !stream->streamClass->putBlock)
        return 0;
    // Tested after the class check, so even an empty block returns 0 when the stream has no
    // putBlock.
    if (length <= 0)
        return 1;  // nothing to take is no failure
    return stream->streamClass->putBlock(stream, bytes, length);
}

// Hands the start step on to target's class. The return value is THR_FINISHED on every path; the
// outcome travels through *record->result, which becomes 1 when there is no start step to run and
// -1 when the call could not be made.
int FMT_RunStartStepOf(BrowserWindow *window, StartStepRecord *record, Stream *target)
{
    ThreadStep inner = target && target->streamClass ? target->streamClass->startStep : nullptr;
    if (!inner) {
        *record->result = 1;
        return THR_FINISHED;
    }
    auto *child = static_cast<StartStepRecord *>(MEM_Alloc(sizeof(StartStepRecord)));
    if (!child) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        *record->result = -1;
        return THR_FINISHED;
    }
    child->stream = target;
    child->request = record->request;
    // The result pointer is shared, so what the inner step stores there reaches the caller without
    // being copied back.
    child->result = record->result;
    if (THR_Call(inner, child) < 0) {  // the scheduler has reported it
        // The child record is freed here only when the call failed; otherwise it is left with the
        // step that was given it.
        MEM_Free(child);
        *record->result = -1;
    }
    return THR_FINISHED;
}

// ---- Named converters ------------------------------------------------------

namespace {

struct NamedConverter {
    const char *name;
    FmtConverter routine;
};

// Slot numbers (from 1) are what the built-in entries keep.
enum {
    // These numbers index g_named, so both must keep the same order. Slot 0 stays empty because a
    // namedConverter of 0 means that the entry uses no slot.
    kGif = 1,
    kJpeg,
    kXbm,
    kPresent,
    kHotlist,
    kHistory,
    kMap,
    kSaveToDisk,
};

NamedConverter g_named[] = {
    {nullptr, nullptr},
    {"GIF_New", nullptr},
    {"JPEG_New", nullptr},
    {"XBM_New", nullptr},
    {"MIME_PresentByType", nullptr},
    {"HOT_NewStream", nullptr},
    {"HIST_NewStream", nullptr},
    {"MAP_NewStream", nullptr},
    {"FMT_SaveToDisk", nullptr},
};
constexpr int kNamedCount = static_cast<int>(sizeof g_named / sizeof g_named[0]);

struct BuiltIn {
    const char *inputType;
    const char *outputFormat;
    int converter;
    float quality;
};

// In registration order; each goes to the front.
const BuiltIn kBuiltIns[] = {
    {"image/gif", "www/inline_image", kGif, 1.0f},
    {"image/jpeg", "www/inline_image", kJpeg, 1.0f},
    {"image/x-xbitmap", "www/inline_image", kXbm, 0.8f},
    {"text/html", "www/present", kPresent, 1.0f},
    {"text/plain", "www/present", kPresent, 1.0f},
    {"image/gif", "www/present", kPresent, 1.0f},
    {"image/jpeg", "www/present", kPresent, 1.0f},
    {"audio/basic", "www/present", kPresent, 1.0f},
    {"audio/x-aiff", "www/present", kPresent, 1.0f},
    {"text/html", "www/hotlist", kHotlist, 1.0f},
    {"text/html", "www/global_history", kHistory, 1.0f},
    {"text/html", "www/map", kMap, 1.0f},
    {"*/*", "www/present", kPresent, 0.3f},
    {"*/*", "www/unknown", kSaveToDisk, 0.3f},
};

int AddEntry(List *list, const char *inputType, const char *outputFormat, FmtConverter converter,
             void *data, float quality, int named)
{
    if (!list)
        return -1;
    int in = ATOM_Get(inputType);
    int out = ATOM_Get(outputFormat);
    if (!in || !out)
        return -1;
    auto *entry = static_cast<Conversion *>(MEM_Alloc(sizeof(Conversion)));
    if (!entry)
        return -1;
    entry->inputType = in;
    entry->outputFormat = out;
    entry->converter = converter;
    // FMT_FreeConversionList passes this to MEM_Free, so a data block must come from that heap and
    // must not be shared between entries.
    entry->converterData = data;
    entry->quality = quality;
    entry->namedConverter = named;
    if (LIST_AddObject(list, entry) < 0) {
        MEM_Free(entry);  // the data stays the caller's
        return -1;
    }
    return 0;
}

// Case-insensitive equality of [a, a + aLength) and [b, b + bLength).
bool SameNoCase(const char *a, size_t aLength, const char *b, size_t bLength)
{
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; ++i) {
        // The casts keep bytes above 127 from reaching tolower as negative values, which would be
        // undefined behaviour.
        int x = std::tolower(static_cast<unsigned char>(a[i]));
        int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return false;
    }
    return true;
}

bool Accepts(int entryAtom, int wanted)
{
    // The direct comparison is needed because FMT_MatchType returns 0 for a pattern without a
    // star, even when both atoms are the same.
    return entryAtom == wanted || FMT_MatchType(entryAtom, wanted);
}

}  // namespace

int FMT_SetConverter(const char *name, FmtConverter converter)
{
    if (!name)
        return -1;
    for (int i = 1; i < kNamedCount; ++i) {
        if (std::strcmp(g_named[i].name, name) == 0) {
            g_named[i].routine = converter;
            return 0;
        }
    }
    return -1;
}

void FMT_FreeGlobalConversions()
{
    // The names stay, so built-in entries remain in their lists but FMT_StreamStack passes over
    // them until FMT_SetConverter fills their slots again.
    for (NamedConverter &named : g_named)
        named.routine = nullptr;
}

FmtConverter FMT_ConverterOf(const Conversion *conversion)
{
    if (!conversion)
        return nullptr;
    // An entry's own routine goes before its slot. A slot that has not been filled gives null,
    // just like a number outside the table.
    if (conversion->converter)
        return conversion->converter;
    int named = conversion->namedConverter;
    if (named > 0 && named < kNamedCount)
        return g_named[named].routine;
    return nullptr;
}

// ---- The registry ----------------------------------------------------------

int FMT_AddConversion(List *list, const char *inputType, const char *outputFormat,
                      FmtConverter converter, float quality)
{
    return AddEntry(list, inputType, outputFormat, converter, nullptr, quality, 0);
}

int FMT_AddConversionWithData(List *list, const char *inputType, const char *outputFormat,
                              FmtConverter converter, void *data, float quality)
{
    return AddEntry(list, inputType, outputFormat, converter, data, quality, 0);
}

void FMT_FreeConversionList(List *list)
{
    if (!list)
        return;
    while (auto *entry = static_cast<Conversion *>(LIST_RemoveFront(list))) {
        MEM_Free(entry->converterData);
        MEM_Free(entry);
    }
    LIST_Destroy(list);
}

int FMT_RegisterDefaults(List *list)
{
    for (const BuiltIn &b : kBuiltIns) {
        if (AddEntry(list, b.inputType, b.outputFormat, nullptr, nullptr, b.quality, b.converter) < 0)
            return -1;
    }
    return 0;
}

int FMT_MatchType(int pattern, int type)
{
    const char *p = ATOM_Name(pattern);
    const char *t = ATOM_Name(type);
    if (!p || !t)
        return 0;
    if (std::strcmp(p, "*") == 0)
        return 1;
    if (!std::strchr(p, '*'))
        return 0;

    const char *pSlash = std::strchr(p, '/');
    const char *tSlash = std::strchr(t, '/');
    size_t pMain = pSlash ? static_cast<size_t>(pSlash - p) : std::strlen(p);
    size_t tMain = tSlash ? static_cast<size_t>(tSlash - t) : std::strlen(t);
    const char *pSub = pSlash ? pSlash + 1 : "";
    const char *tSub = tSlash ? tSlash + 1 : "";

    if (pMain > 0 && p[pMain - 1] == '*')
        return pSub[0] == '*' || STR_CaseCmp(pSub, tSub) == 0;
    if (pSub[0] == '*')
        return SameNoCase(p, pMain, t, tMain) ? 1 : 0;
    return 0;
}

Stream *FMT_StreamStack(BrowserWindow *window, int inputType, Request *request)
{
    if (!request)
        return nullptr;
    int wanted = request->outputFormat;
    // No conversion is needed here, so the request's own sink is returned and the list is not
    // consulted.
    if (wanted == ATOM_Get("*/*") || wanted == inputType)
        return request->sink;

    const Conversion *best = nullptr;
    // Starts far below zero so that an entry of quality 0 can still be chosen.
    float bestQuality = -1e10f;
    for (ListNode *node = request->conversions ? request->conversions->first : nullptr; node;
         node = node->next) {
        const auto *entry = static_cast<const Conversion *>(node->object);
        if (!entry || !Accepts(entry->inputType, inputType) || !Accepts(entry->outputFormat, wanted))
            continue;
        // A converter whose module is not installed cannot build anything;
        // a lower entry that can is better than no stream.
        if (!FMT_ConverterOf(entry))
            continue;
        if (entry->quality > bestQuality) {
            best = entry;
            bestQuality = entry->quality;
        }
    }
    if (!best)
        return nullptr;
    // best passed the FMT_ConverterOf test in the loop, so the routine called here is not null.
    return FMT_ConverterOf(best)(window, request, best->converterData, inputType, wanted,
                                 request->sink);
}

int FMT_IsTextEncoding(int encoding)
{
    const char *name = ATOM_Name(encoding);
    // An atom without a name gives 0, as does any other encoding, such as "base64".
    return name && (STR_CaseCmp(name, "7bit") == 0 || STR_CaseCmp(name, "8bit") == 0);
}
