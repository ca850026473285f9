// The FileWriter stream of downloads: the body lands in the named file
// byte for byte, and a failed or stopped transfer leaves no file behind.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/modal.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "net/filewriter.h"
#include "net/mime.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

// The lines the error hook was given, in order. The vector stands outside the fixture because the
// hook is a lambda without captures, which can reach only names of a wider scope like this one;
// SetUp empties it for the next test.
std::vector<std::string> g_lines;

std::string TempFile(const char *name)
{
    char dir[MAX_PATH];
    // GetTempPathA ends the folder with a backslash, so the name is appended as it stands.
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + name;
}

bool Exists(const std::string &path)
{
    // A folder has attributes too, so a directory at the path also counts as existing.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads in binary mode, so line ends compare as they lie on disk. A file that cannot be opened
// gives the same empty string as an empty one; Exists tells the two apart.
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
        // Raw is the starting point, so that bodies reach the file unconverted. A test that wants
        // line ends converted has to overwrite the flags, as the text test does.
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
        // The Request is given a pointer into path, not a string of its own. path is declared
        // before the stream, so the name still stands when the stream ends and may have to delete
        // the file.
        request_->saveAsName = path.c_str();
        Stream *stream = FMT_SaveToDisk(nullptr, request_, nullptr, 0, 0, nullptr);
        ASSERT_NE(nullptr, stream);
        // The first byte goes in alone and the other 70010 as a block, so that both ways of
        // writing feed one file and their order is checked with it.
        EXPECT_EQ(1, STREAM_PutCharacter(stream, body[0]));
        EXPECT_EQ(1, STREAM_PutBlock(stream, body.data() + 1, static_cast<int>(body.size() - 1)));
        if (stop) {
            STREAM_Abort(stream, FMT_ABORT_BY_USER);
            EXPECT_FALSE(Exists(path)) << "a stopped download left its part";
            // The message part is evaluated only when the expectation fails, so g_lines[0] is not
            // read from an empty vector.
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
    // Without a name the writer asks in its start step: nothing is made yet.
    request_->saveAsName = nullptr;
    Stream *asking = FMT_SaveToDisk(nullptr, request_, nullptr, 0, 0, nullptr);
    ASSERT_NE(nullptr, asking);
    // A start step on the stream is the sign that the name is still to be asked for. Ending the
    // stream before that step has run must report nothing.
    EXPECT_NE(nullptr, asking->streamClass->startStep);
    STREAM_Abort(asking, FMT_ABORT_BY_USER);
    EXPECT_TRUE(g_lines.empty());

    const std::string folder = TempFile("evantor-filewriter-folder");
    // A directory standing at the save name lets the open itself fail, after the name has passed
    // the device check. A directory left from an earlier run serves as well, so the result is not
    // looked at.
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
        // The whole line is compared, so for the name NUL it must read: Unable to save 'NUL'.  The
        // name is that of a device, not of a file. The path appears as it was given, and the
        // reason follows two blanks.
        EXPECT_EQ("Unable to save '" + c.path + "'.  " + c.says, g_lines[0]);
    }
    RemoveDirectoryA(folder.c_str());
}

