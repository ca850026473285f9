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

ErrorHooks g_hooks;

struct BatchedReport {
    int id;
    BrowserWindow *window;
    int hasFirst, hasSecond;
    char first[kBatchText + 1];
    char second[kBatchText + 1];
};

int g_batching;
BrowserWindow *g_batchWindow;
long g_batchCount;
BatchedReport g_batch[ERR_BATCH_MAX];

// Bounded writer: never past the buffer, never more than ERR_TEXT_MAX.
struct Writer {
    char *out;
    size_t room;  // characters that may still be written
    size_t length;

    void Put(char c)
    {
        if (length < room)
            out[length++] = c;
    }
    void Put(const char *text, size_t count)
    {
        for (size_t i = 0; i < count && length < room; ++i)
            out[length++] = text[i];
    }
    void Pad(char c, size_t count)
    {
        for (size_t i = 0; i < count && length < room; ++i)
            out[length++] = c;
    }
};

size_t Bounded(const char *text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n])
        ++n;
    return n;
}

// One number conversion with the flags printf would honour here.
void PutNumber(Writer &w, char conversion, long number, bool left, bool zero, bool plus,
               bool space, bool alternate, size_t width, bool hasPrecision, size_t precision)
{
    char digits[40];
    size_t count = 0;
    bool negative = false;
    unsigned long long magnitude;
    if (conversion == 'd' || conversion == 'i') {
        long long value = number;
        negative = value < 0;
        magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                             : static_cast<unsigned long long>(value);
    } else {
        // Unsigned conversions see the bits of the long, as printf does.
        magnitude = static_cast<unsigned long>(number);
    }
    unsigned base = (conversion == 'x' || conversion == 'X') ? 16 : conversion == 'o' ? 8 : 10;
    const char *set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[count++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude && count < sizeof digits);

    size_t zeros = hasPrecision && precision > count ? precision - count : 0;
    char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
    const char *prefix = "";
    if (alternate && base == 16)
        prefix = conversion == 'X' ? "0X" : "0x";
    size_t used = count + zeros + (sign ? 1 : 0) + std::strlen(prefix);
    size_t fill = width > used ? width - used : 0;
    if (zero && !left && !hasPrecision) {
        zeros += fill;
        fill = 0;
    }
    if (!left)
        w.Pad(' ', fill);
    if (sign)
        w.Put(sign);
    w.Put(prefix, std::strlen(prefix));
    w.Pad('0', zeros);
    while (count)
        w.Put(digits[--count]);
    if (left)
        w.Pad(' ', fill);
}

// The placeholders of `format` decide what is filled in; the texts are only
// ever copied, never read as formats.
void Fill(Writer &w, const char *format, const char *const *texts, int textCount,
          const long *numbers, int numberCount)
{
    int nextText = 0, nextNumber = 0;
    for (const char *p = format; *p;) {
        if (*p != '%') {
            w.Put(*p++);
            continue;
        }
        const char *start = p++;
        if (*p == '%') {
            w.Put('%');
            ++p;
            continue;
        }
        bool left = false, zero = false, plus = false, space = false, alternate = false;
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '+')
                plus = true;
            else if (*p == ' ')
                space = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        size_t width = 0;
        while (*p >= '0' && *p <= '9') {
            if (width < ERR_TEXT_MAX)
                width = width * 10 + static_cast<size_t>(*p - '0');
            ++p;
        }
        bool hasPrecision = false;
        size_t precision = 0;
        if (*p == '.') {
            hasPrecision = true;
            ++p;
            while (*p >= '0' && *p <= '9') {
                if (precision < ERR_TEXT_MAX)
                    precision = precision * 10 + static_cast<size_t>(*p - '0');
                ++p;
            }
        }
        while (*p == 'h' || *p == 'l')
            ++p;
        char conversion = *p;
        if (conversion == '\0') {
            w.Put(start, static_cast<size_t>(p - start));
            break;
        }
        ++p;
        if (conversion == 's') {
            const char *text = nextText < textCount ? texts[nextText] : nullptr;
            ++nextText;
            if (!text)
                text = "";
            size_t length = Bounded(text, hasPrecision ? precision : ERR_TEXT_MAX);
            size_t fill = width > length ? width - length : 0;
            if (!left)
                w.Pad(' ', fill);
            w.Put(text, length);
            if (left)
                w.Pad(' ', fill);
        } else if (std::strchr("diuxXo", conversion) && nextNumber < numberCount) {
            PutNumber(w, conversion, numbers[nextNumber++], left, zero, plus, space, alternate,
                      width, hasPrecision, precision);
        } else {
            w.Put(start, static_cast<size_t>(p - start));
        }
    }
}

BrowserWindow *Resolve(BrowserWindow *window)
{
    if (window && WIN_IsLive(window))
        return window;
    BrowserWindow *owner = THR_Owner(THR_Current());
    return WIN_IsLive(owner) ? owner : nullptr;
}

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
    if (logo && WIN_IsLive(window))
        PROG_SetLogo(window, 1);
}

// The message of `id` as ERR_ShowNow builds it: as it stands without texts,
// else with the given ones in order (20054 always formatted: its missing
// texts are empty).
void MessageOf(char *buffer, size_t size, int id, const char *first, const char *second)
{
    if (!first && !second && id != ERR_ID_CARRIER) {
        char format[kFormatSize];
        RES_GetStringInto(id, format, sizeof format);
        STR_CopyN(buffer, format, size - 1);
        return;
    }
    const char *texts[2];
    int count = 0;
    if (first)
        texts[count++] = first;
    if (second)
        texts[count++] = second;
    ERR_FormatMessage(buffer, size, id, texts, count, nullptr, 0);
}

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
    const char *kept[kMaxTexts] = {};
    for (int i = 0; i < textCount; ++i) {
        if (texts[i]) {
            STR_CopyN(copies[i], texts[i], ERR_TEXT_MAX);
            kept[i] = copies[i];
        }
    }
    char format[kFormatSize];
    RES_GetStringInto(id, format, sizeof format);

    Writer w{buffer, size - 1 < ERR_TEXT_MAX ? size - 1 : ERR_TEXT_MAX, 0};
    Fill(w, format, kept, textCount, numbers, numberCount);
    buffer[w.length] = '\0';
    return w.length;
}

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

int ERR_NegErrno()
{
    return -errno;
}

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
    g_batching = 0;
    BrowserWindow *fallback = WIN_IsLive(window) ? window : g_batchWindow;
    long shown = g_batchCount < ERR_BATCH_MAX ? g_batchCount : ERR_BATCH_MAX;
    for (long i = 0; i < shown; ++i) {
        const BatchedReport &entry = g_batch[i];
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

long ERR_DdeResult(const BrowserWindow *window, long windowId)
{
    if (!WIN_IsLive(window))
        return windowId;
    return window->ddeResult < 0 ? window->ddeResult : windowId;
}
