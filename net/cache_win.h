// The disk cache's Win32 side: the file system behind net/cache.h, the
// "dcache" protocol and the hooks that HTTP, the protocol choice and the
// file scheme call.
#pragma once

#include <windows.h>

#include <cstddef>

struct BrowserWindow;
struct Request;

// Start-up: the file-system seam, "dcache", the file scheme's cache lookup
// and the HTTP and protocol-choice hooks.
void CACHE_Install();
void CACHE_InstallPlatform();  // the file-system seam alone

// The thread routine of "dcache" (argument LoadArgs): the file scheme's
// steps with the path of the cached copy.
int CACHE_Load(BrowserWindow *window, int state, void **argument);
// The cached copy's path for the Request's URL (MEM_Alloc), with its type,
// encoding and length set on the Request; NULL after reporting 20056.
char *CACHE_FileForLoad(BrowserWindow *window, Request *request);

// Tests: writes the new index's text into its file (0, or -1 failed).
typedef int (*CacheIndexWriteSeam)(HANDLE file, const char *bytes, size_t length);
void CACHE_SetIndexWriteSeam(CacheIndexWriteSeam seam);  // NULL: WriteFile
