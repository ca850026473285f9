// Margins, page cuts and header and footer codes of printing.
#include "ui/printcalc.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/prefs.h"
#include "net/url.h"

namespace {

// Inches times pixels per inch, cut to an integer; what a hand-edited INI
// file may hold (negative, infinite, not a number) counts as no margin.
int64_t MarginPixels(float inches, int32_t dpi)
{
    if (!std::isfinite(inches) || inches <= 0.0f)
        return 0;
    const double pixels = static_cast<double>(inches) * dpi;
    return pixels >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int64_t>(pixels);
}

constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Appends within the expansion's bound.
struct Output {
    char *out;
    size_t limit;  // characters that fit
    size_t length;
    void Add(const char *text, size_t count)
    {
        for (size_t i = 0; i < count && length < limit; ++i)
            out[length++] = text[i];
    }
    void Add(const char *text) { Add(text, std::strlen(text)); }
};

}  // namespace

int PRINT_PageGeometry(const PageSetup *setup, int32_t horzRes, int32_t vertRes, int32_t dpiX,
                       int32_t dpiY, PrintGeometry *geometry)
{
    if (!geometry)
        return 0;
    *geometry = PrintGeometry{0, 0, horzRes, vertRes, horzRes, vertRes};
    if (horzRes <= 0 || vertRes <= 0 || dpiX <= 0 || dpiY <= 0)
        return 0;
    if (!setup)
        return 1;
    const int64_t left = MarginPixels(setup->marginLeft, dpiX);
    const int64_t right = horzRes - MarginPixels(setup->marginRight, dpiX);
    const int64_t top = MarginPixels(setup->marginTop, dpiY);
    const int64_t bottom = vertRes - MarginPixels(setup->marginBottom, dpiY);
    // Nothing printable left in a direction: that direction prints whole,
    // so pages always advance.
    if (right - left > 0) {
        geometry->left = static_cast<int32_t>(left);
        geometry->right = static_cast<int32_t>(right);
    }
    if (bottom - top > 0) {
        geometry->top = static_cast<int32_t>(top);
        geometry->bottom = static_cast<int32_t>(bottom);
    }
    return 1;
}

PrintBands PRINT_Bands(const PrintGeometry &g, int32_t textHeight, int32_t leading)
{
    PrintBands bands = {};
    const int64_t twice = 2 * static_cast<int64_t>(textHeight);
    bands.header = twice < g.top;
    bands.headerY = g.top - textHeight;
    bands.footer = g.bottom + twice < g.pageHeight;
    bands.footerY = static_cast<int32_t>(static_cast<int64_t>(g.bottom) + textHeight + leading);
    return bands;
}

int32_t PRINT_CutPage(const PrintSpan *spans, size_t count, int32_t offset, int32_t height)
{
    if (height < 1)
        height = 1;
    const int64_t end = static_cast<int64_t>(offset) + height;
    int64_t cut = end;
    // Moving the cut up can make an element checked before straddle it:
    // walk again until nothing moves (each move goes up to an element's
    // top, so this ends).
    for (bool moved = true; moved && spans;) {
        moved = false;
        for (size_t i = 0; i < count; ++i) {
            const PrintSpan &s = spans[i];
            if (s.top < cut && s.bottom > cut && s.top > offset) {
                cut = s.top;
                moved = true;
            }
        }
    }
    return static_cast<int32_t>(cut - offset);
}

int PRINT_PageOffsets(const PrintSpan *spans, size_t count, int32_t documentHeight,
                      int32_t height, std::vector<int32_t> *offsets)
{
    if (!offsets)
        return -1;
    offsets->clear();
    int64_t offset = 0;
    try {
        do {
            offsets->push_back(static_cast<int32_t>(offset));
            offset += PRINT_CutPage(spans, count, static_cast<int32_t>(offset), height);
        } while (offset < documentHeight && offset < INT32_MAX);
    } catch (...) {
        offsets->clear();
        return -1;
    }
    return 0;
}

size_t PRINT_ExpandText(const PrintCodes &codes, const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    Output o = {out, size - 1 < PRINT_EXPAND_SIZE ? size - 1 : PRINT_EXPAND_SIZE, 0};
    const struct tm &t = codes.now;
    const char *month = kMonths[t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0];
    char piece[64];
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p != '&' || p[1] == '\0') {
            o.Add(p, 1);
            continue;
        }
        const char code = p[1];
        switch (code) {
        case 'd':  // as ctime has it: "Mmm dd yyyy", the day padded with a blank
            std::snprintf(piece, sizeof piece, "%s %2d %d", month, t.tm_mday, t.tm_year + 1900);
            o.Add(piece);
            break;
        case 'D':
            std::snprintf(piece, sizeof piece, "%2d %s %d", t.tm_mday, month, t.tm_year + 1900);
            o.Add(piece);
            break;
        case 't':
        case 'T': {
            const size_t n = std::strftime(piece, sizeof piece, code == 't' ? "%I:%M %p" : "%H:%M", &t);
            o.Add(piece, n);
            break;
        }
        case 'p':
        case 'P':
            std::snprintf(piece, sizeof piece, "%d",
                          static_cast<int>(code == 'p' ? codes.page : codes.pageCount));
            o.Add(piece);
            break;
        case 'u':
        case 'U':
            if (codes.url && *codes.url) {
                // Never the user name and password on paper.
                char shown[PRINT_EXPAND_SIZE + 1];
                const size_t n = URL_ShownForm(shown, sizeof shown, codes.url, codes.secretQuery);
                o.Add(shown, n);
            }
            break;
        case 'w':
        case 'W':
            if (codes.title)
                o.Add(codes.title);
            break;
        case '&':
            o.Add("&", 1);
            break;
        default:
            o.Add(p, 2);
            break;
        }
        ++p;
    }
    out[o.length] = '\0';
    return o.length;
}
