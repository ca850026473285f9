#include "net/winsock.h"

#include <cstring>

#include "core/prefs.h"
#include "core/str.h"
#include "net/nethost.h"

// Every entry point in the order it is bound: its name, the call-through's
// name, result type, parameter types, named parameters, arguments, and the
// failing routine's result.
#define WS_ENTRY_POINTS(X)                                                                   \
    X(accept, Accept, SOCKET, (SOCKET, sockaddr *, int *),                                   \
      (SOCKET s, sockaddr *address, int *length), (s, address, length), INVALID_SOCKET)      \
    X(bind, Bind, int, (SOCKET, const sockaddr *, int),                                      \
      (SOCKET s, const sockaddr *address, int length), (s, address, length), SOCKET_ERROR)   \
    X(closesocket, CloseSocket, int, (SOCKET), (SOCKET s), (s), SOCKET_ERROR)                \
    X(connect, Connect, int, (SOCKET, const sockaddr *, int),                                \
      (SOCKET s, const sockaddr *address, int length), (s, address, length), SOCKET_ERROR)   \
    X(getsockname, GetSockName, int, (SOCKET, sockaddr *, int *),                            \
      (SOCKET s, sockaddr *address, int *length), (s, address, length), SOCKET_ERROR)        \
    X(htons, Htons, u_short, (u_short), (u_short value), (value), 0)                         \
    X(htonl, Htonl, u_long, (u_long), (u_long value), (value), 0)                            \
    X(inet_addr, InetAddr, unsigned long, (const char *), (const char *text), (text), 0)     \
    X(listen, Listen, int, (SOCKET, int), (SOCKET s, int backlog), (s, backlog), SOCKET_ERROR) \
    X(ntohs, Ntohs, u_short, (u_short), (u_short value), (value), 0)                         \
    X(recv, Recv, int, (SOCKET, char *, int, int),                                           \
      (SOCKET s, char *buffer, int length, int flags), (s, buffer, length, flags),           \
      SOCKET_ERROR)                                                                          \
    X(send, Send, int, (SOCKET, const char *, int, int),                                     \
      (SOCKET s, const char *buffer, int length, int flags), (s, buffer, length, flags),     \
      SOCKET_ERROR)                                                                          \
    X(socket, Socket, SOCKET, (int, int, int), (int family, int type, int protocol),         \
      (family, type, protocol), INVALID_SOCKET)                                              \
    X(gethostbyaddr, GetHostByAddr, hostent *, (const char *, int, int),                     \
      (const char *address, int length, int type), (address, length, type), nullptr)         \
    X(gethostbyname, GetHostByName, hostent *, (const char *), (const char *name), (name),   \
      nullptr)                                                                               \
    X(gethostname, GetHostName, int, (char *, int), (char *name, int length),                \
      (name, length), SOCKET_ERROR)                                                          \
    X(WSAStartup, Startup, int, (WORD, WSADATA *), (WORD version, WSADATA *data),            \
      (version, data), -1)                                                                   \
    X(WSACleanup, Cleanup, int, (), (), (), SOCKET_ERROR)                                    \
    X(WSAGetLastError, GetLastError, int, (), (), (), -1)                                    \
    X(WSAIsBlocking, IsBlocking, BOOL, (), (), (), FALSE)                                    \
    X(WSACancelBlockingCall, CancelBlockingCall, int, (), (), (), SOCKET_ERROR)              \
    X(WSAUnhookBlockingHook, UnhookBlockingHook, int, (), (), (), SOCKET_ERROR)              \
    X(WSASetBlockingHook, SetBlockingHook, FARPROC, (FARPROC), (FARPROC hook), (hook),       \
      nullptr)                                                                               \
    X(setsockopt, SetSockOpt, int, (SOCKET, int, int, const char *, int),                    \
      (SOCKET s, int level, int option, const char *value, int length),                     \
      (s, level, option, value, length), SOCKET_ERROR)                                       \
    X(ioctlsocket, IoctlSocket, int, (SOCKET, long, u_long *),                               \
      (SOCKET s, long command, u_long *argument), (s, command, argument), SOCKET_ERROR)      \
    X(WSACancelAsyncRequest, CancelAsyncRequest, int, (HANDLE), (HANDLE task), (task),       \
      SOCKET_ERROR)                                                                          \
    X(WSAAsyncSelect, AsyncSelect, int, (SOCKET, HWND, u_int, long),                         \
      (SOCKET s, HWND window, u_int message, long events), (s, window, message, events),    \
      SOCKET_ERROR)                                                                          \
    X(WSAAsyncGetHostByName, AsyncGetHostByName, HANDLE, (HWND, u_int, const char *, char *, int), \
      (HWND window, u_int message, const char *name, char *buffer, int length),             \
      (window, message, name, buffer, length), nullptr)

