/*
 * Holds the program's settings in one shared record, fills it with defaults, lays the values of an
 * INI file over them, and derives directories, page URLs and visited-link answers from it. Order
 * matters: the file type and button registrations come first because PREF_SetDefaults stores what
 * they supply; then PREF_SetDefaults, an optional PREF_SetIniPath, and PREF_ReadIni. The field
 * readers pass a field's current value as the fallback, so a missing key keeps the default.
 * Lookups use a parsed copy of the file when one is loaded, otherwise the Windows profile calls.
 * Path functions return the text's length, or 0 on failure.
 */
#include "core/prefs.h"

#include <windows.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/inifile.h"
#include "core/mem.h"
#include "core/restext.h"
#include "core/str.h"

static_assert(PREF_DEFAULT_POSITION == CW_USEDEFAULT, "default position must be CW_USEDEFAULT");
// Buffers of this size are handed to Windows calls such as GetModuleFileNameA and
// GetWindowsDirectoryA, so the size must stay in step with the system's limit.
static_assert(PREF_PATH_SIZE == MAX_PATH, "path buffers are MAX_PATH bytes");

// PREF_SetDefaults must have filled this before PREF_ReadIni runs, because the readers take
// whatever the fields hold as their fallback values.
Preferences g_prefs;

namespace {

// Empty until registered; both routines are tested for NULL before they are called.
PrefFileTypeOps g_fileTypeOps;
const void *g_defaultButtons;
PrefHistoryLookup g_historyLookup;

constexpr char kIniName[] = "evantor.ini";

// Bounded copy into a whole fixed field: never more than size - 1 characters.
void CopyField(char *field, size_t size, const char *text)
{
    // The last byte is left for the terminator, so `size` must be at least 1: with 0 the
    // subtraction would wrap to a huge count.
    STR_CopyN(field, text, size - 1);
}

// Appends to a terminated string in a buffer of `size` bytes; 0 when it did
// not fit (the buffer then holds the cut text).
bool Append(char *buffer, size_t size, const char *text)
{
    size_t used = std::strlen(buffer);
    size_t add = std::strlen(text);
    STR_AppendN(buffer, size, text, add);
    // The terminator needs a byte too: with size 8 and 5 characters present, adding 2 fits (7 < 8)
    // but adding 3 does not.
    return used + add < size;
}

// Leaves a path that already ends in a backslash alone, so a root such as "C:\" is not doubled.
// Returns false when the extra character does not fit.
bool AddBackslash(char *buffer, size_t size)
{
    size_t len = std::strlen(buffer);
    if (len > 0 && buffer[len - 1] == '\\')
        return true;
    return Append(buffer, size, "\\");
}

// ---- Reading one key -----------------------------------------------------

const char *Ini()
{
    return g_prefs.iniPath;
}

// While the settings are read the file is read once and looked up in
// memory: each profile call opens and checks the file again, a hundred
// times at every start.  NULL: the system's calls.
IniFile *g_loaded;

// A file above one megabyte is not loaded; its keys are then read through the profile calls.
constexpr DWORD kLargestLoaded = 1u << 20;

// Sets g_loaded only when the whole file was read. Every early exit or failure leaves it NULL,
// which is no error: ProfileString and ProfileInt then ask the system instead. Only paths of the
// form "C:\..." are loaded.
void LoadIni()
{
    const char *path = Ini();
    // A name without a folder is looked for where the system keeps such files.
    if (!(std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\'))
        return;
    // Sharing for read, write and delete lets the open succeed while another program has the file
    // open for writing, and keeps this handle from blocking others.
    HANDLE file = CreateFileA(path, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const DWORD size = GetFileSize(file, nullptr);
    if (size != INVALID_FILE_SIZE && size <= kLargestLoaded) {
        char *text = static_cast<char *>(MEM_Alloc(size + 1));
        DWORD got = 0;
        // A short read is refused, since a half-read file would silently turn the remaining keys
        // into defaults.
        if (text && ReadFile(file, text, size, &got, nullptr) && got == size)
            g_loaded = INI_Parse(text, size);
        // The text is released at once, so what INI_Parse returns has to stand without it.
        MEM_Free(text);
    }
    CloseHandle(file);
}

// Ends the in-memory phase. Without it, later lookups would keep answering from the old copy after
// the file has changed. It also runs when LoadIni loaded nothing, so INI_Free must accept NULL.
void ForgetIni()
{
    INI_Free(g_loaded);
    g_loaded = nullptr;
}

// The text readers all come through here, so the choice between the parsed copy and the system's
// calls is made in one place and a section reads the same way in either phase.
void ProfileString(const char *section, const char *key, const char *fallback, char *buffer,
                   size_t size)
{
    if (g_loaded)
        INI_GetString(g_loaded, section, key, fallback, buffer, size);
    else
        GetPrivateProfileStringA(section, key, fallback, buffer, static_cast<DWORD>(size), Ini());
}

int ProfileInt(const char *section, const char *key, int fallback)
{
    if (g_loaded)
        return static_cast<int>(INI_GetInt(g_loaded, section, key, fallback));
    return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, Ini()));
}

// Longest text field the record has, with its NUL.
constexpr size_t kLongestField = 1024;

// Reads a text key into a field of `size` bytes.  A value that begins or
// ends with a quote or a blank is written wrapped in quotes, and the profile
// read drops the closing quote only when it fits the buffer, taking the
// value's last character in its place: so read through a buffer two bytes
// longer than the field, then cut to the field.
void ReadProfileText(const char *section, const char *key, const char *fallback, char *field,
                     size_t size)
{
    char text[kLongestField + 2];
    if (size > kLongestField)
        size = kLongestField;  // no field is longer; never past the buffer
    // Example: a field of 4 bytes holds 3 characters; wrapped in two quotes and terminated they
    // take 6 bytes, which is size + 2. The cut to 3 characters happens only after the quotes are
    // gone.
    ProfileString(section, key, fallback, text, size + 2);
    text[size + 1] = '\0';
    STR_CopyN(field, text, size - 1);
}

void ReadText(const char *section, const char *key, char *field, size_t size)
{
    // The current value is the default; copied first because the profile
    // call must not read and write the same buffer.
    char fallback[kLongestField];
    STR_CopyN(fallback, field, sizeof fallback - 1);
    ReadProfileText(section, key, fallback, field, size);
}

// The current value goes in as "yes" or "no" and comes back through the same test as a written
// value, so a missing key keeps it. The field ends up as exactly 0 or 1.
void ReadBool(const char *section, const char *key, int *field)
{
    char text[64];
    ProfileString(section, key, *field ? "yes" : "no", text, sizeof text);
    *field = STR_IsTrue(text) ? 1 : 0;
}

// Takes the number without a range check; fields with limits use ReadBoundedInt or are checked
// after the read in PREF_ReadIni.
void ReadInt(const char *section, const char *key, int *field)
{
    *field = ProfileInt(section, key, *field);
}

// An integer that other modules use as an index: values outside the bound
// keep the current value.
void ReadBoundedInt(const char *section, const char *key, int *field, int low, int high)
{
    // An out-of-range value is ignored, not clamped: with bounds 0 to 4 and a current value of 2,
    // a written 7 leaves 2.
    int value = ProfileInt(section, key, *field);
    if (value >= low && value <= high)
        *field = value;
}

// One decimal number of a colour; false when none starts here.
bool ParseColourPart(const char **cursor, long *value)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*cursor);
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // The cursor is moved only on success, so after a failure the caller still points at the text
    // that was not a number.
    if (!std::isdigit(*p))
        return false;
    long number = 0;
    for (; std::isdigit(*p); ++p) {
        // Stops growing before it can overflow: the largest value that still passes the test is
        // 99999, which gives at most 999999. Further digits are skipped but still consumed, so the
        // cursor lands behind the whole number.
        if (number < 100000)  // anything this large is out of range anyway
            number = number * 10 + (*p - '0');
    }
    // Blanks behind the number are skipped too, so that ReadColour finds the comma right at the
    // cursor in "10 , 20 , 30".
    while (*p == ' ' || *p == '\t')
        ++p;
    *value = negative ? -number : number;
    *cursor = reinterpret_cast<const char *>(p);
    return true;
}

