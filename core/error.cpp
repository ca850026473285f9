/*
 * Turns message ids and their texts into lines and brings each to a window, a batch or a DDE
 * result code. ERR_Report is the gate: it resolves the window, records a code for a quiet one,
 * stores the report while batching is on, and otherwise calls ERR_ShowNow, which formats and
 * displays. The system-error functions build a complete line first and send it through the same
 * gate as the text of ERR_ID_CARRIER. Hooks, batch and the formatter's text copies are globals
 * without a lock, so calls must not run at the same time.
 */
#include "core/error.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "core/restext.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"

namespace {

constexpr int kMaxTexts = 4;          // texts ERR_FormatMessage takes
constexpr size_t kPartSize = 1024;    // each half of a system-error line
constexpr size_t kBatchText = 256;    // characters kept of a batched text
constexpr size_t kFormatSize = 256;   // a string-table text and its NUL

// Without a showLine hook every line goes to a message box.
ErrorHooks g_hooks;

// Holds copies of the texts, as the caller's strings may be gone when the batch is shown. The two
// flags keep a missing text apart from an empty one, which MessageOf treats differently.
struct BatchedReport {
    int id;
    BrowserWindow *window;
    int hasFirst, hasSecond;
    char first[kBatchText + 1];
    char second[kBatchText + 1];
};

int g_batching;
BrowserWindow *g_batchWindow;
// Counts all reports of the batch, also those beyond ERR_BATCH_MAX that are not stored.
long g_batchCount;
BatchedReport g_batch[ERR_BATCH_MAX];

// Replaces a closed or missing window by the owner of the current thread; null when that is not
// live either.
BrowserWindow *Resolve(BrowserWindow *window)
{
    if (window && WIN_IsLive(window))
        return window;
    BrowserWindow *owner = THR_Owner(THR_Current());
    return WIN_IsLive(owner) ? owner : nullptr;
}

// A null window is never quiet, so ERR_Report may use its target without a further test once this
// is true.
bool IsQuiet(const BrowserWindow *window)
{
    return window && (window->kind == WIN_KIND_DDE_LOAD || window->ddeSerial != 0);
}

void ShowLine(BrowserWindow *window, const char *line)
{
    int logo = window ? PROG_LogoRunning(window) : 0;
    if (logo)
        PROG_SetLogo(window, 0);
    // A report made while the Errors window takes a line (its own dialog
    // failing to open, say) goes to a message box instead of looping.
    static int s_inside;
    if (g_hooks.showLine && !s_inside) {
        ++s_inside;
        g_hooks.showLine(window, line);
        --s_inside;
    } else {
        MessageBoxA(window ? window->frame : nullptr, line, nullptr, MB_OK | MB_ICONEXCLAMATION);
    }
    // The window may have been closed while the line was on show, so it is tested again before its
    // logo is restarted.
    if (logo && WIN_IsLive(window))
        PROG_SetLogo(window, 1);
}

// The message of `id` as ERR_ShowNow builds it: as it stands without texts,
// else with the given ones in order (20054 always formatted: its missing
// texts are empty).
void MessageOf(char *buffer, size_t size, int id, const char *first, const char *second)
{
    // Without texts the string is copied and not run through the formatter, so any format marks in
    // it stay as they are.
    if (!first && !second && id != ERR_ID_CARRIER) {
        char format[kFormatSize];
        RES_GetStringInto(id, format, sizeof format);
        // The limits given to STR_CopyN in this code leave out the NUL, hence size - 1.
        STR_CopyN(buffer, format, size - 1);
        return;
    }
    // Given texts are packed to the front: with first null, second becomes the format's first
    // text.
    const char *texts[2];
    int count = 0;
    if (first)
        texts[count++] = first;
    if (second)
        texts[count++] = second;
    ERR_FormatMessage(buffer, size, id, texts, count, nullptr, 0);
}

// Puts the prefix with the error number before the message, cut to ERR_TEXT_MAX characters
// together. The line is reported under ERR_ID_CARRIER, so a quiet window gets the code for that id
// and not for the original one, and a batch keeps only the first kBatchText characters.
void ReportSystemLine(BrowserWindow *window, DWORD code, const char *message)
{
    char copy[kPartSize];
    STR_CopyN(copy, message, sizeof copy - 1);  // before the prefix lookup
    char prefix[kPartSize];
    long number = static_cast<long>(code);
    ERR_FormatMessage(prefix, sizeof prefix, ERR_ID_SYSTEM_PREFIX, nullptr, 0, &number, 1);
    char line[ERR_TEXT_MAX + 1];
    STR_CopyN(line, prefix, ERR_TEXT_MAX);
    STR_AppendN(line, sizeof line, copy, ERR_TEXT_MAX);
    ERR_Report(window, ERR_ID_CARRIER, line, nullptr);
}

// The scheduler names no window; Resolve then finds the owner of the current thread.
void ReportFromScheduler(int textId)
{
    ERR_Report(nullptr, textId, nullptr, nullptr);
}

}  // namespace

