// What the document builder's source files share: the installed hooks and
// the small helpers that more than one of its parts calls.
//
// builder.cpp holds the hooks and the builder's life (creating, ending, the
// per-block reformat); builder_text.cpp the elements and text runs;
// builder_element.cpp the operations by element; builder_tags.cpp the
// start and end tags.
#pragma once

#include <cstdint>

#include "html/builder.h"

namespace html_builder {

extern HtmlBuilderHooks g_hooks;

// The string-table text, or the built-in English one.
const char *Text(int id);
// The slot's paragraph style: the document's sheet, else the program's
// default sheet, else the values sheets are made with; the size index held
// to the font table.
TextStyle StyleInfo(const HtmlBuilder *b, int slot);

// White space of the markup: never a byte of 0x80 or above.
inline bool IsWhite(int c)
{
    constexpr uint64_t kWhite = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\v' |
                                1ull << '\f' | 1ull << '\r';
    return c >= 0 && c <= ' ' && ((kWhite >> c) & 1);
}

// Stores the text in the pool, cut to what a 16-bit length can name.
int16_t PoolAppend16(Document *document, const char *text, int32_t *offset);
// An implicit cell when inside a table but outside every cell.
void ImplicitCell(HtmlBuilder *b);
// One byte at the end of the open text run, or of a new one.
void AppendByte(HtmlBuilder *b, int c);
void Outdent(HtmlBuilder *b);
void CloseRun(HtmlBuilder *b);
void FormStart(HtmlBuilder *b, int element, const int *present, const char *const *values);
void FormEnd(HtmlBuilder *b, int element);

}  // namespace html_builder
