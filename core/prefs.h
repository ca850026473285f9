// The program-wide preferences record, its built-in defaults, reading and
// writing the private INI file, and the path helpers built on it.
//
// Filled once at start-up: PREF_SetDefaults, then PREF_ReadIni over it, each
// key taking the field's current value as its default.  Afterwards dialogs
// change the record and write it back with the PREF_Write* routines.
//
// The header needs no <windows.h>: colours are Win32 RGB values (0x00bbggrr)
// kept in 32 bits, and the one routine that takes a window takes its HWND as
// a plain pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/hash.h"

// The Win32 default-position value (CW_USEDEFAULT) for the window x.
constexpr int PREF_DEFAULT_POSITION = static_cast<int>(0x80000000u);

constexpr size_t PREF_PATH_SIZE = 260;        // MAX_PATH
constexpr size_t PREF_PAGE_TEXT_SIZE = 65;    // header and footer texts: 64 characters
constexpr size_t PREF_TELNET_SIZE = 261;      // terminal command templates
constexpr int PREF_CUSTOM_MENU_MAX = 32;      // entries read from [Custom_URL_Menu]
constexpr size_t PREF_VISITED_ADDRESS_SIZE = 1024;

// Element flags for which the visited test never answers yes (image maps).
constexpr unsigned PREF_ANCHOR_NOT_VISITED_FLAGS = 0x08u | 0x10u;

struct PageSetup {
    float marginLeft;    // inches
    float marginTop;
    float marginRight;
    float marginBottom;
    char headerLeft[PREF_PAGE_TEXT_SIZE];
    char headerRight[PREF_PAGE_TEXT_SIZE];
    char footerLeft[PREF_PAGE_TEXT_SIZE];
    char footerRight[PREF_PAGE_TEXT_SIZE];
};

