// The hotlist: the user's saved links in nested folders, kept in an HTML
// file of nested definition lists (hotlist.htm) that is rewritten after
// every change and read at start-up as "www/hotlist".
//
// A folder is a HashTable and its parent.  A link is an entry keyed by its
// URL with its title as value and no data; a folder entry holds its title
// as value and the child folder as data, under a key of its own that no URL
// can have (so folders and links never collide, and two folders may share
// a title).  Entries keep the order in which they were added; a URL appears
// once per folder.
//
// hotlist.cpp is pure (the tree, its file form and its reader);
// lists_win.cpp loads and saves the file.
#pragma once

#include <cstddef>

#include "core/hash.h"
#include "html/sgml.h"

struct BrowserWindow;
struct ByteBuffer;
struct Request;
struct Stream;

constexpr int HOT_TEXT_FILE_TITLE = 20025;    // "<title>Hotlist</title>\n"
constexpr int HOT_TEXT_FILE_HEADING = 20026;  // "\n<h1>Hotlist Page</h1>\n"
constexpr int HOT_TEXT_HAS_URL = 20078;       // "There is already a hotlist item with this URL."
constexpr int HOT_MAX_DEPTH = 15;             // folders below the top one
constexpr size_t HOT_ADDRESS_MAX = 1024;
constexpr size_t HOT_TEXT_MAX = 512;
constexpr char HOT_FOLDER_KEY_MARK = '\x01';  // first character of a folder entry's key

struct HotlistFolder {
    HashTable entries;
    HotlistFolder *parent;  // NULL for the top folder
};

// The reader of the hotlist file ("HTMLToHotList").
struct HotlistReader {
    StructuredStream base;
    const Dtd *dtd;
    int inAnchor;
    int linkPending;
    int inHeading;
    int folderTitleReady;
    char address[HOT_ADDRESS_MAX + 1];
    char text[HOT_TEXT_MAX + 1];
    int textLength;
    char baseUrl[HOT_ADDRESS_MAX + 1];
    HotlistFolder *folders[HOT_MAX_DEPTH + 1];  // slot 0 the top folder
    int depth;
    // One mark per open DL, 1 when it opened a folder: only such a DL's end
    // leaves the folder.  Lists nested deeper than the marks are counted.
    unsigned char listOpened[256];
    int listCount;
    int listOverflow;
};

// Set by the program: the file is written after every change, and the
// Hotlist window filled again.
struct HotlistHooks {
    int (*save)();
    void (*refresh)();
};
void HOT_SetHooks(const HotlistHooks *hooks);  // NULL clears
const HotlistHooks *HOT_GetHooks();            // never NULL

HotlistFolder *HOT_Top();            // never NULL after HOT_Init; NULL when memory ran out
int HOT_Init();                      // the top folder, empty; 0 or -1
HotlistFolder *HOT_CurrentFolder();  // of the Hotlist window's folder path
int HOT_EnterFolder(HotlistFolder *folder);  // 0, or -1 at 15 folders below the top
void HOT_LeaveFolder();

// The child folder of a folder entry, NULL for a link or a bad index.
HotlistFolder *HOT_FolderAt(const HotlistFolder *folder, int index);
// Index of the link with that URL in the folder, or -1.
int HOT_FindLink(const HotlistFolder *folder, const char *url);
// 1 added at the end, 0 when the folder holds the URL already or memory runs out.
int HOT_AddLink(HotlistFolder *folder, const char *url, const char *title);
// A new empty folder at the end of the parent; NULL when memory runs out.
HotlistFolder *HOT_AddFolder(HotlistFolder *parent, const char *title);

// The command: a title missing, empty or only blanks, tabs and line ends
// becomes the URL; the link goes to the current folder.  1 added (the file
// is saved, the window filled again), 0 when that folder holds the URL.
int HOT_Add(const char *title, const char *url);
// The entry at the index of the current folder (a folder with everything
// below it); the file is saved.  0, or -1 for a bad index.
int HOT_DeleteAt(int index);
// A link changed by the window: found again by the URL it had when the edit
// began.  0 done (the file is saved), -1 no such link any more, -2 another
// link of the folder has the new URL (nothing changes), -3 memory ran out.
int HOT_EditLink(HotlistFolder *folder, const char *oldUrl, const char *url, const char *title);
// Empties the folder (NULL: the top one) and every folder below it.
void HOT_FreeTree(HotlistFolder *folder);
void HOT_Free();  // the whole tree and the top folder

// The file's text: the two headings, then the folders depth first.  0, or
// -1 when memory runs out.
int HOT_Format(ByteBuffer *out, const char *title, const char *heading);

// The converter from text/html to "www/hotlist": the reader adds what it
// reads to the top folder.
Stream *HOT_NewStream(BrowserWindow *window, Request *request, void *data, int inputType,
                      int outputFormat, Stream *sink);
// How the last reader ended: 1 read to the end, 0 aborted, -1 none since
// HOT_ForgetReader.
int HOT_ReaderOutcome();
void HOT_ForgetReader();
