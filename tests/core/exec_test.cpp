/*
 * Checks command starting, temporary-file cleanup and directory helpers, mostly against the real
 * Windows file system. The command tests share a fixture that collects error lines in g_lines; one
 * of them also replaces the process starter with a recorder that fills g_directories. The
 * temp-file and scan tests use fixed names under the temp directory and remove them at the end.
 */
#include "core/exec.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/prefs.h"

namespace {

std::vector<std::string> g_lines;
std::vector<std::string> g_directories;

void ShowLine(BrowserWindow *, const char *line)
{
    g_lines.push_back(line);
}

// Stands in for the process starter: it launches nothing, reports success with 0, and stores a
// null directory as an empty string so that the expected lists can hold plain text.
int RecordStart(const char *, const char *directory)
{
    g_directories.push_back(directory ? directory : "");
    return 0;
}

std::string TempDir()
{
    char dir[MAX_PATH];
    // The path from Windows ends in a backslash, so callers append a file name directly.
    GetTempPathA(sizeof dir, dir);
    return dir;
}

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Writes exactly one byte, which the scan test later expects as the size in "file.txt:1".
void Touch(const std::string &path)
{
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fputs("x", f);
        std::fclose(f);
    }
}

class Exec : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These lists are globals and outlive the fixture object, so leftovers of an earlier test
        // would be counted here.
        g_lines.clear();
        g_directories.clear();
        ErrorHooks hooks{ShowLine};
        ERR_SetHooks(&hooks);
        ERR_Init();
    }
    void TearDown() override
    {
        // Takes the recorder out again, because other tests in this fixture expect a real process
        // start.
        EXEC_SetRunner(nullptr);
        ERR_SetHooks(nullptr);
    }
};

TEST_F(Exec, ProgramsDirectoryIsTheWorkingDirectory)
{
    struct Case {
        const char *command, *directory;
    };
    // Only the program part counts: in "view.exe C:\temp\x.gif" the backslashes belong to the
    // argument, so the directory is empty, while "C:view.exe" keeps its drive prefix "C:".
    const Case cases[] = {
        {"C:\\TOOLS\\VIEW.EXE file.gif", "C:\\TOOLS\\"},
        // A quoted program path with blanks is one program part.
        {"\"C:\\Program Files\\V\\view.exe\" \"C:\\temp\\a b.gif\"", "C:\\Program Files\\V\\"},
        {"  \"C:\\A B\\x.exe\"", "C:\\A B\\"},
        {"view.exe C:\\temp\\x.gif", ""},
        {"C:view.exe", "C:"},
    };
    EXEC_SetRunner(RecordStart);
    for (const Case &c : cases) {
        // Emptied per case, so the comparison with a one-element list also proves that the starter
        // ran exactly once.
        g_directories.clear();
        EXPECT_EQ(EXEC_RunCommand(c.command), 0) << c.command;
        EXPECT_EQ(g_directories, std::vector<std::string>{c.directory}) << c.command;
    }
}

TEST_F(Exec, MissingProgramIsReportedWithTheSystemsError)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    // Windows error 2 means file not found; the reported line must repeat the whole command,
    // argument included.
    const std::string command = std::string(windows) + "\\no-such-program.exe an argument";
    EXPECT_EQ(EXEC_RunCommand(command.c_str()), -1);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "Could not execute command (error 2): " + command);
}

TEST_F(Exec, RealProgramStartsWithoutWaiting)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    const std::string command = "\"" + std::string(system) + "\\cmd.exe\" /c exit 0";
    EXPECT_EQ(EXEC_RunCommand(command.c_str()), 0);
    EXPECT_TRUE(g_lines.empty());
}

