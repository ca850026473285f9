// The FTP load: login, passive data connection, RETR or CWD and NLST, and
// the final reply read before the control connection is parked again.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/status.h"
#include "core/str.h"
#include "core/tree.h"
#include "core/window.h"
#include "net/async.h"
#include "net/fileload.h"
#include "net/ftp.h"
#include "net/lineread.h"
#include "net/nethost.h"
#include "net/protoload.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/url.h"
#include "net/winsock.h"

namespace {

// A step returns the state in which FTP_Load goes on once the work it pushed is done. A file
// passes kPasv, kDataConnected, kType, kRetr, kFileDone and kFinalReply; a directory turns from
// kRetr to kCwd, kNlst and kListingDone before kFinalReply. The values share the return code with
// THR_FINISHED and the switch with THR_ABORT, so a new one must clash with neither.
enum {
    kStart = 0,
    kResolved = 1,
    kConnected = 2,
    kGreeting = 3,
    kUser = 4,
    kPass = 5,
    kAcct = 6,
    kPasv = 8,
    kDataConnected = 9,
    kType = 10,
    kRetr = 11,
    kCwd = 12,
    kNlst = 13,
    kFileDone = 14,
    kListingDone = 15,
    kFinalReply = 16,
};

// Lives from Start to Finish. Pushed steps write their results through pointers into it
// (stepResult, reply, replyText, peer), so nothing they were given may be released while they run.
struct FtpLoadState {
    Request *request;
    int *outcome;
    int statusPushes;
    KeptConnection *kept;  // the window's
    FtpLogin login;
    AddressList addresses;
    uint16_t port;  // network order
    char hostName[DNS_HOST_SIZE];
    uint32_t peer;
    SOCKET control;
    SOCKET data;
    InputBuffer *input;      // the control connection's
    InputBuffer *dataInput;  // the listing's
    int reply;               // the last reply's code, -1 failed
    char replyText[FTP_LINE_SIZE];
    char *command;
    int stepResult;
    char *path;
    int type;                // atom of the file's type
    Stream *held;            // the file's stream until the final reply
    AvlTree *names;
    int listing;
};

// Reply classes: the code's first digit, -1 for a failed read or 421.
int ReplyClass(int code)
{
    // 421 says that the server is closing the control connection. As class 4 it would let Transfer
    // answer a refused RETR with CWD on a dead connection.
    if (code < 0 || code == 421)
        return -1;
    return code / 100;
}

void PushStatus(BrowserWindow *window, FtpLoadState *s, int text)
{
    PLOAD_PushStatus(window, &s->statusPushes, -1, NET_GetString(text));
}

// The top status frame shows another text: popped and pushed again.
void SwapStatus(BrowserWindow *window, FtpLoadState *s, int text)
{
    PLOAD_PopStatus(window, &s->statusPushes);
    PushStatus(window, s, text);
}

void CloseSocket(SOCKET *socket)
{
    if (*socket != INVALID_SOCKET) {
        // Notices go first, while the handle still belongs to this socket; Windows may give its
        // value to a new socket after the close.
        NET_DropNotices(*socket);
        NET_Close(*socket);
        *socket = INVALID_SOCKET;
    }
}

// Releases what the state owns, but not the record itself. Each pointer and socket is reset as it
// goes, so members that were never filled or were handed on are passed over.
void FreeState(BrowserWindow *window, FtpLoadState *s)
{
    PLOAD_PopAllStatus(window, &s->statusPushes);
    CloseSocket(&s->data);
    CloseSocket(&s->control);
    NBUF_FreeChain(s->input);
    s->input = nullptr;
    NBUF_FreeChain(s->dataInput);
    s->dataInput = nullptr;
    MEM_Free(s->command);
    s->command = nullptr;
    MEM_Free(s->path);
    s->path = nullptr;
    FTP_FreeNameList(s->names);
    s->names = nullptr;
    SecureZeroMemory(s->login.password, sizeof s->login.password);
    if (s->request)
        s->request->contentLength = 0;
}

// The one way out once the state exists. A stream still in held is a file whose transfer was not
// confirmed, so it is aborted; after a good transfer Finished has already freed and cleared it. A
// control connection that was not parked before this call is closed.
int Finish(BrowserWindow *window, FtpLoadState *s, int outcome)
{
    PLOAD_AbortStream(&s->held, 0);
    FreeState(window, s);
    if (s->outcome)
        *s->outcome = outcome;
    return THR_FINISHED;
}

int Fail(BrowserWindow *window, FtpLoadState *s)
{
    return Finish(window, s, REQ_FAILED);
}

int NoMemory(BrowserWindow *window, FtpLoadState *s)
{
    NET_ReportError(window, NET_TEXT_NO_MEMORY);
    return Fail(window, s);
}

// Sends the command (NULL: reads the greeting or a final reply) and reads
// the reply; the load goes on in `next`.
int Command(BrowserWindow *window, FtpLoadState *s, const char *command, int next)
{
    // The pushed step sends the text after this function has returned, so the copy is kept in the
    // state and freed by the next command or by FreeState.
    MEM_Free(s->command);
    s->command = nullptr;
    if (command) {
        s->command = STR_Dup(command);
        if (!s->command)
            return NoMemory(window, s);
    }
    if (!PLOAD_PushReply(s->input, s->command, LINE_REPLY_FTP, FTP_LINE_SIZE, &s->reply,
                         s->replyText, sizeof s->replyText))
        return Fail(window, s);
    return next;
}

// "VERB argument\r\n"; an argument too long for a command line fails.
int CommandWith(BrowserWindow *window, FtpLoadState *s, const char *verb, const char *argument,
                int next)
{
    // The 3 is for CR, LF and the terminator: "CWD" with "/pub" needs 3 + 1 + 4 + 3 = 11 bytes.
    const size_t length = std::strlen(verb) + 1 + std::strlen(argument) + 3;
    auto *text = static_cast<char *>(MEM_Alloc(length));
    if (!text)
        return NoMemory(window, s);
    std::snprintf(text, length, "%s %s\r\n", verb, argument);
    const int result = Command(window, s, text, next);
    // Command has made its own copy by now, so this text can be wiped and freed before anything is
    // sent.
    SecureZeroMemory(text, length);  // may be a password
    MEM_Free(text);
    return result;
}

// The window's kept control connection, when it leads to this server and
// port for this login and is still open; taken out of the record.
bool TakeKept(FtpLoadState *s)
{
    // Needs the resolved addresses, since the kept peer must be one of them. The record can also
    // hold another kind of connection, hence the test of kind. An anonymous login matches by the
    // key ":00000000", as its user is empty and it has no password.
    KeptConnection *kept = s->kept;
    if (!kept || kept->kind != WIN_KEPT_FTP || !DNS_ListHas(kept->peerAddress, &s->addresses)
        || !NET_KeptConnectionFits(kept, WIN_KEPT_FTP, kept->peerAddress, s->port, s->login.key))
        return false;
    PLOAD_TakeKept(kept, &s->control, &s->peer, &s->input);
    return true;
}

int Start(BrowserWindow *window, void **argument)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    Request *request = args->request;
    const char *url = REQ_CurrentUrl(request);
    if (!request || !*url) {
        if (args->outcome)
            *args->outcome = REQ_NOT_STARTED;
        return THR_FINISHED;
    }
    // "/pub/" is the directory "/pub": its links are made relative to it.
    char *rawPath = URL_Parse(url, "", URL_PART_PATH | URL_PART_PUNCTUATION);
    if (rawPath) {
        const size_t length = std::strlen(rawPath);
        // The top directory "/" has length 1 and stays as it is; otherwise removing its slash
        // would leave an empty path. "/pub/" has length 5 and is moved.
        const bool moved = length > 1 && rawPath[length - 1] == '/';
        MEM_Free(rawPath);
        if (moved) {
            char *target = STR_Dup(url);
            int outcome = REQ_FAILED;
            if (target) {
                char *hash = std::strchr(target, '#');
                if (hash)
                    *hash = '\0';
                const size_t cut = std::strlen(target);
                if (cut > 0 && target[cut - 1] == '/') {
                    target[cut - 1] = '\0';
                    if (REQ_RetargetLoadTarget(request->target, target) == 0)
                        outcome = REQ_MOVED;
                }
                MEM_Free(target);
            }
            if (args->outcome)
                *args->outcome = outcome;
            return THR_FINISHED;
        }
    }
    // From here on *argument leads to the state instead of the LoadArgs, which is what FTP_Load
    // expects in every state but kStart.
    auto *s = PLOAD_NewState<FtpLoadState>(window, argument, REQ_NOT_STARTED);
    if (!s)
        return THR_FINISHED;
    // Set before anything can fail: Finish closes any socket that is not INVALID_SOCKET, and a
    // zeroed member would not count as empty.
    s->control = INVALID_SOCKET;
    s->data = INVALID_SOCKET;
    s->kept = window ? &window->kept : nullptr;
    request->contentLength = 0;
    s->port = WS_Htons(FTP_PORT);

