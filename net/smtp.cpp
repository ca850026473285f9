/*
 * Sends one mail over SMTP as a chain of cooperative thread steps and gives "mailto:" URLs to a
 * hook that opens a mail window. SMTP_SendMailThread moves the job into its own state record, then
 * resolves, connects, greets, names the sender and each recipient, and sends the text. Each
 * network wait is a pushed routine that writes its result into that record, and the returned state
 * tells where to go on. Failures, aborts and success all leave through End, which releases the job
 * and socket and informs the hooks.
 */
#include "net/smtp.h"

#include <cstring>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "net/async.h"
#include "net/inbuf.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/winsock.h"

namespace {

// Most values name what has just finished. A step pushes a routine and returns the state in which
// it wants to be called once that routine is done.
enum {
    kStart = 0,
    kResolved = 1,
    kConnected = 2,
    kGreeted = 3,
    kHelloSent = 5,
    kSenderSent = 7,
    kNextRecipient = 8,
    kRecipientSent = 9,
    kDataSent = 11,
    kSendText = 12,
    kTextSent = 13,
    kFinish = 14,
    kFinalReply = 15,
};

// Shared by all mail jobs and read at each use, so a change also affects jobs already running. Any
// member may be NULL.
SmtpHooks g_hooks;

// The thread's own record once it has taken the job over.
struct SmtpJobState {
    MailJob job;  // taken over from the window

