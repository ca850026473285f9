// The browser's side of the security protocol modules: start-up and exit
// through the subsystem hooks, and the "&Security" menu of each frame.
#pragma once

#include <windows.h>

struct BrowserWindow;

// Start-up: the HTTP load's module hooks and the load and unload at start
// and exit.
void APP_InstallSecurityModules();
// A new frame's menu bar gets the "&Security" popup (when a module is loaded).
void APP_AddSecurityMenu(HWND frame);
// 1 when the id belongs to a module's item: the help text is shown in the
// window's status line (highlighted) or the command is carried out.
int APP_SecurityMenuSelect(BrowserWindow *window, UINT id);
int APP_SecurityMenuCommand(BrowserWindow *window, UINT id);