void ERR_SetHooks(const ErrorHooks *hooks)
{
    g_hooks = hooks ? *hooks : ErrorHooks{};
}

void ERR_Init()
{
    THR_SetReporter(ReportFromScheduler);
    g_batching = 0;
    g_batchCount = 0;
    g_batchWindow = nullptr;
}

size_t ERR_FormatMessage(char *buffer, size_t size, int id, const char *const *texts,
                         int textCount, const long *numbers, int numberCount)
{
    if (!buffer || size == 0)
        return 0;
    if (textCount > kMaxTexts)
        textCount = kMaxTexts;
    if (!texts)
        textCount = 0;
    if (!numbers || numberCount < 0)
        numberCount = 0;

    // The lookup of the format overwrites the string table's shared buffer,
    // which an argument may be: copy the arguments first.
    static char copies[kMaxTexts][ERR_TEXT_MAX + 1];
    // Points into the static copies, which the next call overwrites. A null text stays null here
    // and is left to STR_FormatText.
    const char *kept[kMaxTexts] = {};
    for (int i = 0; i < textCount; ++i) {
        if (texts[i]) {
            STR_CopyN(copies[i], texts[i], ERR_TEXT_MAX);
            kept[i] = copies[i];
        }
    }
    char format[kFormatSize];
    RES_GetStringInto(id, format, sizeof format);

    // Caps the result at ERR_TEXT_MAX characters and a NUL, however large the caller's buffer is.
    return STR_FormatText(buffer, size <= ERR_TEXT_MAX ? size : ERR_TEXT_MAX + 1, format, kept,
                          textCount, numbers, numberCount);
}

// Shows at once, past both the quiet test and the batch; ordinary reports belong in ERR_Report.
void ERR_ShowNow(BrowserWindow *window, int id, const char *first, const char *second)
{
    BrowserWindow *target = Resolve(window);
    char line[ERR_TEXT_MAX + 1];
    MessageOf(line, sizeof line, id, first, second);
    ShowLine(target, line);
}

void ERR_Report(BrowserWindow *window, int id, const char *first, const char *second)
{
    // Decide on the resolved window: a window-less report made inside a
    // step of a DDE-driven window must stay quiet too.
    BrowserWindow *target = Resolve(window);
    if (IsQuiet(target)) {
        // A later quiet report overwrites the code of an earlier one.
        target->ddeResult = ERR_QuietCode(id);
        return;
    }
    if (g_batching) {
        if (g_batchCount < ERR_BATCH_MAX) {
            BatchedReport &entry = g_batch[g_batchCount];
            entry.id = id;
            entry.window = target;
            entry.hasFirst = first != nullptr;
            entry.hasSecond = second != nullptr;
            STR_CopyN(entry.first, first, kBatchText);
            STR_CopyN(entry.second, second, kBatchText);
        }
        // Stops at the largest 32-bit long instead of overflowing.
        if (g_batchCount < 0x7fffffffL)
            ++g_batchCount;
        return;
    }
    ERR_ShowNow(target, id, first, second);
}

