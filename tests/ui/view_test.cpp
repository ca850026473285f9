// The HTML view window, its form controls and document painting, on real
// windows under Wine: documents are parsed and built from markup, laid out
// into the view and painted into a memory context whose pixels are probed.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/status.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/formcontrol.h"
#include "html/layout.h"
#include "html/map.h"
#include "html/htmlstream.h"
#include "html/sgml.h"
#include "html/style.h"
#include "net/request.h"
#include "tests/html/testpage.h"
#include "tests/memorybitmap.h"
#include "ui/paint.h"
#include "ui/view.h"

namespace {

// Drives the HTML view in a real child window: markup is built into a document, laid out, then
// painted or sent mouse, scroll, key and menu messages. Hook tables lead the view's outward calls
// to fakes that hand out pictures or record in globals what they were asked. ViewTest prepares
// hooks, window record and view for each test inside one shared frame; FormTest adds a hand-built
// document with controls, and MouseTest the mouse, menu and command handlers. Painting is checked
// by copying a memory bitmap into a Picture and counting pixels of a colour.
constexpr char kFrameClass[] = "ViewTestFrame";
constexpr COLORREF kWhite = RGB(255, 255, 255);

// ---- Stand-ins for the image cache and the forms code --------------------------

struct FakeImage {
    // What PictureOf, ImageSize and ImageFlags report. Tests change it, also after loading, to
    // make the picture look failed, still arriving or complete.
    PaintPicture state;
    std::vector<std::pair<int32_t, int32_t>> drawn;  // row ranges drawn
    // The rectangle of the latest DrawImage call, in the coordinates of the context drawn on.
    RECT inner;
};
// Handed out by GetImage in the order the builder asks, so the first picture of the markup is
// g_images[0]. A test that loads several pages sets g_nextImage back to 0 to use that entry again.
FakeImage g_images[4];
int g_nextImage;

ImageInfo *AsImage(FakeImage *image)
{
    // The fake's address travels as an ImageInfo pointer that nothing may read through; AsFake
    // turns it back inside the hooks. Code that looked into the ImageInfo itself would read the
    // fields of a FakeImage.
    return reinterpret_cast<ImageInfo *>(image);
}
FakeImage *AsFake(const ImageInfo *image)
{
    return reinterpret_cast<FakeImage *>(const_cast<ImageInfo *>(image));
}

ImageInfo *GetImage(const char *, int, int, Document *, int32_t)
{
    // A fifth picture gets null instead of an index past the array.
    return g_nextImage < 4 ? AsImage(&g_images[g_nextImage++]) : nullptr;
}
int PictureOf(const ImageInfo *image, PaintPicture *state)
{
    *state = AsFake(image)->state;
    return 1;
}
void DrawImage(HDC dc, ImageInfo *image, const RECT *inner, int32_t first, int32_t end)
{
    // The rows form a half-open range: a complete picture of 30 rows is recorded as 0 and 30.
    AsFake(image)->drawn.emplace_back(first, end);
    AsFake(image)->inner = *inner;
    // A solid fill in place of a picture, in a green that the text, link and border colours of
    // these tests do not use.
    HBRUSH brush = CreateSolidBrush(RGB(0, 128, 0));
    FillRect(dc, inner, brush);
    DeleteObject(brush);
}
int ImageSize(const ImageInfo *image, int32_t *width, int32_t *height)
{
    const PaintPicture &s = AsFake(image)->state;
    // A width of 0 means the size is not known yet: the result is 0 and the outputs are left as
    // they were.
    if (s.width <= 0)
        return 0;
    *width = s.width;
    *height = s.height;
    return 1;
}
uint32_t ImageFlags(const ImageInfo *image)
{
    return AsFake(image)->state.flags;
}

// One submit request: the element it came from, and which of the two hooks was called.
struct Submission {
    int32_t element;
    bool isIndex;
};
std::vector<Submission> g_submitted;
void SubmitForm(BrowserWindow *, int32_t element, const POINT *)
{
    g_submitted.push_back({element, false});
}
void SubmitIsIndex(BrowserWindow *, int32_t element)
{
    g_submitted.push_back({element, true});
}

void FreeFormControl(BrowserWindow *, FormControl *control)
{
    // The window is null when GDOC_CreateControl gave none; the record is freed in either case.
    if (control->window)
        DestroyWindow(static_cast<HWND>(control->window));
    MEM_Free(control);
}

std::vector<std::string> g_visited;
int IsVisited(const char *address, size_t length, unsigned)
{
    const std::string a(address, length);
    for (const std::string &v : g_visited)
        if (a.size() >= v.size() && a.compare(a.size() - v.size(), v.size(), v) == 0)
            return 1;
    return 0;
}

class Environment : public ::testing::Environment {
public:
    // Runs once before the first test: what is registered and installed here stays for the whole
    // program, while ViewTest::SetUp renews what a test may change.
    void SetUp() override
    {
        PREF_SetDefaults();
        TEXT_InstallGdiDraw();
        LAYOUT_InstallGdi();
        STYLE_CreateDefault();
        ASSERT_TRUE(GDOC_RegisterClass());
        GDOC_InstallHooks();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        // Room for one pointer in each frame window. SetUp stores the window record at offset 0,
        // which would fail without these bytes.
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kFrameClass;
        ASSERT_TRUE(RegisterClassA(&wc));
    }
};
// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the object, so nothing deletes it here.
const auto *g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

// One frame for all tests: mapping and unmapping a top-level window costs
// Wine seconds without a window manager.
HWND SharedFrame()
{
    // Made at the first call and never destroyed. Whatever a test does to the frame is still there
    // for the next one, so SetUp sets its size and its record pointer again.
    static HWND frame = CreateWindowExA(0, kFrameClass, "view test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        0, 0, 640, 480, nullptr, nullptr, GetModuleHandleA(nullptr),
                                        nullptr);
    return frame;
}

// ---- A painted picture ----------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00rrggbb, top-down

    COLORREF At(int x, int y) const
    {
        // No bounds check: x and y must lie inside the picture. The bitmap has red in the high
        // byte and a COLORREF has it in the low one, so a stored 0x00FF0000 comes back as RGB(255,
        // 0, 0).
        uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Pixels of exactly that colour in the rectangle (clipped to the picture).
    int Count(RECT r, COLORREF color) const
    {
        int n = 0;
        // Right and bottom are not part of the rectangle, as in GDI. A rectangle wholly outside
        // the picture counts as 0.
        for (int y = r.top < 0 ? 0 : r.top; y < r.bottom && y < height; ++y)
            for (int x = r.left < 0 ? 0 : r.left; x < r.right && x < width; ++x)
                n += At(x, y) == color;
        return n;
    }
    // Pixels that are not the background.
    int Ink(RECT r, COLORREF background = kWhite) const
    {
        int all = 0;
        for (int y = r.top < 0 ? 0 : r.top; y < r.bottom && y < height; ++y)
            for (int x = r.left < 0 ? 0 : r.left; x < r.right && x < width; ++x)
                ++all;
        // The area is clipped in the same way as in Count, so parts outside the picture do not
        // show up as ink.
        return all - Count(r, background);
    }
};

// A 32-bit memory context of the view's size, filled white.
class MemoryDC {
public:
    MemoryDC(int width, int height) : width_(width), height_(height)
    {
        // The context and the pixel memory belong to bitmap_; dc_ is just a copy of the handle and
        // is not released separately.
        MEMBMP_Open(&bitmap_, width, height);
        dc_ = bitmap_.dc;
        RECT all = {0, 0, width, height};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~MemoryDC() { MEMBMP_Close(&bitmap_); }
    HDC dc() const { return dc_; }
    Picture Take() const
    {
        // GDI may hold drawing calls back in a batch. Without the flush the pixel memory could
        // lack the latest ones.
        GdiFlush();
        Picture p;
        p.width = width_;
        p.height = height_;
        const uint32_t *bits = bitmap_.bits;
        // Rows of 32-bit pixels need no padding, so the picture is one block of width times height
        // values. It is copied, so a Picture outlives the context it came from.
        p.pixels.assign(bits, bits + static_cast<size_t>(width_) * height_);
        return p;
    }

private:
    int width_, height_;
    MemoryBitmap bitmap_;
    HDC dc_;
};

RECT ViewBox(const BrowserWindow *w, const DocRect &box)
{
    // Boxes are kept in document coordinates; taking off the scroll offset gives client
    // coordinates of the view, which are also the coordinates of a Picture from Paint.
    return RECT{box.left - w->scrollX, box.top - w->scrollY, box.right - w->scrollX,
                box.bottom - w->scrollY};
}

// ---- The fixture: a frame with a view and a built document ----------------------

class ViewTest : public ::testing::Test {
protected:
    BrowserWindow *window = nullptr;
    HWND frame = nullptr;
    HWND view = nullptr;

