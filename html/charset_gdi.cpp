// The GDI side of the character-set routines: drawing a run of the pool.
#include <windows.h>

#include "core/mem.h"
#include "html/textpool.h"

namespace {

constexpr int32_t kStackAdvances = 512;

// The advance of every byte of the run, from the same partial extents the
// layout's measure and fit routines read.  Without them ExtTextOutA places
// the glyphs by the advances of its own rendering, which in some faces and
// sizes differ from the extents (under Wine, a face hinted for monochrome
// at that size: a pixel a letter narrower or wider), so the run would not
// end where layout measured it, and the next run or an underline would not
// meet it.  False when the extents cannot be read: the run is drawn plainly.
bool Advances(HDC dc, const char *text, int32_t count, INT *advances)
{
    SIZE whole = {};
    if (!GetTextExtentExPointA(dc, text, count, 0, nullptr, advances, &whole))
        return false;
    for (int32_t i = count - 1; i > 0; --i)
        advances[i] -= advances[i - 1];
    return true;
}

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
    HDC hdc = static_cast<HDC>(dc);
    INT stackAdvances[kStackAdvances];
    INT *advances = nullptr;
    if (count > 0)
        advances = count <= kStackAdvances
                       ? stackAdvances
                       : static_cast<INT *>(MEM_Calloc(static_cast<size_t>(count), sizeof(INT)));
    const bool spaced = advances && Advances(hdc, text, count, advances);
    ExtTextOutA(hdc, x, y, options, clip ? &rect : nullptr, text, static_cast<UINT>(count),
                spaced ? advances : nullptr);
    if (advances && advances != stackAdvances)
        MEM_Free(advances);
    return 0;
}

}  // namespace

void TEXT_InstallGdiDraw()
{
    TextDeviceRoutines routines = *TEXT_GetDeviceRoutines();
    routines.drawText = GdiDrawText;
    TEXT_SetDeviceRoutines(&routines);
}
