// Printing: the Print dialog, the print job and its cancel dialog, and the
// pages of a document's printing copy.
#include "ui/print.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"
#include "core/window.h"
#include "html/document.h"
#include "html/layout.h"
#include "html/style.h"
#include "html/textpool.h"
#include "net/nethost.h"
#include "ui/app.h"
#include "ui/filedlg.h"
#include "ui/paint.h"
#include "ui/printcalc.h"
#include "ui/view.h"
#include "ui/viewer.h"

namespace {

// System routines of the seam (the seam's routines are not WINAPI).
// The dialog library loads when the Print dialog first opens, not at start-up.
BOOL SysPrintDialog(PRINTDLGA *dialog)
{
    using Function = BOOL(WINAPI *)(LPPRINTDLGA);
    // A missing procedure counts as FALSE here and as error 0 in SysDialogError, so
    // PRINT_PrintDialog treats a dialog library that cannot be loaded like a cancelled dialog.
    auto dialogA = reinterpret_cast<Function>(reinterpret_cast<void *>(FILEDLG_Procedure("PrintDlgA")));
    return dialogA ? dialogA(dialog) : FALSE;
}
DWORD SysDialogError()
{
    using Function = DWORD(WINAPI *)();
    auto error =
        reinterpret_cast<Function>(reinterpret_cast<void *>(FILEDLG_Procedure("CommDlgExtendedError")));
    return error ? error() : 0;
}
int SysDeviceCaps(HDC dc, int index) { return GetDeviceCaps(dc, index); }
int SysSetAbortProc(HDC dc, ABORTPROC proc) { return SetAbortProc(dc, proc); }
int SysStartDoc(HDC dc, const DOCINFOA *info) { return StartDocA(dc, info); }
int SysStartPage(HDC dc) { return StartPage(dc); }
int SysEndPage(HDC dc) { return EndPage(dc); }
int SysEndDoc(HDC dc) { return EndDoc(dc); }
int SysAbortDoc(HDC dc) { return AbortDoc(dc); }
BOOL SysDeleteDC(HDC dc) { return DeleteDC(dc); }

// Positional initialisation: the order must match the members of PrintDeviceRoutines. Several of
// them share a signature, so a swapped pair would still compile.
const PrintDeviceRoutines kSystem = {SysPrintDialog, SysDialogError, SysDeviceCaps,
                                     SysSetAbortProc, SysStartDoc,   SysStartPage,
                                     SysEndPage,     SysEndDoc,      SysAbortDoc,
                                     SysDeleteDC};
PrintDeviceRoutines g_device = kSystem;

// The running job.
struct PrintJob {
    // Non-NULL marks a job as running: PRINT_Document refuses to start another, and the page
    // brackets do nothing without it.
    HDC dc;
    BrowserWindow *window;   // read only while WIN_FindById(windowId) gives it
    int32_t windowId;
    // Counts the pages outside the chosen range too, so a printed page keeps its number within the
    // whole document.
    int32_t page;            // 0 before the first page
    int32_t pageCount;
    int cancelled;
    HWND cancelDialog;
    Document *copy;          // the printing copy, NULL while none
    time_t started;
    char title[PRINT_DOC_NAME_SIZE];
    char *url;               // the document's, owned
    int secretQuery;
};
PrintJob g_job;

// Lives from PRINT_PrintDialog until the printer's context is released; PRINT_ChosenPages reads
// the page range from it while the pages are printed.
PRINTDLGA *g_setup;          // the current Print dialog record
bool g_exitRegistered;
char g_expanded[PRINT_EXPAND_SIZE + 1];

// The job's window when it still exists and is not closing.
BrowserWindow *JobWindow()
{
    // The id is looked up first and its window compared with the stored pointer, so a new window
    // that happens to reuse the old address is not taken for the job's. A window whose id is 0 is
    // checked by WIN_IsLive instead.
    BrowserWindow *window = g_job.windowId ? WIN_FindById(g_job.windowId) : nullptr;
    if (!g_job.windowId && g_job.window && WIN_IsLive(g_job.window))
        window = g_job.window;
    return window == g_job.window && window && !window->closing ? window : nullptr;
}

// Ends the job at its next page bracket: the document is aborted.
void Cancel()
{
    if (g_job.cancelled)
        return;
    // Set before abortDoc, so a nested or repeated call returns at once and the document is
    // aborted a single time.
    g_job.cancelled = 1;
    if (g_job.dc)
        g_device.abortDoc(g_job.dc);
}

// Runs when the user cancels and again at the end of the job; the second call finds no handle and
// does nothing.
void CloseCancelDialog()
{
    HWND dialog = g_job.cancelDialog;
    // Cleared before the window is destroyed, so that messages handled meanwhile no longer reach
    // the dialog through g_job.
    g_job.cancelDialog = nullptr;
    if (!dialog || !IsWindow(dialog))
        return;
    EnableWindow(dialog, FALSE);
    // The frame is enabled before the dialog goes: if it were still disabled, Windows could not
    // activate it and might bring another program to the front.
    if (BrowserWindow *window = JobWindow())
        EnableWindow(window->frame, TRUE);
    DestroyWindow(dialog);
}

INT_PTR CALLBACK CancelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        // This message arrives inside CreateDialogParamA, before g_job.cancelDialog is set. The
        // job's window and title must therefore be filled in before the dialog is created.
        BrowserWindow *window = g_job.window;
        if (!window || window->kind != 1)
            ShowWindow(GetDlgItem(dialog, PRINT_ID_ICON), SW_HIDE);
        EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        SetDlgItemTextA(dialog, PRINT_ID_TITLE, g_job.title);
        SetDlgItemTextA(dialog, PRINT_ID_PAGE, "");
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            Cancel();
            CloseCancelDialog();
        }
        return TRUE;
    case WM_CLOSE:
        return TRUE;  // only Cancel ends the job
    default:
        return FALSE;
    }
}

