// A socket library of the tests' own, bound in place of the outside
// "tavrin.dll".  Every entry point but two is the system's own (forwarded by
// sockstandin.def).  Host lookups are answered only when a test asks for it,
// and a cancel either keeps the Windows promise (a cancelled lookup never
// writes its buffer nor posts its answer, and a handle that names no lookup
// is refused) or answers yes to anything and lets the lookup run on, as
// Wine's does.  Everything runs on the thread that calls it.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

struct Lookup {
    HANDLE task;
    HWND window;
    u_int message;
    char *buffer;
    int length;
    char name[256];
};

constexpr int kMaxLookups = 16;
Lookup g_lookups[kMaxLookups];
int g_count;
uintptr_t g_nextTask = 0x7100;
HANDLE g_lastTask;
int g_honoured = 1;

// A host record for 127.0.0.1 laid out in the caller's buffer; its size,
// or 0 when it does not fit.
int WriteHost(char *buffer, int length, const char *name)
{
    size_t nameLength = std::strlen(name) + 1;
    size_t need = sizeof(hostent) + 3 * sizeof(char *) + 4 + nameLength;
    if (length < 0 || static_cast<size_t>(length) < need)
        return 0;
    auto *host = reinterpret_cast<hostent *>(buffer);
    auto **aliases = reinterpret_cast<char **>(buffer + sizeof(hostent));
    char **addresses = aliases + 1;
    auto *address = reinterpret_cast<char *>(addresses + 2);
    char *copy = address + 4;
    static const unsigned char kLoopback[4] = {127, 0, 0, 1};
    std::memcpy(address, kLoopback, 4);
    std::memcpy(copy, name, nameLength);
    aliases[0] = nullptr;
    addresses[0] = address;
    addresses[1] = nullptr;
    host->h_name = copy;
    host->h_aliases = aliases;
    host->h_addrtype = AF_INET;
    host->h_length = 4;
    host->h_addr_list = addresses;
    return static_cast<int>(need);
}

void Remove(int index)
{
    g_lookups[index] = g_lookups[--g_count];
}

}  // namespace

extern "C" {

HANDLE WINAPI StandIn_AsyncGetHostByName(HWND window, u_int message, const char *name,
                                         char *buffer, int length)
{
    if (g_count == kMaxLookups || !name || !buffer) {
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    Lookup &lookup = g_lookups[g_count++];
    lookup.task = reinterpret_cast<HANDLE>(g_nextTask++);
    lookup.window = window;
    lookup.message = message;
    lookup.buffer = buffer;
    lookup.length = length;
    lstrcpynA(lookup.name, name, sizeof lookup.name);
    g_lastTask = lookup.task;
    return lookup.task;
}

int WINAPI StandIn_CancelAsyncRequest(HANDLE task)
{
    if (!g_honoured)
        return 0;
    for (int i = 0; i < g_count; ++i) {
        if (g_lookups[i].task == task) {
            Remove(i);
            return 0;
        }
    }
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
}

// Test controls.
void WINAPI StandIn_SetCancelHonoured(int honoured)
{
    g_honoured = honoured;
}

// Writes and posts the answer of every pending lookup; how many there were.
int WINAPI StandIn_AnswerLookups()
{
    int answered = g_count;
    while (g_count > 0) {
        Lookup lookup = g_lookups[0];
        Remove(0);
        int size = WriteHost(lookup.buffer, lookup.length, lookup.name);
        PostMessageA(lookup.window, lookup.message, reinterpret_cast<WPARAM>(lookup.task),
                     size ? MAKELONG(size, 0) : MAKELONG(0, WSAENOBUFS));
    }
    return answered;
}

int WINAPI StandIn_PendingLookups()
{
    return g_count;
}

// The handle of the lookup started last.
HANDLE WINAPI StandIn_LastTask()
{
    return g_lastTask;
}

}  // extern "C"
