// Starting outside programs (helper programs, DDE viewers started on
// demand) and the list of temporary files deleted at exit.
#pragma once

#include <cstddef>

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