// Does nothing once the dialog is closed or when it could not be created. On page 3 of 7 the text
// is "Page 3 of 7...".
void ShowPageText()
{
    if (!g_job.cancelDialog)
        return;
    char text[128];
    std::snprintf(text, sizeof text, RES_GetString(PRINT_TEXT_PAGE), static_cast<int>(g_job.page),
                  static_cast<int>(g_job.pageCount));
    HWND line = GetDlgItem(g_job.cancelDialog, PRINT_ID_PAGE);
    SetWindowTextA(line, text);
    // Painted at once, because no ordinary message loop runs during the job and the next chance
    // would be the driver's call of the abort procedure.
    UpdateWindow(line);
}

// Changes the context's alignment and leaves it so; PRINT_StartPage restores it after the last
// line.
void DrawLine(HDC dc, int32_t x, int32_t y, UINT align, const char *text)
{
    SetTextAlign(dc, align);
    TEXT_GetDeviceRoutines()->drawText(dc, x, y, nullptr, 0, text,
                                       static_cast<int32_t>(std::strlen(text)));
}

// The elements' vertical extents in chain order.
int CollectSpans(const Document *copy, std::vector<PrintSpan> *spans)
{
    try {
        int32_t e = copy->elementCount > 0 ? 0 : -1;
        // The step count bounds the walk, so a chain that loops back on itself still ends, after
        // at most elementCount + 1 elements.
        for (int32_t steps = 0; e >= 0 && e < copy->elementCount && steps <= copy->elementCount;
             ++steps) {
            const DocRect &box = copy->elements[e].box;
            // Elements without height cannot be cut by a page break and are left out.
            if (box.bottom > box.top)
                spans->push_back(PrintSpan{box.top, box.bottom});
            e = copy->elements[e].next;
        }
    } catch (...) {
        // The vector ran out of memory. The caller then prints no pages, as breaks worked out from
        // part of the elements could cut through a line.
        return -1;
    }
    return 0;
}

// Clears the font choices copied from the window's document, so that layout picks fonts anew for
// the printer's device.
void ForgetFonts(Document *copy)
{
    for (int32_t i = 0; i < copy->elementCount; ++i)
        copy->elements[i].fontIndex = ELEM_NO_FONT;
}

void FreeJobTexts()
{
    MEM_Free(g_job.url);
    g_job.url = nullptr;
}

}  // namespace

