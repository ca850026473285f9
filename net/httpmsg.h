// HTTP messages as linked records: a HeaderBlock with its start line, its
// list of HeaderNode headers, and for a value with parameters a list of
// HeaderParam nodes.
//
// The HTTP client builds each request in this form, security modules read
// and edit it in place, and only then is it composed into wire text.
// Responses are parsed into the same form so that headers can be looked up
// by name.  Every text is a MEM_Alloc copy owned by its record; a text set
// to NULL or to "" holds none (the field is NULL).  Modules reach these
// records across a library boundary, so the field order is fixed.
#pragma once

#include <cstddef>

struct InputBuffer;

struct HeaderParam {
    HeaderParam *next;
    char *separator;  // written before the parameter ("," or ";"), or none
    char *name;
    char *value;
    HeaderParam *firstChild;  // nested parameters, written after this one
    HeaderParam *lastChild;
};

struct HeaderNode {
    HeaderNode *next;
    char *name;
    char *value;
    HeaderParam *firstParam;
    HeaderParam *lastParam;
};

struct HeaderBlock {
    HeaderNode *firstHeader;
    HeaderNode *lastHeader;     // for appending
    char *startWord1;           // method of a request ("GET")
    char *startWord2;           // the URL as sent
    char *startWord3;           // the version ("HTTP/1.0")
    char *connectHost;          // host the request goes to, with an optional ":port"
    char *body;                 // request body (POST data), or none
    unsigned char proxied;      // proxy kind of the target, 0 when sent to the origin
};

// String-table text reported when a text cannot be copied.
constexpr int HDR_TEXT_NO_MEMORY = 20072;

// ---- Setting texts -----------------------------------------------------------

// Frees the field's old text and stores a copy of `text` (none for NULL or
// ""); `text` may be the field's own text.  1, or 0 after reporting
// HDR_TEXT_NO_MEMORY when the copy cannot be made (the field is then as it
// was; the caller gives the block up).
int HDR_SetString(char **field, const char *text);
// Each word through HDR_SetString; 1, or 0 (also for a NULL block).
int HDR_SetStartLine(HeaderBlock *block, const char *word1, const char *word2, const char *word3);
int HDR_SetConnectHost(HeaderBlock *block, const char *host);

// ---- Headers and parameters ---------------------------------------------------

// Appends a node the caller allocated (zeroed) and returns it; a NULL block
// or node returns the node unchanged.
HeaderNode *HDR_AddHeader(HeaderBlock *block, HeaderNode *node);
int HDR_SetHeader(HeaderNode *node, const char *name, const char *value);  // 1 or 0
// Allocates, sets and appends a header; NULL (nothing appended) when memory
// runs out.
HeaderNode *HDR_NewHeader(HeaderBlock *block, const char *name, const char *value);

// The first header whose name equals `name` ignoring case, or NULL; the next
// form starts after `after` (so repeated headers can be walked).
HeaderNode *HDR_FindHeader(const HeaderBlock *block, const char *name);
HeaderNode *HDR_FindNextHeader(const HeaderNode *after, const char *name);

// Append and return what they appended; a NULL argument returns the
// parameter unchanged.
HeaderParam *HDR_AddParam(HeaderNode *node, HeaderParam *param);
HeaderParam *HDR_AddChildParam(HeaderParam *parent, HeaderParam *child);
// Sets the three texts; 0 when the name is none or a copy fails, else 1.
int HDR_SetParam(HeaderParam *param, const char *name, const char *value, const char *separator);
// Allocates, sets and appends a parameter; NULL when memory runs out or the
// name is none (nothing appended then).
HeaderParam *HDR_NewParam(HeaderNode *node, const char *name, const char *value,
                          const char *separator);

// ---- Freeing -----------------------------------------------------------------

void HDR_FreeParams(HeaderParam *first);   // the chain, children first
void HDR_FreeHeaders(HeaderNode *first);   // the chain with all parameters
void HDR_Free(HeaderBlock *block);         // headers, texts and block; NULL ignored

// ---- Wire text -----------------------------------------------------------------

// Why HDR_Compose gave no text, or HDR_ParseHeaders no block.
enum {
    HDR_OK = 0,
    HDR_ERROR_NO_MEMORY = 1,
    // A NULL block, or a text that would change what a line says: CR or LF
    // anywhere in the lines, a start word with a blank or control byte, a
    // header name with a blank, control byte or ':'.
    HDR_ERROR_REFUSED = 2,
    // A parsed header holds a byte no header may hold (NUL).
    HDR_ERROR_MALFORMED = 3,
};

// The message as a new NUL-terminated text: start words joined by blanks,
// CR LF; each header as name, ": ", value and parameters, CR LF; CR LF; and
// when there is a body, the body and CR LF.  A header without a name is
// left out.  NULL when memory runs out or the block is refused; `error` and
// `length` (either may be NULL) receive why and the text's length.
char *HDR_Compose(const HeaderBlock *block, int *error = nullptr, size_t *length = nullptr);

// ---- Parsing --------------------------------------------------------------------

// Reads header lines from the chain (read position after the status line)
// up to the empty line or the end of the data into a new block.  Lines
// without ':' are skipped; name and value are stripped of blanks, tabs, CR
// and LF at both ends and a header is kept only when both are non-empty.
// NULL when memory runs out (HDR_ERROR_NO_MEMORY in `error`, which may be
// NULL) or when a header line holds a NUL byte (HDR_ERROR_MALFORMED; the
// line is left unread).
HeaderBlock *HDR_ParseHeaders(InputBuffer *first, int *error = nullptr);

// A new node with the header's name whose value is the value's leading
// token and whose parameters are the rest of the value, split at ',' and ';'
// (for "text/html; charset=x": "text/html" and charset=x with separator
// ";").  A value beginning with name=... has no token.  Quoted parameter
// values lose their quotes, and a backslash inside them takes the next
// character literally.  Parameters without a name are dropped.  NULL when
// memory runs out or the node is NULL.
HeaderNode *HDR_ParseParams(const HeaderNode *node);
