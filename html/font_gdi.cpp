// The font cache and the routines that make and measure fonts with GDI.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/document.h"
#include "html/element.h"
#include "html/style.h"

namespace {

HashTable *g_fontCache = nullptr;

// Stock fonts handed out when no entry can be allocated, so callers always
// get a font to select: [0] proportional, [1] fixed pitch.
FontEntry g_fallback[2];
bool g_fallbackReady[2];

void CopyMetrics(FontMetrics *out, const TEXTMETRICA &tm)
{
    out->height = tm.tmHeight;
    out->ascent = tm.tmAscent;
    out->descent = tm.tmDescent;
    out->internalLeading = tm.tmInternalLeading;
    out->externalLeading = tm.tmExternalLeading;
    out->aveCharWidth = tm.tmAveCharWidth;
    out->maxCharWidth = tm.tmMaxCharWidth;
    out->weight = tm.tmWeight;
    out->overhang = tm.tmOverhang;
    out->digitizedAspectX = tm.tmDigitizedAspectX;
    out->digitizedAspectY = tm.tmDigitizedAspectY;
    out->firstChar = static_cast<uint8_t>(tm.tmFirstChar);
    out->lastChar = static_cast<uint8_t>(tm.tmLastChar);
    out->defaultChar = static_cast<uint8_t>(tm.tmDefaultChar);
    out->breakChar = static_cast<uint8_t>(tm.tmBreakChar);
    out->italic = tm.tmItalic;
    out->underlined = tm.tmUnderlined;
    out->struckOut = tm.tmStruckOut;
    out->pitchAndFamily = tm.tmPitchAndFamily;
    out->charSet = tm.tmCharSet;
}

// The printers whose contexts fonts are measured on.
struct Device {
    uint32_t id;
    HDC dc;
};
constexpr int kDevices = 4;
Device g_devices[kDevices];
uint32_t g_lastDevice;

// Screen fonts are measured on one memory context like the screen, kept
// until the fonts go: under Wine each screen context got and released
// costs a visible region and display checks (0.13 ms), twice a new font.
HDC g_screenMeasuring;

HDC ScreenMeasuringDC()
{
    if (!g_screenMeasuring)
        g_screenMeasuring = CreateCompatibleDC(nullptr);
    return g_screenMeasuring;
}

// The context a font is measured on: its printer's, or the screen's; NULL
// for a printer that is gone.
HDC MeasuringContext(uint32_t device)
{
    if (!device)
        return ScreenMeasuringDC();
    for (const Device &d : g_devices)
        if (d.id == device)
            return d.dc;
    return nullptr;
}

// Reads the metrics of the entry's font on the screen (or its printer).
// When no context can be had, the asked-for height stands in so that line
// heights stay positive.
void ReadMetrics(FontEntry *entry)
{
    std::memset(&entry->metrics, 0, sizeof(entry->metrics));
    HDC dc = MeasuringContext(entry->device);
    if (dc) {
        HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(entry->handle));
        TEXTMETRICA tm;
        const BOOL ok = GetTextMetricsA(dc, &tm);
        if (old)
            SelectObject(dc, old);
        if (ok) {
            CopyMetrics(&entry->metrics, tm);
            return;
        }
    }
    int32_t height = entry->logFont.height < 0 ? -entry->logFont.height : entry->logFont.height;
    if (height < 1)
        height = 1;
    entry->metrics.height = height;
    entry->metrics.ascent = height;
    entry->metrics.aveCharWidth = (height + 1) / 2;
    entry->metrics.maxCharWidth = height;
}

bool DoubleByte(int charSet)
{
    return charSet == SHIFTJIS_CHARSET || charSet == HANGUL_CHARSET || charSet == JOHAB_CHARSET
           || charSet == GB2312_CHARSET || charSet == CHINESEBIG5_CHARSET;
}

