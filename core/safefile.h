// Writing a whole file so that a failure never costs the old one: the bytes
// go to a temporary file beside the target, every write, the flush and the
// close are checked, and only then is the new file moved over the old one.
// A full disk, a failed write or a crash part-way leaves the target as it was.
#pragma once

#include <cstddef>

// 0 when the target holds exactly the bytes; -1 otherwise (the target is
// untouched and the temporary file removed), with the system's error code
// left for GetLastError.
int SAFE_WriteFile(const char *path, const void *bytes, size_t length);

// Test seam: called before each block is written with the block's offset;
// a non-zero answer makes that write fail as a full disk would.  NULL: none.
void SAFE_SetWriteHook(int (*beforeWrite)(size_t offset));

// Bytes written by one WriteFile call.
constexpr size_t SAFE_BLOCK = 64 * 1024;
