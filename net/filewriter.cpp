// The "FileWriter" stream, its converters and its start step.
#include "net/filewriter.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/exec.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/modal.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/window.h"
#include "net/fileload.h"
#include "net/mime.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

// Each hook may be null, so the code below tests a hook before calling it. FMT_SetWriterHooks
// replaces the whole set at once.
FileWriterHooks g_hooks;
// A negative value means no limit; 0 refuses the first byte.
long g_writeLimit = -1;
// Milliseconds, to be compared with differences of GetTickCount.
DWORD g_viewerStartBound = FILEWRITER_VIEWER_START_SECONDS * 1000u;

// Bytes of the file's own buffer: a 64 MiB body is a thousand writes, not
// sixteen thousand.
constexpr size_t kFileBuffer = 1 << 16;

struct FileWriter {
    // Must stay the first member: Of turns a Stream pointer into a FileWriter pointer by a plain
    // cast, and the converters hand out the address of base.
    Stream base;
    long contentLength;
    // Counts the bytes of the body as they came in, not those in the file, which can be more once
    // line ends are widened.
    long written;
    // Once set it stays set: later puts are refused, and WriterFree takes the failure branch.
    int failed;
    FILE *file;
    Request *request;
    int type;               // atom
    int mode;               // how the body is handed on (MIME_MODE_...)
    char *path;             // heap, or NULL
    void (*completion)(void *userData, const char *url, int failed);
    void *userData;
    BrowserWindow *window;
    int deferred;
    int ask;
    // Stays 0 for a local file that is merely handed on, which keeps DeleteMade from removing a
    // file the writer did not open.
    int created;            // the writer made the file: it goes on failure
    int text;               // line ends written as CR LF
    int pendingCr;          // a CR ended the last put
    int lastPercent;
    char *url;              // heap: the body's URL when the writer was made
    char *service;          // heap: the DDE viewer it waits for, or NULL
};

// The start step's record, which replaces the StartStepRecord it is given.
struct WriterStart {
    Stream *stream;
    Request *request;
    int *result;
    FileWriterQuestion *question;  // heap; the dialog's while it runs
    // The dialog step answers here through a pointer, so the record has to outlive the dialog
    // step. Answered accepts only the value 1.
    int lockResult;
    DWORD waitStarted;
};

// State 0 is the entry. The question leads to kStateAsked; waiting for a viewer goes from
// kStateWaitViewer to kStateRegister and then to kStateViewer, so the order of the numbers is not
// the order of the steps.
enum {
    kStateAsked = 2,
    kStateViewer = 3,
    kStateWaitViewer = 4,
    kStateRegister = 5,
};

FileWriter *Of(Stream *stream)
{
    // Valid only for a stream whose class is kFileWriter; FMT_IsFileWriter makes that test.
    return reinterpret_cast<FileWriter *>(stream);
}

// The path up to its last name ("" for a bare name: the current folder).
std::string FolderOf(const char *path)
{
    const char *last = nullptr;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p;
    if (!last)
        return std::string();
    // The separator is kept at first, because a colon has to stay: "C:a.txt" gives "C:". For
    // "C:\dir\a.txt" the text is "C:\dir\", and the backslash then goes because the character
    // before it is no colon.
    std::string folder(path, static_cast<size_t>(last - path) + 1);
    // "C:\" and "\" name a folder themselves; "C:\dir\" is asked as "C:\dir".
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')
        && folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder;
}

bool IsTextBody(const Request *request, int type)
{
    // Without a request, or with one marked raw, the bytes are written unchanged. Otherwise a text
    // encoding or a type name beginning with "text/" is enough.
    if (!request || (request->flags & REQ_FLAG_RAW))
        return false;
    const char *name = ATOM_Name(type);
    return FMT_IsTextEncoding(request->encoding) || (name && STR_NCaseCmp(name, "text/", 5) == 0);
}

