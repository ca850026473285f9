// The "JPEG" stream: an inline JPEG image decoded as its bytes arrive and
// handed to the image cache in the display's format.
#include "media/jpegstream.h"

#include <windows.h>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "media/dib.h"
#include "media/image.h"
#include "media/image_load.h"
#include "media/jpeg.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

struct JpegStream {
    Stream stream;
    Request *request;
    BrowserWindow *window;
    JpegReader reader;
    ImageInfo *entry;  // the cache entry once it took the bits
    int handOffTried;  // the hand-off is made once per stream
};

void Free(Stream *stream);
void Abort(Stream *stream, int code);
int PutCharacter(Stream *stream, int byte);
int PutString(Stream *stream, const char *text);
int PutBlock(Stream *stream, const char *bytes, int length);

const StreamClass kJpegClass = {
    "JPEG",
    "Receiving inline JPEG image: %s",
    "Receiving inline JPEG image (%s): %s",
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

// Gives the cache the bits once they exist; the entry keeps them and the
// decoder goes on writing rows into them.
void HandOff(JpegStream *s)
{
    if (s->handOffTried || !JPEG_ReaderHasImage(&s->reader))
        return;
    s->handOffTried = 1;
    const JpegDecoder *d = s->reader.state;
    ImageInfo *entry = IMG_SetDecodedImage(s->request, d->bits, d->width, d->height, nullptr, -1,
                                           IMG_DISPLAY_READY);
    if (!entry)
        return;  // no entry for the URL: the bits stay the decoder's
    JPEG_ReaderHandedOff(&s->reader, entry);
    s->entry = entry;
}

void ShowProgress(JpegStream *s)
{
    HandOff(s);
    const JpegDecoder *d = s->reader.state;
    if (s->entry && d)
        IMG_ShowProgress(s->window, s->entry, d->pass, d->lastRow, d->firstPass);
}

// The entry of the request is told how the load ended without an image.
void Fail(JpegStream *s, uint32_t kind)
{
    IMG_SetDecodedImage(s->request, nullptr, 0, static_cast<int32_t>(kind), nullptr, -1, 0);
    s->entry = nullptr;
}

void Destroy(JpegStream *s)
{
    JPEG_ReaderFree(&s->reader);
    MEM_Free(s);
}

void Free(Stream *stream)
{
    auto *s = reinterpret_cast<JpegStream *>(stream);
    if (JPEG_ReaderEnd(&s->reader)) {
        const JpegDecoder *d = s->reader.state;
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
        // Rows the cache took before a failure are its own to free.
        Fail(s, IMG_FAILED);
    }
    Destroy(s);
}

void Abort(Stream *stream, int code)
{
    auto *s = reinterpret_cast<JpegStream *>(stream);
    const int shown = JPEG_ReaderStop(&s->reader);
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
    auto *s = reinterpret_cast<JpegStream *>(stream);
    const int result = JPEG_ReaderWrite(&s->reader, bytes, length);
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
    auto *s = reinterpret_cast<JpegStream *>(stream);
    const int result = JPEG_ReaderPutString(&s->reader, text);
    if (g_prefs.progressiveImages)
        ShowProgress(s);
    return result;
}

}  // namespace

Stream *JPEG_New(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    auto *s = static_cast<JpegStream *>(MEM_Alloc(sizeof(JpegStream)));
    if (s) {
        s->stream.streamClass = &kJpegClass;
        s->request = request;
        s->window = window;
        const JpegOptions options = {PAL_DisplayDepth(), ReportNoImageMemory};
        if (JPEG_ReaderStart(&s->reader, &options) == 0)
            return &s->stream;
        MEM_Free(s);
    }
    IMG_SetDecodedImage(request, nullptr, 0, static_cast<int32_t>(IMG_NEEDS_FETCH), nullptr, -1, 0);
    return nullptr;
}

int JPEG_RegisterStream()
{
    return FMT_SetConverter("JPEG_New", JPEG_New);
}
