// The font cache on real GDI fonts.  Checks relations between fonts, not
// pixel values, so that the faces Wine substitutes do not matter.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "html/document.h"
#include "html/element.h"
#include "html/style.h"

namespace {

// Fixture for tests that ask the font cache for real fonts. It holds a screen device context and a
// document record that was never built, set to text size 9 at 96 dots per inch. Each test begins
// with default preferences and ends with the cache emptied, so indexes and counts from one test
// mean nothing in the next.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests write face names, underlining and text size straight into g_prefs, so the defaults
        // are set here and again in TearDown.
        PREF_SetDefaults();
        std::memset(&document, 0, sizeof(document));
        document.textSize = 9;
        document.pixelsPerInch = 96;
        document.charset = ATOM_Get("iso-8859-1");
        dc = GetDC(nullptr);
        ASSERT_NE(nullptr, dc);
    }
    void TearDown() override
    {
        // Ends any allocation failure a test left switched on, so that it does not reach the
        // cleanup or the next test.
        MEM_FailAfter(-1);
        // A failed assertion in SetUp still leads here, so dc may be null.
        if (dc)
            ReleaseDC(nullptr, dc);
        // Dropping the fonts also updates the tab width of an existing default style sheet, so the
        // sheet is freed after them.
        FONT_FreeAll();
        STYLE_FreeDefault();
        PREF_SetDefaults();
    }

    // Gets the cache index from FONT_Create and turns it into its entry, with base size 9. A
    // negative index from a failed creation comes back as null. The check here only records a
    // failure, since a function with a result cannot use ASSERT, so callers test the pointer
    // themselves before using it.
    FontEntry *Font(int size, uint8_t flags, int32_t dpi = 96)
    {
        FontEntry *entry = FONT_GetEntry(FONT_Create(size, flags, 9, document.charset, dpi));
        EXPECT_NE(nullptr, entry);
        return entry;
    }
    // Width of the text in the entry's font on the screen.
    int32_t Width(FontEntry *entry, const char *text)
    {
        // The old font is put back afterwards because GDI must not be asked to delete a font that
        // is still selected into a device context, and FONT_FreeAll deletes these later.
        HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(entry->handle));
        SIZE size = {0, 0};
        EXPECT_TRUE(GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size));
        SelectObject(dc, old);
        return size.cx;
    }
    Element TextRun(uint8_t size, uint8_t flags)
    {
        Element element;
        std::memset(&element, 0, sizeof(element));
        element.type = ELEM_TEXT;
        element.fontSize = size;
        element.charFlags = flags;
        // Says outright that no font is remembered yet; a zeroed field would look like cache index
        // 0.
        element.fontIndex = ELEM_NO_FONT;
        return element;
    }

    Document document;
    HDC dc = nullptr;
};

TEST_F(FontTest, HeadingsShrinkFromH1AndBoldIsWider)
{
    const uint8_t heading = STYLE_CHAR_BOLD | STYLE_CHAR_HEADER;
    // The largest value lets the first heading pass; from then on each height must be strictly
    // below the one before.
    int32_t previous = INT32_MAX;
    for (int size = 8; size <= 12; ++size) {  // H1 .. H5 (H6 has H5's points)
        FontEntry *font = Font(size, heading);
        ASSERT_NE(nullptr, font);
        EXPECT_GT(font->metrics.height, 0);
        EXPECT_LT(font->metrics.height, previous) << "size index " << size;
        previous = font->metrics.height;
    }
    FontEntry *normal = Font(3, 0);
    FontEntry *bold = Font(3, STYLE_CHAR_BOLD);
    ASSERT_TRUE(normal && bold);
    // Both widths come from the same string and size, so only the weight can make the difference.
    EXPECT_GT(Width(bold, "The quick brown fox"), Width(normal, "The quick brown fox"));
    EXPECT_EQ(400, normal->metrics.weight);
    EXPECT_GE(bold->metrics.weight, 600);
    EXPECT_EQ(normal->metrics.height,
              normal->metrics.ascent + normal->metrics.descent);
}