// A text body reaches the writer with a single CR per line end (NetToText):
// the file has CR LF, also for an LF or a CR LF split between puts; a raw
// body is written as it came.
TEST_F(FileWriterTest, TextBodiesGetCrLfLineEnds)
{
    const std::string path = TempFile("evantor-filewriter-text.txt");
    struct Case {
        bool raw;
        const char *type;
        std::vector<std::string> puts;
        std::string file;
    };
    const Case cases[] = {
        {false, "text/plain", {"a\rb\r", "\rc"}, "a\r\nb\r\n\r\nc"},
        {false, "text/plain", {"a\r", "\nb\n"}, "a\r\nb\r\n"},
        {false, "application/x-text", {"x\ry"}, "x\r\ny"},  // by its encoding
        {true, "text/plain", {"a\rb\n"}, "a\rb\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        DeleteFileA(path.c_str());
        // Assigning the flags, instead of adding to them, also drops the raw flag that SetUp put
        // there.
        request_->flags = c.raw ? REQ_FLAG_RAW : 0;
        // The two text rules are kept apart: text/plain comes with the encoding "binary", so its
        // conversion must follow from the type, while application/x-text comes with "7bit", so
        // there it must follow from the encoding.
        request_->encoding = ATOM_Get(std::string(c.type) == "application/x-text" ? "7bit" : "binary");
        request_->saveAsName = path.c_str();
        Stream *stream = FMT_SaveToDisk(nullptr, request_, nullptr, ATOM_Get(c.type), 0, nullptr);
        ASSERT_NE(nullptr, stream);
        for (const std::string &put : c.puts)
            EXPECT_EQ(1, STREAM_PutBlock(stream, put.data(), static_cast<int>(put.size())));
        STREAM_Free(stream);
        EXPECT_EQ(c.file, Contents(path));
    }
    DeleteFileA(path.c_str());
}

// A write that fails (the disk full) ends the body as failed: 20074 with the
// path, the partial file deleted, the Request marked.
TEST_F(FileWriterTest, AFailedWriteReportsAndDeletesThePart)
{
    const std::string path = TempFile("evantor-filewriter-full.bin");
    request_->saveAsName = path.c_str();
    // With a limit of 5000 the first block of 4096 bytes fits and the second, which would make
    // 8192, does not. The failure thus comes when a part of the file is already on disk.
    FMT_SetWriteLimit(5000);
    Stream *stream = FMT_SaveToDisk(nullptr, request_, nullptr, 0, 0, nullptr);
    ASSERT_NE(nullptr, stream);
    const std::string block(4096, 'x');
    EXPECT_EQ(1, STREAM_PutBlock(stream, block.data(), 4096));
    EXPECT_EQ(0, STREAM_PutBlock(stream, block.data(), 4096));
    EXPECT_EQ(0, STREAM_PutBlock(stream, block.data(), 4096)) << "it took more after failing";
    // The stream is ended in the normal way on purpose: after a failed write even STREAM_Free must
    // not leave the part behind as if it were whole.
    STREAM_Free(stream);
    // The limit is lifted before the checks, because a failing ASSERT below would leave the
    // function and later tests would inherit it.
    FMT_SetWriteLimit(-1);
    EXPECT_FALSE(Exists(path)) << "the partial file stayed";
    EXPECT_NE(0u, request_->flags & REQ_FLAG_FAILED);
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ("Unable to save '" + path + "'.  Disk may be full.", g_lines[0]);
    DeleteFileA(path.c_str());
}

// The presenters' writer: the body lands in the save-as name and the
// completion learns of it (whole, stopped or failed, with the part
// deleted); a local file is handed on without a copy.
TEST_F(FileWriterTest, NotifyWriterTellsItsCompletion)
{
    // The starting values are ones no completion gives: zero calls, and -1 where the tests expect
    // 0 or 1. A completion that was not called can therefore not pass for a good one.
    struct Told {
        int calls = 0;
        int failed = -1;
        std::string url;
    };
    static Told told;
    auto completion = [](void *data, const char *url, int failed) {
        auto *t = static_cast<Told *>(data);
        ++t->calls;
        t->failed = failed;
        t->url = url ? url : "";
    };
    const std::string path = TempFile("evantor-notify-test.gif");
    const std::string block(3000, 'g');
    enum { kWhole, kStopped, kFull, kLocal };
    for (int how : {kWhole, kStopped, kFull, kLocal}) {
        SCOPED_TRACE(how);
        told = Told{};
        DeleteFileA(path.c_str());
        // localPath is a string of its own, made with STR_Dup in the local case, so it is released
        // here before the next case sets or clears it.
        MEM_Free(request_->localPath);
        request_->localPath = nullptr;
        if (how == kLocal) {
            FILE *file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(nullptr, file);
            std::fputs("local", file);
            std::fclose(file);
            request_->localPath = STR_Dup(path.c_str());
            request_->saveAsName = nullptr;
        } else {
            request_->saveAsName = path.c_str();
        }
        // The body is two blocks of 3000 bytes. Under a limit of 4000 the first fits and the
        // second, at 6000, fails; the other cases run without a limit.
        FMT_SetWriteLimit(how == kFull ? 4000 : -1);
        Stream *stream =
            FMT_NewFileWriterNotify(nullptr, request_, &told, ATOM_Get("image/gif"), completion);
        ASSERT_NE(nullptr, stream);
        // The results of the puts are not checked, since the second is expected to fail in one of
        // the cases. The verdict comes from the completion and from the file.
        STREAM_PutBlock(stream, block.data(), static_cast<int>(block.size()));
        STREAM_PutBlock(stream, block.data(), static_cast<int>(block.size()));
        if (how == kStopped)
            STREAM_Abort(stream, FMT_ABORT_BY_USER);
        else
            STREAM_Free(stream);
        FMT_SetWriteLimit(-1);
        EXPECT_EQ(1, told.calls);
        EXPECT_EQ(how == kWhole || how == kLocal ? 0 : 1, told.failed);
        if (how == kWhole)
            EXPECT_EQ(block + block, Contents(path));
        else if (how == kLocal)
            EXPECT_EQ("local", Contents(path)) << "the local file was written over";
        else
            EXPECT_FALSE(Exists(path)) << "the part stayed";
    }
    // The pointer is cleared along with the release, so that REQ_Free in TearDown cannot meet a
    // freed string.
    MEM_Free(request_->localPath);
    request_->localPath = nullptr;
    DeleteFileA(path.c_str());
    // No name: no stream, and 20074.
    g_lines.clear();
    request_->saveAsName = nullptr;
    EXPECT_EQ(nullptr, FMT_NewFileWriterNotify(nullptr, request_, &told, 0, completion));
    EXPECT_EQ(1u, g_lines.size());
}

// ---- The question ----------------------------------------------------------------

std::vector<ModalDialogRequest *> g_posted;
// The user's part in the question: the tests set g_choice and g_chosen beforehand, the
// askUnhandled hook copies them into the question, and g_suggested keeps the name that was
// offered.
int g_choice;
std::string g_chosen;
std::string g_suggested;

struct StartRun {
    Stream *stream;
    Request *request;
    int result;
    int pushed;
};

// A thread function that runs a stream's start step as a load would. State 0 calls the step with a
// record of its own and returns 1, so the next entry, once the step has ended, takes the other
// path and finishes. The StartRun lies on the test's stack, hence the cleared argument.
int RunStart(BrowserWindow *, int state, void **argument)
{
    auto *run = static_cast<StartRun *>(*argument);
    if (state == 0) {
        auto *record = static_cast<StartStepRecord *>(MEM_Alloc(sizeof(StartStepRecord)));
        record->stream = run->stream;
        record->request = run->request;
        record->result = &run->result;
        // 99 stands for "not ended yet"; the viewer test polls for it to change.
        run->result = 99;
        THR_Call(run->stream->streamClass->startStep, record);
        return 1;
    }
    *argument = nullptr;  // the test's record
    return THR_FINISHED;
}

class FileWriterQuestionTest : public FileWriterTest {
protected:
    void SetUp() override
    {
        FileWriterTest::SetUp();
        THR_Init();
        g_posted.clear();
        ModalHooks modal = {};
        modal.postDialog = [](ModalDialogRequest *request) {
            g_posted.push_back(request);
            return 1;
        };
        LOCK_SetHooks(&modal);
        LOCK_Init(LOCK_Program());
        FileWriterHooks hooks = {};
        hooks.askUnhandled = [](BrowserWindow *, FileWriterQuestion *question) {
            // The suggestion has to be read first, because the chosen name is then written into
            // the same buffer.
            g_suggested = question->fileName;
            question->choice = g_choice;
            STR_CopyN(question->fileName, g_chosen.c_str(), sizeof question->fileName - 1);
        };
        FMT_SetWriterHooks(&hooks);
        ASSERT_NE(nullptr, MIME_InitTypes());
        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, window_);
    }
    void TearDown() override
    {
        // The threads belong to the window, so they are ended before its record is freed. The
        // hooks go after that, and the base fixture frees the Request last.
        THR_KillOwner(window_);
        WIN_FreeRecord(window_);
        THR_Init();
        LOCK_SetHooks(nullptr);
        LOCK_Init(LOCK_Program());
        FMT_SetWriterHooks(nullptr);
        MIME_FreeTypes();
        FileWriterTest::TearDown();
    }
    // Runs the start step of a writer for a body from the URL until it ends,
    // answering the question as the user would.
    int Start(Stream *stream)
    {
        StartRun run = {stream, request_, 0, 0};
        EXPECT_NE(nullptr, THR_Create(RunStart, &run, window_));
        // Gives the scheduler turns until it has nothing to run, which is the point where the step
        // waits for its answer. The bound of 100 turns keeps a step that never rests from hanging
        // the test.
        for (int i = 0; i < 100 && THR_RunOnce(); ++i) {
        }
        // EXPECT and not ASSERT, since ASSERT may only stand in functions that return void.
        EXPECT_EQ(1u, g_posted.size()) << "no question was put";
        if (!g_posted.empty()) {
            EXPECT_EQ(1, LOCK_RunPostedDialog(g_posted.back()));
        }
        for (int i = 0; i < 100 && THR_RunOnce(); ++i) {
        }
        return run.result;
    }
    LoadTarget target_ = {};
    BrowserWindow *window_ = nullptr;
};

