// The "ftp" protocol: files and directory listings from an FTP server in
// passive mode, anonymously or with the URL's login, over a control
// connection the window keeps between loads.
//
// The pure part (ftp.cpp) splits the URL's login, reads PASV replies and
// writes listings; the load (ftp_win.cpp) needs the sockets.  A kept
// control connection follows HTTP's rule: a load that reuses it takes it
// out of the window's record, and it is parked again only once the final
// reply to the transfer has been read, so the next load finds it in step.
#pragma once

#include <cstddef>
#include <cstdint>

struct AvlTree;
struct BrowserWindow;
struct KeptConnection;
struct Stream;

// Status and message texts.
constexpr int FTP_TEXT_CONNECTING = 20007;  // "Connecting to FTP server"
constexpr int FTP_TEXT_LOGGING_IN = 20008;  // "Logging into FTP Server"
constexpr int FTP_TEXT_DATA = 20009;        // "Establishing FTP data connection"
constexpr int FTP_TEXT_COMMANDS = 20010;    // "Sending FTP commands"
constexpr int FTP_TEXT_LISTING = 20011;     // "Receiving directory listing from FTP server"
constexpr int FTP_TEXT_NO_PASSIVE = 20087;  // "This FTP server does not support passive mode."

constexpr int FTP_PORT = 21;
constexpr size_t FTP_FIELD_SIZE = 256;  // host text, user and password, terminator included
constexpr size_t FTP_LINE_SIZE = 256;   // reply lines
constexpr const char *FTP_ANONYMOUS_PASSWORD_USER = "WWWuser";

// The URL's host part split at its last '@': the host text (name and an
// optional ":port") and the login (user, then ':' and the password, split
// at the first ':'), the login unescaped.  `key` is what a kept connection
// is matched by: the user name, and a digest of the password, so a link
// with another login never runs in this one.
struct FtpLogin {
    char host[FTP_FIELD_SIZE];
    char user[FTP_FIELD_SIZE];      // "" for an anonymous login
    char password[FTP_FIELD_SIZE];  // "" when the URL gives none
    int hasPassword;
    char key[FTP_FIELD_SIZE];
};
// 0; -1 for a login or host that does not fit or whose unescaped form holds
// CR, LF or NUL (it would become another command); -12 when memory ran out.
int FTP_SplitLogin(const char *url, FtpLogin *login);

// The unescaped path of the URL with its leading '/' ("/" when empty) as a
// MEM_Alloc text; NULL when it would hold CR, LF or NUL (the load is
// refused) or memory ran out (*noMemory set).
char *FTP_UrlPath(const char *url, int *noMemory);

// The port of a PASV reply's text: every character that is no digit
// counts as a blank, and seven numbers follow (the code, four of an address
// and two of the port).  The address is never used: data goes to the
// control connection's peer.  0 with the port in *port, or -1.
int FTP_ParsePasv(const char *text, int *port);

// The number after the last '(' of a reply text (the size a server
// announces with 150), 0 when there is none or it does not fit.
int32_t FTP_AnnouncedLength(const char *text);

// The names of an NLST listing, sorted ignoring case (equal names kept).
AvlTree *FTP_NewNameList();
int FTP_AddName(AvlTree *names, const char *name, size_t length);  // 0, -1 memory
void FTP_FreeNameList(AvlTree *names);
// The listing page: the directory heading of the URL and a link per name
// (relative to the directory's last segment).  0, or -1 when the stream
// refused it.
int FTP_WriteListing(Stream *stream, const char *url, const AvlTree *names);

// ---- The load (ftp_win.cpp) ------------------------------------------------------

// The thread load routine (LoadArgs argument): outcomes 29999, 29998 (a
// path ending in '/' moves to the URL without it), -1, -2 (empty URL).
int FTP_Load(BrowserWindow *window, int state, void **argument);
// Closes the socket and empties the record (kind 1).
void FTP_CloseKeptConnection(KeptConnection *connection);
// Start-up: "ftp" becomes a built-in protocol with FTP_Load.
void FTP_InstallProtocol();
