// The display palette and DIB drawing: the display depth, the program
// palette of 8-bit displays, the display headers of cached images, and
// drawing them.
#pragma once

#include <cstdint>

struct BrowserWindow;
struct ImageInfo;

// The display depth measured at start-up (PAL_Create): the larger of the
// screen's bits per pixel and its planes.  8, 4 or true colour.
int PAL_DisplayDepth();

// Builds the entry's display header for drawing on the current display,
// freeing the previous one.  Always 0.
int DIB_PrepareImage(BrowserWindow *window, ImageInfo *entry);

// Deletes the entry's palette and frees its bits and display header,
// leaving all three empty.
void IMG_FreeImageData(ImageInfo *entry);