namespace {

// The socket API's own calling convention (stdcall on i686).
struct Bindings {
#define WS_MEMBER(name, camel, result, types, params, args, failure) result(PASCAL *fn_##name) types;
    WS_ENTRY_POINTS(WS_MEMBER)
#undef WS_MEMBER
};

#define WS_FAILING(name, camel, result, types, params, args, failure) \
    result PASCAL Fail_##name types { return failure; }
WS_ENTRY_POINTS(WS_FAILING)
#undef WS_FAILING

const Bindings kFailing = {
#define WS_FAILING_ENTRY(name, camel, result, types, params, args, failure) Fail_##name,
    WS_ENTRY_POINTS(WS_FAILING_ENTRY)
#undef WS_FAILING_ENTRY
};

constexpr WORD kVersion11 = 257;

Bindings g_bound = kFailing;
HMODULE g_library;
int g_available;
// The library answers lookups from threads of its own, which may still be
// on their way out of its code after the answer was posted.
bool g_lookupsStarted;
decltype(Bindings::fn_WSAAsyncGetHostByName) g_realAsyncGetHostByName;
WSADATA g_wsaData;
WORD g_requestedVersion = kVersion11;

// Test stand-in for the system directory; empty means the system's own.
char g_systemDirectory[MAX_PATH];

HANDLE PASCAL NotingAsyncGetHostByName(HWND window, u_int message, const char *name,
                                       char *buffer, int length)
{
    HANDLE task = g_realAsyncGetHostByName(window, message, name, buffer, length);
    if (task)
        g_lookupsStarted = true;
    return task;
}

template <typename Pointer>
bool Find(HMODULE module, const char *name, Pointer *slot)
{
    FARPROC found = GetProcAddress(module, name);
    if (!found)
        return false;
    // Through the generic function type: FARPROC's own type is not the entry's.
    *slot = reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(found));
    return true;
}

// Every entry point is looked up even after one is missing.
bool BindAll(HMODULE module, Bindings *out)
{
    bool all = true;
#define WS_FIND(name, camel, result, types, params, args, failure) \
    all = Find(module, #name, &out->fn_##name) && all;
    WS_ENTRY_POINTS(WS_FIND)
#undef WS_FIND
    return all;
}

bool SystemDirectory(char *buffer, size_t size)
{
    if (g_systemDirectory[0]) {
        STR_CopyN(buffer, g_systemDirectory, size - 1);
        return true;
    }
    UINT length = GetSystemDirectoryA(buffer, static_cast<UINT>(size));
    return length != 0 && length < size;
}

// Loads the file from the system directory only, never through the search
// path or from the program's directory, so a copy planted elsewhere is not
// picked up; no system error box.
HMODULE LoadFromSystem(const char *file)
{
    char path[MAX_PATH];
    if (!SystemDirectory(path, sizeof path))
        return nullptr;
    size_t length = std::strlen(path);
    bool slash = length > 0 && path[length - 1] == '\\';
    if (length + (slash ? 0 : 1) + std::strlen(file) >= sizeof path)
        return nullptr;
    if (!slash)
        STR_AppendN(path, sizeof path, "\\", 1);
    STR_AppendN(path, sizeof path, file, std::strlen(file));

    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(previous);
    return module;
}

// Win32s needs the 16-bit library under its 32-bit one.
bool Win32sLacksWinsock()
{
    DWORD version = GetVersion();
    bool win32s = (version & 0x80000000u) && LOBYTE(LOWORD(version)) < 4;
    if (!win32s)
        return false;
    HMODULE probe = LoadFromSystem("winsock.dll");
    if (!probe)
        return true;
    FreeLibrary(probe);
    return false;
}

HMODULE LoadLibraryChosen()
{
    return LoadFromSystem(NET_Prefs()->useTavrin ? "tavrin.dll" : "wsock32.dll");
}

void Unbind()
{
    g_bound = kFailing;
    g_available = 0;
    // After a lookup the library stays mapped until the process ends, so
    // that none of its threads runs on in unmapped code.
    if (g_library && !g_lookupsStarted)
        FreeLibrary(g_library);
    g_library = nullptr;
    g_lookupsStarted = false;
    std::memset(&g_wsaData, 0, sizeof g_wsaData);
}

void SetDirectory(char *field, size_t size, const char *directory)
{
    field[0] = '\0';
    if (directory && std::strlen(directory) < size)
        STR_CopyN(field, directory, size - 1);
}

}  // namespace

int NET_LoadWinsock(int networkWanted)
{
    NET_UnloadWinsock();
    if (!networkWanted || Win32sLacksWinsock())
        return 0;

    HMODULE module = LoadLibraryChosen();
    if (!module)
        return 0;
    Bindings found = kFailing;
    if (!BindAll(module, &found)) {
        FreeLibrary(module);  // one missing entry point: none of it is used
        return 0;
    }

    WSADATA data = {};
    if (found.fn_WSAStartup(g_requestedVersion, &data) != 0) {
        // A library that did not start must not be called.
        FreeLibrary(module);
        NET_ReportError(nullptr, NET_TEXT_NO_NETWORK);
        return -1;
    }
    g_library = module;
    g_realAsyncGetHostByName = found.fn_WSAAsyncGetHostByName;
    found.fn_WSAAsyncGetHostByName = NotingAsyncGetHostByName;
    g_bound = found;
    g_wsaData = data;
    g_available = 1;
    return 0;
}

int NET_UnloadWinsock()
{
    int result = 0;
    if (g_library && g_available)
        result = g_bound.fn_WSACleanup();
    Unbind();
    return result;
}

int NET_IsAvailable()
{
    return g_available;
}

void NET_GetWsaData(WSADATA *destination)
{
    if (destination)
        std::memcpy(destination, &g_wsaData, sizeof g_wsaData);
}

void NET_SetSystemDirectory(const char *systemDirectory)
{
    SetDirectory(g_systemDirectory, sizeof g_systemDirectory, systemDirectory);
}

void NET_SetRequestedVersion(WORD version)
{
    g_requestedVersion = version;
}

#define WS_CALL_THROUGH(name, camel, result, types, params, args, failure) \
    result WS_##camel params { return g_bound.fn_##name args; }
WS_ENTRY_POINTS(WS_CALL_THROUGH)
#undef WS_CALL_THROUGH
