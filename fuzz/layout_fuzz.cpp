// Parsing, building and incremental layout of any bytes through the
// program's text/html stream, with a stand-in measurer whose letters
// differ in width.
//
// Input: one byte of options (bit 0: the load stops early instead of
// ending; bit 1: a requested fragment "a"; bit 2: the view changes width
// while the page arrives), four bytes seeding the block sizes and widths,
// then the page.  The page is reformatted after every block; then it is
// reflowed at a few widths.  Every chain must be whole, every line must
// lie on it in order, and a complete page must be laid out as a one-shot
// layout at the same width would lay it out, after the blocks and after
// each reflow.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/htmlstream.h"
#include "html/layout.h"
#include "html/plaintext.h"
#include "html/sgml.h"
#include "html/style.h"
#include "html/textpool.h"
#include "tests/html/standin.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// ---- The stand-in measurer and window ---------------------------------------------------

StyleSheet g_sheet;

StandInOptions Options()
{
    StandInOptions options;
    options.bold = {4, 8, 17};
    options.leadingEighths = 1;
    options.narrowControls = true;
    options.url = "http://fuzz.example/dir/page.html";
    options.styleSheet = &g_sheet;
    options.tables = true;
    return options;
}

int Scroll(BrowserWindow *, int32_t)
{
    return 1;
}

uint32_t Next(uint32_t *seed)
{
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 16;
}

// ---- Checks ----------------------------------------------------------------------------

// The chain whole, and every valid line on it, in order, one after another.
void CheckLayout(const Document *d)
{
    Check(d->elementCount >= 0 && d->elementCount <= d->elementCapacity);
    std::string seen(static_cast<size_t>(d->elementCount), '\0');
    int32_t previous = -1, count = 0;
    for (int32_t e = d->elementCount > 0 ? 0 : -1; e >= 0; e = d->elements[e].next) {
        Check(e < d->elementCount && !seen[static_cast<size_t>(e)]);
        seen[static_cast<size_t>(e)] = 1;
        Check(d->elements[e].previous == previous);
        const Element &el = d->elements[e];
        if (el.type == ELEM_TEXT)
            Check(el.textOffset >= 0 && el.textLength >= 0 &&
                  static_cast<int64_t>(el.textOffset) + el.textLength <= d->pool.length);
        previous = e;
        ++count;
    }
    Check(d->elementCount == 0 || previous == d->lastElement);
    Check(d->lastValidLine < d->lineCount || d->lastValidLine == -1);
    int32_t expect = 0;
    for (int32_t l = 0; l <= d->lastValidLine; ++l) {
        const LineRecord &line = d->lines[l];
        Check(line.firstElement == expect);
        Check(line.top <= line.bottom);
        if (l > 0)
            Check(d->lines[l - 1].top <= line.top);
        int32_t e = line.firstElement, steps = 0;
        while (e != line.lastElement) {
            Check(e >= 0 && e < d->elementCount && ++steps <= count);
            e = d->elements[e].next;
        }
        expect = d->elements[line.lastElement].next;
    }
}

// The page's chain with boxes and its lines, to compare two layouts.
std::string Render(const Document *d)
{
    std::string out;
    for (int32_t e = d->elementCount > 0 ? 0 : -1; e >= 0; e = d->elements[e].next) {
        const Element &el = d->elements[e];
        out += std::to_string(el.type) + ' ' + std::to_string(el.box.left) + ',' +
               std::to_string(el.box.top) + ',' + std::to_string(el.box.right) + ',' +
               std::to_string(el.box.bottom) + ':';
        if (el.type == ELEM_TEXT)
            out.append(d->pool.data + el.textOffset, static_cast<size_t>(el.textLength));
        out += '\n';
    }
    for (int32_t l = 0; l <= d->lastValidLine; ++l)
        out += std::to_string(d->lines[l].top) + '-' + std::to_string(d->lines[l].bottom) + '\n';
    out += std::to_string(d->width) + 'x' + std::to_string(d->height);
    return out;
}

