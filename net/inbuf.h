// Received data in 4096-byte blocks, the readers of a response header on
// them, the copy thread that pumps a connection into a stream, and the
// transfer progress text.
//
// A chain's first block is the one its owner holds; reading moves the next
// block's content into it and frees the next, so the owner's pointer stays
// good.  Receiving goes through the receive step that the socket layer
// installs, so everything here runs on scripted data in tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/thread.h"

struct BrowserWindow;
struct Request;
struct Stream;
struct StreamClass;

typedef uintptr_t NetSocket;  // a Windows Sockets SOCKET

constexpr int NBUF_SIZE = 4096;
// What a wide fill asks of one receive call: each call is a round trip to
// the system, so a body is taken in large pieces and cut into blocks.
constexpr int NBUF_RECEIVE_SIZE = 256 * 1024;
// What a bulk fill asks of one receive call: a body that goes to a file
// is not parsed between receives, so fewer and larger calls serve it best.
constexpr int NBUF_BULK_RECEIVE_SIZE = 1024 * 1024;
// A response header longer than this fails the load.
constexpr int NBUF_HEADER_MAX = 64 * 1024;
// Result of NBUF_ReadHeadThread for a header over NBUF_HEADER_MAX; the
// failure has been reported.
constexpr int NBUF_HEAD_TOO_LONG = -2;

struct InputBuffer {
    char data[NBUF_SIZE];
    int read;           // next unread byte
    int end;            // one past the last received byte
    NetSocket socket;   // the socket the block is filled from
    InputBuffer *next;  // next block of the chain
};

InputBuffer *NBUF_New(NetSocket socket);  // zeroed; NULL when memory runs out
void NBUF_Free(InputBuffer *block);       // NULL is ignored
void NBUF_FreeChain(InputBuffer *first);  // the block and every following one
void NBUF_Empty(InputBuffer *block);      // read and end back at the start

// 1 when one of the first 20 received bytes has the high bit set.
int NBUF_LooksBinary(const InputBuffer *block);

// ---- Receiving ----------------------------------------------------------

// The argument of the receive step: it receives up to `length` bytes of the
// socket into `data`, stores the count (positive), 0 (connection closed)
// or a negative value (failure) in *result, and finishes.
struct NbufReceive {
    NetSocket socket;
    char *data;
    int length;
    int *result;
};
void NBUF_SetReceiveStep(ThreadStep step);  // NULL: every receive fails

// Step: fills the block (read at its start, end after the received bytes;
// emptied when nothing came) and leaves the count, 0 or -1 in *result.
// A wide fill receives up to NBUF_RECEIVE_SIZE bytes in one call: the
// block and the blocks chained after it take NBUF_SIZE each in turn (new
// ones are chained when the chain is too short, those left over are
// emptied); the count is then all of them.
// A bulk fill (`bulk` set) receives up to NBUF_BULK_RECEIVE_SIZE bytes into
// a receive area of its own and hands the area over in *bulk instead of
// copying it into blocks: the block is emptied and the count is the area's.
// The caller gives it back with NBUF_GiveBackBulk.  *bulk stays NULL when
// nothing came or the fill failed.
struct NbufFillArgs {
    InputBuffer *block;
    int *result;
    int count;  // working field
    int wide;
    char **bulk;
};
int NBUF_FillThread(BrowserWindow *window, int state, void **argument);
void NBUF_GiveBackBulk(char *area);  // NULL is ignored

// Step: receives into the chain until a blank line (CR LF CR LF or LF LF)
// ends the header, or until a first block that looks binary (a response
// without header).  *result ends with the last count (positive), 0 when the
// connection closed, NBUF_HEAD_TOO_LONG, or another negative value on
// failure (the chain is then cut back to its emptied first block).
// Each receive is a wide fill: what follows the header in the same receive
// (often the whole body) is left in the blocks after it.
// `current` may be NULL for the first block.
struct NbufHeadArgs {
    InputBuffer *first;
    InputBuffer *current;
    int *result;
    int crlfMatch;  // working fields
    int lfMatch;
    int received;
    int total;
};
int NBUF_ReadHeadThread(BrowserWindow *window, int state, void **argument);

// Why a line reader gave NULL; a line that cannot be read is left unread.
enum {
    NBUF_LINE_END = 0,        // no data left, or not a status line
    NBUF_LINE_NUL = 1,        // a NUL byte in the line: a malformed header
    NBUF_LINE_NO_MEMORY = 2,
};

// The next header line as a MEM_Alloc text: CR before LF dropped, folded
// lines joined (the line break goes, the leading blank stays), "" for the
// blank line.  NULL when no data is left, when a NUL byte is met before the
// line ends, or when memory runs out; nothing is consumed then and `why`
// (may be NULL) says which.  A last line without line end counts.
char *NBUF_ReadHeaderLine(InputBuffer *first, int *why = nullptr);
// The status line when the data starts with "HTTP/" (any case), a word and
// a number within its first 20 bytes; else NULL and nothing is consumed.
// A status line that cannot be read (a NUL in it, no memory) is NULL with
// NBUF_LINE_NUL or NBUF_LINE_NO_MEMORY in `why`, and nothing consumed.
char *NBUF_ReadStatusLine(InputBuffer *first, int *why = nullptr);

// ---- Progress -------------------------------------------------------------

// "%ld bytes", "%ld,%03ld bytes", "%ld KB" or "%ld.%ld MB" for a length;
// returns the length of the text.
size_t FMT_SizeText(long length, char *buffer, size_t size);
// The class's progress format filled with the URL (and the size text when
// the length is known, i.e. positive); 0 and an empty buffer when the
// class has no such format.
size_t FMT_TransferProgressText(const StreamClass *streamClass, const char *url, long length,
                                char *buffer, size_t size);
// The text above in the window's top status frame; with a known length the
// frame's range becomes the length.
void FMT_ShowTransferProgress(BrowserWindow *window, Stream *stream, Request *request);

// ---- Copy thread ----------------------------------------------------------

// Step: builds the stream stack for the body type (wrapped in NetToText for
// a "7bit" or "8bit" body unless the Request is raw), runs the stream's
// start step, then receives and puts blocks until the connection closes or
// the content length is reached.  *outcome ends 0 after a normal end of
// data (the Request's REQ_FLAG_FAILED is set when the stream refused data
// and reported that itself), -501 without a stream, -12 when memory ran out,
// or another negative value on failure.
struct FmtCopyArgs {
    int inputType;  // atom
    NetSocket socket;
    Request *request;
    int *outcome;
    Stream *stream;  // working fields
    long total;
    InputBuffer *block;
    int result;
    // When set, a normal end of data hands the stream here instead of
    // freeing it: the caller frees it, or aborts it when what follows the
    // data (an FTP server's final reply) says the transfer failed.
    Stream **held;
};
int FMT_CopyThread(BrowserWindow *window, int state, void **argument);