// Colours are stored as "red,green,blue" in decimal. The current colour is written out in that
// form as the fallback, so a missing key parses back to the same value.
void ReadColour(const char *section, const char *key, uint32_t *field)
{
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "%d,%d,%d", GetRValue(*field), GetGValue(*field),
                  GetBValue(*field));
    char text[64];
    ProfileString(section, key, fallback, text, sizeof text);

    // Parts that are missing (fewer than three numbers) are 0.
    long part[3] = {0, 0, 0};
    const char *cursor = text;
    // Stops at the first part that does not parse: "10,20" gives 10, 20, 0, and "10,x,30" gives
    // 10, 0, 0 because nothing after the bad part is read. Text behind the third number is
    // ignored.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*cursor != ',')
                break;
            ++cursor;
        }
        if (!ParseColourPart(&cursor, &part[i]))
            break;
    }
    // Each part is checked by itself, so one bad number does not spoil the others: "-5,20,30"
    // becomes RGB(0, 20, 30).
    if (part[0] < 0 || part[0] > 255)
        part[0] = 0;
    if (part[1] < 0 || part[1] > 255)
        part[1] = 0;
    if (part[2] < 0 || part[2] > 255)
        part[2] = 255;
    *field = RGB(part[0], part[1], part[2]);
}

void ReadMargin(const char *section, const char *key, float *field)
{
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "%g", static_cast<double>(*field));
    char text[64];
    ProfileString(section, key, fallback, text, sizeof text);
    // Text without a number yields 0, not the current margin; only "inf", "nan" and the like leave
    // the field as it was.
    float value = static_cast<float>(std::strtod(text, nullptr));
    // Infinite or NaN margins would wreck the printing arithmetic.
    if (std::isfinite(value))
        *field = value;
}

