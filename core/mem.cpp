/*
 * Wraps the C heap behind a countdown that can make allocations fail on demand; the allocating
 * routines consult ShouldFail before they touch the heap.
 */
#include "core/mem.h"

#include <cstdlib>
#include <cstring>

namespace {
long g_allowed = -1;  // -1: never fail on purpose
long g_injected = 0;

bool ShouldFail()
{
    if (g_allowed < 0)
        return false;
    // After MEM_FailAfter(2), two calls bring g_allowed to 0 and later ones fail here.
    if (g_allowed == 0) {
        ++g_injected;
        return true;
    }
    --g_allowed;
    return false;
}
}  // namespace

void *MEM_Alloc(size_t size)
{
    if (ShouldFail())
        return nullptr;
    return std::calloc(1, size ? size : 1);
}

void *MEM_Calloc(size_t count, size_t size)
{
    // Dividing avoids the very overflow being tested for; a refusal here leaves the countdown
    // alone.
    if (size && count > static_cast<size_t>(-1) / size)
        return nullptr;
    if (ShouldFail())
        return nullptr;
    return std::calloc(count ? count : 1, size ? size : 1);
}

void *MEM_Realloc(void *block, size_t size)
{
    if (ShouldFail())
        return nullptr;
    // Bytes gained by growth are not zeroed. Size 0 becomes 1, as realloc to 0 may free the block.
    return std::realloc(block, size ? size : 1);
}

void MEM_Free(void *block)
{
    std::free(block);
}

bool MEM_FailsNow()
{
    return ShouldFail();
}

#ifndef _WIN32
// Elsewhere the heap's own reallocation does (core/mem_win.cpp on Windows).
void *MEM_GrowArea(void *block, size_t size)
{
    return MEM_Realloc(block, size);
}

void MEM_FreeArea(void *block)
{
    MEM_Free(block);
}
#endif

void MEM_FailAfter(long successes)
{
    g_allowed = successes < 0 ? -1 : successes;
    g_injected = 0;
}

long MEM_InjectedFailures()
{
    return g_injected;
}
