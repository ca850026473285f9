// The load steps of the "file" protocol and the directory listing: the
// Win32 file routines.
#include <windows.h>

#include <climits>
#include <cstring>

#include "core/exec.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "core/tree.h"
#include "core/window.h"
#include "net/fileload.h"
#include "net/nethost.h"
#include "net/inbuf.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/url.h"

namespace {

// Null until FILE_SetCacheLookup is called, and FILE_LoadStart then treats a mode 1 load as not
// found. A path the lookup returns is released with MEM_Free or handed to the request, so it has
// to come from that heap.
FileCacheLookup g_cacheLookup;

void SetOutcome(int *outcome, int value)
{
    // The outcome pointer is optional: a caller that gives none gets no result.
    if (outcome)
        *outcome = value;
}

void CloseFile(FileLoadState *st)
{
    if (st->file)
        CloseHandle(static_cast<HANDLE>(st->file));
    // Clearing the handle makes a second call do nothing, which matters because FreeStream and
    // AbortStream close the file and Finish then closes it again.
    st->file = nullptr;
}

int Finish(FileLoadState *st, int outcome)
{
    // Once the state record exists, each way out of the load passes here, directly or through
    // NotFound, FreeStream or AbortStream. The record itself is not freed here.
    CloseFile(st);
    // "Not found" has been reported by whoever found it missing: the
    // failure is told, and nobody adds a second report.
    if (outcome == REQ_FILE_NOT_FOUND && st->request)
        st->request->flags |= REQ_FLAG_FAILED;
    SetOutcome(st->outcome, outcome);
    return THR_FINISHED;
}

int FreeStream(FileLoadState *st, int outcome)
{
    // The file is closed before the stream ends, because ending a FileWriter stream can start a
    // program on that same local file.
    CloseFile(st);
    STREAM_Free(st->stream);
    st->stream = nullptr;
    return Finish(st, outcome);
}

int AbortStream(FileLoadState *st, int code, int outcome)
{
    CloseFile(st);
    // Unlike STREAM_Free this gives up what the stream has taken in: a FileWriter deletes the file
    // it made. The pointer is cleared because the stream must not be used after the call.
    STREAM_Abort(st->stream, code);
    st->stream = nullptr;
    return Finish(st, outcome);
}

int NotFound(BrowserWindow *window, FileLoadState *st)
{
    NET_ReportError(window, FILE_TEXT_NOT_FOUND, REQ_CurrentUrl(st->request));
    return Finish(st, REQ_FILE_NOT_FOUND);
}

// "c:" alone means the drive's current directory to Windows; the listing of
// "file:///c|" is the drive's root.
void Win32Form(const char *path, char *out, size_t size)
{
    // size counts the whole buffer with its terminator. "c:" becomes "c:\", which needs four
    // bytes, hence the test for a size above 3; "c:/dir" passes unchanged.
    STR_CopyN(out, path, size - 1);
    if (std::strlen(out) == 2 && out[1] == ':' && size > 3) {
        out[2] = '\\';
        out[3] = '\0';
    }
}

int CompareNames(const void *newObject, const void *treeObject)
{
    // Both arguments are the plain name strings that ReadDirectory stores, not tree nodes.
    return STR_CompareNoCase(static_cast<const char *>(newObject),
                             static_cast<const char *>(treeObject));
}

void FreeNames(AvlTree *tree)
{
    if (!tree)
        return;
    // The names are freed one by one while the nodes still stand; freeing the tree first would
    // leave no way to reach them.
    for (TreeNode *node = TREE_Next(tree, nullptr); node; node = TREE_Next(tree, node))
        MEM_Free(TREE_Object(node));
    TREE_Free(tree);
}

// The entries of the directory sorted by name ignoring case; NULL with
// *failure -1 when it cannot be read, -12 when memory runs out.
AvlTree *ReadDirectory(const char *directory, int *failure)
{
    char path[FILE_PATH_MAX + 8];
    Win32Form(directory, path, FILE_PATH_MAX + 1);

    AvlTree *tree = TREE_Create(CompareNames);
    if (!tree) {
        *failure = REQ_NO_MEMORY;
        return nullptr;
    }
    DirScan *scan = DIR_ScanOpen(path);
    if (!scan) {
        // The error code is read straight after DIR_ScanOpen, before another call can change it.
        // This one error gives an empty tree, and so an empty listing instead of a failure.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return tree;  // an empty drive root has not even "."
        TREE_Free(tree);
        *failure = REQ_FAILED;
        return nullptr;
    }
    DirEntry entry;
    while (DIR_ScanNext(scan, &entry)) {
        const char *name = entry.name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // The name is copied because entry is filled again on each turn. The copy belongs to the
        // tree only once TREE_Add succeeds; until then FreeNames cannot reach it and it has to be
        // freed on its own.
        char *copy = STR_Dup(name);
        if (!copy || TREE_Add(tree, copy) < 0) {
            MEM_Free(copy);
            DIR_ScanClose(scan);
            FreeNames(tree);
            *failure = REQ_NO_MEMORY;
            return nullptr;
        }
    }
    DIR_ScanClose(scan);
    return tree;
}

int WriteListing(Stream *stream, const char *directory, const char *url, AvlTree *names)
{
    // Returns 0 when each piece was accepted and -1 at the first one refused. The stream is left
    // for the caller to free in both cases.
    if (FILE_WriteDirectoryHeading(stream, directory, 1) < 0 ||
        !STREAM_PutString(stream, "<HR>\n<DIR>\n"))
        return -1;
    for (TreeNode *node = TREE_Next(names, nullptr); node; node = TREE_Next(names, node)) {
        if (!STREAM_PutString(stream, "<LI>") ||
            FILE_WriteDirectoryEntry(stream, url, static_cast<const char *>(TREE_Object(node)),
                                     0) < 0 ||
            !STREAM_PutString(stream, "\n"))
            return -1;
    }
    return STREAM_PutString(stream, "</DIR>\n") ? 0 : -1;
}

// The stream for the file's body, wrapped for line ends when it is text.
int OpenStream(BrowserWindow *window, FileLoadState *st)
{
    Request *request = st->request;
    // Returns the next state for FILE_Load: 2 when a start step has to answer first, 3 when
    // reading can begin at once, or THR_FINISHED when the load has already been ended.
    st->stream = FMT_StreamStack(window, request->contentType, request);
    if (!st->stream)
        return Finish(st, REQ_NO_CONVERSION);
    if (!(request->flags & REQ_FLAG_RAW) && FMT_IsTextEncoding(request->encoding)) {
        Stream *text = FMT_NewNetToText(st->stream);
        // Until the wrapper exists st->stream is still the inner stream, so that is what a failure
        // aborts. Afterwards the wrapper is the one written to, freed or aborted.
        if (!text) {
            NET_ReportError(window, NET_TEXT_NO_MEMORY);
            return AbortStream(st, 0, REQ_NO_MEMORY);
        }
        st->stream = text;
    }
    FMT_ShowTransferProgress(window, st->stream, request);

    ThreadStep start = st->stream->streamClass->startStep;
    if (!start)
        return 3;
    auto *record = static_cast<StartStepRecord *>(MEM_Alloc(sizeof(StartStepRecord)));
    if (!record) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        return AbortStream(st, 0, REQ_NO_MEMORY);
    }
    record->stream = st->stream;
    record->request = request;
    // The start step answers into the load's own state, so st has to stay alive until it has run.
    // Once THR_Call accepts the record it belongs to the step; the FileWriter's start step frees
    // it in its state 0.
    record->result = &st->startResult;
    st->startResult = REQ_FAILED;  // a start step that never answers fails
    if (THR_Call(start, record) < 0) {
        MEM_Free(record);  // the scheduler has reported the memory
        return AbortStream(st, 0, REQ_NO_MEMORY);
    }
    return 2;
}

}  // namespace

