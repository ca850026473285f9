/*
 * Turns the status line and headers of a received response into decisions for the load. The status
 * number is read first and mapped to an action; the header values then fill the Request and yield
 * the type of the body, and for a move the Location is made into an absolute URL. The parsers
 * accept a missing text and answer it with a value that means "none", so a header that was not
 * sent needs no check by the caller. The one piece of shared state is the suffix routine, which
 * must be installed before the first response is typed for its guesses to count.
 */
#include "net/httpresp.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "net/httpmsg.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/url.h"

namespace {

HttpTypeFromSuffix g_typeFromSuffix;

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Takes an unsigned char because std::isspace is undefined for negative values, which bytes from
// 0x80 up would be as plain char.
bool IsSpace(unsigned char c)
{
    return std::isspace(c) != 0;
}

const char *RequestedUrl(const Request *request)
{
    const LoadTarget *target = request ? request->target : nullptr;
    if (target && target->requestedUrl)
        return target->requestedUrl;
    return "";
}

// ---- Dates ------------------------------------------------------------------

// A run of at most 9 digits at *p (the rest of a longer run is skipped);
// -1 when *p is no digit.
long ReadDigits(const unsigned char **p)
{
    if (!IsDigit(**p))
        return -1;
    long value = 0;
    int digits = 0;
    for (; IsDigit(**p); ++*p) {
        // Nine digits give at most 999999999, which fits a 32-bit long. A tenth gives -1, the same
        // answer as a missing field.
        if (digits++ < 9)
            value = value * 10 + (**p - '0');
        else
            return -1;  // no field of a date is that long
    }
    return value;
}

// The next number, skipping what is no digit before it; -1 at the end.
long NextNumber(const unsigned char **p)
{
    // A minus sign is skipped like any other separator, so "-5" reads as 5 and -1 can only mean
    // failure.
    while (**p && !IsDigit(**p))
        ++*p;
    return ReadDigits(p);
}

// The month (0 .. 11) of the next word, by its first three letters; -1 when
// there is none or it names no month.
int NextMonth(const unsigned char **p)
{
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    while (**p && !std::isalpha(**p))
        ++*p;
    char name[4] = {};
    int length = 0;
    // The whole word is consumed though three letters are kept, so "Nov" and "November" give the
    // same month and leave the cursor behind the word.
    for (; std::isalpha(**p); ++*p) {
        if (length < 3)
            name[length] = static_cast<char>(std::tolower(**p));
        ++length;
    }
    if (length < 3)
        return -1;
    // Steps of three keep the comparison on month boundaries: "nov" is found at offset 30, which
    // is month 10.
    for (int month = 0; month < 12; ++month) {
        if (std::strncmp(kMonths + month * 3, name, 3) == 0)
            return month;
    }
    return -1;
}

// hour ":" minute ":" second; false when a part is missing.
bool NextTime(const unsigned char **p, long *hour, long *minute, long *second)
{
    *hour = NextNumber(p);
    // The hour is searched for, but minute and second must follow their colons directly:
    // "08:49:37" is read, "08: 49:37" is not.
    if (*hour < 0 || **p != ':')
        return false;
    ++*p;
    *minute = ReadDigits(p);
    if (*minute < 0 || **p != ':')
        return false;
    ++*p;
    *second = ReadDigits(p);
    return *second >= 0;
}

// ---- Headers ------------------------------------------------------------------

// A decimal length that fits the Request's field; blanks around it allowed.
bool ParseLength(const char *text, int32_t *length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!IsDigit(*p))
        return false;
    long long value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Tested after each digit, so the value cannot overflow however long the run is.
        // 2147483647 passes and 2147483648 is refused.
        if (value > INT32_MAX)
            return false;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    // Anything left over refuses the whole text, as in "12, 12", and *length stays as it was.
    if (*p)
        return false;
    *length = static_cast<int32_t>(value);
    return true;
}

int PreferenceCharset()
{
    const char *name = NET_Prefs()->defaultCharset;
    return ATOM_Get(name && name[0] ? name : "iso-8859-1");
}

// The lower-cased type token and the charset and boundary parameters of a
// "Content-Type" header.
void ReadContentType(const HeaderNode *header, int *type, int *charset, int *boundary)
{
    // When parsing fails, the outs keep the defaults the caller put there. The parsed copy belongs
    // to this function and is freed at its end.
    HeaderNode *parsed = HDR_ParseParams(header);
    if (!parsed)
        return;
    if (parsed->value && parsed->value[0]) {
        // If the copy cannot be made, the type stays 0 and the caller falls back to the suffix
        // guess.
        if (char *lower = STR_Dup(parsed->value)) {
            *type = ATOM_Get(STR_ToLower(lower));
            MEM_Free(lower);
        }
    }
    // A parameter given twice counts with its last non-empty value. Values keep their case, unlike
    // the type token.
    for (const HeaderParam *param = parsed->firstParam; param; param = param->next) {
        if (!param->name || !param->value || !param->value[0])
            continue;
        if (STR_CaseCmp(param->name, "charset") == 0)
            *charset = ATOM_Get(param->value);
        else if (STR_CaseCmp(param->name, "boundary") == 0)
            *boundary = ATOM_Get(param->value);
    }
    HDR_FreeHeaders(parsed);
}

