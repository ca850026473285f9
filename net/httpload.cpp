#include "net/httpload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/modal.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/str.h"
#include "core/window.h"
#include "net/async.h"
#include "net/filewriter.h"
#include "net/httpmsg.h"
#include "net/httpreq.h"
#include "net/inbuf.h"
#include "net/nethost.h"
#include "net/protoload.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/url.h"
#include "net/winsock.h"

// The module dialog's part of a load.  It lives apart from the load's
// record: a load aborted while the dialog is on screen leaves it (and the
// blocks the module is working on) to the dialog, whose end frees it.
struct HttpModuleCall {
    int processResponse;     // 0: preprocessing
    HttpHostContext context;
    SpmRecord *module;
    HeaderNode *challenge;
    HeaderBlock *requestBlock;
    HeaderBlock *responseBlock;
    HeaderBlock *replacement;
    int result;
    int running;             // the module is being called now
    int abandoned;           // the load has ended: the call owns the blocks
};

namespace {

enum {
    kStart = 0,
    kResolved = 1,
    kConnected = 2,
    kSent = 3,
    kHeader = 4,
    kBody = 6,
    kAfterResponseDialog = 8,
    kAfterPreprocessDialog = 12,
};

constexpr int kNoBuffers = 10055;  // WSAENOBUFS
constexpr int kTextCarrier = 20054;  // "%s%s"
constexpr const char *kPreprocessing = "Preprocessing Client Request";
constexpr const char *kProcessing = "Processing Server Response";

HttpLoadHooks g_hooks;

void SetOutcome(HttpLoadState *s, int outcome)
{
    if (s->outcome)
        *s->outcome = outcome;
}

void PushStatus(BrowserWindow *window, HttpLoadState *s, int level)
{
    PLOAD_PushStatus(window, &s->statusPushes, level, NET_GetString(HTTP_TEXT_CONNECTING));
}

void PopStatus(BrowserWindow *window, HttpLoadState *s)
{
    PLOAD_PopStatus(window, &s->statusPushes);
}

void FreeCall(HttpModuleCall *call)
{
    if (!call)
        return;
    if (call->abandoned) {
        HDR_Free(call->requestBlock);
        HDR_Free(call->responseBlock);
    }
    HDR_Free(call->replacement);
    MEM_Free(call);
}

// The load is done with its dialog call.  One still running keeps the
// blocks it works on, and must not reach the load's window or Request.
void ReleaseCall(HttpLoadState *s)
{
    HttpModuleCall *call = s->call;
    s->call = nullptr;
    if (!call)
        return;
    if (!call->running) {
        FreeCall(call);
        return;
    }
    call->abandoned = 1;
    call->context = HttpHostContext{};
    if (call->requestBlock == s->requestBlock)
        s->requestBlock = nullptr;
    if (call->responseBlock == s->responseBlock) {
        s->responseBlock = nullptr;
        s->challenge = nullptr;
    }
}

// Everything of the current connection and response; the request block
// stays for a new attempt.
void DropConnection(HttpLoadState *s)
{
    if (s->socket != INVALID_SOCKET) {
        NET_DropNotices(s->socket);
        NET_Close(s->socket);
        s->socket = INVALID_SOCKET;
    }
    NBUF_FreeChain(s->blocks);
    s->blocks = nullptr;
    NBUF_GiveBackBulk(s->bulk);
    s->bulk = nullptr;
    MEM_Free(s->statusLine);
    s->statusLine = nullptr;
    MEM_Free(s->requestText);
    s->requestText = nullptr;
    MEM_Free(s->sentAhead);  // its answer goes with the socket
    s->sentAhead = nullptr;
    HDR_Free(s->responseBlock);
    s->responseBlock = nullptr;
    s->challenge = nullptr;
    s->moved = 0;
    s->lengthKnown = 0;
    s->reused = 0;
    s->total = 0;
    if (s->request)
        s->request->contentLength = 0;
}

int CloseDown(BrowserWindow *window, HttpLoadState *s, int outcome)
{
    ReleaseCall(s);
    DropConnection(s);
    HDR_Free(s->requestBlock);
    s->requestBlock = nullptr;
    HDR_Free(s->replacement);
    s->replacement = nullptr;
    PLOAD_PopAllStatus(window, &s->statusPushes);
    SetOutcome(s, outcome);
    return THR_FINISHED;
}

// A failure the load has reported itself: nothing more is shown.
int Reported(BrowserWindow *window, HttpLoadState *s)
{
    if (s->request)
        s->request->flags |= REQ_FLAG_FAILED;
    return CloseDown(window, s, REQ_DONE);
}

int NoMemory(BrowserWindow *window, HttpLoadState *s)
{
    NET_ReportError(window, NET_TEXT_NO_MEMORY);
    return CloseDown(window, s, REQ_FAILED);
}

// Appends the format filled with the text.
void AppendFilled(char *buffer, size_t size, const char *format, const char *text)
{
    size_t used = std::strlen(buffer);
    if (used + 1 < size)
        STR_FormatText(buffer + used, size - used, format, &text, 1, nullptr, 0);
}

// Texts first, first + 1 and first + 2 joined, filled with the module's
// name and the product word, as one message.
void ReportModuleText(BrowserWindow *window, int first, const SpmRecord *module)
{
    const char *name = module && g_hooks.moduleName ? g_hooks.moduleName(module) : nullptr;
    char text[1024] = "";
    AppendFilled(text, sizeof text, NET_GetString(first), name ? name : "");
    AppendFilled(text, sizeof text, NET_GetString(first + 1), HTTP_PRODUCT_WORD);
    AppendFilled(text, sizeof text, NET_GetString(first + 2), "");
    NET_ReportError(window, kTextCarrier, text, "");
}

template <typename Args>
Args *NewArgs()
{
    return static_cast<Args *>(MEM_Alloc(sizeof(Args)));
}

// Pushes a child step: true, or false after freeing its record (the
// scheduler has reported the memory).
bool Push(ThreadStep step, void *args)
{
    return PLOAD_Push(step, args);
}

// ---- Module dialogs ---------------------------------------------------------------

void RunModuleCall(void *argument)
{
    auto *call = static_cast<HttpModuleCall *>(argument);
    call->running = 1;
    if (call->processResponse) {
        call->result = g_hooks.callProcessResponse
                           ? g_hooks.callProcessResponse(&call->context, call->module,
                                                         call->challenge, call->requestBlock,
                                                         call->responseBlock, &call->replacement, 0)
                           : HTTP_MODULE_FAILED;
    } else {
        call->result = g_hooks.callPreprocess
                           ? g_hooks.callPreprocess(&call->context, call->module,
                                                    call->requestBlock, &call->replacement, 0)
                           : HTTP_MODULE_FAILED;
    }
    call->running = 0;
    if (call->abandoned)
        FreeCall(call);
}

// Runs the module's call again inside the modal dialog step; `resume` is
// the state after it.  Without memory for it the module result is a
// failure and the load goes on at once (the caller's `next`).
int PushDialog(BrowserWindow *window, HttpLoadState *s, int processResponse, int resume,
               int (*next)(BrowserWindow *, HttpLoadState *))
{
    auto *call = NewArgs<HttpModuleCall>();
    auto *dialog = NewArgs<ModalDialogRequest>();
    if (!call || !dialog) {
        MEM_Free(call);
        MEM_Free(dialog);
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        s->moduleResult = HTTP_MODULE_FAILED;
        return next(window, s);
    }
    call->processResponse = processResponse;
    call->context = s->hostContext;
    call->module = s->module;
    call->challenge = s->challenge;
    call->requestBlock = s->requestBlock;
    call->responseBlock = s->responseBlock;
    call->result = HTTP_MODULE_FAILED;
    dialog->result = &s->lockResult;
    dialog->routine = RunModuleCall;
    dialog->argument = call;
    dialog->statusText = processResponse ? kProcessing : kPreprocessing;
    s->lockResult = 0;
    if (!Push(LOCK_ModalDialogStep, dialog)) {
        MEM_Free(call);
        s->moduleResult = HTTP_MODULE_FAILED;
        return next(window, s);
    }
    s->call = call;
    return resume;
}

// The module's answer from the dialog, or a failure when the dialog did
// not run.
void TakeDialogResult(HttpLoadState *s)
{
    HttpModuleCall *call = s->call;
    s->call = nullptr;
    HDR_Free(s->replacement);
    s->replacement = nullptr;
    s->moduleResult = HTTP_MODULE_FAILED;
    if (call && s->lockResult == 1) {
        s->moduleResult = call->result;
        s->replacement = call->replacement;
        call->replacement = nullptr;
    }
    FreeCall(call);
}

// ---- Connecting and sending ---------------------------------------------------------

int StartLookup(BrowserWindow *window, HttpLoadState *s)
{
    if (!s->request->target || !s->request->target->currentUrl
        || !s->request->target->currentUrl[0])
        return CloseDown(window, s, REQ_NOT_STARTED);
    s->port = WS_Htons(80);
    auto *resolve = NewArgs<DnsResolveArgs>();
    if (!resolve)
        return NoMemory(window, s);
    resolve->addresses = &s->addresses;
    resolve->port = &s->port;
    resolve->hostText = s->requestBlock ? s->requestBlock->connectHost : nullptr;
    resolve->result = &s->stepResult;
    resolve->hostName = s->hostName;
    s->stepResult = -1;
    if (!Push(DNS_ResolveStep, resolve))
        return CloseDown(window, s, REQ_FAILED);
    return kResolved;
}

// The window's kept connection when it leads to this host and port and is
// still open; it is taken out of the window's record for this load.
bool TakeKeptConnection(HttpLoadState *s)
{
    KeptConnection *kept = s->kept;
    if (!kept || kept->kind != WIN_KEPT_HTTP || !DNS_ListHas(kept->peerAddress, &s->addresses))
        return false;
    if (kept->sentAhead) {
        // The answer to the request sent on it may be arriving: nothing is
        // read off it to see whether it is open (a closed one fails the
        // header, and a GET is then sent again on a new connection).
        if (kept->socket == INVALID_SOCKET || kept->port != s->port || kept->user[0])
            return false;
    } else if (!NET_KeptConnectionFits(kept, WIN_KEPT_HTTP, kept->peerAddress, s->port, nullptr)) {
        return false;
    }
    s->sentAhead = kept->sentAhead;
    kept->sentAhead = nullptr;
    PLOAD_TakeKept(kept, &s->socket, &s->peer, &s->blocks);
    s->reused = 1;
    return true;
}

int Connect(BrowserWindow *window, HttpLoadState *s)
{
    if (TakeKeptConnection(s)) {
        s->stepResult = 0;
        return kConnected;
    }
    PLOAD_CloseKept(s->kept);
    ++s->connectAttempts;
    auto *connect = NewArgs<NetConnectArgs>();
    if (!connect)
        return NoMemory(window, s);
    connect->socket = &s->socket;
    connect->addresses = &s->addresses;
    connect->port = s->port;
    connect->result = &s->stepResult;
    connect->peer = &s->peer;
    connect->host = s->hostName;
    s->stepResult = -1;
    errno = 0;
    if (!Push(NET_ConnectStep, connect))
        return CloseDown(window, s, REQ_FAILED);
    return kConnected;
}

// A kept connection the server had given up on fails at once; it is
// replaced by a new one, once.  A form is not sent twice on a guess.
bool CanRetryStale(const HttpLoadState *s)
{
    return s->reused && !s->retried && s->request->method != REQ_METHOD_POST;
}

int RetryStale(BrowserWindow *window, HttpLoadState *s)
{
    DropConnection(s);
    s->retried = 1;
    PushStatus(window, s, -1);
    return Connect(window, s);
}

int Sent(BrowserWindow *window, HttpLoadState *s);

int Connected(BrowserWindow *window, HttpLoadState *s)
{
    PopStatus(window, s);
    if (s->stepResult != 0) {
        if (WS_GetLastError() == kNoBuffers && s->connectAttempts < HTTP_MAX_CONNECT_ATTEMPTS) {
            PushStatus(window, s, -1);
            return Connect(window, s);
        }
        return CloseDown(window, s, PLOAD_NetFailure());
    }
    PushStatus(window, s, PROG_LEVEL_PARTS);
    size_t length = 0;
    MEM_Free(s->requestText);
    s->requestText = HTTP_ComposeRequest(s->request, s->requestBlock, nullptr, &length);
    if (!s->requestText)
        return CloseDown(window, s, REQ_FAILED);
    if (char *ahead = s->sentAhead) {
        s->sentAhead = nullptr;
        const bool same = std::strlen(ahead) == length
                          && std::memcmp(ahead, s->requestText, length) == 0;
        MEM_Free(ahead);
        if (same) {
            s->stepResult = static_cast<int>(length);
            return Sent(window, s);
        }
        // The answer on its way is another request's: this one needs a
        // connection of its own.
        DropConnection(s);
        s->reused = 0;
        PopStatus(window, s);
        PushStatus(window, s, -1);
        return Connect(window, s);
    }
    if (!PLOAD_PushSend(window, s->socket, s->requestText, static_cast<int>(length),
                        &s->stepResult))
        return CloseDown(window, s, REQ_FAILED);
    return kSent;
}

int Sent(BrowserWindow *window, HttpLoadState *s)
{
    MEM_Free(s->requestText);
    s->requestText = nullptr;
    PopStatus(window, s);
    if (s->stepResult < 0) {
        if (CanRetryStale(s))
            return RetryStale(window, s);
        return CloseDown(window, s, PLOAD_NetFailure());
    }
    if (!s->blocks) {
        s->blocks = NBUF_New(s->socket);
        if (!s->blocks)
            return NoMemory(window, s);
    }
    auto *head = NewArgs<NbufHeadArgs>();
    if (!head)
        return NoMemory(window, s);
    head->first = s->blocks;
    head->result = &s->stepResult;
    s->stepResult = -1;
    if (!Push(NBUF_ReadHeadThread, head))
        return CloseDown(window, s, REQ_FAILED);
    return kHeader;
}

// ---- The response ---------------------------------------------------------------------

// A header that cannot be what it says: the load fails, and nothing of the
// response passes for the page.
int Malformed(BrowserWindow *window, HttpLoadState *s)
{
    NET_ReportError(window, HTTP_TEXT_MALFORMED_HEADER, REQ_CurrentUrl(s->request));
    return Reported(window, s);
}

// Parses the response's headers; when they cannot be, false, with the end
// of the load (reported) in *end.
bool ParseResponse(BrowserWindow *window, HttpLoadState *s, int *end)
{
    if (s->responseBlock)
        return true;
    int error = HDR_OK;
    s->responseBlock = HDR_ParseHeaders(s->blocks, &error);
    if (s->responseBlock)
        return true;
    if (error == HDR_ERROR_MALFORMED) {
        *end = Malformed(window, s);
    } else {
        NET_ReportError(window, HDR_TEXT_NO_MEMORY);
        *end = CloseDown(window, s, REQ_FAILED);
    }
    return false;
}

int DeliverResponse(BrowserWindow *window, HttpLoadState *s)
{
    int type = HTTP_ReadResponseHeaders(s);
    return HTTP_Deliver(window, s, type, s->request->encoding);
}

// A HEAD answer: the header text after the status line.
int KeepHeadText(BrowserWindow *window, HttpLoadState *s)
{
    size_t length = 0;
    for (const InputBuffer *b = s->blocks; b; b = b->next)
        length += b->end > b->read ? static_cast<size_t>(b->end - b->read) : 0;
    auto *text = static_cast<char *>(MEM_Alloc(length + 1));
    if (!text)
        return NoMemory(window, s);
    size_t at = 0;
    for (const InputBuffer *b = s->blocks; b; b = b->next) {
        if (b->end > b->read) {
            std::memcpy(text + at, b->data + b->read, static_cast<size_t>(b->end - b->read));
            at += static_cast<size_t>(b->end - b->read);
        }
    }
    if (std::memchr(text, '\0', at)) {
        MEM_Free(text);
        return Malformed(window, s);
    }
    MEM_Free(s->request->headText);
    s->request->headText = text;
    return CloseDown(window, s, REQ_DONE);
}

int Moved(BrowserWindow *window, HttpLoadState *s)
{
    int type = HTTP_ReadResponseHeaders(s);
    const HeaderNode *location = HDR_FindHeader(s->responseBlock, "Location");
    if (!location || !location->value)
        return HTTP_Deliver(window, s, type, s->request->encoding);  // nowhere to go: show it

    char *target = nullptr;
    int how = HTTP_ResolveMove(location->value, REQ_CurrentUrl(s->request), &target);
    if (how == HTTP_MOVE_REFUSED) {
        NET_ReportError(window, HTTP_TEXT_MOVE_REFUSED, REQ_CurrentUrl(s->request), target);
        MEM_Free(target);
        return Reported(window, s);
    }
    if (how == HTTP_MOVE_TOO_LONG) {
        NET_ReportError(window, HTTP_TEXT_MOVE_TOO_LONG, REQ_CurrentUrl(s->request));
        return Reported(window, s);
    }
    if (how != HTTP_MOVE_OK || REQ_RetargetLoadTarget(s->request->target, target) < 0) {
        MEM_Free(target);
        return NoMemory(window, s);
    }
    MEM_Free(target);
    s->moved = 1;
    return CloseDown(window, s, REQ_MOVED);
}

int AfterExchange(BrowserWindow *window, HttpLoadState *s)
{
    if (s->moduleResult == HTTP_MODULE_REPLACE && s->replacement) {
        DropConnection(s);
        HDR_Free(s->requestBlock);
        s->requestBlock = s->replacement;
        s->replacement = nullptr;
        return StartLookup(window, s);
    }
    HDR_Free(s->replacement);
    s->replacement = nullptr;
    if (s->moduleResult == HTTP_MODULE_RESEND) {
        DropConnection(s);
        return StartLookup(window, s);
    }
    return DeliverResponse(window, s);
}

int Exchange(BrowserWindow *window, HttpLoadState *s)
{
    if (s->exchanges >= HTTP_MAX_EXCHANGES) {
        NET_ReportError(window, HTTP_TEXT_TOO_MANY_ATTEMPTS);
        return DeliverResponse(window, s);
    }
    ++s->exchanges;
    s->module = nullptr;
    s->challenge = nullptr;
    if (g_hooks.findSchemeModule)
        s->module = g_hooks.findSchemeModule(static_cast<int>(-s->status), s->responseBlock,
                                             &s->challenge);
    if (!s->module || !g_hooks.callProcessResponse)
        return DeliverResponse(window, s);
    HDR_Free(s->replacement);
    s->replacement = nullptr;
    s->moduleResult = g_hooks.callProcessResponse(&s->hostContext, s->module, s->challenge,
                                                  s->requestBlock, s->responseBlock,
                                                  &s->replacement, 1);
    if (s->moduleResult == HTTP_MODULE_NEED_DIALOG)
        return PushDialog(window, s, 1, kAfterResponseDialog, AfterExchange);
    return AfterExchange(window, s);
}

int Header(BrowserWindow *window, HttpLoadState *s)
{
    Request *request = s->request;
    int received = s->stepResult;
    if (received == NBUF_HEAD_TOO_LONG)
        return Reported(window, s);  // reported by the reader
    bool empty = !s->blocks || (s->blocks->end <= s->blocks->read && !s->blocks->next);
    if (received <= 0 && empty) {
        if (CanRetryStale(s))
            return RetryStale(window, s);
        return CloseDown(window, s, REQ_FAILED);
    }

    int why = NBUF_LINE_END;
    s->statusLine = NBUF_ReadStatusLine(s->blocks, &why);
    if (why == NBUF_LINE_NUL)
        return Malformed(window, s);
    if (why == NBUF_LINE_NO_MEMORY)
        return NoMemory(window, s);
    if (!s->statusLine) {
        // No header at all: the body alone, typed by the URL.
        int encoding = 0;
        int type = HTTP_TypeFromSuffix(REQ_CurrentUrl(request), &encoding);
        if (type == ATOM_Get("application/octet-stream") && !NBUF_LooksBinary(s->blocks))
            type = ATOM_Get("text/html");
        return HTTP_Deliver(window, s, type, encoding);
    }
    // The connection closed before the blank line: the header is cut off.
    if (received <= 0)
        return CloseDown(window, s, REQ_FAILED);

    s->status = HTTP_StatusCode(s->statusLine);
    s->action = HTTP_MapStatus(window, s->status, request);
    int end = THR_FINISHED;
    switch (s->action) {
    case HTTP_ACTION_DELIVER:
        if (request->method == REQ_METHOD_HEAD)
            return KeepHeadText(window, s);
        if (!ParseResponse(window, s, &end))
            return end;
        if (s->status >= 200 && s->status <= 299 && g_hooks.findSchemeModule
            && g_hooks.callCheck200) {
            HeaderNode *match = nullptr;
            if (SpmRecord *module = g_hooks.findSchemeModule(0, s->responseBlock, &match)) {
                int result = g_hooks.callCheck200(&s->hostContext, module, match, s->requestBlock,
                                                  s->responseBlock);
                if (result == HTTP_MODULE_UNWRAP)
                    ReportModuleText(window, HTTP_TEXT_UNWRAP, module);
            }
        }
        return DeliverResponse(window, s);
    case HTTP_ACTION_MOVED:
        if (!ParseResponse(window, s, &end))
            return end;
        return Moved(window, s);
    case HTTP_ACTION_AUTHENTICATE:
    case HTTP_ACTION_PAY:
        if (!ParseResponse(window, s, &end))
            return end;
        return Exchange(window, s);
    default:
        return Reported(window, s);  // by the status mapping
    }
}

// ---- The body ---------------------------------------------------------------------------

bool IsTextType(int type)
{
    const char *name = ATOM_Name(type);
    return name && STR_NCaseCmp(name, "text/", 5) == 0;
}

// Parks the connection in the window's record once its answer has been read
// to the end (bytes past the body put it out of step with the server), when
// the server keeps it open and the window keeps no other.
void Park(HttpLoadState *s)
{
    KeptConnection *kept = s->kept;
    if (!kept || !s->request->keepAlive || kept->kind == WIN_KEPT_HTTP)
        return;
    if (PLOAD_Park(kept, WIN_KEPT_HTTP, &s->socket, s->peer, s->port, nullptr, &s->blocks)) {
        kept->sentAhead = s->sentAhead;
        s->sentAhead = nullptr;
    }
}

bool SameServer(const char *url, const char *other)
{
    char *a = URL_Parse(url, "", URL_PART_SCHEME | URL_PART_HOST | URL_PART_PUNCTUATION);
    char *b = URL_Parse(other, "", URL_PART_SCHEME | URL_PART_HOST | URL_PART_PUNCTUATION);
    const bool same = a && b && STR_NCaseCmp(a, "http:", 5) == 0 && STR_CaseCmp(a, b) == 0;
    MEM_Free(a);
    MEM_Free(b);
    return same;
}

// The body has all come, and the connection will be kept: the window's
// next request to the same server goes out now, while this body is still
// to be taken in (its pictures decoded), so that the server has the next
// answer ready by then.  The request is made as its own load will make it;
// that load reads the answer only when it would send the same text.
void SendAhead(BrowserWindow *window, HttpLoadState *s)
{
    const Request *request = s->request;
    const bool modules = g_hooks.modulesLoaded
                             ? g_hooks.modulesLoaded() != 0
                             : (g_hooks.listAbilities || g_hooks.preprocessRequest);
    if (!g_hooks.nextUrl || modules || !request->keepAlive || s->sentAhead || !s->kept
        || s->kept->kind != 0 || s->socket == INVALID_SOCKET || !s->requestBlock
        || s->requestBlock->proxied || request->method != REQ_METHOD_GET)
        return;
    const char *next = g_hooks.nextUrl(window);
    if (!next || !SameServer(next, REQ_CurrentUrl(request)))
        return;
    Request *ahead = REQ_NewWithFormat(request->outputFormat);
    LoadTarget *target = ahead ? REQ_NewLoadTarget(next) : nullptr;
    if (target && target->proxyKind == PROXY_NONE) {
        ahead->target = target;
        ahead->flags = request->flags & REQ_FLAG_RELOAD;
        ahead->referrer = request->referrer;
        // Not when the disk cache would give it, or when it is no HTTP load.
        if (PROTO_Choose(ahead, target) == PROTO_Find("http")) {
            HeaderBlock *block = HTTP_BuildRequest(ahead);
            size_t length = 0;
            char *text = block ? HTTP_ComposeRequest(ahead, block, nullptr, &length) : nullptr;
            const int sent = text ? WS_Send(s->socket, text, static_cast<int>(length), 0) : -1;
            if (sent == static_cast<int>(length)) {
                s->sentAhead = text;
                text = nullptr;
            } else if (sent > 0) {
                s->request->keepAlive = 0;  // half a request: the connection is not kept
            }
            MEM_Free(text);
            HDR_Free(block);
        }
    }
    REQ_FreeLoadTarget(target);
    REQ_Free(ahead);
}

int EndBody(BrowserWindow *window, HttpLoadState *s, bool complete)
{
    if (complete)
        Park(s);
    STREAM_Free(s->stream);
    s->stream = nullptr;
    return CloseDown(window, s, s->moved ? REQ_MOVED : REQ_DONE);
}

int FailBody(BrowserWindow *window, HttpLoadState *s)
{
    STREAM_Abort(s->stream, 0);
    s->stream = nullptr;
    return CloseDown(window, s, REQ_FAILED);
}

bool BodyComplete(const HttpLoadState *s)
{
    return s->lengthKnown && s->total >= s->request->contentLength;
}

// Puts up to `count` bytes of the body into the stream, no more than the
// announced length leaves: the number taken, or -1 when the stream refused
// them (the Request is then marked failed; the stream reports it when freed).
long PutBody(BrowserWindow *window, HttpLoadState *s, const char *bytes, long count)
{
    Request *request = s->request;
    if (s->lengthKnown && count > request->contentLength - s->total)
        count = request->contentLength - s->total;
    if (count <= 0)
        return 0;
    s->total += count;
    // Once a receive (in Body), not once a block, but for the last bytes.
    if (BodyComplete(s)) {
        NET_SetProgressPosition(window, s->total);
        SendAhead(window, s);
    }
    if (!STREAM_PutBlock(s->stream, bytes, static_cast<int>(count))) {
        request->flags |= REQ_FLAG_FAILED;
        return -1;
    }
    return count;
}

// A transfer to a file whose receives keep coming back far short of the
// bulk size is held by its receive window: the system's own sizing of the
// buffer (Linux, under Wine) can settle at about 128 KB for a whole fast
// transfer, where it usually grows past a megabyte within the first few
// megabytes.  The first receives are left to that sizing, as a fixed
// buffer ends it; a transfer still held after them asks for a wide buffer,
// once.
constexpr int kBulkReceivesLeftToTheSystem = 16;
constexpr int kBulkReceivesBeforeTheWindowCheck = 48;

void NoteBulkReceive(HttpLoadState *s, long count)
{
    if (s->bulkReceives >= kBulkReceivesBeforeTheWindowCheck)
        return;
    if (++s->bulkReceives > kBulkReceivesLeftToTheSystem)
        s->bulkLargest = std::max(s->bulkLargest, count);
    if (s->bulkReceives == kBulkReceivesBeforeTheWindowCheck && s->blocks
        && s->bulkLargest < NBUF_BULK_RECEIVE_SIZE / 4)
        NET_WidenReceive(static_cast<SOCKET>(s->blocks->socket));
}

int Body(BrowserWindow *window, HttpLoadState *s)
{
    Request *request = s->request;
    int result = s->stepResult;
    if (result < 0)
        return FailBody(window, s);
    if (!s->bodyStarted) {
        s->bodyStarted = 1;
        if (result == 0)  // the stream's start step ended the transfer
            return EndBody(window, s, false);
        // Nothing between the receives parses these bytes: each receive
        // may take as much as has come.
        s->bulkBody = FMT_IsFileWriter(s->stream);
    } else if (result == 0) {
        // A body shorter than announced is a failed transfer, not a page
        // (nor a cache entry).
        if (s->lengthKnown && s->total < request->contentLength)
            return FailBody(window, s);
        return EndBody(window, s, false);
    }

    // The chain is filled again as it stands: its blocks are used over.
    if (!s->blocks)
        return EndBody(window, s, false);
    const long before = s->total;
    for (InputBuffer *block = s->blocks; block; block = block->next) {
        const long unread = block->end > block->read ? block->end - block->read : 0;
        const long taken = PutBody(window, s, block->data + block->read, unread);
        if (taken < 0)
            return EndBody(window, s, false);
        block->read += static_cast<int>(taken);
        if (BodyComplete(s))
            return EndBody(window, s, true);
    }
    if (char *bulk = s->bulk) {
        s->bulk = nullptr;
        const long taken = PutBody(window, s, bulk, result);
        NBUF_GiveBackBulk(bulk);
        if (taken < 0)
            return EndBody(window, s, false);
        NoteBulkReceive(s, result);
        // Bytes past the announced body put the connection out of step
        // with the server: it is not kept then.
        if (BodyComplete(s))
            return EndBody(window, s, taken == result);
    }
    if (s->lengthKnown && s->total != before)
        NET_SetProgressPosition(window, s->total);

    auto *fill = NewArgs<NbufFillArgs>();
    if (!fill) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        return FailBody(window, s);
    }
    fill->block = s->blocks;
    fill->result = &s->stepResult;
    fill->wide = 1;
    fill->bulk = s->bulkBody ? &s->bulk : nullptr;
    s->stepResult = -1;
    if (!Push(NBUF_FillThread, fill))
        return FailBody(window, s);
    return kBody;
}

