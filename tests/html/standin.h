// Layout without a screen: a stand-in text measurer whose letters differ in
// width (i, l, blank and full stop narrow, the rest wide), four faces chosen
// by an element's style, a window of its own whose current document the
// layout hooks hand out, and a builder for the program's text/html stream
// that makes plain documents for that window.  Shared by the layout tests,
// fuzz targets and benchmarks; header only, so that each of them needs
// nothing but the html module.
//
//     STANDIN_Install({.bold = {4, 8, 20}});   // measurer, layout and stream hooks
//     Stream *parser = HTML_Present(STANDIN_Window(), nullptr, nullptr, 0, 0, nullptr);
//     ... SGML_PutBlock(parser, ...); SGML_Free(parser);
//     ... g_standIn.document, laid out by LAYOUT_Reformat(STANDIN_Window()) ...
//     TESTPAGE_FreeDocument(g_standIn.document);
//     STANDIN_Uninstall();
#pragma once

#include <cstdint>

#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/htmlstream.h"
#include "html/layout.h"
#include "html/textpool.h"
#include "tests/html/testpage.h"

// A face's narrow and wide advances and its height.
struct StandInShape {
    int32_t narrow, wide, height;
};

struct StandInOptions {
    StandInShape normal = {3, 7, 16};
    StandInShape bold = {4, 8, 16};
    StandInShape fixed = {7, 7, 14};
    StandInShape heading = {6, 14, 30};
    int32_t leadingEighths = 0;  // external leading in eighths of the height; 0: one pixel
    bool narrowControls = false;  // control characters are narrow too
    bool boldOverFixed = false;   // bold in fixed pitch takes the bold face
    int32_t viewWidth = 500, viewHeight = 400;
    bool tables = false;          // tables laid out as tables (the table hook)
    // Of the documents the stream's builder makes.
    const char *url = "http://example.org/page.html";
    StyleSheet *styleSheet = nullptr;
};

struct StandInFace {
    FontEntry entry;  // first, so a FontEntry pointer is the face's
    int32_t widths[256];
};

struct StandInLayout {
    StandInFace normal, bold, fixed, heading;
    bool boldOverFixed = false;
    int32_t viewWidth = 500, viewHeight = 400;
    const char *url = nullptr;
    StyleSheet *styleSheet = nullptr;
    const char *fragment = nullptr;  // the requested fragment of the next load
    Document *document = nullptr;    // the window's current document
    long bytesMeasured = 0;          // bytes handed to the measuring routines
};

inline StandInLayout g_standIn;