TEST(TempFiles, DeletedOnceAtExitOrKept)
{
    const std::string a = TempDir() + "evantor-tmp-a.tmp";
    const std::string b = TempDir() + "evantor-tmp-b.tmp";
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep ? "kept" : "deleted");
        Touch(a);
        Touch(b);
        g_prefs.deleteTempFiles = keep ? 0 : 1;
        TMP_Init();
        EXPECT_EQ(TMP_Add(a.c_str()), 0);
        // A path already on the list is refused with -1.
        EXPECT_EQ(TMP_Add(a.c_str()), -1);
        EXPECT_EQ(TMP_Add(b.c_str()), 0);
        TMP_Cleanup();
        EXPECT_EQ(Exists(a), keep == 1);
        EXPECT_EQ(Exists(b), keep == 1);
        // The list is gone: a second cleanup deletes nothing.
        Touch(a);
        // Deletion is switched on even in the "kept" round, so a surviving file can only mean that
        // the list is empty.
        g_prefs.deleteTempFiles = 1;
        TMP_Cleanup();
        EXPECT_TRUE(Exists(a));
    }
    DeleteFileA(a.c_str());
    DeleteFileA(b.c_str());
}

TEST(Directories, PathHelpers)
{
    struct Case {
        const char *path, *stripped;
    };
    const Case cases[] = {
        {"C:\\A\\B\\PROG.EXE", "C:\\A\\B"},
        {"PROG.EXE", ""},
        {"C:\\", "C:"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char path[64];
        std::snprintf(path, sizeof path, "%s", c.path);
        DIR_StripFileName(path);
        EXPECT_STREQ(path, c.stripped) << c.path;
    }
    char path[8] = "C:\\A";
    DIR_AddBackslash(path, sizeof path);
    EXPECT_STREQ(path, "C:\\A\\");
    DIR_AddBackslash(path, sizeof path);
    EXPECT_STREQ(path, "C:\\A\\");
    // Five bytes hold "C:\A" and its terminator; another backslash would need a sixth.
    char full[5] = "C:\\A";
    DIR_AddBackslash(full, sizeof full);  // no room: unchanged
    EXPECT_STREQ(full, "C:\\A");
}

TEST(Directories, ScanListsEveryEntry)
{
    const std::string dir = TempDir() + "evantor-scan-test";
    CreateDirectoryA(dir.c_str(), nullptr);
    // Leftovers of an interrupted run would otherwise appear in the first listing, which expects
    // an empty directory.
    DeleteFileA((dir + "\\file.txt").c_str());
    RemoveDirectoryA((dir + "\\sub").c_str());
    EXPECT_EQ(DIR_Exists(dir.c_str()), 1);
    EXPECT_EQ(DIR_Exists((dir + "\\nothing").c_str()), 0);

    auto list = [&](const std::string &path) {
        std::vector<std::string> names;
        DirScan *scan = DIR_ScanOpen(path.c_str());
        if (!scan)
            return std::vector<std::string>{"<none>"};
        DirEntry entry;
        while (DIR_ScanNext(scan, &entry))
            names.push_back(std::string(entry.name) + (entry.kind == DIR_KIND_DIRECTORY ? "/" : "")
                            + (entry.kind == DIR_KIND_FILE ? ":" + std::to_string(entry.size) : ""));
        EXPECT_EQ(DIR_ScanNext(scan, nullptr), 0);
        DIR_ScanClose(scan);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(list(dir), (std::vector<std::string>{"../", "./"}));
    Touch(dir + "\\file.txt");
    CreateDirectoryA((dir + "\\sub").c_str(), nullptr);
    EXPECT_EQ(list(dir + "\\"), (std::vector<std::string>{"../", "./", "file.txt:1", "sub/"}));
    EXPECT_EQ(list(dir + "\\nothing"), std::vector<std::string>{"<none>"});
    // Windows removes only empty directories, so the contents go first.
    DeleteFileA((dir + "\\file.txt").c_str());
    RemoveDirectoryA((dir + "\\sub").c_str());
    RemoveDirectoryA(dir.c_str());
}

}  // namespace