// Whether GDI's extents of the font's kerning pairs are the sums of their
// widths (GDI's extent calls do not kern; a driver that did would show it
// here).  Every pair stands in one string, so one call checks them all.
bool PairsUnkerned(HDC dc, const INT *widths)
{
    const DWORD count = GetKerningPairsA(dc, 0, nullptr);
    if (count == 0)
        return true;
    if (count > 65536)
        return false;
    auto *pairs = static_cast<KERNINGPAIR *>(MEM_Calloc(count, sizeof(KERNINGPAIR)));
    auto *text = static_cast<char *>(MEM_Alloc(size_t{count} * 2));
    auto *extents = static_cast<INT *>(MEM_Calloc(size_t{count} * 2, sizeof(INT)));
    bool unkerned = pairs && text && extents && GetKerningPairsA(dc, count, pairs) == count;
    int length = 0;
    for (DWORD i = 0; unkerned && i < count; ++i) {
        if (pairs[i].iKernAmount == 0 || pairs[i].wFirst > 255 || pairs[i].wSecond > 255)
            continue;
        text[length++] = static_cast<char>(pairs[i].wFirst);
        text[length++] = static_cast<char>(pairs[i].wSecond);
    }
    SIZE whole = {};
    if (unkerned && length > 0)
        unkerned = GetTextExtentExPointA(dc, text, length, 0, nullptr, extents, &whole) != 0;
    for (int i = 0, sum = 0; unkerned && i < length; ++i) {
        sum += widths[static_cast<unsigned char>(text[i])];
        unkerned = extents[i] == sum;
    }
    MEM_Free(extents);
    MEM_Free(text);
    MEM_Free(pairs);
    return unkerned;
}

// The entry's table of advances, when one gives exactly the widths GDI
// measures: checked against GDI's own partial extents of every byte value
// and of every kerning pair.
void ReadAdvances(FontEntry *entry)
{
    MEM_Free(entry->advances);
    entry->advances = nullptr;
    if (entry->metrics.overhang != 0 || DoubleByte(entry->metrics.charSet))
        return;
    HDC dc = MeasuringContext(entry->device);
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(entry->handle));
    auto *table = static_cast<FontAdvances *>(MEM_Alloc(sizeof(FontAdvances)));
    INT widths[256];
    char all[256];
    INT extents[256];
    SIZE whole = {};
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    bool exact = table && GetCharWidth32A(dc, 0, 255, widths)
                 && GetTextExtentExPointA(dc, all, 256, 0, nullptr, extents, &whole);
    for (int i = 0, sum = 0; exact && i < 256; ++i) {
        sum += widths[i];
        exact = widths[i] >= 0 && extents[i] == sum;
        table->width[i] = widths[i];
    }
    exact = exact && PairsUnkerned(dc, widths);
    if (old)
        SelectObject(dc, old);
    if (!exact) {
        MEM_Free(table);
        return;
    }
    table->height = whole.cy;
    entry->advances = table;
}

void UseStockFont(FontEntry *entry, bool fixed)
{
    HGDIOBJ stock = GetStockObject(fixed ? ANSI_FIXED_FONT : ANSI_VAR_FONT);
    if (!stock)
        stock = GetStockObject(SYSTEM_FONT);
    entry->handle = stock;
    entry->stock = 1;
}

// Screen fonts whose glyphs are kept, each by a context of its own.  A page
// uses a few dozen fonts; past this many the rest are only slower to draw, and
// the contexts stay far from the system's limit on a process's objects.
constexpr int kMaxKeptFonts = 64;
int g_keptFonts = 0;
bool g_keepPending = false;  // a screen font may be waiting for its keeper

// Frees the entry, its font and what keeps the font's glyphs.
void FreeEntry(FontEntry *entry)
{
    if (entry->glyphKeeper) {
        WIN_ReleaseGlyphs(entry->glyphKeeper);
        --g_keptFonts;
    }
    if (entry->handle && !entry->stock)
        DeleteObject(static_cast<HFONT>(entry->handle));
    MEM_Free(entry->advances);
    MEM_Free(entry);
}

// Makes the handle from the logical font, a stock font when GDI refuses.
void Realize(FontEntry *entry)
{
    LOGFONTA lf;
    std::memset(&lf, 0, sizeof(lf));
    const FontLogical &f = entry->logFont;
    lf.lfHeight = f.height;
    lf.lfWidth = f.width;
    lf.lfEscapement = f.escapement;
    lf.lfOrientation = f.orientation;
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic;
    lf.lfUnderline = f.underline;
    lf.lfStrikeOut = f.strikeOut;
    lf.lfCharSet = f.charSet;
    lf.lfOutPrecision = f.outPrecision;
    lf.lfClipPrecision = f.clipPrecision;
    lf.lfQuality = f.quality;
    lf.lfPitchAndFamily = f.pitchAndFamily;
    static_assert(sizeof(lf.lfFaceName) == FONT_FACE_SIZE, "face field size");
    static_assert(FONT_FIXED_PITCH == FIXED_PITCH && FONT_FF_MODERN == FF_MODERN &&
                      FONT_FF_SWISS == FF_SWISS && FONT_FF_ROMAN == FF_ROMAN,
                  "pitch and family bits");
    std::memcpy(lf.lfFaceName, f.faceName, sizeof(lf.lfFaceName));
    lf.lfFaceName[sizeof(lf.lfFaceName) - 1] = '\0';

    HFONT font = CreateFontIndirectA(&lf);
    if (font) {
        entry->handle = font;
        entry->stock = 0;
        if (!entry->device)
            g_keepPending = true;
    } else {
        UseStockFont(entry, (entry->charFlags & STYLE_CHAR_FIXED) != 0);
    }
    ReadMetrics(entry);
    ReadAdvances(entry);
}

