// Whole-file writes by a temporary file moved over the target.
#include "core/safefile.h"

#include <windows.h>

#include <cstring>


namespace {

int (*g_beforeWrite)(size_t offset);

// The directory part of the path ("." when it has none), into dir.
bool DirectoryOf(const char *path, char *dir, size_t size)
{
    // The separator stays in the result: "C:\data\x.ini" gives "C:\data\", and "C:x.ini" gives
    // "C:", which still means that drive's current directory.
    const char *slash = nullptr;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            slash = p;
    size_t length = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    if (length == 0) {
        if (size < 2)
            return false;
        std::strcpy(dir, ".");
        return true;
    }
    if (length >= size)
        return false;
    std::memcpy(dir, path, length);
    dir[length] = '\0';
    return true;
}

bool WriteAll(HANDLE file, const char *bytes, size_t length)
{
    size_t done = 0;
    // 150000 bytes go out as blocks of 65536, 65536 and 18928, with the hook asked at offsets 0,
    // 65536 and 131072. A length of 0 skips the loop and leaves the file empty.
    while (done < length) {
        if (g_beforeWrite && g_beforeWrite(done)) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        size_t block = length - done < SAFE_BLOCK ? length - done : SAFE_BLOCK;
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, static_cast<DWORD>(block), &written, nullptr))
            return false;
        // WriteFile can succeed with fewer bytes than asked and sets no error then, so one is
        // supplied here.
        if (written != block) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += block;
    }
    return true;
}

}  // namespace

void SAFE_SetWriteHook(int (*beforeWrite)(size_t offset))
{
    g_beforeWrite = beforeWrite;
}

int SAFE_WriteFile(const char *path, const void *bytes, size_t length)
{
    if (!path || !path[0] || (length > 0 && !bytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    char dir[MAX_PATH];
    char temporary[MAX_PATH];
    if (!DirectoryOf(path, dir, sizeof dir)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return -1;
    }
    // A unique name in the target's own directory, so that the move is a
    // rename on one volume.
    if (!GetTempFileNameA(dir, "evt", 0, temporary))
        return -1;
    // GetTempFileNameA has already created the file under this name, so CREATE_ALWAYS reopens it,
    // and each failure from here on has to delete it.
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Saved first because DeleteFileA may replace the thread's last error.
        DWORD error = GetLastError();
        DeleteFileA(temporary);
        SetLastError(error);
        return -1;
    }
    bool ok = WriteAll(file, static_cast<const char *>(bytes), length);
    DWORD error = ok ? 0 : GetLastError();
    // The bytes are forced to disk before the move gives them the target's name.
    if (ok && !FlushFileBuffers(file)) {
        ok = false;
        error = GetLastError();
    }
    // Closed on success and failure alike: the handle shares nothing, so the file could be neither
    // moved nor deleted while it is open. An error from an earlier step is kept over one from the
    // close.
    if (!CloseHandle(file) && ok) {
        ok = false;
        error = GetLastError();
    }
    if (ok && !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileA(temporary);
        SetLastError(error ? error : ERROR_WRITE_FAULT);
        return -1;
    }
    return 0;
}
