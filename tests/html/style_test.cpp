/*
 * Checks the default style sheet, its printer scaling and copying, and the path from a style's
 * size index and flags to a point size, a face, a logical font and a cache key. Two things are
 * shared between calls: the default sheet that STYLE_GetDefault returns, and the allocation
 * countdown set by MEM_FailAfter, where n lets n allocations succeed before failing and -1 turns
 * failing off. The fixture builds the sheet before each of its tests and resets both afterwards.
 * Tests that must start without a default sheet, or that need only the font functions, use plain
 * TEST.
 */
#include "html/style.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/hash.h"
#include "core/mem.h"

namespace {

// Frees a heap key after reading it.
std::string Key(const char *face, uint8_t flags, int32_t points, int32_t dpi, int charset)
{
    char *key = FONT_MakeKey(face, flags, points, dpi, charset);
    // This is EXPECT, not ASSERT, because ASSERT can only return from a void function. The next
    // line therefore has to cope with a null key itself, as a std::string must not be built from
    // null.
    EXPECT_NE(nullptr, key);
    std::string text = key ? key : "";
    MEM_Free(key);
    return text;
}

class DefaultSheetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, STYLE_MakeDefault()); }
    void TearDown() override
    {
        // Failing is turned off first, so a test that left early through an ASSERT cannot pass its
        // countdown on to the next one.
        MEM_FailAfter(-1);
        STYLE_FreeDefault();
    }
};

TEST_F(DefaultSheetTest, MetricsAndTheFourteenStyles)
{
    const StyleSheet *sheet = STYLE_GetDefault();
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(10, sheet->leftMargin);
    EXPECT_EQ(20, sheet->topMargin);
    EXPECT_EQ(4, sheet->controlGap);
    EXPECT_EQ(12, sheet->lineHeight);
    EXPECT_EQ(20, sheet->indentStep);
    EXPECT_EQ(72, sheet->resolution);
    EXPECT_EQ(20, sheet->tabWidth);

    struct Row {
        int32_t wrap, collapse, before, after, indent;
        int size, flags;
    };
    // The row index is the style number. Row 1, for example, is STYLE_H1: it wraps and collapses
    // blanks, has 1 before and after, no indent, size index 8 and flags 33.
    const Row rows[STYLE_COUNT] = {
        {1, 1, 0, 0, 0, 3, 0},  {1, 1, 1, 1, 0, 8, 33},  {1, 1, 1, 1, 0, 9, 33},
        {1, 1, 1, 1, 0, 10, 33}, {1, 1, 1, 1, 0, 11, 33}, {1, 1, 1, 1, 0, 12, 33},
        {1, 1, 1, 1, 0, 13, 33}, {1, 1, 1, 1, 0, 3, 0},   {0, 0, 0, 0, 0, 3, 8},
        {1, 0, 0, 0, 0, 3, 8},  {1, 0, 0, 0, 0, 3, 8},   {0, 0, 0, 0, 0, 3, 8},
        {1, 1, 0, 0, 0, 3, 0},  {1, 1, 0, 0, 1, 3, 2},
    };
    for (int i = 0; i < STYLE_COUNT; ++i) {
        const TextStyle *s = sheet->styles[i];
        // ASSERT stops the test here because the checks below dereference the style.
        ASSERT_NE(nullptr, s) << i;
        EXPECT_EQ(rows[i].wrap, s->wrap) << "style " << i;
        EXPECT_EQ(rows[i].collapse, s->collapse) << "style " << i;
        EXPECT_EQ(rows[i].before, s->spaceBefore) << "style " << i;
        EXPECT_EQ(rows[i].after, s->spaceAfter) << "style " << i;
        EXPECT_EQ(rows[i].indent, s->indent) << "style " << i;
        EXPECT_EQ(rows[i].size, s->sizeIndex) << "style " << i;
        EXPECT_EQ(rows[i].flags, s->charFlags) << "style " << i;
    }
}

