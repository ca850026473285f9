// Find in the window's document: the match selected and brought to the
// top of the view.
#include <windows.h>

#include <cstring>

#include "core/error.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/find.h"

namespace {

void Show(BrowserWindow *window, int32_t element)
{
    Document *document = window->document;
    document->selectionChanged = 1;
    const HtmlBuilderHooks *hooks = HTML_GetBuilderHooks();
    if (hooks->scrollToElement)
        hooks->scrollToElement(window, element);
    // Scrolled or not, the selection changed where it is drawn.
    if (window->view)
        InvalidateRect(window->view, nullptr, FALSE);
}

bool IsHighlight(const Document *d, int32_t i)
{
    return i >= 0 && i < d->elementCount && d->elements[i].type == ELEM_TEXT &&
           (d->elements[i].flags & ELEM_FLAG_HL);
}

}  // namespace

int FIND_Next(BrowserWindow *window)
{
    if (!window)
        return 0;
    if (!window->findText[0]) {
        MessageBeep(MB_ICONWARNING);
        return 0;
    }
    Document *document = window->document;
    if (!document)
        return 0;
    TextPosition start = document->selectionStart;
    bool more = true;
    if (start.element >= 0) {
        // After the selection's first character, so that a repeated search
        // finds the next match; past the last run there is nothing more (the
        // top of the document is not searched again).
        FIND_Advance(document, &start);
        more = start.element >= 0;
    }
    TextPosition found = {-1, -1};
    if (!more || !FIND_Search(document, window->findText, window->findMatchCase, start, &found)) {
        ERR_Report(window, FIND_TEXT_NOT_FOUND, window->findText, nullptr);
        return 0;
    }
    document->selectionStart = found;
    document->selectionEnd =
        FIND_MatchEnd(document, found, static_cast<int32_t>(std::strlen(window->findText)));
    Show(window, found.element);
    return 1;
}

int FIND_NextHighlight(BrowserWindow *window, int fromTop)
{
    Document *document = window ? window->document : nullptr;
    if (!document || document->elementCount <= 0)
        return 0;
    int32_t i = 0;
    if (!fromTop && document->selectionEnd.element >= 0 &&
        document->selectionEnd.element < document->elementCount) {
        i = document->selectionEnd.element;
        // Past the highlight the selection ends in.
        int32_t steps = 0;
        while (IsHighlight(document, i) && steps++ <= document->elementCount)
            i = document->elements[i].next;
    }
    int32_t steps = 0;
    while (i >= 0 && i < document->elementCount && !IsHighlight(document, i) &&
           steps++ <= document->elementCount)
        i = document->elements[i].next;
    if (!IsHighlight(document, i))
        return 0;
    int32_t last = i;
    steps = 0;
    while (IsHighlight(document, document->elements[last].next) && steps++ <= document->elementCount)
        last = document->elements[last].next;
    document->selectionStart = {i, 0};
    document->selectionEnd = {last, document->elements[last].textLength};
    Show(window, i);
    return 1;
}
