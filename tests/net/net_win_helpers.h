// What the Windows network tests share: pumping window messages and thread
// steps as the program's main loop does, and reading the peers' files.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/thread.h"

// Runs window messages, then eachPass (when given), then thread steps,
// until done() holds or the time is up; the result is done()'s last answer.
inline bool PumpUntil(const std::function<bool()> &done, DWORD milliseconds = 10000,
                      const std::function<void()> &eachPass = nullptr)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (eachPass)
            eachPass();
        bool ran = false;
        for (int i = 0; i < 200 && THR_RunOnce(); ++i)
            ran = true;
        if (done())
            return true;
        if (GetTickCount() - start >= milliseconds)
            return false;
        if (!ran)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// A Unix path as Wine sees it (through Z:); a path with a drive stays.
inline std::string WinePath(const std::string &path)
{
    if (path.size() > 1 && path[1] == ':')
        return path;
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Deletes the directory (its path ending in '\\') with all it holds.
inline void RemoveTree(const std::string &dir)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(dir + name + "\\");
            else
                DeleteFileA((dir + name).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
}

// The whole file, "" when it cannot be read; others may still write it.
inline std::string ReadAll(const std::string &path)
{
    std::string data;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return data;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        data.append(buffer, got);
    CloseHandle(file);
    return data;
}
