// Errors for the user: string-table texts with up to two text arguments,
// reported on behalf of a window.
//
// The window a report belongs to is the one given when it is still live,
// else the owner of the running cooperative thread, else none.  A window that
// serves a DDE client (a kind-4 record, or one with a DDE serial) shows
// nothing and keeps a result code instead; any other report is shown as a
// line of the window's Errors window, through the routine the window code
// registers (a message box until then).
//
// Argument texts are never formats: only the %s placeholders of the
// string-table text take them.  A text with a number placeholder (148, 150)
// is formatted first with ERR_FormatMessage and reported as finished text.
// Reporting never fails the caller and allocates nothing from the heap.
#pragma once

#include <cstddef>

struct BrowserWindow;

constexpr int ERR_TEXT_MAX = 4095;  // characters of one formatted message
constexpr int ERR_BATCH_MAX = 4;    // reports kept while batching

// Text ids this module uses itself.
constexpr int ERR_ID_SYSTEM_PREFIX = 143;  // "ERROR 0x%08lx - "
constexpr int ERR_ID_FONT = 148;           // "Cannot create size %d '%s' font."
constexpr int ERR_ID_CARRIER = 20054;      // "%s%s"
constexpr int ERR_ID_NO_MEMORY = 20055;
constexpr int ERR_ID_NOT_FOUND = 20056;
constexpr int ERR_ID_ONE_MORE = 20057;
constexpr int ERR_ID_MORE = 20058;
constexpr int ERR_ID_NO_ADDRESS = 20061;
constexpr int ERR_ID_SERVER_PROBLEM = 20069;
constexpr int ERR_ID_DISK_FULL = 20074;

// Quiet result codes kept by a DDE-driven window.
constexpr int ERR_QUIET_NOT_FOUND = -3;
constexpr int ERR_QUIET_DISK_FULL = -4;
constexpr int ERR_QUIET_FAILED = -16;

struct ErrorHooks {
    // Appends the line to the window's Errors window (window NULL: hold it
    // for the first window).
    void (*showLine)(BrowserWindow *window, const char *line);
};

// Copies the routines; NULL clears them.
void ERR_SetHooks(const ErrorHooks *hooks);

// Makes the thread scheduler report through ERR_Report and ends batching.
void ERR_Init();

void ERR_Report(BrowserWindow *window, int id, const char *first, const char *second);
void ERR_ShowNow(BrowserWindow *window, int id, const char *first, const char *second);

// "ERROR 0x%08lx - " with GetLastError (taken on entry), then the message of
// the id; for 20054 only the two texts joined.  Reported through ERR_Report.
void ERR_ShowSystemError(BrowserWindow *window, int id, const char *first, const char *second);
// The same with a message the caller has already formatted.
void ERR_ShowSystemErrorText(BrowserWindow *window, const char *message);
// Text 148 filled with the size and the face, as a system error.
void ERR_ShowFontError(BrowserWindow *window, int size, const char *face);

// Text `id` formatted into buffer: %s placeholders take the texts in order,
// number placeholders (%d %i %u %x %X, with l or ll) the numbers in order;
// a %s without its text gets an empty one; a number placeholder without its
// number, and any other conversion, is copied as it stands.  Cut to
// ERR_TEXT_MAX characters and to the buffer; returns the length written.
size_t ERR_FormatMessage(char *buffer, size_t size, int id, const char *const *texts,
                         int textCount, const long *numbers, int numberCount);

// -errno.
int ERR_NegErrno();

// Queue reports instead of showing them; switching off shows the queued
// ones, then one line for the reports beyond ERR_BATCH_MAX.
void ERR_SetBatching(BrowserWindow *window, int on);

// Result code of a quiet window for an error id: -3, -4 or -16.
int ERR_QuietCode(int id);
// What the DDE answer of a load carries: the kept code when the window kept
// one (any negative code, so a generic failure is never a success), else
// the window's id.
long ERR_DdeResult(const BrowserWindow *window, long windowId);
