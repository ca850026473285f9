#include "net/inbuf.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/stream.h"

// ---- Blocks ---------------------------------------------------------------

InputBuffer *NBUF_New(NetSocket socket)
{
    auto *block = static_cast<InputBuffer *>(MEM_Alloc(sizeof(InputBuffer)));
    if (block)
        block->socket = socket;
    return block;
}

void NBUF_Free(InputBuffer *block)
{
    MEM_Free(block);
}

void NBUF_FreeChain(InputBuffer *first)
{
    while (first) {
        InputBuffer *next = first->next;
        NBUF_Free(first);
        first = next;
    }
}

void NBUF_Empty(InputBuffer *block)
{
    if (block)
        block->read = block->end = 0;
}

int NBUF_LooksBinary(const InputBuffer *block)
{
    if (!block)
        return 0;
    // Only what was received: the rest of the block is left over.
    int stop = block->end < block->read + 20 ? block->end : block->read + 20;
    for (int i = block->read; i < stop; ++i) {
        if (static_cast<unsigned char>(block->data[i]) & 0x80)
            return 1;
    }
    return 0;
}

// ---- Receiving --------------------------------------------------------------

namespace {

ThreadStep g_receive;

// Pushes the fill step for a block with its count going to *result: 0, or
// -1 when it could not be pushed (reported).
int PushFill(BrowserWindow *window, InputBuffer *block, int *result, int wide = 0)
{
    auto *args = static_cast<NbufFillArgs *>(MEM_Alloc(sizeof(NbufFillArgs)));
    if (!args) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        return -1;
    }
    args->block = block;
    args->result = result;
    args->wide = wide;
    if (THR_Call(NBUF_FillThread, args) < 0) {  // the scheduler reports it
        MEM_Free(args);
        return -1;
    }
    return 0;
}

}  // namespace

void NBUF_SetReceiveStep(ThreadStep step)
{
    g_receive = step;
}

namespace {

// A fill runs the receive step inside its own frame rather than in a child
// frame: a block that is already waiting then takes one scheduler turn
// instead of three, and the main loop looks at its message queue before
// every turn.  The record replaces the caller's in the argument slot.
struct FillFrame {
    NbufFillArgs args;     // the caller's record, copied
    NbufReceive receive;   // the receive step's record
    void *receiveSlot;     // its argument slot
    int receiveState;      // what it returned last
    int receiving;         // it has not finished
    char *wide;            // a wide fill's receive area, else NULL
};

constexpr int kFillReceiving = 3;

// Receive areas kept for the next wide fill.  A fresh one would cost a
// page fault per page each time: the system checks every page of the area
// before it receives into it, and memory given back to the heap returns to
// it uncommitted.
constexpr int kSpareAreas = 2;
char *g_spareAreas[kSpareAreas];
// One bulk area is kept: a window saves one body to a file at a time, as a
// rule.
char *g_spareBulk;

// A wide fill's area; `bulk` for a bulk fill's.
char *TakeReceiveArea(bool bulk)
{
    if (bulk) {
        char *area = g_spareBulk;
        g_spareBulk = nullptr;
        return area ? area : static_cast<char *>(std::malloc(NBUF_BULK_RECEIVE_SIZE));
    }
    for (char *&spare : g_spareAreas) {
        if (spare) {
            char *area = spare;
            spare = nullptr;
            return area;
        }
    }
    // Not zeroed: only the received bytes are read.
    return static_cast<char *>(std::malloc(NBUF_RECEIVE_SIZE));
}

void GiveBackReceiveArea(char *area, bool bulk)
{
    if (!area)
        return;
    if (bulk) {
        if (!g_spareBulk)
            g_spareBulk = area;
        else
            std::free(area);
        return;
    }
    for (char *&spare : g_spareAreas) {
        if (!spare) {
            spare = area;
            return;
        }
    }
    std::free(area);
}

// The received bytes into the block and the blocks after it, chaining new
// ones as needed; blocks left over are emptied.  0, or -1 when memory ran
// out (reported; the chain is left empty).
int SpreadIntoChain(BrowserWindow *window, InputBuffer *block, const char *data, int count)
{
    InputBuffer *into = block;
    for (int done = 0; done < count; into = into->next) {
        const int piece = count - done < NBUF_SIZE ? count - done : NBUF_SIZE;
        std::memcpy(into->data, data + done, static_cast<size_t>(piece));
        into->read = 0;
        into->end = piece;
        done += piece;
        if (done < count && !into->next) {
            into->next = NBUF_New(block->socket);
            if (!into->next) {
                for (InputBuffer *b = block; b; b = b->next)
                    NBUF_Empty(b);
                NET_ReportError(window, NET_TEXT_NO_MEMORY);
                return -1;
            }
        }
    }
    for (; into; into = into->next)
        NBUF_Empty(into);
    return 0;
}

void EndReceive(FillFrame *frame)
{
    if (frame->receiveSlot != &frame->receive)
        MEM_Free(frame->receiveSlot);  // the step replaced its record
    frame->receiveSlot = nullptr;
    frame->receiving = 0;
}

int FinishFill(FillFrame *frame, int count)
{
    GiveBackReceiveArea(frame->wide, frame->args.bulk != nullptr);
    frame->wide = nullptr;
    if (frame->args.result)
        *frame->args.result = count;
    return THR_FINISHED;
}

// One call of the receive step with the state it asked for.
int RunReceive(BrowserWindow *window, FillFrame *frame)
{
    int next = g_receive(window, frame->receiveState, &frame->receiveSlot);
    if (next != THR_FINISHED) {
        frame->receiveState = next;
        return kFillReceiving;
    }
    EndReceive(frame);
    InputBuffer *block = frame->args.block;
    const int limit = frame->args.bulk ? NBUF_BULK_RECEIVE_SIZE
                      : frame->wide    ? NBUF_RECEIVE_SIZE
                                       : NBUF_SIZE;
    int count = frame->args.count > limit ? limit : frame->args.count;
    block->read = 0;
    block->end = 0;
    if (count > 0 && frame->args.bulk) {
        for (InputBuffer *b = block->next; b; b = b->next)
            NBUF_Empty(b);
        *frame->args.bulk = frame->wide;
        frame->wide = nullptr;
        return FinishFill(frame, count);
    }
    if (count > 0 && !frame->wide)
        block->end = count;
    if (count > 0 && frame->wide && SpreadIntoChain(window, block, frame->wide, count) < 0)
        count = -1;
    return FinishFill(frame, count);
}

}  // namespace

