// HTTP loads over the real request machinery against Debian's nginx and
// tinyproxy on 127.0.0.1: the protocol dispatch, the load, the sockets with
// their notice window and the stream stack, down to a recording sink that
// stands in for the presentation converter.
//
// The peers are started outside the test (tests/peers/start-all.sh); their
// Unix state directories come in EVANTOR_NGINX_STATE and EVANTOR_PROXY_STATE.
// A test whose peer is not there fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/mem.h"
#include "core/window.h"
#include "net/async.h"
#include "net/httpload.h"
#include "net/spmhost.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/winsock.h"
#include "tests/net/net_fakes.h"
#include "tests/net/net_win_helpers.h"

using namespace nettest;

namespace {

// ---- The peers ---------------------------------------------------------------------

// The peer's state directory (Wine path), "" when the variable is unset.
std::string StateDirectory(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && value[0] ? WinePath(value) : std::string();
}

// The port the peer wrote, 0 when it did not start.
int PeerPort(const std::string &state)
{
    if (state.empty())
        return 0;
    int port = std::atoi(ReadAll(state + "\\port").c_str());
    return port > 0 && port < 65536 ? port : 0;
}

// Polls a log file until it holds the text; peers write their lines a moment
// after they answer.
bool LogHas(const std::string &path, const std::string &text, DWORD milliseconds = 3000)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (ReadAll(path).find(text) != std::string::npos)
            return true;
        if (GetTickCount() - start >= milliseconds)
            return false;
        Sleep(20);
    }
}

