// The settings dialogs' texts, without windows.
#include "dialogs/dlgtext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "core/str.h"
#include "net/httpreq.h"
#include "ui/appcmd.h"

namespace {

// Turns settings and system records into display text and back, working from its arguments and
// constant tables alone, so calls depend on no earlier call. Table texts come by id through the
// caller's lookup; Text turns a missing one into "", and Format fills in the numbers. The routines
// that write to a caller's buffer take its full size, terminator included, and leave a zero-sized
// buffer untouched. The others return a std::string, which stays valid after the lookup's own
// buffer is reused.
const char *const kLanguages[PREFDLG_LANGUAGE_COUNT] = {
    "English (en)", "German (de)",   "Spanish (es)",    "French (fr)",  "Italian (it)",
    "Japanese (ja)", "Korean (ko)", "Portuguese (pt)", "Swedish (sv)", "Chinese (zh)"};

constexpr char kProxyPrefix[] = "http://";
constexpr size_t kProxyPrefixLength = sizeof kProxyPrefix - 1;

// The texts are the program's own string table.
std::string Format(const char *format, ...)
{
    // Longer results are cut at 1023 characters. vsnprintf then returns the uncut length, so the
    // string is built from the terminated buffer and not from n.
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format ? format : "", arguments);
    va_end(arguments);
    return n < 0 ? std::string() : std::string(buffer);
}

// Callers hand the result straight to std::string or printf-style formatting, where a null pointer
// would be undefined behaviour.
const char *Text(DlgTextLookup text, int id)
{
    const char *s = text ? text(id) : nullptr;
    return s ? s : "";
}

// A bounded copy of a text that need not be terminated.
std::string Bounded(const char *text, size_t most)
{
    if (!text)
        return std::string();
    size_t n = 0;
    // The bound is tested before the byte is read, so text[most] is never touched.
    while (n < most && text[n])
        ++n;
    return std::string(text, n);
}

}  // namespace

void PREFDLG_SplitProxy(const char *setting, char *host, size_t hostSize, char *port, size_t portSize)
{
    // Emptied first, so that the early return below still leaves two valid strings.
    if (hostSize)
        host[0] = '\0';
    if (portSize)
        port[0] = '\0';
    if (!setting || std::strlen(setting) <= kProxyPrefixLength)
        return;
    const char *rest = setting + kProxyPrefixLength;
    const size_t hostLength = std::strcspn(rest, ":/");
    if (hostSize)
        STR_CopyN(host, rest, hostLength < hostSize - 1 ? hostLength : hostSize - 1);
    const char *p = rest + hostLength;
    if (*p == ':' || *p == '/')
        ++p;
    const size_t portLength = std::strcspn(p, ":/");
    if (!portSize)
        return;
    if (portLength == 0)
        STR_CopyN(port, "80", portSize - 1);
    else
        STR_CopyN(port, p, portLength < portSize - 1 ? portLength : portSize - 1);
}

void PREFDLG_JoinProxy(const char *host, const char *port, char *setting, size_t size)
{
    if (!size)
        return;
    setting[0] = '\0';
    if (!host || !*host)
        return;
    long number = 0;
    // A null or empty port starts out as not numeric, which also keeps the loop from reading
    // through a null pointer.
    bool digits = port && *port;
    for (const char *p = port; digits && *p; ++p) {
        if (*p < '0' || *p > '9')
            digits = false;
        else if (number <= 65535)
            number = number * 10 + (*p - '0');
    }
    // "0", "70000" and "80a" all become 80, while "0080" is read as 80 by itself.
    if (!digits || number < 1 || number > 65535)
        number = 80;
    char portText[8];
    std::snprintf(portText, sizeof portText, "%ld", number);
    // "http://" host ":" port "/" and the terminator.
    const size_t frame = kProxyPrefixLength + 1 + std::strlen(portText) + 1 + 1;
    // With port 80 the frame is 7 + 1 + 2 + 1 + 1 = 12, so a buffer of 12 has no room for even one
    // host character and the setting stays empty.
    if (size <= frame)
        return;
    std::string text = kProxyPrefix;
    // Only the host gives way: with a frame of 12 and a size of 20 it keeps 8 characters, and the
    // port and closing slash remain whole.
    text.append(host, std::min(std::strlen(host), size - frame));
    text += ':';
    text += portText;
    text += '/';
    STR_CopyN(setting, text.c_str(), size - 1);
}

