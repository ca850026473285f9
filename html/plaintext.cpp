// The "PlainText" stream, and a document to plain text.
#include "html/plaintext.h"

#include <climits>
#include <cstring>

#include "core/mem.h"
#include "html/builder.h"
#include "html/htmlstream.h"
#include "html/style.h"
#include "net/mime.h"
#include "net/nethost.h"
#include "net/request.h"

namespace {

// ---- The stream ---------------------------------------------------------------------

const StreamClass kPlainClass = {
    "PlainText",  "Receiving text file: %s", "Receiving text file (%s): %s",
    nullptr,      PLAIN_Free,                 PLAIN_Abort,
    PLAIN_PutCharacter, PLAIN_PutString,      PLAIN_PutBlock,
};

// The cast holds because base is the first member of PlainTextStream, and PLAIN_NewStream hands
// out its address. A null stream stays null, which PLAIN_Free and PLAIN_Abort test for.
PlainTextStream *PlainOf(Stream *stream)
{
    return reinterpret_cast<PlainTextStream *>(stream);
}

// A long has 32 bits on Windows, so a count of 3,000,000,000 is held at 2,147,483,647 instead of
// wrapping to a negative position.
long ClampLong(int64_t value)
{
    return value > LONG_MAX ? LONG_MAX : static_cast<long>(value);
}

// The bytes into the builder.  CR LF, the line end of most text files, is
// one line end as LF CR is in the builder (else every line of such a file
// would stand apart from the next by an empty one).
void Feed(PlainTextStream *s, const char *bytes, size_t n)
{
    // Start of the bytes not yet sent. For "a\r\nb" the LF at index 2 sends "a\r", moves this to
    // 3, and the tail sends "b".
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
        const int c = static_cast<unsigned char>(bytes[i]);
        // The first byte of a block is compared with the last one of the block before, so a CR LF
        // split across two calls still loses its LF.
        const int before = i > 0 ? static_cast<unsigned char>(bytes[i - 1]) : s->lastByte;
        if (c == '\n' && before == '\r') {
            if (i > from)
                HTML_AddText(s->builder, bytes + from, static_cast<int>(i - from));
            from = i + 1;
        }
    }
    if (n > from)
        HTML_AddText(s->builder, bytes + from, static_cast<int>(n - from));
    // An empty call leaves lastByte alone, so a CR before it is still remembered.
    if (n > 0)
        s->lastByte = static_cast<unsigned char>(bytes[n - 1]);
}

// Counts bytes as received, dropped LFs included, so that the position can reach the announced
// length. Without a length no range was set, and the meter is left alone.
void Count(PlainTextStream *s, int64_t bytes)
{
    s->byteCount += bytes;
    if (s->contentLength > 0)
        NET_SetProgressPosition(s->window, ClampLong(s->byteCount));
}

// ---- The writer ---------------------------------------------------------------------

struct PlainWriter {
    // Made by NewWriter; Finish either passes it to the caller or frees it.
    ByteBuffer *output;
    int32_t lines;
    // Characters that PutWrapped has placed on the current line. Tabs and preformatted text do not
    // advance it.
    int32_t column;
    // Set while the indent of a line is still due; Indent clears it once it has written at least
    // one tab.
    int lineStart;
    int32_t level;
    int failed;  // a write was lost: the text would be cut short
    const PlainProgress *progress;
    int32_t done;
};

// A lost write sets failed for good: later writes that succeed do not clear it, and Finish then
// discards the whole text.
void Put(PlainWriter &w, const char *bytes, size_t count)
{
    if (count && BUF_Write(w.output, bytes, count) < 0)
        w.failed = 1;
}

void Converted(PlainWriter &w)
{
    ++w.done;
    if (w.progress && w.progress->step)
        w.progress->step(w.progress->context, w.done);
}

void NewLine(PlainWriter &w)
{
    Put(w, "\r\n", 2);
    ++w.lines;
    w.column = 0;
    w.lineStart = 1;
}

