// The news load: the greeting or the kept connection, one command, and its
// answer as a page; an index asks XHDR three times.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/str.h"
#include "core/window.h"
#include "net/async.h"
#include "net/lineread.h"
#include "net/markup.h"
#include "net/nethost.h"
#include "net/news.h"
#include "net/protoload.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/winsock.h"

namespace {

// Runs a news load as a state machine: each state checks the result of the step before, pushes the
// next network step and returns the state to continue in. A new connection goes through resolving,
// connecting and the greeting, while a kept one enters directly at the command. Articles and group
// lists then stream their data into one page; a group index sends three XHDR commands in turn, for
// ids, subjects and From lines. Results travel through the shared NewsLoadState, and once that
// exists the load ends through Finish, which parks or closes the connection and releases what the
// state owns.
enum {
    kStart = 0,
    kResolved = 1,
    kConnected = 2,
    kGreeting = 3,
    // Value 4 is used as kGreeting + 1, the state that sends the URL's command.
    kReply = 5,
    kPageDone = 6,
    kIdReply = 7,
    kIdsDone = 8,
    kSubjectReply = 9,
    kSubjectsDone = 10,
    kFromReply = 11,
    kFromsDone = 12,
};

// Lives across all states of one load. The pushed steps get pointers to its fields and fill them
// in before the next state reads them.
struct NewsLoadState {
    Request *request;
    int *outcome;
    // Counts the status texts pushed and not yet popped, so that Finish can remove exactly this
    // load's own.
    int statusPushes;
    // Points into the window's record and is not owned; null when there is no window.
    KeptConnection *kept;
    AddressList addresses;
    uint16_t port;  // network order
    char hostName[DNS_HOST_SIZE];
    uint32_t peer;
    SOCKET socket;
    InputBuffer *input;
    // Result of the latest resolve, connect or data step. Resolving and connecting succeed with 0;
    // for data a negative value is a failure, and 1 means the closing "." line was read.
    int stepResult;
    // The server's reply code, or -1 when reading it failed.
    int reply;
    char replyText[NEWS_LINE_SIZE];
    // A private copy of the command being sent, separate from target.command.
    char *command;
    NewsTarget target;
    NewsWindow window;
    NewsIndex *index;
    NewsArticle article;
    Stream *stream;
};

void PushStatus(BrowserWindow *window, NewsLoadState *s, int text)
{
    PLOAD_PushStatus(window, &s->statusPushes, -1, NET_GetString(text));
}

void CloseSocket(NewsLoadState *s)
{
    // INVALID_SOCKET marks that there is nothing to close, which makes a repeated call harmless.
    if (s->socket != INVALID_SOCKET) {
        // Pending notices go before the close, because Winsock may give the same handle value to a
        // later socket.
        NET_DropNotices(s->socket);
        NET_Close(s->socket);
        s->socket = INVALID_SOCKET;
    }
}

// Ends the load; `inStep` says whether the connection may be parked (every
// reply asked for has been read).
int Finish(BrowserWindow *window, NewsLoadState *s, int outcome, bool inStep)
{
    // EndPage clears the stream after freeing it, so this affects only a page that was not
    // completed.
    PLOAD_AbortStream(&s->stream, 0);
    // Must come before the socket is closed and the input freed. Parking gets the addresses of
    // both so that it can take them over; what remains in the state is released below.
    if (inStep)
        PLOAD_Park(s->kept, WIN_KEPT_NEWS, &s->socket, s->peer, s->port, nullptr, &s->input);
    CloseSocket(s);
    PLOAD_PopAllStatus(window, &s->statusPushes);
    NBUF_FreeChain(s->input);
    s->input = nullptr;
    MEM_Free(s->command);
    s->command = nullptr;
    NEWS_FreeTarget(&s->target);
    NEWS_FreeIndex(s->index);
    s->index = nullptr;
    if (s->request)
        s->request->contentLength = 0;
    if (s->outcome)
        *s->outcome = outcome;
    return THR_FINISHED;
}

// Ends without parking: after a failure, unread replies could be left on the connection and be
// mistaken for answers to the next load's command.
int Fail(BrowserWindow *window, NewsLoadState *s)
{
    return Finish(window, s, REQ_FAILED, false);
}

int NoMemory(BrowserWindow *window, NewsLoadState *s)
{
    NET_ReportError(window, NET_TEXT_NO_MEMORY);
    return Fail(window, s);
}

// A null command sends nothing and just waits for a reply, which is how the greeting is read. The
// argument must not be s->command itself, since that is freed before the copy is made.
int Command(BrowserWindow *window, NewsLoadState *s, const char *command, int next)
{
    MEM_Free(s->command);
    s->command = command ? STR_Dup(command) : nullptr;
    if (command && !s->command)
        return NoMemory(window, s);
    // Hands over the copy, not the caller's text: XHDR commands are built in local arrays that are
    // gone by the time the step runs.
    if (!PLOAD_PushReply(s->input, s->command, LINE_REPLY_SINGLE, NEWS_LINE_SIZE, &s->reply,
                         s->replyText, sizeof s->replyText))
        return Fail(window, s);
    return next;
}

// Pushes the reading of a multi-line answer. Each line goes to the handler with the load state as
// its context, and the outcome arrives in stepResult for the next state.
int Data(BrowserWindow *window, NewsLoadState *s, LineHandler handle, int next)
{
    if (!PLOAD_PushData(s->input, handle, s, NEWS_LINE_SIZE, &s->stepResult))
        return Fail(window, s);
    return next;
}

int Put(NewsLoadState *s, Markup *m)
{
    return PLOAD_PutMarkup(s->stream, s->request, m);
}

// Gives the pure part its string-table texts, in the form of a NewsText callback.
const char *Text(int id)
{
    return NET_GetString(id);
}

// A data line written as markup into the page, or the end of the data.
int MarkupLine(NewsLoadState *s, char *line, void (*write)(NewsLoadState *, Markup *, char *))
{
    // The end is checked before any markup is begun. The same call removes the extra dot from
    // other lines, so the writer sees the original text.
    if (NEWS_DataLineEnds(line))
        return LINE_END;
    Markup m;
    if (!MARK_Begin(&m))
        return LINE_FAIL;
    write(s, &m, line);
    return Put(s, &m);
}

int GroupLine(void *context, char *line, size_t)
{
    return MarkupLine(static_cast<NewsLoadState *>(context), line,
                      [](NewsLoadState *, Markup *m, char *text) { NEWS_GroupListLine(m, text); });
}

int ArticleLine(void *context, char *line, size_t)
{
    return MarkupLine(static_cast<NewsLoadState *>(context), line,
                      [](NewsLoadState *s, Markup *m, char *text) {
                          NEWS_ArticleLine(&s->article, m, text, Text);
                      });
}

// Fills the index and writes nothing to the page; running out of memory stops the data step.
int IdLine(void *context, char *line, size_t)
{
    auto *s = static_cast<NewsLoadState *>(context);
    if (NEWS_DataLineEnds(line))
        return LINE_END;
    return NEWS_IndexId(s->index, line) == 0 ? LINE_MORE : LINE_FAIL;
}

int SubjectLine(void *context, char *line, size_t)
{
    auto *s = static_cast<NewsLoadState *>(context);
    if (NEWS_DataLineEnds(line))
        return LINE_END;
    return NEWS_IndexSubject(s->index, line) == 0 ? LINE_MORE : LINE_FAIL;
}

// Writes the list items, which is possible here because ids and subjects have been collected by
// the time From lines arrive.
int FromLine(void *context, char *line, size_t)
{
    return MarkupLine(static_cast<NewsLoadState *>(context), line,
                      [](NewsLoadState *s, Markup *m, char *text) {
                          NEWS_IndexFrom(s->index, m, text, Text(NEWS_TEXT_NO_SUBJECT));
                      });
}

int Start(BrowserWindow *window, void **argument)
{
    auto *s = PLOAD_NewState<NewsLoadState>(window, argument, REQ_FAILED);
    if (!s)
        return THR_FINISHED;
    // Set before the first possible failure, since Finish closes any socket that is not
    // INVALID_SOCKET.
    s->socket = INVALID_SOCKET;
    s->kept = window ? &window->kept : nullptr;
    s->port = WS_Htons(NEWS_PORT);
    if (!s->request)
        return Fail(window, s);
    s->request->contentLength = 0;

    const int read = NEWS_ReadUrl(REQ_CurrentUrl(s->request), &s->target);
    // Running out of memory is reported to the user, whereas a refused URL fails without a
    // message.
    if (read == -12)
        return NoMemory(window, s);
    if (read < 0)
        return Fail(window, s);  // an id or group that would be another command

    KeptConnection *kept = s->kept;
    // The address and port passed in are the record's own, so the comparison with them can't rule
    // the connection out; a news connection is reused for whichever server it was opened to.
    if (kept && kept->kind == WIN_KEPT_NEWS
        && NET_KeptConnectionFits(kept, WIN_KEPT_NEWS, kept->peerAddress, kept->port, nullptr)) {
        // Out of the window's record while this load uses it.
        s->port = static_cast<uint16_t>(kept->port);
        PLOAD_TakeKept(kept, &s->socket, &s->peer, &s->input);
        // A connection may come without an input buffer. If none can be made, the socket already
        // belongs to the state and Finish closes it.
        if (!s->input) {
            s->input = NBUF_New(s->socket);
            if (!s->input)
                return NoMemory(window, s);
        }
        return kGreeting + 1;  // straight to the command
    }
    // A kept news connection that did not pass the test is closed before a new one is opened.
    if (kept && kept->kind == WIN_KEPT_NEWS)
        PLOAD_CloseKept(kept);
    const char *server = NET_Prefs()->newsServer;
    // Reached only when a new connection is needed, so a usable kept one works without consulting
    // the setting.
    if (!*server) {
        NET_ReportError(window, NEWS_TEXT_NOT_CONFIGURED);
        return Fail(window, s);
    }
    if (!PLOAD_PushResolve(&s->addresses, &s->port, server, &s->stepResult, s->hostName))
        return Fail(window, s);
    return kResolved;
}

int Resolved(BrowserWindow *window, NewsLoadState *s)
{
    if (s->stepResult != 0)
        return Fail(window, s);
    PushStatus(window, s, NEWS_TEXT_CONNECTING);
    if (!PLOAD_PushConnect(&s->socket, &s->addresses, s->port, &s->stepResult, &s->peer,
                           s->hostName))
        return Fail(window, s);
    return kConnected;
}

int Connected(BrowserWindow *window, NewsLoadState *s)
{
    // Popped before the result is looked at, so the connecting text disappears after a failure as
    // well.
    PLOAD_PopStatus(window, &s->statusPushes);
    if (s->stepResult != 0)
        return Fail(window, s);
    s->input = NBUF_New(s->socket);
    if (!s->input)
        return NoMemory(window, s);
    // The server speaks first, so this reads its greeting without sending anything.
    return Command(window, s, nullptr, kGreeting);
}

int Greeting(BrowserWindow *window, NewsLoadState *s)
{
    // 200 and 201 differ in whether posting is allowed; reading works with both.
    if (s->reply == 200 || s->reply == 201) {
        // Whatever the window still keeps is closed once the server has accepted, which frees the
        // record for parking this connection.
        if (s->kept && s->kept->kind != 0)
            PLOAD_CloseKept(s->kept);
        return kGreeting + 1;
    }
    if (s->reply == 502)
        NET_ReportError(window, NEWS_TEXT_NOT_ALLOWED, NET_Prefs()->newsServer);
    return Fail(window, s);
}

// Both paths meet here, after a greeting or with a kept connection. The status text stays up until
// Finish pops it.
int SendCommand(BrowserWindow *window, NewsLoadState *s)
{
    const int status = s->target.kind == NEWS_KIND_ARTICLE      ? NEWS_TEXT_ARTICLE
                       : s->target.kind == NEWS_KIND_GROUP_LIST ? NEWS_TEXT_GROUP_LIST
                                                                : NEWS_TEXT_ARTICLE_LIST;
    PushStatus(window, s, status);
    return Command(window, s, s->target.command, kReply);
}

bool OpenPage(BrowserWindow *window, NewsLoadState *s)
{
    s->request->contentType = ATOM_Get("text/html");
    s->request->encoding = 0;
    // Null means that no stream takes HTML for this request, which the caller reports as
    // REQ_NO_CONVERSION.
    s->stream = FMT_StreamStack(window, s->request->contentType, s->request);
    return s->stream != nullptr;
}

int Replied(BrowserWindow *window, NewsLoadState *s)
{
    // A refusal such as 411 is a complete single-line reply, so the connection can still be
    // parked.
    if (s->reply < 200 || s->reply > 299) {
        if (s->target.kind == NEWS_KIND_GROUP && s->reply == 411)
            NET_ReportError(window, NEWS_TEXT_NO_GROUP);
        // A failed read or a server giving up leaves nothing to keep.
        return Finish(window, s, REQ_FAILED, s->reply != -1 && s->reply != 400);
    }
    Markup m;
    if (s->target.kind == NEWS_KIND_GROUP) {
        const int settled = NEWS_ArticleWindow(s->replyText, &s->target, &s->window);
        // The group has been answered even though there is nothing to show, so the load counts as
        // done. GROUP has a one-line reply, which leaves the connection in step.
        if (settled == NEWS_WINDOW_EMPTY_GROUP) {
            NET_ReportError(window, NEWS_TEXT_EMPTY_GROUP, s->window.group);
            return Finish(window, s, REQ_DONE, true);
        }
        if (settled == NEWS_WINDOW_EMPTY) {
            NET_ReportError(window, NEWS_TEXT_BAD_RANGE);
            return Finish(window, s, REQ_DONE, true);
        }
        s->index = NEWS_NewIndex(s->window.first, s->window.last);
        if (!s->index)
            return NoMemory(window, s);
        // Parking is allowed here because no XHDR has been sent yet.
        if (!OpenPage(window, s))
            return Finish(window, s, REQ_NO_CONVERSION, true);
        if (!MARK_Begin(&m))
            return NoMemory(window, s);
        NEWS_IndexHead(&m, &s->window, Text);
        if (Put(s, &m) != LINE_MORE)
            return Finish(window, s, REQ_FAILED, false);
        // The longest command takes 16 characters for its words, 21 for two ten-digit numbers and
        // a dash, and 2 for CR LF, so 64 bytes are enough. Window 981-1000 asks for "981-1000".
        char command[64];
        std::snprintf(command, sizeof command, "XHDR Message-ID %ld-%ld\r\n",
                      static_cast<long>(s->window.first), static_cast<long>(s->window.last));
        return Command(window, s, command, kIdReply);
    }
    // Unlike the index case this connection can't be parked: the article or list follows the reply
    // and is still unread.
    if (!OpenPage(window, s))
        return Finish(window, s, REQ_NO_CONVERSION, false);
    if (!MARK_Begin(&m))
        return NoMemory(window, s);
    if (s->target.kind == NEWS_KIND_GROUP_LIST) {
        MARK_Raw(&m, "<TITLE>");
        MARK_Text(&m, Text(NEWS_TEXT_GROUPS_TITLE));
        MARK_Raw(&m, "</TITLE>\n<DL>\n");
    } else {
        NEWS_ArticleStart(&s->article, &m);
    }
    if (Put(s, &m) != LINE_MORE)
        return Finish(window, s, REQ_FAILED, false);
    return Data(window, s, s->target.kind == NEWS_KIND_GROUP_LIST ? GroupLine : ArticleLine,
                kPageDone);
}

// The end of a page: its closing markup, and the stream freed.
int EndPage(BrowserWindow *window, NewsLoadState *s)
{
    if (s->stepResult < 0)
        return Fail(window, s);
    Markup m;
    // If no markup can be begun the closing tags are left out, but the page is still finished
    // normally.
    if (MARK_Begin(&m)) {
        if (s->target.kind == NEWS_KIND_GROUP_LIST)
            MARK_Raw(&m, "</DL>\n");
        else if (s->target.kind == NEWS_KIND_ARTICLE)
            NEWS_ArticleEnd(&s->article, &m);
        else
            MARK_Raw(&m, "</UL>\n");
        Put(s, &m);
    }
    // Freeing completes the page. The pointer must be cleared, or Finish would abort a stream that
    // no longer exists.
    STREAM_Free(s->stream);
    s->stream = nullptr;
    // The data ended with its "." line: the connection is in step.
    return Finish(window, s, REQ_DONE, s->stepResult == 1);
}

// Runs after the data of the previous XHDR, so it first checks that this data was read without
// failure.
int Xhdr(BrowserWindow *window, NewsLoadState *s, const char *field, int next)
{
    if (s->stepResult < 0)
        return Fail(window, s);
    char command[96];
    std::snprintf(command, sizeof command, "XHDR %s %ld-%ld\r\n", field,
                  static_cast<long>(s->window.first), static_cast<long>(s->window.last));
    return Command(window, s, command, next);
}

// The three XHDR answers share this check. If one is refused the index can't be completed, so the
// load fails and the page already begun is aborted.
int XhdrData(BrowserWindow *window, NewsLoadState *s, LineHandler handle, int next)
{
    if (s->reply < 200 || s->reply > 299) {
        NET_ReportError(window, NEWS_TEXT_NO_XHDR);
        return Fail(window, s);
    }
    return Data(window, s, handle, next);
}

}  // namespace

