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
// fetched.  Entries are keyed by the URL without its fragment (up to the
// first "#"): "a.gif" and "a.gif#b" are one picture, fetched once.
constexpr int IMG_MAX_URL = 1024;

struct ImageInfo {
    int32_t referenceCount;  // 0: may be evicted
    int32_t width, height;   // 0 when unknown or failed
    uint32_t flags;          // IMG_*
    char url[IMG_MAX_URL + 1];  // without a fragment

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

// ---- The cache (pure) ---------------------------------------------------------

// What the cache calls outside itself.  Every routine may be NULL.
struct ImageCacheHooks {
    // IMG_FreeImageData: palette, bits and display header of an entry.
    // NULL: bits (DIB_FreeBits) and header (MEM_Free) are freed, the palette
    // only forgotten.
    void (*freeImageData)(ImageInfo *entry);
    // "Image Caching"/"Number".  NULL: 50.
    int (*capacity)();
};

// Copies the routines; NULL clears them.
void IMG_SetCacheHooks(const ImageCacheHooks *hooks);

// The entry of the URL (exact bytes, its fragment dropped), made needing a
// fetch with the hints as its size when missing; a found entry of width 0
// takes both hints when both are non-zero.  With element 0 or more,
// {document, element} becomes a user.  Every call takes one reference.
// NULL for a NULL or empty URL, one longer than IMG_MAX_URL without its
// fragment, or when memory runs out (nothing held then).
ImageInfo *IMG_GetEntry(const char *url, int32_t width, int32_t height, Document *document,
                        int32_t element);
// Adds a new entry under its URL; when the cache holds "Image
// Caching"/"Number" entries or more, the oldest one nothing holds is freed
// first (one per insertion).  0, or -1 when memory runs out.
int IMG_InsertEntry(ImageInfo *entry);
// An entry's users, data and record; the caller has taken it out of the
// cache (or never put it in).
void IMG_FreeEntry(ImageInfo *entry);
// The entry back to needing a fetch: data freed, size 0, flags exactly
// IMG_NEEDS_FETCH.
void IMG_ResetEntry(ImageInfo *entry);
// The cached entry of the URL (its fragment dropped), or NULL; takes no
// reference.
ImageInfo *IMG_FindEntry(const char *url);
// The user goes in front of the entry's users: 0, or -1 when memory fails.
int IMG_AddUser(ImageInfo *entry, Document *document, int32_t element);
// Removes the first user with exactly that pair and its reference: 0, or
// -1 (count unchanged) when there is none.
int IMG_RemoveUser(ImageInfo *entry, Document *document, int32_t element);
// Drops one reference (the document background's).
void IMG_Release(ImageInfo *entry);

// The decoders' hand-off, for the entry of the request's requested URL.
// Success (width and height above 0): the entry's old data is freed and it
// takes bits and palette, with its flags exactly `flags` (GIF 0, JPEG
// IMG_DISPLAY_READY, XBM IMG_ONE_BIT) and its progressive counters at 0;
// returns the entry.  Failure (width 0: the height is the kind, IMG_NEEDS_FETCH
// for a stopped load or a decoder that could not be made, anything else
// IMG_FAILED; or a height of 0): the entry loses its data and gets that
// kind, and NULL is returned.  NULL also when no entry has the URL.  Bits
// and palette stay the caller's whenever NULL is returned.  A fetch under
// way keeps its IMG_FETCHING mark through the hand-off.
ImageInfo *IMG_SetDecodedImage(Request *request, unsigned char *bits, int32_t width,
                               int32_t height, HPALETTE__ *palette, int32_t transparent,
                               uint32_t flags);

// 1 when the entry needs data: IMG_NEEDS_FETCH or IMG_PARTIAL.
int IMG_NeedsData(const ImageInfo *entry);

// Entries in insertion order: the count, and the entry at an index (NULL
// outside 0 .. count-1).
int IMG_CacheCount();
ImageInfo *IMG_CacheEntryAt(int index);
// Calls `visit` with every entry in insertion order.
void IMG_ForEachEntry(void (*visit)(ImageInfo *entry));

// At exit: every entry (users, data, record) and the table.
void IMG_FreeCache();
