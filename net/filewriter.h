// The "FileWriter" stream of downloads: a body that is not shown is written
// to the file the Request names (its save-as name).  Registered as the
// "FMT_SaveToDisk" converter ("*/*" to "www/unknown").
//
// Only the named-file case is here: a body without a save-as name gets no
// stream (the download then fails as having nowhere to go).
#pragma once

#include <cstdio>

struct BrowserWindow;
struct Request;
struct Stream;

constexpr int FILEWRITER_TEXT_CANNOT_SAVE = 20074;  // "Unable to save '%s'.  Disk may be full."
constexpr int FILEWRITER_TEXT_NO_FOLDER = 20073;    // "Unable to save '%s'.  The folder does not exist."
constexpr int FILEWRITER_TEXT_DEVICE = 20075;       // "Unable to save '%s'.  The name is that of a device, ..."
constexpr int FILEWRITER_TEXT_DENIED = 20079;       // "Unable to save '%s'.  Access to the file was denied."

// 1 when the path's last name is a device's (CON, PRN, AUX, NUL, COM1 to
// COM9, LPT1 to LPT9, in any case, with or without an extension): the
// system opens the device there, and nothing would be saved.
int FMT_IsDeviceName(const char *path);

// The text that says why the file of that path cannot be had or written:
// a device's name, a folder that does not exist, a file or folder that
// may not be written; else 20074 (the disk is taken to be full).
int FMT_SaveFailureText(const char *path);

// Opens the path for saving with the fopen mode; NULL with the text of why
// in *why otherwise (a device's name is never opened).
FILE *FMT_OpenForSaving(const char *path, const char *mode, int *why);

// The stream for the Request's save-as name; NULL (after a report of why
// when the file cannot be made) otherwise.  Written in binary unless the Request is
// not raw and the body's encoding is a text one.
Stream *FMT_SaveToDisk(BrowserWindow *window, Request *request, void *data, int inputType,
                       int outputFormat, Stream *sink);

// Registers the converter by its name (once, before any load).
void FILEWRITER_Install();