TEST_F(FileWriterQuestionTest, SaveWritesTheChosenFileAndCancelDeclinesQuietly)
{
    const std::string path = TempFile("evantor-filewriter-asked.bin");
    DeleteFileA(path.c_str());
    char url[] = "http://h/dir/verylongname.bin";
    target_.currentUrl = url;
    request_->target = &target_;
    request_->saveAsName = nullptr;
    for (const int choice : {FILEWRITER_CHOICE_SAVE, FILEWRITER_CHOICE_CANCEL}) {
        SCOPED_TRACE(choice);
        g_posted.clear();
        g_lines.clear();
        // Resetting the flags for each choice keeps a declined mark of one pass from showing up in
        // the next.
        request_->flags = REQ_FLAG_RAW;
        g_choice = choice;
        g_chosen = path;
        Stream *stream = FMT_SaveToDisk(window_, request_, nullptr,
                                        ATOM_Get("application/x-unknown"), 0, nullptr);
        ASSERT_NE(nullptr, stream);
        const int result = Start(stream);
        // The suggestion is cut to a name of eight characters and a suffix: "verylongname.bin" has
        // twelve before the dot, of which "verylong" stays.
        EXPECT_EQ("verylong.bin", g_suggested);
        if (choice == FILEWRITER_CHOICE_SAVE) {
            ASSERT_EQ(1, result);
            EXPECT_EQ(1, STREAM_PutBlock(stream, "body\r\n", 6));
            STREAM_Free(stream);
            EXPECT_EQ("body\r\n", Contents(path));
            EXPECT_EQ(0u, request_->flags & REQ_FLAG_DECLINED);
        } else {
            EXPECT_LT(result, 0);
            STREAM_Abort(stream, 0);
            EXPECT_NE(0u, request_->flags & REQ_FLAG_DECLINED) << "no flag 8";
        }
        EXPECT_TRUE(g_lines.empty()) << g_lines[0];
        EXPECT_EQ(0, window_->statusDepth);
    }
    DeleteFileA(path.c_str());
}

