// Background tiling: a page background of a 1x1, an 8x8 and a 64x64
// picture tiled over a 1024x768 view, the way the view draws it (one
// kept, repeated tile bitmap) beside one DIB draw per tile cell, on a
// true-colour memory context.  Prints milliseconds per full view (best of
// the rounds) and the blits each way.
//
//   tile_draw [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/window.h"
#include "html/document.h"
#include "media/dib.h"
#include "media/dibheader.h"
#include "media/image.h"
#include "tests/memorybitmap.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// Milliseconds from the performance counter; its zero point is arbitrary, so only the difference
// of two readings means something.
double Now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Fills in an 8-bit picture of side x side pixels with its own 256-colour palette. The picture
// owns the palette and the bits until main hands it to IMG_FreeImageData.
void MakePicture(ImageInfo *picture, int side)
{
    *picture = ImageInfo{};
    picture->width = picture->height = side;
    picture->transparent = -1;
    LOGPALETTE *record = PAL_AllocLogPalette(256);
    for (int i = 0; i < 256; ++i)
        record->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(255 - i),
                                              static_cast<BYTE>(i * 7), 0};
    picture->palette = CreatePalette(record);
    MEM_Free(record);
    // DIB rows are padded to whole 4-byte units, so the storage is sized by the stride and not by
    // the width; the fill below runs over the padding too.
    const int64_t stride = DIB_RowBytes(side, 8);
    picture->bits = static_cast<unsigned char *>(MEM_Alloc(static_cast<size_t>(stride * side)));
    for (int64_t i = 0; i < stride * side; ++i)
        picture->bits[i] = static_cast<unsigned char>(i * 13);
    // Comes last, when size, palette and bits are in place; main later passes picture.header,
    // which no line above sets, to StretchDIBits.
    DIB_PrepareImage(nullptr, picture);
}

}  // namespace

int main(int argc, char **argv)
{
    // At least one round, also for an argument that is no number (atoi gives 0); with none, the
    // times would stay at their 1e30 start values.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    PAL_SetDisplayDepth(32);
    PAL_Create();
    // The page behind the pictures, as the view tells it.
    DIB_SetPageHook([](BrowserWindow *window, DibPage *page) {
        page->background = window->document ? window->document->backgroundImage : nullptr;
        return window->document ? 1 : 0;
    });
    MemoryBitmap target;
    if (!MEMBMP_Open(&target, kWidth, kHeight)) {
        std::fprintf(stderr, "tile_draw: no memory bitmap\n");
        return 1;
    }
    std::printf("tiling a %dx%d view, best of %d rounds (ms per view)\n", kWidth, kHeight, rounds);
    std::printf("%8s %12s %10s %14s %12s\n", "picture", "kept tile", "blits", "draw per cell",
                "blits");
    for (int side : {1, 8, 64}) {
        ImageInfo picture;
        MakePicture(&picture, side);
        // The page hook reads only window->document->backgroundImage, so zeroed records with these
        // two pointers set are enough for it.
        Document document = {};
        document.backgroundImage = &picture;
        BrowserWindow window = {};
        window.document = &document;

        double kept = 1e30, cells = 1e30;
        // The kept tile holds across x down copies of the picture, so its grid is counted with
        // that larger cell. The other grid has one cell per picture: at side 64 the view takes 16
        // x 12 = 192 draws, at side 1 it takes 786432.
        const DibRepeat repeat = DIB_TileRepeat(side, side);
        const DibTileGrid keptGrid =
            DIB_TileGridFor(0, 0, kWidth - 1, kHeight - 1, side * repeat.across, side * repeat.down);
        const DibTileGrid cellGrid = DIB_TileGridFor(0, 0, kWidth - 1, kHeight - 1, side, side);
        for (int round = 0; round < rounds; ++round) {
            double start = Now();
            DIB_TileBackground(&window, target.dc, 0, 0, kWidth - 1, kHeight - 1, 0, 0);
            // GDI may queue drawing calls; flushing before the clock is read counts the drawing
            // itself in the time.
            GdiFlush();
            kept = std::min(kept, Now() - start);

            start = Now();
            for (int64_t row = 0; row < cellGrid.rows; ++row)
                for (int64_t column = 0; column < cellGrid.columns; ++column)
                    StretchDIBits(target.dc, static_cast<int>(column * side),
                                  static_cast<int>(row * side), side, side, 0, 0, side, side,
                                  picture.bits, picture.header, DIB_RGB_COLORS, SRCCOPY);
            GdiFlush();
            cells = std::min(cells, Now() - start);
        }
        std::printf("%5dx%-2d %12.2f %10lld %14.2f %12lld\n", side, side, kept,
                    static_cast<long long>(keptGrid.rows * keptGrid.columns), cells,
                    static_cast<long long>(cellGrid.rows * cellGrid.columns));
        IMG_FreeImageData(&picture);
    }
    MEMBMP_Close(&target);
    PAL_Destroy();
    return 0;
}
