// The "gopher" protocol: one item per connection; menus and search
// results become pages of links, CSO phone-book answers pages of records,
// searches without keywords a search page, and every other item a
// document of the type its item type names.
//
// The pure part (gopher.cpp) reads URLs, builds the command and turns menu
// and CSO lines into HTML; the load (gopher_win.cpp) needs the sockets.
#pragma once

#include <cstddef>

struct BrowserWindow;
struct Markup;
struct Stream;

// Status and page texts.
constexpr int GOPHER_TEXT_CONNECTING = 20012;  // "Connecting to gopher server"
constexpr int GOPHER_TEXT_SENDING = 20013;     // "Sending gopher commands"
constexpr int GOPHER_TEXT_RECEIVING = 20014;   // "Receiving gopher data"
constexpr int GOPHER_TEXT_SEARCH = 20121;      // searchable index
constexpr int GOPHER_TEXT_CSO_SEARCH = 20122;  // searchable CSO database
constexpr int GOPHER_TEXT_SELECT = 20123;      // "Select one of:\n\n"
constexpr int GOPHER_TEXT_CSO_RESULTS = 20124; // "CSO Search Results"

constexpr int GOPHER_PORT = 70;
constexpr size_t GOPHER_LINE_SIZE = 1024;
// What servers name in error items; a link there goes nowhere.
constexpr const char *GOPHER_ERROR_HOST = "error.host";

// 1 for a port of a service that a line written to it could abuse (mail,
// news, chat, file transfer ...), the list browsers keep.
int GOPHER_IsBlockedPort(int port);

// What a gopher URL asks for.
struct GopherTarget {
    char type;      // item type, '1' for the top menu
    int search;     // type '7' or '2' without keywords: show the search page
    char *command;  // MEM_Alloc text to send, "\r\n" included; NULL for a search page
};
// 0; -1 when the selector or keywords hold CR, LF or NUL once decoded (the
// load is refused); -12 when memory ran out.
int GOPHER_ReadUrl(const char *url, GopherTarget *target);
void GOPHER_FreeTarget(GopherTarget *target);

// The MIME type name of an item type's document, "" when the URL's suffix
// decides ('5', '9').
const char *GOPHER_TypeName(char type);

// The search page of a type '7' or '2' URL with its explanation text.
void GOPHER_WriteSearchPage(Markup *m, const char *url, const char *explanation);

// One menu line as HTML: a link (a network-path reference) for an item
// with a plain host name and a decimal port, the line as text otherwise.
void GOPHER_MenuLine(Markup *m, const char *line);
// 1 for the line "." that ends a menu.
int GOPHER_IsEndLine(const char *line);

// CSO records as they arrive.
struct CsoPage {
    char record;  // the record of the last field, 0 before the first
};
// One CSO line; 0 to go on, 1 when the answer is complete (a '2' or '5'
// line).
int GOPHER_CsoLine(CsoPage *page, Markup *m, const char *line);

// ---- The load (gopher_win.cpp) -------------------------------------------------

// The thread load routine (LoadArgs argument): outcomes 29999, -1, -2, or
// the negated C-library error of a failed connect, send or receive.
int GOPHER_Load(BrowserWindow *window, int state, void **argument);
void GOPHER_InstallProtocol();