    void SetUp() override
    {
        PREF_SetDefaults();
        // Fixed colours in place of the system's, so the expected pixels are the same on every
        // machine and do not depend on what an earlier test set.
        g_prefs.useSystemColors = 0;
        g_prefs.ignoreDocumentAttributes = 0;
        g_prefs.textColor = RGB(0, 0, 0);
        g_prefs.backgroundColor = kWhite;
        g_prefs.anchorColor = RGB(0, 0, 255);
        g_prefs.visitedAnchorColor = RGB(128, 0, 128);
        g_prefs.anchorUnderline = 0;
        g_submitted.clear();
        g_visited.clear();
        g_nextImage = 0;
        for (FakeImage &image : g_images)
            image = FakeImage{};

        HtmlBuilderHooks builder = *HTML_GetBuilderHooks();
        // The table is copied as it stands, three tables in all get entries of their own, and
        // TearDown puts the saved builder and layout tables back.
        savedBuilder_ = builder;
        builder.getImage = GetImage;
        builder.isAnchorVisited = IsVisited;
        HTML_SetBuilderHooks(&builder);
        LayoutHooks layout = *LAYOUT_GetHooks();
        savedLayout_ = layout;
        layout.imageSize = ImageSize;
        layout.imageFlags = ImageFlags;
        LAYOUT_SetHooks(&layout);
        // Starts out empty, so this one function is all the document code gets; TearDown clears
        // the table instead of restoring it.
        DocumentHooks doc = {};
        doc.freeFormControl = FreeFormControl;
        DOC_SetHooks(&doc);
        // The entries not set here stay null. MouseTest and single tests take the installed table,
        // add their own entries and install it again.
        ViewHooks hooks = {};
        hooks.picture = PictureOf;
        hooks.drawImage = DrawImage;
        hooks.submitForm = SubmitForm;
        hooks.submitIsIndex = SubmitIsIndex;
        GDOC_SetHooks(&hooks);

        window = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(window, nullptr);
        frame = SharedFrame();
        ASSERT_NE(frame, nullptr);
        // The frame is shared, and the resizing test leaves it at 560 by 520.
        SetWindowPos(frame, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
        // GDOC_ResizeView is given nothing but the frame, so the record has to be reachable from
        // the frame window.
        SetWindowLongPtrA(frame, 0, reinterpret_cast<LONG_PTR>(window));
        window->frame = frame;
        // Neither bar exists as a window here. Just their heights count: the view must begin at 20
        // and end 10 above the bottom of the frame.
        window->toolbarHeight = 20;
        window->statusBarHeight = 10;
        ASSERT_EQ(GDOC_CreateView(window), 1);
        view = window->view;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(GDOC_GetRecord(view), window);
        EXPECT_EQ(GetDlgCtrlID(view), GDOC_VIEW_ID);
        // Between the toolbar and the status bar.
        RECT placed, client;
        GetWindowRect(view, &placed);
        // Turns both corners from screen coordinates into the frame's client coordinates; a RECT
        // is laid out as two POINTs, hence the count of 2.
        MapWindowPoints(nullptr, frame, reinterpret_cast<POINT *>(&placed), 2);
        GetClientRect(frame, &client);
        EXPECT_EQ(placed.top, 20);
        EXPECT_EQ(placed.bottom, client.bottom - 10);
    }

    void TearDown() override
    {
        // Done while the view still exists, so that controls in the document can have their
        // windows destroyed by FreeFormControl before the view takes its children with it.
        if (window->document)
            DOC_DetachFromWindow(window->document, window);
        DestroyWindow(view);
        EXPECT_EQ(window->view, nullptr);  // the view forgot itself when destroyed
        // The frame lives on after this test and would otherwise hold a pointer to the record
        // freed on the next line.
        SetWindowLongPtrA(frame, 0, 0);
        WIN_FreeRecord(window);
        HTML_SetBuilderHooks(&savedBuilder_);
        LAYOUT_SetHooks(&savedLayout_);
        DOC_SetHooks(nullptr);
        GDOC_SetHooks(nullptr);
        MEM_FailAfter(-1);
    }

    // Parses and builds the markup into the window's current document and
    // lays it out into the view.
    Document *Load(const std::string &html)
    {
        Document *d = TESTPAGE_Build(html.data(), html.size(),
                                     {.url = "http://example.org/page.html",
                                      .styleSheet = STYLE_GetDefault()});
        if (!d)
            return nullptr;
        // A fixed resolution, set before the layout runs, so sizes do not depend on the screen.
        d->pixelsPerInch = 96;
        // Must come before the layout: LAYOUT_Reformat is given just the window and finds the
        // document through it. doc() also returns this document from here on.
        DOC_AttachToWindow(d, window);
        LAYOUT_Reformat(window);
        return d;
    }

    Document *doc() const { return window->document; }

    // Text runs in chain order.
    std::vector<int32_t> TextRuns() const
    {
        std::vector<int32_t> runs;
        // Follows the next links from element 0, since chain order need not be index order. A
        // negative link or one past the count ends the walk, and runs without characters are left
        // out.
        for (int32_t i = 0; i >= 0 && i < doc()->elementCount; i = doc()->elements[i].next)
            if (doc()->elements[i].type == ELEM_TEXT && doc()->elements[i].textLength > 0)
                runs.push_back(i);
        return runs;
    }
    int32_t FirstOfType(int type) const
    {
        for (int32_t i = 0; i >= 0 && i < doc()->elementCount; i = doc()->elements[i].next)
            if (doc()->elements[i].type == type)
                return i;
        // -1 when the chain has no element of that type; callers assert on it before they use the
        // index.
        return -1;
    }
    std::string TextOf(int32_t element) const
    {
        const Element &e = doc()->elements[element];
        // The pool holds many texts one after another, so the run is cut out by its length and not
        // by a terminating zero.
        return std::string(TEXT_PoolAddress(&doc()->pool, e.textOffset), e.textLength);
    }

    SIZE ClientSize() const
    {
        RECT c;
        GetClientRect(view, &c);
        // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
        return SIZE{c.right, c.bottom};
    }

    Picture Paint()
    {
        SIZE size = ClientSize();
        // A fresh white context for each call, and nothing erased in it: a pixel that is not white
        // was drawn by GDOC_PaintView during this call.
        MemoryDC memory(size.cx, size.cy);
        GDOC_PaintView(view, memory.dc());
        return memory.Take();
    }

    // Width of the first `count` characters of a run in its font.
    int PrefixWidth(int32_t element, int count)
    {
        Element &e = doc()->elements[element];
        HDC dc = GetDC(view);
        // Measured in the font the element is painted with; another font would put the expected
        // character edges in the wrong place. The old font goes back in before the context is
        // released.
        HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(FONT_GetElementFont(doc(), &e)->handle));
        SIZE size = {};
        GetTextExtentPoint32A(dc, TEXT_PoolAddress(&doc()->pool, e.textOffset), count, &size);
        SelectObject(dc, old);
        ReleaseDC(view, dc);
        return size.cx;
    }

private:
    HtmlBuilderHooks savedBuilder_ = {};
    LayoutHooks savedLayout_ = {};
};

std::string Paragraphs(int count)
{
    std::string html;
    // The number makes the paragraphs differ, so a page shown at the wrong scroll offset can be
    // told from the right one.
    for (int i = 0; i < count; ++i)
        html += "<p>Paragraph number " + std::to_string(i) + "</p>";
    return html;
}

// ---- Painting ---------------------------------------------------------------------

TEST_F(ViewTest, TextIsPaintedInItsBoxAndNothingBelowTheDocument)
{
    Load("<p>Hello world</p><p>Second line</p>");
    const std::vector<int32_t> runs = TextRuns();
    ASSERT_EQ(runs.size(), 2u);
    Picture p = Paint();
    for (int32_t run : runs) {
        const RECT box = ViewBox(window, doc()->elements[run].box);
        // Counts pure black alone, the text colour set in SetUp. More than 10 such pixels is ample
        // for a word yet does not tie the test to the shapes of a font.
        EXPECT_GT(p.Count(box, RGB(0, 0, 0)), 10) << TextOf(run);
    }
    // Everything lies inside the text boxes: below the last one the page is empty.
    const int below = doc()->elements[runs.back()].box.bottom + 1;
    EXPECT_EQ(p.Ink(RECT{0, below, p.width, p.height}), 0);
    EXPECT_EQ(window->firstDrawnElement, 0);  // scrolled to the top
}

// The window's own paint: the background image tiled over the scrolled
// client area, then the page, in the view's own context.
std::vector<RECT> g_tiled;
void TileBackground(BrowserWindow *, HDC dc, const RECT *area)
{
    // The area comes in document coordinates while the fill starts at 0, 0 of the context, so just
    // its size is used for drawing.
    g_tiled.push_back(*area);
    RECT all = {0, 0, area->right - area->left, area->bottom - area->top};
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
}

TEST_F(ViewTest, TheWindowPaintsItselfOverItsBackgroundImage)
{
    // Emptied here and again before the paint under test, so calls caused by loading or scrolling
    // are not counted.
    g_tiled.clear();
    ViewHooks hooks = *GDOC_GetHooks();
    // Added to the table SetUp installed, so the picture and drawing fakes stay in place.
    hooks.tileBackground = TileBackground;
    GDOC_SetHooks(&hooks);
    // An 8 by 8 picture with its pixels present and nothing left to fetch. Set before Load,
    // because layout asks for its size.
    g_images[0].state = PaintPicture{0, 8, 8, 1, 0, 8, 8, 0, 0};
    Load("<body background=\"tile.gif\">" + Paragraphs(60) + "</body>");
    ASSERT_EQ(doc()->backgroundImage, AsImage(&g_images[0]));
    // An offset other than 0 lets the check below tell document coordinates, where the top is 40,
    // from client coordinates, where it would be 0.
    GDOC_ScrollTo(view, 0, 40);

    // With a picture to tile nothing is erased: the paint tiles it.
    SIZE size = ClientSize();
    MemoryDC memory(size.cx, size.cy);
    EXPECT_EQ(SendMessageA(view, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.dc()), 0), 0);
    // The context was filled white when it was made; still white means the erase message drew
    // nothing.
    EXPECT_EQ(memory.Take().At(5, 5), kWhite);

    g_tiled.clear();
    InvalidateRect(view, nullptr, TRUE);
    // Sends the paint message at once instead of leaving it for the queue, so the tiles have been
    // recorded when the next line runs.
    UpdateWindow(view);
    ASSERT_EQ(g_tiled.size(), 1u);
    EXPECT_EQ(g_tiled[0].top, 40);  // document coordinates
    EXPECT_EQ(g_tiled[0].bottom, 40 + size.cy);

    HDC own = GetDC(view);
    // This paint went to the window and not to a memory context, so its pixels are copied out of
    // the window before they can be probed.
    BitBlt(memory.dc(), 0, 0, size.cx, size.cy, own, 0, 0, SRCCOPY);
    ReleaseDC(view, own);
    Picture p = memory.Take();
    const int32_t run = TextRuns().at(5);
    EXPECT_GT(p.Count(ViewBox(window, doc()->elements[run].box), RGB(0, 0, 0)), 10);
    // More than half of the client area must still be yellow: the page is drawn over the tiles
    // without a fill of its own.
    EXPECT_GT(p.Count(RECT{0, 0, size.cx, size.cy}, RGB(255, 255, 0)), size.cx * size.cy / 2);

    // Without the picture's pixels the BODY has no background to show.
    g_images[0].state.hasPixels = 0;
    // A result of 1 tells Windows that the background has been erased, so the view filled it
    // itself this time.
    EXPECT_EQ(SendMessageA(view, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.dc()), 0), 1);
}

TEST_F(ViewTest, NothingIsPaintedWithoutValidLines)
{
    Load("<p>Hello world</p>");
    // The document keeps its elements and boxes, but -1 says that no line of the layout is valid,
    // and the paint must then draw none of them.
    doc()->lastValidLine = -1;
    Picture p = Paint();
    EXPECT_EQ(p.Ink(RECT{0, 0, p.width, p.height}), 0);
}