    // Only -12 is reported as lack of memory. With -1 the path stays NULL, and the load fails
    // below before any connection is made.
    const int split = FTP_SplitLogin(url, &s->login);
    if (split == -12)
        return NoMemory(window, s);
    int noMemory = 0;
    s->path = split == 0 ? FTP_UrlPath(url, &noMemory) : nullptr;
    if (noMemory)
        return NoMemory(window, s);
    if (!s->path)
        return Fail(window, s);  // a login or path that would be another command

    // The name is resolved even when a connection is kept, because TakeKept compares the kept peer
    // with these addresses. The port goes in by address, with 21 as its start value, since the
    // host text may carry its own.
    if (!PLOAD_PushResolve(&s->addresses, &s->port, s->login.host, &s->stepResult, s->hostName))
        return Fail(window, s);
    return kResolved;
}

int Pasv(BrowserWindow *window, FtpLoadState *s)
{
    // A load on a kept connection comes here without a status frame, so there is none to swap;
    // after a new login one is up.
    if (s->statusPushes == 0)
        PushStatus(window, s, FTP_TEXT_DATA);
    else
        SwapStatus(window, s, FTP_TEXT_DATA);
    return Command(window, s, "PASV\r\n", kPasv);
}

int Resolved(BrowserWindow *window, FtpLoadState *s)
{
    if (s->stepResult != 0)
        return Fail(window, s);  // reported by the resolver
    if (TakeKept(s)) {
        if (!s->input) {
            s->input = NBUF_New(s->control);
            if (!s->input)
                return NoMemory(window, s);
        }
        return Pasv(window, s);
    }
    // The window has room for one kept connection, and the one there does not fit this load, so it
    // is closed before a new one is opened.
    PLOAD_CloseKept(s->kept);
    PushStatus(window, s, FTP_TEXT_CONNECTING);
    if (!PLOAD_PushConnect(&s->control, &s->addresses, s->port, &s->stepResult, &s->peer,
                           s->hostName))
        return Fail(window, s);
    return kConnected;
}

