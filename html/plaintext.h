// Plain text in and out of the document engine.
//
// In: the "PlainText" stream shows a text/plain body in a window through a
// document builder in the PRE style, so lines, blanks and tabs stay as they
// are and no markup is read.
//
// Out: a laid-out document, or its selected part, as plain text: CR LF line
// ends, running text wrapped at 72 columns, a tab for every two nesting
// levels at the start of a line, 72 hyphens for a rule.  Used by Save As
// (plain text) and Copy.
#pragma once

#include <cstdint>

#include "core/buffer.h"
#include "html/document.h"
#include "net/stream.h"

struct BrowserWindow;
struct HtmlBuilder;
struct Request;

constexpr int DOC_TEXT_COLUMNS = 72;
constexpr int DOC_TEXT_FORMATTING = 20044;          // "Formatting plain text"
constexpr int DOC_TEXT_CONVERTING_SELECTION = 20045;  // "Converting selection to plain text"

// ---- The "PlainText" stream ----------------------------------------------------

struct PlainTextStream {
    Stream base;              // the "PlainText" class
    int64_t contentLength;    // announced by the request, 0 when unknown
    int64_t byteCount;
    HtmlBuilder *builder;
    BrowserWindow *window;
    int lastByte;             // the byte before the next, across blocks
};

// The text/plain "www/present" routine: a builder (and with it the
// window's new document) from the HTML stream's builder hook, in the PRE
// style.  NULL when memory runs out or the builder cannot be made (nothing
// is left allocated then).
Stream *PLAIN_NewStream(BrowserWindow *window, Request *request, void *data, int inputType,
                        int outputFormat, Stream *sink);
void PLAIN_Free(Stream *stream);
void PLAIN_Abort(Stream *stream, int code);
int PLAIN_PutCharacter(Stream *stream, int character);
int PLAIN_PutString(Stream *stream, const char *text);
int PLAIN_PutBlock(Stream *stream, const char *bytes, int length);
// Start-up: the registry's routine for text/plain.
void PLAIN_Install();

// ---- Document to text -------------------------------------------------------------

// Told after each element converted, with the number converted so far.
struct PlainProgress {
    void (*step)(void *context, int32_t done);
    void *context;
};

// The whole document; NULL when the buffer cannot be made or a write to it
// fails for lack of memory (never a text cut short).  The caller frees it
// with BUF_Free.
ByteBuffer *DOC_DocumentText(const Document *document, const PlainProgress *progress = nullptr);
// The selection, its ends taken in document order and their offsets held
// to their runs; NULL when nothing is selected or memory runs out.
ByteBuffer *DOC_SelectionText(const Document *document, const PlainProgress *progress = nullptr);

// Windows build (plaintext_win.cpp): the window's document, or its
// selection, with the status text 20044 or 20045 at busy level 3 and the
// progress meter counting the elements meanwhile.
ByteBuffer *DOC_ToPlainText(BrowserWindow *window);
ByteBuffer *DOC_SelectionToPlainText(BrowserWindow *window);
