// Printing a document on a printer of the tests' own: a 300 dpi letter page
// in a memory context behind the printing seam, whose page brackets and
// text calls are recorded.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/modal.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/document.h"
#include "html/layout.h"
#include "html/style.h"
#include "html/textpool.h"
#include "tests/html/testpage.h"
#include "tests/memorybitmap.h"
#include "ui/app.h"
#include "ui/print.h"
#include "ui/view.h"

namespace {

constexpr char kFrameClass[] = "PrintTestFrame";
constexpr int kWidth = 2550, kHeight = 3300, kDpi = 300;  // letter at 300 dpi
constexpr int kMargin = 225;                              // 0.75 inch

struct TextCall {
    int page;
    int x, y;
    int cx, cy;
    UINT align;
    std::string text;
};

// The printer.
struct Printer {
    MemoryBitmap bitmap;
    ABORTPROC abort = nullptr;
    std::vector<std::string> brackets;
    std::vector<TextCall> texts;
    int page = 0;      // pages begun
    int fromPage = 0;  // a range chosen in the dialog, 0: all
    int toPage = 0;
    std::function<void(int page)> duringStart;  // then the abort procedure runs
    std::function<void(int page)> duringEnd;
};
Printer *g_printer;
TextDeviceRoutines g_screenText;

int RecordText(void *dc, int32_t x, int32_t y, const DocRect *clip, uint32_t options,
               const char *text, int32_t count)
{
    if (g_printer && dc == g_printer->bitmap.dc && count > 0) {
        SIZE size = {};
        GetTextExtentPoint32A(static_cast<HDC>(dc), text, count, &size);
        g_printer->texts.push_back(TextCall{g_printer->page, x, y, size.cx, size.cy,
                                            GetTextAlign(static_cast<HDC>(dc)),
                                            std::string(text, static_cast<size_t>(count))});
    }
    return g_screenText.drawText(dc, x, y, clip, options, text, count);
}

BOOL Dialog(PRINTDLGA *dialog)
{
    EXPECT_EQ(sizeof(PRINTDLGA), dialog->lStructSize);
    EXPECT_TRUE(dialog->Flags & PD_RETURNDC);
    EXPECT_EQ(65535, dialog->nMaxPage);
    dialog->hDC = g_printer->bitmap.dc;
    if (g_printer->fromPage) {
        dialog->Flags |= PD_PAGENUMS;
        dialog->nFromPage = static_cast<WORD>(g_printer->fromPage);
        dialog->nToPage = static_cast<WORD>(g_printer->toPage);
    }
    return TRUE;
}
DWORD NoError() { return 0; }
int Caps(HDC, int index)
{
    switch (index) {
    case HORZRES: return kWidth;
    case VERTRES: return kHeight;
    case LOGPIXELSX: case LOGPIXELSY: return kDpi;
    default: return 0;
    }
}
int SetAbort(HDC, ABORTPROC proc)
{
    g_printer->abort = proc;
    return 1;
}
int StartDocument(HDC, const DOCINFOA *info)
{
    EXPECT_EQ(sizeof(DOCINFOA), static_cast<size_t>(info->cbSize));
    g_printer->brackets.push_back(std::string("doc ") + (info->lpszDocName ? info->lpszDocName : ""));
    return 1;
}
void RunAbort()
{
    if (g_printer->abort)
        g_printer->abort(g_printer->bitmap.dc, 0);
}
int Start(HDC dc)
{
    const int page = ++g_printer->page;
    g_printer->brackets.push_back("page " + std::to_string(page));
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (g_printer->duringStart)
        g_printer->duringStart(page);
    RunAbort();
    return 1;
}
int End(HDC)
{
    g_printer->brackets.push_back("end " + std::to_string(g_printer->page));
    if (g_printer->duringEnd)
        g_printer->duringEnd(g_printer->page);
    RunAbort();
    return 1;
}
int EndDocument(HDC)
{
    g_printer->brackets.push_back("enddoc");
    return 1;
}
int Abort(HDC)
{
    g_printer->brackets.push_back("abort");
    return 1;
}
BOOL Delete(HDC)
{
    g_printer->brackets.push_back("delete");
    return TRUE;
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        PREF_SetDefaults();
        TEXT_InstallGdiDraw();
        LAYOUT_InstallGdi();
        LayoutHooks layout = *LAYOUT_GetHooks();
        layout.tableElement = LAYOUT_TableElement;
        LAYOUT_SetHooks(&layout);
        STYLE_CreateDefault();
        ASSERT_TRUE(GDOC_RegisterClass());
        GDOC_InstallHooks();
        g_app.instance = GetModuleHandleA(nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = FrameProc;
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kFrameClass;
        ASSERT_TRUE(RegisterClassA(&wc));
    }

    // A close of the frame as the program's: the record is freed.
    static LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_CLOSE) {
            auto *window = reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(frame, 0));
            if (window) {
                window->closing = 1;
                if (window->document)
                    DOC_DetachFromWindow(window->document, window);
                SetWindowLongPtrA(frame, 0, 0);
                DestroyWindow(frame);
                WIN_FreeRecord(window);
            }
            return 0;
        }
        return DefWindowProcA(frame, message, wParam, lParam);
    }
};
const auto *g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