// Booleans are ints holding 0 or 1.  Text fields hold at most sizeof - 1
// characters.
struct Preferences {
    int displayInlineImages;            // [Main] "Display Inline Images"
    unsigned char reformatHandling;     // [Main] "Reformat_Handling"
    int anchorUnderline;                // [Main] "Anchor Underline"
    char httpProxy[1024];               // [Services] "HTTP_Proxy_Server"
    char gopherProxy[1024];             // [Services] "Gopher_Proxy_Server"
    char ftpProxy[1024];                // [Services] "FTP_Proxy_Server"
    char newsServer[256];               // [Services] "NNTP_Server"
    int documentCacheSize;              // [Document Caching] "Number"
    int imageCacheSize;                 // [Image Caching] "Number"
    int visitationHorizon;              // [Main] "Anchor_Visitation_Horizon", days
    int historyExpireDays;              // [Main] "History_Expire_Days"
    char homePage[1024];                // [Main] "Home Page"
    uint32_t anchorColor;               // [Settings] "Anchor Color"
    uint32_t visitedAnchorColor;        // [Settings] "Anchor Color Visited"
    uint32_t activeAnchorColor;         // no key: black
    uint32_t textColor;                 // [Settings] "Text_Color"
    uint32_t backgroundColor;           // [Settings] "Background_Color"
    int maxConnections;                 // [Main] "Max_Connections"
    char noProxy[1024];                 // [Services] "No_Proxy"
    int connectTimeout;                 // [Main] "Socket_Connect_Timeout", seconds
    int useSystemColors;                // [Main] "Use_System_Colors"
    int customMenuEnabled;              // [Custom_URL_Menu] "Enable"
    char customMenuTitle[255];          // [Custom_URL_Menu] "Name", "URL" when empty
    HashTable customMenu;               // title -> URL, "+command" or "-" (separator)
    int useTavrin;                      // [Services] "Use_Tavrin"
    int useAsyncDns;                    // [Services] "Use_Async_DNS"
    int showToolbar;                    // [Main] "Show Toolbar"
    int buttonSize;                     // no key: 24
    int buttonCount;                    // no key: 13
    const void *buttonTable;            // no key: the table given to PREF_SetDefaultButtonTable
    char telnetHelper[PREF_TELNET_SIZE];  // [Helpers] "telnet": template, host and port
    char telnetScript[PREF_TELNET_SIZE];  // no key: scripted (tn3270) template
    char fontMain[63];                  // [Fonts] "Main"
    char fontHeader[63];                // [Fonts] "Header"
    char fontMonospace[63];             // [Fonts] "Monospace"
    HashTable *fileTypes;               // the file-type registry (see PrefFileTypeOps)
    int deleteTempFiles;                // [Main] "Delete_Temp_Files_On_Exit"
    char tempDirectory[PREF_PATH_SIZE]; // [Main] "Temp_Directory"
    PageSetup pageSetup;                // [PageSetup]
    char helpFile[PREF_PATH_SIZE];      // [Main] "Help_File"
    char hotlistFile[PREF_PATH_SIZE];   // [Main] "Hotlist_File"
    char globHistFile[PREF_PATH_SIZE];  // [Main] "GlobHist_File"
    int windowWidth;                    // [Document Windows] "width"
    int windowHeight;                   // [Document Windows] "height"
    int windowX;                        // [Document Windows] "x"
    int windowY;                        // [Document Windows] "y"
    int windowMaximized;                // [Document Windows] "maximized"
    int printTextSize;                  // [Main] "Print_Text_Size", 0-4
    int displayTextSize;                // [Main] "Display_Text_Size", 0-4
    int diskCacheEnabled;               // [Main] "Enable_Disk_Cache"
    int showServerErrors;               // [Main] "Show Server Errors"
    int strictHtml;                     // [Main] "Strict_HTML"
    char diskCacheDirectory[PREF_PATH_SIZE];  // [MainDiskCache] "Directory"
    int diskCacheKilobytes;             // [MainDiskCache] "Size_Kilobytes"
    int cacheVerifyPolicy;              // [MainDiskCache] "Verify_Policy"
    int clearCacheOnExit;               // [MainDiskCache] "Clear_On_Exit"
    char acceptLanguage[31];            // [Main] "Accept_Language_Header"
    int ditherColors;                   // [Main] "Dither_Colors"
    int progressiveImages;              // [Main] "Display_Images_Progressively"
    char defaultCharset[63];            // [Main] "Default_Character_Set"
    int keepAliveOff;                   // [Main] "Disable_KeepAlive"
    char emailAddress[255];             // [Mailto] "Email_Address"
    char mailServer[255];               // [Mailto] "Email_Server", then "SMTP_Server"
    int ignoreDocumentAttributes;       // [Main] "Ignore_Document_Attributes"
    int documentMemoryKilobytes;        // [Main] "Max_Document_Memory_Kilobytes": one page's bound
    char iniPath[PREF_PATH_SIZE];       // the private INI file every read and write uses
};

extern Preferences g_prefs;

// "Max_Document_Memory_Kilobytes" takes no value below this.
constexpr int PREF_DOCUMENT_MEMORY_MIN = 64;
// The default bound of one page's document, in kilobytes: an eighth of the
// machine's memory, at least 16 MB, at most 1 GB (256 MB in a 32-bit
// process, whose address room the rest of the program shares).
int PREF_DefaultDocumentMemory();

// ---- The file-type registry, owned by the network engine ----------------

// One file type as the INI sections carry it.  Texts may be NULL (taken as
// empty) when describing a type.
struct PrefFileTypeInfo {
    const char *type;          // MIME type name
    const char *description;
    const char *suffixes;      // blank-separated
    const char *encoding;      // encoding name ("binary", ...)
    const char *command;       // helper command template, empty or NULL for none
    const char *ddeServices;
    int registeredByDde;       // registered by a DDE client this run: never written
};

