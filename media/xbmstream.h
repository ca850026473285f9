// The "XBM" stream of the conversion registry: "image/x-xbitmap" bodies
// wanted as "www/inline_image" are collected whole, parsed into a 1-bit
// bitmap and handed to the image cache (IMG_SetDecodedImage) as an
// IMG_ONE_BIT image.
//
// Windows build.
#pragma once

struct BrowserWindow;
struct Request;
struct Stream;

// The converter.  NULL when memory runs out (no stream is made).
Stream *XBM_New(BrowserWindow *window, Request *request, void *data, int inputType,
                int outputFormat, Stream *sink);

// Registers XBM_New under its name: 0, or -1.
int XBM_RegisterStream();

// "-grab": every received XBM text is also written to DIRECTORY\imgN.xbm
// (N counting from 0) and DIRECTORY\images.txt names the latest.  NULL, the
// default, writes nothing.  The directory text is copied.
void XBM_SetGrabDirectory(const char *directory);