TEST_F(FontTest, FixedFaceHasEqualWidthsAndProportionalDoesNot)
{
    FontEntry *fixed = Font(3, STYLE_CHAR_FIXED);
    FontEntry *normal = Font(3, 0);
    ASSERT_TRUE(fixed && normal);
    // Four narrow and four wide letters are equally wide only if the advances do not depend on the
    // letter.
    EXPECT_EQ(Width(fixed, "iiii"), Width(fixed, "MMMM"));
    EXPECT_LT(Width(normal, "iiii"), Width(normal, "MMMM"));
    // One size step smaller than the text around it.
    EXPECT_LT(-fixed->logFont.height, -normal->logFont.height);
    EXPECT_STREQ("Courier New", fixed->logFont.faceName);
}

// The advance table is read once per font and gives GDI's own widths, so
// runs can be measured from it.
TEST_F(FontTest, AdvanceTablesGiveTheWidthsGdiMeasures)
{
    // The list takes in an empty string (sum 0), pairs that a kerning face would draw closer, and
    // Latin-1 letters above 127.
    const char *const texts[] = {"", "x", "Wavy Tea, AVAT fit", "\xe9t\xe9 \xc0 la fen\xeatre",
                                 "0123456789 ;:!?"};
    int tables = 0;
    for (uint8_t flags : {uint8_t{0}, STYLE_CHAR_FIXED, STYLE_CHAR_BOLD, STYLE_CHAR_ITALIC}) {
        for (int size : {0, 3, 6}) {
            FontEntry *entry = Font(size, flags);
            ASSERT_NE(nullptr, entry);
            // A font may come without a table. It is skipped here, and the count after the loops
            // makes sure that not all of them were.
            if (!entry->advances)
                continue;
            ++tables;
            EXPECT_EQ(entry->advances->height, entry->metrics.height);
            for (const char *text : texts) {
                int32_t sum = 0;
                // The cast keeps bytes such as 0xE9 in the range 0 to 255; as a signed char they
                // would index before the table.
                for (const char *c = text; *c; ++c)
                    sum += entry->advances->width[static_cast<unsigned char>(*c)];
                EXPECT_EQ(sum, Width(entry, text)) << text << " size " << size << " flags "
                                                   << int(flags);
            }
        }
    }
    EXPECT_GT(tables, 0);
    // The proportional faces here have kerning pairs, which GDI's extents
    // do not apply: their runs are measured from the table too.
    FontEntry *normal = Font(3, 0);
    ASSERT_NE(nullptr, normal);
    EXPECT_NE(nullptr, normal->advances);
}

TEST_F(FontTest, CacheGivesOneFontPerKey)
{
    const int normal = FONT_Create(3, 0, 9, document.charset, 96);
    ASSERT_GE(normal, 0);
    EXPECT_EQ(normal, FONT_Create(3, 0, 9, document.charset, 96));
    // Taken after the repeated request, which must not have added an entry.
    const int count = FONT_CacheCount();

    // Size 0 is size 1; base 0 counts as 9: equivalent requests share a font.
    EXPECT_EQ(FONT_Create(1, 0, 9, document.charset, 96),
              FONT_Create(0, 0, 0, document.charset, 96));

    // Underline alone: a second entry with its own handle.
    const int underlined = FONT_Create(3, STYLE_CHAR_UNDERLINE, 9, document.charset, 96);
    ASSERT_GE(underlined, 0);
    EXPECT_NE(normal, underlined);
    EXPECT_NE(FONT_GetEntry(normal)->handle, FONT_GetEntry(underlined)->handle);
    EXPECT_EQ(1, FONT_GetEntry(underlined)->logFont.underline);
    // Three more requests made two entries: one shared by sizes 1 and 0, and one for the
    // underlined font.
    EXPECT_EQ(count + 2, FONT_CacheCount());

    EXPECT_EQ(nullptr, FONT_GetEntry(-1));
    // The count is one past the last valid index, so it must be refused like -1.
    EXPECT_EQ(nullptr, FONT_GetEntry(FONT_CacheCount()));
}