void PRINT_SetDeviceRoutines(const PrintDeviceRoutines *routines)
{
    // Starts from the system's table, so a NULL member means the system's routine even if an
    // earlier call had replaced it.
    g_device = kSystem;
    if (!routines)
        return;
    const PrintDeviceRoutines &r = *routines;
    if (r.printDialog) g_device.printDialog = r.printDialog;
    if (r.dialogError) g_device.dialogError = r.dialogError;
    if (r.deviceCaps) g_device.deviceCaps = r.deviceCaps;
    if (r.setAbortProc) g_device.setAbortProc = r.setAbortProc;
    if (r.startDoc) g_device.startDoc = r.startDoc;
    if (r.startPage) g_device.startPage = r.startPage;
    if (r.endPage) g_device.endPage = r.endPage;
    if (r.endDoc) g_device.endDoc = r.endDoc;
    if (r.abortDoc) g_device.abortDoc = r.abortDoc;
    if (r.deleteDC) g_device.deleteDC = r.deleteDC;
}

void PRINT_FreeSetup()
{
    if (!g_setup)
        return;
    // The dialog allocates these two handles and leaves them to the caller. The printer's context
    // is not deleted here but in PRINT_ReleasePrinterDC.
    if (g_setup->hDevMode)
        GlobalFree(g_setup->hDevMode);
    if (g_setup->hDevNames)
        GlobalFree(g_setup->hDevNames);
    MEM_Free(g_setup);
    g_setup = nullptr;
}

int PRINT_PrintDialog(BrowserWindow *, HWND owner, int returnDC)
{
    // Fails while the modal lock is held; nothing has been changed by then, and an earlier record
    // stays as it was.
    if (!APP_EnableWindows(0, 1))
        return 0;
    if (!g_exitRegistered && APP_PushExitRoutine(PRINT_FreeSetup) == 0)
        g_exitRegistered = true;
    // Must be read before PRINT_FreeSetup, which clears the pointer.
    const bool hadRecord = g_setup != nullptr;
    // The last record goes first: its device mode and names would leak.
    PRINT_FreeSetup();
    auto *dialog = static_cast<PRINTDLGA *>(MEM_Calloc(1, sizeof(PRINTDLGA)));
    if (!dialog) {
        APP_EnableWindows(1, 1);
        return 0;
    }
    dialog->lStructSize = sizeof(PRINTDLGA);
    dialog->hwndOwner = owner;
    // With PD_USEDEVMODECOPIES the driver makes the copies, so the page loop prints the document
    // once whatever number the user asks for.
    dialog->Flags = PD_NOSELECTION | PD_USEDEVMODECOPIES | PD_HIDEPRINTTOFILE;
    if (returnDC)
        dialog->Flags |= PD_RETURNDC;
    dialog->nFromPage = 1;
    dialog->nToPage = 1;
    dialog->nMinPage = 1;
    // The largest value the WORD field holds. The real page count is known only after the document
    // is laid out for the chosen printer.
    dialog->nMaxPage = 65535;
    dialog->nCopies = 1;
    g_setup = dialog;
    const BOOL confirmed = g_device.printDialog(dialog);
    APP_EnableWindows(1, 1);
    // FALSE with error 0 is a plain cancel, and then the new record is freed unless there was one
    // before the call. In the other cases it stays in g_setup until the next dialog, a release or
    // the program's exit.
    if (confirmed || g_device.dialogError() != 0 || hadRecord)
        return confirmed ? 1 : 0;
    PRINT_FreeSetup();
    return 0;
}

HDC PRINT_GetPrinterDC(BrowserWindow *window, HWND owner)
{
    if (!PRINT_PrintDialog(window, owner, 1) || !g_setup)
        return nullptr;
    return g_setup->hDC;
}

void PRINT_ReleasePrinterDC(HDC dc)
{
    if (dc)
        g_device.deleteDC(dc);
    // The record must not keep the handle of a deleted context. Freeing the record also drops the
    // chosen page range, so this call belongs after the last page.
    if (g_setup && g_setup->hDC == dc)
        g_setup->hDC = nullptr;
    PRINT_FreeSetup();
}

int PRINT_ChosenPages(int32_t *fromPage, int32_t *toPage)
{
    // The dialog sets PD_PAGENUMS when the user picks a range. Without it the outputs are left
    // untouched; either pointer may be NULL.
    if (!g_setup || !(g_setup->Flags & PD_PAGENUMS))
        return 0;
    if (fromPage)
        *fromPage = g_setup->nFromPage;
    if (toPage)
        *toPage = g_setup->nToPage;
    return 1;
}

