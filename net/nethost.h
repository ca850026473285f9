// What the network engine needs from the layers above it: error reports,
// string-table texts, the status bar and the preferences.
//
// The engine's logic builds without Win32, so it reaches those services
// through one record of routines that start-up installs (NET_InstallPlatform
// in the Windows build, a recording stand-in in tests).  With nothing
// installed reports go nowhere, texts are empty and the preferences are all
// zero (no proxies, no disk cache).
#pragma once

#include <cstddef>

struct BrowserWindow;
struct Preferences;

struct NetHost {
    // An error for the user: string-table text `textId` with up to two "%s".
    void (*reportError)(BrowserWindow *window, int textId, const char *text1, const char *text2);
    // String-table text; may return a shared buffer that the next call reuses.
    const char *(*getString)(int textId);
    // The window's top status frame: its text, its progress range (units for
    // 100 percent) and its position in those units.
    void (*setStatusText)(BrowserWindow *window, const char *text);
    void (*setProgressRange)(BrowserWindow *window, long units);
    void (*setProgressPosition)(BrowserWindow *window, long position);
    const Preferences *prefs;
    // 1 when the URL carries the query of a form that held a password: it
    // is then hidden wherever the URL is shown and cut from a Referer.
    int (*isSecretUrl)(const char *url);
};

// Copies the record; NULL removes every routine.
void NET_SetHost(const NetHost *host);
const NetHost *NET_GetHost();  // never NULL

void NET_ReportError(BrowserWindow *window, int textId, const char *text1 = nullptr,
                     const char *text2 = nullptr);
const char *NET_GetString(int textId);  // never NULL
void NET_SetStatusText(BrowserWindow *window, const char *text);
void NET_SetProgressRange(BrowserWindow *window, long units);
void NET_SetProgressPosition(BrowserWindow *window, long position);
const Preferences *NET_Prefs();  // never NULL
int NET_IsSecretUrl(const char *url);  // 0 for NULL
// The URL as people may see it (every status text that names a URL): no
// login, and "?..." for the query of a form that held a password.
size_t NET_ShownUrl(char *buffer, size_t size, const char *url);

// String-table texts the engine reports itself.
constexpr int NET_TEXT_SIZE_BYTES = 20050;       // "%ld bytes"
constexpr int NET_TEXT_SIZE_THOUSANDS = 20051;   // "%ld,%03ld bytes"
constexpr int NET_TEXT_SIZE_MEGABYTES = 20052;   // "%ld.%ld MB"
constexpr int NET_TEXT_NO_MEMORY = 20055;
constexpr int NET_TEXT_NO_PROTOCOL = 20088;
constexpr int NET_TEXT_TOO_MANY_MOVES = 20140;
constexpr int NET_TEXT_HEADER_TOO_LONG = 20141;

// Windows build only: installs the error, string-table, status and
// preferences routines of the core, and the window record's request hooks.
void NET_InstallPlatform();
