// The image cache's record: one ImageInfo per image URL, shared by every
// document and window that shows the picture.
//
// Ownership of pixel data: a decoder owns the bits it allocates until the
// cache accepts them (IMG_SetDecodedImage returns the entry); from then on
// the entry owns bits and palette, and the decoder may go on writing rows
// into the same bits until its stream ends.  A decoder whose hand-off was
// refused (NULL) still owns and frees its bits.  GIF, JPEG and XBM follow
// this one rule.
//
// Pure: the platform handles are only named here.
#pragma once

#include <cstdint>

struct Document;
struct List;
struct Request;
struct tagBITMAPINFO;  // BITMAPINFO
struct HPALETTE__;     // HPALETTE

// Entry state flags; no other bits are set.
constexpr uint32_t IMG_FAILED = 0x1;           // broken-image placeholder
constexpr uint32_t IMG_NEEDS_FETCH = 0x4;      // no data yet
constexpr uint32_t IMG_PROGRAM_PALETTE = 0x8;  // the header indexes the program palette
constexpr uint32_t IMG_ONE_BIT = 0x10;         // 1 bit per pixel (XBM)
constexpr uint32_t IMG_DISPLAY_READY = 0x20;   // pixels in the display's format (JPEG)
constexpr uint32_t IMG_FETCHING = 0x100;       // a fetch of this entry runs
constexpr uint32_t IMG_PARTIAL = 0x200;        // stopped part-way; the rows received show

// Painting draws the pixels only when none of these is set.
constexpr uint32_t IMG_NOT_DRAWABLE = 0x7;

// Longest URL an entry keeps.  A longer URL gets no entry and is never
// fetched.
constexpr int IMG_MAX_URL = 1024;

struct ImageInfo {
    int32_t referenceCount;  // 0: may be evicted
    int32_t width, height;   // 0 when unknown or failed
    uint32_t flags;          // IMG_*
    char url[IMG_MAX_URL + 1];

    // Progressive display: rows from the top through rowsReady hold data to
    // show in the current pass.
    int32_t rowsReady;
    int32_t rowsShown;
    int32_t pass;
    int32_t passShown;
    int32_t firstPass;

    List *users;                 // of ImageUser, made on the first user
    HPALETTE__ *palette;         // the image's own (GIF); owned
    tagBITMAPINFO *header;       // display header (DIB_PrepareImage); owned
    unsigned char *bits;         // bottom-up rows padded to 4 bytes; owned
    int32_t transparent;         // palette index drawn as transparent, -1 none
};

// One element that shows an entry.
struct ImageUser {
    Document *document;  // may be NULL
    int32_t element;
};
