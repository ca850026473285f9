// Byte streams that consume a body, and the conversion registry that picks
// the stream for a body's type and the output format a Request wants.
//
// A stream kind is a record whose first member is a Stream (so its first
// word points to the kind's StreamClass); the class is a static table of
// routines, copied by a kind that needs per-instance values in it.
//
// Contract: the put routines return non-zero while the stream accepts data
// and 0 once it has failed; the caller then stops writing and ends the
// stream with free, and the stream reports its own failure there.  A stream
// lives from its converter call to its free or abort; after either the
// caller must not touch it.  free and abort also end the streams a stream
// forwards to.
#pragma once

#include "core/list.h"
#include "core/thread.h"

struct BrowserWindow;
struct Request;
struct Stream;

// Abort code for a transfer the user stopped; any other code is a failure.
constexpr int FMT_ABORT_BY_USER = -10000;

struct StreamClass {
    const char *name;                  // "FileWriter", "PlainText", "NetToText" ...
    const char *progressFormat;        // one "%s" (the URL): body of unknown length
    const char *progressFormatLength;  // two "%s" (size text, URL)
    // Optional step run once before the first byte, pushed with a zeroed
    // StartStepRecord (see there).
    ThreadStep startStep;
    void (*free)(Stream *stream);              // normal end of data
    void (*abort)(Stream *stream, int code);   // failure; FMT_ABORT_BY_USER or 0
    int (*putCharacter)(Stream *stream, int byte);
    int (*putString)(Stream *stream, const char *text);
    int (*putBlock)(Stream *stream, const char *bytes, int length);
};

struct Stream {
    const StreamClass *streamClass;
};

// The argument of a start step.  The step sets *result positive to go on, 0
// to end the transfer (the stream is then freed) or negative to fail it (the
// stream is then aborted).  A start step that needs fields of its own
// replaces the record through its argument slot; whatever the slot holds is
// freed with MEM_Free when the frame ends.
struct StartStepRecord {
    Stream *stream;
    Request *request;
    int *result;
};

// For a stream that forwards to `target`: runs the target's start step as a
// child frame on a record of its own (the step takes the stream in the
// record for one of its kind), or sets the result to 1 when it has none.
// Returns THR_FINISHED.
int FMT_RunStartStepOf(BrowserWindow *window, StartStepRecord *record, Stream *target);

// Calls through the class; a NULL stream or routine is ignored (puts then
// give 0).
void STREAM_Free(Stream *stream);
void STREAM_Abort(Stream *stream, int code);
int STREAM_PutCharacter(Stream *stream, int byte);
int STREAM_PutString(Stream *stream, const char *text);
int STREAM_PutBlock(Stream *stream, const char *bytes, int length);

// ---- Conversions -------------------------------------------------------

// Builds the stream of one conversion; NULL when it cannot.
typedef Stream *(*FmtConverter)(BrowserWindow *window, Request *request, void *data,
                                int inputType, int outputFormat, Stream *sink);

struct Conversion {
    int inputType;        // atom: a MIME type or a pattern ("*/*", "text/*", "*/html")
    int outputFormat;     // atom: a format ("www/present") or a pattern
    FmtConverter converter;
    void *converterData;  // passed to the converter; MEM_Free'd with the entry
    float quality;        // higher wins
    // For the built-in entries: which converter of the named table (from 1)
    // builds the stream, resolved when a stream is wanted, so the modules
    // that own the converters can register them at any time.  0 otherwise.
    int namedConverter;
};

// Adds an entry at the front of the list: 0, or -1 when memory runs out or
// the list is NULL.
int FMT_AddConversion(List *list, const char *inputType, const char *outputFormat,
                      FmtConverter converter, float quality);
// As above; the list takes `data` (a MEM_Alloc block) only on success.
int FMT_AddConversionWithData(List *list, const char *inputType, const char *outputFormat,
                              FmtConverter converter, void *data, float quality);
// Frees every entry, its converter data and the list.  NULL is ignored.
void FMT_FreeConversionList(List *list);

// The built-in conversions, each added at the front in this order (so the
// list ends up in reverse):
//   image/gif, image/jpeg -> www/inline_image (GIF_New, JPEG_New, 1.0),
//   image/x-xbitmap -> www/inline_image (XBM_New, 0.8),
//   text/html, text/plain, image/gif, image/jpeg, audio/basic, audio/x-aiff
//     -> www/present (MIME_PresentByType, 1.0),
//   text/html -> www/hotlist, www/global_history, www/map (HOT_NewStream,
//     HIST_NewStream, MAP_NewStream, 1.0),
//   */* -> www/present (MIME_PresentByType, 0.3),
//   */* -> www/unknown (FMT_SaveToDisk, 0.3).
// 0, or -1 when memory ran out (the entries added so far stay).
int FMT_RegisterDefaults(List *list);

// The modules that own the built-in converters register them here by the
// names above; NULL unregisters.  -1 for a name not in the table.
int FMT_SetConverter(const char *name, FmtConverter converter);
// The routine that builds an entry's stream now, or NULL.
FmtConverter FMT_ConverterOf(const Conversion *conversion);
// At shut-down: every converter registered by name is forgotten, so that no
// list left over reaches a module that has been torn down.
void FMT_FreeGlobalConversions();

// 1 when the pattern atom matches the type atom: "*" matches everything; a
// pattern without '*' matches nothing (equal atoms are the callers' test);
// a main type ending in '*' matches when the pattern's subtype starts with
// '*' or the subtypes agree ignoring case; a subtype starting with '*'
// matches when the main types agree ignoring case.
int FMT_MatchType(int pattern, int type);

// The stream for a body of `inputType` (atom) that the Request wants in its
// output format: the Request's sink when the format is "*/*" or the input
// type itself, else the stream of the best conversion (highest quality,
// the first met on a tie; entries whose converter is not registered are
// passed over).  NULL when there is none or the converter gives none.
Stream *FMT_StreamStack(BrowserWindow *window, int inputType, Request *request);

// 1 when the transfer-encoding atom names a text body ("7bit" or "8bit",
// in any case), whose line ends NetToText converts.
int FMT_IsTextEncoding(int encoding);

// ---- NetToText ----------------------------------------------------------

// Wraps a stream so that every line end reaches it as a single CR (CR LF,
// lone LF and lone CR alike, also when CR and LF arrive in separate
// blocks).  It takes the wrapped stream's progress formats and start step.
// NULL when memory runs out (the stream stays the caller's).
Stream *FMT_NewNetToText(Stream *stream);
