// The image viewer's and sound player's rules that need no window: where
// a viewer goes and how big it is, how far its scroll bars step, what Save
// As does with a chosen name, how big a packed DIB is, and where an image
// is printed.  Pure.
#pragma once

#include <cstddef>
#include <cstdint>

struct DibInfoHeader;

constexpr int VIEWER_KIND_GIF = 1;
constexpr int VIEWER_KIND_JPEG = 2;
// Sounds are named by the same routine with their own kinds.
constexpr int VIEWER_KIND_AU = 3;
constexpr int VIEWER_KIND_AIFF = 4;

// ---- Placing and sizing ------------------------------------------------------

struct ViewerMetrics {
    int extraWidth;    // window width less client width, both scroll bars shown
    int extraHeight;   // the same down (caption, menu, frame, bar)
    int screenWidth;   // the full screen
    int screenHeight;
};

struct ViewerPlacement {
    int x, y, width, height;  // the window
    int clientWidth, clientHeight;
    int hBar, vBar;           // 1 when that scroll bar is active
};

// The window for an image of width x height whose top-left corner would
// be (x, y): moved left or up by what passes the screen (not beyond 0); a
// direction that still does not fit takes the whole screen and keeps its
// scroll bar, else its client is the image and its bar is disabled.
ViewerPlacement VIEWER_PlaceWindow(const ViewerMetrics &metrics, int32_t width, int32_t height,
                                   int x, int y);

// ---- Scrolling ------------------------------------------------------------------

constexpr int VIEWER_SCROLL_LINE_BACK = 0;
constexpr int VIEWER_SCROLL_LINE_ON = 1;
constexpr int VIEWER_SCROLL_PAGE_BACK = 2;
constexpr int VIEWER_SCROLL_PAGE_ON = 3;
constexpr int VIEWER_SCROLL_TO = 4;  // thumb position or tracking

// A line step (a fifth of what is hidden) and a page step (a half), at least 1.
int64_t VIEWER_LineStep(int64_t image, int64_t client);
int64_t VIEWER_PageStep(int64_t image, int64_t client);
// The new scroll position, clamped to 0 .. image - client; the position
// itself when the client shows the whole image or the step goes nowhere.
int64_t VIEWER_ScrollTo(int64_t position, int64_t image, int64_t client, int action,
                        int64_t thumb);
// The position after a resize: pulled back so no space beyond the image shows.
int64_t VIEWER_ClampPosition(int64_t position, int64_t image, int64_t client);

// ---- Save As --------------------------------------------------------------------

constexpr int VIEWER_SAVE_REFUSED = 0;  // 20074: not a type this can write
constexpr int VIEWER_SAVE_COPY = 1;     // the downloaded file's bytes
constexpr int VIEWER_SAVE_BMP = 2;      // a .BMP of the decoded picture

// The extension (after the last '.' of the name's last part), "" for none.
const char *VIEWER_Extension(const char *name);
// The chosen name (in place, at most size - 1 characters) and what is
// written to it.  A name without an extension gets the chosen filter's:
// filter 1 the kind's own (".GIF", ".JPG", ".AU", ".AIF"), filter 2 ".BMP"
// for pictures; sounds get ".AU" or ".AIF" with filter 1 unless the name
// has that extension already.  Extensions are compared without regard to
// case.  A picture's own extension is a copy, ".bmp" a bitmap, any other
// refused; a sound is always a copy.
int VIEWER_SaveAsAction(char *name, size_t size, int kind, int filter);

// ---- Clipboard ------------------------------------------------------------------

// The parts of a packed DIB for the header: colour-table bytes (biClrUsed
// entries, 1 << bits when 0 and bits <= 8), row stride and the whole
// size.  0 when the figures make no image or it passes `limit` bytes.
struct PackedDibSize {
    uint64_t tableBytes;
    uint64_t rowBytes;
    uint64_t totalBytes;
};
int VIEWER_PackedDibSize(const DibInfoHeader *header, uint64_t limit, PackedDibSize *size);

// ---- Printing -------------------------------------------------------------------

struct ViewerPrintBox {
    int x, y, width, height;
};
// Where an image goes on a page of pageWidth x pageHeight pixels at
// dpiX x dpiY: from the margins (in inches; a page too small for a
// margin starts at 0), each image pixel covering 1/72 inch.
ViewerPrintBox VIEWER_PrintBox(int32_t width, int32_t height, int pageWidth, int pageHeight,
                               int dpiX, int dpiY, double leftInches, double topInches);
