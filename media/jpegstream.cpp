// The "JPEG" stream: an inline JPEG image decoded as its bytes arrive and
// handed to the image cache in the display's format.
#include "media/jpegstream.h"

#include <windows.h>

#include "core/mem.h"
#include "core/prefs.h"
#include "media/dib.h"
#include "media/image.h"
#include "media/imagestream.h"
#include "media/jpeg.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

struct JpegStream {
    ImageStream base;
    JpegReader reader;
};

JpegReader *ReaderOf(ImageStream *s)
{
    return &reinterpret_cast<JpegStream *>(s)->reader;
}

const JpegReader *ReaderOf(const ImageStream *s)
{
    return &reinterpret_cast<const JpegStream *>(s)->reader;
}

// The class routines: the common body of the image streams.
void JPEG_Free(Stream *stream)
{
    IMGSTREAM_Free(stream);
}

void JPEG_Abort(Stream *stream, int code)
{
    IMGSTREAM_Abort(stream, code);
}

int JPEG_PutCharacter(Stream *stream, int byte)
{
    return IMGSTREAM_PutCharacter(stream, byte);
}

int JPEG_PutString(Stream *stream, const char *text)
{
    return IMGSTREAM_PutString(stream, text);
}

// The block decoded, then the progressive display step.
int JPEG_Write(Stream *stream, const char *bytes, int length)
{
    return IMGSTREAM_PutBlock(stream, bytes, length);
}

void JPEG_ShowProgress(ImageStream *s)
{
    IMGSTREAM_ShowProgress(s);
}

const StreamClass kJpegClass = {
    "JPEG",
    "Receiving inline JPEG image: %s",
    "Receiving inline JPEG image (%s): %s",
    nullptr,
    JPEG_Free,
    JPEG_Abort,
    JPEG_PutCharacter,
    JPEG_PutString,
    JPEG_Write,
};

// The entry takes the bits in the display's format; the decoder goes on
// writing rows into them.
ImageInfo *JPEG_Deliver(ImageStream *s)
{
    JpegReader *reader = ReaderOf(s);
    const JpegDecoder *d = reader->state;
    ImageInfo *entry = IMG_SetDecodedImage(s->request, d->bits, d->width, d->height, nullptr, -1,
                                           IMG_DISPLAY_READY);
    if (entry)
        JPEG_ReaderHandedOff(reader, entry);
    return entry;  // NULL: no entry for the URL, the bits stay the decoder's
}

const ImageCodec kJpegCodec = {
    [](ImageStream *s, const char *data, int length) {
        return JPEG_ReaderWrite(ReaderOf(s), data, length);
    },
    [](const ImageStream *s) { return JPEG_ReaderHasImage(ReaderOf(s)); },
    JPEG_Deliver,
    [](const ImageStream *s, int32_t *pass, int32_t *lastRow, int32_t *firstPass) {
        return IMGSTREAM_Counters(ReaderOf(s)->state, pass, lastRow, firstPass);
    },
    [](ImageStream *s) { return JPEG_ReaderEnd(ReaderOf(s)); },
    [](ImageStream *s) { return JPEG_ReaderStop(ReaderOf(s)); },
    [](ImageStream *s) { JPEG_ReaderFree(ReaderOf(s)); },
    JPEG_ShowProgress,
};

}  // namespace

Stream *JPEG_New(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    auto *s = static_cast<JpegStream *>(MEM_Alloc(sizeof(JpegStream)));
    if (s) {
        s->base.stream.streamClass = &kJpegClass;
        s->base.request = request;
        s->base.window = window;
        s->base.codec = &kJpegCodec;
        const JpegOptions options = {PAL_DisplayDepth(), IMGSTREAM_Report};
        if (JPEG_ReaderStart(&s->reader, &options) == 0)
            return &s->base.stream;
        MEM_Free(s);
    }
    IMGSTREAM_Refuse(request);
    return nullptr;
}

int JPEG_RegisterStream()
{
    return FMT_SetConverter("JPEG_New", JPEG_New);
}