FontEntry *Fallback(bool fixed)
{
    const int i = fixed ? 1 : 0;
    if (!g_fallbackReady[i]) {
        FontEntry *entry = &g_fallback[i];
        std::memset(entry, 0, sizeof(*entry));
        entry->charFlags = fixed ? STYLE_CHAR_FIXED : 0;
        entry->logFont.height = -12;
        UseStockFont(entry, fixed);
        ReadMetrics(entry);
        g_fallbackReady[i] = true;
    }
    return &g_fallback[i];
}

bool IsFallback(const FontEntry *entry)
{
    return entry == &g_fallback[0] || entry == &g_fallback[1];
}

int32_t ScreenDpi()
{
    HDC dc = GetDC(nullptr);
    if (!dc)
        return 96;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

// The three font inputs of a document, the screen defaults standing in for
// missing ones.
struct FontInputs {
    int32_t basePoints;
    int32_t dpi;
    int charset;
    uint32_t device;
};

FontInputs InputsOf(const Document *document)
{
    FontInputs in;
    in.basePoints = document && document->textSize ? document->textSize
                                                   : PREF_FontPointSize(g_prefs.displayTextSize);
    in.dpi = document && document->pixelsPerInch > 0 ? document->pixelsPerInch : ScreenDpi();
    in.charset = document ? document->charset : DOC_DefaultCharset();
    in.device = document ? document->fontDevice : 0;
    return in;
}

// Whether the cached entry is the font these inputs ask for.
bool Names(const FontEntry *entry, int32_t points, uint8_t charFlags, int32_t dpi, int charset,
           uint32_t device)
{
    return entry && entry->points == points && entry->charFlags == charFlags && entry->dpi == dpi
           && entry->charset == charset && entry->device == device;
}

// The fonts asked for last, by their inputs: the builder asks for the font of
// every run it makes, and a cache key costs two formatted prints and a copy.
struct Asked {
    int sizeIndex, charset, index;
    uint8_t charFlags;
    int32_t basePoints, dpi;
    uint32_t device;
};
constexpr int kAskedSlots = 64;
Asked g_asked[kAskedSlots];

Asked &AskedSlot(int sizeIndex, uint8_t charFlags, int32_t basePoints)
{
    const unsigned hash = static_cast<unsigned>(sizeIndex) * 31u + charFlags * 7u + static_cast<unsigned>(basePoints);
    return g_asked[hash % kAskedSlots];
}

void ForgetAsked()
{
    for (Asked &a : g_asked)
        a.index = -1;
}

FontEntry *FontFor(const Document *document, uint8_t charFlags)
{
    const FontInputs in = InputsOf(document);
    FontEntry *entry =
        FONT_GetEntry(FONT_Create(FONT_NORMAL_SIZE, charFlags, in.basePoints, in.charset, in.dpi, in.device));
    return entry ? entry : Fallback((charFlags & STYLE_CHAR_FIXED) != 0);
}

// A font of the cache, made and added when its key is new.
int MakeFont(const char *face, uint8_t charFlags, int32_t points, int charset, int32_t dpi,
               uint32_t device)
{
    char *key = FONT_MakeKey(face, charFlags, points, dpi, charset);
    if (key && device) {
        // A printer's fonts never stand in for the screen's, nor for another printer's.
        const size_t length = std::strlen(key) + 16;
        char *deviceKey = static_cast<char *>(MEM_Alloc(length));
        if (deviceKey)
            std::snprintf(deviceKey, length, "%s@%lu", key, static_cast<unsigned long>(device));
        MEM_Free(key);
        key = deviceKey;
    }
    if (!key)
        return -1;
    int index = g_fontCache ? HASH_Find(g_fontCache, key, nullptr, nullptr) : -1;
    if (index >= 0) {
        MEM_Free(key);
        return index;
    }
    auto *entry = static_cast<FontEntry *>(MEM_Alloc(sizeof(FontEntry)));
    if (!entry) {
        MEM_Free(key);
        return -1;
    }
    FONT_Describe(&entry->logFont, face, charFlags, points, dpi, charset);
    entry->points = points;
    entry->dpi = dpi;
    entry->charset = charset;
    entry->charFlags = charFlags;
    entry->device = device;
    Realize(entry);
    index = FONT_CacheAdd(key, entry);
    MEM_Free(key);
    if (index < 0) {
        FreeEntry(entry);
        return -1;
    }
    return index;
}

}  // namespace

