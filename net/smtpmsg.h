// The parts of mail sending that need no network: the recipient list of a
// To and Cc text, the message text, the DATA encoding and the reader of the
// server's replies.
#pragma once

#include <cstddef>

// Texts the mail code reports.
constexpr int SMTP_TEXT_CONNECTING = 20015;       // "Connecting to mail server"
constexpr int SMTP_TEXT_SENDER_INVALID = 20107;   // "The sender name '%s' is invalid."
constexpr int SMTP_TEXT_NO_CONNECTION = 20108;    // "Connection to host '%s' could not be established."
constexpr int SMTP_TEXT_UNKNOWN_RECIPIENT = 20109;  // "The recipient name '%s' is unknown."
constexpr int SMTP_TEXT_NO_SERVER = 20110;        // "There is no mail server configured."
constexpr int SMTP_TEXT_BAD_SERVER = 20111;       // "The server name '%s' is invalid."
constexpr int SMTP_TEXT_GREETING = 20112;         // "Sending greeting to server"
constexpr int SMTP_TEXT_SENDING_SENDER = 20113;   // "Sending user name to server"
constexpr int SMTP_TEXT_SENDING_RECIPIENT = 20114;  // "Sending receipient name to server"
constexpr int SMTP_TEXT_SENDING_DATA = 20115;     // "Sending data to server"
constexpr int SMTP_TEXT_BAD_RECIPIENT = 20116;    // "The recipient name '%s' is invalid."
constexpr int SMTP_TEXT_BAD_SUBJECT = 20117;      // "The subject '%s' is invalid."

constexpr int SMTP_PORT = 25;
constexpr size_t SMTP_LINE_SIZE = 512;  // a reply line keeps 511 characters
constexpr size_t SMTP_ADDRESS_SIZE = 256;
// What one attachment read takes.
constexpr size_t SMTP_ATTACHMENT_CHUNK = 30000;

struct RecipientNode {
    char *address;  // heap
    RecipientNode *next;
};

// What SMTP_NextRecipient and SMTP_ParseRecipients give for a bad item.
extern RecipientNode *const SMTP_RECIPIENTS_INVALID;
extern const char *const SMTP_RECIPIENT_INVALID;

// The next address of a recipient text: its start, with its length in
// *length and the place the rest of the text starts in *rest; NULL at the
// end of the text; SMTP_RECIPIENT_INVALID for an item that holds a line
// break or is only a comment, or an "<" without its ">".
const char *SMTP_NextRecipient(const char *text, const char **rest, size_t *length);
// The addresses of the text, the last one first; NULL when memory fails or
// the text holds none; SMTP_RECIPIENTS_INVALID after reporting 20116 with
// the text from the bad item on.
RecipientNode *SMTP_ParseRecipients(const char *text);
void SMTP_FreeRecipients(RecipientNode *list);  // NULL and the invalid mark are ignored

// 1 when the text holds a CR or LF: such a field could add header lines or
// commands.
int SMTP_HasLineBreak(const char *text);

// The message text: "To:", "Cc:" (only when cc is not empty), "Subject:"
// and "X-Mailer:" header lines, a blank line, the body and a line end;
// lines end in CR LF.  NULL when memory fails or a header field holds a
// line break.
char *SMTP_BuildMessage(const char *to, const char *cc, const char *subject, const char *agent,
                        const char *body);

// The transparent form of what goes between DATA and the closing ".":
// every line end CR LF (a CR, an LF or both), a '.' that starts a line
// doubled.  The state carries over from one piece to the next.
struct SmtpDataEncoder {
    int midLine;   // the last byte written was no line end
    int afterCr;   // the last byte read was a CR (its LF is already written)
};
// The encoded piece as a heap block (its length in *encodedLength); NULL
// when memory fails.
char *SMTP_EncodeData(SmtpDataEncoder *encoder, const char *data, size_t length,
                      size_t *encodedLength);

// Reads one reply, which may span lines ("250-..." up to the line whose
// fourth character is no '-'); CR is dropped, LF ends a line, a line keeps
// SMTP_LINE_SIZE - 1 characters.
struct SmtpReplyReader {
    char line[SMTP_LINE_SIZE];
    size_t length;
    int code;
};
void SMTP_StartReply(SmtpReplyReader *reader);
// Takes received bytes: 1 when the reply is complete (its code in
// reader->code, *used the bytes it took), 0 when it needs more (all taken),
// -1 for a line that starts without a three-digit number.
int SMTP_FeedReply(SmtpReplyReader *reader, const char *data, size_t length, size_t *used);
