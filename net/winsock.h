// The Windows Sockets 1.1 library, bound at run time.
//
// The program links no socket library: start-up loads one by full path and
// binds the entry points the network engine uses.  Every other module calls
// sockets only through the WS_ routines below.  When the network is off for
// the run, or the library or any entry point is missing, or the library
// refuses to start, each WS_ routine is a failing stand-in with a fixed
// result, so callers never test whether the network is there.
#pragma once

#include <windows.h>  // brings the Windows Sockets 1.1 declarations

// Start-up reports this when the network was wanted but is not there.
constexpr int NET_TEXT_NO_NETWORK = 20060;

// Binds the library from the system directory only: "tavrin.dll" when
// "Use_Tavrin" is on, else "wsock32.dll".  Returns 0, or -1
// when the library refused to start (20060 has then been reported and the
// failing routines are in place).  With networkWanted 0 nothing is loaded.
// A previous binding is released first.
int NET_LoadWinsock(int networkWanted);
// At exit: WSACleanup's result when bound, else 0; the failing routines stay.
// Once it has answered a host lookup the library stays mapped until the
// process ends: its lookup threads may still be leaving its code.
int NET_UnloadWinsock();
// 1 while the library is bound and started.
int NET_IsAvailable();
// Copies the record WSAStartup filled (zeroed when not started).
void NET_GetWsaData(WSADATA *destination);

// Test seams.  The directory stands in for the system's own, the only one
// the library is loaded from (NULL gives the real one back); the version
// word is what WSAStartup is asked for (257, version 1.1, unless a test
// changes it).
void NET_SetSystemDirectory(const char *systemDirectory);
void NET_SetRequestedVersion(WORD version);

// ---- The bound routines ------------------------------------------------------
// Results when not bound: -1 (INVALID_SOCKET for a socket), 0 for the byte
// order routines, inet_addr, WSAIsBlocking and WSAAsyncGetHostByName, NULL
// for the host queries and WSASetBlockingHook.

SOCKET WS_Accept(SOCKET s, struct sockaddr *address, int *length);
int WS_Bind(SOCKET s, const struct sockaddr *address, int length);
int WS_CloseSocket(SOCKET s);
int WS_Connect(SOCKET s, const struct sockaddr *address, int length);
int WS_GetSockName(SOCKET s, struct sockaddr *address, int *length);
u_short WS_Htons(u_short value);
u_long WS_Htonl(u_long value);
unsigned long WS_InetAddr(const char *text);
int WS_Listen(SOCKET s, int backlog);
u_short WS_Ntohs(u_short value);
int WS_Recv(SOCKET s, char *buffer, int length, int flags);
int WS_Send(SOCKET s, const char *buffer, int length, int flags);
SOCKET WS_Socket(int family, int type, int protocol);
struct hostent *WS_GetHostByAddr(const char *address, int length, int type);
struct hostent *WS_GetHostByName(const char *name);
int WS_GetHostName(char *name, int length);
int WS_Startup(WORD version, WSADATA *data);
int WS_Cleanup();
int WS_GetLastError();
BOOL WS_IsBlocking();
int WS_CancelBlockingCall();
int WS_UnhookBlockingHook();
FARPROC WS_SetBlockingHook(FARPROC hook);
int WS_SetSockOpt(SOCKET s, int level, int option, const char *value, int length);
int WS_IoctlSocket(SOCKET s, long command, u_long *argument);
int WS_CancelAsyncRequest(HANDLE task);
int WS_AsyncSelect(SOCKET s, HWND window, u_int message, long events);
HANDLE WS_AsyncGetHostByName(HWND window, u_int message, const char *name, char *buffer,
                             int length);
