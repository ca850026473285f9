// The common body of the progressive image streams (GIF, JPEG): a decoder
// fed as bytes arrive, its bits handed to the image cache once, rows shown
// as they complete, and how the load ended told to the cache entry.  Each
// format gives a table of its decoder's routines.
#pragma once

#include <cstdint>

#include "net/stream.h"

struct BrowserWindow;
struct ImageInfo;
struct Request;
struct ImageStream;

struct ImageCodec {
    int (*write)(ImageStream *s, const char *data, int length);
    // 1 once the size is known and the bits exist.
    int (*hasImage)(const ImageStream *s);
    // Gives the bits to the cache: the entry, or NULL when it refused them
    // (they stay the decoder's).
    ImageInfo *(*handOff)(ImageStream *s);  // GIF_Deliver, JPEG_Deliver
    // The decoder's progressive counters; 0 when there is no decoder.
    int (*counters)(const ImageStream *s, int32_t *pass, int32_t *lastRow, int32_t *firstPass);
    int (*end)(ImageStream *s);   // 1 when the image decoded
    int (*stop)(ImageStream *s);  // 1 when rows had been shown
    void (*free)(ImageStream *s); // the decoder, and bits never handed off
    // The progressive display step after each block (GIF_ShowProgress,
    // JPEG_ShowProgress): IMGSTREAM_ShowProgress.
    void (*showProgress)(ImageStream *s);
};

// The first member of each format's stream record.
struct ImageStream {
    Stream stream;
    Request *request;
    BrowserWindow *window;
    const ImageCodec *codec;
    ImageInfo *entry;  // the cache entry once it took the bits
    int handOffTried;  // the hand-off is made once per stream
};

// The stream class routines of every progressive image stream, behind
// each format's own entries (GIF_Free, JPEG_Write...).
void IMGSTREAM_Free(Stream *stream);
void IMGSTREAM_Abort(Stream *stream, int code);
int IMGSTREAM_PutCharacter(Stream *stream, int byte);
int IMGSTREAM_PutBlock(Stream *stream, const char *bytes, int length);
// The progressive display step (GIF_ShowProgress, JPEG_ShowProgress): the
// bits handed to the cache once they exist, and the rows decoded since the
// last call shown.
void IMGSTREAM_ShowProgress(ImageStream *s);

// Every image stream's put string (GIF, JPEG and XBM): the text's bytes up
// to its terminator, through the stream class's own put block in pieces it
// takes (at most INT32_MAX bytes).  NULL is an empty block.
int IMGSTREAM_PutString(Stream *stream, const char *text);

// The progressive counters of a decoder record (GifDecoder, JpegDecoder):
// 0 when there is none.
template <typename Decoder>
int IMGSTREAM_Counters(const Decoder *d, int32_t *pass, int32_t *lastRow, int32_t *firstPass)
{
    if (!d)
        return 0;
    *pass = d->pass;
    *lastRow = d->lastRow;
    *firstPass = d->firstPass;
    return 1;
}

// The progressive display step, after a block of an image stream and at its
// end: the decoder's counters go to the entry (once it has rows), its
// display header is rebuilt, the rows painter draws the new rows in every
// window that shows the entry, and the rows count as shown.
void IMG_ShowProgress(BrowserWindow *window, ImageInfo *entry, int32_t pass, int32_t lastRow,
                      int firstPass);
// Who draws an entry's new rows wherever it is shown (the page loader above
// this layer); NULL: nobody.
void IMG_SetRowsPainter(void (*paint)(ImageInfo *entry));

// A stream that could not be made: the entry needs another fetch.
void IMGSTREAM_Refuse(Request *request);
// The decoders' reports of an image that cannot be had (too large, or
// memory ran out), made without a window.
void IMGSTREAM_Report(int textId);