    // Code of the last server reply, or -1 when none was obtained. For a plain send 0 means
    // success.
    int reply;
    AddressList addresses;
    uint16_t port;  // network order
    // Used first for the lookup and then for the connection; 0 is success.
    int connectResult;
    uint32_t peer;
    SOCKET socket;
    InputBuffer *block;
    // Borrowed from job.recipients; NULL once all of them have been named to the server.
    RecipientNode *current;
    char *command;   // the command or data piece being sent
    // Kept for the whole job, because the message and the attachment pieces form one continuous
    // text.
    SmtpDataEncoder encoder;
    char hostName[DNS_HOST_SIZE];
};

void SetStatus(SmtpJobState *s, int textId)
{
    if (g_hooks.setStatus)
        g_hooks.setStatus(s->job.window, textId ? NET_GetString(textId) : "");
}

// Releases what the state owns but not the state record itself, which the thread's argument still
// points to. Each field is reset, so a second call finds nothing to release.
void FreeState(SmtpJobState *s)
{
    if (s->socket != INVALID_SOCKET) {
        // Must come before the close: afterwards Windows may give the same handle value to a new
        // socket.
        NET_DropNotices(s->socket);
        NET_Close(s->socket);
        s->socket = INVALID_SOCKET;
    }
    NBUF_FreeChain(s->block);
    s->block = nullptr;
    MEM_Free(s->command);
    s->command = nullptr;
    s->current = nullptr;
    SMTP_FreeJobParts(&s->job);
}

// The status is cleared while the job still holds its window. The window is then copied, because
// FreeState wipes the job and the jobEnded hook runs after that.
int End(SmtpJobState *s, int outcome)
{
    if (s->job.outcome)
        *s->job.outcome = outcome;
    if (outcome != REQ_DONE)
        SetStatus(s, 0);
    HWND window = s->job.window;
    FreeState(s);
    if (g_hooks.jobEnded)
        g_hooks.jobEnded(window, outcome);
    return THR_FINISHED;
}

// With textId 0 nothing is reported here, as when the lookup has already told the user.
int Fail(SmtpJobState *s, int textId = 0, const char *text = nullptr)
{
    // Report before End: the text often points into the job, which End frees.
    if (textId)
        NET_ReportError(nullptr, textId, text);
    return End(s, REQ_FAILED);
}

int NoMemory(SmtpJobState *s)
{
    return Fail(s, NET_TEXT_NO_MEMORY);
}

// Pushes a reply read after the command (a heap text the state keeps until
// the next one); `next` on success.
int Exchange(SmtpJobState *s, char *command, int next)
{
    // The state takes the command over before anything can fail, so each error path frees it
    // through FreeState. The pushed routine only borrows it.
    MEM_Free(s->command);
    s->command = command;
    auto *args = static_cast<SmtpReplyArgs *>(MEM_Alloc(sizeof(SmtpReplyArgs)));
    if (!args)
        return NoMemory(s);
    args->socket = s->socket;
    args->block = s->block;
    args->command = command;
    args->length = command ? static_cast<int>(std::strlen(command)) : 0;
    args->reply = &s->reply;
    // Preset to failure, so only a reply that was really read can satisfy the code checks in Step.
    s->reply = -1;
    if (THR_Call(SMTP_ReadReply, args) < 0) {
        // The record is freed here only when the push failed; after a successful push it is no
        // longer this function's to free.
        MEM_Free(args);
        return Fail(s);
    }
    return next;
}

// "verb<argument>" CR LF, or "verb argument" CR LF, as a heap text.
char *Command(const char *verb, const char *argument, bool angle)
{
    // The 5 covers "<", ">", CR, LF and the closing zero. "MAIL FROM:" with "a@b" needs 10 + 3 + 5
    // = 18 bytes. Without brackets two bytes stay unused.
    const size_t size = std::strlen(verb) + std::strlen(argument) + 5;
    auto *text = static_cast<char *>(MEM_Alloc(size));
    if (!text)
        return nullptr;
    STR_AppendN(text, size, verb, std::strlen(verb));
    if (angle)
        STR_AppendN(text, size, "<", 1);
    STR_AppendN(text, size, argument, std::strlen(argument));
    if (angle)
        STR_AppendN(text, size, ">", 1);
    STR_AppendN(text, size, "\r\n", 2);
    return text;
}

// Sends one piece of the mail text without waiting for a reply, since the server answers only
// after the final ".". Takes ownership of the piece, even on failure.
int SendPiece(SmtpJobState *s, char *piece, size_t length)
{
    MEM_Free(s->command);
    s->command = piece;
    // The send record holds the length as an int, so a longer piece would not fit.
    if (length > 0x7fffffff)
        return Fail(s, SMTP_TEXT_NO_CONNECTION, s->job.server);
    auto *args = static_cast<SmtpSendArgs *>(MEM_Alloc(sizeof(SmtpSendArgs)));
    if (!args)
        return NoMemory(s);
    args->socket = s->socket;
    args->data = piece;
    args->length = static_cast<int>(length);
    args->reply = &s->reply;
    // SMTP_SendOnly writes only on failure, so 0 must be set beforehand to stand for success.
    s->reply = 0;
    if (THR_Call(SMTP_SendOnly, args) < 0) {
        MEM_Free(args);
        return Fail(s);
    }
    return kTextSent;
}

int Start(void **argument)
{
    auto *job = static_cast<MailJob *>(*argument);
    auto *s = static_cast<SmtpJobState *>(MEM_Alloc(sizeof(SmtpJobState)));
    if (!s) {
        HWND window = job ? job->window : nullptr;
        // No state record exists to own the job, so it is freed here. The NULL argument makes a
        // later call of the thread finish at once.
        SMTP_FreeJob(job);
        *argument = nullptr;
        NET_ReportError(nullptr, NET_TEXT_NO_MEMORY);
        if (g_hooks.jobEnded)
            g_hooks.jobEnded(window, REQ_FAILED);
        return THR_FINISHED;
    }
    // Must be set before the first Fail: FreeState would take a zero for an open socket and close
    // it.
    s->socket = INVALID_SOCKET;
    if (job) {
        // The texts, list and file move with the copied pointers, so only the old record is freed.
        // SMTP_FreeJob here would destroy what the state now uses.
        s->job = *job;
        MEM_Free(job);
    }
    *argument = s;
    if (!s->job.server || !s->job.server[0])
        return Fail(s, SMTP_TEXT_NO_SERVER);
    auto *resolve = static_cast<DnsResolveArgs *>(MEM_Alloc(sizeof(DnsResolveArgs)));
    if (!resolve)
        return NoMemory(s);
    s->port = WS_Htons(SMTP_PORT);
    // These pointers lead into the state record, which must stay in place until the lookup has
    // ended.
    resolve->addresses = &s->addresses;
    resolve->port = &s->port;
    resolve->hostText = s->job.server;
    resolve->result = &s->connectResult;
    resolve->hostName = s->hostName;
    s->connectResult = -1;
    if (THR_Call(DNS_ResolveStep, resolve) < 0) {
        MEM_Free(resolve);
        return Fail(s);
    }
    return kResolved;
}

int Connect(SmtpJobState *s)
{
    if (s->connectResult != 0)
        return Fail(s);  // the lookup has reported why
    SetStatus(s, SMTP_TEXT_CONNECTING);
    auto *connect = static_cast<NetConnectArgs *>(MEM_Alloc(sizeof(NetConnectArgs)));
    if (!connect)
        return NoMemory(s);
    connect->socket = &s->socket;
    connect->addresses = &s->addresses;
    connect->port = s->port;
    connect->result = &s->connectResult;
    connect->peer = &s->peer;
    connect->host = s->hostName;
    s->connectResult = -1;
    if (THR_Call(NET_ConnectStep, connect) < 0) {
        MEM_Free(connect);
        return Fail(s);
    }
    return kConnected;
}

// The next piece of what goes between DATA and ".": the message text, then
// the attachment in reads of SMTP_ATTACHMENT_CHUNK bytes.
int SendText(SmtpJobState *s)
{
    size_t length = 0;
    // The message goes first, as one piece. Clearing the pointer makes the next visit, from
    // kTextSent, go on to the attachment.
    if (s->job.message) {
        char *piece = SMTP_EncodeData(&s->encoder, s->job.message, std::strlen(s->job.message), &length);
        MEM_Free(s->job.message);
        s->job.message = nullptr;
        if (!piece)
            return NoMemory(s);
        return SendPiece(s, piece, length);
    }
    if (s->job.attachmentPath && s->job.attachmentPath[0]) {
        if (!s->job.attachment) {
            // Binary mode keeps the C library from changing line ends or stopping at a Ctrl-Z
            // before the encoder sees the bytes.
            s->job.attachment = std::fopen(s->job.attachmentPath, "rb");
            if (!s->job.attachment)
                return Fail(s, ERR_ID_NOT_FOUND, s->job.attachmentPath);
        }
        auto *chunk = static_cast<char *>(MEM_Alloc(SMTP_ATTACHMENT_CHUNK));
        if (!chunk)
            return NoMemory(s);
        // One chunk is read per visit, so the file is never held whole in memory. A file of two
        // and a half chunks takes three sends, and a fourth read returning 0 ends it.
        const size_t got = std::fread(chunk, 1, SMTP_ATTACHMENT_CHUNK, s->job.attachment);
        if (got > 0) {
            char *piece = SMTP_EncodeData(&s->encoder, chunk, got, &length);
            MEM_Free(chunk);
            if (!piece)
                return NoMemory(s);
            return SendPiece(s, piece, length);
        }
        MEM_Free(chunk);
        // Asked before the close, while the stream still exists. The error flag stays set, so an
        // error after a partly filled chunk is also found here.
        const bool failed = std::ferror(s->job.attachment) != 0;
        std::fclose(s->job.attachment);
        s->job.attachment = nullptr;
        MEM_Free(s->job.attachmentPath);
        s->job.attachmentPath = nullptr;
        // Leaving here closes the connection without the final ".", so the server does not accept
        // a truncated mail.
        if (failed)
            return Fail(s, SMTP_TEXT_NO_CONNECTION, s->job.server);
    }
    SetStatus(s, 0);
    // The text ends with a line end of its own; this one closes DATA.
    char *end = STR_Dup("\r\n.\r\nQUIT\r\n");
    if (!end)
        return NoMemory(s);
    // QUIT travels with the final ".", but only the first reply, the one to the ".", is waited
    // for. The socket is closed without reading the answer to QUIT.
    return Exchange(s, end, kFinalReply);
}

int Step(SmtpJobState *s, int state)
{
    switch (state) {
    case kResolved:
        return Connect(s);
    case kConnected:
        if (s->connectResult != 0)
            return Fail(s, SMTP_TEXT_NO_CONNECTION, s->job.server);
        s->block = NBUF_New(s->socket);
        if (!s->block)
            return NoMemory(s);
        // The server speaks first, so this reads a reply without sending a command.
        return Exchange(s, nullptr, kGreeted);
    case kGreeted: {
        if (s->reply != 220)
            return Fail(s, SMTP_TEXT_BAD_SERVER, s->job.server);
        SetStatus(s, SMTP_TEXT_GREETING);
        char *hello = Command("HELO ", STR_LocalHostName(), false);
        return hello ? Exchange(s, hello, kHelloSent) : NoMemory(s);
    }
    case kHelloSent: {
        if (s->reply != 250)
            return Fail(s, SMTP_TEXT_NO_CONNECTION, s->job.server);
        const char *sender = s->job.sender ? s->job.sender : "";
        // A line break would end the command early and turn the rest into another command; an
        // angle bracket would upset the pair put around the address. An empty sender passes and
        // gives "MAIL FROM:<>".
        if (SMTP_HasLineBreak(sender) || std::strpbrk(sender, "<>"))
            return Fail(s, SMTP_TEXT_SENDER_INVALID, sender);
        SetStatus(s, SMTP_TEXT_SENDING_SENDER);
        char *from = Command("MAIL FROM:", sender, true);
        return from ? Exchange(s, from, kSenderSent) : NoMemory(s);
    }
    case kSenderSent:
        if (s->reply != 250)
            return Fail(s, SMTP_TEXT_SENDER_INVALID, s->job.sender);
        s->current = s->job.recipients;
        // Nothing has to be waited for, so the next state is entered directly. With an empty
        // recipient list it goes straight to DATA.
        return Step(s, kNextRecipient);
    case kNextRecipient: {
        if (!s->current) {
            SetStatus(s, SMTP_TEXT_SENDING_DATA);
            char *data = STR_Dup("DATA\r\n");
            return data ? Exchange(s, data, kDataSent) : NoMemory(s);
        }
        if (SMTP_HasLineBreak(s->current->address))
            return Fail(s, SMTP_TEXT_BAD_RECIPIENT, s->current->address);
        SetStatus(s, SMTP_TEXT_SENDING_RECIPIENT);
        char *to = Command("RCPT TO:", s->current->address, true);
        return to ? Exchange(s, to, kRecipientSent) : NoMemory(s);
    }
    case kRecipientSent:
        // 251 also counts as accepted: the server will forward the mail for a user who is not
        // local. One refused recipient ends the whole job.
        if (s->reply != 250 && s->reply != 251)
            return Fail(s, SMTP_TEXT_UNKNOWN_RECIPIENT, s->current->address);
        s->current = s->current->next;
        return Step(s, kNextRecipient);
    case kDataSent:
        if (s->reply != 354)
            return Fail(s, SMTP_TEXT_NO_CONNECTION, s->job.server);
        return SendText(s);
    case kTextSent:
        if (s->reply < 0)
            return Fail(s, SMTP_TEXT_NO_CONNECTION, s->job.server);
        return SendText(s);
    case kFinalReply: {
        // Only a 250 to the final "." means the server took the mail.
        if (s->reply != 250)
            return Fail(s, SMTP_TEXT_NO_CONNECTION, s->job.server);
        // Saved because End clears the job. The window is closed only on this path, after jobEnded
        // has been told; a failed job leaves it open.
        HWND window = s->job.window;
        End(s, REQ_DONE);
        if (g_hooks.closeWindow)
            g_hooks.closeWindow(window);
        return THR_FINISHED;
    }
    default:
        return Fail(s);
    }
}

// Pushes the send of the bytes; false (nothing pushed) when memory fails.
bool PushSend(SOCKET socket, const char *data, int length, int *result)
{
    auto *send = static_cast<NetSendArgs *>(MEM_Alloc(sizeof(NetSendArgs)));
    if (!send)
        return false;
    send->socket = socket;
    send->data = data;
    send->length = length;
    send->result = result;
    *result = -1;
    if (THR_Call(NET_SendStep, send) < 0) {
        MEM_Free(send);
        return false;
    }
    return true;
}

}  // namespace

