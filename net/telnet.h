// The terminal schemes "telnet", "rlogin" and "tn3270": a link starts the
// configured terminal program on its host, or tells the user how to
// connect by hand.  No network work of their own.
#pragma once

#include <cstddef>

struct BrowserWindow;
struct Request;

constexpr int TELNET_TEXT_CONNECT = 20089;   // "... connect to '%s'."
constexpr int TELNET_TEXT_LOG_IN = 20090;    // "... connect to '%s'.  Then log in as '%s'."
// A command line longer than this is not started.
constexpr size_t TELNET_COMMAND_MAX = 263;
// The outcome of a terminal link loaded as a download or an inline part.
constexpr int TELNET_NOT_A_PAGE = -10;

constexpr size_t TELNET_FIELD_SIZE = 256;

// A link's host text, user[:password]@host[:port], taken apart.
struct TerminalTarget {
    char user[TELNET_FIELD_SIZE];    // "" for none
    char host[TELNET_FIELD_SIZE];    // without the port
    char port[TELNET_FIELD_SIZE];    // "23" when none is written
    char shown[TELNET_FIELD_SIZE];   // host[:port] as written, for the messages
    int hasUser;
    int safe;  // 1 when every part may go into a command line (see below)
};

// Splits the host text (a trailing '/' dropped; the password is dropped,
// never kept).  `safe` holds only for a host of [A-Za-z0-9.-], a user of
// [A-Za-z0-9._-] (neither starting with '-'), a port of digits from 1 to
// 65535, and parts that fit their fields.
void TELNET_SplitHost(const char *hostText, TerminalTarget *target);

// The template with its "%s" places replaced in order by the texts (places
// beyond them empty); every other character, '%' included, stays.  Returns
// the length; -1 when the result would be longer than `size` - 1
// characters (the buffer then holds "").
int TELNET_FillTemplate(const char *format, const char *const *texts, int count, char *buffer,
                        size_t size);

// Windows build: starts the scheme's program, or shows the how-to text.
void TELNET_Connect(const char *scheme, const char *hostText);
int TELNET_Load(Request *request, BrowserWindow *window);
void TELNET_InstallProtocol();