namespace standin_detail {

inline int g_windowToken;

inline void MakeFace(StandInFace *face, StandInShape shape, const StandInOptions &options)
{
    face->entry = FontEntry{};
    face->entry.metrics.height = shape.height;
    face->entry.metrics.ascent = shape.height * 3 / 4;
    face->entry.metrics.descent = shape.height - shape.height * 3 / 4;
    face->entry.metrics.externalLeading =
        options.leadingEighths ? shape.height * options.leadingEighths / 8 : 1;
    face->entry.metrics.aveCharWidth = (shape.narrow + shape.wide) / 2;
    for (int c = 0; c < 256; ++c)
        face->widths[c] = (c == 'i' || c == 'l' || c == ' ' || c == '.'
                           || (options.narrowControls && c < 0x20))
            ? shape.narrow
            : shape.wide;
}

inline const StandInFace *FaceOf(const FontEntry *font)
{
    return font ? reinterpret_cast<const StandInFace *>(font) : &g_standIn.normal;
}

inline int32_t Sum(const FontEntry *font, const char *text, int32_t count)
{
    g_standIn.bytesMeasured += count;
    const StandInFace *face = FaceOf(font);
    int32_t width = 0;
    for (int32_t i = 0; i < count; ++i)
        width += face->widths[static_cast<unsigned char>(text[i])];
    return width;
}

inline void TakeLeading(FontEntry *font, LineState *state)
{
    if (font && state && state->leading == -1)
        state->leading = font->metrics.externalLeading;
}

inline int Measure(FontEntry *font, LineState *state, const char *text, int32_t count,
                   TextSize *size)
{
    TakeLeading(font, state);
    size->cx = Sum(font, text, count);
    size->cy = font ? font->metrics.height : 16;
    return 0;
}

inline int Width(FontEntry *font, void *, const char *text, int32_t count)
{
    return Sum(font, text, count);
}

inline int32_t Fit(FontEntry *font, LineState *state, const char *text, int32_t count,
                   int32_t maxWidth, TextSize *size)
{
    TakeLeading(font, state);
    const StandInFace *face = FaceOf(font);
    int32_t width = 0, n = 0;
    for (; n < count; ++n) {
        const int32_t w = face->widths[static_cast<unsigned char>(text[n])];
        if (width + w > maxWidth)
            break;
        width += w;
    }
    g_standIn.bytesMeasured += n < count ? n + 1 : n;
    size->cx = width;
    size->cy = font ? font->metrics.height : 16;
    return n;
}

inline FontEntry *ElementFont(Document *, Element *element)
{
    const bool bold = element->charFlags & ELEM_CHAR_BOLD;
    if (element->style >= 1 && element->style <= 6)
        return &g_standIn.heading.entry;
    if (bold && g_standIn.boldOverFixed)
        return &g_standIn.bold.entry;
    if ((element->style >= 8 && element->style <= 11) || (element->charFlags & ELEM_CHAR_FIXED))
        return &g_standIn.fixed.entry;
    if (bold)
        return &g_standIn.bold.entry;
    return &g_standIn.normal.entry;
}

inline FontEntry *DefaultFont(const Document *)
{
    return &g_standIn.normal.entry;
}

inline HtmlBuilder *CreateBuilder(BrowserWindow *window, Request *, StructuredStream *,
                                  ByteBuffer *source)
{
    Document *d = DOC_New(g_standIn.url);
    HtmlBuilder *b = d ? HTML_NewBuilder(window, 0, g_standIn.fragment) : nullptr;
    if (!b) {
        TESTPAGE_FreeDocument(d);
        return nullptr;
    }
    d->source = source;
    d->styleSheet = g_standIn.styleSheet;
    HTML_BuilderSetDocument(b, d);
    g_standIn.document = d;
    return b;
}

}  // namespace standin_detail

// The stand-in's window (a token; layout only hands it to the hooks).
inline BrowserWindow *STANDIN_Window()
{
    return reinterpret_cast<BrowserWindow *>(&standin_detail::g_windowToken);
}

// Sets the stand-in's faces and view and installs its measurer, its layout
// and view hooks and its builder for the text/html stream.
inline void STANDIN_Install(const StandInOptions &options)
{
    using namespace standin_detail;
    g_standIn = StandInLayout{};
    MakeFace(&g_standIn.normal, options.normal, options);
    MakeFace(&g_standIn.bold, options.bold, options);
    MakeFace(&g_standIn.fixed, options.fixed, options);
    MakeFace(&g_standIn.heading, options.heading, options);
    g_standIn.boldOverFixed = options.boldOverFixed;
    g_standIn.viewWidth = options.viewWidth;
    g_standIn.viewHeight = options.viewHeight;
    g_standIn.url = options.url;
    g_standIn.styleSheet = options.styleSheet;

    static TextDeviceRoutines device = {nullptr, Measure, Width, Fit};
    TEXT_SetDeviceRoutines(&device);
    LayoutHooks hooks = {};
    hooks.windowDocument = [](BrowserWindow *w) {
        return w == STANDIN_Window() ? g_standIn.document : nullptr;
    };
    hooks.elementFont = ElementFont;
    hooks.defaultFont = DefaultFont;
    if (options.tables)
        hooks.tableElement = LAYOUT_TableElement;
    LAYOUT_SetHooks(&hooks);
    LayoutViewHooks view = {};
    view.getViewRect = [](BrowserWindow *, DocRect *r) {
        *r = DocRect{0, 0, g_standIn.viewWidth, g_standIn.viewHeight};
        return 1;
    };
    LAYOUT_SetViewHooks(&view);
    HtmlStreamHooks stream = {};
    stream.createBuilder = CreateBuilder;
    HTML_SetStreamHooks(&stream);
}

inline void STANDIN_Uninstall()
{
    g_standIn.document = nullptr;
    HTML_SetStreamHooks(nullptr);
    LAYOUT_SetHooks(nullptr);
    LAYOUT_SetViewHooks(nullptr);
    TEXT_SetDeviceRoutines(nullptr);
}
