/*
 * Keeps growing text and bytes in two kinds of storage, both taken from the MEM_ allocator. Chunk
 * appends reserve exact room through ChunkReserve and then copy; ByteBuffer appends go through
 * BUF_Grow, directly or by BufReserve, and always reserve one byte more for the closing NUL. Sizes
 * are ints, so sums are made in long long or checked by subtraction before anything is stored. The
 * URL and HTML encoders at the end are built on the same appends. Any append may move the storage,
 * so a pointer from BUF_Data holds only until the next one.
 */
#include "core/buffer.h"

#include "core/mem.h"

#include <climits>
#include <cstring>

namespace {

// Grows a chunk so that it holds at least `needed` characters.
int ChunkReserve(Chunk *chunk, long long needed)
{
    if (needed <= chunk->allocated)
        return 0;
    if (needed > INT_MAX)
        return -1;
    // A growby of zero or less counts as 1, so growth always makes progress. With growby 16 the
    // storage goes 0, 16, 32, 64; a request for 100 characters at 16 gets exactly 100, as doubling
    // would give only 32.
    long long step = chunk->growby > 0 ? chunk->growby : 1;
    long long wanted = chunk->allocated + (chunk->allocated > step ? chunk->allocated : step);
    if (wanted < needed)
        wanted = needed;
    if (wanted > INT_MAX)
        wanted = INT_MAX;
    // The result goes to its own pointer first, so that a failure does not lose the old storage.
    auto *grown = static_cast<char *>(MEM_Realloc(chunk->data, static_cast<size_t>(wanted)));
    if (!grown)
        return -1;
    chunk->data = grown;
    chunk->allocated = static_cast<int>(wanted);
    return 0;
}

// Room for `extra` more bytes plus the terminating NUL.
int BufReserve(ByteBuffer *buffer, size_t extra)
{
    // Compared by subtraction, since adding first could overflow; the 1 is the NUL's place. It
    // also keeps needed within INT_MAX, the most BUF_Grow can reach, so the loop below ends.
    if (extra > static_cast<size_t>(INT_MAX - 1 - buffer->length))
        return -1;
    long long needed = static_cast<long long>(buffer->length) + static_cast<long long>(extra) + 1;
    while (buffer->capacity < needed)
        if (BUF_Grow(buffer) < 0)
            return -1;
    return 0;
}

// Plain ASCII ranges, independent of the locale; bytes from 128 up are never safe and get escaped.
bool UrlSafe(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '*' || c == '-' || c == '.' || c == '@' || c == '_';
}

}  // namespace

// Sets only growby: size, allocated and data count on MEM_Alloc handing out zeroed memory.
Chunk *CHUNK_Create(int growby)
{
    auto *chunk = static_cast<Chunk *>(MEM_Alloc(sizeof(Chunk)));
    if (chunk)
        chunk->growby = growby;
    return chunk;
}

int CHUNK_PutChar(Chunk *chunk, char c)
{
    if (!chunk || ChunkReserve(chunk, static_cast<long long>(chunk->size) + 1) < 0)
        return -1;
    chunk->data[chunk->size++] = c;
    return 0;
}

// Call it last: characters put afterwards land behind the NUL, where a reader of C strings does
// not see them.
int CHUNK_Terminate(Chunk *chunk)
{
    return CHUNK_PutChar(chunk, '\0');
}

int CHUNK_PutString(Chunk *chunk, const char *text)
{
    if (!chunk)
        return -1;
    // No text is success, not failure. Like an empty text it allocates nothing, so data can still
    // be NULL afterwards.
    if (!text)
        return 0;
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT_MAX - chunk->size))
        return -1;
    if (length == 0)
        return 0;
    if (ChunkReserve(chunk, static_cast<long long>(chunk->size) + static_cast<long long>(length)) < 0)
        return -1;
    // The text must not lie in this chunk's own storage, which the reservation may just have
    // moved.
    std::memcpy(chunk->data + chunk->size, text, length);
    chunk->size += static_cast<int>(length);
    return 0;
}

void CHUNK_Clear(Chunk *chunk)
{
    if (!chunk)
        return;
    MEM_Free(chunk->data);
    chunk->data = nullptr;
    chunk->size = 0;
    chunk->allocated = 0;
}

void CHUNK_Free(Chunk *chunk)
{
    if (!chunk)
        return;
    MEM_Free(chunk->data);
    MEM_Free(chunk);
}

// Overwrites the fields without freeing anything, so a buffer already in use has to go through
// BUF_Release first.
int BUF_Init(ByteBuffer *buffer)
{
    if (!buffer)
        return -1;
    *buffer = ByteBuffer{};
    buffer->data = static_cast<char *>(MEM_Alloc(BUF_STEP));
    if (!buffer->data)
        return -1;
    buffer->capacity = BUF_STEP;
    return 0;
}

ByteBuffer *BUF_Create()
{
    auto *buffer = static_cast<ByteBuffer *>(MEM_Alloc(sizeof(ByteBuffer)));
    if (!buffer)
        return nullptr;
    if (BUF_Init(buffer) < 0) {
        MEM_Free(buffer);
        return nullptr;
    }
    return buffer;
}