void ReportNoMemory(BrowserWindow *window)
{
    ERR_Report(window, ERR_ID_NO_MEMORY, nullptr, nullptr);
}

// Opens the writer's path (which it then made); the failure is reported.
bool OpenPath(FileWriter *w)
{
    int why = FILEWRITER_TEXT_CANNOT_SAVE;
    w->file = FMT_OpenForSaving(w->path, "wb", &why);
    if (!w->file) {
        ERR_Report(w->window, why, w->path, nullptr);
        return false;
    }
    // The buffer has to be set before the first read or write on the file.
    setvbuf(w->file, nullptr, _IOFBF, kFileBuffer);
    w->created = 1;
    return true;
}

bool SetPath(FileWriter *w, const char *path)
{
    // The copy is made before the old path is freed, so a failure leaves w->path as it was.
    // Callers rely on this: a path still null after SetPath or OpenPath failed means memory ran
    // out, while a failed open has already been reported.
    char *copy = STR_Dup(path);
    if (!copy)
        return false;
    MEM_Free(w->path);
    w->path = copy;
    return true;
}

// The temporary directory and the body's 8.3 name.
bool TempPathFor(FileWriter *w, char *buffer, size_t size)
{
    const size_t n = PREF_GetTempDir(buffer, size);
    // An 8.3 name takes up to 12 characters and a terminator, hence the 13. The name is joined on
    // directly at buffer + n, so the directory text has to end with its separator.
    if (n == 0 || n + 13 >= size)
        return false;
    FMT_MakeFileName(buffer + n, size - n, w->url, w->type);
    return true;
}

void DeleteMade(FileWriter *w)
{
    // The file must be closed before this, since Windows does not delete a file the C library
    // still holds open. Clearing created keeps a second call from deleting whatever has the name
    // by then.
    if (w->created && w->path)
        DeleteFileA(w->path);
    w->created = 0;
}

void FreeWriter(FileWriter *w)
{
    // Neither closes nor deletes the file: both must be done first, because the path and the
    // handle are lost here.
    MEM_Free(w->path);
    MEM_Free(w->url);
    MEM_Free(w->service);
    MEM_Free(w);
}

void Complete(FileWriter *w, int failed)
{
    // The URL passed is the writer's own copy and is freed soon after, so a completion routine
    // that wants it later must copy it.
    if (w->completion)
        w->completion(w->userData, w->url, failed);
}

// The end of data: the file goes on to whoever it was written for.
void WriterFree(Stream *stream)
{
    FileWriter *w = Of(stream);
    // With a large buffer the last bytes may reach the disk only in fclose, so a full disk can
    // show up first here. That counts as a failed write.
    if (w->file && std::fclose(w->file) != 0)
        w->failed = 1;
    w->file = nullptr;
    if (w->failed) {
        if (w->path)
            ERR_Report(w->window, FILEWRITER_TEXT_CANNOT_SAVE, w->path, nullptr);
        if (w->request)
            w->request->flags |= REQ_FLAG_FAILED;
        // The completion hears of the failure while the file still exists; only then is it
        // deleted.
        Complete(w, 1);
        DeleteMade(w);
        FreeWriter(w);
        return;
    }
    // A completion routine adds its document to the history itself.
    if (g_hooks.addHistory && w->url && !w->completion)
        g_hooks.addHistory(w->url);
    const FileType *record = MIME_FindTypeByAtom(w->type);
    // The file is already closed, so the program started can open it. A helper type without a
    // command, like a plain save, ends in the last branch, where only a completion routine has
    // anything to do.
    if (w->mode == MIME_MODE_HELPER && record && record->command[0] && w->path) {
        const std::string command = FMT_FillCommand(record->command, w->path);
        EXEC_RunCommand(command.c_str());
    } else if (w->mode == MIME_MODE_DDE && w->path) {
        if (g_hooks.viewDocFile)
            g_hooks.viewDocFile(w->path, w->url ? w->url : "", ATOM_Name(w->type),
                                w->window ? static_cast<long>(w->window->id) : 0);
    } else {
        Complete(w, 0);
    }
    FreeWriter(w);
}

