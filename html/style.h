// The style sheet (page metrics and the fourteen paragraph styles) and the
// program-wide font cache.
//
// One default sheet exists for the whole program; every document points to
// it, except a printing copy, which gets its own copy scaled to the
// printer's resolution.  Fonts are cached under a text key; a text element
// remembers its font's index in the cache.
//
// The sheet routines, the point-size table, the key text and the logical
// font description are pure (style.cpp).  The cache and everything that
// makes or measures fonts needs GDI (font_gdi.cpp, "Windows build" below).
// FontEntry keeps the font handle as a plain pointer and its metrics as
// plain integers, so layout code can read them without <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "html/textpool.h"

struct Document;
struct Element;

constexpr int STYLE_COUNT = 14;  // paragraph style slots 0 .. 13

// Style numbers.
constexpr int STYLE_NORMAL = 0;
constexpr int STYLE_H1 = 1;  // H1 .. H6 are 1 .. 6
constexpr int STYLE_H7 = 7;
constexpr int STYLE_LISTING = 8;
constexpr int STYLE_XMP = 9;
constexpr int STYLE_PLAINTEXT = 10;
constexpr int STYLE_PRE = 11;
constexpr int STYLE_ADDRESS = 12;
constexpr int STYLE_BLOCKQUOTE = 13;

// Character flags of a style or text run (the element's ELEM_CHAR_* plus
// the header face).
constexpr uint8_t STYLE_CHAR_BOLD = 0x1;
constexpr uint8_t STYLE_CHAR_ITALIC = 0x2;
constexpr uint8_t STYLE_CHAR_UNDERLINE = 0x4;
constexpr uint8_t STYLE_CHAR_FIXED = 0x8;
constexpr uint8_t STYLE_CHAR_STRIKE = 0x10;
constexpr uint8_t STYLE_CHAR_HEADER = 0x20;  // the "Header" face

constexpr int FONT_SIZE_COUNT = 13;        // size indexes 1 .. 13
constexpr int FONT_NORMAL_SIZE = 3;        // size index of normal text
constexpr int FONT_DEFAULT_BASE = 9;       // base points of the table as it stands
constexpr int STYLE_DEFAULT_TAB_WIDTH = 20;  // when the digits cannot be measured
constexpr size_t FONT_FACE_SIZE = 32;      // LOGFONT face: 31 characters and the NUL
constexpr int FONT_CACHE_MAX = 32767;      // indexes must fit the element's 16-bit field

struct TextStyle {
    int32_t wrap;         // 1: lines may break at spaces
    int32_t collapse;     // 1: white space collapses, BR on an empty line is ignored
    int32_t spaceBefore;  // blank lines when the style begins
    int32_t spaceAfter;   // blank lines when it ends
    int32_t indent;       // indent levels while in force
    uint8_t sizeIndex;    // font size index 1 .. 13
    uint8_t charFlags;    // STYLE_CHAR_*
};

// Pixels at `resolution` dots per inch (72 for the screen sheet).
struct StyleSheet {
    int32_t leftMargin;   // also the right margin
    int32_t topMargin;
    int32_t controlGap;   // after a text field, list or button
    int32_t lineHeight;   // one blank line
    int32_t indentStep;   // one indent level, one list-item step
    int32_t resolution;   // 72, or the printer's dots per inch
    int32_t tabWidth;     // width of "12345678" in the fixed-pitch font, at least 1
    TextStyle *styles[STYLE_COUNT];
};

// The logical font description, field for field the Win32 LOGFONTA.
struct FontLogical {
    int32_t height;       // negative: character height in pixels
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight;       // 400 or 700
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;      // 0, or 128 (Shift-JIS)
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    char faceName[FONT_FACE_SIZE];  // always terminated
};

// The screen text metrics of a font, field for field the Win32 TEXTMETRICA.
struct FontMetrics {
    int32_t height;
    int32_t ascent;
    int32_t descent;
    int32_t internalLeading;
    int32_t externalLeading;
    int32_t aveCharWidth;
    int32_t maxCharWidth;
    int32_t weight;
    int32_t overhang;
    int32_t digitizedAspectX;
    int32_t digitizedAspectY;
    uint8_t firstChar;
    uint8_t lastChar;
    uint8_t defaultChar;
    uint8_t breakChar;
    uint8_t italic;
    uint8_t underlined;
    uint8_t struckOut;
    uint8_t pitchAndFamily;
    uint8_t charSet;
};

// One cached font, owned by the cache.
// The advance of every byte value in a font, read once when the font is
// made, so that runs are measured without the graphics system.
struct FontAdvances {
    int32_t width[256];
    int32_t height;  // of every measured run
};

