// The disk cache on the real file system: writing MAIN.NDX loses nothing
// when the write fails or the process is killed in the middle of it, and a
// process killed in the middle of a body leaves an orphan, never an entry.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "net/cache.h"
#include "net/cache_win.h"
#include "net/cachewriter.h"
#include "net/nethost.h"
#include "net/stream.h"
#include "tests/net/net_win_helpers.h"

namespace {

constexpr const char *kChildVariable = "EVANTOR_CACHE_CHILD";
const std::string kOldIndex = "F\thttp://h/old\t3\t1\t2\t3\ttext/html\tkzt1.TMP\t4\t0\n";

Preferences g_prefs;

void UseCache(const std::string &directory)
{
    g_prefs = Preferences{};
    g_prefs.diskCacheEnabled = 1;
    g_prefs.diskCacheKilobytes = 2048;
    std::snprintf(g_prefs.diskCacheDirectory, sizeof g_prefs.diskCacheDirectory, "%s",
                  directory.c_str());
    NetHost host = {};
    host.prefs = &g_prefs;
    NET_SetHost(&host);
    CACHE_InstallPlatform();
}

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Write(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

std::vector<std::string> KztFiles(const std::string &directory)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "kzt*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// A page that takes every byte.
const StreamClass kSinkClass = {
    "Sink", "", "", nullptr, [](Stream *s) { delete s; }, [](Stream *s, int) { delete s; },
    [](Stream *, int) { return 1; }, [](Stream *, const char *) { return 1; },
    [](Stream *, const char *, int) { return 1; },
};

// The child: a body half written, then the index write that stops half
// way and waits to be killed.
std::string g_childDirectory;

int PausingWrite(HANDLE file, const char *bytes, size_t length)
{
    DWORD wrote = 0;
    WriteFile(file, bytes, static_cast<DWORD>(length / 2), &wrote, nullptr);
    FlushFileBuffers(file);
    Write(g_childDirectory + "paused", "");
    Sleep(INFINITE);
    return -1;
}

[[noreturn]] void RunChild(const char *directory)
{
    g_childDirectory = directory;
    UseCache(directory);
    if (CACHE_Init() != 1)
        ExitProcess(2);
    CacheEntry *entry = CACHE_NewEntry("http://h/body", ATOM_Get("text/html"), 100);
    Stream *sink = new Stream{&kSinkClass};
    Stream *writer = entry ? CACHE_NewCacheWriter(sink, entry, "http://h/body") : nullptr;
    if (!writer)
        ExitProcess(3);
    STREAM_PutBlock(writer, "0123456789", 10);
    // Another page whole, so that the index to write differs from the old.
    CacheEntry *whole = CACHE_NewEntry("http://h/whole", ATOM_Get("text/html"), 2);
    if (!whole || !Write(whole->path, "ok") || CACHE_CommitEntry(whole, "http://h/whole") != 1)
        ExitProcess(4);
    CACHE_SetIndexWriteSeam(PausingWrite);
    CACHE_Shutdown();
    ExitProcess(5);
}

// In the child only, before any test (and after every static is made).
class ChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (const char *directory = std::getenv(kChildVariable))
            RunChild(directory);
    }
};
::testing::Environment *const g_child = ::testing::AddGlobalTestEnvironment(new ChildEnvironment);

class CacheFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
        directory_ = std::string(temp) + "evantor-cachefiles-" + std::to_string(GetCurrentProcessId())
                     + "\\";
        RemoveTree(directory_);
        ASSERT_TRUE(CreateDirectoryA(directory_.c_str(), nullptr));
        ASSERT_TRUE(Write(directory_ + "kzt1.TMP", "abc"));
        ASSERT_TRUE(Write(directory_ + "MAIN.NDX", kOldIndex));
        UseCache(directory_);
    }
    void TearDown() override
    {
        CACHE_SetIndexWriteSeam(nullptr);
        CACHE_Shutdown();
        CACHE_SetFs(nullptr);
        NET_SetHost(nullptr);
        RemoveTree(directory_);
    }
    std::string directory_;
};

int FailingWrite(HANDLE, const char *, size_t)
{
    return -1;  // as a full disk answers
}

TEST_F(CacheFilesTest, IndexThatCannotBeWrittenLeavesTheOldOneAndEveryFile)
{
    ASSERT_EQ(1, CACHE_Init());
    ASSERT_NE(nullptr, CACHE_Find("http://h/old", nullptr, nullptr, nullptr));
    CACHE_RemoveUrl("http://h/old");  // the new index would name nothing
    ASSERT_TRUE(Write(directory_ + "kzt2.TMP", "orphan"));
    CACHE_SetIndexWriteSeam(FailingWrite);
    CACHE_Shutdown();
    EXPECT_EQ(kOldIndex, ReadAll(directory_ + "MAIN.NDX"));
    EXPECT_TRUE(Exists(directory_ + "kzt2.TMP")) << "swept without an index";
    EXPECT_EQ(1u, KztFiles(directory_).size());  // the new index's own file is gone too
}

TEST_F(CacheFilesTest, KilledWhileWritingTheIndexOrABodyLosesNothing)
{
    char self[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameA(nullptr, self, sizeof self));
    ASSERT_TRUE(SetEnvironmentVariableA(kChildVariable, directory_.c_str()));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    std::string command = std::string("\"") + self + "\"";
    const BOOL started = CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &child);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    ASSERT_TRUE(started);
    bool paused = false;
    for (int i = 0; i < 400 && !paused; ++i) {
        paused = Exists(directory_ + "paused");
        if (!paused && WaitForSingleObject(child.hProcess, 50) == WAIT_OBJECT_0)
            break;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, 10000);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    ASSERT_TRUE(paused) << "the child did not reach the index write; exit code " << code;
    DeleteFileA((directory_ + "paused").c_str());

    EXPECT_EQ(kOldIndex, ReadAll(directory_ + "MAIN.NDX"));
    // The old file, the half body, the whole one and the half-written index.
    EXPECT_EQ(4u, KztFiles(directory_).size());
    // The next run knows only the old entry and sweeps the rest at exit.
    ASSERT_EQ(1, CACHE_Init());
    EXPECT_EQ(1u, CACHE_EntryCount());
    EXPECT_EQ(nullptr, CACHE_Find("http://h/body", nullptr, nullptr, nullptr));
    CACHE_Shutdown();
    EXPECT_EQ("F\thttp://h/old\t3\t1\t2\t3\ttext/html\t" + directory_ + "kzt1.TMP\t4\t0\n",
              ReadAll(directory_ + "MAIN.NDX"));
    const std::vector<std::string> left = KztFiles(directory_);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ("kzt1.TMP", left[0]);
}

}  // namespace
