// Searching the text runs of a document.
#include "html/find.h"

#include <cctype>
#include <cstring>

namespace {

bool Valid(const Document *d, int32_t index)
{
    return index >= 0 && index < d->elementCount;
}

// The run's length as far as the pool holds it; 0 for any other element.
int32_t TextOf(const Document *d, int32_t index, const char **text)
{
    const Element &e = d->elements[index];
    *text = nullptr;
    if (e.type != ELEM_TEXT || e.textLength <= 0 || e.textOffset < 0 || !d->pool.data ||
        e.textOffset >= d->pool.length)
        return 0;
    int32_t n = e.textLength;
    if (static_cast<int64_t>(e.textOffset) + n > d->pool.length)
        n = static_cast<int32_t>(d->pool.length - e.textOffset);
    *text = d->pool.data + e.textOffset;
    return n;
}

// From element `index` on (itself included): the first run with text, or -1.
// `direct` is cleared when anything but an empty run was passed.
int32_t RunFrom(const Document *d, int32_t index, bool *direct)
{
    int32_t steps = 0;
    for (int32_t i = index; Valid(d, i) && steps <= d->elementCount; i = d->elements[i].next, ++steps) {
        const char *text;
        if (TextOf(d, i, &text) > 0)
            return i;
        if (d->elements[i].type != ELEM_TEXT && direct)
            *direct = false;
    }
    return -1;
}

// A position made to point at a character: one past its run's text moves
// on to the next run.  0 when the runs came with other elements between.
int Normalize(const Document *d, TextPosition *p)
{
    if (!Valid(d, p->element)) {
        *p = {-1, 0};
        return 0;
    }
    const char *text;
    if (p->offset < 0)
        p->offset = 0;
    if (p->offset < TextOf(d, p->element, &text))
        return 1;
    bool direct = d->elements[p->element].type == ELEM_TEXT;
    const int32_t next = RunFrom(d, d->elements[p->element].next, &direct);
    *p = {next, 0};
    return next >= 0 && direct;
}

int Lower(int c, int matchCase)
{
    return matchCase ? c : std::tolower(c);
}

}  // namespace

int FIND_Advance(const Document *document, TextPosition *position)
{
    if (!document || !position)
        return 0;
    ++position->offset;
    return Normalize(document, position);
}

int FIND_Search(const Document *document, const char *text, int matchCase, TextPosition start,
                TextPosition *found)
{
    if (!document || !text || !*text || document->elementCount <= 0)
        return 0;
    TextPosition candidate = start.element < 0 ? TextPosition{0, 0} : start;
    Normalize(document, &candidate);
    const size_t length = std::strlen(text);
    while (candidate.element >= 0) {
        TextPosition at = candidate;
        size_t matched = 0;
        bool gap = false;
        for (;;) {
            const char *run;
            TextOf(document, at.element, &run);
            const int c = static_cast<unsigned char>(run[at.offset]);
            if (Lower(c, matchCase) != Lower(static_cast<unsigned char>(text[matched]), matchCase))
                break;
            if (++matched == length) {
                if (found)
                    *found = candidate;
                return 1;
            }
            if (!FIND_Advance(document, &at)) {
                gap = true;
                break;
            }
        }
        if (gap) {
            // Nothing before the gap can start a match: it would cross it.
            candidate = at;
            continue;
        }
        FIND_Advance(document, &candidate);
    }
    return 0;
}

TextPosition FIND_MatchEnd(const Document *document, TextPosition start, int32_t length)
{
    TextPosition end = {start.element, start.offset + length};
    if (!document)
        return end;
    int32_t steps = 0;
    while (Valid(document, end.element) && steps++ <= document->elementCount) {
        const Element &e = document->elements[end.element];
        const int32_t runLength = e.type == ELEM_TEXT && e.textLength > 0 ? e.textLength : 0;
        // Offset 0 of the element after a run is where the match ends.
        if (end.offset < runLength || (end.offset == 0 && runLength == 0) ||
            !Valid(document, e.next))
            break;
        end.offset -= runLength;
        end.element = e.next;
    }
    return end;
}