struct FontEntry {
    FontLogical logFont;
    void *handle;         // HFONT; never NULL once the entry is cached
    FontMetrics metrics;
    int32_t stock;        // 1: the handle is a stock font and is never deleted
    // What the font was made for (with the face, what its key holds), so a
    // remembered index can be checked cheaply before use.
    int32_t points;       // FONT_PointSize of the effective size index
    int32_t dpi;
    int32_t charset;      // atom
    uint8_t charFlags;
    // Owned; NULL where a table cannot give GDI's widths exactly (double-byte
    // character sets, kerning pairs, overhang): GDI measures then.
    FontAdvances *advances;
    // 0: measured on the screen; else the printer (FONT_OpenDevice) whose
    // context its metrics and widths were read on.
    uint32_t device;
    void *glyphKeeper;    // screen fonts: WIN_KeepGlyphs of the handle, or NULL
};

// ---- Text styles and sheets (pure) ------------------------------------------

// A zeroed style, or NULL when memory runs out.
TextStyle *STYLE_NewTextStyle();
void STYLE_FreeTextStyle(TextStyle *style);  // accepts NULL
// Frees the fourteen styles of the sheet and clears the slots.
void STYLE_FreeStyles(StyleSheet *sheet);
// Fills the sheet with the screen defaults (tab width 20 until measured)
// and fourteen fresh styles.  0, or -1 when memory runs out: the sheet then
// holds no styles (none is left half-made).  Styles already in the sheet
// are freed first.
int STYLE_InitDefault(StyleSheet *sheet);
// A new sheet with the same values and fresh copies of the styles; NULL
// when memory runs out (nothing is left allocated) or for NULL.
StyleSheet *STYLE_Copy(const StyleSheet *sheet);
// Frees the styles and the sheet (a printing copy's sheet); accepts NULL.
void STYLE_Free(StyleSheet *sheet);
// A copy of the sheet scaled for `dpi` dots per inch: the margins, control
// gap, line height, indent step and tab width times dpi/72 (a single-
// precision factor, the product truncated), resolution dpi, styles
// unchanged.  Tab width at least 1.  NULL when memory runs out, for NULL or
// for a dpi of 0 or less.
StyleSheet *STYLE_Scale(const StyleSheet *sheet, int32_t dpi);
// STYLE_Scale of the default sheet (NULL when there is none).
StyleSheet *STYLE_ScaleForPrinter(int32_t dpi);
// The style of a style number; numbers outside 0 .. 13 (and an empty slot)
// give slot 0.  NULL only for a NULL sheet or one without styles.
const TextStyle *STYLE_GetStyle(const StyleSheet *sheet, int number);

// The values a default sheet's style of that number is made with (numbers
// outside 0 .. 13 give slot 0); never NULL.  For code that must style text
// where no sheet exists.
const TextStyle *STYLE_DefaultStyle(int number);

// The program's default sheet: NULL before start-up made it, or when memory
// ran out then.
StyleSheet *STYLE_GetDefault();
// Allocates and fills the default sheet without measuring its tab width
// (STYLE_CreateDefault adds the measuring).  Replaces an earlier one.  The
// sheet, or NULL when memory runs out (there is then no default sheet).
StyleSheet *STYLE_MakeDefault();
// At exit: frees the default sheet and its styles.
void STYLE_FreeDefault();

// ---- Font sizes, keys and descriptions (pure) -------------------------------

// The point-size table entry of the size index (clamped to 1 .. 13) times
// base/9 (single precision), truncated.  A base of 0 or less counts as 9.
int32_t FONT_PointSize(int sizeIndex, int32_t basePoints);
// The size index a run uses: one lower for fixed-pitch text (at least 1).
int FONT_EffectiveSize(int sizeIndex, uint8_t charFlags);
// The face of the flags: the monospace face for fixed pitch, else the header
// face for STYLE_CHAR_HEADER, else the main face.  NULL faces give "".
const char *FONT_ChooseFace(uint8_t charFlags, const char *mainFace, const char *headerFace,
                            const char *monospaceFace);