int NBUF_FillThread(BrowserWindow *window, int state, void **argument)
{
    if (!*argument)
        return THR_FINISHED;

    if (state == 0) {
        auto *args = static_cast<NbufFillArgs *>(*argument);
        auto finish = [args](int count) {
            if (args->result)
                *args->result = count;
            return THR_FINISHED;
        };
        if (!args->block || !g_receive)
            return finish(-1);
        auto *frame = static_cast<FillFrame *>(MEM_Alloc(sizeof(FillFrame)));
        if (!frame) {
            NET_ReportError(window, NET_TEXT_NO_MEMORY);
            return finish(-1);
        }
        frame->args = *args;
        MEM_Free(args);
        *argument = frame;
        frame->receive.socket = frame->args.block->socket;
        frame->receive.data = frame->args.block->data;
        frame->receive.length = NBUF_SIZE;
        if (frame->args.bulk)
            *frame->args.bulk = nullptr;
        if (frame->args.wide || frame->args.bulk) {
            const bool bulk = frame->args.bulk != nullptr;
            frame->wide = TakeReceiveArea(bulk);
            if (!frame->wide) {
                NET_ReportError(window, NET_TEXT_NO_MEMORY);
                frame->receiving = 0;
                return FinishFill(frame, -1);
            }
            frame->receive.data = frame->wide;
            frame->receive.length = bulk ? NBUF_BULK_RECEIVE_SIZE : NBUF_RECEIVE_SIZE;
        }
        frame->receive.result = &frame->args.count;
        frame->args.count = -1;
        frame->receiveSlot = &frame->receive;
        frame->receiveState = 0;
        frame->receiving = 1;
        return RunReceive(window, frame);
    }

    // The scheduler runs state 0 before anything else, so from here on the
    // slot holds the fill's own record.
    auto *frame = static_cast<FillFrame *>(*argument);
    if (state == kFillReceiving && frame->receiving && g_receive)
        return RunReceive(window, frame);
    if (frame->receiving && g_receive) {  // abort: the receive step gives up its wait first
        g_receive(window, THR_ABORT, &frame->receiveSlot);
        EndReceive(frame);
    }
    return FinishFill(frame, -1);
}

void NBUF_GiveBackBulk(char *area)
{
    GiveBackReceiveArea(area, true);
}

// ---- Header reading -----------------------------------------------------------