// Builds and lays out the page through the text/html stream, in seeded
// blocks with a reformat after each (incremental) or once at the end.
Document *Load(const char *bytes, int length, uint32_t seed, int options, bool incremental)
{
    HtmlBuilderHooks hooks = {};
    if (incremental)
        hooks.reformat = LAYOUT_Reformat;
    hooks.scrollToElement = Scroll;
    HTML_SetBuilderHooks(&hooks);
    g_standIn.document = nullptr;
    StructuredStream *stream = HTML_NewStream(STANDIN_Window(), nullptr, nullptr, 0, 0, nullptr);
    Stream *parser = stream ? SGML_New(STANDIN_Window(), DTD_Html(), stream, nullptr) : nullptr;
    Check(parser && g_standIn.document);
    Document *d = g_standIn.document;
    int at = 0;
    const int stop = (options & 1) ? static_cast<int>(Next(&seed) % (length + 1)) : length;
    while (at < stop) {
        int size = stop - at;
        const int limit = incremental ? static_cast<int>(Next(&seed) % 256) + 1 : size;
        if (size > limit)
            size = limit;
        SGML_PutBlock(parser, bytes + at, size);
        at += size;
        if (incremental && (options & 4) && Next(&seed) % 4 == 0) {
            g_standIn.viewWidth = static_cast<int32_t>(Next(&seed) % 1200);
            LAYOUT_Reformat(STANDIN_Window());
            CheckLayout(d);
        }
    }
    if (stop < length)
        SGML_Abort(parser, -1);
    else
        SGML_Free(parser);
    HTML_SetBuilderHooks(nullptr);
    LAYOUT_Reformat(STANDIN_Window());
    CheckLayout(d);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5 || size > (1u << 16))
        return 0;
    const int options = data[0];
    uint32_t seed = 1u | (static_cast<uint32_t>(data[1]) << 24) |
                    (static_cast<uint32_t>(data[2]) << 16) |
                    (static_cast<uint32_t>(data[3]) << 8) | data[4];
    const char *bytes = reinterpret_cast<const char *>(data + 5);
    const int length = static_cast<int>(size - 5);

    static bool ready = false;
    if (!ready) {
        Check(STYLE_InitDefault(&g_sheet) == 0);
        ready = true;
    }
    STANDIN_Install(Options());
    g_standIn.fragment = (options & 2) ? "a" : nullptr;

    g_standIn.viewWidth = static_cast<int32_t>(Next(&seed) % 1200);
    Document *d = Load(bytes, length, seed, options, true);
    // Laid out block by block at one width, a complete page is laid out as
    // in one go.
    if (!(options & 5)) {
        Document *once = Load(bytes, length, seed, options, false);
        Check(Render(once) == Render(d));
        TESTPAGE_FreeDocument(once);
    }
    // Reflowed at other widths, a complete page is laid out as a fresh one.
    for (int i = 0; i < 3; ++i) {
        g_standIn.viewWidth = static_cast<int32_t>(Next(&seed) % 1200);
        g_standIn.document = d;
        LAYOUT_Reformat(STANDIN_Window());
        CheckLayout(d);
        if (!(options & 1)) {
            Document *fresh = Load(bytes, length, seed, options, false);
            Check(Render(fresh) == Render(d));
            TESTPAGE_FreeDocument(fresh);
        }
    }
    // The page as plain text, and a selection between any two places of it
    // (offsets out of their runs included), stay inside the document.
    BUF_Free(DOC_DocumentText(d));
    if (d->elementCount > 0) {
        const int32_t count = d->elementCount;
        d->selectionStart = {static_cast<int32_t>(Next(&seed) % count),
                             static_cast<int32_t>(Next(&seed) % 300) - 20};
        d->selectionEnd = {static_cast<int32_t>(Next(&seed) % count),
                           static_cast<int32_t>(Next(&seed) % 300) - 20};
        BUF_Free(DOC_SelectionText(d));
    }
    TESTPAGE_FreeDocument(d);
    STANDIN_Uninstall();
    return 0;
}