// What the text stack delivers: every line end a single CR.
std::string AsDelivered(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

uint64_t Fnv(uint64_t hash, const char *bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}
constexpr uint64_t kFnvStart = 14695981039346656037ull;

// ---- The sinks ---------------------------------------------------------------------

// A large body is only counted and hashed, not kept.
struct Digest {
    long long bytes = 0;
    uint64_t hash = kFnvStart;
    int frees = 0;
    int aborts = 0;
};

struct DigestStream {
    Stream stream;
    Digest *digest;
};

const StreamClass kDigestClass = {
    "Digest",
    "Reading (unknown length?): %s",
    "Reading (%s): %s",
    nullptr,
    [](Stream *s) {
        auto *self = reinterpret_cast<DigestStream *>(s);
        self->digest->frees++;
        delete self;
    },
    [](Stream *s, int) {
        auto *self = reinterpret_cast<DigestStream *>(s);
        self->digest->aborts++;
        delete self;
    },
    [](Stream *s, int byte) {
        char c = static_cast<char>(byte);
        Digest *d = reinterpret_cast<DigestStream *>(s)->digest;
        d->hash = Fnv(d->hash, &c, 1);
        d->bytes++;
        return 1;
    },
    [](Stream *s, const char *text) {
        Digest *d = reinterpret_cast<DigestStream *>(s)->digest;
        d->hash = Fnv(d->hash, text, std::strlen(text));
        d->bytes += static_cast<long long>(std::strlen(text));
        return 1;
    },
    [](Stream *s, const char *bytes, int length) {
        Digest *d = reinterpret_cast<DigestStream *>(s)->digest;
        d->hash = Fnv(d->hash, bytes, static_cast<size_t>(length));
        d->bytes += length;
        return 1;
    },
};

// Where the presentation converter sends the next body, and the types it
// was asked for.
Recorder *g_recorder;
Digest *g_digest;
std::string g_types;
int g_converterCalls;

Stream *ToSink(BrowserWindow *, Request *, void *, int inputType, int, Stream *)
{
    ++g_converterCalls;
    const char *name = ATOM_Name(inputType);
    g_types += std::string(name ? name : "?") + ";";
    if (g_digest) {
        auto *s = new DigestStream{};
        s->stream.streamClass = &kDigestClass;
        s->digest = g_digest;
        return &s->stream;
    }
    return g_recorder ? NewRecStream(g_recorder) : nullptr;
}

const char *PeerTexts(int id)
{
    switch (id) {
    case 20000: return "Connecting to HTTP server";
    case 20061: return "The program could not find the address for '%s'.";
    default: return TestString(id);
    }
}

// ---- The fixture -------------------------------------------------------------------

class HttpPeersTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        NetHost host = {};
        host.reportError = RecordReport;
        host.getString = PeerTexts;
        host.prefs = prefs_;
        NET_SetHost(&host);
        prefs_->useAsyncDns = 1;
        prefs_->connectTimeout = 20;
        ASSERT_EQ(0, NET_LoadWinsock(1));
        ASSERT_NE(nullptr, NET_CreateNoticeWindow());
        NET_InitWaitTable();
        DNS_ClearCache();
        HTTP_InstallProtocol();
        ASSERT_EQ(0, FMT_SetConverter("MIME_PresentByType", ToSink));
        g_recorder = nullptr;
        g_digest = nullptr;
        g_types.clear();
        g_converterCalls = 0;
        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, window_);

        nginxState_ = StateDirectory("EVANTOR_NGINX_STATE");
        proxyState_ = StateDirectory("EVANTOR_PROXY_STATE");
        nginxPort_ = PeerPort(nginxState_);
        proxyPort_ = PeerPort(proxyState_);
    }

    void TearDown() override
    {
        THR_KillOwner(window_);  // a load that ran out of time is aborted
        EXPECT_EQ(0, NET_WaitCount());
        WIN_FreeRecord(window_);  // closes a parked connection
        NET_InitWaitTable();
        NET_DestroyNoticeWindow();
        NET_UnloadWinsock();
        FMT_SetConverter("MIME_PresentByType", nullptr);
        PROTO_SetBuiltin("http", nullptr, nullptr);
        WIN_SetKeptConnectionCloser(WIN_KEPT_HTTP, nullptr);
        WIN_SetKeptConnectionCloser(WIN_KEPT_NEWS, nullptr);
        g_recorder = nullptr;
        g_digest = nullptr;
        NetFixture::TearDown();
    }

    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(nginxPort_) + path;
    }

    std::string Docroot(const char *name) const
    {
        return ReadAll(nginxState_ + "\\www\\" + name);
    }

    // Runs `step` with {request, &word} as a thread of the window; false when
    // it did not end in time.
    bool Run(ThreadStep step, Request *request, int *word, DWORD milliseconds)
    {
        auto *args = static_cast<LoadArgs *>(MEM_Alloc(sizeof(LoadArgs)));
        if (!args)
            return false;
        args->request = request;
        args->outcome = word;
        *word = 12345;
        Thread *thread = THR_Create(step, args, window_);
        if (!thread) {
            MEM_Free(args);
            return false;
        }
        return PumpUntil([thread] { return !THR_IsAlive(thread); }, milliseconds);
    }

    // One load of the URL into the recorder; the outcome word, or 12345
    // when the load did not end in time.
    int Load(const std::string &url, Recorder *recorder, DWORD milliseconds = 10000)
    {
        g_recorder = recorder;
        LoadTarget *target = REQ_NewLoadTarget(url.c_str());
        Request *request = REQ_NewWithFormat(0);
        int outcome = 12345;
        if (target && request) {
            request->target = target;
            EXPECT_TRUE(Run(PROTO_StartLoad, request, &outcome, milliseconds)) << url;
            lastFlags_ = request->flags;
        }
        REQ_Free(request);
        REQ_FreeLoadTarget(target);
        g_recorder = nullptr;
        return outcome;
    }

    // The local port of the window's parked HTTP connection, 0 when none.
    int KeptLocalPort() const
    {
        const KeptConnection &kept = window_->kept;
        if (kept.kind != WIN_KEPT_HTTP || kept.socket == INVALID_SOCKET)
            return 0;
        sockaddr_in address = {};
        int length = sizeof address;
        if (WS_GetSockName(kept.socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return 0;
        return WS_Ntohs(address.sin_port);
    }

    BrowserWindow *window_ = nullptr;
    std::string nginxState_;
    std::string proxyState_;
    int nginxPort_ = 0;
    int proxyPort_ = 0;
    uint32_t lastFlags_ = 0;
};

// A skip would count as passed.
#define NEED_NGINX()                                                                 \
    do {                                                                             \
        if (!nginxPort_)                                                             \
            GTEST_FAIL() << "nginx is not running (EVANTOR_NGINX_STATE/port missing)"; \
    } while (0)

// ---- Kept connections ----------------------------------------------------------------

TEST_F(HttpPeersTest, KeptConnectionCarriesTheNextLoad)
{
    NEED_NGINX();
    const std::string page = AsDelivered(Docroot("index.html"));
    ASSERT_FALSE(page.empty());
    const std::string tag = std::to_string(GetCurrentProcessId());

    Recorder first;
    ASSERT_EQ(REQ_DONE, Load(Url("/index.html?kept-1-" + tag), &first));
    EXPECT_EQ(page, first.data);
    EXPECT_EQ(1, first.frees);
    EXPECT_EQ(0, first.aborts);
    // nginx granted keep-alive: the connection waits in the window.
    ASSERT_EQ(WIN_KEPT_HTTP, window_->kept.kind);
    const SOCKET socket = window_->kept.socket;
    const int localPort = KeptLocalPort();
    ASSERT_NE(0, localPort);

    Recorder second;
    ASSERT_EQ(REQ_DONE, Load(Url("/index.html?kept-2-" + tag), &second));
    EXPECT_EQ(page, second.data);
    EXPECT_EQ(1, second.frees);
    // The same socket, bound to the same local port: no new connection.
    ASSERT_EQ(WIN_KEPT_HTTP, window_->kept.kind);
    EXPECT_EQ(socket, window_->kept.socket);
    EXPECT_EQ(localPort, KeptLocalPort());
    EXPECT_TRUE(LogHas(nginxState_ + "\\access.log", "GET /index.html?kept-2-" + tag + " HTTP/1.0"));
    EXPECT_TRUE(g_reports.empty());
}

// ---- Bodies ----------------------------------------------------------------------------

TEST_F(HttpPeersTest, EmptyFileIsACompleteEmptyDocument)
{
    NEED_NGINX();
    Recorder empty;
    // Content-Length 0 on a connection nginx keeps open: the load must not
    // wait for more.
    ASSERT_EQ(REQ_DONE, Load(Url("/empty.txt"), &empty, 5000));
    EXPECT_EQ("", empty.data);
    EXPECT_EQ(1, empty.frees);
    EXPECT_EQ(0, empty.aborts);
    EXPECT_EQ("text/plain;", g_types);
    EXPECT_EQ(0u, lastFlags_ & REQ_FLAG_FAILED);

    // The connection it leaves behind is in step for the next answer.
    ASSERT_EQ(WIN_KEPT_HTTP, window_->kept.kind);
    Recorder page;
    ASSERT_EQ(REQ_DONE, Load(Url("/index.html"), &page));
    EXPECT_EQ(AsDelivered(Docroot("index.html")), page.data);
    EXPECT_TRUE(g_reports.empty());
}

// 64 MiB of random bytes on a kept-open connection: the load stops at the
// announced length and every byte arrives unchanged, in order.
TEST_F(HttpPeersTest, LargeBinaryBodyArrivesWholeAndEndsAtItsLength)
{
    NEED_NGINX();
    const std::string file = Docroot("big.bin");
    ASSERT_EQ(64u * 1024 * 1024, file.size());
    Digest digest;
    g_digest = &digest;
    ASSERT_EQ(REQ_DONE, Load(Url("/big.bin"), nullptr, 60000));
    EXPECT_EQ(static_cast<long long>(file.size()), digest.bytes);
    EXPECT_EQ(Fnv(kFnvStart, file.data(), file.size()), digest.hash);
    EXPECT_EQ(1, digest.frees);
    EXPECT_EQ(0, digest.aborts);
    EXPECT_EQ("application/octet-stream;", g_types);
    EXPECT_EQ(WIN_KEPT_HTTP, window_->kept.kind);
}

// ---- Moves -------------------------------------------------------------------------------

TEST_F(HttpPeersTest, MovedPageIsFollowedToItsTarget)
{
    NEED_NGINX();
    // One load: the target moves and no body is shown.
    {
        Recorder moved;
        LoadTarget *target = REQ_NewLoadTarget(Url("/moved").c_str());
        ASSERT_NE(nullptr, target);
        Request *request = REQ_NewWithFormat(0);
        ASSERT_NE(nullptr, request);
        request->target = target;
        g_recorder = &moved;
        int outcome = 0;
        EXPECT_TRUE(Run(PROTO_StartLoad, request, &outcome, 10000));
        EXPECT_EQ(REQ_MOVED, outcome);
        EXPECT_STREQ(Url("/index.html").c_str(), target->currentUrl);
        EXPECT_STREQ(Url("/moved").c_str(), target->requestedUrl);
        EXPECT_EQ(0, g_converterCalls);
        REQ_Free(request);
        REQ_FreeLoadTarget(target);
    }

    // Following the move brings the page it points to, and only that.
    Recorder page;
    g_recorder = &page;
    LoadTarget *target = REQ_NewLoadTarget(Url("/moved").c_str());
    ASSERT_NE(nullptr, target);
    Request *request = REQ_NewWithFormat(0);
    ASSERT_NE(nullptr, request);
    request->target = target;
    int result = 0;
    auto *args = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
    ASSERT_NE(nullptr, args);
    args->request = request;
    args->result = &result;
    Thread *thread = THR_Create(PROTO_LoadWithRedirect, args, window_);
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(PumpUntil([thread] { return !THR_IsAlive(thread); }, 10000));
    EXPECT_EQ(1, result);
    EXPECT_EQ(AsDelivered(Docroot("index.html")), page.data);
    EXPECT_EQ(1, page.frees);
    EXPECT_EQ("text/html;", g_types);
    EXPECT_EQ(1, target->moves);
    REQ_Free(request);
    REQ_FreeLoadTarget(target);
    EXPECT_TRUE(g_reports.empty());
}

// ---- Proxies ----------------------------------------------------------------------------

TEST_F(HttpPeersTest, ProxyGetsTheRequestInAbsoluteFormAndThePageArrives)
{
    NEED_NGINX();
    if (!proxyPort_)
        GTEST_FAIL() << "tinyproxy is not running (EVANTOR_PROXY_STATE/port missing)";
    std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort_) + "/";
    std::strcpy(prefs_->httpProxy, proxy.c_str());
    const std::string path = "/index.html?via-proxy-" + std::to_string(GetCurrentProcessId())
                             + "-" + std::to_string(GetTickCount());

    Recorder page;
    ASSERT_EQ(REQ_DONE, Load(Url(path), &page));
    EXPECT_EQ(AsDelivered(Docroot("index.html")), page.data);
    EXPECT_EQ(1, page.frees);
    // The proxy was asked for the whole URL; nginx then served the path.
    EXPECT_TRUE(LogHas(proxyState_ + "\\tinyproxy.log", "GET " + Url(path) + " HTTP/1.0"));
    EXPECT_TRUE(LogHas(nginxState_ + "\\access.log", "GET " + path + " "));
    EXPECT_TRUE(g_reports.empty());
}

