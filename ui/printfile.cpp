// A printer of files: where no printer is installed (a test machine under
// Wine), the environment variable EVANTOR_PRINT_TO_FILES names a directory
// and every printed page becomes page-N.bmp there (a letter page at 100
// dots per inch), with done.txt written at the end of the document.  While
// a file "hold" lies in the directory, the printer keeps running the abort
// procedure after each page (at most 60 s), as a slow printer does.
#include "ui/print.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "media/dib.h"

namespace {

constexpr int kWidth = 850, kHeight = 1100, kDpi = 100;
constexpr DWORD kHoldBound = 60000;

// Shared state of the one job at a time. Dialog fills in dc, bitmap and bits, Start and End draw
// and save pages through them, and Delete releases them. A non-null dc means a job is open.
struct FilePrinter {
    char directory[MAX_PATH];
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    void *bits;
    BITMAPINFO info;
    ABORTPROC abort;
    int page;
    int aborted;
};
FilePrinter g_file;

std::string PathOf(const char *name)
{
    return std::string(g_file.directory) + "\\" + name;
}

void WriteText(const char *name, const char *text)
{
    if (FILE *f = std::fopen(PathOf(name).c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

BOOL Dialog(PRINTDLGA *dialog)
{
    // A second job is refused until Delete has cleared dc, since both would draw into the same
    // bitmap.
    if (g_file.dc)
        return FALSE;
    BITMAPINFO &info = g_file.info;
    info = BITMAPINFO{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    // A negative height makes the bitmap top-down, so `bits` begins with the top row of the page.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    g_file.dc = CreateCompatibleDC(nullptr);
    g_file.bitmap = g_file.dc ? CreateDIBSection(g_file.dc, &info, DIB_RGB_COLORS, &g_file.bits,
                                                 nullptr, 0)
                              : nullptr;
    if (!g_file.bitmap) {
        if (g_file.dc)
            DeleteDC(g_file.dc);
        g_file.dc = nullptr;
        return FALSE;
    }
    g_file.old = SelectObject(g_file.dc, g_file.bitmap);
    g_file.page = 0;
    g_file.aborted = 0;
    dialog->hDC = g_file.dc;
    return TRUE;
}

DWORD NoError()
{
    return 0;
}

int Caps(HDC dc, int index)
{
    // Only the printer's own dc reports the fixed sheet of 850 by 1100 at 100 dots per inch.
    // Another dc gets its real values, and so does an index not listed here.
    if (dc != g_file.dc)
        return GetDeviceCaps(dc, index);
    switch (index) {
    case HORZRES: return kWidth;
    case VERTRES: return kHeight;
    case LOGPIXELSX: case LOGPIXELSY: return kDpi;
    default: return GetDeviceCaps(dc, index);
    }
}

int SetAbort(HDC, ABORTPROC proc)
{
    g_file.abort = proc;
    return 1;
}

int StartDocument(HDC, const DOCINFOA *)
{
    // A done.txt left by an earlier job goes first, so that its presence means this document has
    // ended.
    DeleteFileA(PathOf("done.txt").c_str());
    return 1;
}

int Start(HDC dc)
{
    ++g_file.page;
    RECT all = {0, 0, kWidth, kHeight};
    // The same bitmap serves page after page, so the previous page has to be painted over before
    // drawing starts.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return g_file.abort && !g_file.abort(dc, 0) ? -1 : 1;
}

int End(HDC dc)
{
    // GDI may batch drawing calls. Without the flush, `bits` could be read before the last of them
    // has reached the bitmap.
    GdiFlush();
    char name[32];
    std::snprintf(name, sizeof name, "page-%d.bmp", g_file.page);
    DIB_WriteBmpFile(PathOf(name).c_str(), &g_file.info, g_file.bits);
    const DWORD began = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: began 0xFFFFFFF0 and now 0x10
    // give 32 ms. Without an abort procedure a hold file has no effect.
    while (g_file.abort && GetFileAttributesA(PathOf("hold").c_str()) != INVALID_FILE_ATTRIBUTES &&
           GetTickCount() - began < kHoldBound) {
        if (!g_file.abort(dc, 0))
            break;
        // Sleeps at most 20 ms but wakes early for input, so the abort procedure soon gets to run
        // again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    // Asked again after the loop, so the procedure runs here even when there is no hold file. A
    // refusal turns into -1.
    return g_file.abort && !g_file.abort(dc, 0) ? -1 : 1;
}

int EndDocument(HDC)
{
    char text[64];
    std::snprintf(text, sizeof text, "pages %d%s\n", g_file.page, g_file.aborted ? " aborted" : "");
    WriteText("done.txt", text);
    return 1;
}

int Abort(HDC)
{
    g_file.aborted = 1;
    return 1;
}

BOOL Delete(HDC dc)
{
    if (dc != g_file.dc)
        return DeleteDC(dc);
    // The bitmap must leave the dc before it is deleted, because GDI does not delete a bitmap that
    // is still selected.
    SelectObject(g_file.dc, g_file.old);
    DeleteObject(g_file.bitmap);
    DeleteDC(g_file.dc);
    g_file.dc = nullptr;
    g_file.bitmap = nullptr;
    g_file.old = nullptr;
    g_file.bits = nullptr;
    g_file.abort = nullptr;
    return TRUE;
}

}  // namespace

void PRINT_InstallFilePrinter()
{
    char directory[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("EVANTOR_PRINT_TO_FILES", directory, sizeof directory);
    // 0 means unset or empty. A value that does not fit returns the size needed, which is at least
    // the buffer's. Past this test, length excludes the terminator, hence length + 1 below.
    if (length == 0 || length >= sizeof directory)
        return;
    g_file = FilePrinter{};
    std::memcpy(g_file.directory, directory, length + 1);
    const PrintDeviceRoutines routines = {Dialog, NoError, Caps, SetAbort, StartDocument,
                                          Start, End, EndDocument, Abort, Delete};
    PRINT_SetDeviceRoutines(&routines);
}
