// What the loads of the line protocols (FTP, gopher, news) and HTTP share:
// their state record in place of the load record, their status frames,
// pushing their child steps, and taking the window's kept connection out
// of its record for the load that reuses it and parking it there again.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/thread.h"
#include "net/async.h"
#include "net/lineread.h"
#include "net/markup.h"
#include "net/request.h"
#include "net/stream.h"

// A load's first step: a zeroed record of `size` bytes takes the place of
// the LoadArgs in the argument slot, and the LoadArgs' Request and outcome
// slot come back.  NULL when the slot holds no record, or when memory failed
// (reported; the outcome is then `failed` and the LoadArgs stay the slot's).
void *PLOAD_TakeLoadArgs(BrowserWindow *window, void **argument, size_t size, Request **request,
                         int **outcome, int failed);

// The same for a state record whose first fields are the Request and the
// outcome slot.
template <typename State>
State *PLOAD_NewState(BrowserWindow *window, void **argument, int failed)
{
    Request *request = nullptr;
    int *outcome = nullptr;
    auto *s = static_cast<State *>(
        PLOAD_TakeLoadArgs(window, argument, sizeof(State), &request, &outcome, failed));
    if (s) {
        s->request = request;
        s->outcome = outcome;
    }
    return s;
}

// A status frame of the load's, counted in *pushes so that every ending
// pops what the load pushed; a pop with none counted does nothing.
void PLOAD_PushStatus(BrowserWindow *window, int *pushes, int level, const char *text);
void PLOAD_PopStatus(BrowserWindow *window, int *pushes);
void PLOAD_PopAllStatus(BrowserWindow *window, int *pushes);

// The outcome of a failed connect, send or receive: the C library's error
// when it has one, else a plain failure (the socket library sets no errno).
int PLOAD_NetFailure();

// The stream being written is given up with the code, if there is one.
void PLOAD_AbortStream(Stream **stream, int code);

// The markup into the page's stream: LINE_MORE, or LINE_FAIL with the
// Request marked failed (the stream reports it when freed).
int PLOAD_PutMarkup(Stream *stream, Request *request, Markup *m);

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
// NET_SendStep of the bytes (borrowed until it ends), errno cleared for
// its failure; false when it could not be pushed (a record that memory
// could not hold is reported).
bool PLOAD_PushSend(BrowserWindow *window, SOCKET socket, const char *data, int length,
                    int *result);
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

// Parks the load's connection and its emptied input in the window's record
// when every byte received has been read (the connection is in step with
// the server); the socket and input are the record's then.  False when it
// was not parked.
bool PLOAD_Park(KeptConnection *kept, int kind, SOCKET *socket, uint32_t peer, int port,
                const char *user, InputBuffer **input);

// Closes whatever connection the window keeps, its queued notices dropped.
void PLOAD_CloseKept(KeptConnection *kept);
