// The pure pieces of start-up: the command line, the file-association texts,
// the class identifier and the rule that decides when the first window falls
// back to the program's own start page.  No Win32 here, so these also build
// and are tested on the host.
#pragma once

#include <cstddef>

// The program's own words in window-class names, titles and the registry.
constexpr char APP_PRODUCT_WORD[] = "Vantor";
constexpr char APP_PRODUCT_TITLE[] = "Zodevozi Vantor";
constexpr char APP_FILE_CLASS[] = "BrightelZodevoziVantor";

// "{" 8-4-4-4-12 hexadecimal digits "}" and the terminator.
constexpr size_t APP_CLASS_ID_SIZE = 39;

// The options and start argument of one command line.  The argument points
// into the parsed text (it is the whole rest of the line from the first
// token that is not an option) and is NULL when there is none.
struct AppCommandLine {
    int local;       // "-local": no socket library, no network warning
    int grab;        // "-grab": inline XBM images also go to files
    int noSplash;    // "-nosplash"
    const char *startArgument;
    size_t startLength;  // of the argument, trailing blanks and one pair of quotes dropped
};

// The token after the one `text` points at: past a run of non-blank
// characters and the blanks that follow.  NULL at the end (and for NULL).
const char *APP_NextToken(const char *text);

// Fills `out` from the command line (NULL is an empty line).  Options count
// by their prefix at the start of a token; other "-" tokens are ignored.
// A start argument in double quotes (as the file associations pass it)
// loses them.
void APP_ParseCommandLineText(const char *commandLine, AppCommandLine *out);

// What a start argument is by its form alone: APP_ARG_PATH for a local
// path (a drive letter and ':' as in "c:\\x.htm" or "c:x.htm", or a path
// from the root, "\\dir\\x.htm" or "/dir/x.htm"), APP_ARG_URL for text that
// begins with a scheme of two or more characters and ':' ("http:",
// "file:"), else APP_ARG_EITHER (a relative name, or typed text such as a
// host name): a file when one of that name exists, else a URL.
enum { APP_ARG_EITHER = 0, APP_ARG_PATH = 1, APP_ARG_URL = 2 };
int APP_StartArgumentForm(const char *argument);

// The class identifier of a name: its first 16 bytes as "%02x" each, with
// "-" after the 4th, 6th, 8th and 10th, in braces.  Bytes past the end of a
// shorter name count as 0.  `out` holds APP_CLASS_ID_SIZE bytes.
void APP_MakeClassId(const char *name, char *out);

// The registry's open command and icon texts for the program at `path`,
// lower-cased: "\"path\" \"%1\"" and "path,0".  The length written, or 0 (an
// empty buffer) when it does not fit.
size_t APP_OpenCommandText(const char *programPath, char *buffer, size_t size);
size_t APP_IconText(const char *programPath, char *buffer, size_t size);

// 1 when the first window should show the initial page instead of what it
// was opened on: its first load has ended (`loadEnded`) and left the window
// showing nothing (`shown` 0), and the initial page is not what was asked
// for (compared ignoring case, so a broken start page is not tried twice).
int APP_StartNeedsFallback(const char *startUrl, const char *initialUrl, int loadEnded, int shown);

// A window's place on the screen, or a work area.
struct AppPlace {
    int x;
    int y;
    int width;
    int height;
};

// Fits a window's place into a work area: a width or height larger than
// the area's becomes the area's, and a window that would reach past an
// edge moves back inside.  An x equal to `defaultX` (the system chooses the
// position) keeps the position and only fits the size.
void APP_FitWindowPlace(const AppPlace &area, int defaultX, AppPlace *place);