int NEWS_Load(BrowserWindow *window, int state, void **argument)
{
    // The start is handled apart because the argument does not yet point to a NewsLoadState; Start
    // creates it.
    if (state == kStart)
        return Start(window, argument);
    auto *s = static_cast<NewsLoadState *>(*argument);
    if (!s)
        return THR_FINISHED;
    switch (state) {
    case kResolved:
        return Resolved(window, s);
    case kConnected:
        return Connected(window, s);
    case kGreeting:
        return Greeting(window, s);
    case kGreeting + 1:
        return SendCommand(window, s);
    case kReply:
        return Replied(window, s);
    case kPageDone:
        return EndPage(window, s);
    // Ids, subjects and From lines must come in this order: ids create the index entries, subjects
    // extend them, and From lines write them out.
    case kIdReply:
        return XhdrData(window, s, IdLine, kIdsDone);
    case kIdsDone:
        return Xhdr(window, s, "Subject", kSubjectReply);
    case kSubjectReply:
        return XhdrData(window, s, SubjectLine, kSubjectsDone);
    case kSubjectsDone:
        return Xhdr(window, s, "From", kFromReply);
    case kFromReply:
        return XhdrData(window, s, FromLine, kFromsDone);
    case kFromsDone:
        return EndPage(window, s);
    case THR_ABORT:
        // Done before Fail so that the stream learns that the user stopped the load; Finish alone
        // would abort it with code 0.
        PLOAD_AbortStream(&s->stream, FMT_ABORT_BY_USER);
        return Fail(window, s);
    default:
        return Fail(window, s);
    }
}

void NEWS_InstallProtocol()
{
    PROTO_SetBuiltin("news", nullptr, NEWS_Load);
}
