// Directories, outside programs and temporary files.
#include "core/exec.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"

namespace {

// NULL sends EXEC_RunCommand to Launch. A replacement keeps the same contract: 0 for a started
// program, and otherwise a last error that explains the failure, because the caller reports that
// code.
int (*g_runner)(const char *command, const char *directory);
HashTable g_tempFiles;
bool g_tempReady;

// Starts the command and returns without waiting, 0 once the process has been created. The program
// name is passed as NULL, so the system takes it from the first token of the command line. An
// empty directory becomes NULL, which lets the new process inherit the current one.
int Launch(const char *command, const char *directory)
{
    std::string line(command);  // CreateProcess may write into it
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory && *directory ? directory : nullptr, &startup, &process))
        return -1;
    // Closing the handles does not end the program; it only gives up this process's references,
    // which would otherwise stay open.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

struct DirScan {
    HANDLE find;
    WIN32_FIND_DATAA found;
    // 1 while `found` still holds the entry fetched on opening that DIR_ScanNext has not handed
    // out yet.
    int firstPending;
};

void DIR_AddBackslash(char *path, size_t size)
{
    if (!path || !path[0])
        return;
    const size_t n = std::strlen(path);
    // The append needs n + 2 bytes: for C:\a (n = 4) a size of 6 takes the backslash and the
    // terminator, while a size of 5 leaves the path as it was.
    if (path[n - 1] != '\\' && n + 1 < size) {
        path[n] = '\\';
        path[n + 1] = '\0';
    }
}

void DIR_StripFileName(char *path)
{
    if (!path)
        return;
    char *slash = std::strrchr(path, '\\');
    if (slash)
        *slash = '\0';
    else
        path[0] = '\0';
}

int DIR_Exists(const char *path)
{
    if (!path || !path[0])
        return 0;
    const DWORD attributes = GetFileAttributesA(path);
    // The failure value has every bit set, the directory bit included, so it must be ruled out
    // before that bit is tested.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

DirScan *DIR_ScanOpen(const char *directory)
{
    if (!directory)
        return nullptr;
    std::string pattern(directory);
    if (pattern.empty() || pattern.back() != '\\')
        pattern += '\\';
    pattern += '*';
    auto *scan = static_cast<DirScan *>(MEM_Alloc(sizeof(DirScan)));
    if (!scan)
        return nullptr;
    scan->find = FindFirstFileA(pattern.c_str(), &scan->found);
    if (scan->find == INVALID_HANDLE_VALUE) {
        // Freeing the record could change the last error, so the code is saved and put back for
        // the caller.
        const DWORD code = GetLastError();
        MEM_Free(scan);
        SetLastError(code);
        return nullptr;
    }
    scan->firstPending = 1;
    return scan;
}

int DIR_ScanNext(DirScan *scan, DirEntry *entry)
{
    if (!scan || !entry)
        return 0;
    // FindFirstFileA has already delivered an entry; calling FindNextFileA straight away would
    // lose it.
    if (scan->firstPending)
        scan->firstPending = 0;
    else if (!FindNextFileA(scan->find, &scan->found))
        return 0;
    const WIN32_FIND_DATAA &found = scan->found;
    if (!found.cFileName[0])
        return 0;
    STR_CopyN(entry->name, found.cFileName, sizeof entry->name - 1);
    entry->size = found.nFileSizeLow;
    entry->kind = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? DIR_KIND_DIRECTORY
                                                                    : DIR_KIND_FILE;
    return 1;
}

void DIR_ScanClose(DirScan *scan)
{
    if (!scan)
        return;
    FindClose(scan->find);
    MEM_Free(scan);
}

size_t EXEC_ProgramPart(const char *command, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    if (!command)
        return 0;
    const char *p = command;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *start = p;
    const char *end;
    if (*p == '"') {
        start = ++p;
        end = std::strchr(p, '"');
        // Without a closing quote, the rest of the text counts as the program.
        if (!end)
            end = p + std::strlen(p);
    } else {
        end = p;
        while (*end && !std::isspace(static_cast<unsigned char>(*end)))
            ++end;
    }
    size_t n = static_cast<size_t>(end - start);
    if (n >= size)
        n = size - 1;
    std::memcpy(buffer, start, n);
    buffer[n] = '\0';
    return n;
}

int EXEC_RunCommand(const char *command)
{
    if (!command || !*command)
        return -1;
    char program[MAX_PATH * 2];
    EXEC_ProgramPart(command, program, sizeof program);
    // Its drive and directory, with the backslash, as the working directory.
    char directory[MAX_PATH * 2] = "";
    // For C:\bin\tool.exe the last backslash is at index 6, so n = 7 and the directory becomes
    // C:\bin\. Both buffers have the same size, so the terminator fits. C:tool.exe gives C:
    // instead, and a bare tool.exe leaves the directory empty.
    if (const char *slash = std::strrchr(program, '\\')) {
        const size_t n = static_cast<size_t>(slash - program) + 1;
        std::memcpy(directory, program, n);
        directory[n] = '\0';
    } else if (program[0] && program[1] == ':') {
        directory[0] = program[0];
        directory[1] = ':';
        directory[2] = '\0';
    }
    if ((g_runner ? g_runner : Launch)(command, directory) == 0)
        return 0;
    // Read before the text is fetched and formatted, since those calls could replace the code.
    const DWORD code = GetLastError();
    char text[ERR_TEXT_MAX + 1];
    const long numbers[1] = {static_cast<long>(code)};
    const char *texts[1] = {command};
    STR_FormatText(text, sizeof text, RES_GetString(EXEC_TEXT_FAILED), texts, 1, numbers, 1);
    ERR_Report(nullptr, ERR_ID_CARRIER, text, "");
    return -1;
}

void EXEC_SetRunner(int (*run)(const char *command, const char *directory))
{
    g_runner = run;
}

void TMP_Init()
{
    if (g_tempReady)
        return;
    g_tempReady = HASH_Init(&g_tempFiles) == 0;
}

int TMP_Add(const char *path)
{
    if (!path || !*path)
        return -1;
    // The first recorded path sets the list up, so a caller need not run TMP_Init beforehand.
    if (!g_tempReady)
        TMP_Init();
    // Paths are compared byte by byte, so two spellings of one file make two records.
    if (!g_tempReady || HASH_Find(&g_tempFiles, path, nullptr, nullptr) >= 0)
        return -1;
    return HASH_Add(&g_tempFiles, path, nullptr, nullptr);
}

void TMP_Cleanup()
{
    if (!g_tempReady)
        return;
    // The files are deleted before the table is freed, because the paths live in its pool. A file
    // that cannot be removed is passed over without a report.
    if (g_prefs.deleteTempFiles) {
        for (int i = 0; i < HASH_Count(&g_tempFiles); ++i) {
            const char *path = nullptr;
            if (HASH_GetEntry(&g_tempFiles, i, &path, nullptr, nullptr) == 0 && path)
                std::remove(path);
        }
    }
    HASH_FreeContents(&g_tempFiles);
    // A later TMP_Add then starts a new, empty list.
    g_tempReady = false;
}
