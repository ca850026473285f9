// Times one HTTP fetch over loopback through the real load: protocol
// dispatch, the HTTP load thread, the socket steps with their notice window,
// the input buffers and the stream stack, into a sink that only counts.
// Messages and thread steps are pumped the way the program's main loop does.
//
//   http_fetch.exe URL [RUNS]
//
// Each run is followed by a bare loop of blocking receives of the size the
// load asks for (NBUF_RECEIVE_SIZE) on a connection of its own, to tell the
// platform's ceiling in the same run: the fair figure is the median over the
// runs of each fetch's rate over its own bare loop's, since the machine's
// load moves both alike.  Prints one line per run and last lines with the
// best runs and the median of the pairs:
//   best bytes=N seconds=S bytes_per_second=R mb_per_second=M
//   bare bytes=N seconds=S bytes_per_second=R mb_per_second=M call=C
//   pairs runs=N median_ratio=Q min_ratio=Q max_ratio=Q
// Exit status 0 when every run delivered a body, 1 otherwise.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/thread.h"
#include "core/window.h"
#include "net/async.h"
#include "net/httpload.h"
#include "net/inbuf.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/winsock.h"

namespace {

// ---- The counting sink -------------------------------------------------------------

struct Counts {
    long long bytes;
    long long puts;
    int frees;
    int aborts;
};

Counts g_counts;

struct CountingStream {
    Stream stream;
};

const StreamClass kCountingClass = {
    "Counter",
    "Transferring file (unknown length?): %s",
    "Transferring file (%s): %s",
    nullptr,
    [](Stream *s) {
        ++g_counts.frees;
        MEM_Free(s);
    },
    [](Stream *s, int) {
        ++g_counts.aborts;
        MEM_Free(s);
    },
    [](Stream *, int) {
        ++g_counts.bytes;
        ++g_counts.puts;
        return 1;
    },
    [](Stream *, const char *text) {
        g_counts.bytes += static_cast<long long>(std::strlen(text));
        ++g_counts.puts;
        return 1;
    },
    [](Stream *, const char *, int length) {
        g_counts.bytes += length;
        ++g_counts.puts;
        return 1;
    },
};

// Stands in for the presentation converter, so the Request's own
// conversions choose it.
Stream *CountingConverter(BrowserWindow *, Request *, void *, int, int, Stream *)
{
    auto *s = static_cast<CountingStream *>(MEM_Alloc(sizeof(CountingStream)));
    if (s)
        s->stream.streamClass = &kCountingClass;
    return s ? &s->stream : nullptr;
}

// ---- The host ---------------------------------------------------------------------

void Report(BrowserWindow *, int id, const char *text1, const char *)
{
    std::fprintf(stderr, "http_fetch: report %d (%s)\n", id, text1 ? text1 : "");
}

const char *NoText(int)
{
    return "";
}

// The status routines the program installs, so their cost is in the figure.
void SetText(BrowserWindow *window, const char *text)
{
    PROG_SetText(window, -1, text);
}

void SetRange(BrowserWindow *window, long units)
{
    if (units > 0)
        PROG_SetRange(window, 0, 100, units > 0x7fffffffL ? 0x7fffffff : static_cast<int>(units));
}

void SetPosition(BrowserWindow *window, long position)
{
    PROG_SetPosition(window, position > 0x7fffffffL ? 0x7fffffff : static_cast<int>(position));
}

// ---- One fetch --------------------------------------------------------------------

struct RunFigures {
    int outcome;
    double seconds;
    long long messages;
    long long steps;
    long long idleWaits;
};

double Now()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The main loop's order: a waiting message first, else one step, else wait
// for a message (bounded here, so that a stuck load ends the run).
bool Pump(Thread *thread, RunFigures *figures, double limitSeconds)
{
    double start = Now();
    MSG message;
    while (THR_IsAlive(thread)) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            ++figures->messages;
            TranslateMessage(&message);
            DispatchMessageA(&message);
            continue;
        }
        // As the program's main loop: a slice of steps between looks.
        if (int steps = THR_RunFor(2000)) {
            figures->steps += steps;
            continue;
        }
        ++figures->idleWaits;
        if (Now() - start > limitSeconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    }
    return true;
}

bool FetchOnce(BrowserWindow *window, const char *url, RunFigures *figures)
{
    *figures = RunFigures{};
    g_counts = Counts{};
    LoadTarget *target = REQ_NewLoadTarget(url);
    Request *request = REQ_NewWithFormat(0);
    auto *args = static_cast<LoadArgs *>(MEM_Alloc(sizeof(LoadArgs)));
    if (!target || !request || !args) {
        REQ_FreeLoadTarget(target);
        REQ_Free(request);
        MEM_Free(args);
        return false;
    }
    request->target = target;
    args->request = request;
    args->outcome = &figures->outcome;
    figures->outcome = 12345;

    double start = Now();
    Thread *thread = THR_Create(PROTO_StartLoad, args, window);
    bool ended = thread && Pump(thread, figures, 120.0);
    figures->seconds = Now() - start;
    if (!thread)
        MEM_Free(args);
    if (!ended)
        THR_KillOwner(window);
    REQ_Free(request);
    REQ_FreeLoadTarget(target);
    // Each run opens its own connection, as the command-line client does.
    WIN_CloseKeptConnection(&window->kept);
    return ended && figures->outcome == REQ_DONE && g_counts.frees == 1 && g_counts.bytes > 0;
}

