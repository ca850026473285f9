// The gopher load: one connection per item, a command, and the answer as a
// page or a document.
#include <windows.h>

#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/status.h"
#include "net/async.h"
#include "net/fileload.h"
#include "net/gopher.h"
#include "net/lineread.h"
#include "net/markup.h"
#include "net/nethost.h"
#include "net/protoload.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/url.h"
#include "net/winsock.h"

namespace {

// The states GOPHER_Load is entered with. Each step pushes a child step and returns the state to
// resume in; the child leaves its result in stepResult, which the resumed step checks first. A
// search page ends the load straight from kResolved, without connecting.
enum {
    kStart = 0,
    kResolved = 1,
    kConnected = 2,
    kSent = 3,
    kReceived = 5,
};

// Lives from Start to the end of the load. Child steps are given pointers to its fields
// (addresses, port, socket, stepResult), so it must stay in place while one of them runs.
struct GopherLoadState {
    Request *request;
    int *outcome;
    GopherTarget target;
    // Anything but 0 is a failure after resolving and connecting; after sending and receiving only
    // a negative value is.
    int stepResult;
    AddressList addresses;
    uint16_t port;  // network order
    SOCKET socket;
    char hostText[DNS_HOST_SIZE];
    char hostName[DNS_HOST_SIZE];
    // Counts the status texts still showing, so that Finish can take down whatever an early exit
    // leaves.
    int statusPushes;
    InputBuffer *input;
    Stream *stream;   // a menu or CSO page
    CsoPage cso;
    int page;         // the answer is a menu or CSO page
};

void PushStatus(BrowserWindow *window, GopherLoadState *s, int level, int text)
{
    PLOAD_PushStatus(window, &s->statusPushes, level, NET_GetString(text));
}

void PopStatus(BrowserWindow *window, GopherLoadState *s)
{
    PLOAD_PopStatus(window, &s->statusPushes);
}

// The way out once the state exists: it releases what the load still holds, whichever step it had
// reached. A stream still in s->stream is aborted, so a step that ends its page properly must free
// the stream and clear the field first.
int Finish(BrowserWindow *window, GopherLoadState *s, int outcome)
{
    PLOAD_AbortStream(&s->stream, 0);
    PLOAD_PopAllStatus(window, &s->statusPushes);
    if (s->socket != INVALID_SOCKET) {
        // Pending notices are dropped while the handle still names this connection; after the
        // close the system may give the same value to another socket.
        NET_DropNotices(s->socket);
        NET_Close(s->socket);
        s->socket = INVALID_SOCKET;
    }
    NBUF_FreeChain(s->input);
    s->input = nullptr;
    GOPHER_FreeTarget(&s->target);
    if (s->request)
        s->request->contentLength = 0;
    if (s->outcome)
        *s->outcome = outcome;
    return THR_FINISHED;
}

int NoMemory(BrowserWindow *window, GopherLoadState *s)
{
    NET_ReportError(window, NET_TEXT_NO_MEMORY);
    return Finish(window, s, REQ_FAILED);
}

// The page's "text/html" stream for the Request.
Stream *PageStream(BrowserWindow *window, Request *request)
{
    // Set before the stream is built, because the stream stack is chosen by this type.
    request->contentType = ATOM_Get("text/html");
    request->encoding = 0;
    return FMT_StreamStack(window, request->contentType, request);
}

int PutMarkup(GopherLoadState *s, Markup *m)
{
    return PLOAD_PutMarkup(s->stream, s->request, m);
}

// Needs no connection, as the page is made from the URL alone. The stream stays local and never
// reaches s->stream, so each path here has to free or abort it itself.
int SearchPage(BrowserWindow *window, GopherLoadState *s)
{
    Request *request = s->request;
    Stream *stream = PageStream(window, request);
    if (!stream)
        return Finish(window, s, REQ_NO_CONVERSION);
    Markup m;
    if (!MARK_Begin(&m)) {
        STREAM_Abort(stream, 0);
        return NoMemory(window, s);
    }
    const int text = s->target.type == '2' ? GOPHER_TEXT_CSO_SEARCH : GOPHER_TEXT_SEARCH;
    GOPHER_WriteSearchPage(&m, REQ_CurrentUrl(request), NET_GetString(text));
    // The outcome below stays REQ_DONE even then, as in EndPage: the flag marks the failure.
    if (MARK_Put(stream, &m) < 0)
        request->flags |= REQ_FLAG_FAILED;
    STREAM_Free(stream);
    return Finish(window, s, REQ_DONE);
}

// Called for each line received, with the load's state as context. The "." line ends the page
// without being written.
int MenuLine(void *context, char *line, size_t)
{
    auto *s = static_cast<GopherLoadState *>(context);
    if (GOPHER_IsEndLine(line))
        return LINE_END;
    Markup m;
    if (!MARK_Begin(&m))
        return LINE_FAIL;
    GOPHER_MenuLine(&m, line);
    return PutMarkup(s, &m);
}

int CsoLine(void *context, char *line, size_t)
{
    auto *s = static_cast<GopherLoadState *>(context);
    Markup m;
    if (!MARK_Begin(&m))
        return LINE_FAIL;
    const int done = GOPHER_CsoLine(&s->cso, &m, line);
    const int put = PutMarkup(s, &m);
    // A failed write wins over a finished answer. A '5' line gives done = 1, but LINE_END is
    // returned only if its text went into the stream.
    return put == LINE_MORE && done ? LINE_END : put;
}

// The answer of a menu, search or CSO query as a page.
int Page(BrowserWindow *window, GopherLoadState *s)
{
    s->stream = PageStream(window, s->request);
    if (!s->stream)
        return Finish(window, s, REQ_NO_CONVERSION);
    // Tells the kReceived state to close a page with EndPage; a copied document leaves it 0.
    s->page = 1;
    const bool cso = s->target.type == '2';
    Markup m;
    if (!MARK_Begin(&m))
        return NoMemory(window, s);
    if (cso) {
        MARK_Raw(&m, "<H1>");
        MARK_Text(&m, NET_GetString(GOPHER_TEXT_CSO_RESULTS));
        MARK_Raw(&m, "</H1>\n<PRE>");
    } else {
        MARK_Text(&m, NET_GetString(GOPHER_TEXT_SELECT));
        MARK_Raw(&m, "<MENU>\n");
    }
    if (PutMarkup(s, &m) != LINE_MORE)
        return Finish(window, s, REQ_DONE);
    s->input = NBUF_New(s->socket);
    if (!s->input)
        return NoMemory(window, s);
    // The line routine gets s back as its context and fills the same stream that received the
    // opening markup above. The tags opened there stay open until EndPage.
    if (!PLOAD_PushData(s->input, cso ? CsoLine : MenuLine, s, GOPHER_LINE_SIZE, &s->stepResult))
        return Finish(window, s, REQ_FAILED);
    return kReceived;
}

int EndPage(BrowserWindow *window, GopherLoadState *s)
{
    // The flag separates a stream that refused data from a failed receive. The first is freed and
    // counted as done; the second goes on to report a network error, and Finish aborts the stream.
    if (s->stepResult < 0 && (s->request->flags & REQ_FLAG_FAILED)) {
        STREAM_Free(s->stream);  // it reports its own failure
        s->stream = nullptr;
        return Finish(window, s, REQ_DONE);
    }
    if (s->stepResult < 0)
        return Finish(window, s, PLOAD_NetFailure());
    Markup m;
    // The closing tags are optional: without memory for them the page still ends normally.
    if (MARK_Begin(&m)) {
        MARK_Raw(&m, s->target.type == '2' ? "\n</PRE>\n" : "</MENU>\n");
        PutMarkup(s, &m);
    }
    STREAM_Free(s->stream);
    s->stream = nullptr;
    return Finish(window, s, REQ_DONE);
}

int Start(BrowserWindow *window, void **argument)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    Request *request = args->request;
    const char *url = REQ_CurrentUrl(request);
    // There is no state yet, so the outcome goes straight through the arguments.
    if (!request || !*url) {
        if (args->outcome)
            *args->outcome = REQ_NOT_STARTED;
        return THR_FINISHED;
    }
    // From here on *argument holds the state and no longer the LoadArgs, and failures go through
    // Finish.
    auto *s = PLOAD_NewState<GopherLoadState>(window, argument, REQ_NOT_STARTED);
    if (!s)
        return THR_FINISHED;
    // Has to be set before the first call of Finish, which closes any other value as an open
    // socket.
    s->socket = INVALID_SOCKET;
    // The default port, in network order. Resolved checks the port after the resolver has been
    // given its address.
    s->port = WS_Htons(GOPHER_PORT);
    request->contentLength = 0;