void ERR_ShowSystemError(BrowserWindow *window, int id, const char *first, const char *second)
{
    DWORD code = GetLastError();  // before anything can change it
    if (id == ERR_ID_CARRIER) {
        // A carrier text is already a finished line: the two texts are joined and no system prefix
        // is added.
        char line[ERR_TEXT_MAX + 1];
        STR_CopyN(line, first, ERR_TEXT_MAX);
        STR_AppendN(line, sizeof line, second, ERR_TEXT_MAX);
        ERR_Report(window, ERR_ID_CARRIER, line, nullptr);
        return;
    }
    char message[kPartSize];
    MessageOf(message, sizeof message, id, first, second);
    ReportSystemLine(window, code, message);
}

void ERR_ShowSystemErrorText(BrowserWindow *window, const char *message)
{
    DWORD code = GetLastError();
    ReportSystemLine(window, code, message ? message : "");
}

void ERR_ShowFontError(BrowserWindow *window, int size, const char *face)
{
    DWORD code = GetLastError();
    char message[kPartSize];
    long number = size;
    const char *texts[1] = {face};
    ERR_FormatMessage(message, sizeof message, ERR_ID_FONT, texts, 1, &number, 1);
    ReportSystemLine(window, code, message);
}

// Call it right after the failing C library call, before another one can change errno; an errno of
// 2 gives -2.
int ERR_NegErrno()
{
    return -errno;
}

// Batches do not nest: a second "on" changes nothing, and the first "off" shows everything stored.
void ERR_SetBatching(BrowserWindow *window, int on)
{
    if (on) {
        if (!g_batching) {
            g_batching = 1;
            g_batchCount = 0;
            g_batchWindow = window;
        }
        return;
    }
    if (!g_batching)
        return;
    // Switched off before the loop: a report made while a line is on show would otherwise join the
    // batch and be lost when the count is reset.
    g_batching = 0;
    BrowserWindow *fallback = WIN_IsLive(window) ? window : g_batchWindow;
    long shown = g_batchCount < ERR_BATCH_MAX ? g_batchCount : ERR_BATCH_MAX;
    for (long i = 0; i < shown; ++i) {
        const BatchedReport &entry = g_batch[i];
        // A window can close between the report and this point; its line then goes to the
        // fallback.
        BrowserWindow *target = WIN_IsLive(entry.window) ? entry.window : fallback;
        ERR_ShowNow(target, entry.id, entry.hasFirst ? entry.first : nullptr,
                    entry.hasSecond ? entry.second : nullptr);
    }
    long extra = g_batchCount - shown;
    g_batchCount = 0;
    g_batchWindow = nullptr;
    if (extra == 1) {
        ERR_ShowNow(fallback, ERR_ID_ONE_MORE, nullptr, nullptr);
    } else if (extra > 1) {
        // ERR_ShowNow takes no numbers, so the count is formatted here and passed on as a carrier
        // text. Three reports beyond ERR_BATCH_MAX make one line with the number 3.
        char line[kFormatSize];
        ERR_FormatMessage(line, sizeof line, ERR_ID_MORE, nullptr, 0, &extra, 1);
        ERR_ShowNow(fallback, ERR_ID_CARRIER, line, nullptr);
    }
}

int ERR_QuietCode(int id)
{
    switch (id) {
    case ERR_ID_NOT_FOUND:
    case ERR_ID_NO_ADDRESS:
    case ERR_ID_SERVER_PROBLEM:
        return ERR_QUIET_NOT_FOUND;
    case ERR_ID_DISK_FULL:
        return ERR_QUIET_DISK_FULL;
    default:
        return ERR_QUIET_FAILED;
    }
}

// A negative ddeResult takes the place of the window id: with id 7, a result of 0 returns 7 and a
// result of -2 returns -2. A window that is no longer live has no result to read, so the id is
// returned.
long ERR_DdeResult(const BrowserWindow *window, long windowId)
{
    if (!WIN_IsLive(window))
        return windowId;
    return window->ddeResult < 0 ? window->ddeResult : windowId;
}