namespace {

// One step of a matcher for `pattern`.  On a mismatch the byte may itself
// start the pattern again ("\r\r\n\r\n" still ends a header).
int Advance(int matched, char c, const char *pattern)
{
    if (c == pattern[matched])
        return matched + 1;
    return c == pattern[0] ? 1 : 0;
}

void KeepOnlyFirst(NbufHeadArgs *args)
{
    if (!args->first)
        return;
    NBUF_FreeChain(args->first->next);
    args->first->next = nullptr;
    NBUF_Empty(args->first);
    args->current = args->first;
}

}  // namespace

int NBUF_ReadHeadThread(BrowserWindow *window, int state, void **argument)
{
    auto *args = static_cast<NbufHeadArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    auto finish = [args](int result) {
        if (args->result)
            *args->result = result;
        return THR_FINISHED;
    };

    if (state == 0) {
        if (!args->first)
            return finish(-1);
        if (!args->current)
            args->current = args->first;
        args->crlfMatch = args->lfMatch = args->total = 0;
        return PushFill(window, args->current, &args->received, 1) < 0 ? 1 : 3;
    }
    if (state != 3) {  // 1: memory (reported); -1: abort
        KeepOnlyFirst(args);
        return finish(-1);
    }

    int count = args->received;
    InputBuffer *current = args->current;
    if (count > 0 && current == args->first && NBUF_LooksBinary(current))
        return finish(count);  // a binary response without a header
    if (count < 0) {
        // A failed receive keeps nothing of the header, whatever block it hit.
        KeepOnlyFirst(args);
        return finish(count);
    }
    if (count == 0) {
        if (current != args->first) {
            InputBuffer *before = args->first;
            while (before->next != current)
                before = before->next;
            before->next = nullptr;
            NBUF_Free(current);
            args->current = before;
        }
        return finish(count);
    }

    // A wide fill may have spread the bytes over blocks after the current
    // one: the header, and what follows it, is looked for in all of them.
    static const char kCrlf[] = "\r\n\r\n";
    static const char kLf[] = "\n\n";
    // The header must end within its first NBUF_HEADER_MAX bytes, however
    // they were received.
    long scanned = args->total;
    for (InputBuffer *block = current; block && scanned < NBUF_HEADER_MAX; block = block->next) {
        for (int i = block->read; i < block->end; ++i) {
            char c = block->data[i];
            args->crlfMatch = Advance(args->crlfMatch, c, kCrlf);
            args->lfMatch = Advance(args->lfMatch, c, kLf);
            if (++scanned > NBUF_HEADER_MAX)
                break;
            if (args->crlfMatch == 4 || args->lfMatch == 2)
                return finish(count);
        }
        if (block->end > block->read)
            current = block;
    }

    args->total += count;
    if (args->total >= NBUF_HEADER_MAX) {
        NET_ReportError(window, NET_TEXT_HEADER_TOO_LONG);
        KeepOnlyFirst(args);
        return finish(NBUF_HEAD_TOO_LONG);
    }
    // Blocks the fill left empty go: the next receive starts after the last
    // byte received.
    NBUF_FreeChain(current->next);
    current->next = nullptr;
    InputBuffer *block = NBUF_New(current->socket);
    if (!block) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        KeepOnlyFirst(args);
        return finish(-1);
    }
    current->next = block;
    args->current = block;
    return PushFill(window, block, &args->received, 1) < 0 ? 1 : 3;
}

// ---- Line reading ---------------------------------------------------------------

namespace {

// Gives the first block an unread byte, moving the next block's content in
// when it is used up; false when no data is left.
bool Refill(InputBuffer *first)
{
    while (first->read >= first->end) {
        InputBuffer *next = first->next;
        if (!next)
            return false;
        int unread = next->end - next->read;
        if (unread > 0)
            std::memcpy(first->data, next->data + next->read, static_cast<size_t>(unread));
        first->read = 0;
        first->end = unread > 0 ? unread : 0;
        first->next = next->next;
        NBUF_Free(next);
    }
    return true;
}

// Where a line is read from, without changing the chain: a first pass finds
// out whether the line can be read at all, so that a line that cannot
// leaves everything unread.
struct PeekCursor {
    const InputBuffer *block;
    int at;

    bool More()
    {
        while (block && at >= block->end) {
            block = block->next;
            at = block ? block->read : 0;
        }
        return block != nullptr;
    }
    char Peek() const { return block->data[at]; }
    void Next() { ++at; }
};

// Reads and consumes: the next block's content moves into the first.
struct TakeCursor {
    InputBuffer *first;

