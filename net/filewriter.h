// The "FileWriter" stream: every body that is not shown inside the program
// is written to a file and handed on: to the file the user chose, to a
// helper program started on it, to a DDE viewer, or to a caller's
// completion routine.  Its start step asks the user what to do with a type
// nobody handles, and waits for a DDE viewer that had to be started.
//
// Bodies are written in binary; a text body (not raw, a text encoding or
// type) gets CR LF for each of its line ends.  A file the writer made is
// deleted when the body fails; a local file handed on is never touched.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/thread.h"

struct BrowserWindow;
struct FileType;
struct Request;
struct Stream;

constexpr int FILEWRITER_TEXT_CANNOT_SAVE = 20074;  // "Unable to save '%s'.  Disk may be full."
constexpr int FILEWRITER_TEXT_NO_FOLDER = 20073;    // "Unable to save '%s'.  The folder does not exist."
constexpr int FILEWRITER_TEXT_DEVICE = 20075;       // "Unable to save '%s'.  The name is that of a device, ..."
constexpr int FILEWRITER_TEXT_DENIED = 20079;       // "Unable to save '%s'.  Access to the file was denied."

constexpr size_t FILEWRITER_NAME_SIZE = 260;

// The user's answer about a body nobody handles.
constexpr int FILEWRITER_CHOICE_SAVE = 1;        // save to fileName
constexpr int FILEWRITER_CHOICE_CANCEL = 2;
constexpr int FILEWRITER_CHOICE_CONFIGURED = 3;  // a helper was configured for the type

// What the question is given and answers (the Unhandled File Type dialog).
struct FileWriterQuestion {
    int type;                              // atom
    long contentLength;                    // 0 unknown
    int choice;
    char fileName[FILEWRITER_NAME_SIZE];   // the suggested name; the chosen one
    // The writer's: its window, the question is on screen, its load went
    // meanwhile (the question then frees the record).
    BrowserWindow *window;
    int running;
    int abandoned;
};

// What the writer reaches above the network engine; a NULL routine is not
// called (a question without a routine is a cancel).
struct FileWriterHooks {
    // Runs with every window disabled, inside the modal dialog step.
    void (*askUnhandled)(BrowserWindow *window, FileWriterQuestion *question);
    void (*addHistory)(const char *url);  // HIST_AddAndRefresh
    // DDE viewers.
    int (*checkViewerRegistration)(int type);
    int (*isServerRunning)(const char *service);
    int (*launchViewer)(const char *command);
    int (*viewDocCache)(BrowserWindow *window, int type);
    int (*queryViewer)(BrowserWindow *window, int type, char *buffer, size_t size);
    void (*viewDocFile)(const char *file, const char *url, const char *type, long windowId);
    int (*registerNow)(BrowserWindow *window, const char *service);
};
void FMT_SetWriterHooks(const FileWriterHooks *hooks);  // copies; NULL clears
const FileWriterHooks *FMT_GetWriterHooks();             // never NULL

// 1 when the path's last name is a device's (CON, PRN, AUX, NUL, COM1 to
// COM9, LPT1 to LPT9, in any case, with or without an extension).
int FMT_IsDeviceName(const char *path);
// Why the file of that path cannot be had or written (20075, 20073, 20079),
// else 20074.
int FMT_SaveFailureText(const char *path);
// Opens the path for saving with the fopen mode; NULL with the text of why
// in *why otherwise (a device's name is never opened).
FILE *FMT_OpenForSaving(const char *path, const char *mode, int *why);

// ---- Converters (window, Request, data, type, output format, sink) -----------

// A type with a helper program: a local file is handed on as it is, else the
// body goes to the temporary directory under FMT_MakeFileName.
Stream *FMT_SaveAndLaunch(BrowserWindow *window, Request *request, void *data, int inputType,
                          int outputFormat, Stream *sink);
// A type nobody handles, and downloads: the Request's save-as name, else
// the user is asked.
Stream *FMT_SaveToDisk(BrowserWindow *window, Request *request, void *data, int inputType,
                       int outputFormat, Stream *sink);
// A type whose registered DDE viewer runs; NULL when the viewer holds the
// document already.
Stream *FMT_SaveForDdeViewer(BrowserWindow *window, Request *request, void *data, int inputType,
                             int outputFormat, Stream *sink);
// A type whose DDE viewer had to be started: the start step waits for it.
Stream *FMT_SaveDeferred(BrowserWindow *window, Request *request, void *data, int inputType,
                         int outputFormat, Stream *sink);

// The built-in image and sound presenters' writer: the body goes to the
// Request's save-as name (none is written for a Request with a local path,
// which is handed on as it is) and `completion` learns at the end whether it
// came whole (failed 0) or not (1; a file the writer made is then gone).
// The completion adds the document to the history itself.  NULL, with 20074
// reported, when the file cannot be opened.
Stream *FMT_NewFileWriterNotify(BrowserWindow *window, Request *request, void *userData,
                                int inputType,
                                void (*completion)(void *userData, const char *url, int failed));

// The seconds a started DDE viewer gets to run before its load fails.
constexpr int FILEWRITER_VIEWER_START_SECONDS = 30;

// Test seam: writes fail once a body would pass `bytes` (-1: never).
void FMT_SetWriteLimit(long bytes);
// Test seam: how long a started viewer gets, in milliseconds (0 restores
// FILEWRITER_VIEWER_START_SECONDS).
void FMT_SetViewerStartBound(unsigned long milliseconds);

// Registers the converters by their names (once, before any load).
// 1 when the stream is a FileWriter: its bytes are written, not parsed.
int FMT_IsFileWriter(const Stream *stream);

void FILEWRITER_Install();
