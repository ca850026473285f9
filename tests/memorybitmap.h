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

// A pixel as the bitmap holds it (0x00RRGGBB), and whether two are alike
// within `tolerance` in each channel.
inline uint32_t MEMBMP_Rgb(int red, int green, int blue)
{
    return static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8
        | static_cast<uint32_t>(blue);
}

inline bool MEMBMP_Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}
