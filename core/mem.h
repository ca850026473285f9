// Heap allocation for every record and block of the program.
//
// Running out of memory is an ordinary result here: each routine returns NULL
// and the caller reports or gives up.  Blocks from MEM_Alloc and MEM_Calloc are
// zeroed, so a record starts with every field cleared.  Tests can make the
// n-th allocation from now on fail to reach the out-of-memory paths.
#pragma once

#include <cstddef>

void *MEM_Alloc(size_t size);                 // zeroed block; NULL on failure
void *MEM_Calloc(size_t count, size_t size);  // zeroed array, overflow-checked
void *MEM_Realloc(void *block, size_t size);  // NULL on failure, block kept
void MEM_Free(void *block);                   // accepts NULL

// Blocks that grow large (a document's elements, lines and text).  Like
// MEM_Realloc, but a large block gets address room reserved beyond its
// size, so that growing it seldom moves it and never needs its old and new
// copies at once; the room costs memory only where it is written.  Free
// these with MEM_FreeArea (which also takes any MEM_Alloc block).
void *MEM_GrowArea(void *block, size_t size);  // NULL on failure, block kept
void MEM_FreeArea(void *block);                // accepts NULL

// For the platform's area routines: true when this allocation is to fail
// on purpose (see MEM_FailAfter).
bool MEM_FailsNow();

// Test seam: after `successes` more allocations succeed, every later one
// fails until MEM_FailAfter(-1) turns failures off again.
void MEM_FailAfter(long successes);
// Number of allocations that failed on purpose since the last MEM_FailAfter.
long MEM_InjectedFailures();