// The registry's routines, registered by the network engine.  With none
// registered there is no registry: reading still parses the sections, and
// writing leaves the type sections of the file alone.
struct PrefFileTypeOps {
    // Creates the registry with its built-in types (NULL when memory fails).
    HashTable *(*initTypes)();
    // Creates or updates the type; the result is the routine's own.
    int (*registerType)(HashTable *registry, const PrefFileTypeInfo *info);
    // Fills *info for the entry at index (texts stay valid until the registry
    // changes); 0, or -1 when there is no such type.
    int (*describeType)(const HashTable *registry, int index, PrefFileTypeInfo *info);
    // Frees the registry and its records.
    void (*freeTypes)(HashTable *registry);
};

// Copies the record of routines; NULL unregisters.
void PREF_SetFileTypeOps(const PrefFileTypeOps *ops);
// The registered routines; every pointer NULL when none are.
const PrefFileTypeOps *PREF_GetFileTypeOps();

// ---- Other values filled in by later modules -----------------------------

// The built-in button table PREF_SetDefaults puts in buttonTable.
void PREF_SetDefaultButtonTable(const void *table);

// The global-history lookup of the visited test: 1 and the time of the last
// visit (seconds since 1970) when the address is in the history, else 0.
using PrefHistoryLookup = int (*)(const char *address, long long *lastVisit);
void PREF_SetHistoryLookup(PrefHistoryLookup lookup);

// ---- Defaults and reading ------------------------------------------------

// Releases tables left from an earlier set-up, then gives every field its
// built-in default (the INI path becomes the Windows directory's
// "evantor.ini").
void PREF_SetDefaults();
void PREF_PageSetupDefaults(PageSetup *setup);
// The telnet templates from the Windows INI file's [Extensions] section.
void PREF_DefaultTelnetCommands(Preferences *prefs);

// Points every later read and write at another file; -1 when the path is
// NULL, empty or too long (the path is then unchanged).
int PREF_SetIniPath(const char *path);

void PREF_ReadIni();
// Returns the number of types read.
int PREF_ReadFileTypes();

// ---- Writing -------------------------------------------------------------

void PREF_WriteAll();
void PREF_WriteViewers();
// Stores and writes the placement of a browser frame window (an HWND): its
// restored rectangle in screen coordinates and whether it is maximised;
// nothing when it is minimised.
void PREF_SaveWindowPlacement(void *frameWindow);
// Removes every key of a type from the file: its [Viewers], [Suffixes],
// [Encodings], [MIME Descriptions], [XDI_Viewers] and [HowToPresent] keys.
// -1 for a NULL or empty type.
int PREF_DeleteTypeKeys(const char *type);
// At exit: the custom URL menu table and the file-type registry.
void PREF_FreeTables();

// ---- Values and paths ----------------------------------------------------

uint32_t PREF_GetTextColor();
uint32_t PREF_GetBackgroundColor();
// 6, 8, 9, 14, 18 for sizes 0 to 4; 9 for anything else.
int PREF_FontPointSize(int sizeIndex);

// The path helpers fill a buffer of `size` bytes and return the length of
// the result, or 0 (with an empty buffer) when it cannot be had or does not
// fit.  Directories end with a backslash.
size_t PREF_GetTempDir(char *buffer, size_t size);
size_t PREF_GetWindowsDir(char *buffer, size_t size);  // the program's directory when the system gives none
size_t PREF_GetDataDir(char *buffer, size_t size);     // the INI file's directory
size_t PREF_GetProgramDir(char *buffer, size_t size);
size_t PREF_GetHelpDir(char *buffer, size_t size);
size_t PREF_GetHotlistPath(char *buffer, size_t size);
size_t PREF_GetGlobHistPath(char *buffer, size_t size);
size_t PREF_GetHomePageURL(char *buffer, size_t size);
size_t PREF_GetInitialPageURL(char *buffer, size_t size);

// 1 when a link counts as visited, else 0.  `address` is the link's address
// text of `length` bytes (it need not be terminated), `flags` the element's
// flags.  Addresses of PREF_VISITED_ADDRESS_SIZE bytes or more are not visited.
int PREF_IsAnchorVisited(const char *address, size_t length, unsigned flags);