// ---- The cache --------------------------------------------------------------

int FONT_CacheAdd(const char *key, FontEntry *entry)
{
    if (!key || !entry)
        return -1;
    if (!g_fontCache) {
        g_fontCache = HASH_Create();
        if (!g_fontCache)
            return -1;
    }
    if (HASH_Count(g_fontCache) >= FONT_CACHE_MAX)
        return -1;
    return HASH_AddEntry(g_fontCache, key, nullptr, entry);
}

FontEntry *FONT_GetEntry(int index)
{
    void *data = nullptr;
    if (!g_fontCache || HASH_GetEntry(g_fontCache, index, nullptr, nullptr, &data) < 0)
        return nullptr;
    return static_cast<FontEntry *>(data);
}

int FONT_CacheCount()
{
    return HASH_Count(g_fontCache);
}

int FONT_Create(int sizeIndex, uint8_t charFlags, int32_t basePoints, int charset, int32_t dpi,
                uint32_t device)
{
    const int32_t points = FONT_PointSize(FONT_EffectiveSize(sizeIndex, charFlags), basePoints);
    const char *face =
        FONT_ChooseFace(charFlags, g_prefs.fontMain, g_prefs.fontHeader, g_prefs.fontMonospace);
    // The same inputs as a recent call, with the face the settings name now.
    Asked &asked = AskedSlot(sizeIndex, charFlags, basePoints);
    if (asked.index >= 0 && asked.sizeIndex == sizeIndex && asked.charFlags == charFlags
        && asked.basePoints == basePoints && asked.charset == charset && asked.dpi == dpi
        && asked.device == device) {
        const FontEntry *entry = FONT_GetEntry(asked.index);
        if (Names(entry, points, charFlags, dpi, charset, device)
            && std::strncmp(entry->logFont.faceName, face ? face : "", FONT_FACE_SIZE - 1) == 0)
            return asked.index;
    }
    const int index = MakeFont(face, charFlags, points, charset, dpi, device);
    if (index >= 0)
        asked = Asked{sizeIndex, charset, index, charFlags, basePoints, dpi, device};
    return index;
}

FontEntry *FONT_GetElementFont(Document *document, Element *element)
{
    if (!element || element->type != ELEM_TEXT)
        return FONT_GetDefaultFont(document);
    uint8_t flags = element->charFlags;
    if ((element->flags & ELEM_FLAG_ANCHOR) && g_prefs.anchorUnderline)
        flags |= STYLE_CHAR_UNDERLINE;
    const FontInputs in = InputsOf(document);
    const int32_t points =
        FONT_PointSize(FONT_EffectiveSize(element->fontSize, flags), in.basePoints);

    // A remembered index may come from a cache dropped since, or from the
    // screen document a printing copy was made from: use it only when it
    // still names the font this run asks for.
    FontEntry *entry = FONT_GetEntry(element->fontIndex);
    if (Names(entry, points, flags, in.dpi, in.charset, in.device))
        return entry;

    const int index =
        FONT_Create(element->fontSize, flags, in.basePoints, in.charset, in.dpi, in.device);
    entry = FONT_GetEntry(index);
    if (!entry) {
        element->fontIndex = ELEM_NO_FONT;
        return Fallback((flags & STYLE_CHAR_FIXED) != 0);
    }
    element->fontIndex = static_cast<int16_t>(index);
    return entry;
}

FontEntry *FONT_GetDefaultFont(const Document *document)
{
    return FontFor(document, 0);
}

FontEntry *FONT_GetFixedFont(const Document *document)
{
    return FontFor(document, STYLE_CHAR_FIXED);
}

uint32_t FONT_OpenDevice(void *dc)
{
    if (!dc)
        return 0;
    for (Device &d : g_devices) {
        if (d.id == 0) {
            if (++g_lastDevice == 0)
                ++g_lastDevice;
            d.id = g_lastDevice;
            d.dc = static_cast<HDC>(dc);
            return d.id;
        }
    }
    return 0;
}