    bool More() { return Refill(first); }
    char Peek() const { return first->data[first->read]; }
    void Next() { ++first->read; }
};

struct LineCounter {
    size_t length = 0;
    void Put(char) { ++length; }
};

struct LineWriter {
    char *data;
    size_t length = 0;
    void Put(char c) { data[length++] = c; }
};

enum { kLineRead, kLineNone, kLineNul };

// One line: CR before LF dropped, LF ends it; with continuation a line
// break followed by a blank or tab goes on (the blank is kept).
template <typename Cursor, typename Sink>
int ScanLine(Cursor &cursor, Sink &sink, bool continuation)
{
    if (!cursor.More())
        return kLineNone;
    while (cursor.More()) {
        char c = cursor.Peek();
        if (c == '\0')
            return kLineNul;
        cursor.Next();
        if (c == '\r') {
            if (cursor.More() && cursor.Peek() == '\n')
                continue;  // the LF ends the line
        } else if (c == '\n') {
            if (continuation && sink.length > 0 && cursor.More()
                && (cursor.Peek() == ' ' || cursor.Peek() == '\t'))
                continue;  // a folded line: the blank is read as text
            break;
        }
        sink.Put(c);
    }
    return kLineRead;
}

char *ReadLine(InputBuffer *first, bool continuation, int *why)
{
    if (why)
        *why = NBUF_LINE_END;
    if (!first)
        return nullptr;
    PeekCursor peek{first, first->read};
    LineCounter counter;
    int found = ScanLine(peek, counter, continuation);
    if (found != kLineRead) {
        if (why && found == kLineNul)
            *why = NBUF_LINE_NUL;
        return nullptr;
    }
    auto *text = static_cast<char *>(MEM_Alloc(counter.length + 1));
    if (!text) {
        if (why)
            *why = NBUF_LINE_NO_MEMORY;
        return nullptr;
    }
    TakeCursor take{first};
    LineWriter writer{text};
    ScanLine(take, writer, continuation);
    text[writer.length] = '\0';
    return text;
}

}  // namespace

char *NBUF_ReadHeaderLine(InputBuffer *first, int *why)
{
    return ReadLine(first, true, why);
}

char *NBUF_ReadStatusLine(InputBuffer *first, int *why)
{
    if (why)
        *why = NBUF_LINE_END;
    if (!first)
        return nullptr;
    char head[21] = {};
    size_t used = 0;
    for (const InputBuffer *b = first; b && used < 20; b = b->next) {
        for (int i = b->read; i < b->end && used < 20; ++i)
            head[used++] = b->data[i];
    }
    if (std::strlen(head) < 5 || STR_NCaseCmp(head, "HTTP/", 5) != 0)
        return nullptr;

    // A word of up to 20 characters, then a number, as "%20s%d" reads them.
    const char *p = head;
    int word = 0;
    while (*p && !std::isspace(static_cast<unsigned char>(*p)) && word < 20) {
        ++p;
        ++word;
    }
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return nullptr;
    return ReadLine(first, false, why);
}

// ---- Progress ---------------------------------------------------------------------

size_t FMT_SizeText(long length, char *buffer, size_t size)
{
    long numbers[2] = {length, 0};
    int count = 1;
    const char *format;
    if (length <= 999) {
        format = NET_GetString(NET_TEXT_SIZE_BYTES);
    } else if (length <= 9998) {
        format = NET_GetString(NET_TEXT_SIZE_THOUSANDS);
        numbers[0] = length / 1000;
        numbers[1] = length % 1000;
        count = 2;
    } else if (length <= 1022975) {
        format = "%ld KB";
        numbers[0] = length / 1024;
    } else {
        format = NET_GetString(NET_TEXT_SIZE_MEGABYTES);
        numbers[0] = length / 1048576;
        numbers[1] = (length / 104857) % 10;
        count = 2;
    }
    return STR_FormatText(buffer, size, format, nullptr, 0, numbers, count);
}

size_t FMT_TransferProgressText(const StreamClass *streamClass, const char *url, long length,
                                char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    if (!streamClass)
        return 0;
    if (length > 0) {
        if (!streamClass->progressFormatLength)
            return 0;
        char sizeText[64];
        FMT_SizeText(length, sizeText, sizeof sizeText);
        const char *texts[2] = {sizeText, url};
        return STR_FormatText(buffer, size, streamClass->progressFormatLength, texts, 2, nullptr, 0);
    }
    if (!streamClass->progressFormat)
        return 0;
    const char *texts[1] = {url};
    return STR_FormatText(buffer, size, streamClass->progressFormat, texts, 1, nullptr, 0);
}