void Indent(PlainWriter &w)
{
    if (!w.lineStart)
        return;
    // Integer division: level 1 gives no tab, levels 2 and 3 give one, level 5 gives two.
    const int32_t tabs = w.level / 2;
    for (int32_t i = 0; i < tabs; ++i)
        Put(w, "\t", 1);
    if (tabs > 0)
        w.lineStart = 0;
}

// Writes n characters, breaking lines at blanks. Each pass writes some text or starts a fresh
// line, and a fresh line always lets the next pass write, so the loop ends.
void PutWrapped(PlainWriter &w, const char *text, int32_t n)
{
    while (n > 0) {
        if (w.column + n <= DOC_TEXT_COLUMNS) {
            Indent(w);
            Put(w, text, static_cast<size_t>(n));
            w.column += n;
            return;
        }
        int32_t blank = 0;
        // Looks backwards from the last free column for a blank. At column 60 it tries offsets 12
        // down to 1; a blank at 8 puts nine characters on this line, the blank included. At offset
        // 12 the blank itself falls just past column 72, but the words stay within it.
        for (int32_t p = DOC_TEXT_COLUMNS - w.column; p >= 1; --p) {
            if (p < n && text[p] == ' ') {
                blank = p;
                break;
            }
        }
        if (blank > 0) {
            Indent(w);
            Put(w, text, static_cast<size_t>(blank + 1));
            text += blank + 1;
            n -= blank + 1;
            NewLine(w);
        } else if (w.column == 0) {
            Indent(w);
            // A word longer than a whole line is cut. With column at 0 the fit test above has
            // failed, so n is over 72 and that many bytes are there to take.
            Put(w, text, DOC_TEXT_COLUMNS);
            text += DOC_TEXT_COLUMNS;
            n -= DOC_TEXT_COLUMNS;
            NewLine(w);
        } else {
            // No blank fits in the rest of this line. Nothing is consumed; the same text is tried
            // again from column 0.
            NewLine(w);
        }
    }
}

// Whether blanks and line ends collapse in the element's style. Without a style sheet or an entry
// for the style the answer is yes, so such text is wrapped.
int Collapses(const Document *document, const Element &e)
{
    const StyleSheet *sheet = document->styleSheet;
    if (!sheet || e.style >= STYLE_COUNT || !sheet->styles[e.style])
        return 1;
    return sheet->styles[e.style]->collapse;
}

// Characters [from, to) of a text run, cut to the run and the pool.
void PutRun(PlainWriter &w, const Document *document, const Element &e, int32_t from, int32_t to)
{
    if (from < 0)
        from = 0;
    if (to > e.textLength)
        to = e.textLength;
    if (to <= from || e.textOffset < 0)
        return;
    // Summed in 64 bits so that a large offset cannot overflow before it is checked against the
    // pool.
    const int64_t begin = static_cast<int64_t>(e.textOffset) + from;
    if (begin >= document->pool.length || !document->pool.data)
        return;
    int32_t n = to - from;
    // With a pool of 100 bytes and a run of 20 beginning at 90, only 10 characters are taken.
    if (begin + n > document->pool.length)
        n = static_cast<int32_t>(document->pool.length - begin);
    const char *text = document->pool.data + begin;
    // The pool may hold a NUL inside a run; the text stops there.
    const void *nul = std::memchr(text, 0, static_cast<size_t>(n));
    if (nul)
        n = static_cast<int32_t>(static_cast<const char *>(nul) - text);
    if (Collapses(document, e)) {
        PutWrapped(w, text, n);
    } else {
        // Preformatted text keeps its own line lengths, so it bypasses PutWrapped and leaves
        // column unchanged.
        Indent(w);
        Put(w, text, static_cast<size_t>(n));
    }
}

