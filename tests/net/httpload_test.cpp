// The HTTP load run for real over loopback against tests/peers/httppeer.py,
// which records every request it gets and misbehaves on cue.
//
// The peer is started outside (tests/peers/httppeer-fixture.sh start DIR);
// EVANTOR_PEER_STATE names DIR, as a Unix path (read through drive Z:) or
// a Windows path.  Without it every test here fails.
#include "net/httpload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "core/modal.h"
#include "core/status.h"
#include "core/window.h"
#include "net/cache.h"
#include "net/cache_win.h"
#include "net/cachewriter.h"
#include "net/async.h"
#include "net/fileload.h"
#include "net/filewriter.h"
#include "net/httpmsg.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/url.h"
#include "net/winsock.h"
#include "tests/net/net_fakes.h"
#include "tests/net/net_win_helpers.h"

using namespace nettest;

namespace {

// Texts for the ids the HTTP load uses; an id not listed falls through to TestString. The pieces
// 20098 to 20100 and 20101 to 20103 are each joined into one message as they stand, so their
// trailing blanks are part of what the module tests compare.
const char *LoadTexts(int id)
{
    switch (id) {
    case 20000: return "Connecting to HTTP server";
    case 20003: return "Finding the address for the system '%s'";
    case 20054: return "%s%s";
    case 20061: return "The program could not find the address for '%s'.";
    case 20064: return "The server sent an unexpected response to the program.  As a result, '%s' was not loaded.";
    case 20065: return "The server considered the request for '%s' an invalid request.";
    case 20066: return "You are not allowed to access '%s'.";
    case 20067: return "The server could not find '%s'.";
    case 20068: return "The link '%s' does not go anywhere.";
    case 20069: return "There was an internal server problem.  As a result, it could not send '%s'.";
    case 20072: return "The program was unable to process a network response because of low system memory.";
    case 20098: return "The security module '%s' has indicated that this request be enveloped.  ";
    case 20099: return "However, message enveloping is not supported in this copy of %s.";
    case 20100: return "Therefore, the request has been aborted to avoid transmitting possibly sensitive information in the clear.";
    case 20101: return "The security module '%s' has indicated that de-enveloping be performed on this document.  ";
    case 20102: return "However, message unwrapping is not supported in this copy of %s.  ";
    case 20103: return "Therefore, the document will be displayed as received.";
    case 20104: return "Authentication failed.  Too many attempts.  Access denied.";
    case 20140: return "'%s' was moved too many times; the program stopped following the moves.";
    case 20141: return "The server sent a response header longer than 64 KB.";
    case 20142: return "The server moved '%s' to '%s', which the program does not follow from a web server.";
    case 20150: return "The server sent a malformed response header.  As a result, '%s' was not loaded.";
    case 20151: return "The server moved '%s' to an address too long to follow.";
    default: return TestString(id);
    }
}

// This line and the Accept lines are compared byte for byte with what the peer received, so a
// change in their order, case or spacing in the composer shows up as a failure.
const std::string kAgent = "User-Agent: Zodevozi_Vantor/2.10 Win32 Zarvo/7\r\n";
const std::string kPageAccepts =
    "Accept: */*, q=0.300\r\n"
    "Accept: audio/x-aiff\r\n"
    "Accept: audio/basic\r\n"
    "Accept: image/jpeg\r\n"
    "Accept: image/gif\r\n"
    "Accept: text/plain\r\n"
    "Accept: text/html\r\n";

// What the peer answers for /ok/NAME and /keep/NAME, after NetToText.
std::string PageText(const std::string &path)
{
    // The line ends are single CRs because the body has passed through NetToText. A raw load of
    // the same page gets LFs instead, as the test of parallel loads expects.
    return "<title>" + path + "</title>\r<p>This is " + path + ".\r";
}

// ---- The peer ---------------------------------------------------------------------------

struct PeerRequest {
    // Both numbers come from the name of the log file: a name starting "12-c3" is request 12,
    // received on connection 3. Equal connection numbers therefore mean that two requests shared a
    // socket.
    int number;
    int connection;
    std::string bytes;
};

// ---- Streams the loads deliver into -----------------------------------------------------

struct Delivery {
    int type;
    Request *request;
    Recorder recorder;
};
// A deque, because each stream writes through a pointer to the recorder in its entry and push_back
// leaves the existing entries of a deque where they are. In a vector a second delivery could move
// the first one's recorder. Clear it only when no stream is open.
std::deque<Delivery> g_deliveries;

// Stands in for the page and image presenters: it notes the type the load settled on and returns a
// stream that records the body and the way it was ended.
Stream *RecordingConverter(BrowserWindow *, Request *request, void *, int inputType, int,
                           Stream *)
{
    g_deliveries.push_back(Delivery{inputType, request, Recorder{}});
    return NewRecStream(&g_deliveries.back().recorder);
}

// Knows a single suffix. "pic.gif" gives image/gif with the encoding "binary"; for other URLs the
// result is 0 and the encoding is left as the caller had it, so the load must fall back on its own
// choice.
int FakeSuffixType(const char *url, int *encoding)
{
    std::string text = url;
    if (text.size() > 4 && text.compare(text.size() - 4, 4, ".gif") == 0) {
        *encoding = ATOM_Get("binary");
        return ATOM_Get("image/gif");
    }
    return 0;
}

// ---- Modal dialogs: posted here, run by the pump ------------------------------------------

ModalDialogRequest *g_posted;
int g_postCount;
bool g_refusePost;
std::string g_postedStatus;

// Holds the request until PumpUntil runs it, so a dialog runs outside the load that asked for it.
// The count goes up before the refusal, which lets a test tell a refused dialog from one that was
// not posted.
int PostDialog(ModalDialogRequest *request)
{
    ++g_postCount;
    if (g_refusePost)
        return 0;
    g_posted = request;
    // The text is copied at once, because the tests look at it after the load has ended.
    g_postedStatus = request->statusText ? request->statusText : "";
    return 1;
}

// ---- A stand-in security module and disk cache -----------------------------------------------

struct FakeModule {
    int listCalls = 0;
    int preprocessResult = HTTP_MODULE_OK;      // quick pass
    int preprocessDialogResult = HTTP_MODULE_OK;
    int processCalls = 0;
    int processQuick = HTTP_MODULE_OK;
    int processDialog = HTTP_MODULE_OK;
    // Shared by the preprocessing and the response hook: it counts calls made with quick 0, which
    // are the ones from a dialog.
    int quickZeroCalls = 0;
    int check200Calls = 0;
    int check200Result = HTTP_MODULE_OK;
    std::string replacementPath;                // REPLACE sends a GET of this path
    std::string connectHost;
    // Run inside the dialog pass, so that a test can end the load at that moment; the copy of the
    // context taken right after it shows what the module would still see.
    std::function<void(HttpHostContext *)> duringDialog;
    HttpHostContext contextAfterDialogHook = {};
};
// The hooks are plain functions without a data argument, so they find the running test's module
// here. SetUp sets the pointer and TearDown clears it.
FakeModule *g_module;
// An invented address, not an object. The fakes hand it out and compare it but must not read
// through it.
SpmRecord *const kModuleRecord = reinterpret_cast<SpmRecord *>(0x5150);

HeaderBlock *NewReplacement()
{
    // The caller gets the block to keep. It replaces the request whole, so it has to name the host
    // to connect to as well; none of the page's own headers are carried over.
    auto *block = static_cast<HeaderBlock *>(MEM_Alloc(sizeof(HeaderBlock)));
    HDR_SetStartLine(block, "GET", g_module->replacementPath.c_str(), "HTTP/1.0");
    HDR_SetConnectHost(block, g_module->connectHost.c_str());
    HDR_NewHeader(block, "X-Paid", "yes");
    return block;
}

int FakeListAbilities(HttpHostContext *, HeaderBlock *request)
{
    ++g_module->listCalls;
    // The mark by which a test sees in the peer's log that a request went past the module before
    // it was sent.
    HDR_NewHeader(request, "X-Ability", "fake");
    return HTTP_MODULE_OK;
}

int FakePreprocess(HttpHostContext *, HeaderBlock *, HeaderBlock **, SpmRecord **module)
{
    *module = kModuleRecord;
    return g_module->preprocessResult;
}

int FakeCallPreprocess(HttpHostContext *, SpmRecord *module, HeaderBlock *, HeaderBlock **,
                       int quick)
{
    EXPECT_EQ(kModuleRecord, module);
    // The quick pass is FakePreprocess above, so a call that arrives here must come from the
    // dialog.
    EXPECT_EQ(0, quick);
    ++g_module->quickZeroCalls;
    return g_module->preprocessDialogResult;
}

// With status 0 an X-Sealed header matches or, failing that, Content-Type, so a response that
// states its type has a module. With another status nothing but WWW-Authenticate counts. NULL
// means that no module applies, and *match is then not set.
SpmRecord *FakeFind(int status, HeaderBlock *response, HeaderNode **match)
{
    HeaderNode *header = HDR_FindHeader(response, status == 0 ? "X-Sealed" : "WWW-Authenticate");
    if (!header && status == 0)
        header = HDR_FindHeader(response, "Content-Type");
    if (!header)
        return nullptr;
    *match = header;
    return kModuleRecord;
}

// Answers from processQuick on the quick pass and from processDialog when called from the dialog.
// Setting the first to NEED_DIALOG and the second to REPLACE thus plays a module that has to ask
// the user before it sends something else.
int FakeProcess(HttpHostContext *context, SpmRecord *module, HeaderNode *challenge,
                HeaderBlock *, HeaderBlock *, HeaderBlock **replacement, int quick)
{
    EXPECT_EQ(kModuleRecord, module);
    // A missing challenge is compared as an empty string, so it fails the expectation and does not
    // crash the test.
    EXPECT_STREQ("WWW-Authenticate", challenge ? challenge->name : "");
    int result = g_module->processQuick;
    if (quick) {
        ++g_module->processCalls;
    } else {
        ++g_module->quickZeroCalls;
        result = g_module->processDialog;
        if (g_module->duringDialog) {
            g_module->duringDialog(context);
            // Taken after duringDialog, since that call may have killed the load and changed the
            // context under the module.
            g_module->contextAfterDialogHook = *context;
        }
    }
    if (result == HTTP_MODULE_REPLACE)
        *replacement = NewReplacement();
    return result;
}

int FakeCheck200(HttpHostContext *, SpmRecord *, HeaderNode *, HeaderBlock *, HeaderBlock *)
{
    ++g_module->check200Calls;
    return g_module->check200Result;
}

const char *FakeModuleName(const SpmRecord *)
{
    return "FakeSPM";
}

struct FakeCache {
    // 0 means that the cache holds no copy. Otherwise it is the date of the copy, which
    // FakeHasCurrent compares with the date the server sent.
    int64_t cachedDate = 0;
    std::vector<std::string> asked;
    int loads = 0;
    std::vector<std::string> wrapped;
    int64_t wrappedDate = 0;
    std::vector<std::string> removed;
};
FakeCache *g_cache;

int FakeHasCurrent(const char *url, int64_t lastModified)
{
    g_cache->asked.push_back(url);
    // A copy is current when the server's date is not later than its own. With equal dates it is
    // used; a copy one second older is not.
    return g_cache->cachedDate && lastModified <= g_cache->cachedDate;
}

// Reports a finished load without delivering a body, so an empty list of deliveries shows that the
// page did not come from the server.
int FakeCacheLoad(BrowserWindow *, int state, void **argument)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    if (state == 0) {
        ++g_cache->loads;
        *args->outcome = REQ_DONE;
    }
    return THR_FINISHED;
}

