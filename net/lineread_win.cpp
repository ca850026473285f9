// The reply and data-line steps over sockets.
#include <windows.h>

#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "net/async.h"
#include "net/lineread.h"

namespace {

// States of both steps. A step returns the state it wants to be entered in next, and kRead is the
// one that starts the work.
enum { kRead = 0, kSent = 1, kFilled = 2 };

// Pushes a child that fills the block and reports through *result. The -1 stored before the push
// makes a child that ends without writing look like a failed read. The argument record is freed
// here only when the push fails. As `result` points into the step's own arguments, those must
// outlive the child.
int PushFill(InputBuffer *block, int *result)
{
    auto *fill = static_cast<NbufFillArgs *>(MEM_Alloc(sizeof(NbufFillArgs)));
    if (!fill)
        return -1;
    fill->block = block;
    fill->result = result;
    *result = -1;
    if (THR_Call(NBUF_FillThread, fill) < 0) {
        MEM_Free(fill);
        return -1;
    }
    return 0;
}

int EndReply(LineReplyArgs *args, int code)
{
    if (args->code)
        *args->code = code;
    return THR_FINISHED;
}

// Lines of what the block holds; the state to go on in.
int ReadReply(LineReplyArgs *args)
{
    // A zero or too large lineSize falls back to the whole array, so the size passed on is at most
    // what args->line holds.
    const size_t size = args->lineSize && args->lineSize <= sizeof args->line
                            ? args->lineSize : sizeof args->line;
    while (LINE_Take(args->input, args->line, size, &args->length)) {
        args->length = 0;
        int code;
        if (args->mode == LINE_REPLY_FTP) {
            code = LINE_FtpReply(args->line, &args->open);
            // -2 asks for the next line. args->open lives in the argument record, not on the
            // stack, so a reply of several lines can go on after a fill.
            if (code == -2)
                continue;
        } else {
            code = LINE_Code(args->line);
            // In this mode a line without a code counts as 0, which leaves -1 to mean a failed
            // send or read.
            if (code < 0)
                code = 0;
        }
        // The test of textSize also keeps textSize - 1 from wrapping round at zero.
        if (args->text && args->textSize)
            STR_CopyN(args->text, args->line, args->textSize - 1);
        return EndReply(args, code);
    }
    if (PushFill(args->input, &args->result) < 0)
        return EndReply(args, -1);
    return kFilled;
}

}  // namespace

// Sends the command, if there is one, and then reads lines until a reply is complete. A fill comes
// back in kFilled, which goes straight to ReadReply, so the command is not sent twice.
int LINE_ReplyStep(BrowserWindow *, int state, void **argument)
{
    auto *args = static_cast<LineReplyArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    if (!args->input)
        return EndReply(args, -1);
    switch (state) {
    case kRead:
        if (args->command && args->commandLength > 0) {
            auto *send = static_cast<NetSendArgs *>(MEM_Alloc(sizeof(NetSendArgs)));
            if (!send)
                return EndReply(args, -1);
            send->socket = static_cast<SOCKET>(args->input->socket);
            send->data = args->command;
            send->length = args->commandLength;
            send->result = &args->result;
            // Preset to failure for kSent, as PushFill does for kFilled.
            args->result = -1;
            if (THR_Call(NET_SendStep, send) < 0) {
                MEM_Free(send);
                return EndReply(args, -1);
            }
            return kSent;
        }
        return ReadReply(args);
    case kSent:
        if (args->result < 0)
            return EndReply(args, -1);
        return ReadReply(args);
    case kFilled:
        // A close before the whole line is a failed read, not a wait.
        if (args->result <= 0)
            return EndReply(args, -1);
        return ReadReply(args);
    default:  // THR_ABORT, or a child that could not be pushed
        return EndReply(args, -1);
    }
}

namespace {

// Ends the step with 1 when the handler asked to stop, 0 when the connection closed and -1 on
// failure.
int EndData(LineDataArgs *args, int result)
{
    if (args->result)
        *args->result = result;
    return THR_FINISHED;
}

int ReadData(LineDataArgs *args)
{
    const size_t size = args->lineSize && args->lineSize <= sizeof args->line
                            ? args->lineSize : sizeof args->line;
    while (LINE_Take(args->input, args->line, size, &args->length)) {
        // The length is taken and zeroed before the handler runs, so the next line starts at the
        // front of args->line.
        const size_t length = args->length;
        args->length = 0;
        const int answer = args->handle(args->context, args->line, length);
        if (answer == LINE_END)
            return EndData(args, 1);
        if (answer != LINE_MORE)
            return EndData(args, -1);
    }
    if (PushFill(args->input, &args->received) < 0)
        return EndData(args, -1);
    return kFilled;
}

}  // namespace

int LINE_DataStep(BrowserWindow *, int state, void **argument)
{
    auto *args = static_cast<LineDataArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    if (!args->input || !args->handle)
        return EndData(args, -1);
    switch (state) {
    case kRead:
        return ReadData(args);
    case kFilled:
        if (args->received < 0)
            return EndData(args, -1);
        if (args->received == 0) {
            // Text that the close left without a line end is still handed over. LINE_END gives 0
            // here, as LINE_MORE does, because the data is over either way.
            if (args->length > 0) {
                const size_t length = args->length;
                args->length = 0;
                if (args->handle(args->context, args->line, length) == LINE_FAIL)
                    return EndData(args, -1);
            }
            return EndData(args, 0);
        }
        return ReadData(args);
    default:
        return EndData(args, -1);
    }
}
