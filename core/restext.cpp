/*
 * Looks up string-table texts through one static buffer; RES_GetStringInto goes through
 * RES_GetString, so it too replaces the text behind a pointer returned earlier.
 */
#include "core/restext.h"

#include <windows.h>

#include <cstring>

namespace {
HINSTANCE g_module = nullptr;
char g_shared[256];
}  // namespace

void RES_SetModule(void *module)
{
    g_module = static_cast<HINSTANCE>(module);
}

const char *RES_GetString(int id)
{
    std::memset(g_shared, 0, sizeof g_shared);
    HINSTANCE module = g_module ? g_module : GetModuleHandleA(nullptr);
    if (LoadStringA(module, static_cast<UINT>(id), g_shared, sizeof g_shared) <= 0)
        g_shared[0] = '\0';
    return g_shared;
}

void RES_GetStringInto(int id, char *buffer, size_t length)
{
    if (!buffer || length == 0)
        return;
    std::memset(buffer, 0, length);
    const char *text = RES_GetString(id);
    // Stopping at length - 1 keeps the last zero byte as terminator.
    std::strncpy(buffer, text, length - 1);
}