int Connected(BrowserWindow *window, FtpLoadState *s)
{
    if (s->stepResult != 0)
        return Fail(window, s);
    SwapStatus(window, s, FTP_TEXT_LOGGING_IN);
    s->input = NBUF_New(s->control);
    if (!s->input)
        return NoMemory(window, s);
    // An FTP server speaks first, so its greeting is read before any command is sent.
    return Command(window, s, nullptr, kGreeting);
}

int SendPassword(BrowserWindow *window, FtpLoadState *s)
{
    if (s->login.hasPassword)
        return CommandWith(window, s, "PASS", s->login.password, kPass);
    // The anonymous password: the user word and the host, when it has a domain.
    const char *local = STR_LocalHostName();
    char password[FTP_FIELD_SIZE];
    std::snprintf(password, sizeof password, "%s@%s", FTP_ANONYMOUS_PASSWORD_USER,
                  local && std::strchr(local, '.') ? local : "");
    return CommandWith(window, s, "PASS", password, kPass);
}

int DataConnect(BrowserWindow *window, FtpLoadState *s)
{
    int port = 0;
    // A lost connection just fails. A server that answers but offers no usable port gets its own
    // message, and the load ends as REQ_DONE with the failed flag set.
    if (ReplyClass(s->reply) < 0)
        return Fail(window, s);
    if (ReplyClass(s->reply) != 2 || FTP_ParsePasv(s->replyText, &port) < 0) {
        NET_ReportError(window, FTP_TEXT_NO_PASSIVE);
        s->request->flags |= REQ_FLAG_FAILED;
        return Finish(window, s, REQ_DONE);
    }
    s->data = NET_NewSocket(AF_INET, SOCK_STREAM, 0);
    if (s->data == INVALID_SOCKET)
        return Fail(window, s);
    auto *connect = static_cast<NetConnectOneArgs *>(MEM_Alloc(sizeof(NetConnectOneArgs)));
    if (!connect)
        return NoMemory(window, s);
    connect->socket = s->data;
    connect->address.sin_family = AF_INET;
    // The reply's address is not trusted: a server could aim the data
    // connection at any host.  Its port on the control peer is used.
    connect->address.sin_addr.s_addr = s->peer;
    connect->address.sin_port = WS_Htons(static_cast<u_short>(port));
    connect->result = &s->stepResult;
    // Preset to failure, so a step that ends without storing a result is not taken for a success.
    s->stepResult = -1;
    if (!PLOAD_Push(NET_ConnectOneStep, connect))
        return Fail(window, s);
    return kDataConnected;
}