TEST_F(ViewTest, RulesAreSunkenOrFilledWithTheTextColour)
{
    Load("<p>a</p><hr size=6><p>b</p><hr size=6 noshade><p>c</p>");
    int32_t shaded = FirstOfType(ELEM_RULE);
    ASSERT_GE(shaded, 0);
    // The second rule is found along the chain, past the paragraph that stands between the two.
    int32_t plain = doc()->elements[shaded].next;
    while (plain >= 0 && doc()->elements[plain].type != ELEM_RULE)
        plain = doc()->elements[plain].next;
    ASSERT_GE(plain, 0);
    Picture p = Paint();

    DocRect r = {};
    // The page is not scrolled, so the rule's document rectangle can be probed in the picture as
    // it is.
    LAYOUT_GetRuleRect(&r, &doc()->elements[shaded]);
    const int mid = (r.left + r.right) / 2;
    // A sunken edge: shadow colour at the top and left, highlight at the bottom and right. The far
    // edges are probed at bottom - 1 and right - 1 because the rectangle ends before those values.
    EXPECT_EQ(p.At(mid, r.top), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(p.At(r.left, (r.top + r.bottom) / 2), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(p.At(mid, r.bottom - 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(p.At(r.right - 1, (r.top + r.bottom) / 2), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(p.At(mid, (r.top + r.bottom) / 2), kWhite);  // only the edges

    LAYOUT_GetRuleRect(&r, &doc()->elements[plain]);
    const RECT inside = {r.left, r.top, r.right, r.bottom};
    // Equality with the full area shows that every pixel inside is black, the text colour of the
    // preferences, with no frame or gap.
    EXPECT_EQ(p.Count(inside, RGB(0, 0, 0)), (r.right - r.left) * (r.bottom - r.top));
}

// The five rules of the text colour, first rule that applies.
TEST_F(ViewTest, TextColourRules)
{
    struct Case {
        const char *name;
        uint16_t flags;          // element flags
        bool fontColour;
        uint32_t documentFlags;  // what BODY gave
        int ignore, systemColors;
        COLORREF expected;
    };
    const COLORREF kFont = RGB(1, 2, 3), kLink = RGB(10, 0, 0), kVisited = RGB(20, 0, 0),
                   kText = RGB(30, 0, 0);
    const COLORREF system = GetSysColor(COLOR_WINDOWTEXT);
    // The first rows win over conditions that would suit later rules as well: the font colour row
    // also has the link flag, BODY link colours and both preferences turned on.
    const Case cases[] = {
        {"font colour beats everything", ELEM_FLAG_ANCHOR, true, DOC_FLAG_LINK, 1, 1, kFont},
        {"link, BODY link colours", ELEM_FLAG_ANCHOR, false, DOC_FLAG_LINK, 0, 0, kLink},
        {"visited, BODY link colours", ELEM_FLAG_ANCHOR | ELEM_FLAG_VISITED, false, DOC_FLAG_VLINK,
         0, 0, kVisited},
        {"link, no BODY colours", ELEM_FLAG_ANCHOR, false, DOC_FLAG_TEXT, 0, 0, RGB(0, 0, 255)},
        {"visited, attributes ignored", ELEM_FLAG_ANCHOR | ELEM_FLAG_VISITED, false,
         DOC_FLAG_LINK | DOC_FLAG_VLINK, 1, 0, RGB(128, 0, 128)},
        {"BODY text", 0, false, DOC_FLAG_TEXT, 0, 1, kText},
        {"BODY text ignored, system colours", 0, false, DOC_FLAG_TEXT, 1, 1, system},
        {"no BODY text, preference", 0, false, 0, 0, 0, RGB(0, 0, 0)},
    };
    // Built without a window or markup, since PAINT_SetTextColor needs no more than a context, an
    // element and a document.
    Document *d = DOC_New("http://example.org/");
    ASSERT_NE(d, nullptr);
    d->anchorColor = kLink;
    d->visitedColor = kVisited;
    d->textColor = kText;
    // Nothing is drawn, so a bare memory context with no bitmap selected is enough to hold a text
    // colour.
    HDC dc = CreateCompatibleDC(nullptr);
    for (const Case &c : cases) {
        Element e = {};
        e.type = ELEM_TEXT;
        // textColor is filled in for each case, so it is the flag alone that decides whether the
        // font colour counts.
        e.flags = c.flags | (c.fontColour ? ELEM_FLAG_COLOR : 0);
        e.textColor = kFont;
        // The three document colours stay set through all cases as well; these flags say which of
        // them BODY really gave.
        d->flags = c.documentFlags;
        g_prefs.ignoreDocumentAttributes = c.ignore;
        g_prefs.useSystemColors = c.systemColors;
        // A colour that no case expects. Without it a call that sets nothing could pass on the
        // colour left by the case before.
        SetTextColor(dc, RGB(99, 99, 99));
        PAINT_SetTextColor(dc, &e, d);
        EXPECT_EQ(GetTextColor(dc), c.expected) << c.name;
    }
    DeleteDC(dc);
    // DOC_Destroy releases what the document holds; the record itself is a separate block and is
    // freed after it.
    DOC_Destroy(nullptr, d);
    MEM_Free(d);
}

TEST_F(ViewTest, VisitedAndUnvisitedAnchorsPaintInTheirColours)
{
    // Has to be set before Load, because the builder asks IsVisited while it makes the anchors and
    // keeps the answer as an element flag.
    g_visited = {"seen.html"};
    for (int ignore = 0; ignore <= 1; ++ignore) {
        SCOPED_TRACE(ignore ? "attributes ignored" : "BODY colours");
        g_prefs.ignoreDocumentAttributes = ignore;
        Load("<body link=\"#ff0000\" vlink=\"#00ff00\"><p><a href=\"new.html\">New link</a></p>"
             "<p><a href=\"seen.html\">Seen link</a></p></body>");
        const std::vector<int32_t> runs = TextRuns();
        ASSERT_EQ(runs.size(), 2u);
        ASSERT_TRUE(doc()->elements[runs[1]].flags & ELEM_FLAG_VISITED);
        // With the attributes ignored the colours are the blue and purple that SetUp put into the
        // preferences, otherwise the red and green of the BODY tag.
        const COLORREF link = ignore ? g_prefs.anchorColor : RGB(255, 0, 0);
        const COLORREF seen = ignore ? g_prefs.visitedAnchorColor : RGB(0, 255, 0);
        Picture p = Paint();
        const RECT first = ViewBox(window, doc()->elements[runs[0]].box);
        const RECT second = ViewBox(window, doc()->elements[runs[1]].box);
        EXPECT_GT(p.Count(first, link), 10);
        // Each run is also checked for the other link's colour, so swapped colours fail even
        // though both are present on the page.
        EXPECT_EQ(p.Count(first, seen), 0);
        EXPECT_GT(p.Count(second, seen), 10);
        EXPECT_EQ(p.Count(second, link), 0);
        DOC_DetachFromWindow(doc(), window);
    }
}

// ---- Images -------------------------------------------------------------------------

TEST_F(ViewTest, ImagesWithoutAUsablePictureShowTheirAltText)
{
    struct Case {
        const char *name;
        uint32_t flags;
        bool cross;
    };
    const Case cases[] = {
        {"failed", PAINT_IMAGE_FAILED, true},
        {"still loading", PAINT_IMAGE_NEEDS_FETCH | PAINT_IMAGE_FETCHING, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lets the page of this round get g_images[0] again, which the next lines fill in.
        g_nextImage = 0;
        g_images[0] = FakeImage{};
        // The width stays 0, so ImageSize reports no size and the layout has to do without one.
        g_images[0].state.flags = c.flags;
        Load("<p><img src=\"a.gif\" alt=\"Broken picture\" border=2></p>");
        const int32_t image = FirstOfType(ELEM_IMAGE);
        ASSERT_GE(image, 0);
        Picture p = Paint();
        const RECT box = ViewBox(window, doc()->elements[image].box);
        // Four pixels in from each side, well clear of the border of 2, so black found here is
        // text and not the frame.
        const RECT inside = {box.left + 4, box.top + 4, box.right - 4, box.bottom - 4};
        EXPECT_GT(p.Count(inside, RGB(0, 0, 0)), 10);                 // the text
        EXPECT_EQ(p.At(box.left, box.top), RGB(0, 0, 0));             // the border
        // A line across the box leaves at least a pixel in most of the columns it passes, so a
        // cross is expected to give more red pixels than half the box's width.
        const int red = p.Count(inside, RGB(255, 0, 0));
        if (c.cross)
            EXPECT_GT(red, (box.right - box.left) / 2);
        else
            EXPECT_EQ(red, 0);
        // DrawImage must not be called for either state, as there are no rows it could show.
        EXPECT_TRUE(g_images[0].drawn.empty());
        DOC_DetachFromWindow(doc(), window);
    }
}

TEST_F(ViewTest, PicturesDrawTheRowsThatArrived)
{
    // expectedEnd is the row after the last one to draw, out of 30 rows of which 12 have arrived.
    struct Case {
        const char *name;
        uint32_t flags;
        int firstPass;
        int32_t expectedEnd;
    };
    // In the first pass rows from 12 on hold nothing yet, so drawing ends at 12. In a later pass
    // they all hold pixels from the pass before, so all 30 are drawn although the fetch still
    // runs.
    const Case cases[] = {
        {"complete", 0, 0, 30},
        {"arriving, first pass", PAINT_IMAGE_FETCHING, 1, 12},
        {"arriving, later pass", PAINT_IMAGE_FETCHING, 0, 30},
        {"stopped part-way", PAINT_IMAGE_PARTIAL, 1, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_nextImage = 0;
        g_images[0] = FakeImage{};
        g_images[0].state = PaintPicture{c.flags, 40, 30, 1, c.firstPass, 12, 0, 0, 0};
        Load("<p><a href=\"x.html\"><img src=\"a.gif\" alt=\"x\"></a></p>");
        const int32_t image = FirstOfType(ELEM_IMAGE);
        ASSERT_GE(image, 0);
        Picture p = Paint();
        // Exactly one call: a picture drawn in several pieces would fail here even if the pieces
        // met.
        ASSERT_EQ(g_images[0].drawn.size(), 1u);
        EXPECT_EQ(g_images[0].drawn[0], std::make_pair(0, c.expectedEnd));
        const RECT box = ViewBox(window, doc()->elements[image].box);
        // Inside an anchor the border is 2 and in the link colour.
        EXPECT_EQ(g_images[0].inner.left, box.left + 2);
        // As wide as the picture itself: the border is added outside it and the picture is not
        // squeezed.
        EXPECT_EQ(g_images[0].inner.right - g_images[0].inner.left, 40);
        EXPECT_EQ(p.At(box.left, box.top), doc()->anchorColor);
        DOC_DetachFromWindow(doc(), window);
    }
}

// ---- Selection --------------------------------------------------------------------------

TEST_F(ViewTest, SelectionWithinOneRunHighlightsExactlyItsCharacters)
{
    Load("<p>Highlighted</p>");
    const int32_t run = TextRuns().at(0);
    // Offsets are half-open: from 2 up to but not including 6 marks the characters 2 to 5, and the
    // edges lie at the widths of the first 2 and the first 6 characters.
    doc()->selectionStart = TextPosition{run, 2};
    doc()->selectionEnd = TextPosition{run, 6};
    Picture p = Paint();
    const COLORREF mark = GetSysColor(COLOR_HIGHLIGHT);
    const Element &e = doc()->elements[run];
    const int from = e.box.left + PrefixWidth(run, 2);
    const int to = e.box.left + PrefixWidth(run, 6);
    int marked = 0;
    for (int x = 0; x < p.width; ++x) {
        // Columns of the highlighted characters hold highlight background
        // somewhere; none outside them does.
        const bool any = p.Count(RECT{x, e.box.top, x + 1, e.box.bottom}, mark) > 0;
        // One column on each side of both edges is not judged, since a glyph may reach over its
        // own cell. With edges at 20 and 50 the judged columns are 21 to 48.
        if (x >= from + 1 && x < to - 1) {
            marked += any;
        } else if (x < from - 1 || x > to) {
            EXPECT_FALSE(any) << "column " << x;
        }
    }
    // Every judged column must be marked: with edges at 20 and 50 that is 50 - 20 - 2 = 28.
    EXPECT_EQ(marked, to - from - 2);

    // Start and end are now the same position, which is a selection without characters and must
    // leave no mark.
    doc()->selectionEnd = TextPosition{run, 2};  // empty
    p = Paint();
    EXPECT_EQ(p.Count(RECT{0, 0, p.width, p.height}, mark), 0);
}

TEST_F(ViewTest, SelectionEndingAtOffsetZeroPaintsNothingOfTheEndElement)
{
    Load("<p>First paragraph</p><p>Second paragraph</p><p>Third</p>");
    const std::vector<int32_t> runs = TextRuns();
    ASSERT_EQ(runs.size(), 3u);
    const COLORREF mark = GetSysColor(COLOR_HIGHLIGHT);
    // Offset 6 lies just behind "First ", so the first run is marked in part, the second as a
    // whole and the third not at all.
    doc()->selectionStart = TextPosition{runs[0], 6};
    doc()->selectionEnd = TextPosition{runs[2], 0};
    Picture p = Paint();
    EXPECT_GT(p.Count(ViewBox(window, doc()->elements[runs[0]].box), mark), 10);
    EXPECT_GT(p.Count(ViewBox(window, doc()->elements[runs[1]].box), mark), 10);
    EXPECT_EQ(p.Count(ViewBox(window, doc()->elements[runs[2]].box), mark), 0);

    // The region of that selection leaves the end element out as well.
    HRGN region = PAINT_SelectionRegion(window, doc()->selectionStart, doc()->selectionEnd);
    // The caller owns the region and deletes it at the end. It is in client coordinates, as the
    // boxes tested against it have gone through ViewBox.
    ASSERT_NE(region, nullptr);
    const RECT third = ViewBox(window, doc()->elements[runs[2]].box);
    const RECT second = ViewBox(window, doc()->elements[runs[1]].box);
    const RECT first = ViewBox(window, doc()->elements[runs[0]].box);
    EXPECT_FALSE(RectInRegion(region, &third));
    EXPECT_TRUE(PtInRegion(region, second.left + 1, second.top + 1));
    EXPECT_FALSE(PtInRegion(region, first.left + 1, first.top + 1));  // before offset 6
    // The last pixel column of the first run is inside the region, so the region runs from the
    // start offset to the end of that line.
    EXPECT_TRUE(PtInRegion(region, first.right - 1, first.top + 1));
    DeleteObject(region);

    // While a drag runs the selection is not painted by the page paint.
    window->dragging = 1;
    p = Paint();
    EXPECT_EQ(p.Count(RECT{0, 0, p.width, p.height}, mark), 0);
    window->dragging = 0;
}

// ---- Scrolling ---------------------------------------------------------------------------

TEST_F(ViewTest, ScrollBarCodesMoveTheOrigin)
{
    Load(Paragraphs(80));
    ASSERT_GT(doc()->scrollMaxY, 1000);
    const int client = ClientSize().cy;
    // A line step is an eighth of the client height plus one, rounded down, and a page is the
    // rest. A client height of 401 gives 402 >> 3 = 50 for a line and 402 - 50 = 352 for a page.
    const int line = (client + 1) >> 3;
    const int page = client + 1 - line;
    // The steps run in order on one page, each starting where the one before it ended; expected is
    // the absolute offset after the step, not the distance moved.
    struct Step {
        UINT message;
        WPARAM wParam;
        int expected;
    };
    // For example, the third step is at line + page and goes up by a line, which leaves page. The
    // first page up then goes from page + line to line, and the second would pass the top and is
    // held at 0.
    const Step steps[] = {
        {WM_VSCROLL, SB_LINEDOWN, line},
        {WM_VSCROLL, SB_PAGEDOWN, line + page},
        {WM_VSCROLL, SB_LINEUP, page},
        {GDOC_MSG_VSCROLL, SB_LINEDOWN, page + line},  // the frame's keys
        {WM_VSCROLL, SB_PAGEUP, line},
        {WM_VSCROLL, SB_PAGEUP, 0},                    // held at the top
        {WM_VSCROLL, SB_BOTTOM, doc()->scrollMaxY},
        {WM_VSCROLL, SB_LINEDOWN, doc()->scrollMaxY},  // held at the bottom
        {WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100), 100 * doc()->scrollUnit},
        {WM_VSCROLL, SB_ENDSCROLL, 100 * doc()->scrollUnit},
        {WM_VSCROLL, SB_TOP, 0},
    };
    for (const Step &s : steps) {
        SendMessageA(view, s.message, s.wParam, 0);
        EXPECT_EQ(window->scrollY, s.expected) << "code " << LOWORD(s.wParam);
        // The bar counts in steps of scrollUnit pixels, so its position is the offset divided by
        // that unit; a thumb position is multiplied by it on the way back.
        EXPECT_EQ(GetScrollPos(view, SB_VERT), window->scrollY / doc()->scrollUnit);
    }

    // The paint follows the origin: scrolled by k pixels, row y shows what
    // row y + k showed before.
    Picture before = Paint();
    // The last step went to the top, so the first picture starts at row 0. 37 is an arbitrary
    // small offset that keeps most rows common to both pictures.
    const int k = 37;
    GDOC_ScrollTo(view, 0, k);
    ASSERT_EQ(window->scrollY, k);
    Picture after = Paint();
    int differing = 0, inked = 0;
    for (int y = 0; y + k < before.height; ++y) {
        // Counts the rows that hold anything, because two blank pictures would also agree in each
        // pixel.
        inked += before.Ink(RECT{0, y + k, before.width, y + k + 1}) > 0;
        for (int x = 0; x < before.width; ++x)
            differing += after.At(x, y) != before.At(x, y + k);
    }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(differing, 0);
    // A scrolled paint notes the first element it drew, the start for hit tests.
    const int32_t drawn = window->firstDrawnElement;
    // The first element drawn must be the first whose box reaches below the top edge: its bottom
    // is past k, while its predecessor ends at k or above.
    ASSERT_GT(drawn, 0);
    EXPECT_GT(doc()->elements[drawn].box.bottom, k);
    EXPECT_LE(doc()->elements[doc()->elements[drawn].previous].box.bottom, k);
}

TEST_F(ViewTest, HorizontalScrollingOfAWidePage)
{
    // Preformatted text is not wrapped, so 300 wide letters make a line longer than the view.
    Load("<pre>" + std::string(300, 'W') + "</pre>");
    ASSERT_GT(doc()->scrollMaxX, 0);
    const int client = ClientSize().cx;
    // Windows uses one number for SB_LINEDOWN and SB_LINERIGHT, and one for SB_BOTTOM and
    // SB_RIGHT, so the vertical names serve for this bar too.
    SendMessageA(view, WM_HSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(window->scrollX, (client + 1) >> 3);
    SendMessageA(view, GDOC_MSG_HSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(window->scrollX, doc()->scrollMaxX);
    SendMessageA(view, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 17), 0);
    EXPECT_EQ(window->scrollX, 17);  // no unit horizontally
    EXPECT_EQ(GetScrollPos(view, SB_HORZ), 17);
}

TEST_F(ViewTest, ScrollUnitKeepsTallDocumentsInTheBar)
{
    Load("<p>x</p>");
    struct Case {
        int32_t height;
        int32_t unit;
        int32_t range;
    };
    // The range is kept within 32767. 100020 / 32767 is just over 3, so the unit becomes 4 and the
    // range 100020 / 4 = 25005. 32747 + 20 is exactly 32767 and still fits unit 1, while one pixel
    // more needs unit 2 and gives 32768 / 2 = 16384.
    const Case cases[] = {
        {100000, 4, 25005},  // 100020 pixels with the top margin of 20
        {32747, 1, 32767},
        {32748, 2, 16384},
    };
    for (const Case &c : cases) {
        // The height is set by hand in place of laying out so long a page; GDOC_UpdateScrollBars
        // works out unit and range from it.
        doc()->height = c.height;
        window->scrollY = 0;
        GDOC_UpdateScrollBars(window);
        EXPECT_EQ(doc()->scrollUnit, c.unit) << c.height;
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE;
        GetScrollInfo(view, SB_VERT, &info);
        EXPECT_EQ(info.nMax, c.range) << c.height;
    }
    doc()->height = 100000;
    GDOC_UpdateScrollBars(window);
    SendMessageA(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1000), 0);
    // The thumb position 1000 times the unit of 4.
    EXPECT_EQ(window->scrollY, 4000);
    // A shorter document cuts the offset to its new maximum.
    doc()->height = 1000;
    GDOC_UpdateScrollBars(window);
    EXPECT_EQ(window->scrollY, doc()->scrollMaxY);
}

// While a page loads its bars follow it on a timer, not after every block;
// its end sets them at once.
TEST_F(ViewTest, ScrollBarsOfALoadingPageFollowOnATimer)
{
    Load("<p>x</p>");
    // Reads what the bar itself holds at the moment, which may lag behind the values in the
    // document.
    auto range = [this] {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE;
        GetScrollInfo(view, SB_VERT, &info);
        return info.nMax;
    };
    // With both flags at 0 the document counts as still loading, which is what makes the bar wait
    // for the timer.
    doc()->complete = doc()->ended = 0;
    doc()->height = 5000;
    GDOC_UpdateScrollBars(window);
    // The largest offset is worked out at once from 5000 plus the margin of 20, less the height of
    // the view. It is just the visible bar that waits.
    EXPECT_EQ(doc()->scrollMaxY, 5020 - (doc()->viewRect.bottom - doc()->viewRect.top));
    EXPECT_NE(range(), 5020);  // not yet on the bar
    // A stalled load still shows its size.
    const DWORD start = GetTickCount();
    // The timer message has to be fetched from the queue for the bar to change. The loop gives up
    // after two seconds, so a bar that never follows fails the check below instead of hanging the
    // test.
    while (range() != 5020 && GetTickCount() - start < 2000) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(10);
    }
    EXPECT_EQ(range(), 5020);
    // The bar must not have changed in less than 50 milliseconds. The unsigned difference stays
    // right even if the tick count wraps round in between.
    EXPECT_GE(GetTickCount() - start, 50u);

    doc()->height = 7000;
    // The page is loading, so this update is left waiting. The one after the page is complete must
    // set the bar at once, as no messages are handled before the range is read.
    GDOC_UpdateScrollBars(window);
    doc()->complete = 1;
    doc()->height = 9000;
    GDOC_UpdateScrollBars(window);
    EXPECT_EQ(range(), 9020);
}

// The first screen of a new page paints as soon as it is laid out, not
// after the messages queued before it (the rest of the page's socket
// notices); later paints, and a page short of the screen, wait their turn.
TEST_F(ViewTest, ANewPagesFirstScreenPaintsAsSoonAsItIsLaidOut)
{
    // Whatever was pending is painted first (the flag as it was), then the
    // layout invalidates the view.
    auto shown = [this] {
        // Painting what is pending may clear the flag, so the flag is kept and put back. What is
        // measured is then just the paint caused by the new invalidation.
        const int due = window->firstScreenDue;
        UpdateWindow(frame);
        window->firstScreenDue = due;
        InvalidateRect(view, nullptr, TRUE);
        GDOC_PaintFirstScreens();
        RECT r;
        // An empty update region means that GDOC_PaintFirstScreens painted the view; if it left
        // the view alone, the region set just before is still there.
        return GetUpdateRect(view, &r, FALSE) == 0;
    };
    // Loads one page over another, as a change of page would; the second load must mark a first
    // screen as due.
    Load(Paragraphs(200));
    Load(Paragraphs(201));  // another page
    EXPECT_EQ(window->firstScreenDue, 1);
    const int32_t height = doc()->height;
    doc()->height = 100;  // laid out short of the screen so far
    EXPECT_FALSE(shown());
    doc()->height = height;
    EXPECT_TRUE(shown());
    EXPECT_EQ(window->firstScreenDue, 0);
    // The flag is 0 by now, so the view is left for its ordinary paint message.
    EXPECT_FALSE(shown());  // once shown, paints go through the queue

    // A page restored far down is laid out to its place first.
    Load(Paragraphs(200));
    // The offset lies at the end of the page, so the layout does not yet fill a screen below it,
    // and painting at once would show the wrong part.
    window->scrollY = height;
    EXPECT_FALSE(shown());
    window->scrollY = 0;
    ValidateRect(view, nullptr);
}

TEST_F(ViewTest, AShortDocumentDoesNotScroll)
{
    Load("<p>Short</p>");
    EXPECT_EQ(doc()->scrollMaxY, 0);
    SendMessageA(view, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageA(view, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(window->scrollY, 0);
    // The result says whether the element came to the top of the view. On a page that cannot
    // scroll it does not, so the answer is 0.
    EXPECT_EQ(GDOC_ScrollToElement(window, TextRuns().at(0)), 0);
    EXPECT_EQ(window->scrollY, 0);
}

TEST_F(ViewTest, ScrollToElementAndToAPoint)
{
    Load(Paragraphs(80));
    const std::vector<int32_t> runs = TextRuns();
    const int32_t middle = runs[20];
    // Set by hand so that the return to 0 below can be seen; scrolling to an element also goes
    // back to the left edge.
    window->scrollX = 5;
    EXPECT_EQ(GDOC_ScrollToElement(window, middle), 1);
    EXPECT_EQ(window->scrollY, doc()->elements[middle].box.top);
    EXPECT_EQ(window->scrollX, 0);
    // The last paragraph cannot reach the top of the view, so the offset stops at its maximum and
    // the result is 0.
    EXPECT_EQ(GDOC_ScrollToElement(window, runs.back()), 0);  // held at the maximum
    EXPECT_EQ(window->scrollY, doc()->scrollMaxY);
    // An index beyond the elements is refused with 0 and the offset stays where it was.
    EXPECT_EQ(GDOC_ScrollToElement(window, doc()->elementCount + 5), 0);
    EXPECT_EQ(window->scrollY, doc()->scrollMaxY);

    GDOC_ScrollTo(view, 0, 123);
    EXPECT_EQ(window->scrollY, 123);
    // Offsets outside the range are brought to its nearest end: -50 to 0 and the huge value to
    // scrollMaxY.
    GDOC_ScrollTo(view, -50, 1 << 30);
    EXPECT_EQ(window->scrollX, 0);
    EXPECT_EQ(window->scrollY, doc()->scrollMaxY);
}

TEST_F(ViewTest, ResizingTheFrame)
{
    Load(Paragraphs(40));
    const DocRect before = doc()->viewRect;
    // Taller only: the layout stays, the rectangle and the bars follow.
    SetWindowPos(frame, nullptr, 0, 0, 640, 520, SWP_NOMOVE | SWP_NOZORDER);
    GDOC_ResizeView(frame);
    // Line breaks depend on the width alone, so a change of height needs no new layout. The
    // rectangle grows by 520 - 480 = 40.
    EXPECT_EQ(window->reformatPending, 0);
    EXPECT_EQ(doc()->viewRect.right, before.right);
    EXPECT_EQ(doc()->viewRect.bottom, before.bottom + 40);
    // Wider: a reformat at the next paint.
    SetWindowPos(frame, nullptr, 0, 0, 560, 520, SWP_NOMOVE | SWP_NOZORDER);
    // The width goes from 640 to 560, so the lines must be broken again. The resize itself just
    // notes that; the next paint does the layout and clears the note.
    GDOC_ResizeView(frame);
    EXPECT_EQ(window->reformatPending, 1);
    Paint();
    EXPECT_EQ(window->reformatPending, 0);
    EXPECT_EQ(doc()->viewRect.right, before.right - 80);
}

// ---- Erasing --------------------------------------------------------------------------------

TEST_F(ViewTest, ErasingTakesTheBodyColourOrThePreferences)
{
    struct Case {
        const char *name;
        int ignore, systemColors;
        COLORREF expected;
    };
    // The system colour preference matters only when the document's attributes are ignored: a BODY
    // colour wins with the preference on or off.
    const Case cases[] = {
        {"BODY colour", 0, 0, RGB(0x12, 0x34, 0x56)},
        {"BODY colour with system colours", 0, 1, RGB(0x12, 0x34, 0x56)},
        {"ignored: Background_Color", 1, 0, RGB(200, 210, 220)},
        {"ignored, system colours: button face", 1, 1, GetSysColor(COLOR_BTNFACE)},
    };
    Load("<body bgcolor=\"#123456\"><p>x</p></body>");
    // Three different components in each expected colour, so swapped channels would show.
    g_prefs.backgroundColor = RGB(200, 210, 220);
    for (const Case &c : cases) {
        g_prefs.ignoreDocumentAttributes = c.ignore;
        g_prefs.useSystemColors = c.systemColors;
        SIZE size = ClientSize();
        // A new white context for each case, so a colour left from the case before cannot pass.
        MemoryDC memory(size.cx, size.cy);
        SendMessageA(view, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.dc()), 0);
        Picture p = memory.Take();
        EXPECT_EQ(p.At(size.cx / 2, size.cy / 2), c.expected) << c.name;
    }
}

// ---- Form controls ---------------------------------------------------------------------------

// A document of form elements built directly (the forms code is not here):
// each control gets its window from GDOC_CreateControl.
class FormTest : public ViewTest {
protected:
    HtmlBuilder *builder = nullptr;
    // The element index of the latest FORM_ON, which Control copies into each control it makes; -1
    // as long as no form has been started.
    int32_t currentForm = -1;

    void SetUp() override
    {
        // Must run first: it makes the window record and the view, to which the document is
        // attached at the end.
        ViewTest::SetUp();
        Document *d = DOC_New("http://example.org/form.html");
        ASSERT_NE(d, nullptr);
        d->styleSheet = STYLE_GetDefault();
        builder = HTML_NewBuilder(nullptr, 0, nullptr);
        HTML_BuilderSetDocument(builder, d);
        DOC_AttachToWindow(d, window);
    }
    void TearDown() override
    {
        // The builder works on the document, so it is freed before the base class detaches that
        // document.
        HTML_FreeBuilder(builder);
        ViewTest::TearDown();
    }

    int32_t Form()
    {
        currentForm = HTML_AddElement(builder, ELEM_FORM_ON);
        return currentForm;
    }
    void EndForm() { HTML_AddElement(builder, ELEM_FORM_OFF); }

    // A control element named `name` at the box, with its window shown.
    int32_t Control(int type, const char *name, DocRect box, const char *text = nullptr,
                    int rows = 0)
    {
        const int32_t i = HTML_AddElement(builder, type);
        Element &e = doc()->elements[i];
        // Read before the name is appended: the present end of the pool is where the name will
        // start, and HTML_PoolAppend then returns its length.
        e.nameOffset = doc()->pool.length;
        e.nameLength = static_cast<int16_t>(HTML_PoolAppend(doc(), name, 0));
        e.box = box;
        auto *control = static_cast<FormControl *>(MEM_Alloc(sizeof(FormControl)));
        control->form = currentForm;
        // From here on the document holds the control, and FreeFormControl releases it together
        // with its window.
        EXPECT_EQ(0, DOC_SetControl(doc(), i, control));
        // Comes after name, box and control record are in the document, because the call is given
        // just the document and the index and has to look the rest up.
        HWND h = GDOC_CreateControl(window, doc(), i, text, 0, rows);
        control->window = h;
        if (h)
            ShowWindow(h, SW_SHOWNA);
        return i;
    }
    HWND Win(int32_t element) { return GDOC_ControlWindow(doc(), element); }
    void Key(HWND control, WPARAM key)
    {
        // Sent straight to the control, so no TranslateMessage turns the key into a character; a
        // test that needs WM_CHAR sends it itself.
        SendMessageA(control, WM_KEYDOWN, key, 0);
        SendMessageA(control, WM_KEYUP, key, 0);
    }
};

TEST_F(FormTest, ControlsAreMadeByTypeAndSubclassed)
{
    Form();
    // The boxes are empty in this test: no layout has run, and the sizes checked below come from
    // GDOC_CreateControl itself.
    const int32_t text = Control(ELEM_INPUT_TEXT, "q", {}, "value");
    const int32_t area = Control(ELEM_TEXT_AREA, "t", {});
    const int32_t check = Control(ELEM_INPUT_CHECKBOX, "c", {});
    const int32_t submit = Control(ELEM_INPUT_SUBMIT, "s", {}, "Send it");
    const int32_t list = Control(ELEM_MULTI_LIST, "m", {});
    const int32_t combo = Control(ELEM_COMBO_BOX, "d", {});
    EndForm();
    struct Expect {
        int32_t element;
        const char *className;
        LONG style;
    };
    // Each style is a mask whose bits must all be set; other bits are allowed, and a mask of 0
    // accepts anything.
    const Expect expects[] = {
        {text, "Edit", ES_AUTOHSCROLL},
        {area, "Edit", ES_MULTILINE | ES_WANTRETURN},
        {check, "Button", BS_AUTOCHECKBOX},
        {submit, "Button", 0},
        {list, "ListBox", LBS_EXTENDEDSEL},
        {combo, "ComboBox", CBS_DROPDOWNLIST},
    };
    // Control IDs are given out in the order the controls are made, one after another from the
    // first ID.
    int32_t id = DOC_FIRST_CONTROL_ID;
    for (const Expect &x : expects) {
        HWND h = Win(x.element);
        ASSERT_NE(h, nullptr);
        char name[32] = "";
        GetClassNameA(h, name, sizeof name);
        EXPECT_STRCASEEQ(name, x.className);
        EXPECT_EQ(GetWindowLongA(h, GWL_STYLE) & x.style, x.style) << name;
        EXPECT_EQ(GetParent(h), view);
        // The window's user data holds the element index, which leads from a control back to its
        // element.
        EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), x.element);
        EXPECT_EQ(GetDlgCtrlID(h), id++);
    }
    char value[16] = "";
    GetWindowTextA(Win(text), value, sizeof value);
    EXPECT_STREQ(value, "value");
    RECT r;
    GetWindowRect(Win(text), &r);
    TEXTMETRICA metrics = {};
    HDC dc = GetDC(Win(text));
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(Win(text), dc);
    // The width is 22 average characters and the height one line plus 10: a font with an average
    // of 7 and a height of 16 would give 154 by 26.
    EXPECT_EQ(r.right - r.left, 22 * metrics.tmAveCharWidth);
    EXPECT_EQ(r.bottom - r.top, metrics.tmHeight + 10);
    // MULTIPLE with one row shows four whole rows.
    GetClientRect(Win(list), &r);
    // The integer division drops any part of a fifth row, so this counts whole rows.
    EXPECT_EQ(r.bottom / SendMessageA(Win(list), LB_GETITEMHEIGHT, 0, 0), 4);
    // Subclassing twice must not make the control call itself.
    GDOC_SubclassEdit(Win(text));
    // If the second subclassing had stored the new procedure as the one to pass messages on to,
    // this key would call it again and again until the stack ran out.
    Key(Win(text), 'A');
    SendMessageA(Win(text), WM_CHAR, 'A', 0);
}

TEST_F(FormTest, ControlsFollowTheirBoxesAndTheScrolling)
{
    Form();
    const int32_t a = Control(ELEM_INPUT_TEXT, "a", {30, 40, 130, 60});
    // Lies at 900, well below the first screen, so it comes into view only after scrolling.
    const int32_t b = Control(ELEM_INPUT_CHECKBOX, "b", {200, 900, 213, 913});
    EndForm();
    // The elements were placed by hand and no layout ran, so the document's size and its view
    // rectangle must be filled in before the bars can be worked out.
    doc()->height = 2000;
    doc()->width = 300;
    RECT rect;
    GDOC_GetViewRect(window, &rect);
    doc()->viewRect = DocRect{rect.left, rect.top, rect.right, rect.bottom};
    GDOC_UpdateScrollBars(window);  // moves the controls too
    auto placed = [&](int32_t element) {
        RECT r;
        GetWindowRect(Win(element), &r);
        // Window rectangles come in screen coordinates; the boxes are compared in those of the
        // view.
        MapWindowPoints(nullptr, view, reinterpret_cast<POINT *>(&r), 2);
        return POINT{r.left, r.top};
    };
    EXPECT_EQ(placed(a).x, 30);
    EXPECT_EQ(placed(a).y, 40);
    SendMessageA(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 700), 0);
    ASSERT_EQ(window->scrollY, 700);
    GDOC_MoveControls(window);
    // A control sits at its box less the scroll offset: 40 - 700 puts the first one above the
    // view, and 900 - 700 puts the second at 200.
    EXPECT_EQ(placed(a).y, 40 - 700);
    EXPECT_EQ(placed(b).y, 200);
    EXPECT_EQ(placed(b).x, 200);

    // While another document is current (this one cached, its controls
    // still children of the view), its controls are left alone, even where
    // an element of the other document has the same index.
    Document *mine = doc();
    Document *other = DOC_New("http://example.org/other.html");
    ASSERT_NE(other, nullptr);
    HtmlBuilder *otherBuilder = HTML_NewBuilder(nullptr, 0, nullptr);
    // The other document gets check boxes until one of them has the index of b, with a box at 5,
    // 5, so a move by index alone would have a place to put b.
    HTML_BuilderSetDocument(otherBuilder, other);
    while (other->elementCount <= b)
        other->elements[HTML_AddElement(otherBuilder, ELEM_INPUT_CHECKBOX)].box = {5, 5, 15, 15};
    // A place that neither b's own box nor the other document's box would give, so any move shows.
    SetWindowPos(Win(b), nullptr, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The pointer is swapped by hand because attaching the other document could do more to the
    // first one than this test wants.
    window->document = other;
    GDOC_MoveControls(window);
    window->document = mine;
    EXPECT_EQ(placed(b).x, 1);
    HTML_FreeBuilder(otherBuilder);
    DOC_Destroy(nullptr, other);
    MEM_Free(other);
}

TEST_F(FormTest, TabCyclesThroughTheControlsOfTheForms)
{
    const int32_t form1 = Form();
    const int32_t a1 = Control(ELEM_INPUT_TEXT, "a1", {10, 10, 50, 30});
    // A text element between two controls, which the search for the next control has to step over.
    HTML_AddElement(builder, ELEM_TEXT);
    const int32_t a2 = Control(ELEM_INPUT_CHECKBOX, "a2", {10, 40, 20, 50});
    EndForm();
    Form();
    const int32_t b1 = Control(ELEM_LIST_BOX, "b1", {10, 60, 50, 80}, nullptr, 2);
    const int32_t b2 = Control(ELEM_COMBO_BOX, "b2", {10, 90, 50, 110});
    EndForm();
    (void)form1;
    struct Step {
        int32_t from;
        bool shift;
        int32_t to;
    };
    // Going past the last control of a form leads into the next form, but the last control of the
    // last form wraps within its own form, to b1 and not to a1.
    const Step steps[] = {
        {a1, false, a2},  // within the form
        {a2, false, b1},  // on into the second form
        {b2, false, b1},  // the last control wraps to the first of its form
        {b1, true, b2},   // Shift+Tab from the first wraps to the form's last
        {a2, true, a1},
        {a1, true, a2},
    };
    for (const Step &s : steps) {
        // Focus is set anew for each step, so a step that fails does not shift the ones after it.
        SetFocus(Win(s.from));
        if (s.shift)
            SendMessageA(Win(s.from), WM_KEYDOWN, VK_SHIFT, 0);
        SendMessageA(Win(s.from), WM_KEYDOWN, VK_TAB, 0);
        EXPECT_EQ(GetFocus(), Win(s.to)) << s.from << (s.shift ? " shift" : "") << " -> " << s.to;
        // The key release goes to the control that has the focus by then. Without it Shift would
        // still count as held in the next step.
        if (s.shift)
            SendMessageA(Win(s.to), WM_KEYUP, VK_SHIFT, 0);
    }
    // Esc hands the focus to the frame.
    SetFocus(Win(b2));
    SendMessageA(Win(b2), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(GetFocus(), frame);
}

TEST_F(FormTest, RadiosOfOneNameUncheckEachOtherAcrossForms)
{
    Form();
    const int32_t r1 = Control(ELEM_INPUT_RADIO, "colour", {});
    const int32_t other = Control(ELEM_INPUT_RADIO, "size", {});
    EndForm();
    Form();
    const int32_t r2 = Control(ELEM_INPUT_RADIO, "colour", {});
    // Differs from "colour" by one letter at the end, so a comparison by prefix would uncheck it
    // wrongly.
    const int32_t longer = Control(ELEM_INPUT_RADIO, "colours", {});
    EndForm();
    // Setting the check by message does not clear the other buttons, so all four start out
    // checked.
    for (int32_t i : {r1, other, r2, longer})
        SendMessageA(Win(i), BM_SETCHECK, BST_CHECKED, 0);
    GDOC_CheckRadio(doc(), r2);
    EXPECT_EQ(SendMessageA(Win(r2), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(Win(r1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(Win(other), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(Win(longer), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(FormTest, EnterSubmitsFromOneLineFieldsAndButtons)
{
    Form();
    const int32_t field = Control(ELEM_INPUT_TEXT, "q", {});
    // The name "isindex" sends the field to the other submit hook.
    const int32_t index = Control(ELEM_INPUT_TEXT, "isindex", {});
    // "isin" followed by "dex..." in the pool: a name shorter than seven
    // characters is no ISINDEX field.
    const int32_t shortName = Control(ELEM_INPUT_TEXT, "isin", {});
    // The pool now reads "isindexmore" from the start of this name, so a comparison of seven
    // characters that ignored the name's length would match.
    HTML_PoolAppend(doc(), "dexmore", 0);
    const int32_t area = Control(ELEM_TEXT_AREA, "t", {});
    const int32_t button = Control(ELEM_INPUT_SUBMIT, "go", {}, "Go");
    EndForm();
    for (int32_t i : {field, index, shortName, area, button}) {
        // The button is last, and after its Enter the focus is expected on the frame.
        SetFocus(Win(i));
        Key(Win(i), VK_RETURN);
    }
    // With Shift held Enter does nothing.
    SendMessageA(Win(field), WM_KEYDOWN, VK_SHIFT, 0);
    Key(Win(field), VK_RETURN);
    SendMessageA(Win(field), WM_KEYUP, VK_SHIFT, 0);
    // Enter went to five controls and once more with Shift. The text area and the shifted key
    // submit nothing, which leaves four, in the order of the keys.
    ASSERT_EQ(g_submitted.size(), 4u);
    EXPECT_EQ(g_submitted[0].element, field);
    EXPECT_FALSE(g_submitted[0].isIndex);
    EXPECT_EQ(g_submitted[1].element, index);
    EXPECT_TRUE(g_submitted[1].isIndex);
    EXPECT_EQ(g_submitted[2].element, shortName);
    EXPECT_FALSE(g_submitted[2].isIndex);
    EXPECT_EQ(g_submitted[3].element, button);
    EXPECT_EQ(GetFocus(), frame);

    // Enter in a text area is a new line.
    SetFocus(Win(area));
    SendMessageA(Win(area), WM_KEYDOWN, VK_RETURN, 0);
    // The character is what puts the line break into the text; the key message before it must not
    // submit the form.
    SendMessageA(Win(area), WM_CHAR, '\r', 0);
    char text[16] = "";
    GetWindowTextA(Win(area), text, sizeof text);
    EXPECT_STREQ(text, "\r\n");
}

TEST_F(FormTest, TextFieldsTakeTheEditCommands)
{
    Form();
    const int32_t field = Control(ELEM_INPUT_TEXT, "q", {}, "some text");
    EndForm();
    // Nothing is selected at the start, so the selection found later comes from the Select All
    // command.
    SendMessageA(Win(field), EM_SETSEL, 0, 0);
    SendMessageA(Win(field), WM_COMMAND, MAKEWPARAM(GDOC_CMD_SELECT_ALL, 1), 0);
    DWORD from = 0, to = 0;
    SendMessageA(Win(field), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                 reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    // "some text" has nine characters, and the end of a selection is the offset after the last
    // one.
    EXPECT_EQ(to, 9u);
    SendMessageA(Win(field), WM_COMMAND, MAKEWPARAM(GDOC_CMD_CUT, 1), 0);
    EXPECT_EQ(GetWindowTextLengthA(Win(field)), 0);
    // The edit control keeps the cut text for one undo, so the nine characters come back.
    SendMessageA(Win(field), WM_COMMAND, MAKEWPARAM(GDOC_CMD_UNDO, 1), 0);
    EXPECT_EQ(GetWindowTextLengthA(Win(field)), 9);
}

// Printing draws pictures of the controls from their state.
TEST_F(FormTest, PrintedControlsShowTheirState)
{
    Form();
    const int32_t check = Control(ELEM_INPUT_CHECKBOX, "c", {20, 20, 40, 40});
    const int32_t list = Control(ELEM_LIST_BOX, "l", {100, 20, 200, 80}, nullptr, 3);
    // Shorter than one of its items.
    const int32_t tiny = Control(ELEM_LIST_BOX, "t", {100, 100, 200, 104}, nullptr, 1);
    EndForm();
    for (const char *item : {"one", "two", "three"}) {
        SendMessageA(Win(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendMessageA(Win(tiny), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    // Made 2 pixels high by hand; the assertion below confirms that this is less than one item, so
    // not a single whole row fits.
    SetWindowPos(Win(tiny), nullptr, 0, 0, 100, 2, SWP_NOMOVE | SWP_NOZORDER);
    RECT tinyRect;
    GetWindowRect(Win(tiny), &tinyRect);
    ASSERT_LT(tinyRect.bottom - tinyRect.top, SendMessageA(Win(tiny), LB_GETITEMHEIGHT, 0, 0));
    // Index 1 is the second item, the row probed for white on black below.
    SendMessageA(Win(list), LB_SETCURSEL, 1, 0);
    SendMessageA(Win(check), BM_SETCHECK, BST_CHECKED, 0);
    // One line holding everything.
    doc()->lines = static_cast<LineRecord *>(MEM_Alloc(sizeof(LineRecord)));
    // No layout ran, so a single line record reaches from element 0 to the last one and covers the
    // heights 0 to 200. With lastValidLine at 0 the paint accepts it.
    doc()->lineCount = doc()->lineCapacity = 1;
    doc()->lines[0] = LineRecord{0, doc()->lastElement, 0, 200};
    doc()->lastValidLine = 0;

    MemoryDC memory(300, 300);
    // PAINT_Document draws on the window's own context, so that is exchanged for the memory
    // context during the call and put back right after.
    HDC own = window->viewDC;
    window->viewDC = memory.dc();
    RECT page = {0, 0, 300, 300};
    PAINT_Document(window, &page, 1, PAINT_NONE, PAINT_NONE, 0, 1);
    window->viewDC = own;
    Picture p = memory.Take();
    // The crossed square: both diagonals.
    EXPECT_EQ(p.At(30, 30), RGB(0, 0, 0));
    EXPECT_GT(p.Count(RECT{24, 33, 27, 36}, RGB(0, 0, 0)), 0);
    EXPECT_GT(p.Count(RECT{33, 24, 36, 27}, RGB(0, 0, 0)), 0);
    EXPECT_EQ(p.Count(RECT{22, 28, 25, 31}, RGB(0, 0, 0)), 0);  // between the diagonals
    // Three rows of 20 pixels; the selected second one in white on black.
    const RECT second = {102, 42, 170, 58};
    const RECT first = {102, 22, 170, 38};
    // The rows are 20 pixels high, so the second runs from 40 to 60 and is probed 2 pixels inside.
    // The probe is 16 pixels high: black must cover more than half of it here, and less than a
    // quarter of the unselected row.
    EXPECT_GT(p.Count(second, RGB(0, 0, 0)), (second.right - second.left) * 8);
    EXPECT_LT(p.Count(first, RGB(0, 0, 0)), (first.right - first.left) * 4);
    EXPECT_GT(p.Ink(RECT{100, 100, 200, 104}), 0);  // the tiny list drew its frame
}


// ---- Scrolling by line and page, selection, mouse, commands ------------------------

// What the view's later-subsystem routines were asked.
struct Asked {
    // Filled by the capture functions below. An entry at one index in downloads and in referrers
    // belongs to the same call.
    std::vector<std::string> downloads;
    std::vector<std::string> referrers;
    std::vector<std::string> lines;  // error reports
    std::vector<std::string> installed;
    int canGoBack = 0;
};
Asked g_asked;

void CaptureDownload(BrowserWindow *, const char *url, const char *referrer)
{
    // A null pointer is recorded as an empty string, since a std::string cannot be made from null.
    g_asked.downloads.push_back(url ? url : "");
    g_asked.referrers.push_back(referrer ? referrer : "");
}
void CaptureLine(BrowserWindow *, const char *line)
{
    g_asked.lines.push_back(line ? line : "");
}
int CanGoBack(BrowserWindow *)
{
    return g_asked.canGoBack;
}
BOOL CaptureWallpaper(const char *path)
{
    g_asked.installed.push_back(path);
    return TRUE;
}

std::string ClipboardText()
{
    std::string text;
    if (!OpenClipboard(nullptr))
        return "<no clipboard>";
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char *bytes = static_cast<const char *>(GlobalLock(data))) {
            // The clipboard owns the memory, so the text is copied out while the block is locked
            // and nothing is freed here.
            text = bytes;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

class MouseTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // Starts each test with empty records, so counts in a test refer to its own calls alone.
        g_asked = Asked{};
        // Takes over the table ViewTest::SetUp has just installed and adds the real handlers for
        // mouse, timer, menu and commands; the plain ViewTest runs without them.
        ViewHooks hooks = *GDOC_GetHooks();
        hooks.downloadUrl = CaptureDownload;
        hooks.canGoBack = CanGoBack;
        hooks.mouseMove = GDOC_OnMouseMove;
        hooks.leftButtonDown = GDOC_OnLButtonDown;
        hooks.leftButtonUp = GDOC_OnLButtonUp;
        hooks.rightButtonUp = GDOC_OnRButtonUp;
        hooks.timer = GDOC_OnTimer;
        hooks.cancelMode = GDOC_OnCancelMode;
        hooks.command = GDOC_OnCommand;
        hooks.initMenu = GDOC_ViewOnInitMenu;
        GDOC_SetHooks(&hooks);
        ErrorHooks errors = {};
        // Error reports go to g_asked.lines, where tests check their wording or that there were
        // none.
        errors.showLine = CaptureLine;
        ERR_SetHooks(&errors);
        // The view only follows the mouse in the foreground window.
        SetForegroundWindow(frame);
        // All keys up, so that a Ctrl or Shift really held on the machine does not turn a click
        // into something else.
        BYTE keys[256] = {};
        SetKeyboardState(keys);
    }
    void TearDown() override
    {
        // Some tests leave Ctrl pressed in the keyboard state of this thread, which the next test
        // would inherit.
        BYTE keys[256] = {};
        SetKeyboardState(keys);
        ERR_SetHooks(nullptr);
        GDOC_SetWallpaperRoutine(nullptr);
        ViewTest::TearDown();
    }
    // Mouse messages at document points, as the view gets them.
    void Send(UINT message, int docX, int docY)
    {
        // Mouse messages carry client coordinates, so the scroll offset is taken off. The wParam
        // stays 0 and names no keys or buttons.
        SendMessageA(view, message, 0, MAKELPARAM(docX - window->scrollX, docY - window->scrollY));
    }
};

TEST_F(MouseTest, ALineIsAnEighthOfTheClientAndAPageTheRest)
{
    Load(Paragraphs(200));
    struct Case {
        int client;  // client height
        int line;
        int page;
    };
    // For 100 the line is 101 >> 3 = 12 and the page 101 - 12 = 89. For 7 it is 8 >> 3 = 1 and 7,
    // so even a tiny view still moves.
    const Case cases[] = {{401, 50, 352}, {100, 12, 89}, {7, 1, 7}};
    for (const Case &c : cases) {
        RECT outer, inner;
        GetWindowRect(view, &outer);
        GetClientRect(view, &inner);
        // The part of the window's height that borders and a scroll bar take. Added to the height
        // asked for, it makes the client area come out at exactly that height.
        const int chrome = (outer.bottom - outer.top) - inner.bottom;
        SetWindowPos(view, nullptr, 0, 0, outer.right - outer.left, c.client + chrome,
                     SWP_NOMOVE | SWP_NOZORDER);
        GDOC_UpdateScrollBars(window);
        ASSERT_EQ(ClientSize().cy, c.client);
        window->scrollY = 0;
        SendMessageA(view, WM_VSCROLL, SB_LINEDOWN, 0);
        EXPECT_EQ(window->scrollY, c.line) << c.client;
        SendMessageA(view, WM_VSCROLL, SB_PAGEDOWN, 0);
        EXPECT_EQ(window->scrollY, c.line + c.page) << c.client;
    }
}

TEST_F(MouseTest, ADragOverThreeRunsCopiesTheirText)
{
    Load("<p>alpha <b>bravo</b> charlie</p>");
    const std::vector<int32_t> runs = TextRuns();
    ASSERT_EQ(runs.size(), 3u);
    // Copies, so the positions taken at the start stay the same through the drags below.
    const Element first = doc()->elements[runs[0]];
    const Element last = doc()->elements[runs[2]];
    ASSERT_EQ(first.box.top, last.box.top);  // one line
    // Half-way down the line, so the pointer stays on this line during the whole drag.
    const int y = first.box.top + (first.box.bottom - first.box.top) / 2;
    // The press is just past the second character (the drag is told from a
    // click 6 pixels further on) and the drag ends just past the fourth
    // character of the last run.
    const int startX = first.box.left + PrefixWidth(runs[0], 2) + 1;
    const int endX = last.box.left + PrefixWidth(runs[2], 4) + 1;
    Send(WM_LBUTTONDOWN, startX, y);
    // Six pixels are the least that count as a drag in one direction; the start of the selection
    // must still be found from the place of the press.
    Send(WM_MOUSEMOVE, startX + 6, y);
    Send(WM_MOUSEMOVE, endX, y);
    Send(WM_LBUTTONUP, endX, y);
    EXPECT_EQ(doc()->selectionStart.element, runs[0]);
    EXPECT_EQ(doc()->selectionStart.offset, 2);
    EXPECT_EQ(doc()->selectionEnd.element, runs[2]);
    EXPECT_EQ(doc()->selectionEnd.offset, 4);

    OpenClipboard(nullptr);
    // Emptied first, so text from an earlier copy cannot pass for this one.
    EmptyClipboard();
    CloseClipboard();
    SetFocus(frame);
    SendMessageA(view, WM_COMMAND, GDOC_CMD_COPY, 0);
    // Both offsets are boundaries between characters: the first run is copied from offset 2 on,
    // the middle one whole and the last one up to offset 4.
    EXPECT_EQ(ClipboardText(),
              TextOf(runs[0]).substr(2) + TextOf(runs[1]) + TextOf(runs[2]).substr(0, 4));
    EXPECT_TRUE(g_asked.lines.empty());

    // Dragging back before the anchor selects leftwards from it.
    Send(WM_LBUTTONDOWN, startX, y);
    Send(WM_MOUSEMOVE, startX + 6, y);
    Send(WM_MOUSEMOVE, first.box.left + 1, y);
    Send(WM_LBUTTONUP, first.box.left + 1, y);
    // The start is kept before the end in document order, so after dragging to the left the new
    // place is the start and the anchor at offset 2 is the end.
    EXPECT_EQ(doc()->selectionStart.element, runs[0]);
    EXPECT_EQ(doc()->selectionStart.offset, 0);
    EXPECT_EQ(doc()->selectionEnd.offset, 2);

    // Select All ends at the last character of the last run.
    SendMessageA(view, WM_COMMAND, GDOC_CMD_SELECT_ALL, 0);
    SendMessageA(view, WM_COMMAND, GDOC_CMD_COPY, 0);
    const std::string all = ClipboardText();
    EXPECT_NE(all.find(TextOf(runs[0]) + TextOf(runs[1]) + TextOf(runs[2])), std::string::npos)
        << all;

    // A click that follows no link clears the selection; copying nothing
    // then says so.
    Send(WM_LBUTTONDOWN, startX, y);
    // Released where it was pressed, which makes it a click and not a drag.
    Send(WM_LBUTTONUP, startX, y);
    EXPECT_FALSE(GDOC_HasSelection(window));
    SendMessageA(view, WM_COMMAND, GDOC_CMD_COPY, 0);
    ASSERT_EQ(g_asked.lines.size(), 1u);
    EXPECT_NE(g_asked.lines[0].find("could not copy"), std::string::npos) << g_asked.lines[0];
}

TEST_F(MouseTest, FivePixelsIsAClickAndSixADrag)
{
    Load("<p>Some words to press on</p>");
    const int32_t run = TextRuns().at(0);
    const Element e = doc()->elements[run];
    const int x = e.box.left + 20, y = e.box.top + 2;
    EXPECT_EQ(GDOC_DragStarts(0, 0, 3, 4), 0);
    EXPECT_EQ(GDOC_DragStarts(0, 0, 6, 0), 1);
    EXPECT_EQ(GDOC_DragStarts(10, 10, 6, 7), 0);   // 25 back up-left
    EXPECT_EQ(GDOC_DragStarts(10, 10, 5, 9), 1);   // 26

    Send(WM_LBUTTONDOWN, x, y);
    // Exactly five pixels away, so neither this move nor the release after it may start a
    // selection.
    Send(WM_MOUSEMOVE, x + 3, y + 4);
    EXPECT_FALSE(GDOC_HasSelection(window));
    Send(WM_LBUTTONUP, x + 3, y + 4);
    EXPECT_FALSE(GDOC_HasSelection(window));

    Send(WM_LBUTTONDOWN, x, y);
    Send(WM_MOUSEMOVE, x + 6, y);
    EXPECT_TRUE(GDOC_HasSelection(window));  // an empty selection at the start
    EXPECT_EQ(doc()->selectionStart.element, run);
    Send(WM_LBUTTONUP, x + 6, y);
    EXPECT_TRUE(GDOC_HasSelection(window));
    EXPECT_EQ(window->dragging, 0);
    // The mouse is captured while the button is down; a capture kept after the release would go on
    // sending mouse messages to the view.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(MouseTest, PositionsOrderAlongTheChain)
{
    Load("<p>one <i>two</i> three</p><p>four</p>");
    const std::vector<int32_t> runs = TextRuns();
    ASSERT_GE(runs.size(), 4u);
    // An element of -1 stands for no position and sorts after each real one, whichever side of the
    // comparison it is on.
    const TextPosition none = {-1, 0};
    // The first two differ only in their offset within one run, the third lies in another
    // paragraph's run, so both kinds of comparison are covered.
    const TextPosition a = {runs[0], 1}, a2 = {runs[0], 2}, d = {runs[3], 0};
    EXPECT_EQ(GDOC_ComparePositions(doc(), a, a), 0);
    EXPECT_EQ(GDOC_ComparePositions(doc(), a, a2), -1);
    EXPECT_EQ(GDOC_ComparePositions(doc(), a2, a), 1);
    EXPECT_EQ(GDOC_ComparePositions(doc(), a, d), -1);
    EXPECT_EQ(GDOC_ComparePositions(doc(), d, a), 1);
    EXPECT_EQ(GDOC_ComparePositions(doc(), none, a), 1);
    EXPECT_EQ(GDOC_ComparePositions(doc(), d, none), -1);

    // Below the last line the backward test gives the last character.
    const Element &lastRun = doc()->elements[runs.back()];
    TextPosition at;
    GDOC_HitTestBackward(window, doc(), POINT{5, lastRun.box.bottom + 40}, &at);
    EXPECT_EQ(at.element, runs.back());
    // The offset of the last character itself, not the one behind it: a run of four characters
    // gives 3.
    EXPECT_EQ(at.offset, lastRun.textLength - 1);
    // One pixel to the left of the last run; the forward test goes on to the next text and gives
    // its first character.
    GDOC_HitTestForward(window, doc(), POINT{lastRun.box.left - 1, lastRun.box.top + 1}, &at);
    EXPECT_EQ(at.element, runs.back());
    EXPECT_EQ(at.offset, 0);
}

TEST_F(MouseTest, ADragOnADocumentWithoutTextSelectsNothing)
{
    // A rule is the content here, so the hit tests find no text position to start a selection
    // from.
    Load("<hr>");
    ASSERT_TRUE(TextRuns().empty());
    Send(WM_LBUTTONDOWN, 10, 10);
    Send(WM_MOUSEMOVE, 40, 30);
    Send(WM_MOUSEMOVE, 60, 40);
    Send(WM_LBUTTONUP, 60, 40);
    EXPECT_FALSE(GDOC_HasSelection(window));
}

TEST_F(MouseTest, AServerSideMapClickSendsTheImagePoint)
{
    Load("<a href=\"/cgi/map\"><img src=\"m.gif\" ismap border=2 width=40 height=30></a>");
    const int32_t image = FirstOfType(ELEM_IMAGE);
    ASSERT_GE(image, 0);
    Element &e = doc()->elements[image];
    ASSERT_TRUE(e.flags & ELEM_FLAG_ISMAP);
    // A box of 44 by 34 is the 40 by 30 picture with a border of 2 around it. The point sent is
    // counted from inside the border: 114 - 100 - 2 = 12 and 59 - 50 - 2 = 7.
    e.box = DocRect{100, 50, 144, 84};
    e.border = 2;
    doc()->lastValidLine = -1;  // every element is a candidate: the box was moved by hand
    g_images[0].state.flags = 0;
    g_images[0].state.hasPixels = 1;

    // Ctrl makes the click a download, which shows the link it built.
    BYTE keys[256] = {};
    // The high bit of an entry marks the key as held down.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    Send(WM_LBUTTONDOWN, 114, 59);
    Send(WM_LBUTTONUP, 114, 59);
    ASSERT_EQ(g_asked.downloads.size(), 1u);
    EXPECT_EQ(g_asked.downloads[0], "http://example.org/cgi/map?12,7");
    EXPECT_EQ(g_asked.referrers[0], "http://example.org/page.html");
    // The click became a download, so a page request, if the window has one at all, has been given
    // no referrer.
    EXPECT_EQ(window->pageRequest ? window->pageRequest->referrer : nullptr, nullptr);

    // A picture that has not arrived follows nothing and says why.
    g_images[0].state.flags = PAINT_IMAGE_NEEDS_FETCH;
    Send(WM_LBUTTONDOWN, 114, 59);
    Send(WM_LBUTTONUP, 114, 59);
    // Still the one download from the first click; Ctrl is held here too, so it is the picture's
    // state that stops this one.
    EXPECT_EQ(g_asked.downloads.size(), 1u);
    ASSERT_EQ(g_asked.lines.size(), 1u);
    EXPECT_NE(g_asked.lines[0].find("load the image"), std::string::npos) << g_asked.lines[0];
}

TEST_F(MouseTest, AClientSideMapClickFollowsTheAreaUnderThePoint)
{
    const HtmlStreamHooks savedStream = *HTML_GetStreamHooks();
    HtmlStreamHooks stream = savedStream;
    // Lets the parser build real image maps from the MAP and AREA tags; the builder hook set below
    // then finds the map a picture names.
    stream.openMap = MAP_OpenLoad;
    stream.addArea = MAP_AddArea;
    stream.closeMap = MAP_CloseLoad;
    stream.abortMap = MAP_AbortLoad;
    HTML_SetStreamHooks(&stream);
    HtmlBuilderHooks builder = *HTML_GetBuilderHooks();
    builder.getImageMap = MAP_Use;
    HTML_SetBuilderHooks(&builder);
    ViewHooks hooks = *GDOC_GetHooks();
    // A lambda without captures, which can stand as a plain function pointer in the hook table.
    hooks.mapHitTest = [](ImageMap *map, int x, int y) { return MAP_HitTest(map, x, y); };
    GDOC_SetHooks(&hooks);

    Load("<map name=nav><area coords=\"0,0,19,19\" href=\"left.html\">"
         "<area coords=\"20,0,39,29\" href=\"right.html\"></map>"
         "<img src=\"m.gif\" usemap=\"#nav\" border=2 width=40 height=30>");
    // Maps are read while the markup is parsed, so these hooks can go back as soon as Load
    // returns. The builder hooks are restored by TearDown.
    HTML_SetStreamHooks(&savedStream);
    const int32_t image = FirstOfType(ELEM_IMAGE);
    ASSERT_GE(image, 0);
    Element &e = doc()->elements[image];
    ASSERT_TRUE(e.flags & ELEM_FLAG_USEMAP);
    // Placed by hand as in the test before: a click at 127, 57 is the picture's point 127 - 100 -
    // 2 = 25 and 57 - 50 - 2 = 5.
    e.box = DocRect{100, 50, 144, 84};
    e.border = 2;
    doc()->lastValidLine = -1;
    g_images[0].state.flags = 0;
    g_images[0].state.hasPixels = 1;

    BYTE keys[256] = {};
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    // Inside the border: (25, 5) of the picture is the right area, (5, 5) the left.
    Send(WM_LBUTTONDOWN, 127, 57);
    Send(WM_LBUTTONUP, 127, 57);
    Send(WM_LBUTTONDOWN, 107, 57);
    Send(WM_LBUTTONUP, 107, 57);
    // Below both areas: no link.
    Send(WM_LBUTTONDOWN, 107, 80);
    // This is the picture's point 5, 28: below the left area, which ends at 19, and left of the
    // right one, which starts at 20.
    Send(WM_LBUTTONUP, 107, 80);
    ASSERT_EQ(g_asked.downloads.size(), 2u);
    EXPECT_EQ(g_asked.downloads[0], "http://example.org/right.html");
    EXPECT_EQ(g_asked.downloads[1], "http://example.org/left.html");
    // The maps are not released with the window or the hooks in TearDown, so they are dropped
    // here.
    MAP_FreeAll();
}

TEST_F(MouseTest, MenuStatesFollowTheBusyLevel)
{
    Load("<p>Some text</p>");
    // View Source is expected to be enabled below, so the page must have a source buffer.
    if (!doc()->source)
        doc()->source = BUF_Create();  // the page's HTML source
    // Gives Copy something to copy, which its entry in the table relies on.
    GDOC_SelectAll(window);
    g_asked.canGoBack = 1;
    HMENU menu = CreateMenu();
    for (int id : {2, 3, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 25, 26, 27, 153})
        AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(id), "item");
    // For an ID that is not in the menu GetMenuState returns all bits set, so an absent item reads
    // as disabled.
    auto on = [&](int id) { return !(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED); };
    struct Case {
        int id;
        bool idle, parts, busy;  // levels 1, 2, 3
    };
    const Case cases[] = {
        {GDOC_CMD_SELECT_ALL, true, false, false},
        {GDOC_CMD_SAVE_AS, true, false, false},
        {GDOC_CMD_COPY, true, false, false},   // a selection and no edit focus
        {GDOC_CMD_PASTE, false, false, false},  // no edit in the toolbar
        {GDOC_CMD_HOME, true, true, false},
        {GDOC_CMD_BACK, true, true, false},
        {GDOC_CMD_FORWARD, false, false, false},
        {GDOC_CMD_RELOAD, true, true, false},
        {GDOC_CMD_VIEW_SOURCE, true, false, false},
        {GDOC_CMD_FIND_AGAIN, false, false, false},   // no search text
        {GDOC_CMD_LOAD_IMAGES, false, false, false},
        {GDOC_CMD_OPEN_URL, true, false, false},
        {GDOC_CMD_CLOSE, true, true, false},
        {GDOC_CMD_NEW_WINDOW, true, true, false},
    };
    // With the focus on the frame no edit field has it, so Copy is judged by the page's selection.
    SetFocus(frame);
    for (int level : {1, 2, 3}) {
        // Each level is pushed, checked and popped again before the next, so the levels never add
        // up.
        PROG_Push(window, level, "");
        GDOC_OnInitMenu(window, menu);
        for (const Case &c : cases) {
            const bool expected = level == 1 ? c.idle : level == 2 ? c.parts : c.busy;
            EXPECT_EQ(on(c.id), expected) << "command " << c.id << " at level " << level;
        }
        PROG_Pop(window);
    }
    // A search text and pictures to load bring their items.
    WIN_SetFindText(window, "text");
    doc()->imagesMissing = 1;
    GDOC_OnInitMenu(window, menu);
    EXPECT_TRUE(on(GDOC_CMD_FIND_AGAIN));
    EXPECT_TRUE(on(GDOC_CMD_LOAD_IMAGES));
    DestroyMenu(menu);
}

TEST_F(MouseTest, ADragBelowTheViewScrollsAnEighthPerTick)
{
    Load(Paragraphs(120));
    const int32_t run = TextRuns().at(0);
    const Element e = doc()->elements[run];
    const SIZE client = ClientSize();
    // An eighth of the client height rounded down: 401 >> 3 is 50.
    const int step = client.cy >> 3;
    Send(WM_LBUTTONDOWN, e.box.left + 2, e.box.top + 2);
    // Ten pixels to the side, enough to begin the drag while the pointer is still inside the view.
    Send(WM_MOUSEMOVE, e.box.left + 12, e.box.top + 2);
    ASSERT_TRUE(GDOC_HasSelection(window));
    // Below the client area: the selection grows and the view follows.
    SendMessageA(view, WM_MOUSEMOVE, 0, MAKELPARAM(30, client.cy + 40));
    // The move itself already scrolls by one step. The two timer ticks after it bring the offset
    // to three.
    EXPECT_EQ(window->scrollY, step);
    SendMessageA(view, WM_TIMER, GDOC_DRAG_TIMER, 0);
    SendMessageA(view, WM_TIMER, GDOC_DRAG_TIMER, 0);
    // The pointer does not move between the ticks; the view goes on from the last place it was
    // told.
    EXPECT_EQ(window->scrollY, 3 * step);
    EXPECT_EQ(doc()->selectionStart.element, run);
    EXPECT_GT(doc()->elements[doc()->selectionEnd.element].box.top, e.box.bottom);
    // Back inside, a tick does nothing; after the button is up, neither.
    SendMessageA(view, WM_MOUSEMOVE, 0, MAKELPARAM(30, client.cy / 2));
    // Taken after the move back inside, so any step the tick below added would show.
    const int held = window->scrollY;
    SendMessageA(view, WM_TIMER, GDOC_DRAG_TIMER, 0);
    EXPECT_EQ(window->scrollY, held);
    SendMessageA(view, WM_MOUSEMOVE, 0, MAKELPARAM(30, client.cy + 40));
    SendMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(30, client.cy + 40));
    // Read after the release, since the move before it may have scrolled once more.
    const int after = window->scrollY;
    SendMessageA(view, WM_TIMER, GDOC_DRAG_TIMER, 0);
    EXPECT_EQ(window->scrollY, after);
    EXPECT_TRUE(GDOC_HasSelection(window));  // the selection stays
}

// The context menu as it opened: each item's text and whether it was enabled.
std::vector<std::pair<std::string, bool>> g_menuItems;
void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR timer, DWORD)
{
    // Only a shown popup with its menu is the one just opened: the window of
    // an earlier menu may linger hidden while the new one is being made.
    HWND popup = FindWindowA("#32768", nullptr);
    // Returning here leaves the timer running, so the look is repeated until the menu is really
    // there.
    if (!popup || !IsWindowVisible(popup))
        return;
    // Asks the popup window for the menu it shows; the test has no handle of its own, because the
    // view makes the menu.
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
    if (!menu)
        return;
    // Stopped as soon as the menu is found, so the items are read once and no tick is left over
    // for the next test.
    KillTimer(nullptr, timer);
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        char text[128] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (!(state & MF_SEPARATOR))
            g_menuItems.emplace_back(text, !(state & MF_GRAYED));
    }
    // While a popup menu is open, the call that opened it does not return. Closing it here lets
    // the right click that the test sent come back.
    EndMenu();
}

// A context menu's command that comes after another page took the window
// (menus let loads run) acts on nothing: its element was of the page that
// went, and the new page's element of that number is another link.
TEST_F(MouseTest, AContextMenuCommandOutlivedByItsPageDoesNothing)
{
    Load("<p><a href=\"first.html\">The first page's link</a></p>");
    const int32_t link = TextRuns().at(0);
    // Started before the click, because the test itself stands still while the menu is open. With
    // no window given, the callback runs when the menu's own message loop handles the timer.
    SetTimer(nullptr, 0, 30, ReadOpenMenu);
    Send(WM_RBUTTONUP, doc()->elements[link].box.left + 2, doc()->elements[link].box.top + 2);
    ASSERT_EQ(window->menuElement, link);
    Load("<p><a href=\"second.html\">The second page's link</a></p>");
    // The new link must have the same index as the old one; otherwise the command would find
    // nothing for another reason and the test would prove nothing.
    ASSERT_EQ(TextRuns().at(0), link);
    SendMessageA(view, WM_COMMAND, GDOC_CMD_DOWNLOAD_LINK, 0);
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(g_asked.downloads.empty()) << g_asked.downloads.front();
}

TEST_F(MouseTest, TheContextMenuOffersWhatLiesUnderThePointer)
{
    Load("<p><a href=\"next.html\">The link</a></p>"
         "<p><img src=\"a.gif\" width=40 height=30></p>");
    const int32_t link = TextRuns().at(0);
    const int32_t image = FirstOfType(ELEM_IMAGE);
    ASSERT_GE(image, 0);
    // Filled in after Load; the box came from the width and height in the markup, and the menu
    // asks for the state at each opening.
    g_images[0].state.width = 40;
    g_images[0].state.height = 30;
    g_images[0].state.hasPixels = 1;
    auto open = [&](const Element &e) {
        g_menuItems.clear();
        SetTimer(nullptr, 0, 30, ReadOpenMenu);
        Send(WM_RBUTTONUP, e.box.left + 2, e.box.top + 2);
        // A text that appears twice would give a single entry, so the count below also shows that
        // the texts differ.
        std::map<std::string, bool> items(g_menuItems.begin(), g_menuItems.end());
        return items;
    };
    std::map<std::string, bool> items = open(doc()->elements[link]);
    // Checked before the lookups, because asking the map for a text it does not hold adds an entry
    // with false. EXPECT_FALSE therefore holds for an absent item as well as for a grey one.
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(window->menuElement, link);
    EXPECT_TRUE(items["Clone Window"]);
    EXPECT_FALSE(items["Set Home Page"]);  // not on a link
    EXPECT_TRUE(items["Open Link"]);
    EXPECT_TRUE(items["Add Link to Hotlist"]);
    EXPECT_FALSE(items["Copy Image"]);
    EXPECT_FALSE(items["Load Missing Image"]);

    items = open(doc()->elements[image]);
    EXPECT_EQ(window->menuElement, image);
    // The text itself carries the picture's size, which is why the plain "Copy Image" was looked
    // up for the link.
    EXPECT_TRUE(items["Copy Image (40x30)"]);
    EXPECT_TRUE(items["Set Image As Wallpaper"]);
    EXPECT_FALSE(items["Load Missing Image"]);
    EXPECT_FALSE(items["Open Link"]);
    EXPECT_TRUE(items["Set Home Page"]);

    // A picture still to come can only be loaded.
    g_images[0].state.flags = PAINT_IMAGE_NEEDS_FETCH;
    items = open(doc()->elements[image]);
    EXPECT_TRUE(items["Load Missing Image"]);
    EXPECT_FALSE(items["Copy Image (40x30)"]);

    // While images load the menu does not open.
    PROG_Push(window, PROG_LEVEL_PARTS, "");
    g_menuItems.clear();
    Send(WM_RBUTTONUP, doc()->elements[link].box.left + 2, doc()->elements[link].box.top + 2);
    EXPECT_TRUE(g_menuItems.empty());
    PROG_Pop(window);
}

std::vector<std::string> g_status;
void CaptureStatus(BrowserWindow *, const char *text)
{
    // A null text is kept apart from an empty one, as the test expects an empty one when the
    // pointer leaves the link.
    g_status.push_back(text ? text : "<null>");
}

TEST_F(MouseTest, HoverOverALinkShowsItsTargetAndLeavingClearsIt)
{
    Load("<p>Plain words first</p><p><a href=\"next.html\">The link</a></p>");
    ViewHooks hooks = *GDOC_GetHooks();
    // Installed after Load, so texts shown while loading are not in the list.
    hooks.setStatusText = CaptureStatus;
    GDOC_SetHooks(&hooks);
    g_status.clear();
    const std::vector<int32_t> runs = TextRuns();
    ASSERT_EQ(runs.size(), 2u);
    const Element plain = doc()->elements[runs[0]];
    const Element link = doc()->elements[runs[1]];
    ASSERT_TRUE(link.flags & ELEM_FLAG_ANCHOR);
    Send(WM_MOUSEMOVE, link.box.left + 3, link.box.top + 2);
    ASSERT_EQ(g_status.size(), 1u);
    EXPECT_EQ(g_status[0], "Link: http://example.org/next.html");
    EXPECT_EQ(window->linkCursor, 1);
    EXPECT_EQ(doc()->hoverElement, runs[1]);
    // Two pixels further on but still on the same link, so no second text may be set.
    Send(WM_MOUSEMOVE, link.box.left + 5, link.box.top + 3);  // the same link: nothing new
    EXPECT_EQ(g_status.size(), 1u);
    Send(WM_MOUSEMOVE, plain.box.left + 3, plain.box.top + 2);
    ASSERT_EQ(g_status.size(), 2u);
    EXPECT_EQ(g_status[1], "");  // the busy frame's text comes back
    EXPECT_EQ(window->linkCursor, 0);
    EXPECT_EQ(doc()->hoverElement, -1);

    // While a page is fetched the pointer changes nothing.
    PROG_Push(window, PROG_LEVEL_BUSY, "");
    // The same place that showed the link before; now the count of texts and the cursor must stay
    // as they are.
    Send(WM_MOUSEMOVE, link.box.left + 3, link.box.top + 2);
    EXPECT_EQ(g_status.size(), 2u);
    EXPECT_EQ(window->linkCursor, 0);
    PROG_Pop(window);
}

struct SaveChoice {
    // What the fake dialog returns as the user's answer; path is the name it fills in.
    int choice;
    int kind;  // what the dialog was asked to offer
    std::string path;
} g_save;
int SaveDialog(HWND, int kind, char *path, size_t size)
{
    g_save.kind = kind;
    // Copies at most size - 1 characters and ends the text with a zero, so a long path cannot run
    // past the caller's buffer.
    lstrcpynA(path, g_save.path.c_str(), static_cast<int>(size));
    return g_save.choice;
}

std::string FileText(const std::string &path)
{
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    // A marker text instead of an empty one, so a file that was not written differs from one
    // written with nothing in it.
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[4096];
    DWORD got = 0;
    // Read as raw bytes until a read gives none, so carriage returns show up as they stand in the
    // file.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

TEST_F(MouseTest, SaveAsWritesTheSourceOrTheText)
{
    Load("<p>Saved words</p>");
    ViewHooks hooks = *GDOC_GetHooks();
    hooks.saveAsDialog = SaveDialog;
    GDOC_SetHooks(&hooks);
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    g_save = SaveChoice{GDOC_SAVE_HTML, 0, std::string(directory) + "view-save-test.htm"};

    // The page's source is replaced by known bytes with bare line feeds. The document holds the
    // buffer, so the old one is freed first.
    BUF_Free(doc()->source);
    doc()->source = BUF_Create();
    const char source[] = "<p>Saved\nwords</p>\n";
    // One less than the array, so the terminating zero does not become part of the page.
    BUF_Write(doc()->source, source, sizeof source - 1);
    SendMessageA(view, WM_COMMAND, GDOC_CMD_SAVE_AS, 0);
    EXPECT_EQ(g_save.kind, GDOC_SAVE_KIND_HTML_OR_TEXT);
    // The source keeps its tags, and each line feed is written as a carriage return and a line
    // feed.
    EXPECT_EQ(FileText(g_save.path), "<p>Saved\r\nwords</p>\r\n");

    g_save.choice = GDOC_SAVE_TEXT;
    SendMessageA(view, WM_COMMAND, GDOC_CMD_SAVE_AS, 0);
    EXPECT_NE(FileText(g_save.path).find("Saved words"), std::string::npos);
    // No tag may be left, which shows that the text was written over the HTML file saved before it
    // under the same name.
    EXPECT_EQ(FileText(g_save.path).find("<p>"), std::string::npos);

    // Without source only text is offered, and text is written whatever
    // the dialog answered.
    BUF_Free(doc()->source);
    doc()->source = nullptr;
    // The old file already holds the words looked for below, so it must be gone before this save.
    DeleteFileA(g_save.path.c_str());
    g_save.choice = GDOC_SAVE_HTML;
    SendMessageA(view, WM_COMMAND, GDOC_CMD_SAVE_AS, 0);
    EXPECT_EQ(g_save.kind, GDOC_SAVE_KIND_TEXT);
    EXPECT_NE(FileText(g_save.path).find("Saved words"), std::string::npos);
    DeleteFileA(g_save.path.c_str());
    EXPECT_TRUE(g_asked.lines.empty());

    // A file that cannot be made is reported with its path.
    g_save.path = std::string(directory) + "no such directory\\x.htm";
    // The directory in the path does not exist, so the file cannot be created and one report is
    // expected.
    SendMessageA(view, WM_COMMAND, GDOC_CMD_SAVE_AS, 0);
    ASSERT_EQ(g_asked.lines.size(), 1u);
    EXPECT_NE(g_asked.lines[0].find("Unable to save '" + g_save.path + "'"), std::string::npos)
        << g_asked.lines[0];
}

// ---- Pictures: BMP files, wallpaper -------------------------------------

struct Dib {
    BITMAPINFOHEADER header;
    // A 1-bit picture has two colours; the first stays black and the test makes the second white.
    RGBQUAD colors[2];
    // Two rows of 4 bytes: rows of a bitmap are filled up to a multiple of 4 bytes, so 9 pixels of
    // 1 bit take 4 and not 2.
    uint8_t bits[8];
} g_dib;
bool g_hasDib;

int DibOf(const ImageInfo *, PictureDib *dib)
{
    // With no rows to give, the result is 0 and the output is not touched.
    if (!g_hasDib)
        return 0;
    *dib = PictureDib{&g_dib.header, g_dib.colors, 2, g_dib.bits};
    return 1;
}

TEST_F(MouseTest, WallpaperIsANewCompleteBmpOrNothing)
{
    ViewHooks hooks = *GDOC_GetHooks();
    hooks.pictureDib = DibOf;
    GDOC_SetHooks(&hooks);
    GDOC_SetWallpaperRoutine(CaptureWallpaper);
    g_dib = Dib{};
    g_dib.header.biSize = sizeof(BITMAPINFOHEADER);
    g_dib.header.biWidth = 9;  // a 1-bit picture: 4 bytes a row
    g_dib.header.biHeight = 2;
    g_dib.header.biPlanes = 1;
    g_dib.header.biBitCount = 1;
    g_dib.header.biClrUsed = 2;
    g_dib.colors[1] = RGBQUAD{255, 255, 255, 0};
    g_hasDib = true;
    // DibOf ignores which picture it is asked for, so any valid pointer serves here.
    ImageInfo *image = AsImage(&g_images[0]);

    ASSERT_EQ(GDOC_SetWallpaper(window, image), 1);
    ASSERT_EQ(GDOC_SetWallpaper(window, image), 1);
    ASSERT_EQ(g_asked.installed.size(), 2u);
    EXPECT_NE(g_asked.installed[0], g_asked.installed[1]);  // a new file each time
    for (const std::string &path : g_asked.installed) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        // The file header of 14 bytes, the info header of 40, two colours of 4 bytes and two rows
        // of 4 bytes make 70.
        EXPECT_EQ(GetFileSize(file, nullptr), 14u + 40u + 8u + 8u) << path;
        CloseHandle(file);
        EXPECT_NE(path.find("kzt"), std::string::npos) << path;
        // Each call leaves its own file behind, so both are deleted once they have been looked at.
        DeleteFileA(path.c_str());
    }
    EXPECT_TRUE(g_asked.lines.empty());

    // A picture without its rows is reported and never installed.
    g_hasDib = false;
    EXPECT_EQ(GDOC_SetWallpaper(window, image), 0);
    // Still the two paths from before: a failed save must not reach the wallpaper routine.
    EXPECT_EQ(g_asked.installed.size(), 2u);
    ASSERT_EQ(g_asked.lines.size(), 1u);
    EXPECT_NE(g_asked.lines[0].find("Unable to save"), std::string::npos) << g_asked.lines[0];
}

}  // namespace
#endif  // _WIN32