void FILE_SetCacheLookup(FileCacheLookup lookup)
{
    g_cacheLookup = lookup;
}

int FILE_ResolveLocal(BrowserWindow *window, Request *request, const char *url, char **path)
{
    *path = nullptr;
    // Returns 0 with a heap path that the caller must free, or a REQ_ code with *path left null.
    char *host = URL_Parse(url, "", URL_PART_HOST);
    if (!host) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        return REQ_NO_MEMORY;
    }
    const bool hasHost = *host != '\0';
    MEM_Free(host);
    if (hasHost && std::strlen(url) > 5) {
        // file://h/p is ftp://h/p.
        const size_t length = std::strlen(url) - 5 + 4;
        char *moved = static_cast<char *>(MEM_Alloc(length + 1));
        if (moved) {
            std::memcpy(moved, "ftp:", 4);
            std::memcpy(moved + 4, url + 5, length - 4 + 1);
        }
        const int retargeted = moved ? REQ_RetargetLoadTarget(request->target, moved) : -1;
        MEM_Free(moved);
        if (retargeted < 0) {
            NET_ReportError(window, NET_TEXT_NO_MEMORY);
            return REQ_NO_MEMORY;
        }
        return REQ_MOVED;
    }

    *path = FILE_UrlToLocalPath(url);
    if (!*path) {
        NET_ReportError(window, FILE_TEXT_NOT_FOUND, REQ_CurrentUrl(request));
        return REQ_FILE_NOT_FOUND;
    }
    int encoding = 0;
    int type = 0;
    // A type forced on the window wins only if it is registered. Otherwise the suffix of the URL's
    // path decides, or that of the whole URL when the path cannot be parsed out.
    if (window && window->forcedType && FILE_IsRegisteredType(window->forcedType, &encoding)) {
        type = window->forcedType;
    } else {
        char *urlPath = URL_Parse(url, "", URL_PART_PATH | URL_PART_PUNCTUATION);
        type = FILE_TypeFromSuffix(urlPath ? urlPath : url, &encoding);
        MEM_Free(urlPath);
    }
    request->contentType = type;
    request->encoding = encoding;
    return 0;
}

