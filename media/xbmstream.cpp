// The "XBM" stream: an inline X bitmap collected whole, then parsed and
// handed to the image cache.
#include "media/xbmstream.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/status.h"
#include "media/dibheader.h"
#include "media/image.h"
#include "media/imagestream.h"
#include "media/xbm.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

struct XbmStream {
    Stream stream;
    Request *request;
    BrowserWindow *window;
    XbmCollector collector;
    int lengthKnown;  // the progress meter follows the bytes held
};

// "-grab": where the dumps go (empty: nowhere), and the next dump's number.
char g_grabDirectory[MAX_PATH];
int g_grabCount;

void XBM_Free(Stream *stream);
void XBM_Abort(Stream *stream, int code);
int XBM_PutCharacter(Stream *stream, int byte);
int XBM_PutString(Stream *stream, const char *text);
int XBM_Write(Stream *stream, const char *bytes, int length);

const StreamClass kXbmClass = {
    "XBM",
    "Receiving inline XBM image: %s",
    "Receiving inline XBM image (%s): %s",
    nullptr,
    XBM_Free,
    XBM_Abort,
    XBM_PutCharacter,
    XBM_PutString,
    XBM_Write,
};

// Writes the text to imgN.xbm and names it in images.txt; a file that
// cannot be opened is skipped.
void Grab(const char *text, size_t length)
{
    char path[MAX_PATH + 32];
    std::snprintf(path, sizeof path, "%s\\img%d.xbm", g_grabDirectory, g_grabCount);
    if (FILE *file = std::fopen(path, "wb")) {
        std::fwrite(text, 1, length, file);
        std::fclose(file);
    }
    std::snprintf(path, sizeof path, "%s\\images.txt", g_grabDirectory);
    if (FILE *index = std::fopen(path, "w+")) {
        std::fprintf(index, "img%d.xbm\n", g_grabCount);
        std::fclose(index);
    }
    g_grabCount++;
}

void Destroy(XbmStream *s)
{
    XBM_CollectorFree(&s->collector);
    MEM_Free(s);
}

void XBM_Free(Stream *stream)
{
    auto *s = reinterpret_cast<XbmStream *>(stream);
    const char *text = XBM_CollectorText(&s->collector);
    if (!text) {
        // Memory ran out while the body arrived: worth another fetch.
        IMG_SetDecodedImage(s->request, nullptr, 0, static_cast<int32_t>(IMG_NEEDS_FETCH),
                            nullptr, -1, 0);
    } else {
        if (g_grabDirectory[0])
            Grab(text, s->collector.held);
        int32_t width = 0, height = 0;
        int failure = 0;
        unsigned char *bits = XBM_Parse(text, &width, &height, &failure);
        if (failure == XBM_TOO_LARGE)
            IMGSTREAM_Report(XBM_TEXT_TOO_LARGE);
        else if (failure == XBM_NO_MEMORY)
            IMGSTREAM_Report(XBM_TEXT_NO_MEMORY);
        // A failed parse hands width 0: the entry is a broken image.
        ImageInfo *entry = IMG_SetDecodedImage(s->request, bits, width,
                                               bits ? height : int32_t(IMG_FAILED), nullptr, -1,
                                               IMG_ONE_BIT);
        if (!entry) {
            DIB_FreeBits(bits);  // refused: still ours
        } else if (g_prefs.progressiveImages) {
            // The fetch repaints boxes only when progressive display is
            // off; otherwise the display step draws the whole bitmap now.
            IMG_ShowProgress(s->window, entry, 0, height, 0);
        } else {
            entry->rowsReady = height;
        }
    }
    Destroy(s);
}

void XBM_Abort(Stream *stream, int code)
{
    auto *s = reinterpret_cast<XbmStream *>(stream);
    const uint32_t kind = code == FMT_ABORT_BY_USER ? IMG_NEEDS_FETCH : IMG_FAILED;
    IMG_SetDecodedImage(s->request, nullptr, 0, static_cast<int32_t>(kind), nullptr, -1, 0);
    Destroy(s);
}

int XBM_Write(Stream *stream, const char *bytes, int length)
{
    auto *s = reinterpret_cast<XbmStream *>(stream);
    const int result =
        XBM_CollectorWrite(&s->collector, bytes, bytes && length > 0 ? size_t(length) : 0);
    if (s->lengthKnown)
        PROG_SetPosition(s->window, s->collector.held > 0x7FFFFFFF ? 0x7FFFFFFF
                                                                  : int(s->collector.held));
    return result;
}

int XBM_PutCharacter(Stream *stream, int byte)
{
    const char c = static_cast<char>(byte);
    return XBM_Write(stream, &c, 1);
}

int XBM_PutString(Stream *stream, const char *text)
{
    return IMGSTREAM_PutString(stream, text);
}

}  // namespace

Stream *XBM_New(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    auto *s = static_cast<XbmStream *>(MEM_Alloc(sizeof(XbmStream)));
    if (!s)
        return nullptr;
    s->stream.streamClass = &kXbmClass;
    s->request = request;
    s->window = window;
    const int32_t length = request && request->contentLength > 0 ? request->contentLength : 0;
    if (length > 0) {
        s->lengthKnown = 1;
        PROG_SetRange(window, 0, 100, length);
    }
    // Without a first buffer the bytes are only counted, and the image ends
    // needing another fetch.
    XBM_CollectorStart(&s->collector, size_t(length));
    return &s->stream;
}

int XBM_RegisterStream()
{
    return FMT_SetConverter("XBM_New", XBM_New);
}

void XBM_SetGrabDirectory(const char *directory)
{
    g_grabDirectory[0] = '\0';
    if (directory)
        std::snprintf(g_grabDirectory, sizeof g_grabDirectory, "%s", directory);
    g_grabCount = 0;
}