BOOL CALLBACK PRINT_AbortProc(HDC, int)
{
    MSG msg;
    // PeekMessageA does not wait, so the driver gets control back as soon as the queue is empty. A
    // dispatched message may cancel the job or close its window, which is why the page brackets
    // check both after calling the driver.
    while (!g_job.cancelled && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The program is ending: the job stops and the loop still hears it.
            Cancel();
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // IsDialogMessageA dispatches the messages it handles itself; dispatching them again would
        // process them twice.
        if (!g_job.cancelDialog || !IsDialogMessageA(g_job.cancelDialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return g_job.cancelled ? FALSE : TRUE;
}

const char *PRINT_ExpandCodes(BrowserWindow *, const char *text)
{
    PrintCodes codes = {};
    // The start time of the job, so that all its pages carry the same date and time even if
    // printing takes minutes. Outside a job it is the current time.
    const time_t when = g_job.started ? g_job.started : std::time(nullptr);
    if (const struct tm *local = std::localtime(&when))
        codes.now = *local;
    codes.page = g_job.page;
    codes.pageCount = g_job.pageCount;
    codes.url = g_job.url;
    codes.secretQuery = g_job.secretQuery;
    codes.title = g_job.title;
    // The result lies in the shared buffer, so PRINT_StartPage draws one text before it expands
    // the next.
    PRINT_ExpandText(codes, text, g_expanded, sizeof g_expanded);
    return g_expanded;
}

int PRINT_StartPage(BrowserWindow *window, int32_t top, int32_t left, int32_t bottom,
                    int32_t right, int32_t pageHeight)
{
    if (g_job.cancelled || !g_job.dc)
        return -1;
    // Counted before the range test. With pages 2 to 3 chosen out of 5, the calls return 0, 1, 1,
    // 0, 0 and the first sheet is numbered 2.
    ++g_job.page;
    int32_t from = 0, to = 0;
    if (PRINT_ChosenPages(&from, &to) && (g_job.page < from || g_job.page > to))
        return 0;
    if (g_device.startPage(g_job.dc) <= 0) {
        Cancel();
        return -1;
    }
    // The driver may have run the abort procedure: the window may be gone.
    if (g_job.cancelled || !JobWindow())
        return -1;
    ShowPageText();

    HDC dc = g_job.dc;
    FontEntry *font = FONT_GetFixedFont(g_job.copy);
    HGDIOBJ old = font && font->handle ? SelectObject(dc, static_cast<HFONT>(font->handle))
                                       : nullptr;
    TEXTMETRICA tm = {};
    GetTextMetricsA(dc, &tm);
    SIZE blank = {};
    GetTextExtentPoint32A(dc, " ", 1, &blank);
    // Half a blank keeps the texts a little inside the side margins: a blank 50 units wide moves
    // them in by 25.
    const int32_t inset = blank.cx / 2;
    const UINT oldAlign = GetTextAlign(dc);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, RGB(0, 0, 0));
    // The last value is the height of the whole printable page, not of the body, since the bands
    // lie above top and below bottom.
    const PrintGeometry geometry = {left, top, right, bottom, 0, pageHeight};
    const PrintBands bands = PRINT_Bands(geometry, tm.tmHeight, tm.tmExternalLeading);
    const PageSetup &setup = g_prefs.pageSetup;
    if (bands.header) {
        // headerY is the bottom edge of the header text and footerY the top edge of the footer
        // text, hence the differing vertical alignments.
        DrawLine(dc, left + inset, bands.headerY, TA_BOTTOM | TA_LEFT,
                 PRINT_ExpandCodes(window, setup.headerLeft));
        DrawLine(dc, right - inset, bands.headerY, TA_BOTTOM | TA_RIGHT,
                 PRINT_ExpandCodes(window, setup.headerRight));
    }
    if (bands.footer) {
        DrawLine(dc, left + inset, bands.footerY, TA_TOP | TA_LEFT,
                 PRINT_ExpandCodes(window, setup.footerLeft));
        DrawLine(dc, right - inset, bands.footerY, TA_TOP | TA_RIGHT,
                 PRINT_ExpandCodes(window, setup.footerRight));
    }
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    SetTextAlign(dc, oldAlign);
    if (old)
        SelectObject(dc, old);
    return 1;
}

int PRINT_EndPage()
{
    if (g_job.cancelled || !g_job.dc)
        return 0;
    if (g_device.endPage(g_job.dc) <= 0)
        Cancel();
    // The driver may have run the abort procedure during endPage, so a window closed meanwhile
    // ends the job here just as a cancel does.
    return g_job.cancelled || !JobWindow() ? 0 : 1;
}

void PRINT_RenderDocument(HDC dc, BrowserWindow *window)
{
    if (!dc || !window || !window->document)
        return;
    const int32_t horzRes = g_device.deviceCaps(dc, HORZRES);
    const int32_t vertRes = g_device.deviceCaps(dc, VERTRES);
    const int32_t dpiX = g_device.deviceCaps(dc, LOGPIXELSX);
    const int32_t dpiY = g_device.deviceCaps(dc, LOGPIXELSY);
    PrintGeometry g;
    if (!PRINT_PageGeometry(&g_prefs.pageSetup, horzRes, vertRes, dpiX, dpiY, &g))
        return;

    Document *copy = DOC_CloneForPrint(window->document);
    if (!copy)
        return;
    StyleSheet *sheet = STYLE_ScaleForPrinter(dpiY);
    const uint32_t device = FONT_OpenDevice(dc);
    // Either step can fail on its own, so both results are released together with the copy before
    // giving up.
    if (!sheet || !device) {
        FONT_CloseDevice(device);
        STYLE_Free(sheet);
        DOC_FreeClone(copy);
        return;
    }
    ForgetFonts(copy);
    // The sheet is not handed over for good: it is released by its own STYLE_Free below, after the
    // copy that uses it.
    copy->styleSheet = sheet;
    copy->pixelsPerInch = dpiY;
    copy->textSize = static_cast<uint8_t>(PREF_FontPointSize(g_prefs.printTextSize));
    copy->fontDevice = device;
    // PRINT_StartPage takes the header and footer font from this copy, so it must be set before
    // the first page.
    g_job.copy = copy;

    // Laid out and measured on the printer's own context: the widths it draws.
    const int32_t width = g.right - g.left;
    const int32_t height = g.bottom - g.top;
    // Layout starts at 0, 0; the margins come in later through the scroll offsets of each page's
    // paint record.
    const DocRect area = {0, 0, width, height};
    LAYOUT_FormatInRect(copy, &area, dc);

    std::vector<PrintSpan> spans;
    std::vector<int32_t> offsets;
    if (CollectSpans(copy, &spans) == 0 &&
        PRINT_PageOffsets(spans.data(), spans.size(), copy->height, height, &offsets) == 0) {
        g_job.pageCount = static_cast<int32_t>(offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            const int32_t offset = offsets[i];
            // A page ends where the next begins, which may be above the bottom margin. With a
            // height of 3000 and offsets 0 and 2900, the first page uses 2900 units and the last
            // the full 3000.
            const int32_t used = i + 1 < offsets.size() ? offsets[i + 1] - offset : height;
            const int started = PRINT_StartPage(window, g.top, g.left, g.bottom, g.right, vertRes);
            if (started < 0)
                break;
            if (started == 0)
                continue;  // outside the chosen pages
            // A paint record of the page's own: nothing the abort procedure
            // dispatches can see it half made.
            BrowserWindow page = {};
            page.document = copy;
            page.viewDC = dc;
            // Painting subtracts the scroll offsets, so document x 0 lands on the left margin and
            // the page's offset on the top margin. With offset 2900 and top 150, scrollY is 2750
            // and document y 2900 is drawn at 150.
            page.scrollX = -g.left;
            page.scrollY = offset - g.top;
            page.firstDrawnElement = -1;
            // Cut at the used height, so that a line moved to the next page does not also show at
            // the foot of this one.
            RECT clip = {g.left, g.top, g.right, g.top + used};
            HRGN region = CreateRectRgnIndirect(&clip);
            SelectClipRgn(dc, region);
            PAINT_Document(&page, &clip, 1, PAINT_NONE, PAINT_NONE, 0, 1);
            // The clip is lifted again because the next page's header and footer lie outside the
            // body rectangle. SelectClipRgn works with a copy, so the region can be deleted.
            SelectClipRgn(dc, nullptr);
            if (region)
                DeleteObject(region);
            if (!PRINT_EndPage())
                break;
        }
    }

    // Forgotten before the copy is freed below, so the job holds no dangling pointer.
    g_job.copy = nullptr;
    if (BrowserWindow *live = JobWindow())
        GDOC_RefreshBars(live);
    FONT_CloseDevice(device);
    DOC_FreeClone(copy);
    STYLE_Free(sheet);
}

int PRINT_Document(BrowserWindow *window, PrintRenderRoutine render)
{
    if (!window || !render || g_job.dc)
        return 0;
    HDC dc = PRINT_GetPrinterDC(window, window->frame);
    if (!dc)
        return 0;
    // The Print dialog took the modal lock and gave it back; the job now takes it for itself. If
    // that fails, the printer's context is returned unused.
    if (!APP_EnableWindows(0, 1)) {
        PRINT_ReleasePrinterDC(dc);
        return 0;
    }
    g_job = PrintJob{};
    g_job.dc = dc;
    g_job.window = window;
    g_job.windowId = window->id;
    g_job.started = std::time(nullptr);
    if (window->frame)
        GetWindowTextA(window->frame, g_job.title, sizeof g_job.title);
    if (window->document && window->document->url) {
        // A copy of its own, because the window and its document may go away while messages are
        // dispatched during the job.
        g_job.url = STR_Dup(window->document->url);
        g_job.secretQuery = NET_IsSecretUrl(window->document->url);
    }

    // Modeless, since the job runs on in this same thread; its messages are served by
    // PRINT_AbortProc. The title was filled in above because CancelProc shows it during creation.
    g_job.cancelDialog =
        CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(PRINT_RES_CANCEL_DIALOG), window->view,
                           CancelProc, 0);
    // The job goes on without the dialog, after the error has been reported.
    if (!g_job.cancelDialog)
        ERR_ShowSystemError(window, PRINT_TEXT_NO_DIALOG, "Printing", nullptr);
    // Must come before startDoc, as GDI requires the abort procedure to be set before the document
    // begins.
    g_device.setAbortProc(dc, PRINT_AbortProc);

    DOCINFOA info = {};
    info.cbSize = sizeof(DOCINFOA);
    info.lpszDocName = g_job.title;
    if (g_device.startDoc(dc, &info) > 0) {
        // Messages may have been dispatched since the job was set up, so the window is checked
        // again before the render routine uses it.
        if (JobWindow())
            render(dc, window);
        g_device.endDoc(dc);
    }
    // Every print asks for the printer anew.
    PRINT_ReleasePrinterDC(dc);
    g_job.dc = nullptr;

    // Needs the job's window to enable its frame, so it runs before g_job is reset; the URL too
    // must be freed before its pointer is wiped.
    CloseCancelDialog();
    FreeJobTexts();
    g_job = PrintJob{};
    return APP_EnableWindows(1, 1);
}

void PRINT_PrintWindow(BrowserWindow *window)
{
    PRINT_Document(window, PRINT_RenderDocument);
}

namespace {

// The picture viewer prints through the same printer choice and margins.
HDC ViewerPrinter(HWND owner)
{
    return PRINT_GetPrinterDC(nullptr, owner);
}

void ViewerMargins(double *leftInches, double *topInches)
{
    // A margin that is negative, infinite or not a number counts as 0: 0.75 stays 0.75, while -1
    // becomes 0.
    const PageSetup &setup = g_prefs.pageSetup;
    *leftInches = std::isfinite(setup.marginLeft) && setup.marginLeft > 0 ? setup.marginLeft : 0;
    *topInches = std::isfinite(setup.marginTop) && setup.marginTop > 0 ? setup.marginTop : 0;
}

}  // namespace

void PRINT_Install()
{
    // Starts from the hooks already in place and changes one member, so those installed by others
    // stay in force.
    ViewHooks hooks = *GDOC_GetHooks();
    hooks.printDocument = PRINT_PrintWindow;
    GDOC_SetHooks(&hooks);
    PRINT_InstallFilePrinter();
    const ViewerPrintHooks viewer = {ViewerPrinter, ViewerMargins, PRINT_ReleasePrinterDC};
    VIEWER_SetPrintHooks(&viewer);
}