TEST_F(FontTest, BogusOrOverlongFaceStillGivesAFont)
{
    std::strcpy(g_prefs.fontMain, "No Such Face At All");
    FontEntry *bogus = Font(3, 0);
    ASSERT_NE(nullptr, bogus);
    EXPECT_NE(nullptr, bogus->handle);
    EXPECT_GT(bogus->metrics.height, 0);
    EXPECT_GT(Width(bogus, "text"), 0);

    // Fills the preference to its last usable byte. A GDI face name holds 32 characters with its
    // terminator, so 31 of the x's must remain.
    std::memset(g_prefs.fontHeader, 'x', sizeof(g_prefs.fontHeader) - 1);
    g_prefs.fontHeader[sizeof(g_prefs.fontHeader) - 1] = '\0';
    FontEntry *longFace = Font(8, STYLE_CHAR_HEADER);
    ASSERT_NE(nullptr, longFace);
    EXPECT_NE(nullptr, longFace->handle);
    EXPECT_EQ(std::string(31, 'x'), longFace->logFont.faceName);
}

TEST_F(FontTest, ElementsFindTheirFontAndAnchorsAreUnderlined)
{
    Element run = TextRun(3, 0);
    FontEntry *font = FONT_GetElementFont(&document, &run);
    ASSERT_GE(run.fontIndex, 0);
    EXPECT_EQ(FONT_GetEntry(run.fontIndex), font);
    // Size 3 without flags is the document's default, so both lookups must end at the same entry.
    EXPECT_EQ(font, FONT_GetDefaultFont(&document));
    EXPECT_EQ(font, FONT_GetElementFont(&document, &run));  // remembered

    Element anchor = TextRun(3, 0);
    anchor.flags = ELEM_FLAG_ANCHOR;
    g_prefs.anchorUnderline = 1;
    EXPECT_EQ(1, FONT_GetElementFont(&document, &anchor)->logFont.underline);
    // The anchor still remembers the underlined font from the call before. The lookup has to
    // notice that the preference changed and choose again.
    g_prefs.anchorUnderline = 0;
    EXPECT_EQ(0, FONT_GetElementFont(&document, &anchor)->logFont.underline);

    Element rule = TextRun(8, STYLE_CHAR_BOLD);
    rule.type = ELEM_RULE;
    // The rule carries a heading size and bold, yet gets the default font, because it is not a
    // text run.
    EXPECT_EQ(FONT_GetDefaultFont(&document), FONT_GetElementFont(&document, &rule));

    FontEntry *fixed = FONT_GetFixedFont(&document);
    EXPECT_EQ(STYLE_CHAR_FIXED, fixed->charFlags);
    EXPECT_NE(fixed, font);
}

TEST_F(FontTest, StaleIndexesAreNeverUsed)
{
    Element run = TextRun(3, 0);
    FONT_GetElementFont(&document, &run);
    const int16_t before = run.fontIndex;
    ASSERT_GE(before, 0);

    // A new cache in which the old index names another font.
    FONT_FreeAll();
    EXPECT_EQ(0, FONT_CacheCount());
    // Refills the low indexes with bold headings. The 12 points and the missing flags checked
    // below tell the run's own font from these.
    for (int size = 8; size <= 13; ++size)
        Font(size, STYLE_CHAR_BOLD | STYLE_CHAR_HEADER);
    FontEntry *font = FONT_GetElementFont(&document, &run);
    EXPECT_EQ(FONT_GetEntry(run.fontIndex), font);
    EXPECT_EQ(12, font->points);
    EXPECT_EQ(0, font->charFlags);
    EXPECT_NE(nullptr, font->handle);
    EXPECT_GT(font->metrics.height, 0);

    // An index beyond the cache, and a printing copy's screen index.
    run.fontIndex = 30000;
    EXPECT_EQ(font, FONT_GetElementFont(&document, &run));
    Document printing = document;
    printing.pixelsPerInch = 300;
    // The run still holds an index that is valid for the screen font, so the resolution has to be
    // compared as well as the range.
    FontEntry *printer = FONT_GetElementFont(&printing, &run);
    EXPECT_EQ(300, printer->dpi);
    // 12 points at 300 dots per inch are 12 * 300 / 72 = 50 pixels, negative for a character
    // height.
    EXPECT_EQ(-50, printer->logFont.height);
}

