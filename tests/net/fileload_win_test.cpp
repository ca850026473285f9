// The "file" protocol's load steps on real files in a temporary directory.
#include "net/fileload.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/stream.h"
#include "tests/net/net_win_helpers.h"

namespace {

// Gives "(none)" for an atom without a name, so that a failed comparison prints text instead of
// reading through a null pointer.
std::string AtomText(int atom)
{
    const char *name = ATOM_Name(atom);
    return name ? name : "(none)";
}

// ---- What the engine reported ----------------------------------------------------------

struct Reports {
    std::vector<std::string> errors;  // "id text"
    std::vector<long> positions;
    std::vector<long> ranges;
};
// The host's callbacks are plain functions without a pointer to the test, so what they are told is
// gathered in a global that SetUp empties.
Reports g_reports;

void ReportError(BrowserWindow *, int id, const char *text1, const char *)
{
    g_reports.errors.push_back(std::to_string(id) + (text1 ? std::string(" ") + text1 : ""));
}

void SetRange(BrowserWindow *, long units)
{
    g_reports.ranges.push_back(units);
}

void SetPosition(BrowserWindow *, long position)
{
    g_reports.positions.push_back(position);
}

// ---- The stream the body goes to ---------------------------------------------------------

struct Recorder {
    Stream stream;
    // The recorder has a class of its own, not a shared constant, so that one test can add a start
    // step and the next SetUp takes it away again.
    StreamClass streamClass;
    std::string bytes;
    std::string type;
    int converted = 0;
    int puts = 0;
    // A stream ends either freed or aborted. The tests check both this count and the list of abort
    // codes, to catch a stream that is ended twice or not at all.
    int freed = 0;
    std::vector<int> aborts;
    bool refuse = false;
    // What RecStartStep answers: 1 lets the body through, 0 ends the load without a body, and a
    // negative number becomes the load's outcome.
    int startAnswer = 1;
};
Recorder g_rec;

// The string and character puts end here as well, so puts counts all three kinds. A refused put is
// neither counted nor stored.
int RecPutBlock(Stream *, const char *bytes, int length)
{
    if (g_rec.refuse)
        return 0;
    ++g_rec.puts;
    g_rec.bytes.append(bytes, static_cast<size_t>(length));
    return 1;
}

int RecPutString(Stream *s, const char *text)
{
    return RecPutBlock(s, text, static_cast<int>(std::strlen(text)));
}

int RecPutCharacter(Stream *s, int c)
{
    const char byte = static_cast<char>(c);
    return RecPutBlock(s, &byte, 1);
}

// Only counts. The stream is part of a global and not on the heap, so it can still be examined
// after the load has let go of it.
void RecFree(Stream *)
{
    ++g_rec.freed;
}

void RecAbort(Stream *, int code)
{
    g_rec.aborts.push_back(code);
}

int RecStartStep(BrowserWindow *, int, void **argument)
{
    // The argument is the address of a pointer to the record, as for every thread step, hence the
    // extra dereference. The answer goes back through record->result; the step's return value only
    // says that the thread is done.
    auto *record = static_cast<StartStepRecord *>(*argument);
    EXPECT_EQ(record->stream, &g_rec.stream);
    *record->result = g_rec.startAnswer;
    return THR_FINISHED;
}

// Hands out the same global stream for every load, so bytes and counts add up over several loads
// unless a test clears them.
Stream *RecConverter(BrowserWindow *, Request *, void *, int inputType, int, Stream *)
{
    ++g_rec.converted;
    g_rec.type = ATOM_Name(inputType) ? ATOM_Name(inputType) : "";
    return &g_rec.stream;
}

// ---- Files -----------------------------------------------------------------------------------

std::string g_dir;  // the temporary directory, with a trailing '\'

// Returns nothing because ASSERT_NE leaves the function with a plain return. Binary mode keeps the
// line ends exactly as the test gave them.
void PutFile(const std::string &name, const std::string &bytes)
{
    FILE *f = std::fopen((g_dir + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

std::string UrlOf(const std::string &path)
{
    std::string url = "file:///";
    for (char c : path) {
        if (c == '\\')
            url += '/';
        else if (c == ':')
            url += '|';
        else if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}

// Each test drives a real load through the scheduler: Start makes the thread, Finish gives it
// turns until it ends, and Load does both and returns the outcome. Request and target live as long
// as the test, so later loads in it meet the state that earlier ones left.
class FileLoad : public ::testing::Test {
protected:
    BrowserWindow window{};
    Request *request = nullptr;
    LoadTarget *target = nullptr;
    Thread *thread = nullptr;
    // The load writes here through LoadArgs, so the fixture has to outlive the thread.
    int outcome = 0;

    static void SetUpTestSuite()
    {
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
        // The process id keeps runs at the same time apart. The blanks in the name make every file
        // URL built from it carry %20, so decoding is exercised by each load of such a file.
        g_dir = std::string(temp) + "evantor file " + std::to_string(GetCurrentProcessId()) + "\\";
        RemoveTree(g_dir);
        ASSERT_TRUE(CreateDirectoryA(g_dir.c_str(), nullptr));
    }

    static void TearDownTestSuite() { RemoveTree(g_dir); }

    void SetUp() override
    {
        g_reports = Reports{};
        g_rec = Recorder{};
        g_rec.streamClass = {"Recorder", "Reading %s", "Reading (%s) %s", nullptr, RecFree,
                             RecAbort,   RecPutCharacter, RecPutString, RecPutBlock};
        // Has to follow the assignment of a new Recorder, which clears this pointer. It points
        // into g_rec itself.
        g_rec.stream.streamClass = &g_rec.streamClass;
        NetHost host = {};
        host.reportError = ReportError;
        host.setProgressRange = SetRange;
        host.setProgressPosition = SetPosition;
        NET_SetHost(&host);
        THR_Init();
        FILE_InstallProtocol();
        request = REQ_New();
        ASSERT_NE(request, nullptr);
        // The single conversion takes any type to RecConverter, so a test sees the type the loader
        // chose without a real converter in between.
        ASSERT_EQ(FMT_AddConversion(request->conversions, "*/*", "www/present", RecConverter, 1.0f),
                  0);
    }

    void TearDown() override
    {
        // The scheduler starts over before the request and target are freed, since a load left
        // behind by a failed assertion would still refer to them.
        THR_Init();
        REQ_Free(request);
        REQ_FreeLoadTarget(target);
        FILE_SetCacheLookup(nullptr);
        NET_SetHost(nullptr);
    }

    // Starts the load of the URL through the protocol dispatch.
    void Start(const std::string &url, ThreadStep step = PROTO_StartLoad)
    {
        // The first load creates the target and ties it to the request; later ones give the same
        // target a new URL. The target is freed once, in TearDown.
        if (!target) {
            target = REQ_NewLoadTarget(url.c_str());
            ASSERT_NE(target, nullptr);
            request->target = target;
        } else {
            ASSERT_EQ(REQ_RetargetLoadTarget(target, url.c_str()), 0);
        }
        // The arguments are allocated, not local, because the load runs after Start has returned.
        // The fixture does not free them: they pass to the load.
        auto *args = static_cast<LoadArgs *>(MEM_Alloc(sizeof(LoadArgs)));
        ASSERT_NE(args, nullptr);
        args->request = request;
        args->outcome = &outcome;
        // A value that no test expects, so that a load which never reports its outcome cannot pass
        // on the one before.
        outcome = 12345;
        thread = THR_Create(step, args, &window);
        ASSERT_NE(thread, nullptr);
    }

    // Runs the started load to its end; the scheduler turns it took.
    int Finish()
    {
        int turns = 0;
        // The limit turns a load that never ends into a failed check instead of a test that hangs.
        while (THR_IsAlive(thread) && turns < 100000) {
            THR_RunOnce();
            ++turns;
        }
        EXPECT_FALSE(THR_IsAlive(thread));
        return turns;
    }

    int Load(const std::string &url)
    {
        Start(url);
        Finish();
        return outcome;
    }

    // The file can be removed: nobody holds it open any more.
    static bool Closed(const std::string &name)
    {
        std::string path = g_dir + name;
        // Windows refuses to delete a file that is open without delete sharing, which shows up a
        // handle the load forgot. The file is then made again, so the name stays usable, but its
        // content is now "again".
        if (!DeleteFileA(path.c_str()))
            return false;
        PutFile(name, "again");
        return true;
    }
};

// ---- Files ------------------------------------------------------------------------------------

TEST_F(FileLoad, FileArrivesInBlocksOneTurnEach)
{
    std::string body;
    // Two and a half blocks need three reads, the last one short. The body is letters only, so the
    // line-end conversion applied to HTML leaves it unchanged and the bytes can be compared
    // directly.
    const long size = 2 * FILE_READ_BLOCK + FILE_READ_BLOCK / 2;
    for (long i = 0; i < size; ++i)
        body += static_cast<char>('a' + i % 26);
    PutFile("page.htm", body);
    Start(UrlOf(g_dir + "page.htm"));
    const int turns = Finish();
    EXPECT_EQ(outcome, REQ_DONE);
    EXPECT_EQ(g_rec.type, "text/html");
    EXPECT_EQ(g_rec.bytes, body);
    EXPECT_GE(g_rec.puts, 3);  // the stream may take a read in smaller pieces
    EXPECT_GE(turns, 4);       // start, then one block per turn
    EXPECT_EQ(g_rec.freed, 1);
    EXPECT_TRUE(g_rec.aborts.empty());
    EXPECT_EQ(request->contentLength, size);
    EXPECT_STREQ(request->localPath, (g_dir + "page.htm").c_str());
    EXPECT_EQ(g_reports.ranges, std::vector<long>{size});
    // Positions are running totals, not sizes of single reads, and the last is the true size
    // rather than three full blocks.
    EXPECT_EQ(g_reports.positions,
              (std::vector<long>{FILE_READ_BLOCK, 2 * FILE_READ_BLOCK, size}));
    EXPECT_TRUE(Closed("page.htm"));
}

TEST_F(FileLoad, TypeAndLineEndsBySuffix)
{
    // Holds all three kinds of line end: CR LF, LF and CR.
    const std::string text = "a\r\nb\nc\rd";
    // For text types each line end becomes one CR, and the pair counts as a single end: the 8
    // bytes become 7. Other types pass unchanged, and REQ_FLAG_RAW switches the conversion off
    // even for text.
    struct Case {
        const char *name;
        uint32_t flags;
        const char *type;
        const char *bytes;
    } cases[] = {
        {"notes", 0, "text/plain", "a\rb\rc\rd"},  // no suffix: 8-bit text
        {"read.txt", 0, "text/plain", "a\rb\rc\rd"},
        {"page.HTM", 0, "text/html", "a\rb\rc\rd"},
        {"data.xyz", 0, "application/octet-stream", "a\r\nb\nc\rd"},
        {"pic.gif", 0, "image/gif", "a\r\nb\nc\rd"},
        {"raw", REQ_FLAG_RAW, "text/plain", "a\r\nb\nc\rd"},
    };
    for (const Case &c : cases) {
        PutFile(c.name, text);
        // The recorder gathers bytes over all loads of a test, so each row has to start empty.
        g_rec.bytes.clear();
        request->flags = c.flags;
        EXPECT_EQ(Load(UrlOf(g_dir + c.name)), REQ_DONE) << c.name;
        EXPECT_EQ(g_rec.type, c.type) << c.name;
        EXPECT_EQ(g_rec.bytes, c.bytes) << c.name;
        EXPECT_EQ(AtomText(request->contentType), c.type);
    }
}

TEST_F(FileLoad, NamesWithBlanksAndEscapes)
{
    PutFile("my file.txt", "spaced");
    EXPECT_EQ(Load(UrlOf(g_dir + "my file.txt")), REQ_DONE);  // %20 in the URL
    EXPECT_EQ(g_rec.bytes, "spaced");
    EXPECT_STREQ(request->localPath, (g_dir + "my file.txt").c_str());
}

TEST_F(FileLoad, EmptyFileEndsAtTheFirstRead)
{
    PutFile("empty.txt", "");
    EXPECT_EQ(Load(UrlOf(g_dir + "empty.txt")), REQ_DONE);
    // Even without a byte to send, the stream is made and then freed in the normal way, so an
    // empty file is a finished page and not a failure.
    EXPECT_EQ(g_rec.converted, 1);
    EXPECT_EQ(g_rec.puts, 0);
    EXPECT_EQ(g_rec.freed, 1);
    EXPECT_TRUE(g_rec.aborts.empty());
    EXPECT_EQ(request->contentLength, 0);
    EXPECT_TRUE(Closed("empty.txt"));
}

TEST_F(FileLoad, WindowPendingTypeIsUsedOnceWhenRegistered)
{
    PutFile("typed", "<b>x</b>");
    // A type set on the window beats the suffix for one load. That load sets it back to 0 even
    // when it cannot use it, so the choice never leaks into the next page.
    window.forcedType = ATOM_Get("text/html");
    EXPECT_EQ(Load(UrlOf(g_dir + "typed")), REQ_DONE);
    EXPECT_EQ(g_rec.type, "text/html");
    EXPECT_EQ(window.forcedType, 0);
    EXPECT_EQ(Load(UrlOf(g_dir + "typed")), REQ_DONE);
    EXPECT_EQ(g_rec.type, "text/plain");

    window.forcedType = ATOM_Get("video/x-unknown");  // not registered: the suffix decides
    EXPECT_EQ(Load(UrlOf(g_dir + "typed")), REQ_DONE);
    EXPECT_EQ(g_rec.type, "text/plain");
    EXPECT_EQ(window.forcedType, 0);
}

// ---- Failures -----------------------------------------------------------------------------------

TEST_F(FileLoad, MissingDeviceAndUncPathsAreNotFound)
{
    const std::string missing = UrlOf(g_dir + "missing.htm");
    const std::string cases[] = {
        missing,
        "file:///c|/nul",
        "file:///c|/NUL.txt",
        "file:///c|/windows/con.htm",
        "file:///c|/com1",
        "file:///lpt1",
        "file:////host/share/f.htm",
        "file:///%5C%5C.%5Cpipe%5Cx",
        "file:///c|/a%00b",
    };
    for (const std::string &url : cases) {
        // Emptied for each URL, because the check below demands exactly one report, with the URL
        // as it was asked for and not decoded.
        g_reports.errors.clear();
        EXPECT_EQ(Load(url), REQ_FILE_NOT_FOUND) << url;
        EXPECT_EQ(g_reports.errors, std::vector<std::string>{"20056 " + url}) << url;
        // Told: navigation must not report the failure a second time.
        EXPECT_TRUE(request->flags & REQ_FLAG_FAILED) << url;
        // The failure comes before any conversion, so no stream is made that would need to be
        // ended.
        EXPECT_EQ(g_rec.converted, 0) << url;
    }
}

TEST_F(FileLoad, UrlWithHostGoesToFtp)
{
    // Any host sends the load to FTP, even localhost. Only the scheme is rewritten; REQ_MOVED
    // tells the caller to load again from currentUrl, and nothing is reported as an error.
    EXPECT_EQ(Load("file://localhost/c|/x.txt"), REQ_MOVED);
    EXPECT_STREQ(target->currentUrl, "ftp://localhost/c|/x.txt");
    EXPECT_EQ(Load("file://server.org/pub/f"), REQ_MOVED);
    EXPECT_STREQ(target->currentUrl, "ftp://server.org/pub/f");
    EXPECT_TRUE(g_reports.errors.empty());
}

TEST_F(FileLoad, RefusedPutFreesTheStream)
{
    PutFile("refused.txt", "abc");
    g_rec.refuse = true;
    // The outcome is REQ_DONE although the body was refused; the failure shows only in
    // REQ_FLAG_FAILED, so a caller must look at both.
    EXPECT_EQ(Load(UrlOf(g_dir + "refused.txt")), REQ_DONE);
    EXPECT_TRUE(request->flags & REQ_FLAG_FAILED);
    // Freed, not aborted: the stream reports its own failure there.
    EXPECT_EQ(g_rec.freed, 1);
    EXPECT_TRUE(g_rec.aborts.empty());
    EXPECT_TRUE(Closed("refused.txt"));
}

TEST_F(FileLoad, StoppedMidFileAbortsAndCloses)
{
    PutFile("long.txt", std::string(5 * FILE_READ_BLOCK, 'x'));
    // Raw, so that a read is not split up by the line-end conversion and the loop below can stop
    // after exactly two of the five blocks.
    request->flags = REQ_FLAG_RAW;
    Start(UrlOf(g_dir + "long.txt"));
    for (int i = 0; i < 100 && g_rec.puts < 2; ++i)
        THR_RunOnce();
    ASSERT_EQ(g_rec.puts, 2);
    THR_Kill(thread);
    // Checked without another scheduler turn: the kill itself must run the abort step, which sets
    // the outcome, aborts the stream and closes the file.
    EXPECT_EQ(outcome, REQ_FAILED);
    EXPECT_EQ(g_rec.aborts, std::vector<int>{FMT_ABORT_BY_USER});
    // An aborted stream must not be freed as well, since the abort already ends it.
    EXPECT_EQ(g_rec.freed, 0);
    EXPECT_TRUE(Closed("long.txt"));
}

TEST_F(FileLoad, NoConversionClosesTheFile)
{
    PutFile("orphan.htm", "x");
    FMT_FreeConversionList(request->conversions);
    // An empty list takes the place of the freed one, so the lookup finds no converter and the
    // request still holds a valid list when TearDown frees it.
    request->conversions = LIST_Create();
    EXPECT_EQ(Load(UrlOf(g_dir + "orphan.htm")), REQ_NO_CONVERSION);
    EXPECT_TRUE(Closed("orphan.htm"));
}

TEST_F(FileLoad, StartStepDecides)
{
    PutFile("start.txt", "body");
    // An answer of 0 is a success without a body: the stream is freed and the outcome is REQ_DONE.
    // A negative answer is passed on unchanged, as with -7, and the stream is aborted with code 0
    // instead of freed.
    struct Case {
        int answer;
        int outcome;
        const char *bytes;
        int freed;
        std::vector<int> aborts;
    } cases[] = {
        {1, REQ_DONE, "body", 1, {}},
        {0, REQ_DONE, "", 1, {}},
        {-7, -7, "", 0, {0}},
    };
    g_rec.streamClass.startStep = RecStartStep;
    request->flags = REQ_FLAG_RAW;
    for (const Case &c : cases) {
        g_rec.startAnswer = c.answer;
        g_rec.bytes.clear();
        g_rec.freed = 0;
        g_rec.aborts.clear();
        EXPECT_EQ(Load(UrlOf(g_dir + "start.txt")), c.outcome) << c.answer;
        EXPECT_EQ(g_rec.bytes, c.bytes) << c.answer;
        EXPECT_EQ(g_rec.freed, c.freed) << c.answer;
        EXPECT_EQ(g_rec.aborts, c.aborts) << c.answer;
        // This leaves "again" in the file. The row that expects "body" therefore has to come
        // first; the rows after it read no content.
        EXPECT_TRUE(Closed("start.txt")) << c.answer;
    }
}

// ---- Directories ----------------------------------------------------------------------------------

TEST_F(FileLoad, DirectoryIsMovedThenListedInOrder)
{
    const std::string dir = g_dir + "list";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dir + "\\Sub").c_str(), nullptr));
    PutFile("list\\b.txt", "");
    PutFile("list\\A b.htm", "");
    PutFile("list\\c", "");
    PutFile("list\\a&b;c", "");

    const std::string url = UrlOf(dir);
    // The slash at the end is taken off by a move, with no conversion made, and only the second
    // load lists the directory. The relative links of the listing count on the URL without it.
    EXPECT_EQ(Load(url + "/"), REQ_MOVED);
    EXPECT_EQ(std::string(target->currentUrl), url);
    EXPECT_EQ(g_rec.converted, 0);

    EXPECT_EQ(Load(url), REQ_DONE);
    EXPECT_EQ(g_rec.type, "text/html");
    EXPECT_EQ(AtomText(request->contentType), "text/html");
    EXPECT_EQ(g_rec.freed, 1);
    // The temporary directory without its final backslash. Its last component is what the heading
    // offers to go up to, and its letters, digits and blanks need no HTML escaping.
    const std::string parent = g_dir.substr(0, g_dir.size() - 1);
    const std::string parentName = parent.substr(parent.rfind('\\') + 1);
    // The order ignores case and mixes files with directories: "A b.htm" precedes "a&b;c" because
    // a blank sorts before '&', and Sub comes last. Here a directory is listed like a file,
    // without angle brackets.
    EXPECT_EQ(g_rec.bytes,
              "<TITLE>list directory</TITLE>\n<H1>list</H1>\n"
              "<A HREF=\"list/..\">Up to " + parentName + "</A>\n"
              "<HR>\n<DIR>\n"
              "<LI><A HREF=\"" + url + "/A%20b.htm\">A b.htm</A>\n"
              "<LI><A HREF=\"" + url + "/a%26b%3Bc\">a&amp;b;c</A>\n"
              "<LI><A HREF=\"" + url + "/b.txt\">b.txt</A>\n"
              "<LI><A HREF=\"" + url + "/c\">c</A>\n"
              "<LI><A HREF=\"" + url + "/Sub\">Sub</A>\n"
              "</DIR>\n");
}

TEST_F(FileLoad, EmptyDirectoryListsNoEntries)
{
    ASSERT_TRUE(CreateDirectoryA((g_dir + "hollow").c_str(), nullptr));
    EXPECT_EQ(Load(UrlOf(g_dir + "hollow")), REQ_DONE);
    EXPECT_NE(g_rec.bytes.find("<HR>\n<DIR>\n</DIR>\n"), std::string::npos) << g_rec.bytes;
}

TEST_F(FileLoad, DriveRootIsListedWithoutHeading)
{
    // A drive root loses its slash like any other directory, and the bare "c|" is then listed as
    // the root of the drive.
    EXPECT_EQ(Load("file:///c|/"), REQ_MOVED);
    EXPECT_STREQ(target->currentUrl, "file:///c|");
    EXPECT_EQ(Load("file:///c|"), REQ_DONE);
    // Searching backwards from position 0 finds the text only at the very start, so nothing may
    // stand before the rule.
    EXPECT_EQ(g_rec.bytes.rfind("<HR>\n<DIR>\n", 0), 0u) << g_rec.bytes.substr(0, 200);
    EXPECT_EQ(g_rec.bytes.find("<TITLE>"), std::string::npos);
    // Relies on the C: drive of the machine having a folder spelt "windows" in just this way,
    // since the search is exact.
    EXPECT_NE(g_rec.bytes.find("<LI><A HREF=\"file:///c|/windows\">windows</A>\n"),
              std::string::npos)
        << g_rec.bytes;
}

// ---- The disk cache's mode ------------------------------------------------------------------------

std::string g_cachedPath;

// An empty path plays a miss: the lookup reports the error itself and returns null, and the loader
// must not report it again. On a hit it sets the type on the request and returns a copy of the
// path, which the loader then owns.
char *CacheLookup(BrowserWindow *, Request *request)
{
    if (g_cachedPath.empty()) {
        NET_ReportError(nullptr, FILE_TEXT_NOT_FOUND, "from cache");
        return nullptr;
    }
    request->contentType = ATOM_Get("text/plain");
    request->encoding = 0;
    return STR_Dup(g_cachedPath.c_str());
}

// What the disk-cache protocol does with the same steps.
int CacheLoad(BrowserWindow *window, int state, void **argument)
{
    // The state numbers must agree with those the shared steps move on to. The 1 given to
    // FILE_LoadStart selects the cache mode, in which the path comes from the lookup and not from
    // the URL.
    switch (state) {
    case 0: return FILE_LoadStart(window, argument, 1);
    case 2: return FILE_LoadAfterPump(window, argument);
    case 3: return FILE_LoadReadStep(window, argument);
    case THR_ABORT: return FILE_LoadAbort(window, argument);
    default: return THR_FINISHED;
    }
}

TEST_F(FileLoad, CacheModeReadsTheCachedCopy)
{
    PutFile("cached.bin", "cached body\n");
    Start("http://example.org/page", CacheLoad);
    Finish();
    // Without a lookup, cache mode fails like a missing file and names the URL that was asked for.
    EXPECT_EQ(outcome, REQ_FILE_NOT_FOUND);  // no disk cache installed
    EXPECT_EQ(g_reports.errors, std::vector<std::string>{"20056 http://example.org/page"});

    FILE_SetCacheLookup(CacheLookup);
    g_cachedPath = g_dir + "cached.bin";
    Start("http://example.org/page", CacheLoad);
    Finish();
    EXPECT_EQ(outcome, REQ_DONE);
    // The LF survives although the type is text/plain: unlike a file URL, a cached copy is passed
    // on without line-end conversion.
    EXPECT_EQ(g_rec.bytes, "cached body\n");
    // The type is the one the lookup put on the request; the suffix of cached.bin has no say.
    EXPECT_EQ(g_rec.type, "text/plain");
    EXPECT_STREQ(request->localPath, g_cachedPath.c_str());

    g_cachedPath.clear();
    g_reports.errors.clear();
    Start("http://example.org/gone", CacheLoad);
    Finish();
    EXPECT_EQ(outcome, REQ_FILE_NOT_FOUND);
    // Exactly one report, the lookup's own, shows that the loader added none.
    EXPECT_EQ(g_reports.errors, std::vector<std::string>{"20056 from cache"});
    EXPECT_TRUE(request->flags & REQ_FLAG_FAILED);
}

}  // namespace