// The Win32 pitch and family bits a font request carries.
constexpr uint8_t FONT_FIXED_PITCH = 0x01;  // FIXED_PITCH
constexpr uint8_t FONT_FF_ROMAN = 0x10;     // FF_ROMAN
constexpr uint8_t FONT_FF_SWISS = 0x20;     // FF_SWISS
constexpr uint8_t FONT_FF_MODERN = 0x30;    // FF_MODERN
// What the face of the flags is, so that where that face is missing the
// system picks one like it (a fixed-pitch one above all): fixed pitch and
// FF_MODERN for the monospace face, FF_SWISS for the header face, FF_ROMAN
// for the main face.
uint8_t FONT_PitchAndFamily(uint8_t charFlags);
// Character height in pixels: points x dpi / 72, rounded as MulDiv does.
int32_t FONT_PixelHeight(int32_t points, int32_t dpi);
// Fills the logical font: height -FONT_PixelHeight, weight 700 for bold
// else 400, italic, underline and strike-out from the flags, character set
// 128 when the charset atom is that of "x-sjis" else 0, the pitch and
// family of the face (FONT_PitchAndFamily), other fields 0, and the face cut
// to 31 characters.
void FONT_Describe(FontLogical *logFont, const char *face, uint8_t charFlags, int32_t points,
                   int32_t dpi, int charset);
// The cache key: the face cut as in the logical font, then ",%x,%d,%d,%s"
// of the flags, points, dpi and the charset atom's name ("" when it has
// none).  A heap text (MEM_Free), or NULL when memory runs out.  Any length.
char *FONT_MakeKey(const char *face, uint8_t charFlags, int32_t points, int32_t dpi,
                   int charset);

// ---- Windows build (font_gdi.cpp) -------------------------------------------

// At start-up: STYLE_MakeDefault, then STYLE_MeasureDigits on it.
// Returns the sheet, or NULL when memory ran out.
StyleSheet *STYLE_CreateDefault();
// Sets the sheet's tab width to the extent of "12345678" in the screen's
// fixed-pitch font; 20 when no fixed-pitch font can be made.
void STYLE_MeasureDigits(StyleSheet *sheet);

// The index of the cached font for {size index, character flags} at the
// base points, charset atom and dpi, making it when missing (faces from
// the "Fonts" preferences).  A font GDI cannot make is replaced by a stock
// font.  A negative index when memory runs out or the cache is full;
// nothing is then cached.
// A font for a printer (`device` from FONT_OpenDevice) is measured on its
// context and kept apart from the screen's fonts.
int FONT_Create(int sizeIndex, uint8_t charFlags, int32_t basePoints, int charset, int32_t dpi,
                uint32_t device = 0);
// Printing: fonts for a document whose `fontDevice` is the result are
// measured on the context (which must outlive FONT_CloseDevice).  0 when
// no more devices can be open at once.  Never the same number twice in a run.
uint32_t FONT_OpenDevice(void *dc);
// Deletes the fonts made for the device and forgets its context.
void FONT_CloseDevice(uint32_t device);
// Adds the entry under the key, creating the cache on first use.  The
// entry's index, or -1 (the entry stays the caller's) when memory runs out,
// the key is present or the cache is full.
int FONT_CacheAdd(const char *key, FontEntry *entry);
// The cached entry of an index; NULL outside the cache.
FontEntry *FONT_GetEntry(int index);
int FONT_CacheCount();  // 0 when there is no cache

// The font of an element.  Elements that are not text runs get the
// document's default font.  A text run's remembered index is used when it
// still names a font made for the run (same points, flags, dpi and
// charset); otherwise the font is found again - with underline for anchors
// when "Anchor Underline" is on - and the index stored in the element.
// Never NULL: when memory runs out a stock font entry outside the cache is
// returned.
FontEntry *FONT_GetElementFont(Document *document, Element *element);
// Normal text {3, 0} and fixed-pitch text {3, 8} of the document; with no
// document, the "Display_Text_Size" base, the default charset and the
// screen's dpi.  Never NULL, as above.
FontEntry *FONT_GetDefaultFont(const Document *document);
FontEntry *FONT_GetFixedFont(const Document *document);

// After the fonts preferences change, and at exit: nothing when there is no
// cache; else the default sheet's tab width is measured again, then every
// font is deleted and the cache freed.  Remembered indexes are checked
// before use, so no element reaches a dropped font; DOC_ApplyFontChange
// still resets them so that layout runs again.
void FONT_FreeAll();

// Gives the next screen font whose glyphs are not kept yet its keeper
// (WIN_KeepGlyphs): 1 when it did, 0 when none waits.  Run when the program
// is idle: a keeper costs the system a new context, a few round trips, which
// a load or the first paint of a page should not wait for.
int FONT_KeepNextGlyphs();

// The extent of the text in the device context's selected font from the
// font's ABC widths (codes 0 .. 255): the sum of A + B + C, widened by the
// overhang of a negative A of the first and a negative C of the last
// character.  *size gets the width and the plain extent's height,
// *leftOverhang the first character's negative A as a positive number (0
// when none).  Falls back to the plain extent when the widths cannot be
// read.  0, or -1 for a NULL context or output.
int FONT_MeasureTextAbc(void *dc, const char *text, int32_t count, TextSize *size,
                        int32_t *leftOverhang);