// Frees what the job owns and empties the record, which remains the caller's. The emptied record
// can be passed again without a double free.
void SMTP_FreeJobParts(MailJob *job)
{
    if (!job)
        return;
    // Unlike a free, fclose must not be given NULL.
    if (job->attachment)
        std::fclose(job->attachment);
    MEM_Free(job->outcome);
    MEM_Free(job->sender);
    MEM_Free(job->server);
    MEM_Free(job->message);
    MEM_Free(job->attachmentPath);
    SMTP_FreeRecipients(job->recipients);
    *job = MailJob{};
}

void SMTP_FreeJob(MailJob *job)
{
    SMTP_FreeJobParts(job);
    MEM_Free(job);
}

void SMTP_SetHooks(const SmtpHooks *hooks)
{
    g_hooks = hooks ? *hooks : SmtpHooks{};
}

// At state 0 the argument is the MailJob; Start replaces it with the state record that the later
// states expect.
int SMTP_SendMailThread(BrowserWindow *, int state, void **argument)
{
    if (state == kStart)
        return Start(argument);
    auto *s = static_cast<SmtpJobState *>(*argument);
    if (!s)
        return THR_FINISHED;
    if (state == THR_ABORT)
        return End(s, REQ_FAILED);
    return Step(s, state);
}

