#include "net/protoload.h"

#include <cerrno>
#include <cstring>

#include "core/mem.h"
#include "core/window.h"

namespace {

template <typename Args>
Args *NewArgs()
{
    return static_cast<Args *>(MEM_Alloc(sizeof(Args)));
}

}  // namespace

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
    kept->kind = 0;
    kept->socket = INVALID_SOCKET;
    kept->peerAddress = 0;
    kept->port = 0;
    kept->buffers = nullptr;
    kept->user[0] = '\0';
}
