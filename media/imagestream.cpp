// The common body of the progressive image streams.
#include "media/imagestream.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "media/dib.h"
#include "media/image.h"

namespace {

// Drives a progressive image stream through its codec table: blocks go to the decoder, the bits go
// to the cache in a single hand-off, and new rows are painted. Blocks may arrive until either
// IMGSTREAM_Free or IMGSTREAM_Abort ends the load; both destroy the stream. HandOff sets s->entry,
// and until then nothing is shown. The painter is one global shared by the streams.
void (*g_paintRows)(ImageInfo *entry);

ImageStream *Of(Stream *stream)
{
    return reinterpret_cast<ImageStream *>(stream);
}

void HandOff(ImageStream *s)
{
    if (s->handOffTried || !s->codec->hasImage(s))
        return;
    // Marked before the call and kept after a refusal, so later blocks do not offer the bits
    // again; entry then stays null and IMGSTREAM_Free reports IMG_FAILED.
    s->handOffTried = 1;
    s->entry = s->codec->handOff(s);
}

// The entry of the request is told how the load ended without rows.
void Fail(ImageStream *s, uint32_t kind)
{
    // Width 0 makes the cache read the height as the failure kind, so 4 here means
    // IMG_NEEDS_FETCH, not four rows. It also frees bits the entry had already taken.
    IMG_SetDecodedImage(s->request, nullptr, 0, static_cast<int32_t>(kind), nullptr, -1, 0);
    s->entry = nullptr;
}

void Destroy(ImageStream *s)
{
    // The decoder lives inside or behind the record, so it must be released first.
    s->codec->free(s);
    MEM_Free(s);
}

}  // namespace

void IMGSTREAM_ShowProgress(ImageStream *s)
{
    HandOff(s);
    int32_t pass = 0, lastRow = 0, firstPass = 0;
    if (s->entry && s->codec->counters(s, &pass, &lastRow, &firstPass))
        IMG_ShowProgress(s->window, s->entry, pass, lastRow, firstPass);
}

void IMGSTREAM_Free(Stream *stream)
{
    ImageStream *s = Of(stream);
    if (s->codec->end(s)) {
        if (g_prefs.progressiveImages) {
            s->codec->showProgress(s);
        } else {
            HandOff(s);
            int32_t pass = 0, lastRow = 0, firstPass = 0;
            if (s->entry && s->codec->counters(s, &pass, &lastRow, &firstPass)) {
                // The hand-off zeroed these counters, so they are filled in after it; nothing is
                // painted on this path.
                s->entry->pass = pass;
                s->entry->rowsReady = lastRow;
                s->entry->firstPass = firstPass;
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

void IMGSTREAM_Abort(Stream *stream, int code)
{
    ImageStream *s = Of(stream);
    const int shown = s->codec->stop(s);
    // Without rows shown or an entry, a user's stop falls to the other branch and becomes
    // IMG_NEEDS_FETCH. When rows are kept, flags of 0x100 become 0x300.
    if (g_prefs.progressiveImages && code == FMT_ABORT_BY_USER && shown && s->entry) {
        // The rows received stay on screen; the entry needs data again.
        s->entry->flags = (s->entry->flags & IMG_FETCHING) | IMG_PARTIAL;
    } else {
        Fail(s, code == FMT_ABORT_BY_USER ? IMG_NEEDS_FETCH : IMG_FAILED);
    }
    Destroy(s);
}

int IMGSTREAM_PutBlock(Stream *stream, const char *bytes, int length)
{
    ImageStream *s = Of(stream);
    const int result = s->codec->write(s, bytes, length);
    // Runs even if the write failed, so rows decoded before the error can still appear.
    if (g_prefs.progressiveImages)
        s->codec->showProgress(s);
    return result;
}

int IMGSTREAM_PutCharacter(Stream *stream, int byte)
{
    const char c = static_cast<char>(byte);
    return IMGSTREAM_PutBlock(stream, &c, 1);
}

int IMGSTREAM_PutString(Stream *stream, const char *text)
{
    int (*putBlock)(Stream *, const char *, int) = stream->streamClass->putBlock;
    size_t n = text ? std::strlen(text) : 0;
    int result = 1;
    // The body runs once even for null or empty text, giving a block of length 0. A text of
    // 3,000,000,000 bytes goes as 2,147,483,647 and then 852,516,353, unless the first piece
    // returns 0.
    do {
        const int piece = static_cast<int>(std::min(n, static_cast<size_t>(INT32_MAX)));
        result = putBlock(stream, text, piece);
        if (text)
            text += piece;
        n -= static_cast<size_t>(piece);
    } while (result && n > 0);
    return result;
}

void IMG_SetRowsPainter(void (*paint)(ImageInfo *entry))
{
    g_paintRows = paint;
}

void IMG_ShowProgress(BrowserWindow *window, ImageInfo *entry, int32_t pass, int32_t lastRow,
                      int firstPass)
{
    if (!entry)
        return;
    // With no row ready the counters and header stay as they were, but the painter is still
    // called.
    if (lastRow >= 1) {
        entry->pass = pass;
        entry->rowsReady = lastRow;
        entry->firstPass = firstPass;
        DIB_PrepareImage(window, entry);
    }
    if (g_paintRows)
        g_paintRows(entry);
    // Updated after painting, so the painter can still compare rowsShown with rowsReady to find
    // the new rows.
    entry->rowsShown = entry->rowsReady;
    entry->passShown = entry->pass;
}

void IMGSTREAM_Refuse(Request *request)
{
    IMG_SetDecodedImage(request, nullptr, 0, static_cast<int32_t>(IMG_NEEDS_FETCH), nullptr, -1, 0);
}

void IMGSTREAM_Report(int textId)
{
    ERR_Report(nullptr, textId, nullptr, nullptr);
}