char *BUF_Data(ByteBuffer *buffer)
{
    return buffer ? buffer->data : nullptr;
}

int BUF_Length(const ByteBuffer *buffer)
{
    return buffer ? buffer->length : 0;
}

int BUF_Grow(ByteBuffer *buffer)
{
    if (!buffer || buffer->capacity >= INT_MAX)
        return -1;
    long long old = buffer->capacity;
    // Capacities run 8192, 16384, 32768 and so on; after 1073741824 the doubled value would pass
    // INT_MAX and is cut to it, and the call after that fails.
    long long wanted = old + (old > BUF_STEP ? old : BUF_STEP);
    if (wanted > INT_MAX)
        wanted = INT_MAX;
    auto *grown = static_cast<char *>(MEM_Realloc(buffer->data, static_cast<size_t>(wanted)));
    if (!grown)
        return -1;
    // The new part is cleared here to keep the promise that everything beyond length is zero.
    std::memset(grown + old, 0, static_cast<size_t>(wanted - old));
    buffer->data = grown;
    buffer->capacity = static_cast<int>(wanted);
    return 0;
}

// Only the low eight bits of byte are stored: 321 goes in as 65.
int BUF_PutByte(ByteBuffer *buffer, int byte)
{
    if (!buffer || BufReserve(buffer, 1) < 0)
        return -1;
    buffer->data[buffer->length++] = static_cast<char>(byte);
    buffer->data[buffer->length] = '\0';
    return 0;
}

int BUF_Write(ByteBuffer *buffer, const void *bytes, size_t count)
{
    if (!buffer)
        return -1;
    // Tested before bytes, so a null pointer with a count of 0 succeeds; BUF_AppendHtmlEscaped
    // relies on this for an empty text.
    if (count == 0)
        return 0;
    if (!bytes || count > static_cast<size_t>(INT_MAX - 1 - buffer->length))
        return -1;
    // Room first, so that a failure leaves the buffer as it was.
    while (static_cast<long long>(buffer->capacity) - 1 - buffer->length < static_cast<long long>(count))
        if (BUF_Grow(buffer) < 0)
            return -1;
    std::memcpy(buffer->data + buffer->length, bytes, count);
    buffer->length += static_cast<int>(count);
    buffer->data[buffer->length] = '\0';
    return 0;
}

// Keeps the capacity for reuse, and clears all of it, so the cost follows the largest size reached
// and not the current length.
void BUF_Clear(ByteBuffer *buffer)
{
    if (!buffer)
        return;
    if (buffer->data)
        std::memset(buffer->data, 0, static_cast<size_t>(buffer->capacity));
    buffer->length = 0;
}

int BUF_Release(ByteBuffer *buffer)
{
    if (!buffer)
        return -1;
    MEM_Free(buffer->data);
    *buffer = ByteBuffer{};
    return 0;
}

void BUF_Free(ByteBuffer *buffer)
{
    if (!buffer)
        return;
    BUF_Release(buffer);
    MEM_Free(buffer);
}

char BUF_HexDigit(int value)
{
    if (value >= 0 && value <= 9)
        return static_cast<char>('0' + value);
    if (value >= 10 && value <= 15)
        return static_cast<char>('A' + value - 10);
    return '0';
}

int BUF_AppendUrlEncoded(ByteBuffer *buffer, const void *bytes, size_t count)
{
    if (!buffer)
        return -1;
    if (count > 0 && !bytes)
        return -1;
    const unsigned char *from = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < count; ++i) {
        // Unsigned, so that the shift below gives a digit from 0 to 15 for high bytes too: 0xE9
        // becomes %E9. The text "a b/" comes out as "a+b%2F".
        unsigned char c = from[i];
        char out[3];
        size_t n = 1;
        if (c == ' ') {
            out[0] = '+';
        } else if (UrlSafe(c)) {
            out[0] = static_cast<char>(c);
        } else {
            out[0] = '%';
            out[1] = BUF_HexDigit(c >> 4);
            out[2] = BUF_HexDigit(c & 15);
            n = 3;
        }
        // Room for the whole escape is made before any of it is copied, so no half of a %XX is
        // left behind.
        if (BufReserve(buffer, n) < 0)
            return -1;
        std::memcpy(buffer->data + buffer->length, out, n);
        buffer->length += static_cast<int>(n);
        buffer->data[buffer->length] = '\0';
    }
    return 0;
}

int BUF_AppendHtmlEscaped(ByteBuffer *buffer, const char *text, size_t length)
{
    if (!buffer || (length > 0 && !text))
        return -1;
    size_t run = 0;  // bytes before i that need no entity
    for (size_t i = 0; i < length; ++i) {
        const char *entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        // Continues the for loop, leaving the byte in the current run.
        default: continue;
        }
        // Writes the plain run, then the entity. For "a<b" the run "a" and &lt; are written at i =
        // 1, run becomes 2, and the final call writes "b".
        if (BUF_Write(buffer, text + run, i - run) < 0
            || BUF_Write(buffer, entity, std::strlen(entity)) < 0)
            return -1;
        run = i + 1;
    }
    return BUF_Write(buffer, text + run, length - run);
}
