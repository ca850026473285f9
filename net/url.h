// URL routines: trimming typed text, combining a URL with a base URL,
// removing dot segments, and '%' escaping.
//
// All routines work on NUL-terminated 8-bit text, keep no state and never
// touch the network.  Any text is accepted; nothing is validated.  Strings
// returned by URL_Parse and URL_Escape are heap blocks from MEM_Alloc: the
// caller frees them with MEM_Free.
#pragma once

#include <cstddef>

// Part selection for URL_Parse, combined by OR.
enum {
    URL_PART_SCHEME = 16,      // the scheme
    URL_PART_HOST = 8,         // the host and port
    URL_PART_PATH = 4,         // the path, with any query after '?'
    URL_PART_FRAGMENT = 2,     // the text after the first '#'
    URL_PART_PUNCTUATION = 1,  // ":", "//", "/" and "#" of the kept parts
    URL_PART_ALL = 31
};

// Longest URL text (without its NUL) that URL_Parse accepts or returns.
enum { URL_MAX_LENGTH = 1024 };

// Why URL_Parse returned NULL.
enum {
    URL_OK = 0,
    URL_ERROR_NO_MEMORY = 1,
    URL_ERROR_TOO_LONG = 2  // an input or the result exceeds URL_MAX_LENGTH
};

// Character classes for URL_Escape (codes 32 to 127; controls and codes
// from 128 up belong to none and are always escaped).
enum {
    URL_CLASS_WORD = 1,  // letters, digits and * - . @ _
    URL_CLASS_PLUS = 2,  // URL_CLASS_WORD and +
    URL_CLASS_PATH = 4   // URL_CLASS_PLUS and /
};

// Removes blanks, tabs, CR and LF from the end of `text` in place and returns
// a pointer to its first character that is none of these.  NULL gives NULL.
char *URL_Strip(char *text);

// Copies the URL into `buffer` (of `size` bytes) without the user name and
// password of its "scheme://user:password@host" part (up to the host part's
// last '@'), cut to fit and always terminated: the form people see in
// status texts, error reports, captions and the global history.  Returns
// the length written; NULL gives "".
size_t URL_HideCredentials(char *buffer, size_t size, const char *url);
// The same, and with `secret` non-zero (the URL carries the query of a form
// that held a password) its query shown as "?...".  The length written.
size_t URL_ShownForm(char *buffer, size_t size, const char *url, int secret);

// Combines `url` (possibly relative) with `base` (may be empty; NULL counts
// as empty) and returns a new string holding the parts that `flags` select.
// Neither input is changed.  A scheme is only [A-Za-z][A-Za-z0-9+.-]* before
// a ':'; schemes ignore case and are written in lower case, so the default
// port of "HTTP:" goes like that of "http:".  The fragment is everything
// after the first '#'.  Returns NULL when
// memory runs out or when an input or the result is longer than
// URL_MAX_LENGTH; `error` (may be NULL) then says which.
char *URL_Parse(const char *url, const char *base, int flags, int *error = nullptr);

// Removes single-dot segments, and double-dot segments with the segment
// before them, in place.  Leading '/' and '.' characters are kept, and the
// text from the first '?' or '#' on is never touched.  NULL is ignored.
void URL_Simplify(char *text);

// Returns a new string in which every character that is in no class of
// `mask` and is not `extra` (0 for none) is written as '%' and two upper-case
// hexadecimal digits.  NULL when memory runs out or `text` is NULL.
char *URL_Escape(const char *text, int mask, char extra);

// Decodes each '%' followed by two hexadecimal digits in place and returns
// `text`; any other '%' stays as it is.  `decodedLength` (may be NULL)
// receives the length of the result, which can hold NUL bytes.
//
// The result may hold NUL, CR or LF.  Every caller that puts it into a
// protocol command, a header or a file name must refuse those bytes: use
// URL_UnescapeSafe, or check URL_HasUnsafeBytes(text, *decodedLength).
// strlen() on the result stops at a decoded NUL and cannot be used for that
// check.
char *URL_Unescape(char *text, size_t *decodedLength = nullptr);

// Like URL_Unescape, but when the decoded text would hold NUL, CR or LF it
// leaves `text` unchanged and returns -1; otherwise decodes and returns 0.
// NULL gives -1.
int URL_UnescapeSafe(char *text);

// 1 when the first `length` bytes of `text` hold NUL, CR or LF, else 0.
int URL_HasUnsafeBytes(const char *text, size_t length);
