// The FileWriter stream of downloads.
#include "net/filewriter.h"

#include <cstdio>
#include <cstring>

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

// The partly written file goes: nothing half-saved is left looking whole.
void Finish(Stream *stream, bool failed)
{
    auto *writer = reinterpret_cast<FileWriter *>(stream);
    const bool closeFailed = writer->file && std::fclose(writer->file) != 0;
    writer->file = nullptr;
    if (failed || closeFailed) {
        std::remove(writer->path);
        if (!failed || writer->failed)  // a stop by the reader reports itself
            ERR_Report(writer->window, FILEWRITER_TEXT_CANNOT_SAVE, writer->path, nullptr);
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
    writer->file = std::fopen(path, text ? "w" : "wb");
    if (!writer->file) {
        ERR_Report(window, FILEWRITER_TEXT_CANNOT_SAVE, path, nullptr);
        MEM_Free(path);
        MEM_Free(writer);
        return nullptr;
    }
    writer->base.streamClass = &kFileWriter;
    writer->path = path;
    writer->window = window;
    return &writer->base;
}

void FILEWRITER_Install()
{
    FMT_SetConverter("FMT_SaveToDisk", FMT_SaveToDisk);
}
