// The texts the settings dialogs show and store, without windows: proxy
// settings split into host and port and joined again, the preferred-language
// list, the size of a received document, and the rows of Support
// Information made from the system's version and device records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Proxies -----------------------------------------------------------------------

// A proxy setting ("http://host:port/") into the host and port the page
// shows, each bounded by its buffer; no port shows "80", a setting too short
// to hold the prefix shows both empty.
void PREFDLG_SplitProxy(const char *setting, char *host, size_t hostSize, char *port,
                        size_t portSize);
// The setting stored for what the page holds: "" for an empty host, else
// "http://%s:%s/" with the port 1 to 65535, 80 for anything else.  The
// result is cut to fit `size` (the host is cut first).
void PREFDLG_JoinProxy(const char *host, const char *port, char *setting, size_t size);

// ---- Preferred language --------------------------------------------------------------

constexpr int PREFDLG_LANGUAGE_COUNT = 10;
const char *PREFDLG_LanguageName(int index);  // "English (en)"...; NULL out of range
// The entry holding "(setting)", "(en)" for an empty setting; 0 when none does.
int PREFDLG_LanguageIndex(const char *setting);
// The code between the parentheses of entry `index` into the buffer.
void PREFDLG_LanguageCode(int index, char *buffer, size_t size);

// ---- Size of a document --------------------------------------------------------------

// The string-table texts the routines below format with.
using DlgTextLookup = const char *(*)(int id);
constexpr int FTYPEDLG_TEXT_UNKNOWN_SIZE = 86;  // "(unknown size?)"
constexpr int FTYPEDLG_TEXT_BYTES = 20050;      // "%ld bytes"
constexpr int FTYPEDLG_TEXT_THOUSANDS = 20051;  // "%ld,%03ld bytes"
constexpr int FTYPEDLG_TEXT_MEGABYTES = 20052;  // "%ld.%ld MB"

// The size text of the Unhandled File Type dialog.
std::string FTYPEDLG_SizeText(int64_t length, DlgTextLookup text);

// ---- Support Information ---------------------------------------------------------------

constexpr int SUPPORT_PLATFORM_WIN32S = 0;   // VER_PLATFORM_WIN32s
constexpr int SUPPORT_PLATFORM_WINDOWS = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr int SUPPORT_PLATFORM_NT = 2;       // VER_PLATFORM_WIN32_NT

struct SupportVersion {
    int platform;       // SUPPORT_PLATFORM_*
    int haveExtended;   // the extended version record was had
    int major, minor;   // of the extended record
    unsigned build;
    int systemMajor, systemMinor;  // the plain version number (Win32s)
};

// The operating system row.
std::string SUPPORT_SystemText(const SupportVersion &version, DlgTextLookup text);
// The video mode row; the colour count in 64 bits (32 bits: 4294967296).
std::string SUPPORT_VideoText(int width, int height, int bitsPixel, int planes, DlgTextLookup text);

// The first wave-output device: its count, its format bits (WAVE_FORMAT_*
// of WAVEOUTCAPS) and channels.
struct SupportSound {
    unsigned deviceCount;
    uint32_t formats;
    int channels;
};
std::string SUPPORT_SoundText(const SupportSound &sound, DlgTextLookup text);

// The socket library's start-up data, its texts taken bounded.
struct SupportNetwork {
    int bound;          // the library was bound
    int local;          // "-local": network switched off
    int versionMajor, versionMinor;
    const char *description;  // need not be terminated within 257 bytes
    const char *status;       // likewise 129
    int maxSockets, maxDatagram;
};
std::string SUPPORT_NetworkText(const SupportNetwork &network, DlgTextLookup text);

// The saved file's text: a header, then "label\nvalue\n\n" for each row
// (labels to 63 characters, values to 511).
struct SupportRow {
    const char *label;
    const char *value;
};
std::string SUPPORT_FileText(const SupportRow *rows, size_t count, DlgTextLookup text);

// The product's texts besides its title (APP_PRODUCT_TITLE) and agent
// string (HTTP_AGENT).
constexpr char SUPPORT_PRODUCT_VERSION[] = "2.10";
constexpr char SUPPORT_PRODUCT_WORD[] = "Vantor";
constexpr char SUPPORT_BUILD_DATE[] = "Nov  7 1995";

// String-table texts of the rows.
constexpr int SUPPORT_TEXT_WIN32S = 91;       // " (Win32s version %s)"
constexpr int SUPPORT_TEXT_VIDEO = 92;        // "%d x %d at %d bits (%d colors)"
constexpr int SUPPORT_TEXT_NO_SOUND = 93;
constexpr int SUPPORT_TEXT_ONE_SOUND = 94;
constexpr int SUPPORT_TEXT_SOUNDS = 95;
constexpr int SUPPORT_TEXT_SOUND_WIDTH = 96;  // "%s, %d bit "
constexpr int SUPPORT_TEXT_STEREO = 97;
constexpr int SUPPORT_TEXT_MONO = 98;
constexpr int SUPPORT_TEXT_SOUND_RATE = 99;   // "%s\r\nMaximum sampling rate of %dkHz."
constexpr int SUPPORT_TEXT_NO_NETWORK = 101;
constexpr int SUPPORT_TEXT_NETWORK_OFF = 102;
constexpr int SUPPORT_TEXT_HEADING = 104;     // "Support Information\n"
constexpr int SUPPORT_TEXT_NETWORK = 108;