// ---- Start ------------------------------------------------------------------------------

int AfterPreprocess(BrowserWindow *window, HttpLoadState *s)
{
    if (s->moduleResult == HTTP_MODULE_ENVELOPE) {
        ReportModuleText(window, HTTP_TEXT_ENVELOPE, s->module);
        return CloseDown(window, s, REQ_NOT_STARTED);
    }
    if (s->moduleResult == HTTP_MODULE_REPLACE && s->replacement) {
        HDR_Free(s->requestBlock);
        s->requestBlock = s->replacement;
        s->replacement = nullptr;
    }
    HDR_Free(s->replacement);
    s->replacement = nullptr;
    return StartLookup(window, s);
}

int Start(BrowserWindow *window, void **argument)
{
    auto *s = PLOAD_NewState<HttpLoadState>(window, argument, REQ_NOT_STARTED);
    if (!s)
        return THR_FINISHED;
    s->socket = INVALID_SOCKET;
    s->kept = window ? &window->kept : nullptr;
    s->hostContext.window = window;
    s->hostContext.request = s->request;
    s->port = WS_Htons(80);
    Request *request = s->request;
    if (!request)
        return CloseDown(window, s, REQ_NOT_STARTED);
    // What an earlier response left in a reused Request says nothing of this one.
    request->keepAlive = 0;
    request->contentLength = 0;
    request->lastModified = 0;
    request->expires = 0;
    request->boundary = 0;

    s->requestBlock = HTTP_BuildRequest(s->request);
    if (!s->requestBlock)
        return CloseDown(window, s, REQ_NOT_STARTED);
    if (g_hooks.listAbilities)
        g_hooks.listAbilities(&s->hostContext, s->requestBlock);
    s->moduleResult = HTTP_MODULE_OK;
    if (g_hooks.preprocessRequest) {
        s->moduleResult = g_hooks.preprocessRequest(&s->hostContext, s->requestBlock,
                                                    &s->replacement, &s->module);
        if (s->moduleResult == HTTP_MODULE_NEED_DIALOG && s->module)
            return PushDialog(window, s, 0, kAfterPreprocessDialog, AfterPreprocess);
    }
    return AfterPreprocess(window, s);
}

}  // namespace

