/*
 * Splits recipient text into addresses, joins header fields and a body into one message, prepares
 * outgoing bytes for DATA and picks the code out of reply bytes. SMTP_ParseRecipients walks its
 * text through SMTP_NextRecipient, which points into the caller's string, and copies what it finds
 * into list nodes. The encoder and the reply reader keep their state in a structure of the
 * caller's, so data may be cut into pieces at any byte; a zeroed structure is the starting state
 * of both. Text and list results are heap blocks that pass to the caller.
 */
#include "net/smtpmsg.h"

#include <cctype>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "net/nethost.h"

namespace {

// Only the address counts: results are compared with it, and SMTP_FreeRecipients must skip this
// static node.
RecipientNode g_invalidList;
// Compared by pointer, not by content, so it can't be mistaken for an address inside the caller's
// text.
const char g_invalidItem[] = "";

bool IsBlank(char c)
{
    // A char above 127 may be negative, which isspace must not be given.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Appends text to a heap buffer of *size bytes holding *used; false when
// memory fails.
bool Append(char **buffer, size_t *used, size_t *size, const char *text, size_t length)
{
    // The extra byte is for the NUL. With 250 of 256 bytes used, 10 more need 261, so the size
    // doubles to 512.
    if (*used + length + 1 > *size) {
        size_t grown = *size ? *size : 256;
        while (grown < *used + length + 1)
            grown *= 2;
        auto *bigger = static_cast<char *>(MEM_Realloc(*buffer, grown));
        if (!bigger)
            return false;
        *buffer = bigger;
        *size = grown;
    }
    std::memcpy(*buffer + *used, text, length);
    *used += length;
    (*buffer)[*used] = '\0';
    return true;
}

bool AppendText(char **buffer, size_t *used, size_t *size, const char *text)
{
    return Append(buffer, used, size, text ? text : "", text ? std::strlen(text) : 0);
}

}  // namespace

RecipientNode *const SMTP_RECIPIENTS_INVALID = &g_invalidList;
const char *const SMTP_RECIPIENT_INVALID = g_invalidItem;

// The result is a pointer into text and ends after *length characters, not at a NUL. *rest is set
// for a bad item too; *length is not.
const char *SMTP_NextRecipient(const char *text, const char **rest, size_t *length)
{
    if (!text)
        return nullptr;
    const char *p = text;
    while (*p && (IsBlank(*p) || *p == ','))
        ++p;
    if (!*p) {
        if (rest)
            *rest = p;
        return nullptr;
    }
    const char *start = p;
    while (*p && *p != ',')
        ++p;
    if (rest)
        *rest = *p == ',' ? p + 1 : p;
    const char *end = p;
    // The first character is neither blank nor comma, so at least one character stays and end[-1]
    // below is in range.
    while (end > start && (IsBlank(end[-1]) || end[-1] == ','))
        --end;
    // Line breaks at either end went with the blanks; one inside the item would split the command
    // the address is sent in.
    for (const char *q = start; q < end; ++q) {
        if (IsLineBreak(*q))
            return SMTP_RECIPIENT_INVALID;
    }
    const char *address = start;
    const char *addressEnd = end;
    if (end[-1] == ')') {
        // The comment's own '(' : nesting counted back from its end.
        int depth = 0;
        // In "a@b (x (y))" the depth goes 1, 2, back to 1 at the inner '(' and to 0 at the outer
        // one, leaving "a@b".
        const char *open = nullptr;
        for (const char *q = end - 1; q >= start; --q) {
            if (*q == ')') {
                ++depth;
            } else if (*q == '(' && --depth == 0) {
                open = q;
                break;
            }
        }
        if (!open || open == start)
            return SMTP_RECIPIENT_INVALID;
        addressEnd = open;
        while (addressEnd > start && IsBlank(addressEnd[-1]))
            --addressEnd;
    } else if (end[-1] == '>') {
        // "Ann <ann@host>" gives "ann@host" with length 8; "<>" leaves nothing and is refused
        // below.
        const char *open = nullptr;
        for (const char *q = end - 1; q >= start; --q) {
            if (*q == '<') {
                open = q;
                break;
            }
        }
        if (!open)
            return SMTP_RECIPIENT_INVALID;
        address = open + 1;
        addressEnd = end - 1;
    }
    if (addressEnd <= address)
        return SMTP_RECIPIENT_INVALID;
    if (length)
        *length = static_cast<size_t>(addressEnd - address);
    return address;
}

RecipientNode *SMTP_ParseRecipients(const char *text)
{
    RecipientNode *list = nullptr;
    const char *cursor = text;
    for (;;) {
        // Skips the same separators as SMTP_NextRecipient, so that an error text starts at the bad
        // item itself.
        const char *itemStart = cursor;
        while (itemStart && *itemStart && (IsBlank(*itemStart) || *itemStart == ','))
            ++itemStart;
        const char *rest = nullptr;
        size_t length = 0;
        const char *address = SMTP_NextRecipient(cursor, &rest, &length);
        if (!address)
            return list;
        if (address == SMTP_RECIPIENT_INVALID) {
            SMTP_FreeRecipients(list);
            // Without the separators the CC field's join leaves at the end.
            char *shown = STR_Dup(itemStart);
            if (shown) {
                char *end = shown + std::strlen(shown);
                while (end > shown && (IsBlank(end[-1]) || end[-1] == ','))
                    *--end = '\0';
            }
            NET_ReportError(nullptr, SMTP_TEXT_BAD_RECIPIENT, shown ? shown : itemStart);
            MEM_Free(shown);
            return SMTP_RECIPIENTS_INVALID;
        }
        auto *node = static_cast<RecipientNode *>(MEM_Alloc(sizeof(RecipientNode)));
        // One test covers both allocations: without a node no copy is tried.
        char *copy = node ? STR_DupN(address, length) : nullptr;
        if (!copy) {
            MEM_Free(node);
            SMTP_FreeRecipients(list);
            return nullptr;
        }
        node->address = copy;
        node->next = list;
        list = node;
        cursor = rest;
    }
}

void SMTP_FreeRecipients(RecipientNode *list)
{
    if (list == SMTP_RECIPIENTS_INVALID)
        return;
    while (list) {
        // Read before the node that holds it is freed.
        RecipientNode *next = list->next;
        MEM_Free(list->address);
        MEM_Free(list);
        list = next;
    }
}

int SMTP_HasLineBreak(const char *text)
{
    return text && std::strpbrk(text, "\r\n") ? 1 : 0;
}

char *SMTP_BuildMessage(const char *to, const char *cc, const char *subject, const char *agent,
                        const char *body)
{
    // A break in a field would end its header line early. The body is exempt, as it follows the
    // blank line; NULL fields pass and count as empty.
    if (SMTP_HasLineBreak(to) || SMTP_HasLineBreak(cc) || SMTP_HasLineBreak(subject)
        || SMTP_HasLineBreak(agent))
        return nullptr;
    char *text = nullptr;
    size_t used = 0;
    size_t size = 0;
    bool ok = AppendText(&text, &used, &size, "To: ") && AppendText(&text, &used, &size, to)
              && AppendText(&text, &used, &size, "\r\n");
    if (ok && cc && *cc)
        ok = AppendText(&text, &used, &size, "Cc: ") && AppendText(&text, &used, &size, cc)
             && AppendText(&text, &used, &size, "\r\n");
    ok = ok && AppendText(&text, &used, &size, "Subject: ")
         && AppendText(&text, &used, &size, subject) && AppendText(&text, &used, &size, "\r\n")
         && AppendText(&text, &used, &size, "X-Mailer: ") && AppendText(&text, &used, &size, agent)
         && AppendText(&text, &used, &size, "\r\n\r\n") && AppendText(&text, &used, &size, body)
         && AppendText(&text, &used, &size, "\r\n");
    if (!ok) {
        MEM_Free(text);
        return nullptr;
    }
    return text;
}

// From a zeroed state "a", LF, ".b" becomes "a", CR LF, "..b": four bytes in, six out. The state
// must be kept between the pieces of one message, or a CR LF cut in two would give two line ends.
char *SMTP_EncodeData(SmtpDataEncoder *encoder, const char *data, size_t length,
                      size_t *encodedLength)
{
    if (encodedLength)
        *encodedLength = 0;
    if (!encoder || (!data && length))
        return nullptr;
    // Each byte becomes at most two.
    if (length > (static_cast<size_t>(-1) - 1) / 2)
        return nullptr;
    auto *out = static_cast<char *>(MEM_Alloc(length * 2 + 1));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        // The flag is cleared here, so CR LF LF still gives two line ends.
        if (c == '\n' && encoder->afterCr) {
            encoder->afterCr = 0;  // the CR's line end is written
            continue;
        }
        encoder->afterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            out[n++] = '\r';
            out[n++] = '\n';
            encoder->midLine = 0;
            continue;
        }
        if (c == '.' && !encoder->midLine)
            out[n++] = '.';
        out[n++] = c;
        encoder->midLine = 1;
    }
    out[n] = '\0';
    if (encodedLength)
        *encodedLength = n;
    return out;
}