// Sends the command, if there is one, then alternates between feeding buffered bytes to the reader
// and filling the block until a reply is complete or fails. The outcome goes through r->reply even
// on an abort, so the caller's record must outlive this routine.
int SMTP_ReadReply(BrowserWindow *, int state, void **argument)
{
    auto *r = static_cast<SmtpReplyArgs *>(*argument);
    enum { kSend = 1, kFill = 2 };
    if (state == THR_ABORT) {
        *r->reply = -1;
        return THR_FINISHED;
    }
    if (state == 0) {
        // Drops bytes left from earlier, so an old reply cannot be taken for the answer to this
        // command.
        NBUF_Empty(r->block);
        SMTP_StartReply(&r->reader);
        if (r->command) {
            if (!PushSend(r->socket, r->command, r->length, &r->result)) {
                *r->reply = -1;
                return THR_FINISHED;
            }
            return kSend;
        }
    } else if (state == kSend) {
        if (r->result < 0) {
            *r->reply = -1;
            return THR_FINISHED;
        }
    } else if (state == kFill) {
        // A closed connection ends the wait as a failure.
        if (r->result <= 0) {
            *r->reply = -1;
            return THR_FINISHED;
        }
    }
    InputBuffer *block = r->block;
    size_t used = 0;
    // Reached from all three states. The reader lives in the argument record, so a reply split as
    // "25" and "0 OK" can be completed over two fills.
    const int got = SMTP_FeedReply(&r->reader, block->data + block->read,
                                   static_cast<size_t>(block->end - block->read), &used);
    // Step past the consumed bytes first, or the next round would feed them to the reader again.
    block->read += static_cast<int>(used);
    if (got != 0) {
        *r->reply = got > 0 ? r->reader.code : -1;
        return THR_FINISHED;
    }
    auto *fill = static_cast<NbufFillArgs *>(MEM_Alloc(sizeof(NbufFillArgs)));
    if (!fill) {
        *r->reply = -1;
        return THR_FINISHED;
    }
    fill->block = block;
    fill->result = &r->result;
    r->result = -1;
    if (THR_Call(NBUF_FillThread, fill) < 0) {
        MEM_Free(fill);
        *r->reply = -1;
        return THR_FINISHED;
    }
    return kFill;
}

// State 1 means the send has ended. Success leaves the reply untouched, at the 0 that SendPiece
// stored.
int SMTP_SendOnly(BrowserWindow *, int state, void **argument)
{
    auto *a = static_cast<SmtpSendArgs *>(*argument);
    if (state == 0) {
        if (!PushSend(a->socket, a->data, a->length, &a->result)) {
            *a->reply = -1;
            return THR_FINISHED;
        }
        return 1;
    }
    if (state == THR_ABORT || a->result < 0)
        *a->reply = -1;
    return THR_FINISHED;
}

int MAILTO_Load(Request *request, BrowserWindow *)
{
    const char *url = REQ_CurrentUrl(request);
    if (url && std::strncmp(url, "mailto:", 7) == 0 && g_hooks.openWindow)
        g_hooks.openWindow(url + 7);
    // There is no body to fetch, so the load counts as delivered at once.
    return REQ_DONE;
}

void SMTP_InstallProtocol()
{
    // Opening a window needs no waiting, so the direct routine is set and the thread step stays
    // empty.
    PROTO_SetBuiltin("mailto", MAILTO_Load, nullptr);
}
