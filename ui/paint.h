// Painting a laid-out Document into a device context: text runs in their
// fonts and colours, images with their borders or a placeholder, rules,
// table and cell outlines, pictures of the form controls (printing only),
// and the selection highlight.
//
// Everything draws into the window's device context (BrowserWindow::viewDC:
// the view's own context, the context of the paint in progress, or a
// printer's) at document coordinates less the window's scroll offsets.  The
// page background is the view's erase and paint handlers' (view.cpp).
// Every routine leaves the context's colours, mode, alignment and selected
// objects as it found them.  Images, DIB drawing and table geometry come
// through ViewHooks (ui/view.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "html/document.h"

struct BrowserWindow;

constexpr int32_t PAINT_NONE = -1;  // no first or last element given

// Paints the window's current document over the update rectangle (view
// coordinates).  first and last bound the elements drawn (PAINT_NONE: found
// from the line array); opaque text backgrounds when asked; form controls
// as pictures when drawControls.  The view passes (view rectangle, 0, none,
// none, 0, 0); printing (page rectangle, 1, none, none, 0, 1).
void PAINT_Document(BrowserWindow *window, const RECT *update, int drawControls, int32_t first,
                    int32_t last, int opaque, int printing);
// The text colour of an element: its FONT colour, the link colours, the
// BODY TEXT colour, the system's or the preference's.
void PAINT_SetTextColor(HDC dc, const Element *element, const Document *document);
// One image element: the picture, or its ALT text (and a red cross when
// the picture failed), with its border.
void PAINT_ImageElement(BrowserWindow *window, int32_t element, int printing);
// Highlight 1 draws the range [start, end) highlighted now; 0 repaints it
// normally (its region invalidated and the view updated at once).
void PAINT_UpdateSelection(BrowserWindow *window, TextPosition start, TextPosition end,
                           int highlight);
// The region (view coordinates, within the client area) of the text of a
// range; NULL when the start element is -1 or there is no view.  The
// caller deletes it.
HRGN PAINT_SelectionRegion(BrowserWindow *window, TextPosition start, TextPosition end);
// Characters first .. last (inclusive; a negative or too large last: the
// run's last character) of one text run, in the highlight colours, or
// (highlight 0) in its own colour over what is there.
void PAINT_SelectedText(BrowserWindow *window, int32_t element, int32_t first, int32_t last,
                        int highlight);
