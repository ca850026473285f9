// The file-type registry: one FileType per MIME type with its description,
// suffixes, encoding and how a document of the type is presented (a
// built-in routine, a helper program, a DDE viewer or the user's choice),
// and the names and command lines of saved bodies.
//
// The registry and the text routines are pure (mime.cpp); the presenter
// MIME_PresentByType, which needs windows and the file writer, is
// mime_present.cpp.  Every text from the INI file or a DDE client is copied
// bounded into its field; a suffix that does not fit the list is refused.
#pragma once

#include <cstddef>
#include <string>

#include "net/stream.h"

struct BrowserWindow;
struct HashTable;
struct Request;

constexpr size_t MIME_DESCRIPTION_SIZE = 64;  // 63 characters
constexpr size_t MIME_SUFFIXES_SIZE = 256;    // 255 characters
constexpr size_t MIME_COMMAND_SIZE = 260;     // 259 characters
constexpr size_t MIME_SERVICE_SIZE = 256;     // 255 characters

// How a type was last presented.
constexpr int MIME_MODE_BUILT_IN = 0;
constexpr int MIME_MODE_HELPER = 1;
constexpr int MIME_MODE_DDE = 2;
constexpr int MIME_MODE_ASK = 3;

struct FileType {
    char description[MIME_DESCRIPTION_SIZE];
    int type;                          // atom
    char suffixes[MIME_SUFFIXES_SIZE]; // ".htm .html "
    int suffixCount;
    int encoding;                      // atom
    char command[MIME_COMMAND_SIZE];   // helper command, "" for none
    int mode;
    FmtConverter builtIn;              // "www/present" routine, or NULL
    char ddeService[MIME_SERVICE_SIZE];
    char activeService[MIME_SERVICE_SIZE];
    int madeByDde;
};

// Creates the registry with the six built-in types (NULL when memory
// fails); it replaces an earlier one, which is freed.
HashTable *MIME_InitTypes();
void MIME_FreeTypes();
HashTable *MIME_Registry();  // NULL before MIME_InitTypes

// Creates or updates the type.  A NULL argument (an empty description too)
// leaves the field; a new type without description takes the type's name.
// NULL when memory runs out or the name is empty.
FileType *MIME_RegisterType(const char *type, const char *description, const char *suffixes,
                            const char *encoding, const char *command, FmtConverter builtIn,
                            const char *ddeService);
// Adds each ".suffix" of the text (lowered; ended by a blank, ',', '.' or
// the end) not yet in the list.  0, or -1 when one did not fit (those
// before it stay).
int MIME_AddSuffixes(FileType *record, const char *text);
// As above for the type named (which must be registered): -1 otherwise.
int MIME_AddSuffixesToType(const char *type, const char *text);
// Removes and frees the type (DDE viewers that go); nothing for NULL.
void MIME_DeleteType(FileType *record);

FileType *MIME_FindType(const char *type);
FileType *MIME_FindTypeByAtom(int type);
// The first type (registry order) whose list holds the suffix; dots in
// the suffix are dropped, capitals lowered.
FileType *MIME_TypeForSuffix(const char *suffix);
// The n-th suffix without its dot into `buffer`; -1 when n is not below the
// count (or the buffer is too small).
int MIME_GetSuffix(char *buffer, size_t size, const FileType *record, int n);
int MIME_Count();
FileType *MIME_TypeAt(int index);

// The built-in "www/present" routine of a type, set by the module that owns
// it (the HTML stream, the image viewer, the sound player); it is kept for
// the type when the registry is made again.  NULL removes it.
void MIME_SetBuiltIn(const char *type, FmtConverter routine);

// The converter of the "www/present" conversions: a DDE viewer, a helper
// program, the built-in routine or the question to the user, by the type's
// record (remembered as the window's presented type).
Stream *MIME_PresentByType(BrowserWindow *window, Request *request, void *data, int inputType,
                           int outputFormat, Stream *sink);

// Start-up: the preferences reach the registry through their file-type
// routines, and the file scheme types local files by it.
void MIME_InstallRegistry();

// ---- Names and commands of saved bodies -------------------------------------

// The 8.3 name of a body saved from the URL: the last segment's name up to
// its first '.', cut to 8, keeping only [A-Za-z0-9_-]; the suffix after the
// last '.' of the last segment when it has at most 3 such characters, else
// the type's first short suffix, else "tmp".  An empty base becomes
// "kzt%d" with the next running number; a device's name (CON, NUL, COM1
// ...) is never the result.  Writes at most size - 1 characters.
void FMT_MakeFileName(char *buffer, size_t size, const char *url, int type);
// The running number the next "kzt%d" takes (tests).
void FMT_SetNameCounter(int next);

// The helper command with every "%s" place replaced by the path, put in
// double quotes unless the command quotes that place itself; nothing else
// of the command is read as a format.  A command without "%s" is as it is.
std::string FMT_FillCommand(const char *command, const char *path);