    char *host = URL_Parse(url, "", URL_PART_HOST);
    if (!host)
        return NoMemory(window, s);
    // The length must stay below the buffer size to leave room for the terminator; a longer name
    // fails the load instead of being cut to another host.
    const bool fits = std::strlen(host) < sizeof s->hostText;
    if (fits)
        std::memcpy(s->hostText, host, std::strlen(host) + 1);
    MEM_Free(host);
    if (!fits)
        return Finish(window, s, REQ_FAILED);

    if (!PLOAD_PushResolve(&s->addresses, &s->port, s->hostText, &s->stepResult, s->hostName))
        return Finish(window, s, REQ_FAILED);
    return kResolved;
}

int Resolved(BrowserWindow *window, GopherLoadState *s)
{
    if (s->stepResult != 0)
        return Finish(window, s, REQ_FAILED);  // reported by the resolver
    // Read before connecting, so a refused selector or a search page never opens a connection.
    const int read = GOPHER_ReadUrl(REQ_CurrentUrl(s->request), &s->target);
    if (read == -12)
        return NoMemory(window, s);
    if (read < 0)
        return Finish(window, s, REQ_FAILED);  // a selector that would be more lines
    if (s->target.search)
        return SearchPage(window, s);
    // A menu may name any port: a line to a mail or news server is refused.
    if (GOPHER_IsBlockedPort(WS_Ntohs(s->port)))
        return Finish(window, s, REQ_FAILED);
    PushStatus(window, s, PROG_LEVEL_PARTS, GOPHER_TEXT_CONNECTING);
    if (!PLOAD_PushConnect(&s->socket, &s->addresses, s->port, &s->stepResult, nullptr,
                           s->hostName))
        return Finish(window, s, REQ_FAILED);
    return kConnected;
}

