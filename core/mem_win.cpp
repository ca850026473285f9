// Growing areas on Windows: address room reserved ahead and pages committed
// as the block grows, so a large block grows in place.  A block that moves
// (its room used up) is copied once into room sixteen times its size (twice
// on 32-bit systems, whose address space is small).
#include <windows.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"

namespace {

// Smaller blocks stay on the heap: areas are for the few that grow large.
constexpr size_t kAreaFrom = 4u << 20;
constexpr size_t kPage = 4096;
constexpr size_t kGranule = 64u << 10;
constexpr size_t kAhead = sizeof(void *) == 8 ? 16 : 2;
constexpr int kAreas = 256;

struct Area {
    char *base;        // NULL: a free slot
    size_t reserved;
    size_t committed;
};

Area g_areas[kAreas];

// The area of a block; NULL finds a free slot.
Area *Find(const void *block)
{
    for (Area &a : g_areas)
        if (a.base == block)
            return &a;
    return nullptr;
}

size_t RoundUp(size_t size, size_t unit)
{
    return size > SIZE_MAX - (unit - 1) ? 0 : (size + unit - 1) / unit * unit;
}

bool Commit(Area *a, size_t size)
{
    const size_t wanted = RoundUp(size, kPage);
    if (!wanted || wanted > a->reserved)
        return false;
    if (wanted <= a->committed)
        return true;
    if (!VirtualAlloc(a->base + a->committed, wanted - a->committed, MEM_COMMIT, PAGE_READWRITE))
        return false;
    a->committed = wanted;
    return true;
}

// New room for `size` bytes, committed; false when none can be had.
bool Reserve(size_t size, Area *out)
{
    const size_t room[2] = {size <= SIZE_MAX / kAhead ? RoundUp(size * kAhead, kGranule) : 0,
                            RoundUp(size, kGranule)};
    for (size_t reserved : room) {
        if (!reserved)
            continue;
        void *base = VirtualAlloc(nullptr, reserved, MEM_RESERVE, PAGE_NOACCESS);
        if (!base)
            continue;
        Area a = {static_cast<char *>(base), reserved, 0};
        if (Commit(&a, size)) {
            *out = a;
            return true;
        }
        VirtualFree(base, 0, MEM_RELEASE);
    }
    return false;
}

}  // namespace

void *MEM_GrowArea(void *block, size_t size)
{
    if (size == 0)
        size = 1;
    if (MEM_FailsNow())
        return nullptr;
    Area *area = block ? Find(block) : nullptr;
    if (area && Commit(area, size))
        return block;
    if (!area) {
        Area *slot = size >= kAreaFrom ? Find(nullptr) : nullptr;
        Area fresh;
        if (!slot || !Reserve(size, &fresh))
            return std::realloc(block, size);  // small, or no room: the heap's way
        if (block) {
            const size_t old = _msize(block);
            std::memcpy(fresh.base, block, old < size ? old : size);
            std::free(block);
        }
        *slot = fresh;
        return fresh.base;
    }
    // Its room is used up: it moves once, into room well ahead of it.
    Area fresh;
    if (!Reserve(size, &fresh))
        return nullptr;
    std::memcpy(fresh.base, area->base, area->committed < size ? area->committed : size);
    VirtualFree(area->base, 0, MEM_RELEASE);
    *area = fresh;
    return fresh.base;
}

void MEM_FreeArea(void *block)
{
    if (!block)
        return;
    if (Area *area = Find(block)) {
        VirtualFree(area->base, 0, MEM_RELEASE);
        *area = Area{};
        return;
    }
    std::free(block);
}
