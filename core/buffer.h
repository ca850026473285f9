// Growable character and byte buffers.
//
// Chunk: characters with a caller-chosen growth step; a NUL is present only
// when CHUNK_Terminate put it there (it then counts in size).
// ByteBuffer: bytes that always keep a NUL at data[length], so BUF_Data can
// be read as a C string when the contents are text.
// Both grow geometrically (at least doubling, or by their step when that is
// larger), so building a large buffer stays linear.  Capacities are not part
// of the contract.  A failed growth keeps the old storage and contents.
#pragma once

#include <cstddef>

constexpr int BUF_STEP = 8192;  // first capacity and smallest growth of a ByteBuffer

struct Chunk {
    int size;       // characters in use
    int growby;     // growth step chosen at creation
    int allocated;  // bytes of storage
    char *data;     // NULL until the first character
};

Chunk *CHUNK_Create(int growby);                // NULL when memory fails
int CHUNK_PutChar(Chunk *chunk, char c);        // 0, or -1
int CHUNK_Terminate(Chunk *chunk);              // appends a NUL; 0, or -1
int CHUNK_PutString(Chunk *chunk, const char *text);  // all or nothing; 0, or -1
void CHUNK_Clear(Chunk *chunk);                 // frees storage; growby stays
void CHUNK_Free(Chunk *chunk);                  // accepts NULL

struct ByteBuffer {
    char *data;     // zeroed beyond length; data[length] is always 0
    int length;     // bytes in use
    int capacity;   // bytes of storage
};

int BUF_Init(ByteBuffer *buffer);         // empty, zeroed storage; -1 when memory fails
ByteBuffer *BUF_Create();                 // NULL when memory fails
char *BUF_Data(ByteBuffer *buffer);       // NULL for a NULL buffer
int BUF_Length(const ByteBuffer *buffer); // 0 for a NULL buffer
int BUF_Grow(ByteBuffer *buffer);         // more capacity, contents kept; -1 on failure
int BUF_PutByte(ByteBuffer *buffer, int byte);
// Appends count bytes; -1 at the first byte that cannot be stored (the bytes
// before it stay).  A count that could never fit in an int-sized buffer fails
// at once with nothing stored.
int BUF_Write(ByteBuffer *buffer, const void *bytes, size_t count);
void BUF_Clear(ByteBuffer *buffer);       // length 0, storage zeroed
int BUF_Release(ByteBuffer *buffer);      // frees storage, zeroes fields; -1 for NULL
void BUF_Free(ByteBuffer *buffer);        // release and free the record; accepts NULL

char BUF_HexDigit(int value);             // '0'-'9', 'A'-'F'; '0' outside 0 .. 15
// application/x-www-form-urlencoded: space as '+', letters, digits and
// "*-.@_" as they are, every other byte as %XX (upper case).  Each input byte
// is stored whole or not at all; -1 at the first that cannot be stored.
int BUF_AppendUrlEncoded(ByteBuffer *buffer, const void *bytes, size_t count);
// Text or a double-quoted attribute value of HTML: & < > " as the entities
// &amp; &lt; &gt; &quot;, every other byte as it is, so that the text can
// never become markup.  -1 at the first byte that cannot be stored.
int BUF_AppendHtmlEscaped(ByteBuffer *buffer, const char *text, size_t length);