int g_runningAsked;
int g_registerAsked;

// A viewer program that was started but never comes up: the load waits for
// it no longer than the bound, then ends failed without asking anybody to
// register, and its thread is gone.
TEST_F(FileWriterQuestionTest, AViewerThatNeverComesUpEndsTheLoadInTime)
{
    // Starts from the hooks SetUp installed, so that askUnhandled stays in place and a question,
    // if one were put, would be seen.
    FileWriterHooks hooks = *FMT_GetWriterHooks();
    // Counts the look and answers 0, so the viewer seems absent however often it is asked for.
    hooks.isServerRunning = [](const char *) { return ++g_runningAsked, 0; };
    hooks.registerNow = [](BrowserWindow *, const char *) { return ++g_registerAsked, 1; };
    FMT_SetWriterHooks(&hooks);
    g_runningAsked = g_registerAsked = 0;
    FileType *record = MIME_RegisterType("application/x-evview", nullptr, nullptr, nullptr,
                                         nullptr, nullptr, "VTNEVER");
    ASSERT_NE(nullptr, record);
    STR_CopyN(record->activeService, "VTNEVER", sizeof record->activeService - 1);
    char url[] = "http://h/dir/doc.evv";
    target_.currentUrl = url;
    request_->target = &target_;
    constexpr DWORD kBound = 400;
    FMT_SetViewerStartBound(kBound);
    Stream *stream = FMT_SaveDeferred(window_, request_, nullptr,
                                      ATOM_Get("application/x-evview"), 0, nullptr);
    ASSERT_NE(nullptr, stream);
    StartRun run = {stream, request_, 99, 0};
    ASSERT_NE(nullptr, THR_Create(RunStart, &run, window_));
    // The clock is read before the thread gets its first turn, so the time measured covers the
    // whole wait. The loop gives up at 25 times the bound, 10 seconds, and the unsigned difference
    // stays right when the tick count wraps.
    const DWORD begun = GetTickCount();
    // A wait that never gives up fails here rather than hanging.
    while (run.result == 99 && GetTickCount() - begun < 25 * kBound) {
        THR_RunOnce();
        Sleep(5);
    }
    const DWORD waited = GetTickCount() - begun;
    // The result is set before the thread has wound up, so it gets further turns here; the check
    // for remaining threads depends on them.
    for (int i = 0; i < 100 && THR_RunOnce(); ++i) {
    }
    FMT_SetViewerStartBound(0);
    EXPECT_EQ(-1, run.result) << "still waiting after " << waited << " ms";
    EXPECT_GE(waited, kBound) << "gave up before the viewer's time";
    EXPECT_GT(g_runningAsked, 1) << "the viewer was looked for only once";
    EXPECT_EQ(0, g_registerAsked);
    EXPECT_TRUE(g_posted.empty()) << "a question was put";
    EXPECT_EQ(0, THR_OwnerHasThreads(window_)) << "the load's thread is still there";
    STREAM_Abort(stream, 0);
    EXPECT_EQ(0, window_->statusDepth);
}

TEST(FileWriter, DeviceNamesAreKnownWhateverTheirFolderCaseOrSuffix)
{
    struct Case {
        const char *path;
        int device;
    };
    // What counts is the last part of the path, up to its dot and without trailing blanks: "aux
    // .txt" is a device, while "c:\con\page.htm" is not. That part must match as a whole, so
    // "console.htm" and "icon" pass, and COM needs exactly one digit from 1 up, so COM0 and COM10
    // are no devices.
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