void WriterAbort(Stream *stream, int)
{
    FileWriter *w = Of(stream);
    if (w->file)
        std::fclose(w->file);
    w->file = nullptr;
    // An abort tells the completion routine but reports nothing to the user, adds no history and
    // starts no viewer.
    Complete(w, 1);
    DeleteMade(w);
    FreeWriter(w);
}

// Writes the bytes as they are, or with CR LF line ends for text.
bool WriteOut(FileWriter *w, const char *bytes, int length)
{
    if (!w->file)
        return true;  // a local file handed on: nothing is copied
    // The check comes before the write, so a block that would pass the limit is refused whole.
    // With a limit of 100 and 90 bytes written, a block of 20 fails and none of it is written.
    if (g_writeLimit >= 0 && w->written + length > g_writeLimit)
        return false;
    if (!w->text)
        return std::fwrite(bytes, 1, static_cast<size_t>(length), w->file)
            == static_cast<size_t>(length);
    std::string out;
    // Leaves room for about one added byte in sixteen: 1600 bytes reserve 1702. The string grows
    // by itself if the lines are shorter.
    out.reserve(static_cast<size_t>(length) + static_cast<size_t>(length) / 16 + 2);
    for (int i = 0; i < length; ++i) {
        const char c = bytes[i];
        // "a\r\nb\nc" comes out as "a\r\nb\r\nc": the CR writes the pair and the LF after it is
        // dropped, while the lone LF writes a pair of its own. Because pendingCr is kept in the
        // writer, this also holds when one put ends in the CR and the next begins with the LF.
        if (c == '\n' && w->pendingCr) {
            w->pendingCr = 0;
            continue;  // the CR before it wrote the line end
        }
        w->pendingCr = c == '\r';
        if (c == '\r' || c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return std::fwrite(out.data(), 1, out.size(), w->file) == out.size();
}

int WriterPutBlock(Stream *stream, const char *bytes, int length)
{
    FileWriter *w = Of(stream);
    // Returns 1 for accepted and 0 for failed, and goes on returning 0 after the first failure.
    if (w->failed)
        return 0;
    // An empty put counts as accepted, which is how WriterPutString takes a null text.
    if (length <= 0)
        return 1;
    if (!WriteOut(w, bytes, length)) {
        w->failed = 1;
        return 0;
    }
    w->written += length;
    if (w->contentLength > 0) {
        // The product is taken in 64 bits because long has 32 on Windows and would overflow beyond
        // about 21 million bytes. Progress moves only when the whole percentage rises: of 1000
        // bytes, 5 give 0 and no call, 10 give 1 and a call.
        const long long percent = static_cast<long long>(w->written) * 100 / w->contentLength;
        if (percent > w->lastPercent) {
            w->lastPercent = static_cast<int>(percent);
            NET_SetProgressPosition(w->window, w->written);
        }
    }
    return 1;
}

int WriterPutCharacter(Stream *stream, int byte)
{
    const char c = static_cast<char>(byte);
    return WriterPutBlock(stream, &c, 1);
}

int WriterPutString(Stream *stream, const char *text)
{
    return WriterPutBlock(stream, text, text ? static_cast<int>(std::strlen(text)) : 0);
}

// Declared ahead because the class table needs its address, while its body uses the question code
// further down.
int StartStep(BrowserWindow *window, int state, void **argument);

// Filled by position, so the entries must keep the order of StreamClass. Its address also serves
// as the mark by which FMT_IsFileWriter knows a writer.
const StreamClass kFileWriter = {"FileWriter",
                                 "Transferring file (unknown length?): %s",
                                 "Transferring file (%s): %s",
                                 StartStep,
                                 WriterFree,
                                 WriterAbort,
                                 WriterPutCharacter,
                                 WriterPutString,
                                 WriterPutBlock};

FileWriter *NewWriter(BrowserWindow *window, Request *request, int type, int mode)
{
    auto *w = static_cast<FileWriter *>(MEM_Alloc(sizeof(FileWriter)));
    const char *url = request ? REQ_CurrentUrl(request) : nullptr;
    char *copy = STR_Dup(url ? url : "");
    // Both allocations are tested together, and whichever one succeeded is freed.
    if (!w || !copy) {
        MEM_Free(w);
        MEM_Free(copy);
        ReportNoMemory(window);
        return nullptr;
    }
    w->base.streamClass = &kFileWriter;
    // An absent or negative length becomes 0, which turns off the percentage in WriterPutBlock.
    w->contentLength = request && request->contentLength > 0 ? request->contentLength : 0;
    w->request = request;
    w->type = type;
    w->mode = mode;
    w->window = window;
    w->url = copy;
    // This has to come before the encoding is filled in below, since IsTextBody reads the
    // request's encoding; afterwards it would judge the default instead of what the request
    // brought.
    w->text = IsTextBody(request, type) ? 1 : 0;
    if (request && !request->encoding)
        request->encoding = FILE_EncodingForType(type);
    return w;
}

// A unique "A" file of the temporary directory, made by the system and kept
// for the writer to open (never deleted and made again under the same name).
bool UniqueTempName(char *buffer, size_t size)
{
    char directory[PREF_PATH_SIZE];
    // GetTempFileNameA takes no buffer size and expects at least MAX_PATH characters, so a smaller
    // buffer is refused here.
    if (size < MAX_PATH || PREF_GetTempDir(directory, sizeof directory) == 0)
        return false;
    return GetTempFileNameA(directory, "A", 0, buffer) != 0;
}

// Where the body for a DDE viewer goes: the viewer's own name, else the
// local file as it is (false: nothing to open), else the unique name.
// -1 when it cannot be had.
int ChooseViewerFile(FileWriter *w)
{
    char unique[MAX_PATH * 2] = "";
    // From here on an empty file with the unique name exists on disk, so each branch that does not
    // use it has to delete it.
    if (!UniqueTempName(unique, sizeof unique)) {
        ERR_Report(w->window, FILEWRITER_TEXT_CANNOT_SAVE, unique, nullptr);
        return -1;
    }
    char named[FILEWRITER_NAME_SIZE] = "";
    if (g_hooks.queryViewer && g_hooks.queryViewer(w->window, w->type, named, sizeof named)
        && named[0]) {
        DeleteFileA(unique);
        // The body now goes into the viewer's file, so the request no longer points to a local
        // copy.
        if (w->request) {
            MEM_Free(w->request->localPath);
            w->request->localPath = nullptr;
        }
        if (!SetPath(w, named))
            return -1;
        return OpenPath(w) ? 1 : -1;
    }
    if (w->request && w->request->localPath) {
        // With the path set but no file open, WriteOut accepts the bytes without storing them, and
        // created stays 0, so the user's own file is not deleted.
        DeleteFileA(unique);
        return SetPath(w, w->request->localPath) ? 0 : -1;
    }
    if (!SetPath(w, unique)) {
        DeleteFileA(unique);
        return -1;
    }
    // A failed open leaves created at 0, and DeleteMade would skip the file, so it is deleted by
    // name here.
    if (!OpenPath(w)) {
        DeleteFileA(unique);
        return -1;
    }
    TMP_Add(w->path);
    return 1;
}

// ---- The question ---------------------------------------------------------------

void AskRoutine(void *argument)
{
    auto *q = static_cast<FileWriterQuestion *>(argument);
    // While running is set this routine owns the question. The abort in StartStep then only marks
    // it abandoned, because the dialog may still be writing into it.
    q->running = 1;
    // Set before the hook is called, so that no hook, or a dialog closed without a choice, counts
    // as cancel.
    q->choice = FILEWRITER_CHOICE_CANCEL;
    // The window may have closed while the question waited for its turn, so it is looked up before
    // its pointer is passed on.
    if (g_hooks.askUnhandled)
        g_hooks.askUnhandled(WIN_IsLive(q->window) ? q->window : nullptr, q);
    q->running = 0;
    if (q->abandoned)
        MEM_Free(q);  // its load went while the question was up
}

int Ask(BrowserWindow *window, WriterStart *s, FileWriter *w)
{
    auto *q = static_cast<FileWriterQuestion *>(MEM_Alloc(sizeof(FileWriterQuestion)));
    auto *dialog = static_cast<ModalDialogRequest *>(MEM_Alloc(sizeof(ModalDialogRequest)));
    if (!q || !dialog) {
        MEM_Free(q);
        MEM_Free(dialog);
        ReportNoMemory(window);
        *s->result = -1;
        return THR_FINISHED;
    }
    q->type = w->type;
    q->contentLength = w->contentLength;
    q->window = window;
    FMT_MakeFileName(q->fileName, sizeof q->fileName, w->url, w->type);
    dialog->result = &s->lockResult;
    dialog->routine = AskRoutine;
    dialog->argument = q;
    s->lockResult = 0;
    // If the call is refused, both records are still owned here and are freed. Only after it
    // succeeds is q kept in s->question; set earlier, it would leave a freed pointer for the abort
    // state.
    if (THR_Call(LOCK_ModalDialogStep, dialog) < 0) {
        MEM_Free(dialog);
        MEM_Free(q);
        *s->result = -1;
        return THR_FINISHED;
    }
    s->question = q;
    return kStateAsked;
}

// Waits for the viewer's service (state 4).
int WaitForViewer(WriterStart *s, FileWriter *w, const char *service)
{
    // Copied because the writer keeps the name over many scheduler turns, while the caller's text
    // belongs to a type record that can change.
    char *copy = STR_Dup(service);
    if (!copy) {
        *s->result = -1;
        return THR_FINISHED;
    }
    MEM_Free(w->service);
    w->service = copy;
    w->mode = MIME_MODE_DDE;
    s->waitStarted = GetTickCount();
    // *s->result is not touched on this path; the states that follow store the answer.
    return kStateWaitViewer;
}

int Answered(BrowserWindow *window, WriterStart *s, FileWriter *w)
{
    FileWriterQuestion *q = s->question;
    // The question is taken out of the record first, so it is freed once, at the end of this
    // function.
    s->question = nullptr;
    // The choice is read only if the dialog step answered 1; otherwise it is 0 and q's contents
    // are ignored.
    const int choice = s->lockResult == 1 && q ? q->choice : 0;
    int result = -1;
    int next = THR_FINISHED;
    // A save with an empty file name does not come in here but is treated like a cancel in the
    // next branch.
    if (choice == FILEWRITER_CHOICE_SAVE && q->fileName[0]) {
        if (SetPath(w, q->fileName) && OpenPath(w))
            result = 1;
        else if (!w->path)
            ReportNoMemory(window);
    } else if (choice == FILEWRITER_CHOICE_CANCEL || choice == FILEWRITER_CHOICE_SAVE) {
        // Given up at the user's wish: no failure message follows.
        if (s->request)
            s->request->flags |= REQ_FLAG_DECLINED;
    } else if (choice == FILEWRITER_CHOICE_CONFIGURED) {
        FileType *record = MIME_FindTypeByAtom(w->type);
        PREF_WriteViewers();
        // A running server is used as it is; the command is launched only when the server is not
        // running. If neither works, the body goes to a temporary file for the command, or is just
        // kept there when the type has none.
        if (record && record->ddeService[0]
            && ((g_hooks.isServerRunning && g_hooks.isServerRunning(record->ddeService))
                || (record->command[0] && g_hooks.launchViewer
                    && g_hooks.launchViewer(record->command)))) {
            // FMT_SaveDeferred's writers later wait for the name in activeService, so it is set
            // together with the DDE mode.
            STR_CopyN(record->activeService, record->ddeService, sizeof record->activeService - 1);
            record->mode = MIME_MODE_DDE;
            next = WaitForViewer(s, w, record->ddeService);
            result = 0;
        } else if (record) {
            char path[PREF_PATH_SIZE + 16];
            w->mode = record->command[0] ? MIME_MODE_HELPER : MIME_MODE_ASK;
            if (TempPathFor(w, path, sizeof path) && SetPath(w, path) && OpenPath(w)) {
                TMP_Add(w->path);
                result = 1;
            }
        }
    }
    MEM_Free(q);
    if (next != THR_FINISHED)
        return next;
    *s->result = result;
    return THR_FINISHED;
}

int StartStep(BrowserWindow *window, int state, void **argument)
{
    // Only in state 0 is *argument really a StartStepRecord. In later states it is the WriterStart
    // put there below, and given serves only for the null test.
    auto *given = static_cast<StartStepRecord *>(*argument);
    if (!given)
        return THR_FINISHED;
    if (state == 0) {
        auto *s = static_cast<WriterStart *>(MEM_Alloc(sizeof(WriterStart)));
        if (!s) {
            ReportNoMemory(window);
            *given->result = -1;
            return THR_FINISHED;
        }
        s->stream = given->stream;
        s->request = given->request;
        s->result = given->result;
        // The three fields have been copied, so the record received from the load step can go.
        // Later states must read s only.
        MEM_Free(given);
        *argument = s;
    }
    auto *s = static_cast<WriterStart *>(*argument);
    FileWriter *w = Of(s->stream);
    Request *request = s->request;

    switch (state) {
    case 0: {
        // The answer stored in result is 1 for send the body, 0 for nothing to send and -1 for
        // failure. A converter that already opened its file needs no question, so the body can
        // come at once.
        if (w->file) {
            *s->result = 1;
            return THR_FINISHED;
        }
        // The deferred writer has no file yet; ChooseViewerFile picks one after the viewer has
        // come up and registered.
        if (w->deferred) {
            const FileType *record = MIME_FindTypeByAtom(w->type);
            return WaitForViewer(s, w, record ? record->activeService : "");
        }
        if (request && request->localPath && w->completion) {
            *s->result = 0;  // the completion reads the local file itself
            return THR_FINISHED;
        }
        if (request && request->localPath) {
            const FileType *record = MIME_FindTypeByAtom(w->type);
            if (w->type == ATOM_Get("application/octet-stream")) {
                MEM_Free(request->localPath);  // the body must be saved
                request->localPath = nullptr;
            } else if (!w->ask && record && record->mode != MIME_MODE_ASK) {
                *s->result = 0;  // nothing copied: the end hands the file on
                return THR_FINISHED;
            }
        }
        return Ask(window, s, w);
    }
    case kStateAsked:
        return Answered(window, s, w);
    case kStateViewer: {
        // A viewer that shows the document from the cache needs no body, so the load is ended
        // through the failure answer.
        if (g_hooks.viewDocCache && g_hooks.viewDocCache(window, w->type)) {
            *s->result = -1;
            return THR_FINISHED;
        }
        // The values -1, 0 and 1 of ChooseViewerFile already have the meaning of the start answer
        // and are stored unchanged.
        const int chosen = ChooseViewerFile(w);
        *s->result = chosen;
        return THR_FINISHED;
    }
    case kStateWaitViewer: {
        if (w->service && g_hooks.isServerRunning && g_hooks.isServerRunning(w->service))
            return kStateRegister;
        // A viewer that never comes up fails its load, in time.
        if (GetTickCount() - s->waitStarted >= g_viewerStartBound) {
            *s->result = -1;
            return THR_FINISHED;
        }
        // Returning the same state makes this a poll: the server is looked for again on the next
        // turn.
        return kStateWaitViewer;
    }
    case kStateRegister:
        if (g_hooks.registerNow && w->service && g_hooks.registerNow(window, w->service)) {
            THR_Block(THR_Current());  // "WWW_RegisterDone" or the timer wakes it
            return kStateViewer;
        }
        *s->result = -1;
        return THR_FINISHED;
    case THR_ABORT:
        // The load is going away while its question may be unseen, open or answered. Only the open
        // one must not be freed here.
        if (s->question) {
            if (s->question->running)
                s->question->abandoned = 1;  // the question frees it
            else
                MEM_Free(s->question);
            s->question = nullptr;
        }
        *s->result = -1;
        return THR_FINISHED;
    default:
        *s->result = -1;
        return THR_FINISHED;
    }
}

}  // namespace

// ---- Hooks --------------------------------------------------------------------------

void FMT_SetWriterHooks(const FileWriterHooks *hooks)
{
    // The structure is copied, so the caller's need not stay alive; null clears the hooks.
    g_hooks = hooks ? *hooks : FileWriterHooks{};
}

const FileWriterHooks *FMT_GetWriterHooks()
{
    return &g_hooks;
}

void FMT_SetWriteLimit(long bytes)
{
    g_writeLimit = bytes;
}

void FMT_SetViewerStartBound(unsigned long milliseconds)
{
    // 0 brings back the default bound instead of meaning no wait.
    g_viewerStartBound = milliseconds ? static_cast<DWORD>(milliseconds)
                                      : FILEWRITER_VIEWER_START_SECONDS * 1000u;
}

// ---- Converters -----------------------------------------------------------------------

Stream *FMT_SaveAndLaunch(BrowserWindow *window, Request *request, void *, int inputType, int,
                          Stream *)
{
    FileWriter *w = NewWriter(window, request, inputType, MIME_MODE_HELPER);
    if (!w)
        return nullptr;
    // For a local file only the path is noted. No file is opened, so the helper is started on the
    // original and nothing is deleted afterwards.
    if (request && request->localPath) {
        if (!SetPath(w, request->localPath)) {
            ReportNoMemory(window);
            FreeWriter(w);
            return nullptr;
        }
        return &w->base;
    }
    char path[PREF_PATH_SIZE + 16];
    if (!TempPathFor(w, path, sizeof path)) {
        ERR_Report(window, FILEWRITER_TEXT_CANNOT_SAVE, path, nullptr);
        FreeWriter(w);
        return nullptr;
    }
    if (!SetPath(w, path) || !OpenPath(w)) {
        // A path that is set means the open failed and OpenPath has reported it; a null one means
        // the copy of the name failed.
        if (!w->path)
            ReportNoMemory(window);
        FreeWriter(w);
        return nullptr;
    }
    TMP_Add(w->path);
    return &w->base;
}

Stream *FMT_SaveToDisk(BrowserWindow *window, Request *request, void *, int inputType, int,
                       Stream *)
{
    FileWriter *w = NewWriter(window, request, inputType, MIME_MODE_ASK);
    if (!w)
        return nullptr;
    // A name given in advance is opened at once, and the start step then lets the body come
    // without a question.
    if (request && request->saveAsName && *request->saveAsName) {
        if (!SetPath(w, request->saveAsName)) {
            ReportNoMemory(window);
            FreeWriter(w);
            return nullptr;
        }
        if (!OpenPath(w)) {
            FreeWriter(w);
            return nullptr;
        }
        return &w->base;
    }
    // No file is opened yet: the start step asks for the name and Answered opens it.
    w->ask = 1;
    return &w->base;
}

Stream *FMT_NewFileWriterNotify(BrowserWindow *window, Request *request, void *userData,
                                int inputType,
                                void (*completion)(void *userData, const char *url, int failed))
{
    FileWriter *w = NewWriter(window, request, inputType, MIME_MODE_BUILT_IN);
    if (!w)
        return nullptr;
    w->completion = completion;
    w->userData = userData;
    // Has to follow NewWriter, which decides text from the type and encoding.
    w->text = 0;  // pictures and sounds are bytes
    // The writer stays without path and file; the start step answers 0 and the completion routine
    // reads the local file.
    if (request && request->localPath)
        return &w->base;
    const char *name = request ? request->saveAsName : nullptr;
    if (!name || !*name || !SetPath(w, name) || !OpenPath(w)) {
        if (!w->file && !w->path)
            ERR_Report(window, FILEWRITER_TEXT_CANNOT_SAVE, name ? name : "", nullptr);
        // The completion routine is not called on this path; the null result is the only sign of
        // failure the caller gets.
        FreeWriter(w);
        return nullptr;
    }
    return &w->base;
}

Stream *FMT_SaveForDdeViewer(BrowserWindow *window, Request *request, void *, int inputType, int,
                             Stream *)
{
    if (g_hooks.viewDocCache && g_hooks.viewDocCache(window, inputType))
        return nullptr;  // the viewer shows it from its own cache
    FileWriter *w = NewWriter(window, request, inputType, MIME_MODE_DDE);
    if (!w)
        return nullptr;
    // The file is chosen at once, without waiting for a viewer to start, which is what
    // FMT_SaveDeferred is for.
    if (ChooseViewerFile(w) < 0) {
        DeleteMade(w);
        FreeWriter(w);
        return nullptr;
    }
    return &w->base;
}

Stream *FMT_SaveDeferred(BrowserWindow *window, Request *request, void *, int inputType, int,
                         Stream *)
{
    FileWriter *w = NewWriter(window, request, inputType, MIME_MODE_DDE);
    if (w)
        w->deferred = 1;
    return w ? &w->base : nullptr;
}

// ---- Saving paths ---------------------------------------------------------------------

int FMT_IsDeviceName(const char *path)
{
    if (!path)
        return 0;
    const char *name = path;
    // The colon counts as a separator too, so "c:nul" is tested as "nul". Only the part before the
    // first dot matters: for "C:\dir\aux.tar.gz" the name is "aux" with length 3.
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    // Blanks and dots at the end are dropped by the system: "con .txt" is CON.
    size_t length = std::strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ')
        --length;
    return FILE_IsDeviceName(name, length);
}

int FMT_SaveFailureText(const char *path)
{
    // Works out the reason after the fact by looking at the path, from the most specific cause to
    // the general text. It is also correct to call it with a null or empty path.
    if (!path || !*path)
        return FILEWRITER_TEXT_CANNOT_SAVE;
    if (FMT_IsDeviceName(path))
        return FILEWRITER_TEXT_DEVICE;
    const std::string folder = FolderOf(path);
    // An empty folder stands for the current one and is not looked up.
    if (!folder.empty()) {
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return FILEWRITER_TEXT_NO_FOLDER;
    }
    const DWORD attributes = GetFileAttributesA(path);
    // The path itself is a directory or a read-only file, neither of which can be opened for
    // writing.
    if (attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return FILEWRITER_TEXT_DENIED;
    return FILEWRITER_TEXT_CANNOT_SAVE;
}

FILE *FMT_OpenForSaving(const char *path, const char *mode, int *why)
{
    // Null, empty and device names do not reach fopen, as opening a device such as CON would
    // succeed without making a file. *why is written only on failure; the caller closes the file
    // returned.
    FILE *file = path && *path && !FMT_IsDeviceName(path) ? std::fopen(path, mode) : nullptr;
    if (!file && why)
        *why = FMT_SaveFailureText(path);
    return file;
}

int FMT_IsFileWriter(const Stream *stream)
{
    return stream && stream->streamClass == &kFileWriter ? 1 : 0;
}

void FILEWRITER_Install()
{
    // Of the converters above, only this one is set by name here.
    FMT_SetConverter("FMT_SaveToDisk", FMT_SaveToDisk);
}
