// The image viewer: a GIF or JPEG document opened as a page (not inline)
// is saved to a file, decoded in one piece and shown at its natural size
// in a window of its own ("Vantor_Viewer"), with scroll bars when it does
// not fit the screen and a menu to save it (a copy or a .BMP), print it,
// copy it and reach the program's other windows.  Opening the same URL
// again brings its viewer forward.
//
// Also the routines the viewer shares with the sound player: the menu
// commands both windows have, bringing a window of a URL forward and where
// a new one goes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct BrowserWindow;
struct Request;
struct Stream;

constexpr char VIEWER_CLASS[] = "Vantor_Viewer";
constexpr int VIEWER_RES_MENU = 32631;
constexpr int VIEWER_TEXT_NOT_SHOWN = 20092;  // "The image could not be shown. Its format may be invalid."
constexpr int VIEWER_TEXT_IN_HOTLIST = 20078; // "There is already a hotlist item with this URL."
constexpr int VIEWER_TEXT_SAVE_AS = 88;       // "Save As"
constexpr size_t VIEWER_URL_SIZE = 1025;

struct ViewerRecord {
    char *path;                // heap: the image's file
    unsigned char *bits;       // bottom-up rows (DIB_FreeBits)
    BITMAPINFO *header;        // for drawing (DIB_FreeHeader)
    HBITMAP deviceBitmap;      // 8-bit displays: the clipboard's copy
    int scrollX, scrollY;
    HWND window;
    int ready;                 // sized: size and scroll handling may run
    int localFile;             // the document's own file: never deleted
    int32_t transparent;       // -1 none
    int32_t width, height;
    int kind;                  // VIEWER_KIND_GIF, VIEWER_KIND_JPEG
    int colorUse;              // DIB_USE_*
    BrowserWindow *requester;  // may be gone: checked with WIN_IsLive
    char url[VIEWER_URL_SIZE];
};

// The "www/present" routine of "image/gif" and "image/jpeg".
Stream *VIEWER_Present(BrowserWindow *window, Request *request, void *data, int inputType,
                       int outputFormat, Stream *sink);
// The end of the download: the viewer opens, or the record goes.
void VIEWER_OnDownloaded(void *record, const char *url, int failed);
// Decodes the record's file and shows its window: 1, else 0 with the
// record freed and a temporary file deleted.
int VIEWER_OpenImageFile(ViewerRecord *record, const char *url);
void VIEWER_FreeRecord(ViewerRecord *record);

// 1 when a viewer of the URL exists (it, or the popup it waits on, comes forward).
int VIEWER_ActivateExisting(const char *url);
// The viewer windows, newest first (a source of the window list).
size_t VIEWER_EnumWindows(HWND *windows, size_t max);
int VIEWER_IsViewerWindow(HWND window);
ViewerRecord *VIEWER_RecordOf(HWND window);
// At exit: every viewer destroyed, its temporary file deleted.
void VIEWER_CloseAll();
int VIEWER_RegisterClass();

// Printing, which the printing module provides: a printer context from its
// dialog (NULL: cancelled), the page-setup margins in inches, and the
// context handed back.  Without it Print is greyed.
struct ViewerPrintHooks {
    HDC (*choosePrinter)(HWND owner);
    void (*margins)(double *leftInches, double *topInches);
    void (*releasePrinter)(HDC printer);
};
void VIEWER_SetPrintHooks(const ViewerPrintHooks *hooks);
void VIEWER_Print(ViewerRecord *record);

// The commands of the viewer's and the player's menus that concern the
// program rather than the window's document (new window, close, exit,
// History, Hotlist, Add to Hotlist, tile, cascade, help, About, the window
// list): 1 when the id was one of them.
int VIEWER_CommonCommand(HWND window, int id, const char *url, BrowserWindow *reportTo);
// The Window pop-up of the menu (its first item is Tile) refilled with the
// window list.
void VIEWER_FillWindowMenu(HMENU popup);
// Brings the window forward, or the enabled popup it waits on when disabled.
void VIEWER_BringForward(HWND window);
// Where a new viewer or player goes: beside the topmost document frame
// (false when there is none).
bool VIEWER_PlaceBesideFrame(POINT *at);
// The proposed 8.3 name of a saved document cut before its first ".".
void VIEWER_ProposedName(char *name, size_t size, const char *url, const char *type);
// A byte copy of the file, replacing the target: false when it failed.
bool VIEWER_CopyFile(const char *from, const char *to);

// The whole file; false when it cannot be read (*noMemory when memory ran out).
bool VIEWER_ReadWholeFile(const char *path, std::vector<unsigned char> *bytes, bool *noMemory);
// The file a presented body goes to: the Request's local file (*localFile
// 1), else a new unique "A" file in the temporary directory.  False when
// none can be had (*path then names the directory, or is NULL for memory).
bool VIEWER_MakeBodyFile(Request *request, char **path, int *localFile);
// The writer of a presented body into that file (FMT_NewFileWriterNotify).
Stream *VIEWER_NotifyWriter(BrowserWindow *window, Request *request, const char *path,
                            int localFile, void *record, int inputType,
                            void (*completion)(void *record, const char *url, int failed));
// The document into the global history: under the requesting window's URL
// override when it has one, titled with its URL.
void VIEWER_AddToHistory(BrowserWindow *requester, const char *url);
// Every viewer and player enabled or disabled (modal states).
void VIEWER_EnableAll(int enable);
void VIEWER_InvalidateAll();

// Start-up: the built-in presenters, navigation's look-up, the window list
// and shut-down of viewers and sound players.
void VIEWER_Install();
