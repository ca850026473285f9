// The "GIF" stream: an inline GIF image decoded as its bytes arrive and
// handed to the image cache, drawn row by row while it loads.

#include "media/gifstream.h"

#include <windows.h>

#include <cstddef>

#include "core/mem.h"
#include "core/prefs.h"
#include "media/dib.h"
#include "media/gif.h"
#include "media/image.h"
#include "media/imagestream.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

// Joins a GIF decoder to the shared body of the image streams. GIF_New allocates one record
// holding the stream header and the decoder's reader, and returns the header's address. Calls then
// come in through kGifClass, go to the IMGSTREAM routines, and return through kGifCodec to the
// reader in the same record. The record is found by casting the header's address, so base must
// stay the first member.
struct GifStream {
    ImageStream base;
    GifReader reader;
};

GifReader *ReaderOf(ImageStream *s)
{
    return &reinterpret_cast<GifStream *>(s)->reader;
}

const GifReader *ReaderOf(const ImageStream *s)
{
    return &reinterpret_cast<const GifStream *>(s)->reader;
}

// The class routines: the common body of the image streams.
void GIF_Free(Stream *stream)
{
    IMGSTREAM_Free(stream);
}

void GIF_Abort(Stream *stream, int code)
{
    IMGSTREAM_Abort(stream, code);
}

int GIF_PutCharacter(Stream *stream, int byte)
{
    return IMGSTREAM_PutCharacter(stream, byte);
}

int GIF_PutString(Stream *stream, const char *text)
{
    return IMGSTREAM_PutString(stream, text);
}

// The block decoded, then the progressive display step.
int GIF_Write(Stream *stream, const char *bytes, int length)
{
    return IMGSTREAM_PutBlock(stream, bytes, length);
}

void GIF_ShowProgress(ImageStream *s)
{
    IMGSTREAM_ShowProgress(s);
}

const StreamClass kGifClass = {
    "GIF",
    "Receiving inline GIF image: %s",
    "Receiving inline GIF image (%s): %s",
    nullptr,
    GIF_Free,
    GIF_Abort,
    GIF_PutCharacter,
    GIF_PutString,
    GIF_Write,
};

HPALETTE MakePalette(const GifRgbQuad *colors)
{
    // LOGPALETTE declares a single entry, so the size is counted from the array's offset: 4 + 256
    // * 4 = 1028 bytes.
    const size_t size = offsetof(LOGPALETTE, palPalEntry) + 256 * sizeof(PALETTEENTRY);
    auto *logical = static_cast<LOGPALETTE *>(MEM_Alloc(size));
    if (!logical)
        return nullptr;
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    // All 256 colors are read whatever number the image uses, so the caller's table must be that
    // long.
    for (int i = 0; i < 256; i++) {
        logical->palPalEntry[i].peRed = colors[i].red;
        logical->palPalEntry[i].peGreen = colors[i].green;
        logical->palPalEntry[i].peBlue = colors[i].blue;
        logical->palPalEntry[i].peFlags = 0;
    }
    // CreatePalette copies the entries, so the record can be freed whether or not the call
    // succeeds.
    HPALETTE palette = CreatePalette(logical);
    MEM_Free(logical);
    return palette;
}

// The entry takes bits and palette; the decoder goes on writing rows.
ImageInfo *GIF_Deliver(ImageStream *s)
{
    GifReader *reader = ReaderOf(s);
    // The state is used without a null test because HandOff calls this only after hasImage has
    // answered yes.
    const GifDecoder *d = reader->state;
    HPALETTE palette = MakePalette(reader->colors);
    ImageInfo *entry = IMG_SetDecodedImage(s->request, d->bits, d->width, d->height, palette,
                                           d->transparent, 0);
    if (!entry) {
        // On a refusal the palette made here has no other owner, while the bits stay with the
        // reader and go when the codec's free runs.
        if (palette)
            DeleteObject(palette);
        return nullptr;
    }
    // Only after acceptance may the reader give up the bits; otherwise both it and the entry would
    // own them.
    GIF_ReaderHandedOff(reader, entry);
    return entry;
}

const ImageCodec kGifCodec = {
    [](ImageStream *s, const char *data, int length) {
        return GIF_ReaderWrite(ReaderOf(s), data, length);
    },
    [](const ImageStream *s) { return GIF_ReaderHasImage(ReaderOf(s)); },
    GIF_Deliver,
    [](const ImageStream *s, int32_t *pass, int32_t *lastRow, int32_t *firstPass) {
        // The state may be null here; IMGSTREAM_Counters then returns 0 and leaves the outputs
        // alone.
        return IMGSTREAM_Counters(ReaderOf(s)->state, pass, lastRow, firstPass);
    },
    [](ImageStream *s) { return GIF_ReaderEnd(ReaderOf(s)); },
    [](ImageStream *s) { return GIF_ReaderStop(ReaderOf(s)); },
    [](ImageStream *s) { GIF_ReaderFree(ReaderOf(s)); },
    GIF_ShowProgress,
};

}  // namespace

Stream *GIF_New(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    auto *s = static_cast<GifStream *>(MEM_Alloc(sizeof(GifStream)));
    // entry and handOffTried are not set below, so the code relies on MEM_Alloc for their zero
    // start.
    if (s) {
        s->base.stream.streamClass = &kGifClass;
        s->base.request = request;
        s->base.window = window;
        s->base.codec = &kGifCodec;
        const GifOptions options = {PAL_DisplayDepth(), g_prefs.ditherColors,
                                    g_prefs.progressiveImages, IMGSTREAM_Report};
        if (GIF_ReaderStart(&s->reader, &options) == 0)
            return &s->base.stream;
        MEM_Free(s);
    }
    // Reached both when the record cannot be allocated and when the reader does not start.
    IMGSTREAM_Refuse(request);
    return nullptr;
}

int GIF_RegisterStream()
{
    return FMT_SetConverter("GIF_New", GIF_New);
}