int SendType(BrowserWindow *window, FtpLoadState *s)
{
    if (s->stepResult != 0)
        return Fail(window, s);
    SwapStatus(window, s, FTP_TEXT_COMMANDS);
    int encoding = 0;
    s->type = FILE_TypeFromSuffix(s->path, &encoding);
    s->request->encoding = encoding;
    const bool text = FMT_IsTextEncoding(encoding);
    return Command(window, s, text ? "TYPE A\r\n" : "TYPE I\r\n", kType);
}

int Transfer(BrowserWindow *window, FtpLoadState *s)
{
    // A 1xx reply means that the server found the file and is sending it. The copy step leaves the
    // stream in held instead of finishing it, so that Finished can wait for the server's verdict.
    if (ReplyClass(s->reply) == 1) {
        s->request->contentLength = FTP_AnnouncedLength(s->replyText);
        s->request->contentType = s->type;
        auto *copy = static_cast<FmtCopyArgs *>(MEM_Alloc(sizeof(FmtCopyArgs)));
        if (!copy)
            return NoMemory(window, s);
        copy->inputType = s->type;
        copy->socket = s->data;
        copy->request = s->request;
        copy->outcome = &s->stepResult;
        copy->held = &s->held;
        s->stepResult = -1;
        if (!PLOAD_Push(FMT_CopyThread, copy))
            return Fail(window, s);
        return kFileDone;
    }
    // Tested before CWD, which makes sense only on a live connection. After a refused RETR the
    // data connection is still unused, and NLST sends its names over it.
    if (ReplyClass(s->reply) < 0)
        return Fail(window, s);
    // Not a file: perhaps a directory.
    return CommandWith(window, s, "CWD", s->path, kCwd);
}

int AddListedName(void *context, char *line, size_t length)
{
    auto *s = static_cast<FtpLoadState *>(context);
    // Blank lines are no names and are skipped. The list copies each name, so the line need not
    // outlive this call; a failed copy ends the reading.
    if (length == 0)
        return LINE_MORE;
    return FTP_AddName(s->names, line, length) == 0 ? LINE_MORE : LINE_FAIL;
}

int Listing(BrowserWindow *window, FtpLoadState *s)
{
    if (ReplyClass(s->reply) != 1)
        return Fail(window, s);
    SwapStatus(window, s, FTP_TEXT_LISTING);
    s->listing = 1;
    s->names = FTP_NewNameList();
    s->dataInput = NBUF_New(s->data);
    if (!s->names || !s->dataInput)
        return NoMemory(window, s);
    if (!PLOAD_PushData(s->dataInput, AddListedName, s, LINE_DATA_SIZE, &s->stepResult))
        return Fail(window, s);
    return kListingDone;
}

// The data has all come: the server's final reply says whether it was
// the whole of it (426 after the data is a failed transfer).
int AwaitFinalReply(BrowserWindow *window, FtpLoadState *s)
{
    // Only a negative result counts as failure here, unlike after resolving and connecting, where
    // anything but 0 does.
    if (s->stepResult < 0)
        return Fail(window, s);
    CloseSocket(&s->data);
    return Command(window, s, nullptr, kFinalReply);
}

