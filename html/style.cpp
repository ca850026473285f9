// The style sheet and the pure half of the fonts: point sizes, the logical
// font description and the cache key.
#include "html/style.h"

#include <cstdio>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"

namespace {

// Builds, copies, scales and frees style sheets, and turns size indexes, flags and faces into the
// numbers and text that a font request and its cache key are made of. Each sheet owns its styles
// as separate blocks, filled from one constant table, so a sheet and its copies can be freed
// independently. The shared state is the default sheet: STYLE_MakeDefault must have succeeded
// before STYLE_ScaleForPrinter can give a sheet. The font functions keep no state of their own.
constexpr uint8_t kHeading = STYLE_CHAR_BOLD | STYLE_CHAR_HEADER;

// The one table of paragraph styles: wrap, collapse, lines before, lines
// after, indent steps, size index, character flags.
constexpr TextStyle kStyles[STYLE_COUNT] = {
    {1, 1, 0, 0, 0, 3, 0},                     // normal text
    {1, 1, 1, 1, 0, 8, kHeading},              // H1
    {1, 1, 1, 1, 0, 9, kHeading},              // H2
    {1, 1, 1, 1, 0, 10, kHeading},             // H3
    {1, 1, 1, 1, 0, 11, kHeading},             // H4
    {1, 1, 1, 1, 0, 12, kHeading},             // H5
    {1, 1, 1, 1, 0, 13, kHeading},             // H6
    {1, 1, 1, 1, 0, 3, 0},                     // H7
    {0, 0, 0, 0, 0, 3, STYLE_CHAR_FIXED},      // LISTING
    {1, 0, 0, 0, 0, 3, STYLE_CHAR_FIXED},      // XMP
    {1, 0, 0, 0, 0, 3, STYLE_CHAR_FIXED},      // PLAINTEXT
    {0, 0, 0, 0, 0, 3, STYLE_CHAR_FIXED},      // PRE
    {1, 1, 0, 0, 0, 3, 0},                     // ADDRESS
    {1, 1, 0, 0, 1, 3, STYLE_CHAR_ITALIC},     // BLOCKQUOTE
};

// Points of size indexes 1 .. 13 at base 9: seven relative sizes, then H1 .. H6.
constexpr int32_t kPointSizes[FONT_SIZE_COUNT] = {9, 10, 12, 14, 18, 24, 36, 24, 20, 18, 16, 14, 14};

// Owned here. Null until STYLE_MakeDefault succeeds and again after STYLE_FreeDefault; pointers
// handed out by STYLE_GetDefault die with it.
StyleSheet *g_defaultSheet = nullptr;

// value x factor, truncated toward zero.  The product is taken in double so
// that 12 x 4.1666665 stays below 50 whatever the target's float unit does.
int32_t ScaleValue(int32_t value, float factor)
{
    double product = static_cast<double>(value) * static_cast<double>(factor);
    // Both limits are tested before the cast, since converting a double outside the int32_t range
    // is undefined.
    if (product >= 2147483647.0)
        return INT32_MAX;
    if (product <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(product);
}

// Stops after 31 characters, so a face copied by this length leaves room for the NUL; a null face
// has length 0.
size_t FaceLength(const char *face)
{
    if (!face)
        return 0;
    size_t n = 0;
    while (n < FONT_FACE_SIZE - 1 && face[n])
        ++n;
    return n;
}

}  // namespace

// ---- Text styles and sheets -------------------------------------------------

TextStyle *STYLE_NewTextStyle()
{
    return static_cast<TextStyle *>(MEM_Alloc(sizeof(TextStyle)));
}

void STYLE_FreeTextStyle(TextStyle *style)
{
    MEM_Free(style);
}

void STYLE_FreeStyles(StyleSheet *sheet)
{
    if (!sheet)
        return;
    for (TextStyle *&style : sheet->styles) {
        STYLE_FreeTextStyle(style);
        style = nullptr;
    }
}

int STYLE_InitDefault(StyleSheet *sheet)
{
    if (!sheet)
        return -1;
    // Clears the slots as well, so that a failure part way through the loop finds only null or
    // fresh styles to free. On entry the slots must hold null or styles the sheet owns.
    STYLE_FreeStyles(sheet);
    sheet->leftMargin = 10;
    sheet->topMargin = 20;
    sheet->controlGap = 4;
    sheet->lineHeight = 12;
    sheet->indentStep = 20;
    sheet->resolution = 72;
    sheet->tabWidth = STYLE_DEFAULT_TAB_WIDTH;
    for (int i = 0; i < STYLE_COUNT; ++i) {
        TextStyle *style = STYLE_NewTextStyle();
        if (!style) {
            STYLE_FreeStyles(sheet);
            return -1;
        }
        *style = kStyles[i];
        sheet->styles[i] = style;
    }
    return 0;
}

StyleSheet *STYLE_Copy(const StyleSheet *sheet)
{
    if (!sheet)
        return nullptr;
    StyleSheet *copy = static_cast<StyleSheet *>(MEM_Alloc(sizeof(StyleSheet)));
    if (!copy)
        return nullptr;
    *copy = *sheet;
    // No slot may point at the original's styles if a copy fails below.
    for (TextStyle *&style : copy->styles)
        style = nullptr;
    for (int i = 0; i < STYLE_COUNT; ++i) {
        // An empty slot stays empty in the copy; STYLE_GetStyle falls back to slot 0 for it.
        if (!sheet->styles[i])
            continue;
        TextStyle *style = STYLE_NewTextStyle();
        if (!style) {
            STYLE_Free(copy);
            return nullptr;
        }
        *style = *sheet->styles[i];
        copy->styles[i] = style;
    }
    return copy;
}

void STYLE_Free(StyleSheet *sheet)
{
    if (!sheet)
        return;
    STYLE_FreeStyles(sheet);
    MEM_Free(sheet);
}

StyleSheet *STYLE_Scale(const StyleSheet *sheet, int32_t dpi)
{
    if (!sheet || dpi <= 0)
        return nullptr;
    StyleSheet *copy = STYLE_Copy(sheet);
    if (!copy)
        return nullptr;
    // Counted from 72 and not from sheet->resolution, so the source must be a 72-dpi sheet. At 300
    // dpi the factor is about 4.1667: a margin of 10 becomes 41 and a control gap of 4 becomes 16.
    const float factor = static_cast<float>(dpi) / 72.0f;
    copy->leftMargin = ScaleValue(sheet->leftMargin, factor);
    copy->topMargin = ScaleValue(sheet->topMargin, factor);
    copy->controlGap = ScaleValue(sheet->controlGap, factor);
    copy->lineHeight = ScaleValue(sheet->lineHeight, factor);
    copy->indentStep = ScaleValue(sheet->indentStep, factor);
    copy->tabWidth = ScaleValue(sheet->tabWidth, factor);
    // Tab stops are found by dividing by the width.
    if (copy->tabWidth < 1)
        copy->tabWidth = 1;
    copy->resolution = dpi;
    return copy;
}

StyleSheet *STYLE_ScaleForPrinter(int32_t dpi)
{
    return STYLE_Scale(g_defaultSheet, dpi);
}

const TextStyle *STYLE_GetStyle(const StyleSheet *sheet, int number)
{
    if (!sheet)
        return nullptr;
    if (number >= 0 && number < STYLE_COUNT && sheet->styles[number])
        return sheet->styles[number];
    return sheet->styles[0];
}

const TextStyle *STYLE_DefaultStyle(int number)
{
    return &kStyles[number >= 0 && number < STYLE_COUNT ? number : 0];
}

StyleSheet *STYLE_GetDefault()
{
    return g_defaultSheet;
}

StyleSheet *STYLE_MakeDefault()
{
    // Leaves g_defaultSheet null, so the failure returns below leave the program without a default
    // sheet. Pointers to the earlier sheet are dead from here on.
    STYLE_FreeDefault();
    // STYLE_InitDefault frees whatever the slots hold, so this block must arrive zeroed.
    StyleSheet *sheet = static_cast<StyleSheet *>(MEM_Alloc(sizeof(StyleSheet)));
    if (!sheet)
        return nullptr;
    // A sheet without its styles is never handed out.
    if (STYLE_InitDefault(sheet) < 0) {
        MEM_Free(sheet);
        return nullptr;
    }
    g_defaultSheet = sheet;
    return sheet;
}

void STYLE_FreeDefault()
{
    STYLE_Free(g_defaultSheet);
    g_defaultSheet = nullptr;
}

// ---- Font sizes, keys and descriptions --------------------------------------

int32_t FONT_PointSize(int sizeIndex, int32_t basePoints)
{
    if (sizeIndex < 1)
        sizeIndex = 1;
    if (sizeIndex > FONT_SIZE_COUNT)
        sizeIndex = FONT_SIZE_COUNT;
    if (basePoints <= 0)
        basePoints = FONT_DEFAULT_BASE;
    // The table is written for base 9, its first entry. With base 10, size index 3 gives 12 x 10/9
    // = 13.33, so 13 points.
    const float factor = static_cast<float>(basePoints) / static_cast<float>(kPointSizes[0]);
    return ScaleValue(kPointSizes[sizeIndex - 1], factor);
}

int FONT_EffectiveSize(int sizeIndex, uint8_t charFlags)
{
    // At base 9, normal text at index 3 is 12 points, while fixed-pitch text drops to index 2 and
    // gets 10.
    if (charFlags & STYLE_CHAR_FIXED)
        --sizeIndex;
    return sizeIndex < 1 ? 1 : sizeIndex;
}

const char *FONT_ChooseFace(uint8_t charFlags, const char *mainFace, const char *headerFace,
                            const char *monospaceFace)
{
    const char *face = mainFace;
    // Fixed pitch outranks the header face. FONT_PitchAndFamily tests in the same order, and the
    // two must agree or the family would not describe the chosen face.
    if (charFlags & STYLE_CHAR_FIXED)
        face = monospaceFace;
    else if (charFlags & STYLE_CHAR_HEADER)
        face = headerFace;
    return face ? face : "";
}

uint8_t FONT_PitchAndFamily(uint8_t charFlags)
{
    if (charFlags & STYLE_CHAR_FIXED)
        return FONT_FIXED_PITCH | FONT_FF_MODERN;
    if (charFlags & STYLE_CHAR_HEADER)
        return FONT_FF_SWISS;
    return FONT_FF_ROMAN;
}

int32_t FONT_PixelHeight(int32_t points, int32_t dpi)
{
    // MulDiv: the exact product, rounded half away from zero.
    const int64_t product = static_cast<int64_t>(points) * dpi;
    // Half of 72 with the product's sign, because integer division truncates toward zero. 14
    // points at 96 dpi: 1344 + 36 = 1380, and 1380 / 72 gives 19 for an exact 18.67.
    const int64_t half = product < 0 ? -36 : 36;
    int64_t result = (product + half) / 72;
    if (result > INT32_MAX)
        result = INT32_MAX;
    // Stops one short of INT32_MIN so that FONT_Describe can negate the result without overflow.
    if (result < -INT32_MAX)
        result = -INT32_MAX;
    return static_cast<int32_t>(result);
}

void FONT_Describe(FontLogical *logFont, const char *face, uint8_t charFlags, int32_t points,
                   int32_t dpi, int charset)
{
    if (!logFont)
        return;
    std::memset(logFont, 0, sizeof(*logFont));
    logFont->height = -FONT_PixelHeight(points, dpi);
    logFont->weight = (charFlags & STYLE_CHAR_BOLD) ? 700 : 400;
    logFont->italic = (charFlags & STYLE_CHAR_ITALIC) ? 1 : 0;
    logFont->underline = (charFlags & STYLE_CHAR_UNDERLINE) ? 1 : 0;
    logFont->strikeOut = (charFlags & STYLE_CHAR_STRIKE) ? 1 : 0;
    const char *name = ATOM_Name(charset);
    logFont->charSet = (name && std::strcmp(name, "x-sjis") == 0) ? 128 : 0;
    logFont->pitchAndFamily = FONT_PitchAndFamily(charFlags);
    // At most 31, so the text and its NUL fit faceName. The copy is skipped at 0 because face may
    // be null.
    const size_t n = FaceLength(face);
    if (n)
        std::memcpy(logFont->faceName, face, n);
    logFont->faceName[n] = '\0';
}

char *FONT_MakeKey(const char *face, uint8_t charFlags, int32_t points, int32_t dpi, int charset)
{
    const int faceLength = static_cast<int>(FaceLength(face));
    const char *name = ATOM_Name(charset);
    if (!name)
        name = "";
    const char *faceText = face ? face : "";
    const unsigned flags = charFlags;
    // This pass has no buffer and only measures, so the key is not cut. Format and arguments must
    // stay the same in both calls. A face "Sans" with flags 0x21, 24 points, 96 dpi and no charset
    // name gives "Sans,21,24,96,".
    const int length = std::snprintf(nullptr, 0, "%.*s,%x,%d,%d,%s", faceLength, faceText, flags,
                                     static_cast<int>(points), static_cast<int>(dpi), name);
    if (length < 0)
        return nullptr;
    char *key = static_cast<char *>(MEM_Alloc(static_cast<size_t>(length) + 1));
    if (!key)
        return nullptr;
    std::snprintf(key, static_cast<size_t>(length) + 1, "%.*s,%x,%d,%d,%s", faceLength, faceText,
                  flags, static_cast<int>(points), static_cast<int>(dpi), name);
    return key;
}