// ---- Security protocol modules ------------------------------------------------------

// The host's hooks with one module of the tests' own (spmtestmod.dll),
// against the python peer's Virelo challenge.
class HttpModulesTest : public HttpPeersTest {
protected:
    void SetUp() override
    {
        HttpPeersTest::SetUp();
        lines_.clear();
        ErrorHooks errors = {};
        errors.showLine = [](BrowserWindow *, const char *line) { lines_.push_back(line); };
        ERR_SetHooks(&errors);
        peerPort_ = PeerPort(StateDirectory("EVANTOR_PEER_STATE"));
        saved_ = *HTTP_GetLoadHooks();
        SPM_InstallHooks();
    }
    void TearDown() override
    {
        SPM_FreeSchemes();
        SPM_UnloadAll(nullptr);
        HTTP_SetLoadHooks(&saved_);
        ERR_SetHooks(nullptr);
        HttpPeersTest::TearDown();
    }
    bool LoadModule(const char *entry)
    {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        std::string dir(path, n);
        dir = dir.substr(0, dir.find_last_of('\\'));
        return SPM_LoadOne(nullptr, ("Test=" + std::string(entry) + "," + dir + "\\spmtestmod.dll").c_str());
    }
    std::string PeerUrl(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(peerPort_) + path;
    }