TEST_F(FontTest, OutOfMemoryGivesAStockFontAndCachesNothing)
{
    Font(3, 0);  // the cache exists
    const int count = FONT_CacheCount();
    Element run = TextRun(5, STYLE_CHAR_ITALIC);
    // With 0 the very next allocation fails; -1 switches this off again. It is switched off before
    // the ASSERT below, which could otherwise leave the test early with failures still on.
    MEM_FailAfter(0);
    EXPECT_LT(FONT_Create(5, STYLE_CHAR_ITALIC, 9, document.charset, 96), 0);
    FontEntry *font = FONT_GetElementFont(&document, &run);
    MEM_FailAfter(-1);
    ASSERT_NE(nullptr, font);
    EXPECT_NE(nullptr, font->handle);
    EXPECT_GT(font->metrics.height, 0);
    // The stock font is not remembered in the run, which is what lets the lookup after this try
    // for the real font.
    EXPECT_EQ(ELEM_NO_FONT, run.fontIndex);
    EXPECT_EQ(count, FONT_CacheCount());
    // Once memory is back the run gets its own font.
    EXPECT_NE(font, FONT_GetElementFont(&document, &run));
    EXPECT_GE(run.fontIndex, 0);
}

TEST_F(FontTest, TabWidthIsEightFixedDigitsAndFollowsTheTextSize)
{
    StyleSheet *sheet = STYLE_CreateDefault();
    ASSERT_NE(nullptr, sheet);
    ASSERT_EQ(sheet, STYLE_GetDefault());
    FontEntry *fixed = FONT_GetFixedFont(nullptr);
    EXPECT_EQ(Width(fixed, "12345678"), sheet->tabWidth);
    EXPECT_EQ(8 * Width(fixed, "0"), sheet->tabWidth);
    const int32_t small = sheet->tabWidth;

    // A larger "Display_Text_Size" takes effect when the fonts are dropped.
    g_prefs.displayTextSize = 4;
    // The sheet's pointer stays valid while its tab width is worked out anew from the larger fixed
    // font.
    FONT_FreeAll();
    EXPECT_GT(sheet->tabWidth, small);
    EXPECT_GE(sheet->tabWidth, 1);
}

TEST_F(FontTest, AbcMeasureCoversOverhangs)
{
    // Without overhangs the ABC sum is the plain extent; an italic "f"
    // reaches past its advance, and the measure takes that in.
    struct Case {
        uint8_t flags;
        const char *text;
        bool wider;
    };
    const Case cases[] = {
        {0, "Hello", false},
        {0, "fjord", false},
        {STYLE_CHAR_ITALIC, "f", true},
        {STYLE_CHAR_ITALIC, "elf", true},
    };
    for (const Case &c : cases) {
        FontEntry *font = Font(6, c.flags);
        ASSERT_NE(nullptr, font);
        HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(font->handle));
        const int32_t count = static_cast<int32_t>(std::strlen(c.text));
        SIZE plain;
        ASSERT_TRUE(GetTextExtentPoint32A(dc, c.text, count, &plain));
        // The starting values of -1 show whether the measure really wrote its results.
        TextSize size = {-1, -1};
        int32_t left = -1;
        EXPECT_EQ(0, FONT_MeasureTextAbc(dc, c.text, count, &size, &left)) << c.text;
        SelectObject(dc, old);
        if (c.wider)
            EXPECT_GT(size.cx, plain.cx) << c.text;
        else
            EXPECT_EQ(plain.cx, size.cx) << c.text;
        EXPECT_EQ(plain.cy, size.cy) << c.text;
        EXPECT_GE(left, 0) << c.text;
    }

    FontEntry *font = Font(3, 0);
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(font->handle));
    TextSize empty = {-1, -1};
    int32_t left = -1;
    ASSERT_EQ(0, FONT_MeasureTextAbc(dc, "", 0, &empty, &left));
    EXPECT_EQ(0, empty.cx);
    // Empty text still has the height of a line, though no width and no overhang on the left.
    EXPECT_EQ(font->metrics.height, empty.cy);
    EXPECT_EQ(0, left);
    SelectObject(dc, old);
    EXPECT_EQ(-1, FONT_MeasureTextAbc(nullptr, "x", 1, &empty, &left));
    EXPECT_EQ(-1, FONT_MeasureTextAbc(dc, "x", 1, nullptr, &left));
}

}  // namespace
#endif