void FMT_ShowTransferProgress(BrowserWindow *window, Stream *stream, Request *request)
{
    if (!stream || !request)
        return;
    const char *url = request->target ? request->target->currentUrl : nullptr;
    long length = request->contentLength;
    char shown[1100];
    NET_ShownUrl(shown, sizeof shown, url ? url : "");
    char text[2048];
    if (FMT_TransferProgressText(stream->streamClass, shown, length, text, sizeof text) > 0)
        NET_SetStatusText(window, text);
    if (length > 0)
        NET_SetProgressRange(window, length);
}

// ---- Copy thread --------------------------------------------------------------------

namespace {

int EndCopy(FmtCopyArgs *args, int outcome)
{
    NBUF_FreeChain(args->block);
    args->block = nullptr;
    if (args->outcome)
        *args->outcome = outcome;
    return THR_FINISHED;
}

int FreeStream(FmtCopyArgs *args)
{
    if (args->held)
        *args->held = args->stream;
    else
        STREAM_Free(args->stream);
    args->stream = nullptr;
    return EndCopy(args, 0);
}

int AbortStream(FmtCopyArgs *args, int code, int outcome)
{
    STREAM_Abort(args->stream, code);
    args->stream = nullptr;
    return EndCopy(args, outcome);
}

int NoMemory(BrowserWindow *window, FmtCopyArgs *args)
{
    NET_ReportError(window, NET_TEXT_NO_MEMORY);
    return AbortStream(args, 0, REQ_NO_MEMORY);
}

// 2 to resume with the received count, 1 when the fill step could not be
// pushed.
int Receive(BrowserWindow *window, FmtCopyArgs *args)
{
    return PushFill(window, args->block, &args->result, 1) < 0 ? 1 : 2;
}

// After the start step: 4.
constexpr int kStarted = 4;

}  // namespace

int FMT_CopyThread(BrowserWindow *window, int state, void **argument)
{
    auto *args = static_cast<FmtCopyArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    Request *request = args->request;

    switch (state) {
    case 0: {
        if (!request)
            return EndCopy(args, REQ_FAILED);
        args->stream = FMT_StreamStack(window, args->inputType, request);
        if (!args->stream)
            return EndCopy(args, REQ_NO_CONVERSION);
        if (!(request->flags & REQ_FLAG_RAW) && FMT_IsTextEncoding(request->encoding)) {
            Stream *text = FMT_NewNetToText(args->stream);
            if (!text)
                return NoMemory(window, args);
            args->stream = text;
        }
        FMT_ShowTransferProgress(window, args->stream, request);
        args->total = 0;
        args->block = NBUF_New(args->socket);
        if (!args->block)
            return NoMemory(window, args);
        ThreadStep start = args->stream->streamClass->startStep;
        if (!start)
            return Receive(window, args);
        auto *record = static_cast<StartStepRecord *>(MEM_Alloc(sizeof(StartStepRecord)));
        if (!record)
            return NoMemory(window, args);
        record->stream = args->stream;
        record->request = request;
        record->result = &args->result;
        args->result = -1;
        if (THR_Call(start, record) < 0) {
            MEM_Free(record);
            return 1;
        }
        return kStarted;
    }

    case kStarted:
        // The start step's answer is no data: only fill counts are bytes.
        if (args->result > 0)
            return Receive(window, args);
        if (args->result == 0)
            return FreeStream(args);
        return AbortStream(args, 0, args->result);

    case 2: {
        int count = args->result;
        if (count < 0)
            return AbortStream(args, 0, count);
        if (count == 0)
            return FreeStream(args);
        // A wide fill leaves a chain: each of its blocks goes on in turn.
        long length = request->contentLength;
        const long before = args->total;
        for (InputBuffer *block = args->block; block; block = block->next) {
            long unread = block->end - block->read;
            if (length > 0 && unread > length - args->total)
                unread = length - args->total;  // nothing past the announced body
            if (unread <= 0)
                continue;
            args->total += unread;
            int accepted =
                STREAM_PutBlock(args->stream, block->data + block->read, static_cast<int>(unread));
            block->read += static_cast<int>(unread);
            if (!accepted) {
                request->flags |= REQ_FLAG_FAILED;  // the stream reports it when freed
                return FreeStream(args);
            }
            if (length > 0 && args->total >= length)
                break;
        }
        // Once a receive, not once a block.
        if (length > 0 && args->total != before)
            NET_SetProgressPosition(window, args->total);
        if (length > 0 && args->total >= length)
            return FreeStream(args);
        return Receive(window, args);  // into the same blocks
    }

    case THR_ABORT:
        return AbortStream(args, FMT_ABORT_BY_USER, REQ_FAILED);

    default:  // 1: a child step could not be pushed (reported)
        return AbortStream(args, 0, REQ_NO_MEMORY);
    }
}
