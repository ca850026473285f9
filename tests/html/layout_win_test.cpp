// Layout on real GDI fonts.  Checks relations (wider text wraps sooner, a
// bigger heading makes a taller line), not pixel values, so the faces Wine
// substitutes do not matter.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/layout.h"
#include "html/sgml.h"
#include "html/style.h"
#include "html/textpool.h"
#include "tests/html/gdilayout.h"
#include "tests/html/testpage.h"

namespace {

// Each test gets the GDI text routines, a default style sheet and a screen device context. The
// documents that Build makes belong to the fixture: tests borrow the pointers and must not free
// them, and TearDown destroys them before the earlier routines are put back.
class LayoutGdiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PREF_SetDefaults();
        // The routines are copied by value before the GDI ones go in. In the other order the copy
        // would hold the GDI set, and TearDown would restore nothing.
        saved = *TEXT_GetDeviceRoutines();
        LAYOUT_InstallGdi();
        sheet = STYLE_CreateDefault();
        ASSERT_NE(nullptr, sheet);
        dc = GetDC(nullptr);
        ASSERT_NE(nullptr, dc);
    }

    void TearDown() override
    {
        // DOC_Destroy does not free the Document block itself, so MEM_Free follows it.
        for (Document *d : documents) {
            DOC_Destroy(nullptr, d);
            MEM_Free(d);
        }
        // TearDown also runs after a failed ASSERT in SetUp, when dc may still be null.
        if (dc)
            ReleaseDC(nullptr, dc);
        GDILAYOUT_Remove(&saved);
    }

    // The page parsed and built into a new document (no layout yet).
    Document *Build(const char *page)
    {
        // Empty hooks keep callbacks set by another test out of the build.
        HtmlBuilderHooks none = {};
        HTML_SetBuilderHooks(&none);
        Document *d = TESTPAGE_Build(page, std::strlen(page),
                                     {.url = "file:///t.htm", .styleSheet = sheet});
        EXPECT_NE(d, nullptr);
        if (!d)
            return nullptr;
        // Size and resolution are fixed so that line breaks do not follow the screen settings of
        // the machine.
        d->textSize = 9;
        d->pixelsPerInch = 96;
        d->charset = DOC_DefaultCharset();
        documents.push_back(d);
        return d;
    }

    Document *Print(const char *page, int32_t width)
    {
        Document *d = Build(page);
        DocRect rect = {0, 0, width, 2000};
        LAYOUT_FormatInRect(d, &rect);
        return d;
    }

    // The first text run of the chain whose text starts with `prefix`.
    int32_t Find(const Document *d, const char *prefix)
    {
        // Elements are chained by index and a negative next ends the chain. Only the length of the
        // prefix is compared, so "Fir" would also find "First"; -1 means no run matched.
        for (int32_t e = 0; e >= 0; e = d->elements[e].next) {
            const Element &el = d->elements[e];
            if (el.type == ELEM_TEXT &&
                std::strncmp(d->pool.data + el.textOffset, prefix, std::strlen(prefix)) == 0)
                return e;
        }
        return -1;
    }

    TextDeviceRoutines saved = {};
    StyleSheet *sheet = nullptr;
    HDC dc = nullptr;
    std::vector<Document *> documents;
};

TEST_F(LayoutGdiTest, MeasureTextOfNothingIsEmptyAndLongerTextIsWider)
{
    // Starting from 5,5 shows that the zeros below were written by the call.
    TextSize size = {5, 5};
    EXPECT_EQ(0, LAYOUT_MeasureText(nullptr, "abc", 0, &size));  // no system call with no context
    EXPECT_EQ(0, size.cx);
    EXPECT_EQ(0, size.cy);
    TextSize short_ = {}, long_ = {};
    EXPECT_EQ(0, LAYOUT_MeasureText(dc, "abc", 3, &short_));
    EXPECT_EQ(0, LAYOUT_MeasureText(dc, "abcabc", 6, &long_));
    EXPECT_GT(short_.cx, 0);
    EXPECT_GT(long_.cx, short_.cx);
    EXPECT_EQ(short_.cy, long_.cy);
}

