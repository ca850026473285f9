// Text as layout measures it against text as painting draws it, on real
// GDI fonts: a run drawn whole must cover exactly what layout measured, so
// that the run after it (another font, a link) starts where the ink ends.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/element.h"
#include "html/layout.h"
#include "html/style.h"
#include "html/textpool.h"
#include "tests/html/gdilayout.h"
#include "tests/memorybitmap.h"

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 80;
constexpr int kLeft = 10;

// A white 32-bit memory context.
class Canvas {
public:
    Canvas()
    {
        MEMBMP_Open(&bitmap_, kWidth, kHeight);
        dc_ = bitmap_.dc;
        RECT all = {0, 0, kWidth, kHeight};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc_, TRANSPARENT);
        SetTextAlign(dc_, TA_TOP | TA_LEFT);
        SetTextColor(dc_, RGB(0, 0, 0));
    }
    ~Canvas() { MEMBMP_Close(&bitmap_); }
    HDC dc() const { return dc_; }
    std::vector<uint32_t> Pixels() const
    {
        GdiFlush();
        const uint32_t *p = bitmap_.bits;
        return std::vector<uint32_t>(p, p + kWidth * kHeight);
    }
    // One past the rightmost column with ink, -1 when there is none.
    int InkEnd() const
    {
        const std::vector<uint32_t> p = Pixels();
        for (int x = kWidth - 1; x >= 0; --x)
            for (int y = 0; y < kHeight; ++y)
                if ((p[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF) != 0xFFFFFF)
                    return x + 1;
        return -1;
    }

private:
    MemoryBitmap bitmap_;
    HDC dc_;
};

class LayoutMeasureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PREF_SetDefaults();
        saved = *TEXT_GetDeviceRoutines();
        TEXT_InstallGdiDraw();
        LAYOUT_InstallGdi();
        sheet = STYLE_CreateDefault();
        ASSERT_NE(nullptr, sheet);
        d = DOC_New("file:///t.htm");
        ASSERT_NE(nullptr, d);
        d->styleSheet = sheet;
        d->textSize = 9;
        d->pixelsPerInch = 96;
        d->charset = DOC_DefaultCharset();
        // The context layout measures in: the stock system font selected.
        measuring = GetDC(nullptr);
        ASSERT_NE(nullptr, measuring);
        SaveDC(measuring);
        SelectObject(measuring, GetStockObject(SYSTEM_FONT));
    }

    void TearDown() override
    {
        RestoreDC(measuring, -1);
        ReleaseDC(nullptr, measuring);
        DOC_Destroy(nullptr, d);
        MEM_Free(d);
        GDILAYOUT_Remove(&saved);
    }

    // A text run of the style, inside a link when `anchor`, with its text.
    Element Run(int style, bool anchor, const std::string &text)
    {
        const TextStyle *ts = STYLE_GetStyle(sheet, style);
        Element e = {};
        e.type = ELEM_TEXT;
        e.style = static_cast<uint8_t>(style);
        e.fontSize = ts->sizeIndex;
        e.charFlags = ts->charFlags;
        e.fontIndex = ELEM_NO_FONT;
        if (anchor)
            e.flags = ELEM_FLAG_ANCHOR;
        e.textOffset = d->pool.length;
        e.textLength = static_cast<int16_t>(text.size());
        d->pool.ops->append(&d->pool, text.data(), static_cast<int>(text.size()));
        return e;
    }

    // Layout's width of `count` bytes from `offset`, as the formatter
    // takes it for a run that fits: the fit routine over the whole room.
    int32_t Measured(FontEntry *font, int32_t offset, int32_t count)
    {
        LineState state = {};
        state.dc = measuring;
        state.leading = -1;
        TextSize size = {};
        EXPECT_EQ(count, d->pool.ops->fit(&d->pool, font, &state, offset, count, 100000, &size));
        TextSize whole = {};
        d->pool.ops->measure(&d->pool, font, &state, offset, count, &whole);
        EXPECT_EQ(whole.cx, size.cx);  // the measure slot agrees with the fit slot
        return size.cx;
    }

    // Painting's drawing of `count` bytes from `offset` at x.
    void Draw(HDC dc, FontEntry *font, int32_t offset, int32_t count, int32_t x)
    {
        SelectObject(dc, static_cast<HFONT>(font->handle));
        d->pool.ops->draw(&d->pool, font, offset, count, dc, x, 4, nullptr, 0);
    }

    TextDeviceRoutines saved = {};
    StyleSheet *sheet = nullptr;
    Document *d = nullptr;
    HDC measuring = nullptr;
};

// Pieces of a run placed where layout puts them (each after the measured
// width of those before) paint exactly what the run painted whole does: no
// hole and no overlap where a line was split or a font changes.
TEST_F(LayoutMeasureTest, PiecesPlacedByTheirMeasuredWidthsPaintAsTheWholeRun)
{
    const std::string text = "mmmmmmmmmmiiiiiiiiii The quick brown fox jumps over WAVE AVATAR.";
    const std::vector<int32_t> cuts = {7, 10, 20, 21, 33, 45, 52};
    for (int style = 0; style < 14; ++style) {
        for (bool anchor : {false, true}) {
            g_prefs.anchorUnderline = 1;
            Element e = Run(style, anchor, text);
            FontEntry *font = FONT_GetElementFont(d, &e);
            ASSERT_NE(nullptr, font);
            Canvas whole, pieces;
            Draw(whole.dc(), font, e.textOffset, e.textLength, kLeft);
            int32_t x = kLeft, from = 0;
            std::vector<int32_t> ends = cuts;
            ends.push_back(e.textLength);
            for (int32_t end : ends) {
                Draw(pieces.dc(), font, e.textOffset + from, end - from, x);
                x += Measured(font, e.textOffset + from, end - from);
                from = end;
            }
            EXPECT_EQ(Measured(font, e.textOffset, e.textLength), x - kLeft)
                << "style " << style << " anchor " << anchor;
            EXPECT_TRUE(whole.Pixels() == pieces.Pixels())
                << "style " << style << " anchor " << anchor << ": ink ends at "
                << whole.InkEnd() - kLeft << " whole, " << pieces.InkEnd() - kLeft
                << " in pieces, measured " << x - kLeft;
        }
    }
}

// A run of narrow or wide letters in an upright face inks up to its
// measured width (a side bearing short of it at most), not a pixel a
// letter less; an underline ends with the letters.
TEST_F(LayoutMeasureTest, UprightRunsInkUpToTheirMeasuredWidth)
{
    for (int style = 0; style < 14; ++style) {
        const TextStyle *ts = STYLE_GetStyle(sheet, style);
        if (ts->charFlags & STYLE_CHAR_ITALIC)
            continue;
        for (const char *letters :
             {"iiiiiiiiiiiiiiiiiiiiiiiiiiiiii", "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
              "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"}) {
            g_prefs.anchorUnderline = 0;
            Element e = Run(style, false, letters);
            FontEntry *font = FONT_GetElementFont(d, &e);
            ASSERT_NE(nullptr, font);
            const int32_t width = Measured(font, e.textOffset, e.textLength);
            Canvas canvas;
            Draw(canvas.dc(), font, e.textOffset, e.textLength, kLeft);
            const int ink = canvas.InkEnd() - kLeft;
            EXPECT_GE(ink, width - 3) << "style " << style << " '" << letters[0] << "'";
            EXPECT_LE(ink, width + 1) << "style " << style << " '" << letters[0] << "'";
        }
    }
}

}  // namespace
#endif
