// A document's text pool and its character-set routines.
//
// All text of a document (text runs, anchor addresses, names, ALT texts,
// form values) lives in one growable buffer.  Elements keep byte offsets
// and lengths into it, never pointers, because the buffer moves when it
// grows.  Texts in the pool are not terminated; the byte after the used
// part is always 0, since growth keeps one byte free.
//
// Everything that depends on the character set goes through the pool's
// CharsetOps table.  There is one table, for single-byte text, whatever the
// pool's charset name.  Its draw, measure and width slots need a device
// context: they forward to routines the Windows side registers
// (TEXT_SetDeviceRoutines), so this module itself needs no Win32.
#pragma once

#include <cstddef>
#include <cstdint>

struct FontEntry;  // a cached font (style sheet and fonts)
struct LineState;  // layout's working state

constexpr int32_t TEXT_POOL_FIRST_SIZE = 8192;  // first capacity and fallback growth step
constexpr size_t TEXT_CHARSET_NAME_MAX = 32;    // characters of the charset name

// A rectangle of four signed 32-bit values, laid out as the Win32 RECT.
struct DocRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// A width and height, laid out as the Win32 SIZE.
struct TextSize {
    int32_t cx;
    int32_t cy;
};

struct CharsetOps;

struct TextPool {
    char *data;          // zero-filled beyond the used part
    int32_t capacity;    // bytes allocated
    int32_t length;      // bytes used: where the next text goes
    char charsetName[TEXT_CHARSET_NAME_MAX + 1];  // "" when none was given
    const CharsetOps *ops;
    int32_t shared;      // 1 in a copy made by TEXT_PoolShare: it never frees or grows the buffer
};

// The character-set routines.  A run is `count` bytes at `offset`;
// runs are cut to the used part of the pool, and a run outside it is empty.
struct CharsetOps {
    // Length of a NUL-terminated text (0 for NULL).
    int (*length)(const TextPool *pool, const char *text);
    // Draws the run at x, y (ExtTextOutA semantics: output options, clip
    // rectangle or NULL, no spacing array).  The font is already selected;
    // `font` is not used.  Returns 0.
    int (*draw)(const TextPool *pool, const FontEntry *font, int32_t offset, int32_t count,
                void *dc, int32_t x, int32_t y, const DocRect *clip, uint32_t options);
    // Copies at most `count` bytes of the run into `destination`, whose
    // whole buffer is `size` bytes; stops at a NUL in the run and always
    // terminates.  Returns the bytes copied (0 when size is 0).
    int (*copy)(const TextPool *pool, char *destination, size_t size, int32_t offset,
                int32_t count);
    // Appends `count` bytes of `text` (count <= 0: its whole length),
    // growing the pool when needed.  Returns the count, or 0 when nothing
    // was stored (the pool could not grow; the length is then unchanged).
    int (*append)(TextPool *pool, const char *text, int count);
    // Selects the entry's font into the layout state's device context,
    // records the font's external leading as the line's leading when none
    // is recorded yet, and measures the run into *size.  Returns 0.
    int (*measure)(const TextPool *pool, FontEntry *font, LineState *state, int32_t offset,
                   int32_t count, TextSize *size);
    // Selects the entry's font into the device context that is the first
    // field of `dcRecord` and returns the run's width in pixels.
    int (*width)(const TextPool *pool, FontEntry *font, void *dcRecord, int32_t offset,
                 int32_t count);
    // 1 when the byte at the offset is a blank (0x20 only), else 0.
    int (*isSpace)(const TextPool *pool, int32_t offset);
    // strncmp of `text` against the run over `count` bytes; the run ends at
    // the end of the pool's used part.
    int (*compare)(const TextPool *pool, const char *text, int32_t offset, int32_t count);
    // Like measure, for a run that may not fit: the number of its leading
    // bytes whose extent is at most maxWidth (0 .. count, 0 for a negative
    // width), with their size in *size (the height even when none fit).
    // One measuring call per line, however long the run.
    int32_t (*fit)(const TextPool *pool, FontEntry *font, LineState *state, int32_t offset,
                   int32_t count, int32_t maxWidth, TextSize *size);
};

// The single-byte table every pool uses.
const CharsetOps *TEXT_SingleByteOps();

// What the draw, measure and width slots call with the run's address.
// A routine left NULL draws nothing, measures 0 by 0 and gives width 0.
struct TextDeviceRoutines {
    int (*drawText)(void *dc, int32_t x, int32_t y, const DocRect *clip, uint32_t options,
                    const char *text, int32_t count);
    int (*measureText)(FontEntry *font, LineState *state, const char *text, int32_t count,
                       TextSize *size);
    int (*textWidth)(FontEntry *font, void *dcRecord, const char *text, int32_t count);
    // The fit slot's device side (same results).  NULL: found with
    // measureText by halving.
    int32_t (*fitText)(FontEntry *font, LineState *state, const char *text, int32_t count,
                       int32_t maxWidth, TextSize *size);
};

// Copies the routines; NULL clears them.
void TEXT_SetDeviceRoutines(const TextDeviceRoutines *routines);
const TextDeviceRoutines *TEXT_GetDeviceRoutines();  // never NULL

// Windows build only (charset_gdi.cpp): installs the ExtTextOutA drawing
// routine, keeping the other two.
void TEXT_InstallGdiDraw();

// A zero-filled buffer of TEXT_POOL_FIRST_SIZE bytes, length 0, the
// single-byte table, the charset name (at most 32 characters; NULL: empty).
// 0, or -1 for a NULL pool or when memory runs out (the pool is then empty).
int TEXT_PoolInit(TextPool *pool, const char *charsetName);
// Releases the buffer (a shared copy only forgets it); capacity and length 0.
void TEXT_PoolFree(TextPool *pool);
// Makes `copy` use the same buffer, read-only: appends to the copy fail and
// freeing it leaves the buffer to the pool it came from.
void TEXT_PoolShare(const TextPool *pool, TextPool *copy);
// Appends at most `count` bytes of the run to the NUL-terminated text in
// `destination` (a buffer of `size` bytes), stopping at a NUL in the run,
// never writing past the buffer and always terminating.  Returns the bytes
// appended, or -1 for a NULL destination or a size of 0.
int TEXT_PoolCopy(char *destination, size_t size, const TextPool *pool, int32_t offset,
                  int32_t count);
// Address of the byte at the offset (0 .. length), valid until the pool
// next grows; NULL outside that range or for an empty pool.
char *TEXT_PoolAddress(const TextPool *pool, int32_t offset);
int32_t TEXT_PoolLength(const TextPool *pool);  // 0 for NULL
// 1 when length + n is below the capacity, so one byte stays free after n more.
int TEXT_PoolHasRoom(const TextPool *pool, int32_t n);
// Makes room for n more bytes (and the free byte after them): capacity x 3/2,
// or more when n needs it; when that cannot be had, the used length plus the
// smallest multiple of 8192 above n.  New room is zeroed.  0, or -1 (the
// pool unchanged) when memory runs out, the size would pass 2^31 - 1, n is
// negative or the pool is a shared copy.
int TEXT_PoolGrow(TextPool *pool, int32_t n);
