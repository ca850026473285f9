// Judging an HTTP response: the action its status calls for, what its
// headers tell the Request, where a move may lead, and the dates it carries.
//
// Pure logic: the HTTP load (net/httpload.h) calls these on the response it
// has read.  Reports go through the network engine's host.
#pragma once

#include <cstdint>

struct BrowserWindow;
struct HeaderBlock;
struct Request;

// What a status asks of the load.
enum {
    HTTP_ACTION_DELIVER = 0,  // show the body
    HTTP_ACTION_MOVED = 1,    // 3xx: follow the Location
    HTTP_ACTION_DONE = 2,     // the failure has been reported; nothing more
    HTTP_ACTION_AUTHENTICATE = 3,  // 401: an authentication exchange
    HTTP_ACTION_PAY = 4,      // 402: a payment exchange
};

// Texts reported for server errors, each with the requested URL.
constexpr int HTTP_TEXT_UNEXPECTED = 20064;  // other 4xx and unknown statuses
constexpr int HTTP_TEXT_BAD_REQUEST = 20065;  // 400
constexpr int HTTP_TEXT_FORBIDDEN = 20066;    // 403
constexpr int HTTP_TEXT_NOT_FOUND = 20067;    // 404
constexpr int HTTP_TEXT_NO_CONTENT = 20068;   // 204
constexpr int HTTP_TEXT_SERVER_ERROR = 20069;  // 5xx
// A move from a web server to a local file, mail or terminal address; the
// moved URL and the address it was moved to.
constexpr int HTTP_TEXT_MOVE_REFUSED = 20142;
// A Location that leads to a URL longer than the program takes; the moved
// URL.
constexpr int HTTP_TEXT_MOVE_TOO_LONG = 20151;
// A response header holding a NUL byte; the URL that sent it.
constexpr int HTTP_TEXT_MALFORMED_HEADER = 20150;

// The number after the first word of a status line, read as "%20s%ld"
// reads it; 0 when there is none.
long HTTP_StatusCode(const char *statusLine);

// The action for a status.  2xx (but 204) delivers, 3xx moves, 401 and 402
// exchange; with "Show Server Errors" on every other status delivers the
// server's page, with it off its text is reported (requested URL) and the
// action is HTTP_ACTION_DONE.
int HTTP_MapStatus(BrowserWindow *window, long status, const Request *request);

// Seconds since 1970 of an RFC 1123, RFC 850 or asctime date, converted as
// local time; 0 when the text is no date (a field missing or out of range,
// an unknown month, or outside 32-bit calendar time).  Years below 100 are
// 1900 plus the number.
int64_t HTTP_ParseDate(const char *text);

// The type guessed from a URL's suffix: the routine the local file scheme
// offers, installed at start-up.  Without one every URL is
// "application/octet-stream" without encoding.
typedef int (*HttpTypeFromSuffix)(const char *url, int *encoding);
void HTTP_SetTypeFromSuffix(HttpTypeFromSuffix routine);
// Type atom of the guess; *encoding (not NULL) gets the guess's encoding
// atom or 0.
int HTTP_TypeFromSuffix(const char *url, int *encoding);

// Puts what the response headers say into the Request: keep-alive (only for
// "Connection: Keep-Alive", case ignored), content length, Last-Modified,
// Expires, transfer encoding, charset (the preference, "iso-8859-1" by
// default, unless the type names one) and boundary.  Returns the body's type
// atom: the lower-cased "Content-Type" token, else the suffix guess; for a
// proxied response typed "text/plain" or "application/octet-stream" a
// better suffix guess wins.  The type goes into the Request too, except for
// a POST, whose content type is the type of the body it sends.
// *lengthKnown (may be NULL) is 1 when "Content-Length" held a length, even
// 0.  "Location" is left to the caller, which follows it only for a move.
int HTTP_ApplyResponseHeaders(Request *request, const HeaderBlock *response, int proxied,
                              int *lengthKnown);

// Why HTTP_ResolveMove gave what it gave.
enum {
    HTTP_MOVE_OK = 0,
    HTTP_MOVE_REFUSED = 1,  // a scheme a web server may not send the program to
    HTTP_MOVE_FAILED = -1,  // no memory
    HTTP_MOVE_TOO_LONG = -2,  // the new URL would be longer than URL_MAX_LENGTH
};
// The absolute URL a Location leads to from the current URL, as a new text
// in *target (also for HTTP_MOVE_REFUSED, for the message; NULL on
// failure).  "file:", "mailto:", "telnet:", "rlogin:" and "tn3270:" are
// refused.
int HTTP_ResolveMove(const char *location, const char *currentUrl, char **target);