void PutElement(PlainWriter &w, const Document *document, const Element &e)
{
    switch (e.type) {
    case ELEM_TEXT:
        PutRun(w, document, e, 0, e.textLength);
        break;
    case ELEM_SPACE:
        for (int i = 0; i < e.count; ++i)
            NewLine(w);
        w.lineStart = 1;
        break;
    case ELEM_RULE: {
        // Ends the line in progress; if the output is already at a line start, this leaves an
        // empty line above the rule.
        NewLine(w);
        char rule[DOC_TEXT_COLUMNS];
        std::memset(rule, '-', sizeof rule);
        Put(w, rule, sizeof rule);
        NewLine(w);
        break;
    }
    case ELEM_BREAK:
        // In collapsing text a break at column 0 adds nothing, which avoids a stray empty line.
        // Preformatted text does not move column, so there the column proves nothing and the break
        // is always written.
        if (w.column > 0 || !Collapses(document, e))
            NewLine(w);
        w.lineStart = 1;
        break;
    case ELEM_TAB:
        Put(w, "\t", 1);
        break;
    case ELEM_LIST_ON:
    case ELEM_LIST_OFF:
    case ELEM_INDENT:
    case ELEM_OUTDENT:
    case ELEM_ITEM:
    case ELEM_ITEM_END:
        // The level is read from the element, not counted up and down, so a selection that begins
        // inside a list still gets the right depth from the next such element.
        w.level = e.nestLevel;
        break;
    default:
        break;
    }
}

// Also the end test of the chain walks: a next link outside the array, such as -1, stops them.
bool Valid(const Document *document, int32_t index)
{
    return index >= 0 && index < document->elementCount;
}

// Resets the writer and gives it a fresh buffer, or returns NULL with nothing to free. Output
// begins at a line start, so the first text can be indented.
ByteBuffer *NewWriter(PlainWriter &w, const PlainProgress *progress)
{
    w = PlainWriter{};
    w.output = BUF_Create();
    w.lineStart = 1;
    w.progress = progress;
    return w.output;
}

// The text, or none at all when part of it was lost.
ByteBuffer *Finish(PlainWriter &w)
{
    if (w.failed) {
        BUF_Free(w.output);
        return nullptr;
    }
    return w.output;
}

// True when `b` comes at or after `a` in the chain (bounded: a damaged link
// cannot loop).
bool InOrder(const Document *document, TextPosition a, TextPosition b)
{
    // Within one element the offsets decide, and equal ones count as in order. Otherwise the links
    // are followed from a, whose index the caller must have checked.
    if (a.element == b.element)
        return a.offset <= b.offset;
    int32_t steps = 0;
    for (int32_t i = document->elements[a.element].next; Valid(document, i) &&
         steps <= document->elementCount; i = document->elements[i].next, ++steps)
        if (i == b.element)
            return true;
    return false;
}

}  // namespace

// ---- The stream ---------------------------------------------------------------------

Stream *PLAIN_NewStream(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    auto *s = static_cast<PlainTextStream *>(MEM_Alloc(sizeof(PlainTextStream)));
    if (!s)
        return nullptr;
    const HtmlStreamHooks *hooks = HTML_GetStreamHooks();
    // No source buffer: a text document's source view is empty.
    s->builder = hooks->createBuilder ? hooks->createBuilder(window, request, nullptr, nullptr)
                                      : nullptr;
    if (!s->builder) {
        MEM_Free(s);
        return nullptr;
    }
    s->base.streamClass = &kPlainClass;
    s->window = window;
    // A missing request or a length that is not positive becomes 0, which keeps the progress meter
    // out of use for this stream.
    s->contentLength = request && request->contentLength > 0 ? request->contentLength : 0;
    if (s->contentLength > 0)
        NET_SetProgressRange(window, ClampLong(s->contentLength));
    HTML_BeginDocument(s->builder);
    HTML_SetStyle(s->builder, HTML_SLOT_PRE);
    // Unlike after a PRE tag, a line end at the very start is the text's own.
    s->builder->preformattedStart = 0;
    return &s->base;
}

void PLAIN_Free(Stream *stream)
{
    PlainTextStream *s = PlainOf(stream);
    if (!s)
        return;
    HTML_EndDocument(s->builder);
    MEM_Free(s);
}