// ---- Custom URL menu -----------------------------------------------------

void ReadCustomMenu()
{
    Preferences &p = g_prefs;
    // Emptying the table first makes a repeated read safe from leaks and from stale entries, and
    // leaves no menu when the setting has been switched off.
    HASH_FreeContents(&p.customMenu);  // a zeroed table too
    if (!p.customMenuEnabled)
        return;
    if (HASH_Init(&p.customMenu) != 0)
        return;

    ReadText("Custom_URL_Menu", "Name", p.customMenuTitle, sizeof p.customMenuTitle);
    // A key that is present but empty would leave the menu without a title, so the default is put
    // back.
    if (!p.customMenuTitle[0])
        CopyField(p.customMenuTitle, sizeof p.customMenuTitle, "URL");

    char countText[32];
    ProfileString("Custom_URL_Menu", "Count", "0", countText, sizeof countText);
    // Text that is not a number gives 0 entries, and a number too large for a long comes back as
    // its largest value, which the limit below catches.
    long count = std::strtol(countText, nullptr, 10);
    if (count < 0)
        count = 0;
    if (count > PREF_CUSTOM_MENU_MAX)
        count = PREF_CUSTOM_MENU_MAX;

    // Entries are numbered from 1. An address wins over a command when both are given, and a
    // number with neither becomes a separator, so a gap in the numbering shows as a separator and
    // does not end the menu.
    for (int n = 1; n <= count; ++n) {
        char key[32];
        char title[255] = "";
        char url[1024] = "";
        char command[PREF_PATH_SIZE] = "";
        std::snprintf(key, sizeof key, "Title_%d", n);
        ReadProfileText("Custom_URL_Menu", key, "", title, sizeof title);
        std::snprintf(key, sizeof key, "URL_%d", n);
        ReadProfileText("Custom_URL_Menu", key, "", url, sizeof url);
        std::snprintf(key, sizeof key, "command_%d", n);
        ReadProfileText("Custom_URL_Menu", key, "", command, sizeof command);

        // A repeated title fails HASH_Add and the entry is dropped.
        if (url[0]) {
            char urlTitle[256];
            const char *name = title;
            if (!title[0]) {
                // An entry without a title is listed under its address, cut to 255 characters to
                // fit the buffer with its terminator.
                STR_CopyN(urlTitle, url, 255);
                name = urlTitle;
            }
            HASH_Add(&p.customMenu, name, url, nullptr);
        } else if (command[0]) {
            // The leading "+" marks the value as a command rather than an address. The extra byte
            // makes room for it: the sign, up to sizeof command - 1 characters and the terminator.
            char value[sizeof command + 1] = "+";
            STR_AppendN(value, sizeof value, command, sizeof command);
            HASH_Add(&p.customMenu, title, value, nullptr);
        } else {
            char separator[48];
            // Separators need distinct names because the table refuses repeated titles. The suffix
            // is one less than the entry number, so entry 3 becomes "__CustomURLSeparator2".
            std::snprintf(separator, sizeof separator, "__CustomURLSeparator%d", n - 1);
            HASH_Add(&p.customMenu, separator, "-", nullptr);
        }
    }
}

// ---- Terminal templates --------------------------------------------------

// The program part of a [Extensions] value: up to the first blank, or the
// whole quoted path when it starts with a quote.
void ProgramPart(char *text)
{
    if (text[0] == '"') {
        // The quotes stay in the result: "C:\My Apps\t.exe" /x keeps everything up to and
        // including the second quote. If the quote is never closed, the text is cut at the first
        // blank like an unquoted one.
        char *close = std::strchr(text + 1, '"');
        if (close) {
            close[1] = '\0';
            return;
        }
    }
    char *blank = std::strchr(text, ' ');
    if (blank)
        *blank = '\0';
}

// ---- URL form of a local path ----------------------------------------------

bool KeepInUrl(unsigned char c)
{
    if (std::isalnum(c))
        return true;
    // The test for 0 is needed because strchr also finds the terminator of its list. The percent
    // sign is not in the list, so a "%" in a file name is itself escaped as %25.
    return c != 0 && std::strchr("-_.~!$&'()*+,;=:@/|", c) != nullptr;
}

// ":" becomes "|", "\" becomes "/", and what a URL cannot hold is escaped.
// Appends to the text in buffer; false when it does not fit.
bool AppendLocalPathAsUrl(char *buffer, size_t size, const char *path)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t at = std::strlen(buffer);
    // Example: "C:\a b" becomes "C|/a%20b"; the blank, 0x20, is written as the digits for 2 and 0.
    // The replacement comes before the KeepInUrl test, which lets both "|" and "/" through.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p; ++p) {
        unsigned char c = *p;
        if (c == ':')
            c = '|';
        else if (c == '\\')
            c = '/';
        if (KeepInUrl(c)) {
            if (at + 1 >= size)
                return false;
            buffer[at++] = static_cast<char>(c);
        } else {
            // Three characters and the terminator must fit together, so an escape is never cut in
            // half.
            if (at + 3 >= size)
                return false;
            buffer[at++] = '%';
            buffer[at++] = hex[c >> 4];
            buffer[at++] = hex[c & 15];
        }
        // Terminated after each step, so the buffer is a valid string even when the next character
        // does not fit.
        buffer[at] = '\0';
    }
    return true;
}