const char *PREFDLG_LanguageName(int index)
{
    return index >= 0 && index < PREFDLG_LANGUAGE_COUNT ? kLanguages[index] : nullptr;
}

int PREFDLG_LanguageIndex(const char *setting)
{
    // The parentheses limit the search to the codes: a bare "an" would be found inside "German",
    // while "(an)" matches nothing and gives 0. The comparison is case-sensitive; "sv" gives 8.
    std::string wanted = "(";
    wanted += setting && *setting ? setting : "en";
    wanted += ')';
    for (int i = 0; i < PREFDLG_LANGUAGE_COUNT; ++i)
        if (std::strstr(kLanguages[i], wanted.c_str()))
            return i;
    return 0;
}

void PREFDLG_LanguageCode(int index, char *buffer, size_t size)
{
    if (!size)
        return;
    buffer[0] = '\0';
    const char *name = PREFDLG_LanguageName(index);
    // Each search depends on the one before, so an index out of range ends with close null and the
    // buffer empty.
    const char *open = name ? std::strchr(name, '(') : nullptr;
    const char *close = open ? std::strchr(open, ')') : nullptr;
    if (!close)
        return;
    // In "German (de)" the parentheses stand 3 apart, which leaves 2 characters for the code.
    const size_t n = static_cast<size_t>(close - open - 1);
    STR_CopyN(buffer, open + 1, n < size - 1 ? n : size - 1);
}

std::string FTYPEDLG_SizeText(int64_t length, DlgTextLookup text)
{
    if (length <= 0)
        return Text(text, FTYPEDLG_TEXT_UNKNOWN_SIZE);
    if (length <= 999)
        return Format(Text(text, FTYPEDLG_TEXT_BYTES), static_cast<long>(length));
    // 1000 shows as 1,000 and 9998 as 9,998; from 9999 on the size is given in whole kilobytes,
    // rounded down, here 9 KB.
    if (length <= 9998)
        return Format(Text(text, FTYPEDLG_TEXT_THOUSANDS), static_cast<long>(length / 1000),
                      static_cast<long>(length % 1000));
    // The limit is one less than 999 * 1024, so 998 KB is the largest such text. The next byte,
    // 1022976, gives 9 tenths and shows as 0.9 MB.
    if (length <= 1022975)
        return Format("%ld KB", static_cast<long>(length / 1024));
    // Tenths from the length itself, so that a length just short of a whole
    // megabyte does not show the next tenth.
    const int64_t tenths = length / 1048576 * 10 + (length % 1048576) * 10 / 1048576;
    // 1572864 bytes are one megabyte and a half: 10 + 5 tenths, split here into 1 and 5.
    return Format(Text(text, FTYPEDLG_TEXT_MEGABYTES), static_cast<long>(tenths / 10),
                  static_cast<long>(tenths % 10));
}

std::string SUPPORT_SystemText(const SupportVersion &v, DlgTextLookup text)
{
    // The platform first: NT 4 and later have major numbers of 4 and more too.
    if (v.platform == SUPPORT_PLATFORM_NT)
        return v.haveExtended ? Format("Windows NT (%d.%d.%d)", v.major, v.minor, v.build & 0xFFFFu)
                              : std::string("Windows NT");
    // A plain version of 4 or more counts as Windows 95 even if the platform says Win32s. The
    // build is masked to its low 16 bits because Windows 95 keeps the version in the high word:
    // 0x040003B6 gives 950.
    if (v.platform == SUPPORT_PLATFORM_WINDOWS || v.systemMajor >= 4)
        return v.haveExtended ? Format("Windows 95 (%d.%d.%d)", v.major, v.minor, v.build & 0xFFFFu)
                              : std::string("Windows 95");
    // What is left is an older Windows with the Win32s layer. The extended record describes the
    // layer, the plain version number the Windows beneath it.
    const std::string layer = v.haveExtended
        ? Format("%d.%d.%d", v.major, v.minor, v.build & 0xFFFFu)
        : std::string("?.?");
    return Format("Windows %d.%d", v.systemMajor, v.systemMinor)
        + Format(Text(text, SUPPORT_TEXT_WIN32S), layer.c_str());
}

