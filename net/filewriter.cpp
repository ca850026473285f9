// The FileWriter stream of downloads.
#include "net/filewriter.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

struct FileWriter {
    Stream base;
    FILE *file;
    char *path;  // heap
    BrowserWindow *window;
    int failed;
};

bool IsReservedName(const char *name, size_t length)
{
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    if (length == 3) {
        for (const char *device : kDevices)
            if (STR_NCaseCmp(name, device, 3) == 0)
                return true;
        return false;
    }
    return length == 4 && (STR_NCaseCmp(name, "COM", 3) == 0 || STR_NCaseCmp(name, "LPT", 3) == 0)
        && name[3] >= '1' && name[3] <= '9';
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
    std::string folder(path, static_cast<size_t>(last - path) + 1);
    // "C:\" and "\" name a folder themselves; "C:\dir\" is asked as "C:\dir".
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')
        && folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder;
}

// The partly written file goes: nothing half-saved is left looking whole.
void Finish(Stream *stream, bool failed)
{
    auto *writer = reinterpret_cast<FileWriter *>(stream);
    const bool closeFailed = writer->file && std::fclose(writer->file) != 0;
    writer->file = nullptr;
    if (failed || closeFailed) {
        std::remove(writer->path);
        if (!failed || writer->failed)  // a stop by the reader reports itself
            ERR_Report(writer->window, FMT_SaveFailureText(writer->path), writer->path, nullptr);
    }
    MEM_Free(writer->path);
    MEM_Free(writer);
}

void WriterFree(Stream *stream)
{
    Finish(stream, reinterpret_cast<FileWriter *>(stream)->failed != 0);
}

void WriterAbort(Stream *stream, int)
{
    Finish(stream, true);
}

int WriterPutBlock(Stream *stream, const char *bytes, int length)
{
    auto *writer = reinterpret_cast<FileWriter *>(stream);
    if (writer->failed)
        return 0;
    if (length > 0
        && std::fwrite(bytes, 1, static_cast<size_t>(length), writer->file)
            != static_cast<size_t>(length))
        writer->failed = 1;
    return writer->failed ? 0 : 1;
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

const StreamClass kFileWriter = {"FileWriter",
                                 "Transferring file (unknown length?): %s",
                                 "Transferring file (%s): %s",
                                 nullptr,
                                 WriterFree,
                                 WriterAbort,
                                 WriterPutCharacter,
                                 WriterPutString,
                                 WriterPutBlock};

}  // namespace

Stream *FMT_SaveToDisk(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    if (!request || !request->saveAsName || !*request->saveAsName)
        return nullptr;
    const bool text = !(request->flags & REQ_FLAG_RAW) && FMT_IsTextEncoding(request->encoding);
    auto *writer = static_cast<FileWriter *>(MEM_Alloc(sizeof(FileWriter)));
    char *path = STR_Dup(request->saveAsName);
    if (!writer || !path) {
        MEM_Free(writer);
        MEM_Free(path);
        ERR_Report(window, ERR_ID_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    int why = FILEWRITER_TEXT_CANNOT_SAVE;
    writer->file = FMT_OpenForSaving(path, text ? "w" : "wb", &why);
    if (!writer->file) {
        ERR_Report(window, why, path, nullptr);
        MEM_Free(path);
        MEM_Free(writer);
        return nullptr;
    }
    writer->base.streamClass = &kFileWriter;
    writer->path = path;
    writer->window = window;
    return &writer->base;
}

int FMT_IsDeviceName(const char *path)
{
    if (!path)
        return 0;
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    // Blanks and dots at the end are dropped by the system: "con .txt" is CON.
    size_t length = std::strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ')
        --length;
    return IsReservedName(name, length) ? 1 : 0;
}

int FMT_SaveFailureText(const char *path)
{
    if (!path || !*path)
        return FILEWRITER_TEXT_CANNOT_SAVE;
    if (FMT_IsDeviceName(path))
        return FILEWRITER_TEXT_DEVICE;
    const std::string folder = FolderOf(path);
    if (!folder.empty()) {
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return FILEWRITER_TEXT_NO_FOLDER;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return FILEWRITER_TEXT_DENIED;
    return FILEWRITER_TEXT_CANNOT_SAVE;
}

FILE *FMT_OpenForSaving(const char *path, const char *mode, int *why)
{
    FILE *file = path && *path && !FMT_IsDeviceName(path) ? std::fopen(path, mode) : nullptr;
    if (!file && why)
        *why = FMT_SaveFailureText(path);
    return file;
}

void FILEWRITER_Install()
{
    FMT_SetConverter("FMT_SaveToDisk", FMT_SaveToDisk);
}