// The common failure result: an empty string and length 0, so a caller who ignores the return
// value does not use half a path.
size_t Fail(char *buffer, size_t size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    return 0;
}

size_t FileUrl(char *buffer, size_t size, const char *path)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    if (!Append(buffer, size, "file:///") || !AppendLocalPathAsUrl(buffer, size, path))
        return Fail(buffer, size);
    return std::strlen(buffer);
}

// A setting holding ":" or "\" is a complete path; otherwise it lives in the
// data directory.
size_t DataFilePath(const char *setting, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    if (std::strchr(setting, ':') || std::strchr(setting, '\\')) {
        if (std::strlen(setting) >= size)
            return Fail(buffer, size);
        CopyField(buffer, size, setting);
        return std::strlen(buffer);
    }
    if (!PREF_GetDataDir(buffer, size) || !Append(buffer, size, setting))
        return Fail(buffer, size);
    return std::strlen(buffer);
}

}  // namespace

// ---- Registration --------------------------------------------------------

void PREF_SetFileTypeOps(const PrefFileTypeOps *ops)
{
    // The record is copied, so the caller's may go away. PREF_SetDefaults creates the type table
    // through it, so it has to be registered before that call.
    g_fileTypeOps = ops ? *ops : PrefFileTypeOps{};
}

const PrefFileTypeOps *PREF_GetFileTypeOps()
{
    return &g_fileTypeOps;
}

void PREF_SetDefaultButtonTable(const void *table)
{
    // Only the pointer is kept, so the table must outlive its use. PREF_SetDefaults copies the
    // pointer into the settings; a later registration has no effect until defaults are set again.
    g_defaultButtons = table;
}

void PREF_SetHistoryLookup(PrefHistoryLookup lookup)
{
    // Read at each query, so it may be set at any time; while it is NULL, PREF_IsAnchorVisited
    // finds no address visited except a place in the same document.
    g_historyLookup = lookup;
}

// ---- Defaults ------------------------------------------------------------

void PREF_PageSetupDefaults(PageSetup *setup)
{
    if (!setup)
        return;
    setup->marginLeft = 0.75f;
    setup->marginTop = 0.75f;
    setup->marginRight = 0.75f;
    setup->marginBottom = 0.75f;
    CopyField(setup->headerLeft, sizeof setup->headerLeft, "&w");
    CopyField(setup->headerRight, sizeof setup->headerRight, "Page &p of &P");
    CopyField(setup->footerLeft, sizeof setup->footerLeft, "&D");
    CopyField(setup->footerRight, sizeof setup->footerRight, "&t");
}

void PREF_DefaultTelnetCommands(Preferences *prefs)
{
    if (!prefs)
        return;
    // Both are templates filled later from URL parts: they are put together
    // by plain concatenation and cut to their fields, never formatted.
    char program[PREF_TELNET_SIZE];
    // GetProfileStringA reads WIN.INI, not the program's own file. The first key that has a value
    // wins, then the built-in program name. A value such as "APP.EXE ^.QXB" is cut to "APP.EXE"
    // before the arguments are added.
    GetProfileStringA("Extensions", "QXB", "", program, sizeof program);
    if (!program[0])
        GetProfileStringA("Extensions", "QXD", "", program, sizeof program);
    if (!program[0])
        CopyField(program, sizeof program, "QX2TRM.EXE");
    ProgramPart(program);
    CopyField(prefs->telnetHelper, sizeof prefs->telnetHelper, program);
    Append(prefs->telnetHelper, sizeof prefs->telnetHelper, " ,connect %s using telnet port %s");

    GetProfileStringA("Extensions", "QXK", "", program, sizeof program);
    if (!program[0])
        CopyField(program, sizeof program, "QX8TRM.EXE");
    ProgramPart(program);
    CopyField(prefs->telnetScript, sizeof prefs->telnetScript, program);
    Append(prefs->telnetScript, sizeof prefs->telnetScript,
           " /C qxSetString(QX_HOSTNAME, \"%s\") /C qxSetNumeric(QX_TELNETPORT, %s) /C qxConnect()");
}

// Takes an eighth of physical memory in kilobytes, held between 16384 and 262144 in a 32-bit build
// or 1048576 in a 64-bit one. With 4 GB that is 524288, which a 32-bit build lowers to 262144. If
// the system call fails, the 0 is raised to the minimum.
int PREF_DefaultDocumentMemory()
{
    constexpr uint64_t kLeast = 16u << 10;
    constexpr uint64_t kMost = sizeof(void *) == 8 ? 1u << 20 : 256u << 10;
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    uint64_t kilobytes = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys / 8 / 1024 : 0;
    if (kilobytes < kLeast)
        kilobytes = kLeast;
    if (kilobytes > kMost)
        kilobytes = kMost;
    return static_cast<int>(kilobytes);
}

