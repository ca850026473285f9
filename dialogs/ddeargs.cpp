// DDE arguments, quoting, argument-file names and the server's lists.
#include "dialogs/ddeargs.h"

#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"

namespace {

// One item at a time: its copy, an output buffer as long, the read and
// write positions.
struct ArgState {
    char *copy;
    char *out;
    // Length of the item without its terminator. read moves to length + 1 once the last argument
    // is taken, which is how the end is told from an empty last argument.
    size_t length;
    size_t read;
    size_t write;
};
ArgState g_args;

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

// Makes item the current one and drops the previous. The old buffers are freed before item is
// read, so item must not point into text that DDE_NextArg returned.
bool StartItem(const char *item)
{
    DDE_FreeArgs();
    size_t length = std::strlen(item);
    g_args.copy = static_cast<char *>(MEM_Alloc(length + 1));
    // Long enough for all arguments together: each output character uses up at least one input
    // character, each comma becomes a terminator, and the last argument adds one more.
    g_args.out = static_cast<char *>(MEM_Alloc(length + 2));
    if (!g_args.copy || !g_args.out) {
        DDE_FreeArgs();
        return false;
    }
    // The terminator is not copied. ScanArgument finds the end through the extra byte, which
    // therefore has to come from MEM_Alloc as zero.
    std::memcpy(g_args.copy, item, length);
    g_args.length = length;
    return true;
}

// One raw argument into the output buffer: blanks dropped where the state
// says, quotes kept, \" inside quotes made a quote.
char *ScanArgument()
{
    ArgState &a = g_args;
    char *start = a.out + a.write;
    // Set at the start and again after a closing quote, cleared by the first ordinary character.
    // Blanks inside a quoted text thus survive once it has begun, while those between the closing
    // quote and the comma go: `"a b" ,5` gives `"a b"`. A blank after an unquoted word is kept, as
    // in `12 ,`.
    bool skipBlanks = true;
    bool inQuotes = false;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(a.copy[a.read]);
        if (c == '\0') {
            a.read = a.length + 1;
            break;
        }
        if (IsBlank(c) && skipBlanks) {
            ++a.read;
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
            a.out[a.write++] = '"';
            ++a.read;
            if (!inQuotes)
                skipBlanks = true;
            continue;
        }
        // The comma is consumed but not copied; inside quotes it is ordinary text.
        if (c == ',' && !inQuotes) {
            ++a.read;
            break;
        }
        if (c == '\\' && inQuotes && a.copy[a.read + 1] == '"') {
            a.out[a.write++] = '"';
            a.read += 2;
            skipBlanks = false;
            continue;
        }
        a.out[a.write++] = static_cast<char>(c);
        ++a.read;
        skipBlanks = false;
    }
    a.out[a.write++] = '\0';
    return start;
}

}  // namespace

// Ends the current item. Every pointer DDE_NextArg returned for it becomes invalid. StartItem also
// calls this when only one of its buffers was allocated.
void DDE_FreeArgs()
{
    MEM_Free(g_args.copy);
    MEM_Free(g_args.out);
    g_args = ArgState{};
}

