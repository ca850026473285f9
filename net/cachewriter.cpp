/*
 * Passes a response body on to a downstream stream while writing the same bytes into a cache
 * entry's file. Each put copies first and forwards afterwards, so a failed copy costs the cache
 * entry and not the display. The open file is the shared state: once Drop has closed it, later
 * puts are just forwarded. The stream must end in either Free, which commits the entry if the file
 * is still open and closes well, or Abort, which discards it; both release the writer and end the
 * downstream.
 */
#include "net/cachewriter.h"

#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "net/cache.h"
#include "net/stream.h"

namespace {

CacheFileWrite g_write = std::fwrite;

// `stream` must stay the first member, because Of casts a Stream pointer straight to the whole
// record.
struct CacheWriter {
    Stream stream;
    CacheEntry *entry;
    char *url;
    FILE *file;
    Stream *downstream;
    uint64_t written;
};

CacheWriter *Of(Stream *stream)
{
    return reinterpret_cast<CacheWriter *>(stream);
}

// Stops the copying for good: the file goes at once.
void Drop(CacheWriter *self)
{
    if (self->file) {
        std::fclose(self->file);
        self->file = nullptr;
    }
    CACHE_FreeEntry(self->entry);
    self->entry = nullptr;
}

void Copy(CacheWriter *self, const char *bytes, size_t length)
{
    // The limit is tested by subtraction, which cannot wrap since `written` stays within 32 bits:
    // with 4294967290 written, 5 bytes are left and a block of 10 drops the copy.
    if (!self->file)
        return;
    // The index keeps 32-bit sizes.
    if (length > UINT32_MAX - self->written || g_write(bytes, 1, length, self->file) != length) {
        Drop(self);
        return;
    }
    self->written += length;
}

int Forwarded(CacheWriter *self, int accepted)
{
    if (!accepted)
        Drop(self);  // the body is cut short there: no entry
    return accepted;
}

int PutBlock(Stream *stream, const char *bytes, int length)
{
    CacheWriter *self = Of(stream);
    if (length > 0)
        Copy(self, bytes, static_cast<size_t>(length));
    return Forwarded(self, STREAM_PutBlock(self->downstream, bytes, length));
}

int PutCharacter(Stream *stream, int byte)
{
    CacheWriter *self = Of(stream);
    const char c = static_cast<char>(byte);
    Copy(self, &c, 1);
    return Forwarded(self, STREAM_PutCharacter(self->downstream, byte));
}

int PutString(Stream *stream, const char *text)
{
    return text ? PutBlock(stream, text, static_cast<int>(std::strlen(text))) : 0;
}

void Free(Stream *stream)
{
    CacheWriter *self = Of(stream);
    if (self->file) {
        // fclose writes out what is still buffered, so a full disk may show up here for the first
        // time; such an entry is freed instead of committed.
        const bool closed = std::fclose(self->file) == 0;
        self->file = nullptr;
        if (closed)
            CACHE_CommitEntry(self->entry, self->url);
        else
            CACHE_FreeEntry(self->entry);
    } else {
        CACHE_FreeEntry(self->entry);
    }
    MEM_Free(self->url);
    STREAM_Free(self->downstream);
    MEM_Free(self);
}

void Abort(Stream *stream, int code)
{
    CacheWriter *self = Of(stream);
    Drop(self);
    MEM_Free(self->url);
    STREAM_Abort(self->downstream, code);
    MEM_Free(self);
}

int StartStep(BrowserWindow *window, int state, void **argument)
{
    auto *record = static_cast<StartStepRecord *>(*argument);
    if (state != 0 || !record)
        return THR_FINISHED;
    // The start step is run on the downstream, as the writer has nothing of its own to prepare.
    return FMT_RunStartStepOf(window, record, Of(record->stream)->downstream);
}

const StreamClass kCacheWriter = {
    "CacheWriter", "", "", StartStep, Free, Abort, PutCharacter, PutString, PutBlock,
};

}  // namespace

Stream *CACHE_NewCacheWriter(Stream *downstream, CacheEntry *entry, const char *url)
{
    if (!downstream || !entry || !url || !entry->path)
        return nullptr;
    auto *self = static_cast<CacheWriter *>(MEM_Alloc(sizeof(CacheWriter)));
    char *copy = STR_Dup(url);
    FILE *file = self && copy ? std::fopen(entry->path, "wb") : nullptr;
    if (!file) {
        MEM_Free(copy);
        MEM_Free(self);
        return nullptr;
    }
    self->stream.streamClass = &kCacheWriter;
    self->entry = entry;
    self->url = copy;
    self->file = file;
    self->downstream = downstream;
    return &self->stream;
}

void CACHE_SetFileWrite(CacheFileWrite write)
{
    g_write = write ? write : std::fwrite;
}
