// Printing a browser window's document: the system Print dialog, the job
// with its cancel dialog and abort procedure, and the rendering of a
// private copy of the document laid out for the printer, page by page with
// the Page Setup header and footer.
//
// One job runs at a time, with every window disabled (the modal lock held).
// While the printer driver runs the abort procedure, messages are
// dispatched: a page is painted through a paint record of its own (the
// copy, the printer's context and the page's offset), never through the
// window's record, and after every page bracket the job checks that its
// window still exists, ending cleanly when it does not.
//
// The printer is reached through PrintDeviceRoutines, so tests can print to
// a memory context of the resolution and page size they choose and record
// the page brackets.  The arithmetic is in printcalc.h.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <cstdint>

struct BrowserWindow;

constexpr int PRINT_RES_CANCEL_DIALOG = 1056;
constexpr int PRINT_ID_ICON = 1057;
constexpr int PRINT_ID_TITLE = 1058;
constexpr int PRINT_ID_PAGE = 1059;
constexpr int PRINT_TEXT_PAGE = 109;        // "Page %d of %d..."
constexpr int PRINT_TEXT_NO_DIALOG = 149;   // "Cannot create dialog '%s'."
constexpr int PRINT_DOC_NAME_SIZE = 257;    // the frame title, at most 256 characters

// What printing calls in the system; tests put their own printer here.
struct PrintDeviceRoutines {
    BOOL (*printDialog)(PRINTDLGA *dialog);   // PrintDlgA
    DWORD (*dialogError)();                   // CommDlgExtendedError
    int (*deviceCaps)(HDC dc, int index);     // GetDeviceCaps
    int (*setAbortProc)(HDC dc, ABORTPROC proc);
    int (*startDoc)(HDC dc, const DOCINFOA *info);
    int (*startPage)(HDC dc);
    int (*endPage)(HDC dc);
    int (*endDoc)(HDC dc);
    int (*abortDoc)(HDC dc);
    BOOL (*deleteDC)(HDC dc);
};

// Copies the routines; NULL puts the system's back.  A NULL member is the
// system's routine.
void PRINT_SetDeviceRoutines(const PrintDeviceRoutines *routines);

// The Print dialog for the window (owner: the dialog's owner) with every
// window disabled meanwhile; with returnDC the printer's context is made.
// 1 when the user confirmed, else 0 (also while the modal lock is held).
int PRINT_PrintDialog(BrowserWindow *window, HWND owner, int returnDC);
// The Print dialog, then the chosen printer's context; NULL when cancelled
// or failed.  The image viewer prints through this too, and gives the
// context back with PRINT_ReleasePrinterDC.
HDC PRINT_GetPrinterDC(BrowserWindow *window, HWND owner);
// Deletes a context PRINT_GetPrinterDC gave and releases the dialog's record.
void PRINT_ReleasePrinterDC(HDC dc);
// Releases the dialog's record with its device mode and names.
void PRINT_FreeSetup();
// The pages the Print dialog chose: 1 and the range when the user gave
// one, else 0 (all pages).
int PRINT_ChosenPages(int32_t *fromPage, int32_t *toPage);

typedef void (*PrintRenderRoutine)(HDC dc, BrowserWindow *window);
// A whole job: the printer, the cancel dialog, the document bracket and the
// render routine.  The result of enabling the windows again (1), or 0 when
// nothing was started (no printer, a job already running, the lock held).
int PRINT_Document(BrowserWindow *window, PrintRenderRoutine render);
// The render routine of documents: lays a copy of the window's document out
// for the printer and prints its pages.
void PRINT_RenderDocument(HDC dc, BrowserWindow *window);
// The page brackets of the job.  Start: -1 when cancelled, 0 when the page
// lies outside the chosen range (it is not printed), else 1 after the page
// began with its header and footer.  End: 0 when cancelled, else 1.
int PRINT_StartPage(BrowserWindow *window, int32_t top, int32_t left, int32_t bottom,
                    int32_t right, int32_t pageHeight);
int PRINT_EndPage();
// The header and footer codes of a text for the running job, in a buffer
// the next call overwrites.
const char *PRINT_ExpandCodes(BrowserWindow *window, const char *text);
BOOL CALLBACK PRINT_AbortProc(HDC dc, int code);

// The view's Print command (the view hook): PRINT_Document with
// PRINT_RenderDocument.
void PRINT_PrintWindow(BrowserWindow *window);
// At start-up: the view's print hook, and the printer of files when the
// environment names one (printfile.cpp).
void PRINT_Install();
void PRINT_InstallFilePrinter();