TEST_F(DefaultSheetTest, StyleNumbersOutsideTheTableGiveNormalText)
{
    const StyleSheet *sheet = STYLE_GetDefault();
    EXPECT_EQ(sheet->styles[STYLE_PRE], STYLE_GetStyle(sheet, STYLE_PRE));
    // -1 and 14 lie just outside the valid numbers 0 to 13; the larger ones show that the number
    // is compared whole, not cut to a byte first.
    for (int number : {-1, 14, 255, 100000})
        EXPECT_EQ(sheet->styles[0], STYLE_GetStyle(sheet, number)) << number;
    EXPECT_EQ(nullptr, STYLE_GetStyle(nullptr, 0));
}

// 300 dpi: factor 4.1666665 in single precision; 12 x 4.1666665 must give
// 49, not the 50 a float product rounds to.
TEST_F(DefaultSheetTest, PrinterScalingTruncatesTheSinglePrecisionProduct)
{
    StyleSheet *printer = STYLE_ScaleForPrinter(300);
    ASSERT_NE(nullptr, printer);
    // The other metrics are truncated too: 10 gives 41.67 and becomes 41, 4 gives 16.67 and
    // becomes 16, 20 gives 83.33 and becomes 83.
    EXPECT_EQ(41, printer->leftMargin);
    EXPECT_EQ(83, printer->topMargin);
    EXPECT_EQ(16, printer->controlGap);
    EXPECT_EQ(49, printer->lineHeight);
    EXPECT_EQ(83, printer->indentStep);
    EXPECT_EQ(83, printer->tabWidth);
    EXPECT_EQ(300, printer->resolution);

    // Styles are fresh copies with the same values.
    const StyleSheet *screen = STYLE_GetDefault();
    for (int i = 0; i < STYLE_COUNT; ++i) {
        ASSERT_NE(nullptr, printer->styles[i]);
        // The pointers must differ because each sheet frees its own styles; a shared one would be
        // freed twice.
        EXPECT_NE(screen->styles[i], printer->styles[i]);
        EXPECT_EQ(0, std::memcmp(screen->styles[i], printer->styles[i], sizeof(TextStyle)));
    }
    STYLE_Free(printer);

    // The default sheet itself is untouched.
    EXPECT_EQ(12, screen->lineHeight);
    EXPECT_EQ(72, screen->resolution);
}

TEST_F(DefaultSheetTest, ScalingEdgeCases)
{
    // 72 is the default sheet's own resolution, so the factor is 1 and the metrics stay as they
    // are.
    StyleSheet *same = STYLE_ScaleForPrinter(72);
    ASSERT_NE(nullptr, same);
    EXPECT_EQ(12, same->lineHeight);
    EXPECT_EQ(20, same->tabWidth);
    STYLE_Free(same);

    // A tiny tab width scaled down stays at least 1: tab stops divide by it.
    STYLE_GetDefault()->tabWidth = 1;
    // The factor is 36 / 72 = 0.5. The tab width 1 would truncate to 0 and is raised to 1, while
    // the left margin 10 becomes 5. The change made to the default sheet ends with this test,
    // since TearDown frees that sheet.
    StyleSheet *small = STYLE_ScaleForPrinter(36);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(1, small->tabWidth);
    EXPECT_EQ(5, small->leftMargin);
    STYLE_Free(small);

    // Resolutions of zero or below and a null sheet are refused with null, not clamped.
    EXPECT_EQ(nullptr, STYLE_ScaleForPrinter(0));
    EXPECT_EQ(nullptr, STYLE_ScaleForPrinter(-300));
    EXPECT_EQ(nullptr, STYLE_Scale(nullptr, 300));
}

TEST_F(DefaultSheetTest, CopyIsDeepAndFailsWhole)
{
    StyleSheet *sheet = STYLE_GetDefault();
    StyleSheet *copy = STYLE_Copy(sheet);
    ASSERT_NE(nullptr, copy);
    // One write goes through a style pointer and one to the sheet itself, so both levels of the
    // copy are shown to be separate from the source.
    copy->styles[STYLE_H1]->sizeIndex = 1;
    copy->leftMargin = 99;
    EXPECT_EQ(8, sheet->styles[STYLE_H1]->sizeIndex);
    EXPECT_EQ(10, sheet->leftMargin);
    STYLE_Free(copy);

    // Every allocation of the copy failing in turn: nothing half-made comes
    // back and nothing leaks (the sanitizer checks the latter).
    for (long n = 0; n <= STYLE_COUNT; ++n) {
        // A copy takes STYLE_COUNT + 1 allocations, one for the sheet and one per style. With n =
        // 0 the first fails, with n = 14 only the last.
        MEM_FailAfter(n);
        StyleSheet *partial = STYLE_Copy(sheet);
        MEM_FailAfter(-1);
        EXPECT_EQ(nullptr, partial) << "failure after " << n << " allocations";
        // The pointer is null here when the check above holds, so this also relies on STYLE_Free
        // accepting null.
        STYLE_Free(partial);
    }
    // Exactly enough allocations are let through, which pins the count: one fewer fails in the
    // loop above.
    MEM_FailAfter(STYLE_COUNT + 1);
    copy = STYLE_Copy(sheet);
    MEM_FailAfter(-1);
    EXPECT_NE(nullptr, copy);
    STYLE_Free(copy);
}