TEST_F(LayoutGdiTest, FitSlotAgreesWithMeasuringPrefixes)
{
    Document *d = Build("<p>x");
    const char *text = "Measured once per line, however long the run may be.";
    const int32_t count = static_cast<int32_t>(std::strlen(text));
    // Append puts the text at the end of the pool, so the length before the call is the offset of
    // its first character.
    const int32_t offset = d->pool.length;
    d->pool.ops->append(&d->pool, text, count);
    LineState state = {};
    state.dc = dc;
    state.leading = -1;
    FontEntry *font = FONT_GetDefaultFont(d);
    ASSERT_NE(nullptr, font);
    // The limits run from no room at all (-1 and 0) to 100000, which is meant to hold the whole
    // text.
    for (int32_t max : {-1, 0, 10, 60, 150, 100000}) {
        TextSize size = {};
        const int32_t fits = d->pool.ops->fit(&d->pool, font, &state, offset, count, max, &size);
        ASSERT_GE(fits, 0);
        ASSERT_LE(fits, count);
        TextSize prefix = {}, more = {};
        // Reset after fit, so that the check behind the loop sees a leading written by measure.
        state.leading = -1;
        d->pool.ops->measure(&d->pool, font, &state, offset, fits, &prefix);
        EXPECT_EQ(prefix.cx, size.cx) << max;
        EXPECT_LE(size.cx, max < 0 ? 0 : max) << max;
        // One more character must overflow, which proves that fit returned the longest prefix: at
        // a limit of 60, fits characters take at most 60 pixels and fits + 1 take more.
        if (fits < count) {
            d->pool.ops->measure(&d->pool, font, &state, offset, fits + 1, &more);
            EXPECT_GT(more.cx, max) << max;
        }
        EXPECT_GT(size.cy, 0) << max;
    }
    EXPECT_EQ(font->metrics.externalLeading, state.leading);
}

TEST_F(LayoutGdiTest, WiderTextWrapsSooner)
{
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "word ";
    const std::string normal = "<p>" + words;
    const std::string big = "<p><font size=6>" + words + "</font>";
    Document *a = Print(normal.c_str(), 500);
    Document *b = Print(big.c_str(), 500);
    Document *narrow = Print(normal.c_str(), 250);
    // lastValidLine is an index, so above 0 means two lines or more; the comparisons below need
    // text that really wraps.
    EXPECT_GT(a->lastValidLine, 0);
    EXPECT_GT(b->lastValidLine, a->lastValidLine);
    EXPECT_GT(narrow->lastValidLine, a->lastValidLine);
    for (Document *d : {a, b, narrow}) {
        for (int32_t l = 0; l <= d->lastValidLine; ++l) {
            const Element &last = d->elements[d->lines[l].lastElement];
            // The right edge stays ten pixels inside the layout width: 250 gives 240 and 500 gives
            // 490.
            EXPECT_LE(last.box.right, d == narrow ? 240 : 490) << l;
        }
    }
}

TEST_F(LayoutGdiTest, HeadingOneLineIsTallerThanHeadingTwo)
{
    Document *d = Print("<h1>First</h1><h2>Second</h2><p>text", 600);
    const int32_t h1 = Find(d, "First"), h2 = Find(d, "Second"), p = Find(d, "text");
    ASSERT_GE(h1, 0);
    ASSERT_GE(h2, 0);
    ASSERT_GE(p, 0);
    auto height = [&](int32_t e) { return d->elements[e].box.bottom - d->elements[e].box.top; };
    EXPECT_GT(height(h1), height(h2));
    EXPECT_GT(height(h2), height(p));
    EXPECT_LT(d->elements[h1].box.bottom, d->elements[h2].box.top);
    EXPECT_GT(ELEM_Baseline(d->elements[h1]), d->elements[h1].box.top);
}

TEST_F(LayoutGdiTest, ReformatLaysOutTheWindowsDocumentInItsView)
{
    // Without WS_VISIBLE the popup stays hidden, yet it supplies a real window handle.
    HWND view = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, view);
    BrowserWindow window;
    std::memset(&window, 0, sizeof(window));
    window.view = view;
    std::string page = "<p>";
    for (int i = 0; i < 30; ++i)
        page += "some more words ";
    window.document = Build(page.c_str());
    // Static, because the hook lambda below captures nothing and can reach no ordinary local. The
    // separate assignment resets the count when the test is repeated in one process.
    static int invalidations;
    invalidations = 0;
    LayoutViewHooks hooks = {};
    hooks.getViewRect = [](BrowserWindow *, DocRect *r) {
        *r = DocRect{0, 0, 300, 200};
        return 1;
    };
    hooks.invalidate = [](BrowserWindow *, const DocRect *) { ++invalidations; };
    LAYOUT_SetViewHooks(&hooks);

    LAYOUT_Reformat(&window);
    Document *d = window.document;
    EXPECT_EQ(1, d->complete);
    EXPECT_GT(d->lastValidLine, 1);
    EXPECT_GT(d->width, 0);
    EXPECT_LE(d->width, 300);
    EXPECT_GT(d->height, d->lines[0].bottom);
    EXPECT_EQ(1, invalidations);
    // Same document and same view size, so the second call must not invalidate again.
    LAYOUT_Reformat(&window);  // nothing changed
    EXPECT_EQ(1, invalidations);
    // The window only borrowed the document, which TearDown destroys.
    window.document = nullptr;
    DestroyWindow(view);
}

}  // namespace
#endif
