// Find in page: the window's search text among the text runs of its
// document, from after the selection (or the top), the match selected and
// scrolled to the top of the view.  Only text runs are searched; any other
// element between two runs (a break, an image, a control) ends a match.
#pragma once

#include <cstdint>

#include "html/document.h"

struct BrowserWindow;

constexpr int FIND_TEXT_NOT_FOUND = 20077;  // "The text '%s' was not found."

// Windows build (find_win.cpp).  1 when a match was found and selected;
// 0 otherwise (an empty search text beeps, no match reports 20077 with it).
int FIND_Next(BrowserWindow *window);
// Selects the next run of consecutive HL text runs after the selection end
// (or from the top), scrolls to it: 1, or 0 when there is none.
int FIND_NextHighlight(BrowserWindow *window, int fromTop);

// 1 and the match's start in *found, or 0.  A start element of -1 means the
// top of the document.
int FIND_Search(const Document *document, const char *text, int matchCase, TextPosition start,
                TextPosition *found);
// One character on: 1 when the position stays in its run or moves into a
// text run that directly follows (empty runs between do not count), 0 when
// other elements came between (the position is then at the start of the
// next run with text, or element -1 past the last).
int FIND_Advance(const Document *document, TextPosition *position);
// Where a match of `length` characters from `start` ends: an end at the
// end of a run moves to offset 0 of the element after it, when there is one.
TextPosition FIND_MatchEnd(const Document *document, TextPosition start, int32_t length);
