// The SGML parser: the "SGMLParser" byte stream that turns the bytes of an
// HTML body into structural events (start and end tags with attributes,
// characters, entity references, raw source bytes, end of each block) for a
// parser target, a structured stream.
//
// The grammar comes from a Dtd (normally DTD_Html()).  Markup errors never
// fail: unknown tags vanish up to their '>', an end tag closes everything
// opened after its element, an unknown entity stays as written text, and
// unless "Strict_HTML" is on a '>' ends a tag even inside a quoted value.
//
// The parser reaches the window's progress meter, the error reports and the
// preferences through one record of routines (SgmlHost), so that it builds
// and is tested without Win32.  The Windows build installs the real ones
// with SGML_InstallPlatform.
#pragma once

#include <cstdint>

#include "core/buffer.h"
#include "html/dtd.h"
#include "html/utf8.h"
#include "net/stream.h"

struct BrowserWindow;
struct Request;
struct StructuredStream;

// The class of a parser target.  The parser calls every routine except
// putString and putBlock, which are there for code that writes HTML events
// into a target directly.  putSource and blockDone may be NULL.  Text goes
// through putCharacter byte by byte, unless the class has a text-run
// routine (SGML_SetTextRun).
struct StructuredClass {
    const char *name;
    void (*free)(StructuredStream *target);              // data ended; finish and free
    void (*abort)(StructuredStream *target, int code);   // load failed; discard and free
    void (*putCharacter)(StructuredStream *target, int character);  // low 8 bits count
    void (*putString)(StructuredStream *target, const char *text);
    void (*putBlock)(StructuredStream *target, const char *bytes, int length);
    // present and values: DTD_MAX_ATTRIBUTES entries indexed by the
    // attribute's position in the element's list.  A value is read only when
    // its flag is set, and may be NULL (an attribute written without "=").
    // The parser owns the values: they last until the call returns.
    void (*startElement)(StructuredStream *target, int element, const int *present,
                         const char *const *values);
    void (*endElement)(StructuredStream *target, int element);  // explicit or implied
    void (*putEntity)(StructuredStream *target, int entity);    // number in the DTD
    // Every input byte before it is parsed; negative when it cannot be kept
    // (SGML_SOURCE_FULL: the target takes no more of this page).
    int (*putSource)(StructuredStream *target, const char *bytes, int length);
    void (*blockDone)(StructuredStream *target);  // after each block of input
};

// putSource's answer once the target has all of the page it will take:
// the parser stops delivering, as on a failure, but reports nothing (the
// target says why when it is freed).
constexpr int SGML_SOURCE_FULL = -2;

// A target record begins with one of these.
struct StructuredStream {
    const StructuredClass *structuredClass;
};

// A run of text bytes for a target, to be handled exactly as that many
// putCharacter calls would be.  Text between markup is most of a page, and
// one call per run instead of one per byte is what keeps it cheap.
using SgmlTextRun = void (*)(StructuredStream *target, const char *bytes, int length);

// Names the text-run routine of a target class (NULL: none, text goes byte
// by byte); parsers made afterwards for targets of that class use it.  0,
// or -1 when SGML_TEXT_RUN_CLASSES classes have one already.
constexpr int SGML_TEXT_RUN_CLASSES = 8;
int SGML_SetTextRun(const StructuredClass *targetClass, SgmlTextRun putText);

// One element on the open-element list, innermost first.
struct OpenElement {
    OpenElement *next;
    int element;
};