int FILE_LoadStart(BrowserWindow *window, void **argument, int mode)
{
    // *argument arrives as LoadArgs and leaves as FileLoadState. Before the swap a failure stores
    // its outcome through args, after it through Finish.
    auto *args = static_cast<LoadArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    Request *request = args->request;
    if (!request) {
        SetOutcome(args->outcome, REQ_FAILED);
        return THR_FINISHED;
    }
    const char *url = REQ_CurrentUrl(request);

    if (mode == 0) {
        if (!*url) {
            SetOutcome(args->outcome, REQ_NO_MEMORY);
            return THR_FINISHED;
        }
        // A directory is always loaded without its trailing slash, so that
        // its entries resolve against it.
        char *path = URL_Parse(url, "", URL_PART_PATH | URL_PART_PUNCTUATION);
        const size_t pathLength = path ? std::strlen(path) : 0;
        const size_t urlLength = std::strlen(url);
        const bool trailing = pathLength > 1 && path[pathLength - 1] == '/' && url[urlLength - 1] == '/';
        MEM_Free(path);
        if (trailing) {
            char *moved = STR_DupN(url, urlLength - 1);
            const int retargeted = moved ? REQ_RetargetLoadTarget(request->target, moved) : -1;
            MEM_Free(moved);
            if (retargeted < 0) {
                NET_ReportError(window, NET_TEXT_NO_MEMORY);
                SetOutcome(args->outcome, REQ_NO_MEMORY);
            } else {
                SetOutcome(args->outcome, REQ_MOVED);
            }
            return THR_FINISHED;
        }
    }

    auto *st = static_cast<FileLoadState *>(MEM_Alloc(sizeof(FileLoadState)));
    if (!st) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        SetOutcome(args->outcome, REQ_NO_MEMORY);
        return THR_FINISHED;
    }
    // Both fields are copied out before args is freed; the later steps find the state record in
    // *argument.
    st->request = args->request;
    st->outcome = args->outcome;
    MEM_Free(args);
    *argument = st;
    request->contentLength = 0;

    char *path = nullptr;
    int resolved = 0;
    // Mode 0 takes the path from the URL and mode 1 asks the cache. Another mode, or mode 1 with
    // no lookup set, is reported as not found.
    if (mode == 0) {
        resolved = FILE_ResolveLocal(window, request, url, &path);
    } else if (mode == 1 && g_cacheLookup) {
        path = g_cacheLookup(window, request);
        if (!path)
            resolved = REQ_FILE_NOT_FOUND;  // the cache has reported it
    } else {
        NET_ReportError(window, FILE_TEXT_NOT_FOUND, url);
        resolved = REQ_FILE_NOT_FOUND;
    }
    // The forced type is used up here whether or not the path resolved, but only after
    // FILE_ResolveLocal has read it. The redirect for a trailing slash returns earlier and leaves
    // it set.
    if (window)
        window->forcedType = 0;
    if (resolved != 0) {
        MEM_Free(path);
        return Finish(st, resolved);
    }
    if (FILE_IsRefusedPath(path)) {
        MEM_Free(path);
        return NotFound(window, st);
    }

    char native[FILE_PATH_MAX + 8];
    Win32Form(path, native, sizeof native);
    // A path too long for native would be cut and could name something else, so it is not looked
    // up at all and ends as not found.
    const DWORD attributes = std::strlen(path) < sizeof native - 4 ? GetFileAttributesA(native)
                                                                    : INVALID_FILE_ATTRIBUTES;
    // Directories are split off before CreateFileA, which does not open them with the flags used
    // below.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const int outcome = FILE_ListDirectory(window, request, path);
        MEM_Free(path);
        return Finish(st, outcome);
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE)) {
        MEM_Free(path);
        return NotFound(window, st);
    }

    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        MEM_Free(path);
        return NotFound(window, st);
    }
    // Stored before the type check, so that NotFound closes the handle by way of Finish.
    st->file = file;
    // Only disk files: a pipe or a device could block the program for good.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        MEM_Free(path);
        return NotFound(window, st);
    }
    MEM_Free(request->localPath);
    // The request owns path from here on; this function must not free it any more.
    request->localPath = path;
    LARGE_INTEGER size;
    // An unknown size, zero, or one above INT32_MAX leaves contentLength at 0. The read step then
    // shows no progress position but still reads the file to its end.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= INT32_MAX)
        request->contentLength = static_cast<int32_t>(size.QuadPart);
    return OpenStream(window, st);
}

