// Document to plain text.
#include "html/plaintext.h"

#include <cstring>

#include "html/style.h"

namespace {

struct PlainWriter {
    ByteBuffer *output;
    int32_t lines;
    int32_t column;
    int lineStart;
    int32_t level;
};

void Put(PlainWriter &w, const char *bytes, size_t count)
{
    if (count)
        BUF_Write(w.output, bytes, count);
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
    const int32_t tabs = w.level / 2;
    for (int32_t i = 0; i < tabs; ++i)
        Put(w, "\t", 1);
    if (tabs > 0)
        w.lineStart = 0;
}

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
            Put(w, text, DOC_TEXT_COLUMNS);
            text += DOC_TEXT_COLUMNS;
            n -= DOC_TEXT_COLUMNS;
            NewLine(w);
        } else {
            NewLine(w);
        }
    }
}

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
    const int64_t begin = static_cast<int64_t>(e.textOffset) + from;
    if (begin >= document->pool.length || !document->pool.data)
        return;
    int32_t n = to - from;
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
        NewLine(w);
        char rule[DOC_TEXT_COLUMNS];
        std::memset(rule, '-', sizeof rule);
        Put(w, rule, sizeof rule);
        NewLine(w);
        break;
    }
    case ELEM_BREAK:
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
        w.level = e.nestLevel;
        break;
    default:
        break;
    }
}

bool Valid(const Document *document, int32_t index)
{
    return index >= 0 && index < document->elementCount;
}

ByteBuffer *NewWriter(PlainWriter &w)
{
    w = PlainWriter{};
    w.output = BUF_Create();
    w.lineStart = 1;
    return w.output;
}

}  // namespace

ByteBuffer *DOC_DocumentText(const Document *document)
{
    if (!document)
        return nullptr;
    PlainWriter w;
    if (!NewWriter(w))
        return nullptr;
    // The chain is bounded by the element count, so a damaged link cannot loop.
    int32_t steps = 0;
    for (int32_t i = document->elementCount > 0 ? 0 : -1; Valid(document, i) &&
         steps <= document->elementCount; i = document->elements[i].next, ++steps)
        PutElement(w, document, document->elements[i]);
    return w.output;
}

ByteBuffer *DOC_SelectionText(const Document *document)
{
    if (!document)
        return nullptr;
    const TextPosition start = document->selectionStart;
    const TextPosition end = document->selectionEnd;
    if (!Valid(document, start.element))
        return nullptr;
    PlainWriter w;
    if (!NewWriter(w))
        return nullptr;
    const Element *elements = document->elements;
    int32_t i = start.element;
    if (elements[i].type == ELEM_TEXT) {
        if (i == end.element) {
            PutRun(w, document, elements[i], start.offset, end.offset);
            return w.output;
        }
        PutRun(w, document, elements[i], start.offset, elements[i].textLength);
        i = elements[i].next;
    }
    int32_t steps = 0;
    for (; Valid(document, i) && steps <= document->elementCount; i = elements[i].next, ++steps) {
        if (i == end.element) {
            if (elements[i].type == ELEM_TEXT)
                PutRun(w, document, elements[i], 0, end.offset);
            else
                PutElement(w, document, elements[i]);
            break;
        }
        PutElement(w, document, elements[i]);
    }
    return w.output;
}