TEST(StyleSheetMemory, DefaultSheetIsNeverHalfBuilt)
{
    for (long n = 0; n <= STYLE_COUNT; ++n) {
        MEM_FailAfter(n);
        StyleSheet *sheet = STYLE_MakeDefault();
        MEM_FailAfter(-1);
        EXPECT_EQ(nullptr, sheet) << "failure after " << n << " allocations";
        // A failed build must not be left behind as the default sheet either.
        EXPECT_EQ(nullptr, STYLE_GetDefault());
    }

    // Init on a caller's sheet: on failure no style slot is left filled.
    StyleSheet sheet;
    // Init replaces styles already in the slots, so a sheet on the stack has to be zeroed first or
    // its stray pointers would be taken for styles.
    std::memset(&sheet, 0, sizeof(sheet));
    // Five allocations succeed and the sixth fails, so there are finished styles to release and
    // slots to clear.
    MEM_FailAfter(5);
    EXPECT_EQ(-1, STYLE_InitDefault(&sheet));
    MEM_FailAfter(-1);
    for (TextStyle *style : sheet.styles)
        EXPECT_EQ(nullptr, style);
    // A second init replaces the styles without leaking the first ones.
    ASSERT_EQ(0, STYLE_InitDefault(&sheet));
    ASSERT_EQ(0, STYLE_InitDefault(&sheet));
    // Only the styles are freed, because the sheet itself is a local variable.
    STYLE_FreeStyles(&sheet);
    EXPECT_EQ(-1, STYLE_InitDefault(nullptr));
    EXPECT_EQ(nullptr, STYLE_ScaleForPrinter(300));  // no default sheet
}

// ---- Point sizes ------------------------------------------------------------

TEST(FontPointSize, EveryDisplayTextSizeBase)
{
    // The bases "Display_Text_Size" 0 .. 4 give, against size indexes 1 .. 13.
    struct Row {
        int32_t base;
        int32_t points[FONT_SIZE_COUNT];
    };
    // Index 1 is the base itself, 5 twice and 7 four times the base. Fractions are dropped: index
    // 3 is 4/3 of the base, so base 8 gives 10.67 and then 10. Indexes 8 to 13 run downwards
    // again, starting at the size of index 6.
    const Row rows[] = {
        {6, {6, 6, 8, 9, 12, 16, 24, 16, 13, 12, 10, 9, 9}},
        {8, {8, 8, 10, 12, 16, 21, 32, 21, 17, 16, 14, 12, 12}},
        {9, {9, 10, 12, 14, 18, 24, 36, 24, 20, 18, 16, 14, 14}},
        {14, {14, 15, 18, 21, 28, 37, 56, 37, 31, 28, 24, 21, 21}},
        {18, {18, 20, 24, 28, 36, 48, 72, 48, 40, 36, 32, 28, 28}},
    };
    for (const Row &row : rows)
        for (int index = 1; index <= FONT_SIZE_COUNT; ++index)
            EXPECT_EQ(row.points[index - 1], FONT_PointSize(index, row.base))
                << "base " << row.base << " index " << index;
}

TEST(FontPointSize, IndexAndBaseAreClamped)
{
    struct Case {
        int index;
        int32_t base;
        int32_t points;
    };
    // Indexes below 1 act as 1 and those above 13 as 13. A base of zero or less acts as 9, which
    // is why index 3 gives 12 points for both 0 and -4.
    const Case cases[] = {
        {0, 9, 9},     {-7, 9, 9},     {14, 9, 14},        {255, 9, 14},
        {100000, 14, 21}, {3, 0, 12},  {3, -4, 12},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.points, FONT_PointSize(c.index, c.base)) << c.index << " at " << c.base;
}