int FILE_LoadAfterPump(BrowserWindow *window, void **argument)
{
    auto *st = static_cast<FileLoadState *>(*argument);
    if (!st)
        return THR_FINISHED;
    // The answer has three meanings. A negative one aborts with that code as the outcome; 0 means
    // no bytes are wanted, as when a FileWriter hands on the local file; a positive one starts the
    // reading.
    const int result = st->startResult;
    if (result < 0)
        return AbortStream(st, 0, result);
    if (result == 0)
        return FreeStream(st, REQ_DONE);
    return FILE_LoadReadStep(window, argument);
}

int FILE_LoadReadStep(BrowserWindow *window, void **argument)
{
    auto *st = static_cast<FileLoadState *>(*argument);
    if (!st)
        return THR_FINISHED;
    Request *request = st->request;
    // Steps never nest (a step's modal loop runs no other step), so one
    // buffer serves every load.
    static char block[FILE_READ_BLOCK];
    DWORD count = 0;
    const BOOL read = st->file ? ReadFile(static_cast<HANDLE>(st->file), block, sizeof block,
                                          &count, nullptr)
                               : FALSE;
    if (read && count > 0) {
        st->total += static_cast<long>(count);
        if (request->contentLength > 0)
            NET_SetProgressPosition(window, st->total);
        if (!STREAM_PutBlock(st->stream, block, static_cast<int>(count))) {
            // The stream reports its own failure when it is freed.
            request->flags |= REQ_FLAG_FAILED;
            return FreeStream(st, REQ_DONE);
        }
        return 3;  // one block per scheduler turn
    }
    // A successful read of 0 bytes is the end of the file and falls through to the normal end. A
    // failed read or a missing handle aborts the stream instead, so a partly read body does not
    // pass for a whole one.
    if (!read)
        return AbortStream(st, 0, REQ_FAILED);
    return FreeStream(st, REQ_DONE);
}

int FILE_LoadAbort(BrowserWindow *, void **argument)
{
    auto *st = static_cast<FileLoadState *>(*argument);
    if (!st)
        return THR_FINISHED;
    return AbortStream(st, FMT_ABORT_BY_USER, REQ_FAILED);
}

int FILE_Load(BrowserWindow *window, int state, void **argument)
{
    // The numbers are those the steps return: OpenStream answers 2 or 3, and a read step 3 while
    // data keeps coming. Any other state is taken as an abort.
    switch (state) {
    case 0:
        return FILE_LoadStart(window, argument, 0);
    case 2:
        return FILE_LoadAfterPump(window, argument);
    case 3:
        return FILE_LoadReadStep(window, argument);
    default:
        return FILE_LoadAbort(window, argument);
    }
}

int FILE_ListDirectory(BrowserWindow *window, Request *request, const char *path)
{
    // A longer path cut to fit would list another directory.
    if (!request || !path || std::strlen(path) > static_cast<size_t>(FILE_PATH_MAX))
        return REQ_FAILED;
    char directory[FILE_PATH_MAX + 1];
    STR_CopyN(directory, path, FILE_PATH_MAX);
    const size_t length = std::strlen(directory);
    // "c:/" becomes "c:" here, and Win32Form then turns it into "c:\" for the scan. A lone "/" is
    // kept, since cutting it would leave an empty name.
    if (length > 1 && directory[length - 1] == '/')
        directory[length - 1] = '\0';

    int failure = 0;
    AvlTree *names = ReadDirectory(directory, &failure);
    if (!names) {
        if (failure == REQ_NO_MEMORY)
            NET_ReportError(window, NET_TEXT_NO_MEMORY);
        return failure;
    }
    // The listing is HTML whatever the directory's name suggests.
    request->contentType = ATOM_Get("text/html");
    request->encoding = 0;
    Stream *stream = FMT_StreamStack(window, request->contentType, request);
    if (!stream) {
        FreeNames(names);
        return REQ_NO_CONVERSION;
    }
    // Part of the listing may already be out, so a refused write still ends with STREAM_Free and
    // REQ_DONE; the flag on the request carries the failure.
    if (WriteListing(stream, directory, REQ_CurrentUrl(request), names) < 0)
        request->flags |= REQ_FLAG_FAILED;  // the stream reports it when freed
    FreeNames(names);
    STREAM_Free(stream);
    return REQ_DONE;
}

void FILE_InstallProtocol()
{
    PROTO_SetBuiltin("file", nullptr, FILE_Load);
}
