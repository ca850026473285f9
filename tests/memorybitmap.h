// A memory context with a top-down 32-bit DIB section selected into it, for
// painting into and reading the pixels back (0x00RRGGBB, top row first).
// Shared by the window tests, the end-to-end tests and the benchmarks;
// header only.
//
//     MemoryBitmap bitmap;
//     if (MEMBMP_Open(&bitmap, width, height)) {
//         ... paint into or BitBlt to bitmap.dc; GdiFlush(); read bitmap.bits ...
//         MEMBMP_Close(&bitmap);
//     }
#pragma once

#include <windows.h>

#include <cstdint>

struct MemoryBitmap {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t *bits = nullptr;
    int width = 0, height = 0;
};

// Closes what the bitmap holds; a closed one is left as it is.
inline void MEMBMP_Close(MemoryBitmap *m)
{
    if (m->dc && m->old)
        SelectObject(m->dc, m->old);
    if (m->bitmap)
        DeleteObject(m->bitmap);
    if (m->dc)
        DeleteDC(m->dc);
    *m = MemoryBitmap{};
}

// A new context compatible with `like` (NULL: the screen) holding a
// width x height bitmap; false, with nothing left, when either cannot be
// made.
inline bool MEMBMP_Open(MemoryBitmap *m, int width, int height, HDC like = nullptr)
{
    *m = MemoryBitmap{};
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    m->dc = CreateCompatibleDC(like);
    void *bits = nullptr;
    m->bitmap = m->dc ? CreateDIBSection(m->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!m->bitmap) {
        MEMBMP_Close(m);
        return false;
    }
    m->old = SelectObject(m->dc, m->bitmap);
    m->bits = static_cast<uint32_t *>(bits);
    m->width = width;
    m->height = height;
    return true;
}
