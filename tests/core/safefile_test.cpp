// Whole-file writes: the target is replaced only by a complete new file; a
// failed write or a writer killed part-way leaves the old file whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/safefile.h"

namespace {

std::string g_dir;

// The writer's path as the system names it.
std::string ChildPath()
{
    std::string path = EVANTOR_SAFEFILE_CHILD;
    // A path that starts with '/' gets drive Z: and backslashes, because CreateProcessA is given
    // this name: /b/child becomes Z:\b\child.
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
        std::replace(path.begin(), path.end(), '/', '\\');
    }
    return path;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives empty text,
// so a check against the old text also fails when the target is gone.
std::string Read(const std::string &path)
{
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, n);
        std::fclose(file);
    }
    return text;
}

void Write(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Files of the test directory other than the target.
std::vector<std::string> Others(const std::string &target)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((g_dir + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        // The comparison uses full paths, so the target must be spelled as g_dir, a backslash and
        // the name. An empty target matches nothing, which lists every file for TearDown.
        if (name != "." && name != ".." && g_dir + "\\" + name != target)
            names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
        // The temp path already ends in a backslash. The process id keeps two runs at the same
        // time out of each other's directory.
        g_dir = std::string(temp) + "safefile-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(g_dir.c_str(), nullptr);
        target_ = g_dir + "\\list.htm";
        Write(target_, "old and whole");
    }
    void TearDown() override
    {
        // The hook stays set between tests, so one left behind would act on the next test's
        // writes.
        SAFE_SetWriteHook(nullptr);
        for (const std::string &name : Others(""))
            DeleteFileA((g_dir + "\\" + name).c_str());
        RemoveDirectoryA(g_dir.c_str());
    }
    std::string target_;
};

TEST_F(SafeFileTest, ReplacesOrCreatesTheWholeFile)
{
    const std::string text(2 * SAFE_BLOCK + 17, 'x');
    ASSERT_EQ(SAFE_WriteFile(target_.c_str(), text.data(), text.size()), 0);
    EXPECT_EQ(Read(target_), text);
    const std::string fresh = g_dir + "\\fresh.htm";
    ASSERT_EQ(SAFE_WriteFile(fresh.c_str(), "", 0), 0);
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()) != INVALID_FILE_ATTRIBUTES, true);
    EXPECT_EQ(Others(target_), std::vector<std::string>{"fresh.htm"});
}

TEST_F(SafeFileTest, AFailedWriteLeavesTheOldFileWhole)
{
    struct Case {
        size_t length;
        size_t failAt;  // offset of the write that fails
    };
    for (const Case &c : {Case{10, 0}, Case{3 * SAFE_BLOCK, SAFE_BLOCK}, Case{3 * SAFE_BLOCK, 2 * SAFE_BLOCK}}) {
        // A static local needs no capture, so the lambda stays convertible to a plain function
        // pointer and still sees the offset of the current case.
        static size_t failAt;
        failAt = c.failAt;
        SAFE_SetWriteHook([](size_t offset) { return offset == failAt ? 1 : 0; });
        const std::string text(c.length, 'n');
        EXPECT_EQ(SAFE_WriteFile(target_.c_str(), text.data(), text.size()), -1);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_EQ(Read(target_), "old and whole");
        EXPECT_TRUE(Others(target_).empty()) << "a temporary file was left";
    }
}

TEST_F(SafeFileTest, AWriterKilledPartWayLeavesTheOldFileWhole)
{
    const std::string eventName = "safefile-ready-" + std::to_string(GetCurrentProcessId());
    // Manual-reset and not yet signalled. It must exist before the child starts, because the child
    // opens it by name and exits with 3 if it cannot.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(ready, nullptr);
    std::string command = "\"" + ChildPath() + "\" \"" + target_ + "\" " + eventName;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child));
    // The result is kept and asserted only after the kill and the closed handles; an ASSERT here
    // would return at once and leave the child asleep.
    const DWORD waited = WaitForSingleObject(ready, 15000);
    TerminateProcess(child.hProcess, 9);
    // TerminateProcess only starts the end of the process. Waiting for it makes sure the child's
    // file handles are closed before the target is read and TearDown deletes the files.
    WaitForSingleObject(child.hProcess, 15000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(ready);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the writer never reached its second block";
    EXPECT_EQ(Read(target_), "old and whole");
}

}  // namespace
