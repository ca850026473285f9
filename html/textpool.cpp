/*
 * Stores text in a growable byte buffer addressed by offset, and reads it back through a table of
 * single-byte routines. TEXT_PoolInit ties a pool to that table and must come first; appends then
 * check for room, grow the buffer if needed and copy. Reading routines cut the requested run to
 * the used part before touching bytes. Drawing and measuring pass the cut run on to device
 * routines, which one file-wide table holds for all pools.
 */
#include "html/textpool.h"

#include <climits>
#include <cstring>

#include "core/mem.h"

namespace {

// Starts out all null, so until routines are registered drawing does nothing and sizes and widths
// come out as 0.
TextDeviceRoutines g_device;

// Cuts the run to the used part of the pool; false when nothing is left.
bool ClipRun(const TextPool *pool, int32_t offset, int32_t count, const char **run,
             int32_t *available)
{
    // Failing here leaves *run and *available unwritten, so callers must not read them after false
    // unless they set them beforehand.
    if (!pool || !pool->data || offset < 0 || offset > pool->length || count <= 0)
        return false;
    // An offset equal to the length passes the check above and leaves 0 here. With length 10,
    // offset 7 and count 5, 3 bytes remain.
    int32_t left = pool->length - offset;
    *available = count < left ? count : left;
    *run = pool->data + offset;
    return *available > 0;
}

int SbLength(const TextPool *, const char *text)
{
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

int SbDraw(const TextPool *pool, const FontEntry *, int32_t offset, int32_t count, void *dc,
           int32_t x, int32_t y, const DocRect *clip, uint32_t options)
{
    const char *run;
    int32_t n;
    if (g_device.drawText && ClipRun(pool, offset, count, &run, &n))
        g_device.drawText(dc, x, y, clip, options, run, n);
    return 0;
}

int SbCopy(const TextPool *pool, char *destination, size_t size, int32_t offset, int32_t count)
{
    if (!destination || size == 0)
        return 0;
    // Emptying the destination first turns the appending TEXT_PoolCopy into a plain copy.
    destination[0] = '\0';
    return TEXT_PoolCopy(destination, size, pool, offset, count);
}

int SbAppend(TextPool *pool, const char *text, int count)
{
    if (!pool || !text || pool->shared)
        return 0;
    // A positive count is taken as given, so the text must really hold that many bytes; a NUL
    // among them is stored like any other byte.
    if (count <= 0)
        count = SbLength(pool, text);
    if (count <= 0)
        return 0;
    // Growing can move the buffer, so the text must not lie inside this pool.
    if (!TEXT_PoolHasRoom(pool, count) && TEXT_PoolGrow(pool, count) < 0)
        return 0;
    // No terminator is written: the room check keeps one byte free and growth has zeroed it.
    std::memcpy(pool->data + pool->length, text, static_cast<size_t>(count));
    pool->length += count;
    return count;
}

// The run for a device routine: empty when nothing of it is in the pool,
// so that the font is still selected and the size is 0 by 0.
void DeviceRun(const TextPool *pool, int32_t offset, int32_t count, const char **run,
               int32_t *n)
{
    if (!ClipRun(pool, offset, count, run, n)) {
        *run = "";
        *n = 0;
    }
}

int SbMeasure(const TextPool *pool, FontEntry *font, LineState *state, int32_t offset,
              int32_t count, TextSize *size)
{
    TextSize measured = {0, 0};
    if (g_device.measureText) {
        const char *run;
        int32_t n;
        DeviceRun(pool, offset, count, &run, &n);
        g_device.measureText(font, state, run, n, &measured);
    }
    if (size)
        *size = measured;
    return 0;
}

int SbWidth(const TextPool *pool, FontEntry *font, void *dcRecord, int32_t offset, int32_t count)
{
    if (!g_device.textWidth)
        return 0;
    const char *run;
    int32_t n;
    DeviceRun(pool, offset, count, &run, &n);
    return g_device.textWidth(font, dcRecord, run, n);
}

int SbIsSpace(const TextPool *pool, int32_t offset)
{
    if (!pool || !pool->data || offset < 0 || offset >= pool->length)
        return 0;
    return static_cast<unsigned char>(pool->data[offset]) == 0x20 ? 1 : 0;
}

int SbCompare(const TextPool *pool, const char *text, int32_t offset, int32_t count)
{
    if (count <= 0)
        return 0;
    const unsigned char *a = reinterpret_cast<const unsigned char *>(text ? text : "");
    const char *run = nullptr;
    int32_t available = 0;
    // With 0 available the loop takes every run byte as 0 and does not touch the null pointer.
    if (!ClipRun(pool, offset, count, &run, &available))
        available = 0;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(run);
    for (int32_t i = 0; i < count; ++i) {
        unsigned char ca = a[i];
        // Beyond the run's end the byte counts as 0, so "abc" against a run "ab" gives 1 at the
        // third byte.
        unsigned char cb = i < available ? b[i] : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both ended together. With the test above, this also stops the loop at the text's own
        // NUL, before it reads further.
        if (ca == 0)
            return 0;
    }
    return 0;
}

int32_t SbFit(const TextPool *pool, FontEntry *font, LineState *state, int32_t offset,
              int32_t count, int32_t maxWidth, TextSize *size)
{
    const char *run;
    int32_t n;
    DeviceRun(pool, offset, count, &run, &n);
    TextSize measured = {0, 0};
    int32_t fits = 0;
    if (g_device.fitText) {
        fits = g_device.fitText(font, state, run, n, maxWidth, &measured);
        // The device's answer is held to 0 .. n, so callers can use it as a byte count within the
        // run.
        fits = fits < 0 ? 0 : (fits > n ? n : fits);
    } else if (g_device.measureText) {
        // Widths grow with the prefix: the longest prefix that fits, by halving.
        g_device.measureText(font, state, run, n, &measured);
        if (measured.cx > maxWidth) {
            // Kept from the full run, so the height is still reported when no byte fits.
            const int32_t height = measured.cy;
            int32_t low = 0, high = n;  // prefix `low` fits, `high` does not
            TextSize lowSize = {0, height};
            // With n 10 and 6 bytes fitting, mid goes 5 (fits), 7 (too wide), 6 (fits), and low
            // ends at 6.
            while (high - low > 1) {
                const int32_t mid = low + (high - low) / 2;
                TextSize s = {0, 0};
                g_device.measureText(font, state, run, mid, &s);
                if (s.cx <= maxWidth) {
                    low = mid;
                    lowSize = s;
                } else {
                    high = mid;
                }
            }
            fits = maxWidth < 0 ? 0 : low;
            measured = fits ? lowSize : TextSize{0, height};
        } else {
            fits = n;
        }
    }
    if (size)
        *size = measured;
    return fits;
}

// The entries are positional and must stay in the field order of CharsetOps.
const CharsetOps g_singleByte = {
    SbLength, SbDraw, SbCopy, SbAppend, SbMeasure, SbWidth, SbIsSpace, SbCompare, SbFit,
};

}  // namespace

const CharsetOps *TEXT_SingleByteOps()
{
    return &g_singleByte;
}

void TEXT_SetDeviceRoutines(const TextDeviceRoutines *routines)
{
    g_device = routines ? *routines : TextDeviceRoutines{};
}

// Points at the live table, so a later TEXT_SetDeviceRoutines shows through it.
const TextDeviceRoutines *TEXT_GetDeviceRoutines()
{
    return &g_device;
}

// Overwrites the whole pool without freeing, so a pool that still owns a buffer must go through
// TEXT_PoolFree first.
int TEXT_PoolInit(TextPool *pool, const char *charsetName)
{
    if (!pool)
        return -1;
    *pool = TextPool{};
    pool->ops = &g_singleByte;
    if (charsetName) {
        size_t n = std::strlen(charsetName);
        // The field has one byte more than this limit and was zeroed above, so a cut name stays
        // terminated.
        if (n > TEXT_CHARSET_NAME_MAX)
            n = TEXT_CHARSET_NAME_MAX;
        std::memcpy(pool->charsetName, charsetName, n);
    }
    pool->data = static_cast<char *>(MEM_Alloc(TEXT_POOL_FIRST_SIZE));
    if (!pool->data)
        return -1;
    pool->capacity = TEXT_POOL_FIRST_SIZE;
    return 0;
}

void TEXT_PoolFree(TextPool *pool)
{
    if (!pool)
        return;
    if (!pool->shared)
        MEM_FreeArea(pool->data);
    pool->data = nullptr;
    pool->capacity = 0;
    pool->length = 0;
}

// The copy is a snapshot of pointer and length: later appends to the source don't show in it, and
// it must not be used once the source has grown or been freed.
void TEXT_PoolShare(const TextPool *pool, TextPool *copy)
{
    if (!pool || !copy)
        return;
    *copy = *pool;
    copy->shared = 1;
}

int TEXT_PoolCopy(char *destination, size_t size, const TextPool *pool, int32_t offset,
                  int32_t count)
{
    if (!destination || size == 0)
        return -1;
    size_t used = 0;
    while (used < size && destination[used])
        ++used;
    if (used == size) {  // not terminated: make it so, add nothing
        destination[size - 1] = '\0';
        return 0;
    }
    const char *run;
    int32_t available;
    if (!ClipRun(pool, offset, count, &run, &available))
        return 0;
    // Cannot wrap, since used is below size here. A size of 8 holding "abc" leaves room for 4
    // bytes and the terminator.
    size_t room = size - 1 - used;
    size_t n = 0;
    while (n < room && n < static_cast<size_t>(available) && run[n]) {
        destination[used + n] = run[n];
        ++n;
    }
    destination[used + n] = '\0';
    return static_cast<int>(n);
}

char *TEXT_PoolAddress(const TextPool *pool, int32_t offset)
{
    // An offset equal to the length is allowed and gives the free byte after the text.
    if (!pool || !pool->data || offset < 0 || offset > pool->length)
        return nullptr;
    return pool->data + offset;
}

int32_t TEXT_PoolLength(const TextPool *pool)
{
    return pool ? pool->length : 0;
}

int TEXT_PoolHasRoom(const TextPool *pool, int32_t n)
{
    if (!pool)
        return 0;
    // Added in 64 bits so a large n cannot overflow. With capacity 8192 and length 8000, 191 more
    // bytes fit but 192 do not.
    return static_cast<int64_t>(pool->length) + n < pool->capacity ? 1 : 0;
}

int TEXT_PoolGrow(TextPool *pool, int32_t n)
{
    if (!pool || pool->shared || n < 0)
        return -1;
    // One byte beyond the new text stays free, so the used part is always
    // followed by a 0.
    const int64_t needed = static_cast<int64_t>(pool->length) + n + 1;
    if (needed > INT32_MAX)
        return -1;
    // From 8192 this asks for 12288. With length 8000 and n 5000, needed is 13001 and wins.
    int64_t wanted = static_cast<int64_t>(pool->capacity) * 3 / 2;
    if (wanted < needed)
        wanted = needed;
    if (wanted > INT32_MAX)
        wanted = INT32_MAX;
    char *data = static_cast<char *>(MEM_GrowArea(pool->data, static_cast<size_t>(wanted)));
    if (!data) {
        // A smaller request for large pools: at capacity 1000000, length 999900 and n 200 it asks
        // for 1008092 instead of 1500000. The multiple exceeds n, so the free byte is still
        // covered.
        wanted = (static_cast<int64_t>(n) / TEXT_POOL_FIRST_SIZE + 1) * TEXT_POOL_FIRST_SIZE +
                 pool->length;
        if (wanted > INT32_MAX)
            return -1;
        data = static_cast<char *>(MEM_GrowArea(pool->data, static_cast<size_t>(wanted)));
        if (!data)
            return -1;
    }
    // Clears from the used length rather than the old capacity, so everything after the text is 0
    // whatever the grown area held.
    std::memset(data + pool->length, 0, static_cast<size_t>(wanted - pool->length));
    // The fields change only after success, so a failed growth leaves the pool's own record as it
    // was.
    pool->data = data;
    pool->capacity = static_cast<int32_t>(wanted);
    return 0;
}
