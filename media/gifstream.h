// The "GIF" stream of the conversion registry: "image/gif" bodies wanted as
// "www/inline_image" are decoded as they arrive and handed to the image
// cache (IMG_SetDecodedImage), so that inline GIF images draw row by row.
//
// Windows build.
#pragma once

struct BrowserWindow;
struct Request;
struct Stream;

// The converter.  NULL when the stream cannot be made; the request's entry
// is then told to be fetched again (IMG_NEEDS_FETCH).
Stream *GIF_New(BrowserWindow *window, Request *request, void *data, int inputType,
                int outputFormat, Stream *sink);

// Registers GIF_New under its name: 0, or -1.
int GIF_RegisterStream();
