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
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        const char *reference = nullptr;
        switch (text[i]) {
        case '&': reference = "&amp;"; break;
        case '<': reference = "&lt;"; break;
        case '>': reference = "&gt;"; break;
        case '"': reference = "&quot;"; break;
        default: continue;
        }
        MARK_Raw(m, text + start, i - start);
        MARK_Raw(m, reference);
        start = i + 1;
    }
    MARK_Raw(m, text + start, length - start);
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
    if (!m->failed) {
        // A string put: the page's parts do not end a block of input.
        result = m->buffer.length == 0 || STREAM_PutString(stream, BUF_Data(&m->buffer)) ? 0 : -1;
    }
    BUF_Release(&m->buffer);
    return result;
}