void PREF_SetDefaults()
{
    // The tables must go before the record is overwritten, because the assignment below loses the
    // only pointers to them here.
    PREF_FreeTables();
    Preferences &p = g_prefs;
    p = Preferences{};

    p.displayInlineImages = 1;
    p.reformatHandling = 1;
    p.anchorUnderline = 1;
    p.documentCacheSize = 4;
    p.imageCacheSize = 50;
    p.visitationHorizon = 1;
    p.historyExpireDays = 60;
    CopyField(p.homePage, sizeof p.homePage, "initial.htm");
    p.anchorColor = RGB(0, 0, 255);
    p.visitedAnchorColor = RGB(0, 128, 128);
    p.activeAnchorColor = RGB(0, 0, 0);
    p.textColor = GetSysColor(COLOR_WINDOWTEXT);
    p.backgroundColor = GetSysColor(COLOR_BTNFACE);
    p.maxConnections = 5;
    p.connectTimeout = 120;
    p.useSystemColors = 1;
    p.customMenuEnabled = 0;
    CopyField(p.customMenuTitle, sizeof p.customMenuTitle, "URL");
    p.useTavrin = 0;
    p.useAsyncDns = 1;
    p.showToolbar = 1;
    p.buttonSize = 24;
    p.buttonCount = 13;
    p.buttonTable = g_defaultButtons;
    PREF_DefaultTelnetCommands(&p);
    CopyField(p.fontMain, sizeof p.fontMain, "Times New Roman");
    CopyField(p.fontHeader, sizeof p.fontHeader, "Arial");
    CopyField(p.fontMonospace, sizeof p.fontMonospace, "Courier New");
    p.fileTypes = g_fileTypeOps.initTypes ? g_fileTypeOps.initTypes() : nullptr;
    p.deleteTempFiles = 1;
    PREF_PageSetupDefaults(&p.pageSetup);
    CopyField(p.helpFile, sizeof p.helpFile, "help/topics.htm");
    RES_GetStringInto(128, p.hotlistFile, sizeof p.hotlistFile);
    RES_GetStringInto(129, p.globHistFile, sizeof p.globHistFile);
    p.windowWidth = 500;
    p.windowHeight = 400;
    p.windowX = CW_USEDEFAULT;
    p.windowY = 0;
    p.windowMaximized = 0;
    p.printTextSize = 1;
    p.displayTextSize = 2;
    p.diskCacheKilobytes = 2048;
    p.ditherColors = 1;
    p.progressiveImages = 1;
    CopyField(p.defaultCharset, sizeof p.defaultCharset, "iso-8859-1");
    p.documentMemoryKilobytes = PREF_DefaultDocumentMemory();

    // The INI path is reset too, so a path from PREF_SetIniPath must be set after this call. If no
    // directory can be had, the bare name remains; LoadIni passes over it and the profile calls
    // look for it in the Windows directory.
    char dir[PREF_PATH_SIZE];
    if (!PREF_GetWindowsDir(dir, sizeof dir) || !Append(dir, sizeof dir, kIniName))
        CopyField(dir, sizeof dir, kIniName);
    CopyField(p.iniPath, sizeof p.iniPath, dir);
}

// A path that is NULL, empty or too long is refused with -1 and the old one stays. The path also
// moves the data directory, since PREF_GetDataDir takes its folder.
int PREF_SetIniPath(const char *path)
{
    if (!path || !path[0] || std::strlen(path) >= sizeof g_prefs.iniPath)
        return -1;
    CopyField(g_prefs.iniPath, sizeof g_prefs.iniPath, path);
    return 0;
}

// ---- Reading -------------------------------------------------------------

