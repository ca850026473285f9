// HTTP/1.0 requests: turning a Request into its request HeaderBlock, and
// the wire text composed from it.
//
// The block holds the request line, the connect host and the header lines
// in a fixed order: one "Accept" per acceptable type, "User-Agent", then
// "Accept-Language", "Connection", "Referer", "Pragma" and the body headers
// when they apply.  Security modules may edit the block before it is sent.
#pragma once

#include <cstddef>

struct BrowserWindow;
struct HeaderBlock;
struct Request;

// The agent string; also the answer to the DDE version query.
constexpr const char *HTTP_AGENT = "Zodevozi_Vantor/2.10 Win32 Zarvo/7";

// The request block for the Request's current URL, or NULL when there is no
// target or URL, or memory for any part runs out (a text that cannot be
// copied reports 20072).  The request target has control bytes, blanks, DEL
// and bytes from 0x80 up as %XX.  Header values from outside that hold CR
// or LF (the referrer, the language setting, a registered type) are left
// out; a referrer is sent only for an http URL and without its user name,
// password and fragment.
HeaderBlock *HTTP_BuildRequest(const Request *request);

// The retarget service of the security-module host: moves the Request's
// LoadTarget to `url` and rewrites the block's request line, connect host
// and proxy kind for it, keeping the block's method.  1, or 0 with the
// target and the block unchanged.
int HTTP_RetargetRequest(BrowserWindow *window, Request *request, const char *url,
                         HeaderBlock *block);

// The text to send: for a POST the block's body is first set again to the
// Request's POST data, then the block is composed (HDR_Compose, with its
// `error` and `length` outs).  NULL when memory runs out or the block holds
// text that would change its lines.
char *HTTP_ComposeRequest(const Request *request, HeaderBlock *block, int *error = nullptr,
                          size_t *length = nullptr);
