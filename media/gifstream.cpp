// The "GIF" stream: an inline GIF image decoded as its bytes arrive and
// handed to the image cache, drawn row by row while it loads.

#include "media/gifstream.h"

#include <windows.h>

#include <cstddef>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "media/dib.h"
#include "media/gif.h"
#include "media/image.h"
#include "media/image_load.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

struct GifStream {
    Stream stream;
    Request *request;
    BrowserWindow *window;
    GifReader reader;
    ImageInfo *entry;  // the cache entry once it took the bits
    int handOffTried;  // the hand-off is made once per stream
};

void Free(Stream *stream);
void Abort(Stream *stream, int code);
int PutCharacter(Stream *stream, int byte);
int PutString(Stream *stream, const char *text);
int PutBlock(Stream *stream, const char *bytes, int length);

const StreamClass kGifClass = {
    "GIF",
    "Receiving inline GIF image: %s",
    "Receiving inline GIF image (%s): %s",
    nullptr,
    Free,
    Abort,
    PutCharacter,
    PutString,
    PutBlock,
};

void ReportNoImageMemory(int textId)
{
    ERR_Report(nullptr, textId, nullptr, nullptr);
}

HPALETTE MakePalette(const GifRgbQuad *colors)
{
    const size_t size = offsetof(LOGPALETTE, palPalEntry) + 256 * sizeof(PALETTEENTRY);
    auto *logical = static_cast<LOGPALETTE *>(MEM_Alloc(size));
    if (!logical)
        return nullptr;
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    for (int i = 0; i < 256; i++) {
        logical->palPalEntry[i].peRed = colors[i].red;
        logical->palPalEntry[i].peGreen = colors[i].green;
        logical->palPalEntry[i].peBlue = colors[i].blue;
        logical->palPalEntry[i].peFlags = 0;
    }
    HPALETTE palette = CreatePalette(logical);
    MEM_Free(logical);
    return palette;
}

// Gives the cache the bits once the size is known; the entry keeps them.
void HandOff(GifStream *s)
{
    if (s->handOffTried || !GIF_ReaderHasImage(&s->reader))
        return;
    s->handOffTried = 1;
    const GifDecoder *d = s->reader.state;
    HPALETTE palette = MakePalette(s->reader.colors);
    ImageInfo *entry = IMG_SetDecodedImage(s->request, d->bits, d->width, d->height, palette,
                                           d->transparent, 0);
    if (!entry) {
        if (palette)
            DeleteObject(palette);
        return;
    }
    GIF_ReaderHandedOff(&s->reader, entry);
    s->entry = entry;
}

void ShowProgress(GifStream *s)
{
    HandOff(s);
    const GifDecoder *d = s->reader.state;
    if (s->entry && d)
        IMG_ShowProgress(s->window, s->entry, d->pass, d->lastRow, d->firstPass);
}

// The entry of the request is told how the load ended without rows.
void Fail(GifStream *s, uint32_t kind)
{
    IMG_SetDecodedImage(s->request, nullptr, 0, static_cast<int32_t>(kind), nullptr, -1, 0);
    s->entry = nullptr;
}

void Destroy(GifStream *s)
{
    GIF_ReaderFree(&s->reader);
    MEM_Free(s);
}

void Free(Stream *stream)
{
    auto *s = reinterpret_cast<GifStream *>(stream);
    if (GIF_ReaderEnd(&s->reader)) {
        const GifDecoder *d = s->reader.state;
        if (g_prefs.progressiveImages) {
            ShowProgress(s);
        } else {
            HandOff(s);
            if (s->entry && d) {
                s->entry->pass = d->pass;
                s->entry->rowsReady = d->lastRow;
                s->entry->firstPass = d->firstPass;
            }
        }
        if (!s->entry)
            Fail(s, IMG_FAILED);
    } else {
        Fail(s, IMG_FAILED);
    }
    Destroy(s);
}

void Abort(Stream *stream, int code)
{
    auto *s = reinterpret_cast<GifStream *>(stream);
    const int shown = GIF_ReaderStop(&s->reader);
    if (g_prefs.progressiveImages && code == FMT_ABORT_BY_USER && shown && s->entry) {
        // The rows received stay on screen; the entry needs data again.
        s->entry->flags = (s->entry->flags & IMG_FETCHING) | IMG_PARTIAL;
    } else {
        Fail(s, code == FMT_ABORT_BY_USER ? IMG_NEEDS_FETCH : IMG_FAILED);
    }
    Destroy(s);
}

int PutBlock(Stream *stream, const char *bytes, int length)
{
    auto *s = reinterpret_cast<GifStream *>(stream);
    const int result = GIF_ReaderWrite(&s->reader, bytes, length);
    if (g_prefs.progressiveImages)
        ShowProgress(s);
    return result;
}

int PutCharacter(Stream *stream, int byte)
{
    const char c = static_cast<char>(byte);
    return PutBlock(stream, &c, 1);
}

int PutString(Stream *stream, const char *text)
{
    auto *s = reinterpret_cast<GifStream *>(stream);
    const int result = GIF_ReaderPutString(&s->reader, text);
    if (g_prefs.progressiveImages)
        ShowProgress(s);
    return result;
}

}  // namespace

Stream *GIF_New(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    auto *s = static_cast<GifStream *>(MEM_Alloc(sizeof(GifStream)));
    if (s) {
        s->stream.streamClass = &kGifClass;
        s->request = request;
        s->window = window;
        const GifOptions options = {PAL_DisplayDepth(), g_prefs.ditherColors, g_prefs.progressiveImages,
                                    ReportNoImageMemory};
        if (GIF_ReaderStart(&s->reader, &options) == 0)
            return &s->stream;
        MEM_Free(s);
    }
    IMG_SetDecodedImage(request, nullptr, 0, static_cast<int32_t>(IMG_NEEDS_FETCH), nullptr, -1, 0);
    return nullptr;
}

int GIF_RegisterStream()
{
    return FMT_SetConverter("GIF_New", GIF_New);
}