void FONT_CloseDevice(uint32_t device)
{
    if (!device)
        return;
    for (Device &d : g_devices)
        if (d.id == device)
            d = Device{};
    // Later entries move down one index at each deletion; remembered
    // indexes are checked before use, so none reaches a wrong font.
    for (int i = FONT_CacheCount() - 1; i >= 0; --i) {
        FontEntry *entry = FONT_GetEntry(i);
        if (!entry || entry->device != device)
            continue;
        HASH_Delete(g_fontCache, i);
        FreeEntry(entry);
    }
}

int FONT_KeepNextGlyphs()
{
    if (!g_keepPending || !g_fontCache)
        return 0;
    if (g_keptFonts < kMaxKeptFonts) {
        const int count = HASH_Count(g_fontCache);
        for (int i = 0; i < count; ++i) {
            FontEntry *entry = FONT_GetEntry(i);
            if (!entry || entry->device || entry->stock || entry->glyphKeeper || !entry->handle)
                continue;
            entry->glyphKeeper = WIN_KeepGlyphs(static_cast<HFONT>(entry->handle));
            if (!entry->glyphKeeper)
                break;  // the system is short of contexts: try no more
            ++g_keptFonts;
            return 1;
        }
    }
    g_keepPending = false;
    return 0;
}

void FONT_FreeAll()
{
    ForgetAsked();
    if (!g_fontCache)
        return;
    // Measured before the fonts go, so a changed Monospace face or text
    // size gives the new tab width.
    STYLE_MeasureDigits(STYLE_GetDefault());
    const int count = HASH_Count(g_fontCache);
    for (int i = 0; i < count; ++i) {
        FontEntry *entry = FONT_GetEntry(i);
        if (entry)
            FreeEntry(entry);
    }
    HASH_Destroy(g_fontCache);
    g_fontCache = nullptr;
    if (g_screenMeasuring)
        DeleteDC(g_screenMeasuring);
    g_screenMeasuring = nullptr;
}

// ---- The default sheet ------------------------------------------------------

StyleSheet *STYLE_CreateDefault()
{
    StyleSheet *sheet = STYLE_MakeDefault();
    if (sheet)
        STYLE_MeasureDigits(sheet);
    return sheet;
}

void STYLE_MeasureDigits(StyleSheet *sheet)
{
    if (!sheet)
        return;
    sheet->tabWidth = STYLE_DEFAULT_TAB_WIDTH;
    FontEntry *font = FONT_GetFixedFont(nullptr);
    if (IsFallback(font))
        return;
    HDC dc = ScreenMeasuringDC();
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(font->handle));
    SIZE extent;
    if (GetTextExtentPoint32A(dc, "12345678", 8, &extent) && extent.cx > 0)
        sheet->tabWidth = extent.cx;
    if (old)
        SelectObject(dc, old);
}

// ---- The ABC-width measure --------------------------------------------------

int FONT_MeasureTextAbc(void *dc, const char *text, int32_t count, TextSize *size,
                        int32_t *leftOverhang)
{
    if (!dc || !size || !leftOverhang)
        return -1;
    HDC hdc = static_cast<HDC>(dc);
    size->cx = 0;
    size->cy = 0;
    *leftOverhang = 0;
    if (!text || count < 0)
        count = 0;

    SIZE plain = {0, 0};
    if (!GetTextExtentPoint32A(hdc, text ? text : "", count, &plain)) {
        plain.cx = 0;
        plain.cy = 0;
    }
    if (count == 0 || plain.cy == 0) {
        TEXTMETRICA tm;
        if (plain.cy == 0 && GetTextMetricsA(hdc, &tm))
            plain.cy = tm.tmHeight;
    }
    size->cy = plain.cy;

    ABC widths[256];
    if (count == 0 || !GetCharABCWidthsA(hdc, 0, 255, widths)) {
        size->cx = plain.cx;
        return 0;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ABC &w = widths[bytes[i]];
        total += static_cast<int64_t>(w.abcA) + w.abcB + w.abcC;
    }
    const ABC &first = widths[bytes[0]];
    const ABC &last = widths[bytes[count - 1]];
    if (first.abcA < 0) {
        total -= first.abcA;
        *leftOverhang = -first.abcA;
    }
    if (last.abcC < 0)
        total -= last.abcC;
    if (total > INT32_MAX)
        total = INT32_MAX;
    if (total < 0)
        total = 0;
    size->cx = static_cast<int32_t>(total);
    return 0;
}
