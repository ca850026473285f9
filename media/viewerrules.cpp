// The viewer's and player's window-free rules (see viewerrules.h).
#include "media/viewerrules.h"

#include <cstring>

#include "core/str.h"
#include "media/dibheader.h"

namespace {

// The low bound is tested first, and both callers pass a high bound of at least 0, so the result
// lies within the range.
int64_t Clamp(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

// One direction of the placement.
void PlaceAxis(int image, int extra, int screen, int *start, int *window, int *client, int *bar)
{
    // Summed in 64 bits so that a very wide image plus the frame cannot overflow an int.
    const int64_t needed = static_cast<int64_t>(image) + extra;
    // The window slides back by what sticks out. With image 500, extra 20, screen 640 and start
    // 200, needed is 520 and start becomes 120. With image 1000 the difference is -380, so start
    // becomes 0.
    if (*start + needed > screen)
        *start = static_cast<int>(Clamp(screen - needed, 0, *start));
    // An axis that is too long has already been moved to 0 above, so it lands here: image 1000
    // with extra 20 on a 640 screen gives a window of 640 and a client of 620 with its bar on.
    if (*start == 0 && needed > screen) {
        *window = screen;
        *client = screen - extra > 0 ? screen - extra : 0;
        *bar = 1;
    } else {
        *window = static_cast<int>(needed);
        *client = image;
        *bar = 0;
    }
}

bool SameText(const char *a, const char *b)
{
    return STR_CaseCmp(a, b) == 0;
}

// The size counts the terminating zero, which is copied along with the extension: "pic" plus
// ".GIF" needs 8 bytes. When it does not fit, the name is left untouched.
bool Append(char *name, size_t size, const char *extension)
{
    const size_t have = std::strlen(name);
    const size_t add = std::strlen(extension);
    if (have + add + 1 > size)
        return false;
    std::memcpy(name + have, extension, add + 1);
    return true;
}

}  // namespace

ViewerPlacement VIEWER_PlaceWindow(const ViewerMetrics &metrics, int32_t width, int32_t height,
                                   int x, int y)
{
    ViewerPlacement p = {};
    // Negative corners are raised to 0 first, because PlaceAxis uses the start as the upper bound
    // of its clamp.
    p.x = x < 0 ? 0 : x;
    p.y = y < 0 ? 0 : y;
    PlaceAxis(width, metrics.extraWidth, metrics.screenWidth, &p.x, &p.width, &p.clientWidth,
              &p.hBar);
    PlaceAxis(height, metrics.extraHeight, metrics.screenHeight, &p.y, &p.height,
              &p.clientHeight, &p.vBar);
    return p;
}

int64_t VIEWER_LineStep(int64_t image, int64_t client)
{
    const int64_t hidden = image - client;
    // Image 1000 in a client of 620 hides 380, a step of 76. With fewer than 5 hidden the division
    // gives 0, and the minimum of 1 keeps the arrows moving.
    const int64_t step = hidden / 5;
    return step < 1 ? 1 : step;
}

int64_t VIEWER_PageStep(int64_t image, int64_t client)
{
    const int64_t step = (image - client) / 2;
    return step < 1 ? 1 : step;
}

int64_t VIEWER_ScrollTo(int64_t position, int64_t image, int64_t client, int action,
                        int64_t thumb)
{
    // The position comes back as it was here, not as 0; VIEWER_ClampPosition is the one that
    // resets it when everything fits.
    if (client >= image)
        return position;
    const int64_t limit = image - client;
    int64_t to = position;
    switch (action) {
    case VIEWER_SCROLL_LINE_BACK: to = position - VIEWER_LineStep(image, client); break;
    case VIEWER_SCROLL_LINE_ON: to = position + VIEWER_LineStep(image, client); break;
    case VIEWER_SCROLL_PAGE_BACK: to = position - VIEWER_PageStep(image, client); break;
    case VIEWER_SCROLL_PAGE_ON: to = position + VIEWER_PageStep(image, client); break;
    case VIEWER_SCROLL_TO: to = thumb; break;
    default: break;
    }
    // Steps may overshoot freely until this clamp: with 380 hidden, a page on from 350 asks for
    // 540 and gets 380. An unknown action also passes through here.
    return Clamp(to, 0, limit);
}

int64_t VIEWER_ClampPosition(int64_t position, int64_t image, int64_t client)
{
    if (client >= image)
        return 0;
    return Clamp(position, 0, image - client);
}

const char *VIEWER_Extension(const char *name)
{
    if (!name)
        return "";
    // Dots in folder names do not count: "C:\a.b\pic" has no extension. The result includes the
    // dot and points into the name itself, or to a constant "" when there is none.
    const char *last = name;
    for (const char *p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    const char *dot = std::strrchr(last, '.');
    return dot ? dot : "";
}

int VIEWER_SaveAsAction(char *name, size_t size, int kind, int filter)
{
    if (!name || !name[0])
        return VIEWER_SAVE_REFUSED;
    const char *own = kind == VIEWER_KIND_GIF   ? ".GIF"
                      : kind == VIEWER_KIND_JPEG ? ".JPG"
                      : kind == VIEWER_KIND_AU   ? ".AU"
                                                 : ".AIF";
    const bool sound = kind == VIEWER_KIND_AU || kind == VIEWER_KIND_AIFF;
    const char *extension = VIEWER_Extension(name);
    const bool isOwn = SameText(extension, own)
        || (kind == VIEWER_KIND_JPEG && SameText(extension, ".jpeg"))
        || (kind == VIEWER_KIND_AIFF && SameText(extension, ".aiff"));
    if (sound) {
        // The extension is added, not replaced: "song.wav" saved as AU with filter 1 becomes
        // "song.wav.AU". With another filter the name stays as typed.
        if (filter == 1 && !isOwn && !Append(name, size, own))
            return VIEWER_SAVE_REFUSED;
        return VIEWER_SAVE_COPY;
    }
    // Only a name with no dot at all gets here; "pic." has the extension "." and is refused
    // further down.
    if (!extension[0]) {
        if (!Append(name, size, filter == 2 ? ".BMP" : own))
            return VIEWER_SAVE_REFUSED;
        return filter == 2 ? VIEWER_SAVE_BMP : VIEWER_SAVE_COPY;
    }
    if (isOwn)
        return VIEWER_SAVE_COPY;
    // For a name with an extension the filter plays no part: "pic.bmp" is written as a bitmap even
    // under filter 1.
    if (SameText(extension, ".bmp"))
        return VIEWER_SAVE_BMP;
    return VIEWER_SAVE_REFUSED;
}

int VIEWER_PackedDibSize(const DibInfoHeader *header, uint64_t limit, PackedDibSize *size)
{
    if (!header || !size || header->size < sizeof(DibInfoHeader) || header->width <= 0
        || header->height == 0)
        return 0;
    const int bits = header->bitCount;
    uint64_t colors = header->colorsUsed;
    // An 8-bit header with 0 colours used counts 256 entries, a table of 1024 bytes. Above 8 bits
    // only the stated count is added.
    if (colors == 0 && bits <= 8)
        colors = uint64_t(1) << bits;
    if (bits <= 8 && colors > (uint64_t(1) << bits))
        return 0;
    const int64_t row = DIB_RowBytes(header->width, bits);
    if (row <= 0)
        return 0;
    // A negative height marks a top-down bitmap; it is widened before the sign is changed so that
    // the most negative 32-bit value still has a positive counterpart.
    const uint64_t rows = header->height < 0 ? -static_cast<int64_t>(header->height)
                                             : static_cast<uint64_t>(header->height);
    size->tableBytes = colors * 4;
    size->rowBytes = static_cast<uint64_t>(row);
    // Dividing instead of multiplying keeps the product below from wrapping. A limit of 0 means no
    // limit.
    if (rows > (limit ? limit : UINT64_MAX) / size->rowBytes)
        return 0;
    size->totalBytes = sizeof(DibInfoHeader) + size->tableBytes + size->rowBytes * rows;
    // The test above covered the pixel rows alone, so header and table can still push the total
    // past the limit. The sizes may be filled in even when 0 is returned.
    return limit && size->totalBytes > limit ? 0 : 1;
}

ViewerPrintBox VIEWER_PrintBox(int32_t width, int32_t height, int pageWidth, int pageHeight,
                               int dpiX, int dpiY, double leftInches, double topInches)
{
    ViewerPrintBox box = {};
    const double left = leftInches * dpiX;
    const double top = topInches * dpiY;
    // A margin that is negative or reaches the page's edge falls back to 0.
    box.x = left > 0 && left < pageWidth ? static_cast<int>(left) : 0;
    box.y = top > 0 && top < pageHeight ? static_cast<int>(top) : 0;
    // At 300 dpi an image 640 pixels wide covers 640 x 300 / 72 = 2666 device pixels. The product
    // is taken in 64 bits, and the box is not shrunk to the page.
    box.width = static_cast<int>(static_cast<int64_t>(width) * dpiX / 72);
    box.height = static_cast<int>(static_cast<int64_t>(height) * dpiY / 72);
    return box;
}
