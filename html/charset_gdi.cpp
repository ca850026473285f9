// The GDI side of the character-set routines: drawing a run of the pool.
#include <windows.h>

#include "html/textpool.h"

namespace {

int GdiDrawText(void *dc, int32_t x, int32_t y, const DocRect *clip, uint32_t options,
                const char *text, int32_t count)
{
    RECT rect = {};
    if (clip) {
        rect.left = clip->left;
        rect.top = clip->top;
        rect.right = clip->right;
        rect.bottom = clip->bottom;
    }
    ExtTextOutA(static_cast<HDC>(dc), x, y, options, clip ? &rect : nullptr, text,
                static_cast<UINT>(count), nullptr);
    return 0;
}

}  // namespace

void TEXT_InstallGdiDraw()
{
    TextDeviceRoutines routines = *TEXT_GetDeviceRoutines();
    routines.drawText = GdiDrawText;
    TEXT_SetDeviceRoutines(&routines);
}