void PREF_ReadIni()
{
    Preferences &p = g_prefs;
    LoadIni();

    ReadBool("Main", "Display Inline Images", &p.displayInlineImages);
    // Read as a full int first: a written 256 stored straight into eight bits would turn into 0,
    // while here it becomes 255. Negative values become 0.
    int reformat = p.reformatHandling;
    ReadInt("Main", "Reformat_Handling", &reformat);
    // An 8-bit field: keep a non-zero setting non-zero.
    p.reformatHandling = static_cast<unsigned char>(reformat < 0 ? 0 : reformat > 255 ? 255 : reformat);
    ReadBool("Main", "Anchor Underline", &p.anchorUnderline);

    // "Proxy_Server" is the default of all three proxies.
    ReadText("Services", "Proxy_Server", p.httpProxy, sizeof p.httpProxy);
    if (p.httpProxy[0]) {
        CopyField(p.gopherProxy, sizeof p.gopherProxy, p.httpProxy);
        CopyField(p.ftpProxy, sizeof p.ftpProxy, p.httpProxy);
    }
    // These reads must follow the copy above, as each falls back on what its field now holds. With
    // Proxy_Server "a:80" and FTP_Proxy_Server "b:81", HTTP and Gopher get "a:80" and FTP gets
    // "b:81".
    ReadText("Services", "HTTP_Proxy_Server", p.httpProxy, sizeof p.httpProxy);
    ReadText("Services", "Gopher_Proxy_Server", p.gopherProxy, sizeof p.gopherProxy);
    ReadText("Services", "FTP_Proxy_Server", p.ftpProxy, sizeof p.ftpProxy);
    ReadText("Services", "NNTP_Server", p.newsServer, sizeof p.newsServer);

    ReadInt("Document Caching", "Number", &p.documentCacheSize);
    ReadInt("Image Caching", "Number", &p.imageCacheSize);
    ReadInt("Main", "Anchor_Visitation_Horizon", &p.visitationHorizon);
    ReadInt("Main", "History_Expire_Days", &p.historyExpireDays);
    ReadText("Main", "Home Page", p.homePage, sizeof p.homePage);
    ReadColour("Settings", "Anchor Color", &p.anchorColor);
    ReadColour("Settings", "Anchor Color Visited", &p.visitedAnchorColor);
    ReadColour("Settings", "Text_Color", &p.textColor);
    ReadColour("Settings", "Background_Color", &p.backgroundColor);
    ReadInt("Main", "Max_Connections", &p.maxConnections);
    ReadText("Services", "No_Proxy", p.noProxy, sizeof p.noProxy);
    ReadInt("Main", "Socket_Connect_Timeout", &p.connectTimeout);
    ReadBool("Main", "Use_System_Colors", &p.useSystemColors);
    ReadBool("Custom_URL_Menu", "Enable", &p.customMenuEnabled);
    ReadBool("Services", "Use_Tavrin", &p.useTavrin);
    ReadBool("Services", "Use_Async_DNS", &p.useAsyncDns);
    ReadBool("Main", "Show Toolbar", &p.showToolbar);
    ReadText("Helpers", "telnet", p.telnetHelper, sizeof p.telnetHelper);
    ReadText("Fonts", "Main", p.fontMain, sizeof p.fontMain);
    ReadText("Fonts", "Header", p.fontHeader, sizeof p.fontHeader);
    ReadText("Fonts", "Monospace", p.fontMonospace, sizeof p.fontMonospace);
    ReadBool("Main", "Delete_Temp_Files_On_Exit", &p.deleteTempFiles);
    ReadText("Main", "Temp_Directory", p.tempDirectory, sizeof p.tempDirectory);

    PageSetup &s = p.pageSetup;
    ReadMargin("PageSetup", "margin_left", &s.marginLeft);
    ReadMargin("PageSetup", "margin_top", &s.marginTop);
    ReadMargin("PageSetup", "margin_right", &s.marginRight);
    ReadMargin("PageSetup", "margin_bottom", &s.marginBottom);
    ReadText("PageSetup", "header_left", s.headerLeft, sizeof s.headerLeft);
    ReadText("PageSetup", "header_right", s.headerRight, sizeof s.headerRight);
    ReadText("PageSetup", "footer_left", s.footerLeft, sizeof s.footerLeft);
    ReadText("PageSetup", "footer_right", s.footerRight, sizeof s.footerRight);

    ReadText("Main", "Help_File", p.helpFile, sizeof p.helpFile);
    ReadText("Main", "Hotlist_File", p.hotlistFile, sizeof p.hotlistFile);
    ReadText("Main", "GlobHist_File", p.globHistFile, sizeof p.globHistFile);

    ReadInt("Document Windows", "width", &p.windowWidth);
    ReadInt("Document Windows", "height", &p.windowHeight);
    ReadInt("Document Windows", "x", &p.windowX);
    ReadInt("Document Windows", "y", &p.windowY);
    ReadBool("Document Windows", "maximized", &p.windowMaximized);
    // A position off the primary screen resets both coordinates. CW_USEDEFAULT is negative as an
    // int, so an unset position takes this branch too and comes out unchanged.
    if (p.windowX < 0 || p.windowX > GetSystemMetrics(SM_CXSCREEN) || p.windowY < 0 ||
        p.windowY > GetSystemMetrics(SM_CYSCREEN)) {
        p.windowX = CW_USEDEFAULT;
        p.windowY = 0;
    }

    // The bounds match the five entries of the size table in PREF_FontPointSize.
    ReadBoundedInt("Main", "Print_Text_Size", &p.printTextSize, 0, 4);
    ReadBoundedInt("Main", "Display_Text_Size", &p.displayTextSize, 0, 4);
    ReadBool("Main", "Enable_Disk_Cache", &p.diskCacheEnabled);
    ReadBool("Main", "Show Server Errors", &p.showServerErrors);
    ReadBool("Main", "Strict_HTML", &p.strictHtml);
    ReadText("MainDiskCache", "Directory", p.diskCacheDirectory, sizeof p.diskCacheDirectory);
    ReadInt("MainDiskCache", "Size_Kilobytes", &p.diskCacheKilobytes);
    ReadInt("MainDiskCache", "Verify_Policy", &p.cacheVerifyPolicy);
    ReadBool("MainDiskCache", "Clear_On_Exit", &p.clearCacheOnExit);
    ReadText("Main", "Accept_Language_Header", p.acceptLanguage, sizeof p.acceptLanguage);
    ReadBool("Main", "Dither_Colors", &p.ditherColors);
    ReadBool("Main", "Display_Images_Progressively", &p.progressiveImages);
    ReadText("Main", "Default_Character_Set", p.defaultCharset, sizeof p.defaultCharset);
    ReadBool("Main", "Disable_KeepAlive", &p.keepAliveOff);
    ReadText("Mailto", "Email_Address", p.emailAddress, sizeof p.emailAddress);
    // "SMTP_Server" wins over "Email_Server" when both are there.
    ReadText("Mailto", "Email_Server", p.mailServer, sizeof p.mailServer);
    ReadText("Mailto", "SMTP_Server", p.mailServer, sizeof p.mailServer);
    ReadBool("Main", "Ignore_Document_Attributes", &p.ignoreDocumentAttributes);
    ReadBoundedInt("Main", "Max_Document_Memory_Kilobytes", &p.documentMemoryKilobytes,
                   PREF_DOCUMENT_MEMORY_MIN, INT_MAX);

    // Needs customMenuEnabled, read above. This and the file types still look up keys, so both
    // come before ForgetIni drops the loaded copy.
    ReadCustomMenu();
    PREF_ReadFileTypes();
    ForgetIni();
}