std::string SUPPORT_VideoText(int width, int height, int bitsPixel, int planes, DlgTextLookup text)
{
    // Planar adapters report 1 bit per pixel and several planes: 1 and 4 give 4 bits, or 16
    // colors.
    int bits = bitsPixel > planes ? bitsPixel : planes;
    // Shifting by a negative count is undefined.
    if (bits < 0)
        bits = 0;
    char count[32];
    // Shifting a 64-bit value by 64 is undefined too, so 2 to the 64th is written out; its 20
    // digits fit the buffer.
    if (bits >= 64)
        std::snprintf(count, sizeof count, "%s", "18446744073709551616");
    else
        std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(1ull << bits));
    // The count does not fit the text's last number for 32 bits: it goes
    // in as text.
    std::string format = Text(text, SUPPORT_TEXT_VIDEO);
    // The color count has to remain the last %d of the table text, since that one is changed to %s
    // to match the string passed last. An empty text has none and formats to an empty row.
    const size_t last = format.rfind("%d");
    if (last != std::string::npos)
        format.replace(last, 2, "%s");
    return Format(format.c_str(), width, height, bits, count);
}

std::string SUPPORT_SoundText(const SupportSound &sound, DlgTextLookup text)
{
    if (sound.deviceCount == 0)
        return Text(text, SUPPORT_TEXT_NO_SOUND);
    const std::string count = sound.deviceCount == 1
        ? std::string(Text(text, SUPPORT_TEXT_ONE_SOUND))
        : Format(Text(text, SUPPORT_TEXT_SOUNDS), static_cast<int>(sound.deviceCount));
    // The best format first: 44, 22, 11 kHz; 16 before 8 bits; stereo first.
    struct Best {
        uint32_t bit;
        int width, stereo, rate;
    };
    static const Best kBest[] = {
        {0x800, 16, 1, 44}, {0x400, 16, 0, 44}, {0x200, 8, 1, 44}, {0x100, 8, 0, 44},
        {0x080, 16, 1, 22}, {0x040, 16, 0, 22}, {0x020, 8, 1, 22}, {0x010, 8, 0, 22},
        {0x008, 16, 1, 11}, {0x004, 16, 0, 11}, {0x002, 8, 1, 11}, {0x001, 8, 0, 11}};
    // Used when none of the twelve format bits is set: 8 bits at 8 kHz, mono only for a single
    // channel.
    Best chosen = {0, 8, sound.channels == 1 ? 0 : 1, 8};
    // The first hit wins, so rate outranks width and channels: 0x180 picks 0x100, 8-bit mono at 44
    // kHz, ahead of 16-bit stereo at 22.
    for (const Best &b : kBest)
        if (sound.formats & b.bit) {
            chosen = b;
            break;
        }
    // Built in two stages, because the finished device and width text is the %s of the
    // sampling-rate text.
    const std::string width = Format(Text(text, SUPPORT_TEXT_SOUND_WIDTH), count.c_str(), chosen.width)
        + Text(text, chosen.stereo ? SUPPORT_TEXT_STEREO : SUPPORT_TEXT_MONO);
    return Format(Text(text, SUPPORT_TEXT_SOUND_RATE), width.c_str(), chosen.rate);
}

std::string SUPPORT_NetworkText(const SupportNetwork &n, DlgTextLookup text)
{
    // Being switched off outranks being bound, so a bound library in local mode still shows the
    // switched-off text.
    if (!n.local && n.bound) {
        const std::string description = Bounded(n.description, 256);
        const std::string status = Bounded(n.status, 128);
        return Format(Text(text, SUPPORT_TEXT_NETWORK), n.versionMajor, n.versionMinor,
                      description.c_str(), status.c_str(), n.maxSockets, n.maxDatagram);
    }
    return Text(text, n.local ? SUPPORT_TEXT_NETWORK_OFF : SUPPORT_TEXT_NO_NETWORK);
}

std::string SUPPORT_FileText(const SupportRow *rows, size_t count, DlgTextLookup text)
{
    std::string file = std::string(APP_PRODUCT_TITLE) + "\n";
    file += std::string(HTTP_AGENT) + " (" + SUPPORT_BUILD_DATE + ")\n\n";
    file += Text(text, SUPPORT_TEXT_HEADING);
    file += std::string(79, '=') + "\n\n";
    // With a count of 0 the rows are not read and the file is just its header. A null label or
    // value leaves an empty line, so the line pattern holds.
    for (size_t i = 0; i < count; ++i)
        file += Bounded(rows[i].label, 63) + "\n" + Bounded(rows[i].value, 511) + "\n\n";
    return file;
}