void SMTP_StartReply(SmtpReplyReader *reader)
{
    if (reader)
        *reader = SmtpReplyReader{};
}

int SMTP_FeedReply(SmtpReplyReader *reader, const char *data, size_t length, size_t *used)
{
    if (used)
        *used = 0;
    if (!reader)
        return -1;
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '\r')
            continue;
        // Characters past the buffer's room are dropped, yet the line still ends at its LF.
        if (c != '\n') {
            if (reader->length + 1 < sizeof reader->line)
                reader->line[reader->length++] = c;
            continue;
        }
        // Bytes after this line are left to the caller, as they may belong to the next reply.
        if (used)
            *used = i + 1;
        const char *line = reader->line;
        const size_t n = reader->length;
        reader->length = 0;
        if (n < 3 || !std::isdigit(static_cast<unsigned char>(line[0]))
            || !std::isdigit(static_cast<unsigned char>(line[1]))
            || !std::isdigit(static_cast<unsigned char>(line[2])))
            return -1;
        // "250-a" then "250 b" is one reply: the first line is passed over and 2*100 + 5*10 + 0 =
        // 250 comes from the second.
        if (n > 3 && line[3] == '-')
            continue;  // more lines of the same reply follow
        reader->code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        return 1;
    }
    if (used)
        *used = length;
    // The unfinished line stays in the reader, and the next call goes on from there.
    return 0;
}
