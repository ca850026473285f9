// What the loads of the line protocols (FTP, gopher, news) and HTTP share:
// pushing their child steps, and taking the window's kept connection out
// of its record for the load that reuses it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/thread.h"
#include "net/async.h"
#include "net/lineread.h"

// Pushes a child step with its MEM_Alloc record: true, or false after
// freeing the record (the scheduler has reported the memory).  A NULL
// record is false.
bool PLOAD_Push(ThreadStep step, void *args);

// DNS_ResolveStep for the host text into the list and port; false when it
// could not be pushed.
bool PLOAD_PushResolve(AddressList *addresses, uint16_t *port, const char *hostText, int *result,
                       char *hostName);
// NET_ConnectStep over the list; false when it could not be pushed.
bool PLOAD_PushConnect(SOCKET *socket, AddressList *addresses, uint16_t port, int *result,
                       uint32_t *peer, const char *hostName);
// LINE_ReplyStep: the command (borrowed, NULL for none), then one reply.
bool PLOAD_PushReply(InputBuffer *input, const char *command, int mode, size_t lineSize, int *code,
                     char *text, size_t textSize);
// LINE_DataStep over the input's connection.
bool PLOAD_PushData(InputBuffer *input, LineHandler handle, void *context, size_t lineSize,
                    int *result);

// The parked connection's socket, peer and unread input, the record
// emptied: the load that reuses a connection owns it until it parks it
// again.
void PLOAD_TakeKept(KeptConnection *kept, SOCKET *socket, uint32_t *peer, InputBuffer **input);