// Reads TYPE0, TYPE1 and so on until a number is missing, so a gap hides all later types. Each
// value, such as "image/gif", is then the key for its command, suffixes, encoding and description
// in their own sections. Returns how many were found, even when no register routine is set.
int PREF_ReadFileTypes()
{
    int n = 0;
    for (;; ++n) {
        char key[32];
        char type[63];
        std::snprintf(key, sizeof key, "TYPE%d", n);
        ReadProfileText("Viewers", key, "", type, sizeof type);
        if (!type[0])
            break;

        char command[PREF_PATH_SIZE];
        char dde[255];
        char suffixes[255];
        char encoding[31];
        char description[255];
        ReadProfileText("Viewers", type, "", command, sizeof command);
        ReadProfileText("XDI_Viewers", type, "", dde, sizeof dde);
        ReadProfileText("Suffixes", type, "", suffixes, sizeof suffixes);
        ReadProfileText("Encodings", type, "", encoding, sizeof encoding);
        ReadProfileText("MIME Descriptions", type, "", description, sizeof description);
        if (!encoding[0])
            CopyField(encoding, sizeof encoding, "binary");

        // An old "%ls" placeholder: the l after the first percent sign goes.
        char *percent = std::strchr(command, '%');
        // "view %ls" becomes "view %s". The ranges overlap, hence memmove, and the extra byte
        // moves the terminator along.
        if (percent && percent[1] == 'l')
            std::memmove(percent + 1, percent + 2, std::strlen(percent + 2) + 1);

        if (g_fileTypeOps.registerType) {
            // The record points into this pass's local buffers, which the next pass reuses, so the
            // register routine must copy what it wants to keep.
            PrefFileTypeInfo info{};
            info.type = type;
            info.description = description;
            info.suffixes = suffixes;
            info.encoding = encoding;
            info.command = command;
            info.ddeServices = dde;
            g_fileTypeOps.registerType(g_prefs.fileTypes, &info);
        }
    }
    return n;
}

// ---- Values and paths ----------------------------------------------------

uint32_t PREF_GetTextColor()
{
    return g_prefs.textColor;
}

uint32_t PREF_GetBackgroundColor()
{
    return g_prefs.backgroundColor;
}

int PREF_FontPointSize(int sizeIndex)
{
    static const int sizes[] = {6, 8, 9, 14, 18};
    // An index outside the table gives 9 points, the same as index 2, the default display size.
    if (sizeIndex < 0 || sizeIndex >= static_cast<int>(sizeof sizes / sizeof sizes[0]))
        return 9;
    return sizes[sizeIndex];
}

size_t PREF_GetTempDir(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    const char *setting = g_prefs.tempDirectory;
    size_t len = std::strlen(setting);
    if (len > 0) {
        // Counts the backslash that may have to be added: "C:\tmp" has 6 characters and needs 7,
        // so the buffer must have at least 8 bytes. A setting that does not fit is passed over for
        // the system's directory.
        size_t need = len + (setting[len - 1] == '\\' ? 0 : 1);
        if (need < size) {
            CopyField(buffer, size, setting);
            AddBackslash(buffer, size);
            return std::strlen(buffer);
        }
    }
    DWORD got = GetTempPathA(static_cast<DWORD>(size < MAXDWORD ? size : MAXDWORD), buffer);
    // When the buffer is too small, GetTempPathA returns the size it needs, so a result at or
    // above `size` means nothing usable was written.
    if (got == 0 || got >= size)
        return Fail(buffer, size);
    if (!AddBackslash(buffer, size))
        return Fail(buffer, size);
    return std::strlen(buffer);
}

