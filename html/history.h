// The global history: every URL visited, with its title and the time of the
// last visit.  It colours visited links, fills the History window and is
// kept between runs in an HTML file (globhist.htm) that is read back
// through the program's own loading machinery as "www/global_history".
//
// One program-wide HashTable keyed by URL: value = title, data = time of the
// visit (seconds since 1970, unsigned 32-bit).  Entries stay in the order
// of their visits, oldest first: a visit moves its URL to the end.  The
// History window shows them newest first, list position p being table
// index count - 1 - p.
//
// history.cpp is pure (the store, its file form and its reader);
// lists_win.cpp loads and saves the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "html/sgml.h"

struct BrowserWindow;
struct ByteBuffer;
struct HashTable;
struct Request;
struct Stream;

constexpr int HIST_TEXT_FILE_TITLE = 20023;    // "<title>Global History</title>\n"
constexpr int HIST_TEXT_FILE_HEADING = 20024;  // "\n<h1>Global History Page</h1>\n"
constexpr int HIST_TEXT_MOVED = 20040;         // "Document moved"
constexpr int HIST_DEFAULT_EXPIRE_DAYS = 60;
constexpr size_t HIST_ADDRESS_MAX = 1024;      // characters of an address read from the file
constexpr size_t HIST_TEXT_MAX = 512;          // characters of a title read from the file

// The reader of the history file ("HTMLToGlobalHistory").
struct HistoryReader {
    StructuredStream base;
    const Dtd *dtd;
    int inAnchor;
    char address[HIST_ADDRESS_MAX + 1];
    char text[HIST_TEXT_MAX + 1];
    int textLength;
    char baseUrl[HIST_ADDRESS_MAX + 1];
    uint32_t time;
};

// What the History window is told after a change: the table index whose
// entry went away (-1 none) and whether an entry was added at the end.
// removedIndex -1 with added 0: anything may have changed, fill again.
struct HistoryHooks {
    void (*changed)(int removedIndex, int added);
};
void HIST_SetHooks(const HistoryHooks *hooks);  // NULL clears
// Tells the window that anything may have changed (after a load).
void HIST_Refresh();

HashTable *HIST_Table();  // NULL until the first entry
int HIST_Count();

// Leading white space of the title is skipped and an empty or missing title
// becomes the URL; the URL is kept without a user name and password.  An
// entry of the URL moves to the end with the new title and time.  0, or -1
// when memory runs out (the history is then as it was).
int HIST_Add(const char *url, const char *title, int64_t when);
// The same, and the History window is told.
int HIST_AddAndRefresh(const char *url, const char *title, int64_t when);
// The time of the URL's last visit: 1 when it is in the history, else 0.
int HIST_Lookup(const char *url, long long *lastVisit);
int HIST_DeleteAt(int index);  // 0, or -1 for an index outside the table
void HIST_Free();
// Orders the table by visit time, oldest first (equal times keep their
// order).  -1 when memory runs out (the order is then as it was).
int HIST_SortOldestFirst();

// The file's text: the two headings, then every kept entry newest first.
// days < 0 keeps all, 0 none, else entries at most that many whole days
// old; an entry dated after `now` counts as 0 days old.  0, or -1 when
// memory runs out.
int HIST_Format(ByteBuffer *out, int days, int64_t now, const char *title, const char *heading);

// The converter from text/html to "www/global_history": the reader adds
// what it reads to the history; a visit of this run is not put back by an
// older entry of the file.
Stream *HIST_NewStream(BrowserWindow *window, Request *request, void *data, int inputType,
                       int outputFormat, Stream *sink);
// How the last reader ended: 1 it read to the end, 0 it was aborted, -1
// none ran since HIST_ForgetReader.
int HIST_ReaderOutcome();
void HIST_ForgetReader();