    static inline std::vector<std::string> lines_;
    int peerPort_ = 0;
    HttpLoadHooks saved_ = {};
};

TEST_F(HttpModulesTest, ModulePaysTheChallengeAndTheRetryCarriesItsHeaders)
{
    ASSERT_GT(peerPort_, 0) << "the HTTP peer is not running";
    ASSERT_TRUE(LoadModule("paying_Load"));
    Recorder paid;
    EXPECT_EQ(REQ_DONE, Load(PeerUrl("/virelo/quick"), &paid));
    // The peer names the page after the retry's "Extension" and "Virelo" headers.
    EXPECT_NE(paid.data.find("<title>Paid by quick-1</title>"), std::string::npos) << paid.data;
    EXPECT_TRUE(lines_.empty()) << lines_.front();
}

TEST_F(HttpModulesTest, ModuleThatFaultsOnTheChallengeLeavesTheServersAnswer)
{
    ASSERT_GT(peerPort_, 0) << "the HTTP peer is not running";
    ASSERT_TRUE(LoadModule("crashpay_Load"));
    Recorder answer;
    EXPECT_EQ(REQ_DONE, Load(PeerUrl("/virelo/crash"), &answer));
    EXPECT_EQ(answer.data, "server page 402");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "An ACCESS VIOLATION occurred while loading a Security Protocol Module 'Test'.");
    // It stays loaded, and the next load asks it again.
    ASSERT_NE(nullptr, SPM_ModuleAt(0));
    Recorder again;
    EXPECT_EQ(REQ_DONE, Load(PeerUrl("/virelo/crash-again"), &again));
    EXPECT_EQ(again.data, "server page 402");
    EXPECT_EQ(lines_.size(), 2u);
}

TEST_F(HttpModulesTest, PaymentWithoutAModuleIsReportedAndTheAnswerShown)
{
    ASSERT_GT(peerPort_, 0) << "the HTTP peer is not running";
    Recorder answer;
    EXPECT_EQ(REQ_DONE, Load(PeerUrl("/virelo/nobody"), &answer));
    EXPECT_EQ(answer.data, "server page 402");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "Payment is required for this document.  The server did not specify a "
                         "supported payment method.");
}

}  // namespace
