// The disk cache on Win32: its file-system seam, the "dcache" protocol and
// the hooks through which HTTP, the protocol choice and the file scheme
// reach it.
#include "net/cache_win.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/exec.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "net/cache.h"
#include "net/cachewriter.h"
#include "net/fileload.h"
#include "net/httpload.h"
#include "net/nethost.h"
#include "net/request.h"

namespace {

CacheIndexWriteSeam g_indexSeam;

// Joins the two 32-bit halves of the size, so a high half of 1 and a low half of 5 give
// 4294967301. A missing path or a directory gives 0 and leaves *size as it was.
int FileSize(const char *path, uint64_t *size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)
        || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return 1;
}

int IsDirectory(const char *path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int MakeDirectory(const char *path)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    return CreateDirectoryA(path, &inheritable) ? 0 : -1;
}

int DeleteOne(const char *path)
{
    return DeleteFileA(path) ? 0 : -1;
}

char *NewTempFile(const char *directory)
{
    // GetTempFileNameA with a number of 0 also creates the empty file, which reserves the name. It
    // needs room behind the directory for the name it adds, so a directory too long for that is
    // refused first.
    char name[MAX_PATH];
    if (std::strlen(directory) >= MAX_PATH - 14 || !GetTempFileNameA(directory, "kzt", 0, name))
        return nullptr;
    return STR_Dup(name);
}

int ReadWhole(const char *path, std::string *text)
{
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return -1;
    char block[16384];
    size_t got;
    // Appending throws when memory runs out; the file is closed before that becomes -1. Blocks
    // read until then stay in *text.
    try {
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            text->append(block, got);
    } catch (...) {
        std::fclose(file);
        return -1;
    }
    std::fclose(file);
    return 0;
}

int WriteAll(HANDLE file, const char *bytes, size_t length)
{
    if (g_indexSeam)
        return g_indexSeam(file, bytes, length);
    while (length > 0) {
        // Pieces of at most 1 MB fit a DWORD: 2.5 MB goes out as 1, 1 and 0.5. A short write, as
        // on a full disk, counts as a failure.
        const DWORD piece = length > (1u << 20) ? (1u << 20) : static_cast<DWORD>(length);
        DWORD wrote = 0;
        if (!WriteFile(file, bytes, piece, &wrote, nullptr) || wrote != piece)
            return -1;
        bytes += piece;
        length -= piece;
    }
    return 0;
}

// Beside the old index, checked, then in its place: a full disk or a kill
// on the way leaves the old one whole (and a kzt orphan for the sweep).
int ReplaceFile(const char *path, const char *directory, const std::string &text)
{
    char *temporary = NewTempFile(directory);
    if (!temporary)
        return -1;
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // The flush comes before the move, so that the index's name does not come to stand for text
    // still waiting in the system's cache.
    bool written = file != INVALID_HANDLE_VALUE && WriteAll(file, text.data(), text.size()) == 0
                   && FlushFileBuffers(file);
    // The file was opened without sharing, so it must be closed before MoveFileExA can rename it.
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file))
        written = false;
    uint64_t size = 0;
    // The size is read back by path, which also catches a seam that answered 0 after writing less
    // than the whole text.
    written = written && FileSize(temporary, &size) && size == text.size()
              && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!written)
        DeleteFileA(temporary);
    MEM_Free(temporary);
    return written ? 0 : -1;
}

void ListFiles(const char *directory, std::vector<std::string> *names)
{
    DirScan *scan = DIR_ScanOpen(directory);
    DirEntry entry;
    while (DIR_ScanNext(scan, &entry)) {
        if (entry.kind == DIR_KIND_FILE)
            names->push_back(entry.name);
    }
    DIR_ScanClose(scan);
}

// GetPrivateProfileSectionA answers size - 2 when the buffer is too small: 1022 from 1024 bytes
// means another try with 2048, up to 16 MB. A section of just that length is read again too. The
// lines keep a NUL between them, so *lines must not be taken for one C string. A missing or empty
// section gives -1.
int ReadSection(const char *section, std::string *lines)
{
    const char *ini = NET_Prefs()->iniPath;
    for (DWORD size = 1024; size <= (1u << 24); size *= 2) {
        std::string buffer(size, '\0');
        const DWORD got = GetPrivateProfileSectionA(section, buffer.data(), size, ini);
        if (got == 0)
            return -1;
        if (got != size - 2) {
            lines->assign(buffer.data(), got);
            return 0;
        }
    }
    return -1;
}

int IsCdRom(char drive)
{
    const char root[] = {drive, ':', '\\', '\0'};
    return GetDriveTypeA(root) == DRIVE_CDROM;
}

void ProgramDirectory(std::string *directory)
{
    char path[PREF_PATH_SIZE];
    if (!PREF_GetProgramDir(path, sizeof path))
        return;
    *directory = path;
    // "c:\kz\" becomes "c:\kz", and a root such as "c:\" becomes "c:". When the directory cannot
    // be had, the string keeps what it held.
    if (!directory->empty() && directory->back() == '\\')
        directory->pop_back();
}