// The parser record ("SGMLParser").  Callers hold it as a Stream; the fields
// are shown for the tests and the debugger, not for writing.
struct SgmlParser {
    Stream stream;                        // the "SGMLParser" class
    const Dtd *dtd;
    const StructuredClass *targetClass;
    StructuredStream *target;
    int32_t contentLength;                // from the Request; 0 when unknown
    int32_t byteCount;                    // input bytes seen (held at INT32_MAX)
    const DtdElement *currentElement;     // of the tag being read
    int currentAttribute;                 // position in its list, -1 for none
    Chunk *buffer;                        // names, values and references
    OpenElement *openElements;
    int referenceStart;                   // buffer position of a value reference's '&'
    int state;                            // tokenizer state
    int returnState;                      // value state to resume after a reference
    int present[DTD_MAX_ATTRIBUTES];
    char *values[DTD_MAX_ATTRIBUTES];     // heap copies, owned here
    BrowserWindow *window;                // for reports and progress
    int strict;                           // "Strict_HTML" when the parser was made
    int *openCounts;                      // nodes on the open list per element number
    int overflow;                         // the buffer dropped characters
    int failed;                           // putSource failed: accept nothing more
    SgmlTextRun putText;                  // the target class's text-run routine, or NULL
    int utf8;                             // input is UTF-8: decoded after it is taken as source
    Utf8Decoder decoder;
    int longNumber;                       // a text reference's digits outgrew the buffer
    int longNumberHex;
    uint32_t longNumberValue;             // its number so far, held past U+10FFFF
    int puttingReference;                 // the target is given a referenced character
};

// Texts of the string table the parser reports.
constexpr int SGML_TEXT_NO_MEMORY = 20055;     // "Insufficient memory for requested operation.  ..."
constexpr int SGML_TEXT_PARSE_MEMORY = 20070;  // "The program was unable to parse the document ..."

// Longest quoted or unquoted attribute value kept; the rest is dropped.
constexpr int SGML_VALUE_MAX = 1024;
// A reference inside a value longer than this ('&' included) stays as written.
constexpr int SGML_VALUE_REFERENCE_MAX = 254;
// Element and attribute names longer than this match nothing.
constexpr int SGML_NAME_MAX = 1024;

struct SgmlHost {
    void (*reportError)(BrowserWindow *window, int textId);  // window may be NULL
    // The window's meter runs from 0 to 100 percent over `total` bytes.
    void (*setProgressRange)(BrowserWindow *window, int total);
    void (*setProgressPosition)(BrowserWindow *window, int position);
    int (*strictHtml)();  // the "Strict_HTML" preference
};

// Copies the record; NULL removes every routine (nothing is reported, no
// progress is shown, and the parser is not strict).
void SGML_SetHost(const SgmlHost *host);
// Windows build only: error reports, the status stack and the preferences.
void SGML_InstallPlatform();

// A parser feeding `target` (which must be non-NULL and stays the caller's
// when this fails).  The content length is taken from the request (NULL:
// unknown); when it is known the window's progress range is set.  Returns
// the parser as a stream; on memory failure reports 20070 for the window
// and returns NULL.
Stream *SGML_New(BrowserWindow *window, const Dtd *dtd, StructuredStream *target,
                 Request *request);

// The "SGMLParser" stream routines.  The puts return 1, or 0 once the
// target's putSource has failed (20055 is then reported, without a window).
int SGML_PutCharacter(Stream *parser, int character);
int SGML_PutString(Stream *parser, const char *text);
// After the whole block the target's blockDone runs.
int SGML_PutBlock(Stream *parser, const char *bytes, int length);
// End of data: text still held back (a reference or a possible literal end
// tag cut by the end) is delivered, elements still open are not reported
// closed, the target's free runs, the parser is freed.
void SGML_Free(Stream *parser);
// Failure: the target's abort runs with the code, the parser is freed.
void SGML_Abort(Stream *parser, int code);

// From the next input byte on, the input is read as UTF-8 and parsed in the
// single-byte set (see utf8.h); the source the target keeps stays as
// received.  A target may call this from its startElement (a META naming the
// page's character set).  NULL is ignored.
void SGML_DecodeUtf8(Stream *parser);

// 1 while the target is being given the character of a numeric reference,
// which is no byte of the input (a target that reads the bytes it was given
// as UTF-8 later must leave that one as it is).  NULL gives 0.
int SGML_PuttingReference(const Stream *parser);

// An A start tag written straight into a target: NAME present when a name is
// given, HREF when an address is given, every other attribute absent.
void SGML_PutAnchorStart(StructuredStream *target, const char *name, const char *href);
