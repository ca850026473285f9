// The global-history and hotlist files: loading them at start-up by
// window-less threads, saving them, and the routines the program installs.
#pragma once

constexpr int LISTS_TEXT_KEPT = 20341;  // "The file '%s' could not be read at start-up; ..."

// Start-up: converters, the document and download entries, the visited test.
void LISTS_Install();

// Empty the list and read the file (a "file:" load by a window-less thread).
void HIST_Load(const char *path);
void HOT_Load(const char *path);
// 1 while that file is being read.
int HIST_IsLoading();
int HOT_IsLoading();
// Writes the file unless it is being read (0, nothing written) or could not
// be read at start-up (-1: this run's entries alone must not replace it).
// The history keeps "History_Expire_Days" days.  -1 on a failed write,
// which is reported; the old file is then whole.
int HIST_Save();
int HOT_Save();
// Writes the whole history or hotlist to a path of the user's choice.
int HIST_Write(const char *path, int days);
int HOT_Write(const char *path);
// Shut-down.
void LISTS_FreeHistory();
void LISTS_FreeHotlist();
