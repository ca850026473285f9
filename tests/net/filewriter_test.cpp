// The FileWriter stream of downloads: the body lands in the named file
// byte for byte, and a failed or stopped transfer leaves no file behind.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/str.h"
#include "net/filewriter.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

std::vector<std::string> g_lines;

std::string TempFile(const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + name;
}

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Contents(const std::string &path)
{
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // (Not ERR_Init: it would route the scheduler's reports to the
        // error boxes for every later test.)
        ErrorHooks errors = {};
        errors.showLine = [](BrowserWindow *, const char *line) { g_lines.push_back(line); };
        ERR_SetHooks(&errors);
        g_lines.clear();
        request_ = REQ_New();
        ASSERT_NE(nullptr, request_);
        request_->flags |= REQ_FLAG_RAW;
    }
    void TearDown() override
    {
        REQ_Free(request_);
        ERR_SetHooks(nullptr);
    }
    Request *request_ = nullptr;
};

TEST_F(FileWriterTest, EndedBodyIsTheFileAndAStoppedOneLeavesNone)
{
    // Bytes a text-mode file would change: CR LF, lone LF, NUL, 0x1A.
    const std::string body = std::string("GIF89a\r\n\n\0\x1a", 11) + std::string(70000, '\xff');
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "ended");
        const std::string path = TempFile("evantor-filewriter-test.bin");
        DeleteFileA(path.c_str());
        request_->saveAsName = path.c_str();
        Stream *stream = FMT_SaveToDisk(nullptr, request_, nullptr, 0, 0, nullptr);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(1, STREAM_PutCharacter(stream, body[0]));
        EXPECT_EQ(1, STREAM_PutBlock(stream, body.data() + 1, static_cast<int>(body.size() - 1)));
        if (stop) {
            STREAM_Abort(stream, FMT_ABORT_BY_USER);
            EXPECT_FALSE(Exists(path)) << "a stopped download left its part";
            EXPECT_TRUE(g_lines.empty()) << g_lines[0];
        } else {
            STREAM_Free(stream);
            EXPECT_TRUE(Contents(path) == body) << Contents(path).size() << " bytes";
        }
        DeleteFileA(path.c_str());
    }
}

// A file that cannot be made gives no stream, and the report says what
// stood in the way; a device's name is never opened.
TEST_F(FileWriterTest, NoNameOrNoFolderGivesNoStream)
{
    request_->saveAsName = nullptr;
    EXPECT_EQ(nullptr, FMT_SaveToDisk(nullptr, request_, nullptr, 0, 0, nullptr));
    EXPECT_TRUE(g_lines.empty());

    const std::string folder = TempFile("evantor-filewriter-folder");
    CreateDirectoryA(folder.c_str(), nullptr);
    struct Case {
        std::string path;
        const char *says;
    };
    const Case cases[] = {
        {TempFile("no-such-folder-here\\file.bin"), "The folder does not exist."},
        {TempFile("con"), "The name is that of a device, not of a file."},
        {TempFile("LPT1.txt"), "The name is that of a device, not of a file."},
        {"NUL", "The name is that of a device, not of a file."},
        {folder, "Access to the file was denied."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        g_lines.clear();
        request_->saveAsName = c.path.c_str();
        EXPECT_EQ(nullptr, FMT_SaveToDisk(nullptr, request_, nullptr, 0, 0, nullptr));
        ASSERT_EQ(1u, g_lines.size());
        EXPECT_EQ("Unable to save '" + c.path + "'.  " + c.says, g_lines[0]);
    }
    RemoveDirectoryA(folder.c_str());
}

TEST(FileWriter, DeviceNamesAreKnownWhateverTheirFolderCaseOrSuffix)
{
    struct Case {
        const char *path;
        int device;
    };
    const Case cases[] = {
        {"CON", 1},           {"c:\\dir\\con", 1},     {"c:\\dir\\Prn.htm", 1},
        {"aux .txt", 1},      {"z:/tmp/nul", 1},        {"COM1", 1},
        {"lpt9.gif", 1},      {"c:NUL", 1},             {"COM0", 0},
        {"COM10", 0},         {"console.htm", 0},       {"c:\\con\\page.htm", 0},
        {"icon", 0},          {"", 0},                  {"LPT", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.device, FMT_IsDeviceName(c.path)) << c.path;
    EXPECT_EQ(0, FMT_IsDeviceName(nullptr));
}

}  // namespace
#endif  // _WIN32