// Reads blanks, a sign and then decimal, octal or hexadecimal digits, stopping at the first
// character that does not fit. "010" is 8, "0x1F" is 31, "12 " is 12, and text without a leading
// digit is 0.
int32_t DDE_ParseNumber(const char *text)
{
    const char *p = text;
    while (IsBlank(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return 0;
    unsigned long long value = 0;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const unsigned char h = static_cast<unsigned char>(p[2]);
        // The prefix counts only when a hex digit follows; "0x" alone is read as the number 0.
        if ((h >= '0' && h <= '9') || ((h | 0x20) >= 'a' && (h | 0x20) <= 'f')) {
            base = 16;
            p += 2;
        }
    } else if (p[0] == '0') {
        base = 8;
    }
    bool overflow = false;
    for (;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            break;
        if (digit >= static_cast<unsigned>(base))
            break;
        value = value * base + digit;
        // Clamping at each step keeps the 64-bit product from overflowing however many digits
        // follow.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    // A 32-bit strtoul: out of range is ULONG_MAX whatever the sign, a minus
    // sign wraps.
    uint32_t result = overflow ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    if (negative && !overflow)
        result = static_cast<uint32_t>(0u - result);
    // Values above 0x7FFFFFFF come out negative: "4294967295" gives -1.
    return static_cast<int32_t>(result);
}

// Pass an item to start on it, then null for each further argument. The result points into the
// shared output buffer and lasts until the next item or DDE_FreeArgs. Null means no argument left,
// no memory, or an argument of the wrong kind; that last one has still been consumed, and
// DDE_ArgsLeft tells whether more follow.
const char *DDE_NextArg(const char *item, int32_t *number, int wantString)
{
    if (item) {
        if (!StartItem(item))
            return nullptr;
    } else if (!g_args.copy) {
        return nullptr;
    }
    if (g_args.read > g_args.length)
        return nullptr;  // no further argument
    char *text = ScanArgument();
    const size_t length = std::strlen(text);
    if (wantString) {
        // An empty argument is a valid empty string, needing no quotes.
        if (length == 0)
            return text;
        if (length < 2 || text[0] != '"' || text[length - 1] != '"')
            return nullptr;
        // Only the outer quotes go. `"a\"b"` was already reduced to `"a"b"` by ScanArgument and is
        // returned as `a"b`.
        text[length - 1] = '\0';
        return text + 1;
    }
    // A quoted text where a number is wanted is refused, and *number stays as it was.
    if (length > 0 && (text[0] == '"' || text[length - 1] == '"'))
        return nullptr;
    const int32_t value = length ? DDE_ParseNumber(text) : 0;
    if (number)
        *number = value;
    return text;
}

// Puts text in quotes with a backslash before each inner quote, the form ScanArgument undoes. Null
// is treated as empty and gives two quotes. The caller owns the result and releases it with
// MEM_Free.
char *DDE_Quote(const char *text)
{
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    size_t quotes = 0;
    for (const char *p = text; *p; ++p)
        quotes += *p == '"';
    // At worst every character is a quote and doubles, so this bound keeps the size below from
    // wrapping.
    if (length > (static_cast<size_t>(-1) - 3) / 2)
        return nullptr;
    auto *out = static_cast<char *>(MEM_Alloc(length + quotes + 3));
    if (!out)
        return nullptr;
    char *w = out;
    *w++ = '"';
    for (const char *p = text; *p; ++p) {
        if (*p == '"')
            *w++ = '\\';
        *w++ = *p;
    }
    *w++ = '"';
    *w = '\0';
    return out;
}

// Removes line ends in place and returns the new length. The buffer needs length + 1 bytes,
// because the terminator lands at text[length] when nothing is removed.
size_t DDE_StripLineEnds(char *text, size_t length)
{
    size_t w = 0;
    for (size_t r = 0; r < length; ++r)
        if (text[r] != '\r' && text[r] != '\n')
            text[w++] = text[r];
    text[w] = '\0';
    return w;
}

// Accepts only a file lying directly in tempDir whose name starts with A. With "C:\TEMP\" the
// trailing backslash is ignored, so "C:\TEMP\A12" passes and "C:\TEMP\sub\A12" does not.
int DDE_IsArgFilePath(const char *path, const char *tempDir)
{
    if (!path || !tempDir || !tempDir[0])
        return 0;
    size_t dirLength = std::strlen(tempDir);
    while (dirLength > 0 && (tempDir[dirLength - 1] == '\\' || tempDir[dirLength - 1] == '/'))
        --dirLength;
    // The path must have at least one character after the separator, which also makes the indexing
    // below valid. The upper limit keeps the cast to int in range.
    if (dirLength == 0 || dirLength > 32767 || std::strlen(path) <= dirLength + 1)
        return 0;
    if (STR_CompareNoCaseN(path, tempDir, static_cast<int>(dirLength)) != 0)
        return 0;
    // Stops a longer directory name with the same beginning, such as "C:\TEMPA", from matching.
    if (path[dirLength] != '\\')
        return 0;
    const char *name = path + dirLength + 1;
    if (name[0] != 'A' && name[0] != 'a')
        return 0;
    for (const char *p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            return 0;
    // A name of dots only would name a directory.
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

void DDE_CopyService(char *buffer, size_t size, const char *text)
{
    if (size == 0)
        return;
    STR_CopyN(buffer, text ? text : "", size - 1);
    // Terminates the buffer even when text fills it completely.
    buffer[size - 1] = '\0';
}

// ---- Registrations ------------------------------------------------------------

DdeRegistration *DDE_NewRegistration(const char *service, const char *topic)
{
    // Only the two names are set here. The record is in no list until DDE_AddRegistration is
    // called.
    auto *record = static_cast<DdeRegistration *>(MEM_Alloc(sizeof(DdeRegistration)));
    if (!record)
        return nullptr;
    DDE_CopyService(record->service, sizeof record->service, service);
    DDE_CopyService(record->topic, sizeof record->topic, topic);
    return record;
}

// Frees the record with the strings it owns but does not unlink it; a record in a list must go
// through DDE_RemoveRegistration.
void DDE_FreeRegistration(DdeRegistration *record)
{
    if (!record)
        return;
    MEM_Free(record->url);
    MEM_Free(record->scheme);
    MEM_Free(record->savedEntry);
    MEM_Free(record);
}

// Adds at the front, so the searches below meet the newest registration first.
void DDE_AddRegistration(DdeLists *lists, DdeRegistration *record)
{
    record->previous = nullptr;
    record->next = lists->registrations;
    if (lists->registrations)
        lists->registrations->previous = record;
    lists->registrations = record;
}

// Compares addresses only and reads nothing from record.
int DDE_IsLinked(const DdeLists *lists, const DdeRegistration *record)
{
    for (const DdeRegistration *r = lists->registrations; r; r = r->next)
        if (r == record)
            return 1;
    return 0;
}

void DDE_RemoveRegistration(DdeLists *lists, DdeRegistration *record)
{
    if (!record)
        return;
    // Without this test, a record outside the list with no previous one would make its own next
    // the head and lose the list. Such a record is still freed below.
    if (DDE_IsLinked(lists, record)) {
        if (record->previous)
            record->previous->next = record->next;
        else
            lists->registrations = record->next;
        if (record->next)
            record->next->previous = record->previous;
    }
    DDE_FreeRegistration(record);
}

// Case is ignored in both names. windowId counts only when matchWindow is set.
DdeRegistration *DDE_FindListener(const DdeLists *lists, const char *topic, const char *service,
                                  int matchWindow, int32_t windowId)
{
    char wanted[DDE_SERVICE_SIZE];
    DDE_CopyService(wanted, sizeof wanted, service);
    for (DdeRegistration *r = lists->registrations; r; r = r->next) {
        if (STR_CompareNoCase(r->topic, topic) == 0 && STR_CompareNoCase(r->service, wanted) == 0
            && (!matchWindow || r->windowId == windowId))
            return r;
    }
    return nullptr;
}

// A serial is compared only on registrations for one of the three result topics; others with the
// same number are passed over.
DdeRegistration *DDE_FindBySerial(const DdeLists *lists, int32_t serial)
{
    for (DdeRegistration *r = lists->registrations; r; r = r->next) {
        if (r->serial == serial
            && (std::strcmp(r->topic, DDE_TOPIC_OPEN_RESULT) == 0
                || std::strcmp(r->topic, DDE_TOPIC_SHOW_RESULT) == 0
                || std::strcmp(r->topic, DDE_TOPIC_HEAD_RESULT) == 0))
            return r;
    }
    return nullptr;
}

DdeRegistration *DDE_FindScheme(const DdeLists *lists, const char *scheme, int ignoreCase)
{
    if (!scheme)
        return nullptr;
    for (DdeRegistration *r = lists->registrations; r; r = r->next) {
        if (!r->scheme)
            continue;
        if (ignoreCase ? STR_CompareNoCase(r->scheme, scheme) == 0
                       : std::strcmp(r->scheme, scheme) == 0)
            return r;
    }
    return nullptr;
}

DdeRegistration *DDE_FindViewer(const DdeLists *lists, int viewerType)
{
    // Zero marks a registration without a viewer, so it must not be searched for.
    if (!viewerType)
        return nullptr;
    for (DdeRegistration *r = lists->registrations; r; r = r->next)
        if (r->viewerType == viewerType)
            return r;
    return nullptr;
}

// ---- Transactions and peers -------------------------------------------------------

DdeTransaction *DDE_AddTransaction(DdeLists *lists, int32_t serial, const char *progressService)
{
    auto *record = static_cast<DdeTransaction *>(MEM_Alloc(sizeof(DdeTransaction)));
    if (!record)
        return nullptr;
    record->serial = serial;
    DDE_CopyService(record->progressService, sizeof record->progressService, progressService);
    record->next = lists->transactions;
    lists->transactions = record;
    return record;
}

DdeTransaction *DDE_FindTransaction(const DdeLists *lists, int32_t handlerTransaction)
{
    for (DdeTransaction *t = lists->transactions; t; t = t->next)
        if (t->handlerTransaction == handlerTransaction)
            return t;
    return nullptr;
}

DdeTransaction *DDE_FindTransactionBySerial(const DdeLists *lists, int32_t serial)
{
    for (DdeTransaction *t = lists->transactions; t; t = t->next)
        if (t->serial == serial)
            return t;
    return nullptr;
}

// Walks over the links themselves, so the head needs no special case. Unlike
// DDE_RemoveRegistration it leaves a record that is not in the list unfreed. The result is 1 in
// both cases.
int DDE_RemoveTransaction(DdeLists *lists, DdeTransaction *record)
{
    for (DdeTransaction **link = &lists->transactions; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            MEM_Free(record);
            break;
        }
    }
    return 1;
}

// Answers 1.0 to a major version of 1 or more, so 3 becomes 1.0; below that the major is echoed
// with minor 9, so 0 becomes 0.9.
void DDE_NegotiateVersion(int32_t major, int32_t *outMajor, int32_t *outMinor)
{
    if (major < 1) {
        *outMajor = major;
        *outMinor = 9;
    } else {
        *outMajor = 1;
        *outMinor = 0;
    }
}

const DdePeerVersion *DDE_FindPeer(const DdeLists *lists, const char *service)
{
    // Copied like the stored name, so that shortening applies to both sides of the comparison.
    char wanted[DDE_SERVICE_SIZE];
    DDE_CopyService(wanted, sizeof wanted, service);
    for (const DdePeerVersion *p = lists->peers; p; p = p->next)
        if (std::strcmp(p->service, wanted) == 0)
            return p;
    return nullptr;
}

// Updates a known peer in place, so an exact name has one record at most. Returns -1 only when
// memory runs out.
int DDE_NotePeerVersion(DdeLists *lists, const char *service, int32_t major, int32_t minor)
{
    auto *peer = const_cast<DdePeerVersion *>(DDE_FindPeer(lists, service));
    if (!peer) {
        peer = static_cast<DdePeerVersion *>(MEM_Alloc(sizeof(DdePeerVersion)));
        if (!peer)
            return -1;
        DDE_CopyService(peer->service, sizeof peer->service, service);
        peer->next = lists->peers;
        lists->peers = peer;
    }
    peer->major = major;
    peer->minor = minor;
    return 0;
}

// Each head moves on before its record is freed, and both lists end empty, so a second call does
// nothing. Registrations are not touched.
void DDE_FreeTransactionsAndPeers(DdeLists *lists)
{
    while (DdeTransaction *t = lists->transactions) {
        lists->transactions = t->next;
        MEM_Free(t);
    }
    while (DdePeerVersion *p = lists->peers) {
        lists->peers = p->next;
        MEM_Free(p);
    }
}

// Equality counts as one more: after the comma in "a," an empty argument is still to come, and an
// empty item also has one.
int DDE_ArgsLeft()
{
    return g_args.copy && g_args.read <= g_args.length;
}

// ---- What the browser sends ----------------------------------------------------

int DDE_PassesRepeatFilter(DdeRepeatFilter *filter, const char *text, int32_t amount)
{
    if (!filter)
        return 1;
    const char *t = text ? text : "";
    if (filter->used && filter->amount == amount
        && std::strncmp(filter->text, t, sizeof filter->text - 1) == 0)
        return 0;
    DDE_CopyService(filter->text, sizeof filter->text, t);
    filter->amount = amount;
    filter->used = 1;
    return 1;
}

// Answers 1 only for an item of at least DDE_LONG_ITEM characters going to a peer noted with a
// major version above 0. An unknown peer gets 0.
int DDE_ItemNeedsFile(const DdeLists *lists, const char *service, size_t length)
{
    if (!lists || !service || length < DDE_LONG_ITEM)
        return 0;
    for (const DdePeerVersion *p = lists->peers; p; p = p->next)
        if (STR_CompareNoCase(p->service, service) == 0)
            return p->major > 0 ? 1 : 0;
    return 0;
}

// The first match decides: when it is silenced the answer is null, and older transactions are not
// tried. An empty service is refused, as it would match transactions that have no progress
// service.
DdeTransaction *DDE_FindProgressTransaction(const DdeLists *lists, const char *service,
                                            int32_t serial)
{
    if (!lists || !service || !service[0])
        return nullptr;
    for (DdeTransaction *t = lists->transactions; t; t = t->next)
        if (t->serial == serial && std::strcmp(t->progressService, service) == 0)
            return t->silenced ? nullptr : t;
    return nullptr;
}