TEST(FontPointSize, FixedPitchIsOneSizeSmaller)
{
    // The fixed flag lowers index 3 to 2, which at base 9 is 10 points instead of 12. Bold and
    // header flags leave the index alone.
    EXPECT_EQ(10, FONT_PointSize(FONT_EffectiveSize(3, STYLE_CHAR_FIXED), 9));
    EXPECT_EQ(12, FONT_PointSize(FONT_EffectiveSize(3, 0), 9));
    EXPECT_EQ(24, FONT_PointSize(FONT_EffectiveSize(8, STYLE_CHAR_BOLD | STYLE_CHAR_HEADER), 9));
    EXPECT_EQ(14, FONT_PointSize(FONT_EffectiveSize(13, 33), 9));
    // The step down stops at index 1, and an index of 0 also ends up there.
    EXPECT_EQ(1, FONT_EffectiveSize(1, STYLE_CHAR_FIXED));
    EXPECT_EQ(1, FONT_EffectiveSize(0, STYLE_CHAR_FIXED | STYLE_CHAR_BOLD));
}

TEST(FontPixelHeight, RoundsLikeMulDiv)
{
    struct Case {
        int32_t points, dpi, pixels;
    };
    // The height is points x dpi / 72, rounded to nearest: 10 points at 96 dpi are 13.33 and give
    // 13, 11 points are 14.67 and give 15.
    const Case cases[] = {
        {12, 96, 16}, {10, 96, 13}, {11, 96, 15}, {9, 96, 12}, {12, 72, 12},
        {3, 12, 1},   // 0.5 rounds up
        {12, 300, 50}, {0, 96, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.pixels, FONT_PixelHeight(c.points, c.dpi)) << c.points << "pt " << c.dpi;
    // Outside text cannot make the product overflow.
    EXPECT_GT(FONT_PixelHeight(INT32_MAX, INT32_MAX), 0);
}

// ---- Faces, descriptions and keys -------------------------------------------

TEST(FontFace, FixedPitchBeatsHeaderBeatsMain)
{
    struct Case {
        uint8_t flags;
        const char *face;
    };
    const Case cases[] = {
        {0, "M"}, {STYLE_CHAR_BOLD, "M"}, {STYLE_CHAR_HEADER, "H"},
        {STYLE_CHAR_FIXED, "F"}, {STYLE_CHAR_FIXED | STYLE_CHAR_HEADER, "F"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.face, FONT_ChooseFace(c.flags, "M", "H", "F")) << int(c.flags);
    // A missing face name comes back as an empty string, so callers can use the result without a
    // null check.
    EXPECT_STREQ("", FONT_ChooseFace(STYLE_CHAR_FIXED, "M", "H", nullptr));
}

TEST(FontDescribe, LogicalFontFromFlags)
{
    FontLogical lf;
    // The struct is filled with a nonzero pattern so that a field FONT_Describe forgets to set
    // shows up below.
    std::memset(&lf, 0x5a, sizeof(lf));
    FONT_Describe(&lf, "Times New Roman", 0, 12, 96, 0);
    // 12 x 96 / 72 is 16. A negative height asks Windows for that character height; a positive one
    // would mean the cell height, including internal leading.
    EXPECT_EQ(-16, lf.height);
    EXPECT_EQ(0, lf.width);
    EXPECT_EQ(0, lf.escapement);
    EXPECT_EQ(0, lf.orientation);
    EXPECT_EQ(400, lf.weight);
    EXPECT_EQ(0, lf.italic + lf.underline + lf.strikeOut + lf.charSet + lf.outPrecision +
                     lf.clipPrecision + lf.quality);
    EXPECT_STREQ("Times New Roman", lf.faceName);

    // The request says what kind of face it wants, so that where the face
    // is missing the system picks one like it: fixed pitch above all.
    const struct {
        uint8_t flags;
        uint8_t pitchAndFamily;
    } kinds[] = {
        {0, 0x10},                                          // FF_ROMAN
        {STYLE_CHAR_BOLD | STYLE_CHAR_ITALIC, 0x10},
        {STYLE_CHAR_HEADER, 0x20},                          // FF_SWISS
        {STYLE_CHAR_HEADER | STYLE_CHAR_BOLD, 0x20},
        {STYLE_CHAR_FIXED, 0x31},                           // FIXED_PITCH | FF_MODERN
        {STYLE_CHAR_FIXED | STYLE_CHAR_HEADER | STYLE_CHAR_UNDERLINE, 0x31},
    };
    for (const auto &kind : kinds) {
        // The same struct is reused, so each call has to overwrite the pitch and family of the one
        // before. Bold, italic and underline do not affect them.
        FONT_Describe(&lf, "Face", kind.flags, 12, 96, 0);
        EXPECT_EQ(kind.pitchAndFamily, lf.pitchAndFamily) << int(kind.flags);
    }

    FONT_Describe(&lf, "Arial", STYLE_CHAR_BOLD | STYLE_CHAR_ITALIC | STYLE_CHAR_UNDERLINE |
                                    STYLE_CHAR_STRIKE | STYLE_CHAR_HEADER,
                  24, 96, 0);
    EXPECT_EQ(-32, lf.height);
    EXPECT_EQ(700, lf.weight);
    EXPECT_EQ(1, lf.italic);
    EXPECT_EQ(1, lf.underline);
    EXPECT_EQ(1, lf.strikeOut);

    FONT_Describe(&lf, "Arial", 0, 12, 96, ATOM_Get("x-sjis"));
    // 128 is the Windows Shift-JIS character set; Latin-1, like no charset at all, gives 0.
    EXPECT_EQ(128, lf.charSet);
    FONT_Describe(&lf, "Arial", 0, 12, 96, ATOM_Get("iso-8859-1"));
    EXPECT_EQ(0, lf.charSet);
}

TEST(FontDescribe, LongFaceIsCutToTheLogicalFontField)
{
    const std::string face(62, 'f');  // the preference holds up to 62
    FontLogical lf;
    FONT_Describe(&lf, face.c_str(), 0, 12, 96, 0);
    // The field holds 32 characters, so 31 letters remain beside the terminator.
    EXPECT_EQ(std::string(31, 'f'), lf.faceName);
    // A null face must also clear the name left by the call before.
    FONT_Describe(&lf, nullptr, 0, 12, 96, 0);
    EXPECT_STREQ("", lf.faceName);
    // The key is cut alike, so it names exactly the font that is made.
    EXPECT_EQ(std::string(31, 'f') + ",0,12,96,", Key(face.c_str(), 0, 12, 96, 0));
}

TEST(FontKey, FaceFlagsPointsDpiAndCharsetName)
{
    const int latin1 = ATOM_Get("iso-8859-1");
    EXPECT_EQ("Times New Roman,0,12,96,iso-8859-1", Key("Times New Roman", 0, 12, 96, latin1));
    // Flags are written in hexadecimal, so 33 appears as 21; points and dpi are decimal.
    EXPECT_EQ("Arial,21,24,96,iso-8859-1", Key("Arial", 33, 24, 96, latin1));
    // Charset 0 has no name, but its comma stays, so the key keeps five fields.
    EXPECT_EQ("Courier New,8,10,300,", Key("Courier New", 8, 10, 300, 0));
    // Odd values go in unclamped: a null face is empty, the flags stay unsigned as ff and the
    // points stay -1.
    EXPECT_EQ(",ff,-1,0,", Key(nullptr, 0xff, -1, 0, 0));
    // Underline alone makes a different key (a second font).
    EXPECT_NE(Key("Arial", 0, 12, 96, latin1), Key("Arial", 4, 12, 96, latin1));

    // The charset name comes from the server: any length fits.
    const std::string name(5000, 'c');
    EXPECT_EQ("Arial,0,12,96," + name, Key("Arial", 0, 12, 96, ATOM_Get(name.c_str())));

    // The charset atom was looked up earlier, so the failing allocation is one made by
    // FONT_MakeKey itself.
    MEM_FailAfter(0);
    EXPECT_EQ(nullptr, FONT_MakeKey("Arial", 0, 12, 96, latin1));
    // No fixture resets the countdown for this suite, so it has to be turned off here.
    MEM_FailAfter(-1);
}

}  // namespace