// The same GET over a blocking socket read with plain receive calls of
// `call` bytes: bytes received (header included), or -1.
long long BareFetch(const char *url, int call, double *seconds)
{
    // Only "http://A.B.C.D:PORT/PATH".
    const char *host = std::strstr(url, "://");
    if (!host)
        return -1;
    host += 3;
    const char *colon = std::strchr(host, ':');
    const char *path = std::strchr(host, '/');
    if (!colon || !path || colon > path)
        return -1;
    char address[64] = "";
    std::snprintf(address, sizeof address, "%.*s", static_cast<int>(colon - host), host);
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = WS_Htons(static_cast<u_short>(std::atoi(colon + 1)));
    peer.sin_addr.s_addr = WS_InetAddr(address);
    char *buffer = static_cast<char *>(std::malloc(static_cast<size_t>(call)));
    SOCKET s = WS_Socket(AF_INET, SOCK_STREAM, 0);
    if (!buffer || s == INVALID_SOCKET) {
        std::free(buffer);
        return -1;
    }
    char head[512];
    const int length = std::snprintf(head, sizeof head,
                                     "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", path, address);
    long long total = -1;
    const double start = Now();
    if (WS_Connect(s, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0
        && WS_Send(s, head, length, 0) == length) {
        total = 0;
        for (;;) {
            int n = WS_Recv(s, buffer, call, 0);
            if (n <= 0) {
                if (n < 0)
                    total = -1;
                break;
            }
            total += n;
        }
    }
    *seconds = Now() - start;
    WS_CloseSocket(s);
    std::free(buffer);
    return total;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: http_fetch URL [RUNS]\n");
        return 2;
    }
    const char *url = argv[1];
    int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    if (runs < 1)
        runs = 1;

    PREF_SetDefaults();
    g_prefs.useAsyncDns = 1;
    NetHost host = {};
    host.reportError = Report;
    host.getString = NoText;
    host.setStatusText = SetText;
    host.setProgressRange = SetRange;
    host.setProgressPosition = SetPosition;
    host.prefs = &g_prefs;
    NET_SetHost(&host);

    if (NET_LoadWinsock(1) != 0 || !NET_IsAvailable() || !NET_CreateNoticeWindow()) {
        std::fprintf(stderr, "http_fetch: no network\n");
        return 1;
    }
    NET_InitWaitTable();
    HTTP_InstallProtocol();
    FMT_SetConverter("MIME_PresentByType", CountingConverter);
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    if (!window)
        return 1;

    int status = 0;
    double best = 0;
    long long bestBytes = 0;
    double bestSeconds = 0;
    double bestBare = 0, bestBareSeconds = 0;
    long long bestBareBytes = 0;
    std::vector<double> ratios;
    for (int i = 1; i <= runs; ++i) {
        RunFigures f;
        bool ok = FetchOnce(window, url, &f);
        double rate = f.seconds > 0 ? static_cast<double>(g_counts.bytes) / f.seconds : 0;
        std::printf("run %d: outcome=%d bytes=%lld seconds=%.3f mb_per_second=%.1f puts=%lld "
                    "bytes_per_put=%.0f messages=%lld steps=%lld idle_waits=%lld\n",
                    i, f.outcome, g_counts.bytes, f.seconds, rate / 1e6, g_counts.puts,
                    g_counts.puts ? static_cast<double>(g_counts.bytes) / g_counts.puts : 0.0,
                    f.messages, f.steps, f.idleWaits);
        std::fflush(stdout);
        if (ok && rate > best) {
            best = rate;
            bestBytes = g_counts.bytes;
            bestSeconds = f.seconds;
        }
        double bareSeconds = 0;
        const long long bare = BareFetch(url, NBUF_RECEIVE_SIZE, &bareSeconds);
        const double bareRate = bare > 0 && bareSeconds > 0 ? bare / bareSeconds : 0;
        std::printf("run %d: bare loop bytes=%lld seconds=%.3f mb_per_second=%.1f\n", i, bare,
                    bareSeconds, bareRate / 1e6);
        std::fflush(stdout);
        if (ok && bareRate > 0)
            ratios.push_back(rate / bareRate);
        if (bareRate > bestBare) {
            bestBare = bareRate;
            bestBareBytes = bare;
            bestBareSeconds = bareSeconds;
        }
        if (!ok)
            status = 1;
    }
    std::printf("best bytes=%lld seconds=%.3f bytes_per_second=%.0f mb_per_second=%.1f\n",
                bestBytes, bestSeconds, best, best / 1e6);
    std::printf("bare bytes=%lld seconds=%.3f bytes_per_second=%.0f mb_per_second=%.1f call=%d\n",
                bestBareBytes, bestBareSeconds, bestBare, bestBare / 1e6, NBUF_RECEIVE_SIZE);
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n == 0 ? 0 : n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("pairs runs=%zu median_ratio=%.3f min_ratio=%.3f max_ratio=%.3f\n", n, median,
                n ? ratios.front() : 0.0, n ? ratios.back() : 0.0);

    WIN_FreeRecord(window);
    FMT_SetConverter("MIME_PresentByType", nullptr);
    NET_DestroyNoticeWindow();
    NET_UnloadWinsock();
    return status;
}