int Finished(BrowserWindow *window, FtpLoadState *s)
{
    if (ReplyClass(s->reply) != 2)
        return Fail(window, s);
    Request *request = s->request;
    // The page is built only now, after the final reply, so a listing that broke off is never
    // shown as a whole one. The encoding is reset because SendType took it from the directory
    // name's suffix.
    if (s->listing) {
        request->contentType = ATOM_Get("text/html");
        request->encoding = 0;
        Stream *stream = FMT_StreamStack(window, request->contentType, request);
        if (!stream)
            return Finish(window, s, REQ_NO_CONVERSION);
        if (FTP_WriteListing(stream, REQ_CurrentUrl(request), s->names) < 0)
            request->flags |= REQ_FLAG_FAILED;  // the stream reports it when freed
        STREAM_Free(stream);
    } else {
        // Freeing ends the stream normally, where Finish would abort it; held is cleared so that
        // Finish does not touch it again.
        STREAM_Free(s->held);
        s->held = nullptr;
    }
    // For the next load of this window: nothing of this load's replies is
    // left unread.
    PLOAD_Park(s->kept, WIN_KEPT_FTP, &s->control, s->peer, s->port, s->login.key, &s->input);
    // Comes after the parking, because Finish closes a control socket and frees an input buffer
    // that are still in the state.
    return Finish(window, s, REQ_DONE);
}

}  // namespace

int FTP_Load(BrowserWindow *window, int state, void **argument)
{
    // Handled apart from the switch, as *argument is still the caller's LoadArgs in this state and
    // not yet an FtpLoadState.
    if (state == kStart)
        return Start(window, argument);
    auto *s = static_cast<FtpLoadState *>(*argument);
    if (!s)
        return THR_FINISHED;
    switch (state) {
    case kResolved:
        return Resolved(window, s);
    case kConnected:
        return Connected(window, s);
    case kGreeting:
        if (ReplyClass(s->reply) != 2)
            return Fail(window, s);
        return CommandWith(window, s, "USER", *s->login.user ? s->login.user : "anonymous",
                           kUser);
    case kUser:
        // A 2xx reply to USER means that the server wants no password, so the login is complete;
        // 3xx asks for one. After PASS, 3xx asks for an account in the same way.
        if (ReplyClass(s->reply) == 2)
            return Pasv(window, s);
        if (ReplyClass(s->reply) == 3)
            return SendPassword(window, s);
        return Fail(window, s);
    case kPass:
        if (ReplyClass(s->reply) == 2)
            return Pasv(window, s);
        if (ReplyClass(s->reply) == 3)
            return Command(window, s, "ACCT noaccount\r\n", kAcct);
        return Fail(window, s);
    case kAcct:
        if (ReplyClass(s->reply) == 2)
            return Pasv(window, s);
        return Fail(window, s);
    case kPasv:
        return DataConnect(window, s);
    case kDataConnected:
        return SendType(window, s);
    case kType:
        if (ReplyClass(s->reply) != 2)
            return Fail(window, s);
        return CommandWith(window, s, "RETR", s->path, kRetr);
    case kRetr:
        return Transfer(window, s);
    case kCwd:
        if (ReplyClass(s->reply) != 2)
            return Fail(window, s);
        return Command(window, s, "NLST\r\n", kNlst);
    case kNlst:
        return Listing(window, s);
    case kFileDone:
    case kListingDone:
        return AwaitFinalReply(window, s);
    case kFinalReply:
        return Finished(window, s);
    case THR_ABORT:
        // Done before Fail, whose own abort in Finish would give the stream the reason 0 instead
        // of the user's stop.
        PLOAD_AbortStream(&s->held, FMT_ABORT_BY_USER);
        return Fail(window, s);
    default:
        return Fail(window, s);
    }
}

void FTP_InstallProtocol()
{
    PROTO_SetBuiltin("ftp", nullptr, FTP_Load);
    // Finished leaves connections of this kind in the window's record, so the window code is given
    // the routine that closes them.
    WIN_SetKeptConnectionCloser(WIN_KEPT_FTP, FTP_CloseKeptConnection);
}
