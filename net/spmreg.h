// The host's bookkeeping of security protocol modules that needs no Win32:
// the registry of response-header keywords that modules announce, the INI
// line "Name=EntryPoint,LibraryPath", the library path check and the
// whole-section read that grows its buffer.
#pragma once

#include <cstddef>

#include "net/spmapi.h"

struct HeaderBlock;
struct HeaderNode;

constexpr int SPM_TEXT_ACCESS_LOAD = 134;   // "An ACCESS VIOLATION occurred while loading ... '%s'."
constexpr int SPM_TEXT_LOAD_FAILED = 135;   // "Could not load Security Protocol Module: "
constexpr int SPM_TEXT_NO_DLL = 136;        // "Could not find DLL for Security Protocol Module: "
constexpr int SPM_TEXT_NO_ENTRY = 137;      // "Could not find Load Entry Point in ...: "
constexpr int SPM_TEXT_VERSION = 138;       // "Version mismatch in Security Protocol Module: "
constexpr int SPM_TEXT_ACCESS_OP = 141;     // "An ACCESS VIOLATION occurred in '%s' in ... '%s'."
constexpr int SPM_TEXT_NO_AUTH = 20105;     // no supported authentication method
constexpr int SPM_TEXT_NO_PAYMENT = 20106;  // no supported payment method

constexpr size_t SPM_ENTRY_SIZE = 64;
constexpr size_t SPM_PATH_SIZE = 260;
constexpr size_t SPM_SECTION_STEP = 2048;

// ---- The INI line ---------------------------------------------------------------

struct SpmLine {
    char name[SPM_NAME_SIZE];    // cut to 31 characters
    char entry[SPM_ENTRY_SIZE];  // cut to 63 characters
    char path[SPM_PATH_SIZE];
};

enum {
    SPM_LINE_OK = 0,
    SPM_LINE_SKIP = 1,      // no '=': no name, entry point or path to take
    SPM_LINE_REFUSED = 2,   // no ',' or nothing after it, or a path too long
};

int SPM_ParseLine(const char *line, SpmLine *out);

// The library path a line's path stands for: an absolute path ("C:\...",
// "\\server\...") as it is; a relative one below the program directory,
// never through the system's search order.  0 (refused) for a path that
// climbs out with "..", a drive-relative one ("C:x", "\x") or one that does
// not fit.
int SPM_ResolvePath(const char *path, const char *programDir, char *out, size_t size);

// ---- The section --------------------------------------------------------------------

// Reads the section into `buffer` of `size` bytes and returns the length,
// as GetPrivateProfileSection does (size - 2 when it did not fit).
using SpmSectionReader = size_t (*)(void *context, char *buffer, size_t size);

// The whole section as a heap block of NUL-separated lines ending in an
// empty one (MEM_Free it); the buffer grows by SPM_SECTION_STEP until the
// section fits.  NULL when memory runs out.
char *SPM_ReadSection(SpmSectionReader reader, void *context);

// ---- Keyword registry ----------------------------------------------------------------

// {record, keyword, prefix or 0}: 0x2000, 0x2103 for a missing block,
// record or keyword, 0x2104 when memory runs out (nothing is kept then).
SpmResult SPM_RegisterScheme(const SpmWord *block);
// Drops every registration of a record (a module that failed to load).
void SPM_ForgetSchemes(const SpmRecord *record);
void SPM_FreeSchemes();
// The record registered for the first header of the response that matches
// a registration (in registration order), the header in *match (may be
// NULL).  Nothing found: NULL, and for status 401 or 402 (either sign) the
// text id to report goes into *report (0 otherwise; may be NULL).
SpmRecord *SPM_MatchScheme(int status, const HeaderBlock *response, HeaderNode **match,
                           int *report);
