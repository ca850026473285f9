// The "file" protocol: local files read in blocks into the stream stack,
// directories as generated HTML listings, and the suffix-to-type routines
// that other protocols use for bodies without a type.
//
// A "file:" URL without a host names a DOS path; one with a host goes to
// FTP.  UNC and device paths (\\host\share, \\.\..., CON, NUL.TXT ...) are
// refused as not found, and only disk files and directories are read.
//
// The pure part (fileload.cpp) holds the suffix table, the URL-to-path
// conversion and the listing writers; the load steps (fileload_win.cpp) use
// the Win32 file routines.  The file-type registry and the disk cache are
// reached through hooks, so the built-in types serve until the registry is
// installed.
#pragma once

#include <cstddef>

#include "core/thread.h"

struct BrowserWindow;
struct Request;
struct Stream;

// Bytes read per scheduler turn, as many as one network receive takes: a
// turn costs a look at the message queue and often a repaint of the partly
// read page, so 4096-byte turns made a page read from a file or the disk
// cache far slower than the same page over the network.
constexpr int FILE_READ_BLOCK = 256 * 1024;
constexpr int FILE_PATH_MAX = 260;     // characters of a listed directory's path
constexpr int FILE_SUFFIX_MAX = 31;    // characters of a suffix looked up

constexpr int FILE_TEXT_NOT_FOUND = 20056;  // "'%s' could not be found."

// ---- Types by suffix ----------------------------------------------------------

struct FileTypeHooks {
    // The type whose suffix list holds the suffix (lower case, no '.'):
    // its MIME type atom, and its encoding atom (0 for none) in *encoding;
    // 0 when no type has it.
    int (*typeForSuffix)(const char *suffix, int *encoding);
    // 1 when the type is registered, with its encoding atom (0 for none) and
    // its suffix list (".htm .html "); else 0.
    int (*findType)(int type, int *encoding, const char **suffixes);
};
// Copies the routines; NULL, or a NULL routine, takes the built-in types
// (text/html, text/plain, image/jpeg, image/gif, audio/basic, audio/x-aiff).
void FILE_SetTypeHooks(const FileTypeHooks *hooks);

// The MIME type atom guessed from the last path segment of a path or URL,
// its encoding atom (0 for none) in *encoding (may be NULL).  A name
// without '.' is "text/plain" in "8bit"; an empty name is typed as ".html";
// an unknown suffix is "application/octet-stream" without encoding.
int FILE_TypeFromSuffix(const char *pathOrUrl, int *encoding);
// 1 when the type is registered; its encoding atom (0 for none) in *encoding.
int FILE_IsRegisteredType(int type, int *encoding);
// The type's registered encoding atom, else that of "binary".
int FILE_EncodingForType(int type);
// The type's first suffix of at most 3 characters, else its first one,
// without the '.'; NULL when it has none.  A shared buffer that the next
// call overwrites.
const char *FILE_SuffixForType(int type);

// ---- Local paths ----------------------------------------------------------------

// 1 when the `length` characters at `name` are a DOS device's name (CON,
// PRN, AUX, NUL, COM1-COM9, LPT1-LPT9) in any case.
int FILE_IsDeviceName(const char *name, size_t length);

// A MEM_Alloc text with the DOS path of a "file:" URL whose host is empty or
// "localhost": the path unescaped, "/c|/dir/f.htm" becoming "c:\dir\f.htm",
// a trailing '\' dropped unless it is the only separator.  NULL for another
// host, for an escape that decodes to NUL, CR or LF, or when memory runs out.
char *FILE_UrlToLocalPath(const char *url);
// 1 for a path this scheme must not open: one starting with two separators
// (UNC, "\\.\", "\\?\") or with a DOS device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, in any case, with or without an extension) as one
// of its segments.
int FILE_IsRefusedPath(const char *path);

// ---- Listings ---------------------------------------------------------------------
// Written as HTML text into a byte stream (normally the "text/html" stream
// of the stream stack); names are escaped for the markup.  0, or -1 when the
// stream refused the text (stop writing and free it).

// TITLE and H1 from the last segment of the path or URL (split at '\' or
// '/' for a local path, at '/' for a URL, whose segments are unescaped),
// and a link to the parent; nothing for a text without a separator.
int FILE_WriteDirectoryHeading(Stream *stream, const char *pathOrUrl, int isLocal);
// One anchor: HREF the directory URL, '/' and the escaped name; the text the
// name, or "< name > " when the entry is a directory.
int FILE_WriteDirectoryEntry(Stream *stream, const char *directoryUrl, const char *name,
                             int isDirectory);

// ---- Loading ------------------------------------------------------------------------

// The state of one file load; it replaces the LoadArgs record of the load
// step and begins with the same two fields.
struct FileLoadState {
    Request *request;
    int *outcome;
    void *file;        // the open file (a HANDLE), NULL when none
    Stream *stream;
    long total;        // bytes put so far
    int startResult;   // the stream's start step answers here
};

// The disk cache's copy of the Request's URL: a MEM_Alloc path, with the
// Request's content type, encoding and length set; NULL when it has none
// (and has reported so).
typedef char *(*FileCacheLookup)(BrowserWindow *window, Request *request);
void FILE_SetCacheLookup(FileCacheLookup lookup);  // NULL: no disk cache

// Resolves a "file:" URL for the Request: 0 with *path a MEM_Alloc DOS path
// and the Request's type and encoding set (the window's pending type when
// it is registered, else the suffix's); 29998 when a URL with a host was
// moved to "ftp:"; -403 after reporting 20056; -12 after reporting 20055.
int FILE_ResolveLocal(BrowserWindow *window, Request *request, const char *url, char **path);

// The thread load routine of "file" (argument LoadArgs): state 0 start,
// 2 after the stream's start step, 3 one read, -1 abort.
int FILE_Load(BrowserWindow *window, int state, void **argument);
// The states, also for the disk-cache protocol.  Each returns the next
// state or THR_FINISHED, having stored the outcome.  Mode 0 resolves the
// URL; mode 1 asks the disk cache for the path.
int FILE_LoadStart(BrowserWindow *window, void **argument, int mode);
int FILE_LoadAfterPump(BrowserWindow *window, void **argument);
int FILE_LoadReadStep(BrowserWindow *window, void **argument);
int FILE_LoadAbort(BrowserWindow *window, void **argument);

// Writes the listing of the directory into the stream stack's "text/html"
// stream for the Request: 29999; -1 when the directory cannot be read;
// -501 without a stream; -12 after reporting 20055.
int FILE_ListDirectory(BrowserWindow *window, Request *request, const char *path);

// Start-up: makes FILE_Load the load routine of "file".
void FILE_InstallProtocol();