int64_t Now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// ---- Hooks ------------------------------------------------------------------------

int FindForChoice(const char *url, int *readOnly, int *verified)
{
    return CACHE_Lookup(url, readOnly, verified);
}

// Puts a CacheWriter in front of the stream. After NULL the caller still owns the stream, since a
// writer that could not be made has taken over neither stream nor entry; the entry is therefore
// freed here. A length of 0 or less is passed on as 0.
Stream *Wrap(Stream *stream, const char *url, int type, int32_t length, int64_t lastModified,
             int64_t expires)
{
    CacheEntry *entry = CACHE_NewEntry(url, type, length > 0 ? static_cast<uint64_t>(length) : 0);
    if (!entry)
        return nullptr;
    Stream *writer = CACHE_NewCacheWriter(stream, entry, url);
    if (!writer) {
        CACHE_FreeEntry(entry);
        return nullptr;
    }
    // The writer owns the entry by now, but no byte has gone through it yet, so the entry is still
    // there to be stamped. The stamps must be in place before the writer's Free commits the entry.
    CACHE_Touch(entry);
    entry->lastModified = CACHE_ToStamp(lastModified);
    entry->expires = CACHE_ToStamp(expires);
    return writer;
}

}  // namespace

char *CACHE_FileForLoad(BrowserWindow *window, Request *request)
{
    const char *url = REQ_CurrentUrl(request);
    int type = 0;
    uint32_t size = 0;
    char *path = nullptr;
    int fromEntry = 0;
    char *mapped = CACHE_MapUrl(url, &type, &size, &path, &fromEntry);
    // The field is a signed 32-bit number, so an entry of 3000000000 bytes is given as 0, as is a
    // file found by a rule.
    request->contentLength = fromEntry && size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
    if (!mapped || !path) {
        MEM_Free(mapped);
        MEM_Free(path);
        NET_ReportError(window, CACHE_TEXT_NOT_FOUND, url);
        return nullptr;
    }
    // An entry that knows its type is final here: its path is returned and the suffix is not
    // looked at. An entry with type 0 goes on to be typed by suffix like a rule's file.
    if (fromEntry && type) {
        request->contentType = type;
        request->encoding = FILE_EncodingForType(type);
        MEM_Free(mapped);
        return path;
    }
    // A rule's file is typed by its suffix, as local files are.
    MEM_Free(path);
    path = nullptr;
    // Resolving makes a path of its own from the mapped URL, which is why the first one is freed
    // and cleared beforehand.
    const int resolved = FILE_ResolveLocal(window, request, mapped, &path);
    MEM_Free(mapped);
    if (resolved != 0) {
        MEM_Free(path);
        return nullptr;
    }
    return path;
}

int CACHE_Load(BrowserWindow *window, int state, void **argument)
{
    switch (state) {
    case 0: {
        auto *args = static_cast<LoadArgs *>(*argument);
        // The flag is set before FILE_LoadStart, because that step replaces the LoadArgs record
        // with its own state. Mode 1 then gets the path from CACHE_FileForLoad, which
        // CACHE_Install has registered.
        if (args && args->request)
            args->request->flags |= REQ_FLAG_FROM_CACHE;
        return FILE_LoadStart(window, argument, 1);
    }
    case 2:
        return FILE_LoadAfterPump(window, argument);
    case 3:
        return FILE_LoadReadStep(window, argument);
    case -1:
        return FILE_LoadAbort(window, argument);
    default:
        return THR_FINISHED;
    }
}

void CACHE_InstallPlatform()
{
    CacheFs fs = {};
    fs.fileSize = FileSize;
    fs.isDirectory = IsDirectory;
    fs.makeDirectory = MakeDirectory;
    fs.deleteFile = DeleteOne;
    fs.newTempFile = NewTempFile;
    fs.readFile = ReadWhole;
    fs.replaceFile = ReplaceFile;
    fs.listFiles = ListFiles;
    fs.readSection = ReadSection;
    fs.isCdRom = IsCdRom;
    fs.programDirectory = ProgramDirectory;
    fs.now = Now;
    CACHE_SetFs(&fs);
}

void CACHE_Install()
{
    CACHE_InstallPlatform();
    PROTO_SetBuiltin("dcache", nullptr, CACHE_Load);
    FILE_SetCacheLookup(CACHE_FileForLoad);

    ProtoCacheHooks choice = {};
    choice.findEntry = FindForChoice;
    choice.matchesReadOnlyRule = CACHE_MatchesRule;
    PROTO_SetCacheHooks(&choice);

    // Starting from a copy of the present hooks keeps the routines that others have set; the four
    // cache ones alone change.
    HttpLoadHooks http = *HTTP_GetLoadHooks();
    http.cacheHasCurrent = CACHE_HasCurrent;
    http.cacheLoad = CACHE_Load;
    http.cacheWrap = Wrap;
    http.cacheRemove = CACHE_RemoveUrl;
    HTTP_SetLoadHooks(&http);
}

void CACHE_SetIndexWriteSeam(CacheIndexWriteSeam seam)
{
    g_indexSeam = seam;
}