// Notes the URL and the date a cache writer would be made for.
Stream *FakeWrap(Stream *, const char *url, int, int32_t, int64_t lastModified, int64_t)
{
    g_cache->wrapped.push_back(url);
    g_cache->wrappedDate = lastModified;
    return nullptr;  // no writer: the stream alone
}

void FakeRemove(const char *url)
{
    g_cache->removed.push_back(url);
}

// ---- The fixture -------------------------------------------------------------------------------

class HttpLoadTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        const char *state = std::getenv("EVANTOR_PEER_STATE");
        // The run starts the peer: without it these tests fail, not skip.
        ASSERT_TRUE(state && state[0]) << "EVANTOR_PEER_STATE is not set: no HTTP peer";
        // The log directory and the port file are both found under this path, so it is converted
        // once here.
        state_ = WinePath(state);
        port_ = std::atoi(ReadAll(state_ + "\\port").c_str());
        ASSERT_GT(port_, 0) << "no port in " << state_;
        base_ = "http://127.0.0.1:" + std::to_string(port_);

        // Status texts come in by two ways, the host's setStatusText and the redraw of a window's
        // status line. Both are gathered in one list, so a test need not know which way a text
        // took.
        NetHost host = {};
        host.reportError = RecordReport;
        host.getString = LoadTexts;
        host.setStatusText = [](BrowserWindow *, const char *t) { g_statusTexts.push_back(t); };
        host.prefs = prefs_;
        NET_SetHost(&host);
        StatusHooks status = {};
        status.redrawLine = [](BrowserWindow *w) {
            if (const char *text = PROG_GetText(w))
                g_statusTexts.push_back(text);
        };
        PROG_SetHooks(&status);
        prefs_->useAsyncDns = 1;
        prefs_->connectTimeout = 20;
        // Sockets, the notice window and the wait table have to stand before the first load;
        // TearDown takes them down in the opposite order.
        ASSERT_EQ(0, NET_LoadWinsock(1));
        ASSERT_NE(nullptr, NET_CreateNoticeWindow());
        NET_InitWaitTable();
        // Keeps an address looked up in an earlier test from answering for this one.
        DNS_ClearCache();
        HTTP_InstallProtocol();
        hooks_.typeFromSuffix = FakeSuffixType;
        HTTP_SetLoadHooks(&hooks_);
        // Both presenters are replaced, so that HTML pages and GIF images end in g_deliveries
        // alike.
        FMT_SetConverter("MIME_PresentByType", RecordingConverter);
        FMT_SetConverter("GIF_New", RecordingConverter);
        g_deliveries.clear();

        LOCK_Init(LOCK_Program());
        ModalHooks modal = {};
        modal.postDialog = PostDialog;
        LOCK_SetHooks(&modal);
        g_posted = nullptr;
        g_postCount = 0;
        g_refusePost = false;
        g_postedStatus.clear();
        g_module = &module_;
        g_cache = &cache_;

        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, window_);
        // The peer runs on through the tests and its log grows. Starting from the highest number
        // logged so far makes NewRequests count what this test causes.
        for (const PeerRequest &r : PeerLog())
            seen_ = std::max(seen_, r.number);
    }

    void TearDown() override
    {
        // Threads go first, because a load that is killed still ends its stream, pops its status
        // and touches its Request. The second call takes the loads without a window, which
        // PeerOpenConnections starts.
        THR_KillOwner(window_);
        THR_KillOwner(nullptr);
        for (Request *r : requests_)
            REQ_Free(r);
        for (LoadTarget *t : targets_)
            REQ_FreeLoadTarget(t);
        WIN_FreeRecord(window_);
        // The recorders may be dropped now that no load is left to write into them.
        g_deliveries.clear();
        LOCK_SetHooks(nullptr);
        LOCK_Init(LOCK_Program());
        PROG_SetHooks(nullptr);
        HTTP_SetLoadHooks(nullptr);
        // Takes back the handler that HTTP_InstallProtocol registered in SetUp.
        PROTO_SetBuiltin("http", nullptr, nullptr);
        FMT_SetConverter("MIME_PresentByType", nullptr);
        FMT_SetConverter("GIF_New", nullptr);
        NET_InitWaitTable();
        NET_DestroyNoticeWindow();
        NET_UnloadWinsock();
        WIN_SetKeptConnectionCloser(WIN_KEPT_HTTP, nullptr);
        WIN_SetKeptConnectionCloser(WIN_KEPT_NEWS, nullptr);
        g_module = nullptr;
        g_cache = nullptr;
        NetFixture::TearDown();
    }

    // Every request the peer has logged, in order.
    std::vector<PeerRequest> PeerLog()
    {
        std::vector<PeerRequest> log;
        WIN32_FIND_DATAA found;
        std::string directory = state_ + "\\log\\";
        HANDLE search = FindFirstFileA((directory + "*.req").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return log;
        // The search gives no useful order and may meet names that do not fit the pattern: those
        // are skipped, and the rest are sorted by number below.
        do {
            PeerRequest r = {};
            if (std::sscanf(found.cFileName, "%d-c%d", &r.number, &r.connection) == 2) {
                r.bytes = ReadAll(directory + found.cFileName);
                log.push_back(r);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
        std::sort(log.begin(), log.end(),
                  [](const PeerRequest &a, const PeerRequest &b) { return a.number < b.number; });
        return log;
    }

    // The requests logged since the last call (or since the test began).
    std::vector<PeerRequest> NewRequests()
    {
        // Collects first and moves the mark afterwards. Calling it and ignoring the result is the
        // way to discard what has been logged up to now.
        std::vector<PeerRequest> fresh;
        for (const PeerRequest &r : PeerLog()) {
            if (r.number > seen_)
                fresh.push_back(r);
        }
        for (const PeerRequest &r : fresh)
            seen_ = std::max(seen_, r.number);
        return fresh;
    }

    // A Request of the built-in conversions for a URL (a path is the peer's).
    Request *NewRequest(const std::string &url, int format = 0)
    {
        std::string whole = url[0] == '/' ? base_ + url : url;
        LoadTarget *target = REQ_NewLoadTarget(whole.c_str());
        Request *request = REQ_NewWithFormat(format);
        EXPECT_NE(nullptr, target);
        EXPECT_NE(nullptr, request);
        // The fixture keeps both objects until TearDown, so a test can look at the flags, the
        // target and the header text after the load has ended.
        targets_.push_back(target);
        requests_.push_back(request);
        request->target = target;
        return request;
    }

    // Also runs the dialogs the load posts, as the main loop would.
    static bool PumpUntil(const std::function<bool()> &done, DWORD milliseconds = 10000)
    {
        // The leading :: is needed; without it the name would find this member and the function
        // would call itself.
        return ::PumpUntil(done, milliseconds, [] {
            if (ModalDialogRequest *posted = g_posted) {
                // Cleared before the dialog runs, since running it can make the load post another
                // one. Clearing it afterwards would lose that one.
                g_posted = nullptr;
                LOCK_RunPostedDialog(posted);
            }
        });
    }

    // Starts a load of the Request on the window's thread; the outcome word
    // lives in the fixture.
    Thread *StartLoad(Request *request, int *outcome, BrowserWindow *owner)
    {
        // The arguments are allocated and not kept on the stack, because the thread goes on using
        // them after this function has returned.
        auto *args = static_cast<LoadArgs *>(MEM_Alloc(sizeof(LoadArgs)));
        args->request = request;
        args->outcome = outcome;
        *outcome = 12345;
        // The outcome already holds 12345, a value that stands for no result. If it is still there
        // when the thread has ended, the load did not write one.
        Thread *thread = THR_Create(PROTO_LoadThread, args, owner);
        EXPECT_NE(nullptr, thread);
        return thread;
    }

    int Load(Request *request, DWORD milliseconds = 10000)
    {
        int outcome = 0;
        Thread *thread = StartLoad(request, &outcome, window_);
        EXPECT_TRUE(PumpUntil([thread] { return !THR_IsAlive(thread); }, milliseconds))
            << "the load did not end";
        // Needed when the wait ran out: the thread would otherwise go on and write into outcome
        // after this function had returned.
        THR_Kill(thread);
        return outcome;
    }

    // The peer's count of open connections, through a window-less load.
    int PeerOpenConnections()
    {
        // Remembers how many deliveries there were, since the answer to /stats is recorded behind
        // those of the test.
        size_t before = g_deliveries.size();
        Request *request = NewRequest("/stats");
        int outcome = 0;
        Thread *thread = StartLoad(request, &outcome, nullptr);
        PumpUntil([thread] { return !THR_IsAlive(thread); });
        // Drops the /stats request from the count, so that it does not turn up among the requests
        // a test checks.
        NewRequests();
        if (outcome != REQ_DONE || g_deliveries.size() != before + 1)
            return -1;
        // The number stands after the first five characters of the answer. -1, returned above,
        // means that the peer could not be asked.
        return std::atoi(g_deliveries.back().recorder.data.c_str() + 5);
    }

    bool Reported(int id) { return ReportCount(id) > 0; }

    std::string state_;
    int port_ = 0;
    std::string base_;
    BrowserWindow *window_ = nullptr;
    HttpLoadHooks hooks_ = {};
    FakeModule module_;
    FakeCache cache_;
    int seen_ = 0;
    std::vector<Request *> requests_;
    std::vector<LoadTarget *> targets_;
};

// ---- Requests and delivery -------------------------------------------------------------------

TEST_F(HttpLoadTest, PageRequestGoesOutAsComposedAndItsBodyIsShown)
{
    Request *request = NewRequest("/ok/page");
    request->referrer = "http://127.0.0.1/from.html";
    EXPECT_EQ(REQ_DONE, Load(request));

    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(1u, sent.size());
    // The whole request is compared, which fixes the order of the headers too: the accepted types,
    // the agent, the keep-alive and then the page it was followed from.
    EXPECT_EQ("GET /ok/page HTTP/1.0\r\n" + kPageAccepts + kAgent
                  + "Connection: Keep-Alive\r\n"
                    "Referer: http://127.0.0.1/from.html\r\n"
                    "\r\n",
              sent[0].bytes);

    ASSERT_EQ(1u, g_deliveries.size());
    const Delivery &d = g_deliveries[0];
    EXPECT_EQ(ATOM_Get("text/html"), d.type);
    EXPECT_EQ(PageText("/ok/page"), d.recorder.data);  // through NetToText
    EXPECT_EQ(1, d.recorder.frees);
    EXPECT_EQ(0, d.recorder.aborts);
    EXPECT_EQ(0u, request->flags & REQ_FLAG_FAILED);
    EXPECT_EQ(0, request->contentLength);  // cleared when the load ends
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(nullptr, window_->statusTop);  // every status pushed was popped
    EXPECT_NE(g_statusTexts.end(),
              std::find(g_statusTexts.begin(), g_statusTexts.end(), "Connecting to HTTP server"));
}

TEST_F(HttpLoadTest, PostSendsItsBodyAndKeepsTheBodyType)
{
    Request *request = NewRequest("/ok/form");
    int form = ATOM_Get("application/x-www-form-urlencoded");
    request->method = REQ_METHOD_POST;
    request->contentType = form;
    request->postData = "name=value&x=1";
    EXPECT_EQ(REQ_DONE, Load(request));

    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(1u, sent.size());
    // The length of 14 is that of "name=value&x=1" alone; the CR LF sent after the body is not
    // counted in it.
    EXPECT_EQ("POST /ok/form HTTP/1.0\r\n" + kPageAccepts + kAgent
                  + "Connection: Keep-Alive\r\n"
                    "Content-type: application/x-www-form-urlencoded\r\n"
                    "Content-length: 14\r\n"
                    "\r\n"
                    "name=value&x=1\r\n",
              sent[0].bytes);
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ(PageText("/ok/form"), g_deliveries[0].recorder.data);
    EXPECT_EQ(form, request->contentType);  // the next submission sends the same type
}

TEST_F(HttpLoadTest, HeadKeepsTheHeaderTextAfterTheStatusLine)
{
    Request *request = NewRequest("/ok/head");
    request->method = REQ_METHOD_HEAD;
    EXPECT_EQ(REQ_DONE, Load(request));
    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(1u, sent.size());
    // rfind with position 0 looks at the start of the text and nowhere else, so this asks whether
    // the request begins with the line. The same form is used further down.
    EXPECT_EQ(0u, sent[0].bytes.rfind("HEAD /ok/head HTTP/1.0\r\n", 0));
    ASSERT_NE(nullptr, request->headText);
    // The text starts after the status line and keeps the blank line that ends the header.
    EXPECT_STREQ("Content-Type: text/html\r\n\r\n", request->headText);
    EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(HttpLoadTest, ServerErrorsAreReportedOrTheServersPageShown)
{
    struct Case {
        const char *path;
        int showErrors;
        int report;          // 0: none
        const char *page;    // delivered body, NULL for none
    } cases[] = {
        {"/status/404", 0, 20067, nullptr},
        {"/status/404", 1, 0, "server page 404"},
        {"/status/500", 0, 20069, nullptr},
        {"/status/503", 1, 0, "server page 503"},
        {"/status/403", 0, 20066, nullptr},
        {"/status/400", 0, 20065, nullptr},
        {"/status/418", 0, 20064, nullptr},
        {"/status/204", 0, 20068, nullptr},
    };
    // A server error is still a load that ran to its end, so the outcome is REQ_DONE throughout.
    // Where the error is reported, the failed flag tells it; where showServerErrors is set, the
    // server's own page is delivered and nothing is reported.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.showErrors ? " shown" : " reported"));
        g_reports.clear();
        g_deliveries.clear();
        prefs_->showServerErrors = c.showErrors;
        Request *request = NewRequest(c.path);
        EXPECT_EQ(REQ_DONE, Load(request));
        if (c.report) {
            ASSERT_EQ(1u, g_reports.size());
            EXPECT_EQ(c.report, g_reports[0].id);
            EXPECT_EQ(base_ + c.path, g_reports[0].text1);
            EXPECT_TRUE(g_deliveries.empty());
            EXPECT_NE(0u, request->flags & REQ_FLAG_FAILED);
        } else {
            EXPECT_TRUE(g_reports.empty());
            ASSERT_EQ(1u, g_deliveries.size());
            EXPECT_EQ(c.page, g_deliveries[0].recorder.data);
        }
    }
}

TEST_F(HttpLoadTest, ResponsesWithoutHeaderAreTypedByTheirUrl)
{
    Request *gif = NewRequest("/http09/pic.gif");
    EXPECT_EQ(REQ_DONE, Load(gif));
    Request *text = NewRequest("/http09/page.xyz");
    EXPECT_EQ(REQ_DONE, Load(text));

    // With no header to name a type, the suffix decides: .gif is known to FakeSuffixType and
    // brings the encoding "binary", so the bytes stay as sent. The suffix .xyz is unknown, so the
    // body is taken for HTML and gets its line ends converted.
    ASSERT_EQ(2u, g_deliveries.size());
    EXPECT_EQ(ATOM_Get("image/gif"), g_deliveries[0].type);
    EXPECT_EQ(0u, g_deliveries[0].recorder.data.rfind("GIF89a\x01\x00\x01\x00\x80", 0));
    EXPECT_EQ(43u, g_deliveries[0].recorder.data.size());  // binary: untouched
    EXPECT_EQ(ATOM_Get("text/html"), g_deliveries[1].type);
    EXPECT_EQ("<title>old</title>\r<p>no header at all\r", g_deliveries[1].recorder.data);
}

TEST_F(HttpLoadTest, ResponsesCutOffByTheServerFail)
{
    // Cut inside the header, so the load never learned of a body and no stream was made. The
    // second request is cut later, when the stream is already open and has to be aborted.
    EXPECT_EQ(REQ_FAILED, Load(NewRequest("/cut/header")));
    EXPECT_TRUE(g_deliveries.empty());

    // Content-Length 1000, 100 bytes, then the close: no page, and nothing
    // that a cache would keep as complete.
    EXPECT_EQ(REQ_FAILED, Load(NewRequest("/cut/body")));
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ(std::string(100, 'x'), g_deliveries[0].recorder.data);
    EXPECT_EQ(1, g_deliveries[0].recorder.aborts);
    EXPECT_EQ(0, g_deliveries[0].recorder.abortCode);
    EXPECT_EQ(0, g_deliveries[0].recorder.frees);
    EXPECT_EQ(nullptr, window_->statusTop);
}

TEST_F(HttpLoadTest, SlowBodyArrivesWholeAndInOrder)
{
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/slow?n=4&ms=150&size=10000")));
    ASSERT_EQ(1u, g_deliveries.size());
    std::string expected;
    // The letters repeat after 26 bytes, so the place of a byte can be read from its value: byte
    // 2500 is 'e', since 2500 is 96 times 26 and 4 over. A lost, doubled or swapped piece normally
    // breaks the pattern.
    for (int i = 0; i < 10000; ++i)
        expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(expected, g_deliveries[0].recorder.data);
    // The pauses of the peer keep its four pieces apart, so at least four blocks must arrive.
    // Fewer would mean that the load held the body back.
    EXPECT_GE(g_deliveries[0].recorder.blocks.size(), 4u);
    EXPECT_EQ(1, g_deliveries[0].recorder.frees);
}

TEST_F(HttpLoadTest, AFileTransferHeldToSmallReceivesAsksForAWideWindowOnce)
{
    // 96 pieces of 4 KB, 2 ms apart: every receive comes back short.
    const std::string slow = "/slow?n=96&ms=2&size=393216";
    // The counter runs on through the whole process, so the test compares differences and not
    // absolute values.
    const unsigned before = NET_WidenedReceives();
    EXPECT_EQ(REQ_DONE, Load(NewRequest(slow)));
    EXPECT_EQ(before, NET_WidenedReceives()) << "a page is parsed, not taken in bulk";

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The process id in the name keeps two runs at the same time from writing to one file.
    const std::string path = std::string(temp) + "evantor-widen-" +
                             std::to_string(GetCurrentProcessId()) + ".txt";
    // For this load the real file writer is put in the converter's place, as the widening is meant
    // for bodies that go straight to disk.
    FMT_SetConverter("FMT_SaveToDisk", FMT_SaveToDisk);
    Request *save = NewRequest(slow, ATOM_Get("www/unknown"));
    save->saveAsName = path.c_str();
    save->flags |= REQ_FLAG_RAW;  // the bytes as sent, as a download of text keeps them
    EXPECT_EQ(REQ_DONE, Load(save));
    EXPECT_EQ(before + 1, NET_WidenedReceives());
    std::string expected;
    for (int i = 0; i < 393216; ++i)
        expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(expected, ReadAll(path));
    DeleteFileA(path.c_str());
}

TEST_F(HttpLoadTest, ContentLengthEndsTheBodyWhileTheConnectionStaysOpen)
{
    DWORD start = GetTickCount();
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/hold?ms=4000")));
    // The server holds the connection for 4 seconds after the body. Ending in under 2.5 shows that
    // the load counted the bytes and did not wait for the close.
    EXPECT_LT(GetTickCount() - start, 2500u);
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ(PageText("/hold"), g_deliveries[0].recorder.data);
    EXPECT_EQ(0, window_->kept.kind);  // no keep-alive granted: closed, not parked
}

TEST_F(HttpLoadTest, OversizeHeaderIsRefusedAndReportedOnce)
{
    Request *request = NewRequest("/big-header");
    EXPECT_EQ(REQ_DONE, Load(request));
    // The id is counted and then the whole list, so a second report of another kind would fail the
    // test as well.
    EXPECT_EQ(1, ReportCount(20141));
    EXPECT_EQ(1u, g_reports.size());
    EXPECT_NE(0u, request->flags & REQ_FLAG_FAILED);
    EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(HttpLoadTest, NulByteInTheHeaderFailsTheLoad)
{
    // Nothing of such a response may pass for the page: neither the header
    // lines after the NUL nor the status line itself.
    struct Case {
        const char *path;
        int method;
    } cases[] = {
        {"/nul/field", REQ_METHOD_GET},
        {"/nul/status", REQ_METHOD_GET},
        {"/nul/field", REQ_METHOD_HEAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + REQ_MethodName(c.method));
        g_reports.clear();
        g_deliveries.clear();
        Request *request = NewRequest(c.path);
        request->method = c.method;
        EXPECT_EQ(REQ_DONE, Load(request));
        ASSERT_EQ(1u, g_reports.size());
        EXPECT_EQ(20150, g_reports[0].id);
        EXPECT_EQ(base_ + c.path, g_reports[0].text1);
        EXPECT_NE(0u, request->flags & REQ_FLAG_FAILED);
        EXPECT_TRUE(g_deliveries.empty());
        // A HEAD would normally keep the header text; here it must not keep the part in front of
        // the NUL either.
        EXPECT_EQ(nullptr, request->headText);
    }
    EXPECT_EQ(nullptr, window_->statusTop);
}

TEST_F(HttpLoadTest, RefusedConnectionFailsTheLoad)
{
    // Binding to port 0 lets the system pick a free port, which is read back and closed again. A
    // connection to it is then refused, without relying on a fixed number.
    SOCKET s = WS_Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = WS_InetAddr("127.0.0.1");
    int length = sizeof address;
    ASSERT_EQ(0, WS_Bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address));
    ASSERT_EQ(0, WS_GetSockName(s, reinterpret_cast<sockaddr *>(&address), &length));
    WS_CloseSocket(s);  // nobody listens there now

    std::string url = "http://127.0.0.1:" + std::to_string(WS_Ntohs(address.sin_port)) + "/x";
    int outcome = Load(NewRequest(url));
    EXPECT_LT(outcome, 0);
    EXPECT_TRUE(g_deliveries.empty());
    EXPECT_EQ(nullptr, window_->statusTop);
    // A wait left in the table would show here; a failed connect has to take its own out.
    EXPECT_EQ(0, NET_WaitCount());
}

TEST_F(HttpLoadTest, ProxiedRequestCarriesTheWholeUrlAndVagueTypesAreGuessed)
{
    // Set before NewRequest, because the target already knows its proxy when it is made, as the
    // ASSERT below checks. The host far.invalid cannot be resolved, so the load succeeds only if
    // it goes to the proxy.
    std::snprintf(prefs_->httpProxy, sizeof prefs_->httpProxy, "%s/", base_.c_str());
    Request *request = NewRequest("http://far.invalid/type/text/plain/pic.gif");
    ASSERT_EQ(PROXY_HTTP, request->target->proxyKind);
    EXPECT_EQ(REQ_DONE, Load(request));

    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(1u, sent.size());
    // Through a proxy the request line names the whole URL, and no keep-alive is asked for.
    EXPECT_EQ("GET http://far.invalid/type/text/plain/pic.gif HTTP/1.0\r\n" + kPageAccepts + kAgent
                  + "\r\n",
              sent[0].bytes);
    ASSERT_EQ(1u, g_deliveries.size());
    // The server calls the body text/plain, but the URL ends in .gif and the suffix wins over so
    // vague a type.
    EXPECT_EQ(ATOM_Get("image/gif"), g_deliveries[0].type);
    EXPECT_EQ("typed body", g_deliveries[0].recorder.data);
}

// ---- Moves ------------------------------------------------------------------------------------

TEST_F(HttpLoadTest, MovesRetargetWithoutDeliveringABody)
{
    struct Case {
        std::string path;
        int outcome;
        std::string current;  // the target's current URL afterwards
        const char *page;     // delivered, NULL for none
    } cases[] = {
        {"/move?to=/ok/next", REQ_MOVED, base_ + "/ok/next", nullptr},
        {"/move?to=" + base_ + "/ok/whole", REQ_MOVED, base_ + "/ok/whole", nullptr},
        {"/nowhere", REQ_DONE, base_ + "/nowhere", "<title>/nowhere</title>\r<p>This is /nowhere.\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        g_deliveries.clear();
        Request *request = NewRequest(c.path);
        // A single load does not follow the move. It stores the new address in the target and
        // returns REQ_MOVED, which leaves the next step to its caller; the requested URL stays
        // what it was.
        EXPECT_EQ(c.outcome, Load(request));
        EXPECT_EQ(c.current, request->target->currentUrl);
        EXPECT_EQ(base_ + c.path, request->target->requestedUrl);
        if (c.page) {
            ASSERT_EQ(1u, g_deliveries.size());
            EXPECT_EQ(c.page, g_deliveries[0].recorder.data);
        } else {
            EXPECT_TRUE(g_deliveries.empty());
        }
    }
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(HttpLoadTest, MoveToALocalFileIsRefused)
{
    Request *request = NewRequest("/to-file");
    EXPECT_EQ(REQ_DONE, Load(request));
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_EQ(20142, g_reports[0].id);
    EXPECT_EQ(base_ + "/to-file", g_reports[0].text1);
    // The refusal must come before the target is changed, or a later use of it would open the
    // local file.
    EXPECT_EQ(base_ + "/to-file", request->target->currentUrl);
    EXPECT_NE(0u, request->flags & REQ_FLAG_FAILED);
    EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(HttpLoadTest, MoveBeyondTheUrlBoundIsAFailedMove)
{
    // The peer is asked for an address as long as the bound itself, so that length already counts
    // as too long.
    std::string path = "/long-move?n=" + std::to_string(URL_MAX_LENGTH);
    Request *request = NewRequest(path);
    EXPECT_EQ(REQ_DONE, Load(request));
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_EQ(20151, g_reports[0].id);
    EXPECT_EQ(base_ + path, g_reports[0].text1);
    EXPECT_EQ(base_ + path, request->target->currentUrl);
    EXPECT_NE(0u, request->flags & REQ_FLAG_FAILED);
    EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(HttpLoadTest, FollowedMovesEndAtTheCap)
{
    struct Case {
        const char *path;
        int result;
        int tooMany;  // 20140 reports
    } cases[] = {
        {"/move?to=/ok/final", 1, 0},
        {"/loop/x", 0, 1},
        {"/bounce/a", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        g_reports.clear();
        g_deliveries.clear();
        Request *request = NewRequest(c.path);
        auto *args = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
        int result = 99;
        args->request = request;
        args->result = &result;
        // PROTO_LoadWithRedirect repeats the load after each move until a page comes or the cap is
        // reached. Its result is 1 or 0, so 99 shows a run that did not set one.
        Thread *thread = THR_Create(PROTO_LoadWithRedirect, args, window_);
        ASSERT_TRUE(PumpUntil([thread] { return !THR_IsAlive(thread); }, 20000));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.tooMany, ReportCount(20140));
        // Reading the log here also moves the mark, so the next case starts counting from zero.
        size_t requests = NewRequests().size();
        if (c.tooMany)
            EXPECT_LE(requests, static_cast<size_t>(REQ_MAX_MOVES + 2));
        else
            EXPECT_EQ(1u, g_deliveries.size());
    }
}

// ---- Kept connections ---------------------------------------------------------------------------

TEST_F(HttpLoadTest, KeptConnectionCarriesTheNextLoads)
{
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/keep/a")));
    EXPECT_EQ(WIN_KEPT_HTTP, window_->kept.kind);
    // The socket is remembered to show that the second load used the same one and parked it again.
    SOCKET first = window_->kept.socket;
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/keep/b")));
    EXPECT_EQ(first, window_->kept.socket);

    // An empty body of known length ends at once, though the server keeps
    // the connection open.
    DWORD start = GetTickCount();
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/keep-empty")));
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(WIN_KEPT_HTTP, window_->kept.kind);

    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(3u, sent.size());
    // The peer's connection numbers confirm from the other side what the equal sockets suggest:
    // three requests came over one connection.
    EXPECT_EQ(sent[0].connection, sent[1].connection);
    EXPECT_EQ(sent[0].connection, sent[2].connection);
    EXPECT_EQ("GET /keep/b HTTP/1.0\r\n" + kPageAccepts + kAgent + "Connection: Keep-Alive\r\n\r\n",
              sent[1].bytes);

    ASSERT_EQ(3u, g_deliveries.size());
    EXPECT_EQ(PageText("/keep/a"), g_deliveries[0].recorder.data);
    EXPECT_EQ(PageText("/keep/b"), g_deliveries[1].recorder.data);
    EXPECT_EQ("", g_deliveries[2].recorder.data);
    EXPECT_EQ(1, g_deliveries[2].recorder.frees);
}

TEST_F(HttpLoadTest, KeptConnectionTheServerClosedIsReplaced)
{
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/keep-drop/a")));
    EXPECT_EQ(WIN_KEPT_HTTP, window_->kept.kind);
    // A condition that stays false turns this into a plain pause of 600 ms in which messages and
    // threads still run.
    PumpUntil([] { return false; }, 600);  // the server hangs up meanwhile
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/keep/b")));
    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(2u, sent.size());
    // The load must notice that the parked socket is dead and open another; the user sees the page
    // and no error.
    EXPECT_NE(sent[0].connection, sent[1].connection);
    ASSERT_EQ(2u, g_deliveries.size());
    EXPECT_EQ(PageText("/keep/b"), g_deliveries[1].recorder.data);
}

// What the window loads next over the connection a load ends on.
std::string g_nextUrl;
// NULL tells the load that nothing is to be sent ahead. The pointer leads into g_nextUrl, so that
// string must not change while a load may still read it.
const char *NextUrl(BrowserWindow *)
{
    return g_nextUrl.empty() ? nullptr : g_nextUrl.c_str();
}

// As a load's body completes on a connection that stays open, the window's
// next request to the same server goes out on it; the load that would send
// the same text reads its answer instead.  Any other load, a next URL on
// another server, or loaded modules (which see each request once, in its
// own load) leave the connection as it was.
TEST_F(HttpLoadTest, TheNextRequestGoesOutAheadAndOnlyItsOwnLoadReadsTheAnswer)
{
    // first is loaded while ahead is the window's next URL, and second is the load that really
    // follows. The two flags say whether the peer saw ahead before second began, and whether
    // second came over the connection of first.
    struct Case {
        const char *name;
        std::string first, ahead, second;
        int modules;
        bool sentAhead;    // the server had the next request before its load began
        bool sameSocket;   // the second load came on the first one's connection
    };
    // The same peer under another host name. Hosts are compared by name, so this counts as a
    // different server although the socket would lead to the right place.
    const std::string other = "http://localhost:" + std::to_string(port_) + "/keep/b";
    const Case cases[] = {
        {"its own load", "/keep/a", base_ + "/keep/b", "/keep/b", 0, true, true},
        {"another load", "/keep/a", base_ + "/keep/x", "/keep/b", 0, true, false},
        {"hung up before answering", "/keep-drop/a", base_ + "/keep/b", "/keep/b", 0, false, false},
        {"another server", "/keep/a", other, "/keep/b", 0, false, true},
        {"modules loaded", "/keep/a", base_ + "/keep/b", "/keep/b", 1, false, true},
    };
    hooks_.nextUrl = NextUrl;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a parked connection, so that its first load opens a new one and
        // the connection numbers can be compared.
        WIN_CloseKeptConnection(&window_->kept);
        g_deliveries.clear();
        NewRequests();
        // Static, so that the hook, a lambda without captures, can read it. The value is assigned
        // on a line of its own because an initializer would run in the first case only.
        static int modules;
        modules = c.modules;
        hooks_.modulesLoaded = [] { return modules; };
        HTTP_SetLoadHooks(&hooks_);
        g_nextUrl = c.ahead;

        EXPECT_EQ(REQ_DONE, Load(NewRequest(c.first)));
        // Emptied before the second load, which would otherwise send a request ahead in its turn
        // and upset the count.
        g_nextUrl.clear();
        // The peer logs a request once it has read it.
        std::vector<PeerRequest> before;
        // Both requests are waited for when one is expected to go ahead, otherwise just the first.
        // The peer may log a request somewhat later than the load ends, so a single look would be
        // too early.
        PumpUntil([&] {
            for (const PeerRequest &r : NewRequests())
                before.push_back(r);
            return before.size() >= (c.sentAhead ? 2u : 1u);
        }, 3000);
        ASSERT_FALSE(before.empty());
        if (c.sentAhead) {
            ASSERT_EQ(2u, before.size());
            EXPECT_EQ(before[0].connection, before[1].connection);
            // Cutting off the base leaves the path: "/keep/b" from the full URL. It is sought with
            // the blank and version behind it, so a longer path does not match.
            EXPECT_NE(std::string::npos, before[1].bytes.find(c.ahead.substr(base_.size()) + " HTTP/1.0"))
                << before[1].bytes;
        } else {
            EXPECT_EQ(1u, before.size());
        }
        if (c.first == "/keep-drop/a")
            PumpUntil([] { return false; }, 600);  // the server hangs up meanwhile

        // The second load may take its answer from the request sent ahead. An unchanged count of
        // sends then proves that it sent nothing itself.
        const unsigned sends = NET_SendsFinished();
        EXPECT_EQ(REQ_DONE, Load(NewRequest(c.second)));
        ASSERT_EQ(2u, g_deliveries.size());
        EXPECT_EQ(PageText(c.first), g_deliveries[0].recorder.data);
        EXPECT_EQ(PageText(c.second), g_deliveries[1].recorder.data);
        std::vector<PeerRequest> after = NewRequests();
        if (c.sentAhead && c.sameSocket) {
            EXPECT_TRUE(after.empty());
            EXPECT_EQ(sends, NET_SendsFinished());
        } else {
            ASSERT_EQ(1u, after.size());
            EXPECT_NE(std::string::npos, after[0].bytes.find("GET " + c.second + " "));
            EXPECT_EQ(c.sameSocket, after[0].connection == before[0].connection);
        }
        // Whether the answer was read or given up, the note of the request sent ahead must be
        // gone. A later load would otherwise take some other answer for its own.
        EXPECT_EQ(nullptr, window_->kept.sentAhead);
    }
}

TEST_F(HttpLoadTest, ParallelLoadsOfOneWindowNeverShareAConnection)
{
    // Parks one connection, so that the four loads below compete for it: one may take it and the
    // others must open their own.
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/keep/prime")));
    ASSERT_EQ(WIN_KEPT_HTTP, window_->kept.kind);

    const int kLoads = 4;
    int outcomes[kLoads];
    Thread *threads[kLoads];
    for (int i = 0; i < kLoads; ++i) {
        Request *request = NewRequest("/keep/p" + std::to_string(i));
        request->flags |= REQ_FLAG_RAW;
        threads[i] = StartLoad(request, &outcomes[i], window_);
    }
    ASSERT_TRUE(PumpUntil([&] {
        for (Thread *t : threads) {
            if (THR_IsAlive(t))
                return false;
        }
        return true;
    }));
    for (int i = 0; i < kLoads; ++i)
        EXPECT_EQ(REQ_DONE, outcomes[i]) << i;

    // Each body whole in its own stream (raw: the line ends arrive as sent).
    ASSERT_EQ(static_cast<size_t>(kLoads + 1), g_deliveries.size());
    std::vector<std::string> bodies;
    for (size_t i = 1; i < g_deliveries.size(); ++i)
        bodies.push_back(g_deliveries[i].recorder.data);
    // The loads may finish in any order. Sorting brings the bodies into the order of their
    // numbers, since the texts first differ in that one digit.
    std::sort(bodies.begin(), bodies.end());
    for (int i = 0; i < kLoads; ++i) {
        std::string path = "/keep/p" + std::to_string(i);
        EXPECT_EQ("<title>" + path + "</title>\n<p>This is " + path + ".\n", bodies[i]);
    }
    std::vector<PeerRequest> sent = NewRequests();
    // The four loads and the one that parked the connection make five, so no request was sent
    // twice.
    EXPECT_EQ(static_cast<size_t>(kLoads + 1), sent.size());

    // One connection at most stays parked; every other one was closed.
    WIN_CloseKeptConnection(&window_->kept);
    int open = -1;
    // The peer may notice a close with some delay, so it is asked again until one connection is
    // left. The assignment inside the condition keeps the last answer for the check that follows.
    PumpUntil([&] { return (open = PeerOpenConnections()) == 1; }, 5000);
    EXPECT_EQ(1, open);  // the asking connection itself
}

// ---- Security modules -----------------------------------------------------------------------------

class HttpModuleTest : public HttpLoadTest {
protected:
    void SetUp() override
    {
        HttpLoadTest::SetUp();
        if (IsSkipped())
            return;
        hooks_.listAbilities = FakeListAbilities;
        hooks_.preprocessRequest = FakePreprocess;
        hooks_.callPreprocess = FakeCallPreprocess;
        hooks_.findSchemeModule = FakeFind;
        hooks_.callProcessResponse = FakeProcess;
        hooks_.callCheck200 = FakeCheck200;
        hooks_.moduleName = FakeModuleName;
        HTTP_SetLoadHooks(&hooks_);
        // Replacement requests connect to the peer by this name and port, the same address the
        // base URL uses.
        module_.connectHost = "127.0.0.1:" + std::to_string(port_);
    }
};

TEST_F(HttpModuleTest, ThirdChallengeStillAsksTheModuleAFourthIsRefused)
{
    // The module asks to send the request again whenever it is called. The three calls give three
    // repeats, which with the first request makes four; the fourth challenge is not passed on, the
    // user gets report 20104 and the 401 page is shown.
    module_.processQuick = HTTP_MODULE_RESEND;
    Request *request = NewRequest("/auth");
    EXPECT_EQ(REQ_DONE, Load(request));
    EXPECT_EQ(3, module_.processCalls);
    EXPECT_EQ(1, ReportCount(20104));
    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(4u, sent.size());
    for (const PeerRequest &r : sent) {
        EXPECT_EQ(0u, r.bytes.rfind("GET /auth HTTP/1.0\r\n", 0));
        EXPECT_NE(std::string::npos, r.bytes.find("X-Ability: fake\r\n"));  // the module's header
    }
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ("server page 401", g_deliveries[0].recorder.data);
}

TEST_F(HttpModuleTest, ModuleDialogReplacesTheRequest)
{
    // The quick pass asks for a dialog, PostDialog holds it, and the pump runs it. There the
    // module returns the replacement, which is sent as the second request.
    module_.processQuick = HTTP_MODULE_NEED_DIALOG;
    module_.processDialog = HTTP_MODULE_REPLACE;
    module_.replacementPath = "/ok/paid";
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/pay")));
    EXPECT_EQ(1, g_postCount);
    EXPECT_EQ("Processing Server Response", g_postedStatus);
    EXPECT_EQ(1, module_.quickZeroCalls);
    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(2u, sent.size());
    // Compared whole, to show that the module's block went out as it was made, with none of the
    // page's headers added.
    EXPECT_EQ("GET /ok/paid HTTP/1.0\r\nX-Paid: yes\r\n\r\n", sent[1].bytes);
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ(PageText("/ok/paid"), g_deliveries[0].recorder.data);
    // The lock taken for the dialog must be given back, or later dialogs could not come up.
    EXPECT_EQ(0, LOCK_Program()->locked);
}

TEST_F(HttpModuleTest, DialogThatCannotRunCountsAsAFailedModule)
{
    // The dialog would answer RESEND, so a second request at the peer would reveal that it had run
    // after all. With the post refused the load goes on as if the module had failed and shows the
    // 402 page.
    g_refusePost = true;
    module_.processQuick = HTTP_MODULE_NEED_DIALOG;
    module_.processDialog = HTTP_MODULE_RESEND;
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/pay")));
    EXPECT_EQ(1, g_postCount);
    EXPECT_EQ(0, module_.quickZeroCalls);
    EXPECT_EQ(1u, NewRequests().size());  // not sent again
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ("server page 402", g_deliveries[0].recorder.data);
    EXPECT_EQ(0, LOCK_Program()->locked);
}

TEST_F(HttpModuleTest, EnvelopingAskedInThePreprocessingDialogStopsTheRequest)
{
    module_.preprocessResult = HTTP_MODULE_NEED_DIALOG;
    module_.preprocessDialogResult = HTTP_MODULE_ENVELOPE;
    // The outcome says that the request was not sent at all, unlike a failure after the connection
    // was made.
    EXPECT_EQ(REQ_NOT_STARTED, Load(NewRequest("/ok/secret")));
    EXPECT_EQ("Preprocessing Client Request", g_postedStatus);
    EXPECT_EQ(1, module_.quickZeroCalls);
    EXPECT_TRUE(NewRequests().empty());  // nothing went out in the clear
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_EQ(20054, g_reports[0].id);
    // The three pieces arrive as one report under 20054, with the names of the module and of the
    // program already filled in.
    EXPECT_EQ("The security module 'FakeSPM' has indicated that this request be enveloped.  "
              "However, message enveloping is not supported in this copy of Vantor."
              "Therefore, the request has been aborted to avoid transmitting possibly sensitive "
              "information in the clear.",
              g_reports[0].text1);
    EXPECT_EQ(nullptr, window_->statusTop);
}

TEST_F(HttpModuleTest, UnwrappingIsReportedAndThePageShownAsReceived)
{
    module_.check200Result = HTTP_MODULE_UNWRAP;
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/ok/sealed")));
    // The request took the normal way and the module was asked once about the response. The count
    // is checked again at the end, where a further call would show.
    EXPECT_EQ(1, module_.check200Calls);
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_EQ(20054, g_reports[0].id);
    EXPECT_EQ("The security module 'FakeSPM' has indicated that de-enveloping be performed on "
              "this document.  However, message unwrapping is not supported in this copy of "
              "Vantor.  Therefore, the document will be displayed as received.",
              g_reports[0].text1);
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ(PageText("/ok/sealed"), g_deliveries[0].recorder.data);

    // Neither a HEAD nor a server error page asks the module.
    Request *head = NewRequest("/ok/sealed");
    head->method = REQ_METHOD_HEAD;
    EXPECT_EQ(REQ_DONE, Load(head));
    prefs_->showServerErrors = 1;
    EXPECT_EQ(REQ_DONE, Load(NewRequest("/status/404")));
    EXPECT_EQ(1, module_.check200Calls);
}

TEST_F(HttpModuleTest, LoadEndedWhileTheDialogRunsLeavesTheModuleItsBlocks)
{
    module_.processQuick = HTTP_MODULE_NEED_DIALOG;
    module_.processDialog = HTTP_MODULE_REPLACE;
    module_.replacementPath = "/ok/never";
    // Declared before the hook that captures it by reference, because the thread is not made until
    // later; the hook runs in the pump, when the variable has been set.
    Thread *thread = nullptr;
    module_.duringDialog = [&](HttpHostContext *context) {
        EXPECT_EQ(window_, context->window);
        THR_Kill(thread);  // the window closes meanwhile
    };
    int outcome = 0;
    thread = StartLoad(NewRequest("/auth"), &outcome, window_);
    ASSERT_TRUE(PumpUntil([thread] { return !THR_IsAlive(thread); }));
    // Killing the thread writes an outcome too, so the caller does not find the starting value
    // there.
    EXPECT_EQ(REQ_FAILED, outcome);
    EXPECT_EQ(1, module_.quickZeroCalls);
    // The module finishes on blocks of its own, without the load's window
    // or Request.
    EXPECT_EQ(nullptr, module_.contextAfterDialogHook.window);
    EXPECT_EQ(nullptr, module_.contextAfterDialogHook.request);
    // The replacement the module returned after the load had gone was not sent.
    EXPECT_EQ(1u, NewRequests().size());
    EXPECT_EQ(0, LOCK_Program()->locked);
    EXPECT_EQ(nullptr, window_->statusTop);
}

// ---- Disk cache ----------------------------------------------------------------------------------

class HttpCacheTest : public HttpLoadTest {
protected:
    void SetUp() override
    {
        HttpLoadTest::SetUp();
        if (IsSkipped())
            return;
        // The four hooks come in addition to those of the base fixture, so the set is handed to
        // the load once more.
        hooks_.cacheHasCurrent = FakeHasCurrent;
        hooks_.cacheLoad = FakeCacheLoad;
        hooks_.cacheWrap = FakeWrap;
        hooks_.cacheRemove = FakeRemove;
        HTTP_SetLoadHooks(&hooks_);
        prefs_->diskCacheEnabled = 1;
        // The same moment as in the query of dated_, written there with %20 for the blanks. A test
        // varies it by a second to make a copy older than the server's page.
        date_ = HTTP_ParseDate("Sun, 06 Nov 1994 08:49:37 GMT");
        ASSERT_NE(0, date_);
    }
    const std::string dated_ = "/dated?lm=Sun,%2006%20Nov%201994%2008:49:37%20GMT";
    int64_t date_ = 0;
};

TEST_F(HttpCacheTest, CopyAsNewAsTheServersIsTakenFromTheCache)
{
    // Equal dates are the limit at which a copy still counts as current.
    cache_.cachedDate = date_;
    Request *request = NewRequest(dated_);
    EXPECT_EQ(REQ_DONE, Load(request));
    EXPECT_EQ(1, cache_.loads);
    ASSERT_EQ(1u, cache_.asked.size());
    EXPECT_EQ(base_ + dated_, cache_.asked[0]);
    EXPECT_TRUE(g_deliveries.empty());
    EXPECT_TRUE(cache_.wrapped.empty());

    // A reload does not ask the cache.
    request = NewRequest(dated_);
    request->flags |= REQ_FLAG_RELOAD;
    EXPECT_EQ(REQ_DONE, Load(request));
    EXPECT_EQ(1, cache_.loads);
    EXPECT_EQ(1u, cache_.asked.size());
    EXPECT_EQ(1u, g_deliveries.size());
}

TEST_F(HttpCacheTest, DatedBodiesAreStoredAndUndatedOnesDropTheirEntry)
{
    // One second less than the server's date, so FakeHasCurrent says no: the body is fetched and
    // offered to the cache with the newer date.
    cache_.cachedDate = date_ - 1;  // older than the server's
    EXPECT_EQ(REQ_DONE, Load(NewRequest(dated_)));
    EXPECT_EQ(0, cache_.loads);
    ASSERT_EQ(1u, cache_.wrapped.size());
    EXPECT_EQ(base_ + dated_, cache_.wrapped[0]);
    EXPECT_EQ(date_, cache_.wrappedDate);
    ASSERT_EQ(1u, g_deliveries.size());

    EXPECT_EQ(REQ_DONE, Load(NewRequest("/ok/undated")));
    // Without a date a later load could not tell whether the copy is current, so the old entry is
    // removed and no new one is made.
    ASSERT_EQ(1u, cache_.removed.size());
    EXPECT_EQ(base_ + "/ok/undated", cache_.removed[0]);
    EXPECT_EQ(1u, cache_.wrapped.size());
}

// The real disk cache in a directory of its own, with the hooks start-up
// installs.
class DiskCacheLoadTest : public HttpCacheTest {
protected:
    void SetUp() override
    {
        HttpCacheTest::SetUp();
        // A fatal failure in the base SetUp returns from that function but not from this one,
        // hence the check before the cache is built on a half-made fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        char temp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
        // A directory for each process, so that the real cache of a user or of a second run is not
        // touched. It ends in a backslash, the form CACHE_Directory is compared with below.
        directory_ = std::string(temp) + "evantor-cache-" + std::to_string(GetCurrentProcessId()) + "\\";
        std::snprintf(prefs_->diskCacheDirectory, sizeof prefs_->diskCacheDirectory, "%s",
                      directory_.c_str());
        prefs_->diskCacheKilobytes = 2048;
        prefs_->cacheVerifyPolicy = 0;
        CACHE_Install();
        ASSERT_EQ(1, CACHE_Init());
        ASSERT_STREQ(directory_.c_str(), CACHE_Directory());
    }
    void TearDown() override
    {
        // Puts the normal write function back before the shutdown, which may write files itself.
        // The base fixture goes last, since the cache still reads its preferences up to that
        // point.
        CACHE_SetFileWrite(nullptr);
        prefs_->clearCacheOnExit = 1;
        CACHE_Shutdown();
        RemoveTree(directory_);
        PROTO_SetCacheHooks(nullptr);
        FILE_SetCacheLookup(nullptr);
        PROTO_SetBuiltin("dcache", nullptr, nullptr);
        CACHE_SetFs(nullptr);
        HttpCacheTest::TearDown();
    }
    std::string directory_;
};

TEST_F(DiskCacheLoadTest, StoredPageIsServedWithoutThePeerButAPostReachesIt)
{
    NewRequests();
    const std::string url = base_ + dated_;
    EXPECT_EQ(REQ_DONE, Load(NewRequest(dated_)));
    ASSERT_EQ(1u, g_deliveries.size());
    const std::string shown = g_deliveries[0].recorder.data;
    EXPECT_EQ(1u, NewRequests().size());
    char *path = nullptr;
    // The path is returned as an allocated string, which the test frees after reading the file.
    ASSERT_NE(nullptr, CACHE_Find(url.c_str(), nullptr, nullptr, &path));
    std::string kept = ReadAll(path);
    // The recorder got the page with CRs from NetToText while the file holds the LFs the server
    // sent, so the LFs are turned into CRs before the two are compared.
    for (char &ch : kept)
        ch = ch == '\n' ? '\r' : ch;  // the copy is the body as it came
    EXPECT_EQ(shown, kept);
    MEM_Free(path);

    Request *again = NewRequest(dated_);
    EXPECT_EQ(REQ_DONE, Load(again));
    // The served copy must not cost even a question to the peer; the flag checked below tells the
    // page that it came from the cache.
    EXPECT_TRUE(NewRequests().empty()) << "asked the peer again";
    ASSERT_EQ(2u, g_deliveries.size());
    EXPECT_EQ(shown, g_deliveries[1].recorder.data);
    EXPECT_NE(0u, again->flags & REQ_FLAG_FROM_CACHE);

    Request *post = NewRequest(dated_);
    post->method = REQ_METHOD_POST;
    post->contentType = ATOM_Get("application/x-www-form-urlencoded");
    post->postData = "a=1";
    EXPECT_EQ(REQ_DONE, Load(post));
    std::vector<PeerRequest> sent = NewRequests();
    ASSERT_EQ(1u, sent.size());
    // A POST to a URL that has a copy must still go out, as its answer depends on the body sent.
    EXPECT_EQ(0u, sent[0].bytes.rfind("POST ", 0));
    EXPECT_EQ(0u, post->flags & REQ_FLAG_FROM_CACHE);
    // Its answer is not the URL's copy.
    EXPECT_EQ(1u, CACHE_EntryCount());
}

TEST_F(DiskCacheLoadTest, BodiesThatDidNotArriveWholeMakeNoEntry)
{
    struct Case {
        const char *name;
        std::string query;
        // 99 is more than these bodies need and means that writing does not fail. With 1, the
        // first write succeeds and the next fails, in the middle of the 60000 bytes.
        size_t writes;  // cache-file writes that succeed
        bool shownWhole;
    } cases[] = {
        {"empty body", "&empty=1", 99, false},
        {"cut short under its length", "&cut=1", 99, false},
        {"write error mid-body", "&size=60000", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_deliveries.clear();
        const std::string path = dated_ + c.query;
        g_cacheWritesLeft = c.writes;
        CACHE_SetFileWrite(CacheWriteFailsLater);
        const int outcome = Load(NewRequest(path));
        CACHE_SetFileWrite(nullptr);
        EXPECT_EQ(nullptr, CACHE_Find((base_ + path).c_str(), nullptr, nullptr, nullptr));
        EXPECT_EQ(0u, CACHE_EntryCount());
        // A failing cache file must not disturb the page: the reader gets the full 60000 bytes and
        // a stream ended normally, and the entry alone is missing.
        if (c.shownWhole) {
            EXPECT_EQ(REQ_DONE, outcome);
            ASSERT_EQ(1u, g_deliveries.size());
            EXPECT_EQ(1, g_deliveries[0].recorder.frees);
            if (c.writes < 99) {
                EXPECT_EQ(60000u, g_deliveries[0].recorder.data.size());
            }
        }
    }
    // Nothing but the empty file the sweep takes at exit is left behind.
    WIN32_FIND_DATAA found;
    int files = 0;
    HANDLE search = FindFirstFileA((directory_ + "kzt*.TMP").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            ++files;
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_LE(files, 1);
}

// ---- Memory ----------------------------------------------------------------------------------------

TEST_F(HttpLoadTest, RunningOutOfMemoryAnywhereEndsTheLoadCleanly)
{
    // Moves the failure one allocation further on in each round, until a load gets through without
    // meeting one; that load must succeed and ends the test. 400 is a stop for the case that this
    // does not happen.
    for (long n = 0; n < 400; ++n) {
        SCOPED_TRACE(n);
        g_deliveries.clear();
        Request *request = NewRequest("/keep/m" + std::to_string(n));
        int outcome = 0;
        Thread *thread = StartLoad(request, &outcome, window_);
        // Set after the Request and the thread have been made, so that the failures fall into the
        // load and not into the test's own preparations.
        MEM_FailAfter(n);
        bool ended = PumpUntil([thread] { return !THR_IsAlive(thread); });
        // The count is read before injection is switched off, and that comes before the ASSERT,
        // which would otherwise leave the function with allocations still failing.
        long failures = MEM_InjectedFailures();
        MEM_FailAfter(-1);
        ASSERT_TRUE(ended);
        EXPECT_NE(12345, outcome);
        EXPECT_EQ(nullptr, window_->statusTop);
        EXPECT_EQ(0, window_->statusLostBelow);
        EXPECT_EQ(0, NET_WaitCount());
        // A stream that was handed out must be ended exactly once, by a free or by an abort. A sum
        // of 0 would be a leak and 2 a double end.
        for (const Delivery &d : g_deliveries)
            EXPECT_EQ(1, d.recorder.frees + d.recorder.aborts);
        if (failures == 0) {
            EXPECT_EQ(REQ_DONE, outcome);
            return;
        }
    }
    ADD_FAILURE() << "every load met a failed allocation";
}

}  // namespace
