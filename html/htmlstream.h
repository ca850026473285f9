// The "text/html" structured stream: the parser target that builds a
// page's Document.
//
// It keeps what the SGML layer does not: the base URL for relative
// addresses, its own stack of open elements with the paragraph style each
// one asked for, the style change still pending, the TITLE text being
// collected, a MAP being read inside the page and the raw source.  Every
// event becomes operations of the document builder.
//
// HTML_Present is the converter of an HTML body shown in a window: the
// stream inside an SGML parser.  Code that composes pages itself creates
// the stream with HTML_NewStream and calls its class slots directly.
//
// This part needs no Win32.  Making the builder (and its document, which
// belongs to the window) and the image-map cache are reached through
// HtmlStreamHooks; htmlstream_win.cpp installs the Windows ones.
#pragma once

#include <cstdint>

#include "core/buffer.h"
#include "html/builder.h"
#include "html/dtd.h"
#include "html/sgml.h"
#include "net/stream.h"

struct BrowserWindow;
struct MapLoad;
struct Request;

constexpr int HTML_BASE_URL_MAX = 1024;  // characters of the base URL kept
constexpr int HTML_OPEN_MAX = 63;        // open elements recorded above the base entry
constexpr int HTML_TITLE_STEP = 128;     // growth step of the title chunk

// One recorded open element: the paragraph style asked for inside it.
struct HtmlOpenEntry {
    int askedStyle;
    int element;  // DTD number, -1 for the base entry
};

struct HtmlStream {
    StructuredStream base;           // the "text/html" class
    char *documentUrl;               // the request's current URL; owned copy
    char baseUrl[HTML_BASE_URL_MAX + 1];
    HtmlBuilder *builder;
    Stream *sink;                    // may be NULL
    StreamClass sinkClass;           // copy of the sink's class
    Chunk *title;
    Chunk *titleInput;               // per title byte: 1 for an input byte not yet decoded
    int titleUndecoded;              // how many of those the title holds
    int titleEnded;                  // the title was handed to the builder
    int utf8;                        // the parser reads the input as UTF-8
    const Dtd *dtd;
    int stylePending;
    int askedStyle;
    HtmlOpenEntry stack[HTML_OPEN_MAX + 1];  // [0] is the base entry {0, -1}
    HtmlOpenEntry *top;
    int unrecorded;                  // open elements beyond the stack, innermost
    MapLoad *openMap;                // a MAP of the page being read, or NULL
    ByteBuffer *source;              // the raw input; the document's once made
    Stream *parser;                  // the SGML parser in front, or NULL (HTML_NewStream)
    size_t memoryLimit;              // bytes the page's document may take, 0 for no bound
    int32_t uncounted;               // source bytes since the document was last measured
    int full;                        // the bound was reached: no more of the page is taken
};

// What the stream needs of other modules.  Every routine may be NULL; the
// comment says what happens then.
struct HtmlStreamHooks {
    // The builder of a load into the window, with its new document, which
    // takes `source` over.  NULL (or the hook returning NULL): no stream.
    HtmlBuilder *(*createBuilder)(BrowserWindow *window, Request *request, StructuredStream *sink,
                                  ByteBuffer *source);
    // Frees a builder that never received a byte, together with the empty
    // document it made.  NULL: only the builder is freed.
    void (*discardBuilder)(HtmlBuilder *builder);
    // Image maps of the page (MAP_OpenLoad, MAP_AddArea, MAP_CloseLoad,
    // MAP_AbortLoad).  NULL: maps of the page are not read.
    MapLoad *(*openMap)(const char *name, const char *mapFileUrl, const char *baseUrl);
    void (*addArea)(MapLoad *map, const char *coords, const char *href, int nohref,
                    const char *shape);
    void (*closeMap)(MapLoad *map);
    void (*abortMap)(MapLoad *map);
    // The most memory the document of one page may take, in bytes (0: no
    // bound).  NULL: no bound.
    size_t (*documentMemoryLimit)();
    // The page was cut at that bound: tells the user, once, why the rest of
    // it was not loaded.  NULL: nothing is shown.
    void (*reportPageCut)(BrowserWindow *window, const char *url, size_t limit);
};

// How many source bytes may pass between two measurements of the document
// against its bound: a block of the network's.
constexpr int32_t HTML_MEASURE_EVERY = 4096;

// Copies the routines; NULL clears them.
void HTML_SetStreamHooks(const HtmlStreamHooks *hooks);
const HtmlStreamHooks *HTML_GetStreamHooks();  // never NULL

// Makes HTML_Present the built-in routine of "text/html" in the file-type
// registry, which presents a window's documents by their types.
void HTML_InstallStream();
// Windows build: the builder hooks above (HTML_CreateBuilder and the
// window's documents), then HTML_InstallStream.
void HTML_InstallStreamPlatform();

// The converter: the stream inside an SGML parser for the HTML DTD, or NULL.
// A page whose response names UTF-8 as its character set, or whose META
// does, is read from UTF-8 into the single-byte set from there on.
// When the stream cannot be made 20055 is reported for the window; when the
// parser cannot be made (20070 reported) the stream, its builder and the
// empty document are freed again.  The sink stays the caller's on failure.
Stream *HTML_Present(BrowserWindow *window, Request *request, void *data, int inputType,
                     int outputFormat, Stream *sink);

// The stream alone, for code that writes HTML events itself; NULL when
// memory runs out or no builder can be made.  Ends with its class's free
// (document complete) or abort; both free the sink through its class.
StructuredStream *HTML_NewStream(BrowserWindow *window, Request *request, void *data,
                                 int inputType, int outputFormat, Stream *sink);

// A heap copy of the text (NULL counts as empty) with trailing white space
// cut, resolved against the base with all parts.  NULL when memory runs out
// or the result would be too long.
char *HTML_ResolveURL(const char *text, const char *base);

// The asked style becomes the slot, pending until the next visible text.
void HTML_SetPendingStyle(HtmlStream *stream, int slot);
// Applies the asked style now and clears the pending mark.
void HTML_FlushStyle(HtmlStream *stream);

// The "text/html" class slots.
void HTML_Free(StructuredStream *target);
void HTML_Abort(StructuredStream *target, int code);
void HTML_PutCharacter(StructuredStream *target, int character);
// The same as HTML_PutCharacter for each byte in turn, cheaper for text.
void HTML_PutText(StructuredStream *target, const char *bytes, int length);
void HTML_PutString(StructuredStream *target, const char *text);
void HTML_PutBlock(StructuredStream *target, const char *bytes, int length);
void HTML_StartElement(StructuredStream *target, int element, const int *present,
                       const char *const *values);
void HTML_EndElement(StructuredStream *target, int element);
void HTML_PutEntity(StructuredStream *target, int entity);
// 0, or -1 when the source buffer cannot grow.  Once the page's document
// holds its memory bound, SGML_SOURCE_FULL: the page is cut there, kept and
// shown as it arrived, and the stream's free says why.
int HTML_PutSource(StructuredStream *target, const char *bytes, int length);
// Bytes the page's document holds, with what the builder keeps for it.
size_t HTML_PageMemory(const HtmlStream *stream);
void HTML_BlockDone(StructuredStream *target);
