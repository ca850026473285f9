// HTML text that protocols make up (listings, menus, news pages), collected
// for one put into the "text/html" stream.  Pure: no Win32.
#pragma once

#include <cstddef>

#include "core/buffer.h"

struct Stream;

// A failed growth is remembered and reported once, by MARK_Put.
struct Markup {
    ByteBuffer buffer;
    bool failed;
};

bool MARK_Begin(Markup *m);  // false when memory runs out
void MARK_Raw(Markup *m, const char *text, size_t length);
void MARK_Raw(Markup *m, const char *text);
// Text or a double-quoted attribute value: '&', '<', '>' and '"' written as
// references, so that outside text never becomes markup.
void MARK_Text(Markup *m, const char *text, size_t length);
void MARK_Text(Markup *m, const char *text);
// A name escaped for a URL path segment (URL_CLASS_PLUS), then for the
// attribute.
void MARK_Segment(Markup *m, const char *name);
// Puts what was collected as one string and releases the buffer: 0, or -1
// when memory failed or the stream refused it.
int MARK_Put(Stream *stream, Markup *m);
