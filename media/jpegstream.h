// The "JPEG" stream of the conversion registry: "image/jpeg" bodies wanted
// as "www/inline_image" are decoded as they arrive, in the display's own
// pixel format, and handed to the image cache (IMG_SetDecodedImage), so
// that inline JPEG images draw row by row and progressive ones scan by
// scan.
//
// Windows build.
#pragma once

struct BrowserWindow;
struct Request;
struct Stream;

// The converter.  NULL when the stream cannot be made; the request's entry
// is then told to be fetched again (IMG_NEEDS_FETCH).
Stream *JPEG_New(BrowserWindow *window, Request *request, void *data, int inputType,
                 int outputFormat, Stream *sink);

// Registers JPEG_New under its name: 0, or -1.
int JPEG_RegisterStream();