class PrintTest : public ::testing::Test {
protected:
    Printer printer;
    BrowserWindow *window = nullptr;
    int32_t windowId = 0;
    HWND frame = nullptr;

    void SetUp() override
    {
        PREF_SetDefaults();
        g_prefs.textColor = RGB(0, 0, 0);
        g_prefs.backgroundColor = RGB(255, 255, 255);
        PageSetup &setup = g_prefs.pageSetup;
        std::strcpy(setup.headerLeft, "&w");
        std::strcpy(setup.headerRight, "Page &p of &P");
        std::strcpy(setup.footerLeft, "&u");
        std::strcpy(setup.footerRight, "&&");
        ASSERT_TRUE(MEMBMP_Open(&printer.bitmap, kWidth, kHeight));
        g_printer = &printer;
        // Other suites' set-up installs the plain drawing routine again.
        TEXT_InstallGdiDraw();
        g_screenText = *TEXT_GetDeviceRoutines();
        TextDeviceRoutines recording = g_screenText;
        recording.drawText = RecordText;
        TEXT_SetDeviceRoutines(&recording);
        PrintDeviceRoutines device = {Dialog, NoError, Caps, SetAbort, StartDocument,
                                      Start, End, EndDocument, Abort, Delete};
        PRINT_SetDeviceRoutines(&device);

        window = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(window, nullptr);
        windowId = window->id;
        frame = CreateWindowExA(0, kFrameClass, "Printed Page", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                0, 0, 640, 480, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
        ASSERT_NE(frame, nullptr);
        SetWindowLongPtrA(frame, 0, reinterpret_cast<LONG_PTR>(window));
        window->frame = frame;
        window->toolbarHeight = 20;
        window->statusBarHeight = 10;
        ASSERT_EQ(GDOC_CreateView(window), 1);
    }

    void TearDown() override
    {
        if (WIN_FindById(windowId) == window && window) {
            if (window->document)
                DOC_DetachFromWindow(window->document, window);
            SetWindowLongPtrA(frame, 0, 0);
            DestroyWindow(frame);
            WIN_FreeRecord(window);
        }
        PRINT_SetDeviceRoutines(nullptr);
        TEXT_SetDeviceRoutines(&g_screenText);
        g_printer = nullptr;
        MEMBMP_Close(&printer.bitmap);
    }

    void Load(const std::string &html, const char *url = "http://ann:pw@example.org/page.html")
    {
        Document *d = TESTPAGE_Build(html.data(), html.size(),
                                     {.url = url, .styleSheet = STYLE_GetDefault()});
        ASSERT_NE(d, nullptr);
        d->pixelsPerInch = 96;
        DOC_AttachToWindow(d, window);
        LAYOUT_Reformat(window);
    }

    // Paragraphs "Line 1 ..." to "Line n ...", every tenth one long enough
    // to fill lines to the right margin.
    static std::string Lines(int n)
    {
        std::string html = "<title>T</title>";
        for (int i = 1; i <= n; ++i)
            html += "<p>" + Line(i) + "</p>";
        return html;
    }
    static std::string Line(int i)
    {
        std::string text = "Line " + std::to_string(i) + " of the printed document";
        if (i % 10 == 0)
            for (int k = 0; k < 12; ++k)
                text += " and its words run on across the page";
        return text;
    }

    std::vector<TextCall> Body() const
    {
        std::vector<TextCall> body;
        for (const TextCall &t : printer.texts)
            if (t.y >= kMargin && t.y < kHeight - kMargin && t.align == (TA_TOP | TA_LEFT))
                body.push_back(t);
        return body;
    }
    std::vector<std::string> HeadersOf(int page) const
    {
        std::vector<std::string> texts;
        for (const TextCall &t : printer.texts)
            if (t.page == page && (t.y < kMargin || t.y >= kHeight - kMargin))
                texts.push_back(t.text);
        return texts;
    }
    int Pages() const
    {
        int pages = 0;
        for (const std::string &b : printer.brackets)
            pages += b.rfind("page ", 0) == 0;
        return pages;
    }
};

std::string Squeezed(const std::string &text)
{
    std::string out;
    for (unsigned char c : text)
        if (!std::isspace(c))
            out += static_cast<char>(c);
    return out;
}

TEST_F(PrintTest, PagesHoldEveryLineOnceInsideTheMarginsWithHeadersAndFooters)
{
    SetTextCharacterExtra(printer.bitmap.dc, 3);  // wider than the screen measures
    Load(Lines(100));
    HDC viewDC = window->viewDC;
    EXPECT_EQ(1, PRINT_Document(window, PRINT_RenderDocument));

    const int pages = Pages();
    ASSERT_GE(pages, 3);
    std::vector<std::string> expected = {"doc Printed Page"};
    for (int p = 1; p <= pages; ++p) {
        expected.push_back("page " + std::to_string(p));
        expected.push_back("end " + std::to_string(p));
    }
    expected.push_back("enddoc");
    expected.push_back("delete");
    EXPECT_EQ(expected, printer.brackets);

    // Every line whole inside the margins: none runs past the right margin
    // or below the bottom one, and together they are the document's text.
    std::string printed;
    for (const TextCall &t : Body()) {
        EXPECT_LE(t.x + t.cx, kWidth - kMargin) << t.text;
        EXPECT_GE(t.x, kMargin) << t.text;
        EXPECT_LE(t.y + t.cy, kHeight - kMargin) << t.text << " on page " << t.page;
        printed += t.text;
    }
    std::string all;
    for (int i = 1; i <= 100; ++i)
        all += Line(i);
    EXPECT_EQ(Squeezed(all), Squeezed(printed));

    // The header and footer of page 2, the URL without its password.
    const std::vector<std::string> second = HeadersOf(2);
    const std::string count = "Page 2 of " + std::to_string(pages);
    EXPECT_EQ((std::vector<std::string>{"Printed Page", count, "http://example.org/page.html", "&"}),
              second);
    for (const TextCall &t : printer.texts) {
        if (t.text == count) {
            EXPECT_EQ(static_cast<UINT>(TA_BOTTOM | TA_RIGHT), t.align);
            EXPECT_LT(t.y, kMargin);
            EXPECT_LE(t.x, kWidth - kMargin);
        }
        if (t.text == "&") {
            EXPECT_GT(t.y, kHeight - kMargin);
        }
    }
    // The window's own view was left as it was.
    EXPECT_EQ(viewDC, window->viewDC);
    EXPECT_EQ(0, window->scrollY);
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_EQ(1, LOCK_TryAcquire(LOCK_Program()));
    LOCK_Release(LOCK_Program());
}

TEST_F(PrintTest, AChosenRangePrintsExactlyThosePages)
{
    Load(Lines(100));
    ASSERT_EQ(1, PRINT_Document(window, PRINT_RenderDocument));
    const int pages = Pages();
    ASSERT_GE(pages, 3);
    printer.brackets.clear();
    printer.texts.clear();
    printer.page = 0;
    printer.fromPage = 2;
    printer.toPage = 3;
    ASSERT_EQ(1, PRINT_Document(window, PRINT_RenderDocument));
    EXPECT_EQ((std::vector<std::string>{"doc Printed Page", "page 1", "end 1", "page 2", "end 2",
                                        "enddoc", "delete"}),
              printer.brackets);
    const std::string total = std::to_string(pages);
    EXPECT_EQ("Page 2 of " + total, HeadersOf(1).at(1));
    EXPECT_EQ("Page 3 of " + total, HeadersOf(2).at(1));
    // The second page begins with the line after the first page's last.
    const std::vector<TextCall> body = Body();
    ASSERT_FALSE(body.empty());
    EXPECT_NE("Line1", Squeezed(body.front().text).substr(0, 5));
}

TEST_F(PrintTest, AShortTopMarginPrintsNoHeader)
{
    g_prefs.pageSetup.marginTop = 0.1f;  // 30 pixels: less than two lines
    Load(Lines(3));
    ASSERT_EQ(1, PRINT_Document(window, PRINT_RenderDocument));
    for (const TextCall &t : printer.texts)
        EXPECT_FALSE(t.text.rfind("Page ", 0) == 0) << t.text;
}

HWND CancelDialog()
{
    return FindWindowA(nullptr, "Printing");
}

TEST_F(PrintTest, CancelDuringAPageAbortsAndStillEndsTheDocument)
{
    Load(Lines(100));
    std::string shown;
    printer.duringStart = [&](int page) {
        HWND dialog = CancelDialog();
        ASSERT_NE(dialog, nullptr);
        if (page == 2) {
            char text[64] = "";
            GetDlgItemTextA(dialog, PRINT_ID_PAGE, text, sizeof text);
            shown = text;
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    };
    EXPECT_EQ(1, PRINT_Document(window, PRINT_RenderDocument));
    EXPECT_EQ((std::vector<std::string>{"doc Printed Page", "page 1", "end 1", "page 2", "abort",
                                        "enddoc", "delete"}),
              printer.brackets);
    EXPECT_EQ("Page 1 of ", shown.substr(0, 10));  // the text of the page before
    EXPECT_EQ(nullptr, CancelDialog());
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_EQ(1, LOCK_TryAcquire(LOCK_Program()));
    LOCK_Release(LOCK_Program());
}

TEST_F(PrintTest, ARepaintAndACloseWhileAPagePrintsEndTheJobCleanly)
{
    Load(Lines(100));
    Document *shown = window->document;
    HDC viewDC = window->viewDC;
    bool painted = false;
    printer.duringEnd = [&](int page) {
        if (page != 1)
            return;
        // The view paints its own document meanwhile, from its own record.
        InvalidateRect(window->view, nullptr, TRUE);
        RunAbort();
        RECT left = {};
        painted = !GetUpdateRect(window->view, &left, FALSE);
        EXPECT_EQ(shown, window->document);
        EXPECT_EQ(viewDC, window->viewDC);
        EXPECT_EQ(0, window->scrollX);
        EXPECT_EQ(0, window->scrollY);
        PostMessageA(frame, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(1, PRINT_Document(window, PRINT_RenderDocument));
    EXPECT_TRUE(painted);
    EXPECT_EQ(nullptr, WIN_FindById(windowId));
    EXPECT_EQ((std::vector<std::string>{"doc Printed Page", "page 1", "end 1", "enddoc", "delete"}),
              printer.brackets);
    EXPECT_EQ(nullptr, CancelDialog());
    EXPECT_EQ(1, LOCK_TryAcquire(LOCK_Program()));
    LOCK_Release(LOCK_Program());
}

TEST_F(PrintTest, ABlankStretchAndAnUnfinishedTablePrintTheTextOnce)
{
    // An unfinished table is left out, not laid out for ever.
    Load("<p>Before</p><pre>" + std::string(200, '\n') + "</pre><p>After</p><table><tr><td>x");
    ASSERT_EQ(1, PRINT_Document(window, PRINT_RenderDocument));
    EXPECT_GE(Pages(), 1);
    int before = 0, after = 0;
    for (const TextCall &t : Body()) {
        before += t.text == "Before";
        after += t.text == "After";
    }
    EXPECT_EQ(1, before);
    EXPECT_EQ(1, after);
}

TEST_F(PrintTest, APageStillLoadingPrintsWhatItHadWhileItGoesOnGrowing)
{
    TestPage page;
    const TestPageOptions options = {.url = "http://example.org/loading.html",
                                     .styleSheet = STYLE_GetDefault()};
    ASSERT_TRUE(TESTPAGE_Open(&page, options));
    // Ends inside a table whose end has not come.
    const std::string head = Lines(60) + "<table><tr><td>cell";
    TESTPAGE_Put(&page, head.data(), head.size());
    ASSERT_NE(nullptr, page.document);
    ASSERT_FALSE(page.document->complete);
    page.document->pixelsPerInch = 96;
    DOC_AttachToWindow(page.document, window);
    std::string more;
    for (int i = 0; i < 20000; ++i)
        more += "<p>Text that came while the first page printed</p>";
    printer.duringEnd = [&](int p) {
        if (p == 1)
            TESTPAGE_Put(&page, more.data(), more.size(), 4096);
    };
    EXPECT_EQ(1, PRINT_Document(window, PRINT_RenderDocument));
    EXPECT_GE(Pages(), 2);
    std::string printed, all;
    for (const TextCall &t : Body())
        printed += t.text;
    for (int i = 1; i <= 60; ++i)
        all += Line(i);
    EXPECT_EQ(Squeezed(all), Squeezed(printed));

    TESTPAGE_End(&page);
    DOC_DetachFromWindow(page.document, window);  // its last window: it goes
    page.document = nullptr;
    TESTPAGE_Close(&page);
}

}  // namespace
#endif
