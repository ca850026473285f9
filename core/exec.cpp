// Outside programs and temporary files.
#include "core/exec.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/hash.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"

namespace {

int (*g_runner)(const char *command, const char *directory);
HashTable g_tempFiles;
bool g_tempReady;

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
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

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
    if (!g_tempReady)
        TMP_Init();
    if (!g_tempReady || HASH_Find(&g_tempFiles, path, nullptr, nullptr) >= 0)
        return -1;
    return HASH_Add(&g_tempFiles, path, nullptr, nullptr);
}

void TMP_Cleanup()
{
    if (!g_tempReady)
        return;
    if (g_prefs.deleteTempFiles) {
        for (int i = 0; i < HASH_Count(&g_tempFiles); ++i) {
            const char *path = nullptr;
            if (HASH_GetEntry(&g_tempFiles, i, &path, nullptr, nullptr) == 0 && path)
                std::remove(path);
        }
    }
    HASH_FreeContents(&g_tempFiles);
    g_tempReady = false;
}
