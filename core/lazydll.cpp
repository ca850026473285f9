#include "core/lazydll.h"

#include <cstdio>
#include <cstring>

namespace {

struct Loaded {
    char name[32];
    HMODULE module;
};

Loaded g_loaded[8];

HMODULE Library(const char *library)
{
    for (Loaded &slot : g_loaded) {
        if (slot.module && lstrcmpiA(slot.name, library) == 0)
            return slot.module;
    }
    // Only from the system directory: a file of the same name beside the
    // program or in the current directory is never taken.
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return nullptr;
    const int written = std::snprintf(path + length, sizeof path - length, "\\%s", library);
    if (written < 0 || static_cast<size_t>(written) >= sizeof path - length)
        return nullptr;
    HMODULE module = LoadLibraryA(path);
    if (!module)
        return nullptr;
    for (Loaded &slot : g_loaded) {
        if (!slot.module && std::strlen(library) < sizeof slot.name) {
            std::strcpy(slot.name, library);
            slot.module = module;
            break;
        }
    }
    return module;  // a full table only costs a second look-up next time
}

}  // namespace

FARPROC LAZY_Proc(const char *library, const char *name)
{
    if (!library || !name)
        return nullptr;
    HMODULE module = Library(library);
    return module ? GetProcAddress(module, name) : nullptr;
}