int Connected(BrowserWindow *window, GopherLoadState *s)
{
    PopStatus(window, s);
    if (s->stepResult != 0)
        return Finish(window, s, PLOAD_NetFailure());
    PushStatus(window, s, -1, GOPHER_TEXT_SENDING);
    // The command stays owned by s->target until Finish, so it outlives the send. Its strlen is
    // the full length, because decoding refuses a NUL.
    if (!PLOAD_PushSend(window, s->socket, s->target.command,
                        static_cast<int>(std::strlen(s->target.command)), &s->stepResult))
        return Finish(window, s, REQ_FAILED);
    return kSent;
}

int Sent(BrowserWindow *window, GopherLoadState *s)
{
    PopStatus(window, s);
    if (s->stepResult < 0)
        return Finish(window, s, PLOAD_NetFailure());
    PushStatus(window, s, -1, GOPHER_TEXT_RECEIVING);
    const char type = s->target.type;
    // These three types are turned into HTML line by line; the others are copied to a stream as
    // they arrive.
    if (type == '1' || type == '7' || type == '2')
        return Page(window, s);

    int type_ = 0;
    int encoding = 0;
    const char *name = GOPHER_TypeName(type);
    // Types '5' and '9' have no fixed name. An unknown suffix falls back to "www/unknown".
    if (!*name) {
        type_ = FILE_TypeFromSuffix(REQ_CurrentUrl(s->request), &encoding);
        if (!type_)
            type_ = ATOM_Get("www/unknown");
    } else {
        type_ = ATOM_Get(name);
        // These two are encoded as text though their names do not begin with "text/", so they get
        // "8bit" here. Images and sound keep encoding 0.
        if (type == '4' || type == '6')
            encoding = ATOM_Get("8bit");
        else if (std::strncmp(name, "text/", 5) == 0)
            encoding = ATOM_Get("8bit");
    }
    s->request->contentType = type_;
    s->request->encoding = encoding;
    auto *copy = static_cast<FmtCopyArgs *>(MEM_Alloc(sizeof(FmtCopyArgs)));
    if (!copy)
        return NoMemory(window, s);
    copy->inputType = type_;
    copy->socket = s->socket;
    copy->request = s->request;
    copy->outcome = &s->stepResult;
    // Set to failure beforehand: if the copy ends without writing a result, kReceived reports
    // REQ_FAILED.
    s->stepResult = -1;
    // On failure the push has already freed copy, so it must not be freed again here.
    if (!PLOAD_Push(FMT_CopyThread, copy))
        return Finish(window, s, REQ_FAILED);
    return kReceived;
}

}  // namespace

// Only the start state finds LoadArgs in *argument; every later state finds the GopherLoadState
// that Start put there.
int GOPHER_Load(BrowserWindow *window, int state, void **argument)
{
    if (state == kStart)
        return Start(window, argument);
    auto *s = static_cast<GopherLoadState *>(*argument);
    if (!s)
        return THR_FINISHED;
    switch (state) {
    case kResolved:
        return Resolved(window, s);
    case kConnected:
        return Connected(window, s);
    case kSent:
        return Sent(window, s);
    case kReceived:
        if (s->page)
            return EndPage(window, s);
        return Finish(window, s, s->stepResult < 0 ? REQ_FAILED : REQ_DONE);
    case THR_ABORT:
        // Comes before Finish, which would abort the stream with 0 and lose the fact that the user
        // stopped it.
        PLOAD_AbortStream(&s->stream, FMT_ABORT_BY_USER);
        return Finish(window, s, REQ_FAILED);
    default:
        return Finish(window, s, REQ_FAILED);
    }
}

void GOPHER_InstallProtocol()
{
    PROTO_SetBuiltin("gopher", nullptr, GOPHER_Load);
}
