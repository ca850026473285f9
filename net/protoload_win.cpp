/*
 * Swaps a load's argument record for its own state record, pushes the child steps that resolve,
 * connect, send and read, and moves the kept connection between the window's record and the load
 * using it. The push helpers fill an argument record, preset the caller's result to -1 and hand
 * the record to PLOAD_Push. Result slots and buffers stay the caller's, so they must remain valid
 * until the child step has ended.
 */
#include "net/protoload.h"

#include <cerrno>
#include <cstring>

#include "core/mem.h"
#include "core/error.h"
#include "core/status.h"
#include "core/window.h"
#include "net/inbuf.h"
#include "net/nethost.h"

namespace {

// The record comes from MEM_Alloc because PLOAD_Push releases it with MEM_Free when the step
// cannot be pushed.
template <typename Args>
Args *NewArgs()
{
    return static_cast<Args *>(MEM_Alloc(sizeof(Args)));
}

}  // namespace

void *PLOAD_TakeLoadArgs(BrowserWindow *window, void **argument, size_t size, Request **request,
                         int **outcome, int failed)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    if (!args)
        return nullptr;
    // The new record is allocated before the old one is freed, so on failure the slot still holds
    // the LoadArgs and their outcome can be written.
    void *state = MEM_Alloc(size);
    if (!state) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        if (args->outcome)
            *args->outcome = failed;
        return nullptr;
    }
    *request = args->request;
    *outcome = args->outcome;
    MEM_Free(args);
    *argument = state;
    return state;
}

void PLOAD_PushStatus(BrowserWindow *window, int *pushes, int level, const char *text)
{
    PROG_Push(window, level, text);
    ++*pushes;
}

void PLOAD_PopStatus(BrowserWindow *window, int *pushes)
{
    if (*pushes > 0) {
        --*pushes;
        PROG_Pop(window);
    }
}

void PLOAD_PopAllStatus(BrowserWindow *window, int *pushes)
{
    while (*pushes > 0)
        PLOAD_PopStatus(window, pushes);
}

int PLOAD_NetFailure()
{
    // Reads the errno left by the step that just ended. This works because the connect and send
    // helpers clear errno before they push, so an older error is not taken for theirs.
    const int code = ERR_NegErrno();
    return code < 0 ? code : REQ_FAILED;
}

void PLOAD_AbortStream(Stream **stream, int code)
{
    if (*stream) {
        STREAM_Abort(*stream, code);
        *stream = nullptr;
    }
}

int PLOAD_PutMarkup(Stream *stream, Request *request, Markup *m)
{
    if (MARK_Put(stream, m) < 0) {
        request->flags |= REQ_FLAG_FAILED;
        return LINE_FAIL;
    }
    return LINE_MORE;
}

bool PLOAD_Push(ThreadStep step, void *args)
{
    if (!args)
        return false;
    if (THR_Call(step, args) < 0) {
        MEM_Free(args);
        return false;
    }
    return true;
}

bool PLOAD_PushResolve(AddressList *addresses, uint16_t *port, const char *hostText, int *result,
                       char *hostName)
{
    auto *resolve = NewArgs<DnsResolveArgs>();
    // A failed allocation is not handled here: PLOAD_Push turns the NULL into false, and the
    // result is set to -1 either way.
    if (resolve) {
        resolve->addresses = addresses;
        resolve->port = port;
        resolve->hostText = hostText;
        resolve->result = result;
        resolve->hostName = hostName;
    }
    *result = -1;
    return PLOAD_Push(DNS_ResolveStep, resolve);
}

bool PLOAD_PushConnect(SOCKET *socket, AddressList *addresses, uint16_t port, int *result,
                       uint32_t *peer, const char *hostName)
{
    auto *connect = NewArgs<NetConnectArgs>();
    if (connect) {
        connect->socket = socket;
        connect->addresses = addresses;
        connect->port = port;
        connect->result = result;
        connect->peer = peer;
        connect->host = hostName;
    }
    *result = -1;
    errno = 0;
    return PLOAD_Push(NET_ConnectStep, connect);
}

bool PLOAD_PushSend(BrowserWindow *window, SOCKET socket, const char *data, int length,
                    int *result)
{
    auto *send = NewArgs<NetSendArgs>();
    // Checked here and not left to PLOAD_Push, which returns false for a NULL record without
    // reporting anything.
    if (!send) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        return false;
    }
    send->socket = socket;
    send->data = data;
    send->length = length;
    send->result = result;
    *result = -1;
    errno = 0;
    return PLOAD_Push(NET_SendStep, send);
}

bool PLOAD_PushReply(InputBuffer *input, const char *command, int mode, size_t lineSize, int *code,
                     char *text, size_t textSize)
{
    auto *args = NewArgs<LineReplyArgs>();
    if (args) {
        args->input = input;
        args->command = command;
        args->commandLength = command ? static_cast<int>(std::strlen(command)) : 0;
        args->mode = mode;
        args->lineSize = lineSize;
        args->code = code;
        args->text = text;
        args->textSize = textSize;
    }
    *code = -1;
    // The text starts out empty, so a caller that reads it after a failed push finds a terminated
    // string.
    if (text && textSize)
        text[0] = '\0';
    return PLOAD_Push(LINE_ReplyStep, args);
}

bool PLOAD_PushData(InputBuffer *input, LineHandler handle, void *context, size_t lineSize,
                    int *result)
{
    auto *pump = NewArgs<LineDataArgs>();
    if (pump) {
        pump->input = input;
        pump->handle = handle;
        pump->context = context;
        pump->lineSize = lineSize;
        pump->result = result;
    }
    *result = -1;
    return PLOAD_Push(LINE_DataStep, pump);
}

void PLOAD_TakeKept(KeptConnection *kept, SOCKET *socket, uint32_t *peer, InputBuffer **input)
{
    *socket = kept->socket;
    *peer = kept->peerAddress;
    *input = kept->buffers;
    // The record has to forget the connection completely, or closing it later would close a socket
    // that the load now owns.
    kept->kind = 0;
    kept->socket = INVALID_SOCKET;
    kept->peerAddress = 0;
    kept->port = 0;
    kept->buffers = nullptr;
    kept->user[0] = '\0';
}

bool PLOAD_Park(KeptConnection *kept, int kind, SOCKET *socket, uint32_t peer, int port,
                const char *user, InputBuffer **input)
{
    if (!kept || *socket == INVALID_SOCKET)
        return false;
    // Bytes not read yet put the connection out of step with the server.
    for (const InputBuffer *b = *input; b; b = b->next) {
        if (b->end > b->read)
            return false;
    }
    // The caller's socket and input are changed only after this succeeds, so on false the load
    // still owns both and has to dispose of them.
    if (NET_KeepConnection(kept, kind, *socket, peer, port, user) < 0)
        return false;
    // Only the first buffer is kept, emptied for the next load; the rest of the chain is freed.
    if (InputBuffer *first = *input) {
        NBUF_FreeChain(first->next);
        first->next = nullptr;
        NBUF_Empty(first);
    }
    kept->buffers = *input;
    *input = nullptr;
    *socket = INVALID_SOCKET;
    return true;
}

void PLOAD_CloseKept(KeptConnection *kept)
{
    if (!kept)
        return;
    // The notices are looked up by socket, so they are dropped while the record still holds it.
    if (kept->kind != 0)
        NET_DropNotices(kept->socket);
    WIN_CloseKeptConnection(kept);
}