const char *HeaderValue(const HeaderBlock *block, const char *name)
{
    const HeaderNode *node = HDR_FindHeader(block, name);
    return node ? node->value : nullptr;
}

}  // namespace

long HTTP_StatusCode(const char *statusLine)
{
    if (!statusLine)
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(statusLine);
    while (IsSpace(*p))
        ++p;
    // "%20s": a word of up to 20 characters; the number may follow at once.
    for (int n = 0; *p && !IsSpace(*p) && n < 20; ++n)
        ++p;
    while (IsSpace(*p))
        ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (!IsDigit(*p))
        return 0;
    long value = 0;
    for (; IsDigit(*p); ++p) {
        // From nine digits on, further digits are consumed but not added, so the number stays
        // within a 32-bit long.
        if (value < 100000000)
            value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

int HTTP_MapStatus(BrowserWindow *window, long status, const Request *request)
{
    if (status >= 300 && status <= 399)
        return HTTP_ACTION_MOVED;
    if (status == 401)
        return HTTP_ACTION_AUTHENTICATE;
    if (status == 402)
        return HTTP_ACTION_PAY;
    if (status >= 200 && status <= 299 && status != 204)
        return HTTP_ACTION_DELIVER;
    // Tested after the exchanges and moves, so those happen whatever the preference says; a 204 is
    // delivered here too when it is on.
    if (NET_Prefs()->showServerErrors)
        return HTTP_ACTION_DELIVER;

    // Stays for whatever has no text of its own, including the 0 that HTTP_StatusCode gives for an
    // unreadable line.
    int text = HTTP_TEXT_UNEXPECTED;
    if (status == 204)
        text = HTTP_TEXT_NO_CONTENT;
    else if (status == 400)
        text = HTTP_TEXT_BAD_REQUEST;
    else if (status == 403)
        text = HTTP_TEXT_FORBIDDEN;
    else if (status == 404)
        text = HTTP_TEXT_NOT_FOUND;
    else if (status >= 500 && status <= 599)
        text = HTTP_TEXT_SERVER_ERROR;
    NET_ReportError(window, text, RequestedUrl(request));
    return HTTP_ACTION_DONE;
}

int64_t HTTP_ParseDate(const char *text)
{
    if (!text)
        return 0;
    const auto *start = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *p = start;

    // Which form: does a letter follow the first number?
    while (*p && !IsDigit(*p))
        ++p;
    if (!*p)
        return 0;
    // Looks ahead with a second cursor, so p stays on the first number. In "Sun, 06 Nov 1994
    // 08:49:37 GMT" the N follows 06; in "Sun Nov  6 08:49:37 1994" the digit 0 follows 6, which
    // means asctime.
    const unsigned char *q = p;
    while (IsDigit(*q))
        ++q;
    while (*q && !std::isalnum(*q))
        ++q;

    long day, year, hour, minute, second;
    int month;
    if (std::isalpha(*q)) {
        // RFC 1123 and RFC 850: day, month, year, time.
        day = ReadDigits(&p);
        month = NextMonth(&p);
        // A failed month sets the year to -1, so the test below returns before the time fields are
        // used unset.
        year = month < 0 ? -1 : NextNumber(&p);
        if (year < 0 || !NextTime(&p, &hour, &minute, &second))
            return 0;
    } else {
        // asctime: weekday, month, day, time, year.
        p = start;
        // The weekday has to be passed first, or NextMonth would take "Sun" for the month and
        // fail.
        while (IsSpace(*p))
            ++p;
        while (*p && !IsSpace(*p))
            ++p;
        month = NextMonth(&p);
        day = month < 0 ? -1 : NextNumber(&p);
        if (day < 0 || !NextTime(&p, &hour, &minute, &second))
            return 0;
        year = NextNumber(&p);
        if (year < 0)
            return 0;
    }
    if (year < 100)
        year += 1900;
    // The C library would carry a field out of range into the next one.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 61 || year > 9999)
        return 0;

    std::tm when = {};
    when.tm_year = static_cast<int>(year - 1900);
    when.tm_mon = month;
    when.tm_mday = static_cast<int>(day);
    when.tm_hour = static_cast<int>(hour);
    when.tm_min = static_cast<int>(minute);
    when.tm_sec = static_cast<int>(second);
    // Lets mktime find out whether daylight saving time applied on that date; a fixed value could
    // put the result an hour off.
    when.tm_isdst = -1;
    // mktime also normalizes the fields in place, which is what the comparison with the parsed day
    // and month relies on.
    std::time_t seconds = std::mktime(&when);
    // A 31 April comes back as 1 May: that is no date either.
    if (seconds == static_cast<std::time_t>(-1) || when.tm_mday != day || when.tm_mon != month)
        return 0;
    long long value = static_cast<long long>(seconds);
    if (value < 0 || value > INT32_MAX)
        return 0;
    return value;
}

void HTTP_SetTypeFromSuffix(HttpTypeFromSuffix routine)
{
    // A later call replaces the routine, and NULL brings back the default type.
    g_typeFromSuffix = routine;
}

int HTTP_TypeFromSuffix(const char *url, int *encoding)
{
    int guessed = 0;
    // The guessed encoding is passed on only together with a type, so a routine that fails cannot
    // leave a stray encoding behind.
    int type = g_typeFromSuffix ? g_typeFromSuffix(url ? url : "", &guessed) : 0;
    if (encoding)
        *encoding = type ? guessed : 0;
    return type ? type : ATOM_Get("application/octet-stream");
}

int HTTP_ApplyResponseHeaders(Request *request, const HeaderBlock *response, int proxied,
                              int *lengthKnown)
{
    // Cleared before the Request is checked, so the caller can read it even after an early return.
    if (lengthKnown)
        *lengthKnown = 0;
    if (!request)
        return 0;

    // Reset first so that an earlier response's answer does not linger. Each "Connection" line is
    // compared as a whole: "Keep-Alive, x" does not count.
    request->keepAlive = 0;
    for (const HeaderNode *h = HDR_FindHeader(response, "Connection"); h;
         h = HDR_FindNextHeader(h, "Connection")) {
        if (STR_CaseCmp(h->value, "Keep-Alive") == 0)
            request->keepAlive = 1;
    }

    int type = 0;
    int charset = PreferenceCharset();
    int boundary = 0;
    if (const HeaderNode *header = HDR_FindHeader(response, "Content-Type"))
        ReadContentType(header, &type, &charset, &boundary);
    request->charset = charset;
    request->boundary = boundary;

    int32_t length = 0;
    bool known = ParseLength(HeaderValue(response, "Content-Length"), &length);
    // An unknown length and an announced 0 both store 0 here; *lengthKnown tells them apart.
    request->contentLength = known ? length : 0;
    if (lengthKnown)
        *lengthKnown = known ? 1 : 0;
    request->lastModified = HTTP_ParseDate(HeaderValue(response, "Last-Modified"));
    request->expires = HTTP_ParseDate(HeaderValue(response, "Expires"));
    const char *encoding = HeaderValue(response, "Content-Transfer-Encoding");
    request->encoding = encoding ? ATOM_Get(encoding) : 0;

    const char *url = REQ_CurrentUrl(request);
    // Type 0 means that no usable "Content-Type" was found. The guess then sets the encoding as
    // well, replacing one taken from the header even when the guess has none.
    if (!type) {
        int guessed = 0;
        type = HTTP_TypeFromSuffix(url, &guessed);
        request->encoding = guessed;
    } else if (proxied) {
        // Proxies type what they do not know as one of these two.
        int plain = ATOM_Get("text/plain");
        int octet = ATOM_Get("application/octet-stream");
        if (type == plain || type == octet) {
            int guessed = 0;
            int guess = HTTP_TypeFromSuffix(url, &guessed);
            // A failed guess comes back as "application/octet-stream", so this test also keeps the
            // proxy's type when the suffix says nothing.
            if (guess != plain && guess != octet) {
                type = guess;
                request->encoding = guessed;
            }
        }
    }
    if (request->method != REQ_METHOD_POST)
        request->contentType = type;
    return type;
}

int HTTP_ResolveMove(const char *location, const char *currentUrl, char **target)
{
    if (target)
        *target = nullptr;
    // A missing Location gives the same answer as a URL that cannot be built.
    if (!location || !target)
        return HTTP_MOVE_FAILED;
    // Servers often send a relative Location; it is read against the URL
    // that was moved.
    int error = URL_OK;
    char *url = URL_Parse(location, currentUrl ? currentUrl : "", URL_PART_ALL, &error);
    if (!url)
        return error == URL_ERROR_TOO_LONG ? HTTP_MOVE_TOO_LONG : HTTP_MOVE_FAILED;
    *target = url;
    static const char *const kRefused[] = {"file", "mailto", "telnet", "rlogin", "tn3270"};
    // The check runs on the resolved URL, since a relative Location has no scheme of its own.
    // *target is already set, so the caller has a text to free after a refusal too.
    for (const char *scheme : kRefused) {
        if (STR_SchemeIs(url, scheme))
            return HTTP_MOVE_REFUSED;
    }
    return HTTP_MOVE_OK;
}