void HTTP_SetLoadHooks(const HttpLoadHooks *hooks)
{
    g_hooks = hooks ? *hooks : HttpLoadHooks{};
    HTTP_SetTypeFromSuffix(g_hooks.typeFromSuffix);
}

const HttpLoadHooks *HTTP_GetLoadHooks()
{
    return &g_hooks;
}

void HTTP_InstallProtocol()
{
    PROTO_SetBuiltin("http", nullptr, HTTP_Load);
    WIN_SetKeptConnectionCloser(WIN_KEPT_HTTP, HTTP_CloseKeptConnection);
}

int HTTP_ReadResponseHeaders(HttpLoadState *state)
{
    if (!state)
        return 0;
    int proxied = state->requestBlock ? state->requestBlock->proxied : 0;
    return HTTP_ApplyResponseHeaders(state->request, state->responseBlock, proxied,
                                     &state->lengthKnown);
}

int HTTP_Deliver(BrowserWindow *window, HttpLoadState *s, int type, int encoding)
{
    Request *request = s->request;
    const char *url = REQ_CurrentUrl(request);
    const Preferences *prefs = NET_Prefs();
    request->encoding = encoding;
    if (request->method != REQ_METHOD_POST)
        request->contentType = type;

    // Only the body of a plain GET answered 200 is a copy of the URL: a
    // POST goes to the server and its answer is never kept.
    const bool cacheable = request->method != REQ_METHOD_POST && request->method != REQ_METHOD_HEAD
                           && s->status == 200;
    // The cached copy is as new as the server's: take the body from it.
    if (cacheable && prefs->diskCacheEnabled && request->lastModified
        && !(request->flags & REQ_FLAG_RELOAD)
        && g_hooks.cacheHasCurrent && g_hooks.cacheLoad
        && g_hooks.cacheHasCurrent(url, request->lastModified)) {
        auto *args = NewArgs<LoadArgs>();
        if (!args)
            return NoMemory(window, s);
        args->request = request;
        args->outcome = s->outcome;
        if (!Push(g_hooks.cacheLoad, args))
            return CloseDown(window, s, REQ_FAILED);
        int *outcome = s->outcome;
        s->outcome = nullptr;  // the cache load reports it
        CloseDown(window, s, REQ_FAILED);
        s->outcome = outcome;
        return THR_FINISHED;
    }

    Stream *stream = FMT_StreamStack(window, type, request);
    if (!stream)
        return CloseDown(window, s, REQ_FAILED);
    if (!(request->flags & REQ_FLAG_RAW) && (IsTextType(type) || FMT_IsTextEncoding(encoding))) {
        Stream *text = FMT_NewNetToText(stream);
        if (!text) {
            STREAM_Abort(stream, 0);
            return NoMemory(window, s);
        }
        stream = text;
    }
    FMT_ShowTransferProgress(window, stream, request);
    if (prefs->diskCacheEnabled && cacheable) {
        if (request->lastModified && g_hooks.cacheWrap) {
            if (Stream *writer = g_hooks.cacheWrap(stream, url, type, request->contentLength,
                                                   request->lastModified, request->expires))
                stream = writer;
        } else if (!request->lastModified && g_hooks.cacheRemove) {
            g_hooks.cacheRemove(url);
        }
    }
    s->stream = stream;
    s->stepResult = 1;
    s->total = 0;
    s->bodyStarted = 0;

    ThreadStep start = stream->streamClass ? stream->streamClass->startStep : nullptr;
    if (!start)
        return kBody;
    auto *record = NewArgs<StartStepRecord>();
    if (!record) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        return FailBody(window, s);
    }
    record->stream = stream;
    record->request = request;
    record->result = &s->stepResult;
    if (!Push(start, record))
        return FailBody(window, s);
    return kBody;
}

int HTTP_Load(BrowserWindow *window, int state, void **argument)
{
    if (state == kStart)
        return Start(window, argument);
    auto *s = static_cast<HttpLoadState *>(*argument);
    if (!s)
        return THR_FINISHED;

    switch (state) {
    case kAfterPreprocessDialog:
        TakeDialogResult(s);
        return AfterPreprocess(window, s);
    case kResolved:
        if (s->stepResult != 0)
            return CloseDown(window, s, REQ_FAILED);  // reported by the resolver
        PushStatus(window, s, -1);
        return Connect(window, s);
    case kConnected:
        return Connected(window, s);
    case kSent:
        return Sent(window, s);
    case kHeader:
        return Header(window, s);
    case kAfterResponseDialog:
        TakeDialogResult(s);
        return AfterExchange(window, s);
    case kBody:
        return Body(window, s);
    case THR_ABORT:
        PLOAD_AbortStream(&s->stream, FMT_ABORT_BY_USER);
        return CloseDown(window, s, REQ_FAILED);
    default:
        return CloseDown(window, s, REQ_FAILED);
    }
}
