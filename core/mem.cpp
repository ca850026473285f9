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
    return std::realloc(block, size ? size : 1);
}

void MEM_Free(void *block)
{
    std::free(block);
}

void MEM_FailAfter(long successes)
{
    g_allowed = successes < 0 ? -1 : successes;
    g_injected = 0;
}

long MEM_InjectedFailures()
{
    return g_injected;
}
