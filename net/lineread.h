// Line-oriented replies and data of FTP, gopher and news: lines cut from
// received blocks into fixed buffers, a reply read after a command, and a
// pump that hands each data line of a connection to a routine.
//
// CR is dropped, LF ends a line and only the first `size - 1` characters of
// a line count; every other byte, 255 included, is data.  A NUL is dropped:
// the line is a C text.  LINE_Take is pure; the steps need the sockets.
#pragma once

#include <cstddef>

#include "core/thread.h"
#include "net/inbuf.h"

struct BrowserWindow;

// Takes bytes of the block up to and including the next LF into `line` (of
// `size` bytes, always terminated), `*length` counting what it holds so
// far, across calls.  1 when a line ended there (the caller then sets
// *length to 0 for the next one), 0 when the block ran dry first.
int LINE_Take(InputBuffer *block, char *line, size_t size, size_t *length);

// The leading decimal number of a line, -1 when it starts with none (at
// most 9 digits are read).
int LINE_Code(const char *line);

// FTP's multi-line rule for one reply line, *open the code of the open
// multi-line reply (0 none): a line "123-" with none open opens one, which
// the first later line of that code and a blank closes.  The reply's code
// (0 for a line without one) when the line completes the reply, -2 when
// the reply goes on.
int LINE_FtpReply(const char *line, int *open);

// How a reply is read.
constexpr int LINE_REPLY_SINGLE = 0;  // NNTP: the first line is the reply
constexpr int LINE_REPLY_FTP = 1;     // FTP: "123-" opens a multi-line reply, "123 " closes it

constexpr size_t LINE_REPLY_SIZE = 512;  // room of the reply line buffer

// Step: sends the command when there is one, then reads one reply.  *code
// ends as the reply's full number (0 for a line without one), or -1 when
// sending or receiving failed or the connection closed before a whole
// reply line: a reply read never waits on a closed connection.  The reply
// line is copied to `text` (of `textSize` bytes) when that is given.
struct LineReplyArgs {
    InputBuffer *input;   // the control connection's; its socket is used for sending
    const char *command;  // borrowed, NULL for none (a greeting)
    int commandLength;
    int mode;             // LINE_REPLY_*
    size_t lineSize;      // characters that count plus one, at most LINE_REPLY_SIZE
    int *code;
    char *text;           // may be NULL
    size_t textSize;
    // working
    int result;
    int open;             // code of an open multi-line reply, 0 none
    size_t length;
    char line[LINE_REPLY_SIZE];
};
int LINE_ReplyStep(BrowserWindow *window, int state, void **argument);

// What a data-line routine answers.
constexpr int LINE_MORE = 1;   // go on
constexpr int LINE_END = 0;    // the data ended (a "." line)
constexpr int LINE_FAIL = -1;  // stop: the page cannot be written

// One data line (terminated, `length` characters) for the routine's context.
typedef int (*LineHandler)(void *context, char *line, size_t length);

constexpr size_t LINE_DATA_SIZE = 1024;

// Step: receives the connection's data and hands it line by line to the
// routine until it answers LINE_END or LINE_FAIL or the connection closes
// (a last line without its LF is handed over too).  *result ends 1 after
// LINE_END, 0 after the close, -1 after a receive failure or LINE_FAIL.
// `input` may hold data already received.
struct LineDataArgs {
    InputBuffer *input;
    LineHandler handle;
    void *context;
    size_t lineSize;      // at most LINE_DATA_SIZE
    int *result;
    // working
    int received;
    size_t length;
    char line[LINE_DATA_SIZE];
};
int LINE_DataStep(BrowserWindow *window, int state, void **argument);
