// Texts of the program's string table.
#pragma once

#include <cstddef>

// Module whose string table is read; the program's own module by default.
void RES_SetModule(void *module);

// Loads text `id` (at most 255 characters) into one shared 256-byte buffer and
// returns it; an id without a text gives "".  The next lookup overwrites the
// buffer, so copy a text that must survive another lookup.
const char *RES_GetString(int id);

// Zeroes `buffer` (of `length` bytes), then copies text `id` into it, cut to
// fit and always terminated.
void RES_GetStringInto(int id, char *buffer, size_t length);