size_t PREF_GetProgramDir(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    char path[PREF_PATH_SIZE];
    DWORD got = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result that fills the buffer means the path was cut, and a cut path could name the wrong
    // folder.
    if (got == 0 || got >= sizeof path)
        return Fail(buffer, size);
    path[got] = '\0';
    char *slash = std::strrchr(path, '\\');
    if (slash)
        slash[1] = '\0';
    else
        path[0] = '\0';
    if (std::strlen(path) >= size)
        return Fail(buffer, size);
    CopyField(buffer, size, path);
    return std::strlen(buffer);
}

size_t PREF_GetHelpDir(char *buffer, size_t size)
{
    return PREF_GetProgramDir(buffer, size);
}

size_t PREF_GetWindowsDir(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    char dir[PREF_PATH_SIZE];
    UINT got = GetWindowsDirectoryA(dir, sizeof dir);
    // If the system gives no directory, the program's own is used instead. A caller's buffer that
    // is too small is a plain failure.
    if (got == 0 || got >= sizeof dir || !AddBackslash(dir, sizeof dir))
        return PREF_GetProgramDir(buffer, size);
    if (std::strlen(dir) >= size)
        return Fail(buffer, size);
    CopyField(buffer, size, dir);
    return std::strlen(buffer);
}

size_t PREF_GetDataDir(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    // The directory of the INI file, the Windows directory unless moved.
    const char *slash = std::strrchr(g_prefs.iniPath, '\\');
    // A bare INI name is looked for by the profile calls in the Windows directory, so the data
    // files are placed there as well.
    if (!slash)
        return PREF_GetWindowsDir(buffer, size);
    // The backslash is included: in "C:\WINDOWS\evantor.ini" it is at index 10, so 11 characters
    // are copied.
    size_t len = static_cast<size_t>(slash - g_prefs.iniPath) + 1;
    if (len >= size)
        return Fail(buffer, size);
    STR_CopyN(buffer, g_prefs.iniPath, len);
    return len;
}

size_t PREF_GetHotlistPath(char *buffer, size_t size)
{
    return DataFilePath(g_prefs.hotlistFile, buffer, size);
}

size_t PREF_GetGlobHistPath(char *buffer, size_t size)
{
    return DataFilePath(g_prefs.globHistFile, buffer, size);
}

size_t PREF_GetHomePageURL(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    const char *home = g_prefs.homePage;
    // Three forms are told apart in this order: text with ":" and "/" is taken as a finished URL,
    // text with a backslash as a local path, and anything else, like the default "initial.htm", as
    // a file in the program's directory.
    if (std::strchr(home, ':') && std::strchr(home, '/')) {
        if (std::strlen(home) >= size)
            return Fail(buffer, size);
        CopyField(buffer, size, home);
        return std::strlen(buffer);
    }
    if (std::strchr(home, '\\'))
        return FileUrl(buffer, size, home);
    // Room for the longest program directory plus the longest setting, so joining them cannot
    // overflow or be cut.
    char path[PREF_PATH_SIZE + sizeof g_prefs.homePage];
    if (!PREF_GetProgramDir(path, sizeof path) || !Append(path, sizeof path, home))
        return Fail(buffer, size);
    return FileUrl(buffer, size, path);
}

// Takes its page name from the string resources, so it does not depend on the home page setting.
size_t PREF_GetInitialPageURL(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    char path[PREF_PATH_SIZE + 256];
    if (!PREF_GetProgramDir(path, sizeof path) || !Append(path, sizeof path, RES_GetString(127)))
        return Fail(buffer, size);
    return FileUrl(buffer, size, path);
}

// ---- Visited links -------------------------------------------------------

int PREF_IsAnchorVisited(const char *address, size_t length, unsigned flags)
{
    // A horizon of 0 or less switches marking off entirely, including for links within the
    // document.
    if (g_prefs.visitationHorizon <= 0 || (flags & PREF_ANCHOR_NOT_VISITED_FLAGS))
        return 0;
    // An address too long for the buffer counts as not visited; looked up in cut form, it could
    // match a different page.
    if (!address || length >= PREF_VISITED_ADDRESS_SIZE)
        return 0;
    char text[PREF_VISITED_ADDRESS_SIZE];
    // The address comes with a length and need not be terminated, so it is copied before the
    // string functions see it.
    std::memcpy(text, address, length);
    text[length] = '\0';
    if (text[0] == '#')
        return 1;  // a place in the same document
    // The part from the last "#" is dropped, so a link to a place in a page counts as visited once
    // the page itself was.
    char *hash = std::strrchr(text, '#');
    if (hash)
        *hash = '\0';
    long long lastVisit = 0;
    if (!g_historyLookup || !g_historyLookup(text, &lastVisit))
        return 0;
    // Whole days, rounded down: with a horizon of 1, a visit 23 hours ago gives 0 and counts,
    // while one 25 hours ago gives 1 and does not.
    long long days = (static_cast<long long>(std::time(nullptr)) - lastVisit) / 86400;
    return days < g_prefs.visitationHorizon ? 1 : 0;
}
