// The arithmetic of printing: margins in printer pixels, where each page
// is cut so that no line is split at its bottom, and the header and footer
// codes.  Pure, so it is tested on the host with fixed clocks and pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

struct PageSetup;

constexpr size_t PRINT_EXPAND_SIZE = 512;  // characters of one expanded text

// The printable rectangle of a sheet in printer pixels.
struct PrintGeometry {
    int32_t left;
    int32_t top;
    int32_t right;   // edge
    int32_t bottom;  // edge
    int32_t pageWidth;   // HORZRES
    int32_t pageHeight;  // VERTRES
};

// Each margin (inches) times the pixels per inch of its direction, cut to an
// integer.  A margin that is negative or not finite counts as 0; when the
// printable width or height comes out at 0 or less, that direction takes the
// whole page.  0 for a page or resolution of 0 or less (nothing to print).
int PRINT_PageGeometry(const PageSetup *setup, int32_t horzRes, int32_t vertRes, int32_t dpiX,
                       int32_t dpiY, PrintGeometry *geometry);

// Where the header and footer lines go, for a text height and external
// leading of the header font: `header` 1 when twice the height fits in the
// top margin (the base line at top - height), `footer` 1 when the bottom
// edge plus twice the height lies above the page's end (the top of the text
// at bottom + height + leading).
struct PrintBands {
    int header;
    int32_t headerY;
    int footer;
    int32_t footerY;
};
PrintBands PRINT_Bands(const PrintGeometry &geometry, int32_t textHeight, int32_t leading);

// The vertical extent of one laid-out element, in chain order.
struct PrintSpan {
    int32_t top;
    int32_t bottom;
};

// The used height of the page that shows the document from `offset` down
// with room `height`: the page's bottom moves up to the top of every element
// that begins above it and ends below it, so no line is split; an element
// that begins at or above the page top is taller than the page and is cut
// where the page ends.  Always between 1 and height (height at least 1).
int32_t PRINT_CutPage(const PrintSpan *spans, size_t count, int32_t offset, int32_t height);

// The document offsets at which the pages start, covering `documentHeight`
// (at least one page): 0, or -1 when memory runs out (none then).
int PRINT_PageOffsets(const PrintSpan *spans, size_t count, int32_t documentHeight,
                      int32_t height, std::vector<int32_t> *offsets);

// What the header and footer codes stand for.
struct PrintCodes {
    struct tm now;          // local time of the job
    int32_t page;
    int32_t pageCount;
    const char *url;        // the document's, NULL when none
    int secretQuery;        // the URL's query came from a form with a password
    const char *title;      // the frame window's, NULL when none
};

// Expands &d (Mmm dd yyyy), &D (dd Mmm yyyy), &t (hh:mm AM), &T (hh:mm),
// &p, &P, &u/&U (the URL without user name and password), &w/&W (the
// title) and && (one '&') into `out`; every other character, and '&' with
// any other one or at the end, is copied.  The result is cut to
// PRINT_EXPAND_SIZE characters and to the buffer, and always terminated.
// Returns its length.
size_t PRINT_ExpandText(const PrintCodes &codes, const char *text, char *out, size_t size);
