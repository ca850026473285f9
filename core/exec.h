// Path helpers and the directory scan, starting outside programs (helper
// programs, terminal programs, DDE viewers started on demand) and the list
// of temporary files deleted at exit.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Directories ----------------------------------------------------------------

constexpr size_t DIR_NAME_SIZE = 264;  // 260 characters and the terminator
constexpr int DIR_KIND_DIRECTORY = 1;
constexpr int DIR_KIND_FILE = 2;

struct DirEntry {
    char name[DIR_NAME_SIZE];  // without its directory
    uint32_t size;             // low 32 bits of the file size
    int kind;                  // DIR_KIND_*
};

struct DirScan;

// Appends a backslash unless the path ends with one (or is empty); never past
// `size` bytes.
void DIR_AddBackslash(char *path, size_t size);
// Cuts the path at its last backslash: the directory without the backslash, ""
// for a path without one.
void DIR_StripFileName(char *path);
int DIR_Exists(const char *path);  // 1 for an existing directory
// Lists the directory (its path, a backslash when missing, and "*"): the
// scan, or NULL when memory fails or nothing can be listed (the system's
// error code is then the last error).
DirScan *DIR_ScanOpen(const char *directory);
// The next entry, "." and ".." included: 1, or 0 at the end, for a NULL
// entry or an empty name.
int DIR_ScanNext(DirScan *scan, DirEntry *entry);
void DIR_ScanClose(DirScan *scan);  // accepts NULL

// ---- Programs -------------------------------------------------------------------

constexpr int EXEC_TEXT_FAILED = 132;  // "Could not execute command (error %d): %s"

// The program part of a command line: a leading double-quoted text (a
// path with blanks) or the text up to the first white space.  Written
// without the quotes; at most size - 1 characters.
size_t EXEC_ProgramPart(const char *command, char *buffer, size_t size);

// Starts the command line, its program's directory as the working
// directory, without waiting for it: 0, or -1 after reporting 132 with the
// system's error code.
int EXEC_RunCommand(const char *command);

// Test seam: where EXEC_RunCommand goes instead of CreateProcess (NULL
// restores it); the routine returns 0 when the program started.
void EXEC_SetRunner(int (*run)(const char *command, const char *directory));

// ---- Temporary files ------------------------------------------------------------

void TMP_Init();
// Records a file to delete at exit: 0, or -1 when already recorded or
// memory fails.
int TMP_Add(const char *path);
// At exit: deletes every recorded file when "Delete_Temp_Files_On_Exit" is
// on, then forgets them.
void TMP_Cleanup();
