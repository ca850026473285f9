// The "FileWriter" stream of downloads: a body that is not shown is written
// to the file the Request names (its save-as name).  Registered as the
// "FMT_SaveToDisk" converter ("*/*" to "www/unknown").
//
// Only the named-file case is here: a body without a save-as name gets no
// stream (the download then fails as having nowhere to go).
#pragma once

struct BrowserWindow;
struct Request;
struct Stream;

constexpr int FILEWRITER_TEXT_CANNOT_SAVE = 20074;  // "Unable to save '%s'.  Disk may be full."

// The stream for the Request's save-as name; NULL (after 20074 when the
// file cannot be made) otherwise.  Written in binary unless the Request is
// not raw and the body's encoding is a text one.
Stream *FMT_SaveToDisk(BrowserWindow *window, Request *request, void *data, int inputType,
                       int outputFormat, Stream *sink);

// Registers the converter by its name (once, before any load).
void FILEWRITER_Install();
