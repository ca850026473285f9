// A profile (INI) file read once into memory and looked up as the system's
// profile calls do: start-up reads a hundred keys, and each profile call
// opens and checks the file again.
//
// Only a plain 7-bit text is taken (no byte-order mark, no NUL, no byte
// above 127): whatever else the system would convert through the code
// page, and the callers then ask the system itself.
#pragma once

#include <cstddef>

struct IniFile;

// NULL for a text that is not plain, or when memory fails.
IniFile *INI_Parse(const char *text, size_t length);
void INI_Free(IniFile *file);

// As GetPrivateProfileString: the key's value (a value enclosed in a pair of
// quotes loses them), else the fallback without its trailing blanks; cut to
// `size` bytes with the NUL.  The length written.
size_t INI_GetString(const IniFile *file, const char *section, const char *key,
                     const char *fallback, char *buffer, size_t size);

// As GetPrivateProfileInt: the fallback for a missing or empty value, else
// the number the value starts with (decimal, or 0x, 0o, 0b), its sign kept.
unsigned INI_GetInt(const IniFile *file, const char *section, const char *key, int fallback);