// Parts from PLAIN_Free only in ending the builder with HTML_AbortDocument; the code is not used.
void PLAIN_Abort(Stream *stream, int)
{
    PlainTextStream *s = PlainOf(stream);
    if (!s)
        return;
    HTML_AbortDocument(s->builder);
    MEM_Free(s);
}

int PLAIN_PutCharacter(Stream *stream, int character)
{
    PlainTextStream *s = PlainOf(stream);
    const char byte = static_cast<char>(character);
    Feed(s, &byte, 1);
    Count(s, 1);
    return 1;
}

int PLAIN_PutString(Stream *stream, const char *text)
{
    PlainTextStream *s = PlainOf(stream);
    if (!text)
        return 1;
    // Not HTML_AddString: it would end the open run first.
    const size_t n = std::strlen(text);
    Feed(s, text, n);
    Count(s, static_cast<int64_t>(n));
    return 1;
}

int PLAIN_PutBlock(Stream *stream, const char *bytes, int length)
{
    PlainTextStream *s = PlainOf(stream);
    if (!bytes || length <= 0)
        return 1;
    Feed(s, bytes, static_cast<size_t>(length));
    // Done once per block, after its text has reached the builder.
    HTML_ScrollToFragment(s->builder);
    Count(s, length);
    return 1;
}

void PLAIN_Install()
{
    MIME_SetBuiltIn("text/plain", PLAIN_NewStream);
}

// ---- Document to text -------------------------------------------------------------

ByteBuffer *DOC_DocumentText(const Document *document, const PlainProgress *progress)
{
    if (!document)
        return nullptr;
    PlainWriter w;
    if (!NewWriter(w, progress))
        return nullptr;
    // The chain is bounded by the element count, so a damaged link cannot loop.
    int32_t steps = 0;
    // An empty document starts at -1, so the loop is skipped and the caller gets an empty buffer,
    // not NULL.
    for (int32_t i = document->elementCount > 0 ? 0 : -1; Valid(document, i) &&
         steps <= document->elementCount && !w.failed; i = document->elements[i].next, ++steps) {
        PutElement(w, document, document->elements[i]);
        Converted(w);
    }
    return Finish(w);
}

ByteBuffer *DOC_SelectionText(const Document *document, const PlainProgress *progress)
{
    if (!document)
        return nullptr;
    // Copies, so that putting the ends in order leaves the document's selection untouched.
    TextPosition start = document->selectionStart;
    TextPosition end = document->selectionEnd;
    if (!Valid(document, start.element) || !Valid(document, end.element))
        return nullptr;
    // A drag upwards leaves its anchor last.
    if (!InOrder(document, start, end) && InOrder(document, end, start)) {
        const TextPosition t = start;
        start = end;
        end = t;
    }
    PlainWriter w;
    if (!NewWriter(w, progress))
        return nullptr;
    const Element *elements = document->elements;
    int32_t i = start.element;
    // The start offset means something only in a text run; an element of another type is left to
    // the loop below, which writes it whole.
    if (elements[i].type == ELEM_TEXT) {
        // Both ends in one run: offsets 3 and 8 give characters 3 to 7.
        if (i == end.element) {
            PutRun(w, document, elements[i], start.offset, end.offset);
            Converted(w);
            return Finish(w);
        }
        PutRun(w, document, elements[i], start.offset, elements[i].textLength);
        Converted(w);
        // Steps past the run just written, so the loop does not write it twice.
        i = elements[i].next;
    }
    int32_t steps = 0;
    for (; Valid(document, i) && steps <= document->elementCount && !w.failed;
         i = elements[i].next, ++steps) {
        // The end offset is exclusive and applies to text only; an end element of another type is
        // written whole. If the chain never reaches the end element, the text runs on to the end
        // of the chain.
        if (i == end.element) {
            if (elements[i].type == ELEM_TEXT)
                PutRun(w, document, elements[i], 0, end.offset);
            else
                PutElement(w, document, elements[i]);
            Converted(w);
            break;
        }
        PutElement(w, document, elements[i]);
        Converted(w);
    }
    return Finish(w);
}
