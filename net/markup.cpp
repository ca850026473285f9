/*
 * Collects HTML in a growing buffer and hands it to a stream in one put. MARK_Begin must come
 * first, as it clears the failed flag and sets up the buffer. Once an append fails the later ones
 * add nothing, so a caller can make all its calls and check just the result of MARK_Put.
 */
#include "net/markup.h"

#include <cstring>

#include "core/mem.h"
#include "net/stream.h"
#include "net/url.h"

bool MARK_Begin(Markup *m)
{
    m->failed = false;
    return BUF_Init(&m->buffer) == 0;
}

void MARK_Raw(Markup *m, const char *text, size_t length)
{
    if (!m->failed && length > 0 && BUF_Write(&m->buffer, text, length) < 0)
        m->failed = true;
}

void MARK_Raw(Markup *m, const char *text)
{
    MARK_Raw(m, text, std::strlen(text));
}

void MARK_Text(Markup *m, const char *text, size_t length)
{
    if (!m->failed && BUF_AppendHtmlEscaped(&m->buffer, text, length) < 0)
        m->failed = true;
}

void MARK_Text(Markup *m, const char *text)
{
    MARK_Text(m, text, std::strlen(text));
}

void MARK_Segment(Markup *m, const char *name)
{
    char *escaped = URL_Escape(name, URL_CLASS_PLUS, 0);
    if (!escaped) {
        m->failed = true;
        return;
    }
    MARK_Text(m, escaped);
    MEM_Free(escaped);
}

int MARK_Put(Stream *stream, Markup *m)
{
    int result = -1;
    // An empty buffer is a success and does not touch the stream.
    if (!m->failed) {
        // A string put: the page's parts do not end a block of input.
        result = m->buffer.length == 0 || STREAM_PutString(stream, BUF_Data(&m->buffer)) ? 0 : -1;
    }
    BUF_Release(&m->buffer);
    return result;
}
