// The program as a whole: its globals, the start-up and shut-down stages,
// the exit list, the main loop, the application window (hidden, always
// minimised: task-bar entry, owner of the frames, target of the socket
// notices, host of the DDE time-out timers and of the loads' modal
// dialogs), the shared button-face brush, the generic window class and the
// closing of browser windows.
//
// Subsystems that come later (DDE, disk cache, history, hotlist, images,
// palette, sound, security modules, splash, help, dialogs, toolbar and
// status bar) are reached through one record of routines that each fills
// in; a NULL routine is a subsystem that is not there.
#pragma once

#include <windows.h>

#include <cstddef>

#include "core/prefs.h"
#include "net/async.h"
#include "ui/appcmd.h"
#include "ui/command.h"

struct BrowserWindow;
struct Document;

constexpr char APP_FRAME_CLASS[] = "Vantor_Frame";
constexpr char APP_HIDDEN_CLASS[] = "Vantor_Hidden";
constexpr char APP_GWC_CLASS[] = "Vantor_GWC";

// Resources.
constexpr int APP_RES_FRAME_MENU = 32512;
constexpr int APP_RES_ACCELERATORS = 32513;
constexpr int APP_RES_ICON = 32528;        // program and frame icon
constexpr int APP_RES_VIEW_ICON = 32529;
constexpr int APP_RES_LINK_CURSOR = 0x145;
constexpr int APP_RES_BUSY_CURSOR = 0x146;

// Private messages.
// To a frame from a second start: lParam a DDE string handle of the URL
// (read, never sent: see WM_COPYDATA below), or 0 to come forward.
constexpr UINT APP_MSG_HANDOFF = WM_USER;
constexpr UINT APP_MSG_COLORS_CHANGED = 1351;  // to every view
// To the application window: show the error boxes steps have queued.
constexpr UINT APP_MSG_SHOW_ERRORS = WM_APP + 1;
// WM_COPYDATA tag of a hand-off carrying the start URL (any length).
constexpr ULONG_PTR APP_HANDOFF_COPYDATA = 0x56414E54;  // "VANT"
// Longest hand-off taken (a Windows command line is shorter).
constexpr size_t APP_HANDOFF_MAX = 32768;

// DDE time-out timers on the application window: ids from here up are the
// serial plus this base, kept apart from the connect timers (id = socket,
// always below NET_CONNECT_TIMER_END).
constexpr UINT_PTR APP_DDE_TIMER_BASE = NET_CONNECT_TIMER_END;
static_assert(APP_DDE_TIMER_BASE + 0x7fffffffu > APP_DDE_TIMER_BASE,
              "every serial's timer id must fit");

// String-table texts used here.
constexpr int APP_TEXT_CONFIRM_EXIT = 111;   // "Are you sure you want to exit?"
constexpr int APP_TEXT_EMPTY_FILE = 119;     // "<!-- Empty file -->"
constexpr int APP_TEXT_PREV_INSTANCE = 144;  // "hPrevInstance is not NULL."
constexpr int APP_TEXT_NO_CLASS = 145;       // "Cannot register class '%s'."
constexpr int APP_TEXT_NO_WINDOW = 149;      // "Cannot create dialog '%s'."
constexpr int APP_TEXT_NOT_IMPLEMENTED = 150;  // "Function '%s' is not implemented for window type '%d'."

struct ExitRoutine {
    void (*routine)();
    ExitRoutine *next;
};

struct AppGlobals {
    HINSTANCE instance;
    HACCEL accelerators;
    char programPath[PREF_PATH_SIZE];
    char programDir[PREF_PATH_SIZE];   // ends with a backslash
    int isNT;
    int windowsMajor;
    int borderHeight;                  // SM_CYBORDER
    int smallScreen;                   // full-screen width of 800 pixels or less
    int network;                       // cleared by "-local"
    int grab;
    int noSplash;
    char *startArgument;               // heap, NULL when none
    char *startUrl;                    // heap: what the first window opens
    ExitRoutine *exitList;             // last pushed first
    HWND appWindow;
    HWND modelessDialog;               // the active modeless dialog, NULL none
    HBRUSH faceBrush;
    HMENU sysMenus[4];                 // File, Navigate, Window, Help
    int windowMenuFilled;              // Tile and Cascade added
    int exiting;                       // the whole program is closing
    int dropDownHeight;                // of a drop-down list, 0 until measured
};

extern AppGlobals g_app;

// A thin border line of the bars and buttons: the system's, at least 1 pixel.
inline int APP_BorderHeight()
{
    return g_app.borderHeight > 0 ? g_app.borderHeight : 1;
}

// The routines of later subsystems.  Registration routines return non-zero
// for success; a failure stops start-up (it has reported itself).
struct AppSubsystemHooks {
    // Security protocol modules.
    void (*loadSecurityModules)();
    void (*freeSecuritySchemes)();
    void (*unloadSecurityModules)();
    // Splash window.
    void (*showSplash)();
    void (*closeSplash)();
    // Window classes and bars of the browser windows.
    int (*createStatusBarFont)();
    int (*registerBarClasses)();        // URL bar, button bar, toolbar
    int (*registerStatusBarClass)();
    int (*registerButtonClasses)();     // push and animated buttons
    int (*measureDropDownHeight)();     // height of a drop-down list, 0 unknown
    // DDE server and client notices.
    int (*ddeInit)();
    void (*ddeShutdown)();
    void (*ddeSendAppClose)();
    void (*ddeSendWindowClose)(BrowserWindow *window);
    // Disk cache.
    int (*cacheInit)();
    void (*cacheShutdown)();
    // Global history and hotlist files.
    void (*loadHistory)(const char *path);
    void (*saveHistory)();
    void (*freeHistory)();
    void (*loadHotlist)(const char *path);
    void (*freeHotlist)();
    // Temporary files.
    void (*tmpInit)();
    void (*tmpCleanup)();
    // Palette and images.
    void (*createPalette)();
    void (*destroyPalette)();
    void (*paletteSysColors)();         // 8-bit displays: background and text entries
    void (*rebuildImagePalettes)();
    // 1 when the palette was realised (8-bit displays only).
    int (*realizePalette)(HWND window);
    void (*freeImageCache)();
    void (*freeImageMaps)();
    // Image viewers and sound players.
    void (*closeViewers)();             // WM_CLOSE to each
    void (*closeSoundWindows)();        // WM_CLOSE to each
    void (*destroySoundWindows)();
    void (*enableViewerWindows)(int enable);
    void (*soundColorsChanged)();
    void (*invalidateViewers)();
    // Hotlist and History dialogs.
    void (*showHistoryDialog)(HWND owner);
    void (*showHotlistDialog)(HWND owner);
    void (*refreshHistoryDialog)();     // refills the History dialog when it is open
    void (*closeListDialogs)();
    void (*enableListDialogs)(int enable);
    // Dialogs and commands of the frames' own issue.
    void (*openUrlPrompt)(HWND frame);
    void (*openLocal)(HWND frame);
    void (*showAbout)(HWND frame);
    void (*showPreferences)(HWND frame);
    void (*showHelpers)(HWND frame);
    void (*selectWindow)(HWND frame);
    // The Prompt Dialog: one line of text into `result`; `done` runs with
    // the owner once the user accepts.
    void (*promptAsk)(HWND owner, const char *title, const char *prompt, const char *initial,
                      char *result, size_t size, void (*done)(HWND owner));
    void (*tileWindows)();
    void (*cascadeWindows)();
    void (*activateByIndex)(int id, int index, HWND dialog);
    void (*fillWindowList)(BrowserWindow *window, HMENU menu, HWND listBox);
    void (*stopLogo)(BrowserWindow *window, int *wasRunning);
    // Navigation: the back/forward list of a closing window.
    void (*freeNavHistory)(BrowserWindow *window);
};

// Copies the record; NULL clears it.  Fill in by reading APP_Subsystems,
// changing your routines and setting it again.
void APP_SetSubsystemHooks(const AppSubsystemHooks *hooks);
const AppSubsystemHooks *APP_Subsystems();  // never NULL

// ---- Start-up and shut-down -----------------------------------------------

// The whole run: hand-off, start-up, the loop and shut-down; the loop's
// exit code, or 0 when start-up failed or a running instance took over.
int APP_Main(HINSTANCE instance, HINSTANCE previous, const char *commandLine);

// 1 when a running instance took the start (its frame got the start URL).
int APP_HandOffToRunningInstance(const char *commandLine);
// Decodes a hand-off message of a frame: 1 when it was one, with *url a
// heap text (MEM_Free) or NULL for "come forward"; 0 for another message.
int APP_ReadHandOff(UINT message, WPARAM wParam, LPARAM lParam, char **url);

// Options and start argument into the globals.
void APP_ParseCommandLine(const char *commandLine);
// The URL of a start argument (heap text, NULL when memory runs out): a
// local path (APP_StartArgumentForm; a relative name when such a file
// exists) is made whole and opened as a file: URL, or as the URL it holds
// when it is an Internet shortcut; anything else as it stands.
char *APP_ResolveStartArgument(const char *argument);
// The file associations of ".htm", ".html" and ".uri"; the result does not
// matter to start-up.
void APP_RegisterFileTypes();
// Test seam: the key the associations go under (NULL: HKEY_CLASSES_ROOT).
void APP_SetRegistryRoot(HKEY root);

void APP_ShowSplash();
void APP_CloseSplash();
// The other modules' platform routines and hooks (once, before any window).
void APP_InstallModules();
int APP_RegisterClasses();
int APP_CreateMainWindow();
// Everything after the main loop, in order; last the exit list.
void APP_Shutdown();

void APP_ShowHelp(HWND window);
void APP_QuitHelp();

// Pushes at the head of the exit list: 0, or -1 when memory runs out.
int APP_PushExitRoutine(void (*routine)());
// Runs the list last pushed first and frees it.
void APP_RunExitCallbacks();

// The first browser window on the start URL.  When its first load ends with
// nothing shown, the window shows the initial page instead (see
// APP_CheckStartWindow).  1 when the window exists.
int APP_OpenStartWindow(const char *url);
// Watches the window's first load, which asked for `url` (the first window
// and a New Window on the home page are watched), or a load of the home page
// begun while the window showed `before`.
void APP_WatchStartWindow(BrowserWindow *window, const char *url, const Document *before = nullptr);
// Called by the loop whenever threads have run: every watched window whose
// first load has ended is settled, showing the initial page when that load
// left it showing nothing (unless it was the initial page that failed).
void APP_CheckStartWindow();
// Test seam: how the fall-back page is opened (NULL: the real navigation).
void APP_SetStartOpener(int (*open)(BrowserWindow *window, const char *url));

// ---- Main loop and application window -------------------------------------

int APP_MessageLoop();
// Before the first window is made: the load just begun steps, with only
// the socket and lookup notices taken from the queue, until a request has
// gone out, no step can run and nothing waits on the network, or
// `milliseconds` have passed.  The server then works on the page while the
// window is made, mapped and painted.
void APP_SendFirstRequest(int milliseconds);
constexpr int APP_FIRST_REQUEST_MS = 50;
// WM_ENTERIDLE of the application window, the frames and modeless dialogs:
// threads step while no message waits.
void APP_PumpThreadsWhileIdle(HWND window, WPARAM reason);
// The error line of a report, as a message box owned by the window's frame
// (the routine the error module shows lines with).  Inside a step the box
// is queued and shown by the application window after the step, one at a
// time, so that the other loads go on meanwhile.
void APP_ShowErrorLine(BrowserWindow *window, const char *line);
void APP_ShowQueuedErrors();
// A modal loop begins (1) or ends (0): a menu's (WM_ENTERMENULOOP and
// WM_EXITMENULOOP of the application window and the frames) or one of the
// program's own boxes and dialogs.  While any runs, a timer steps the
// threads (outside steps only), as idle notices alone do not.
void APP_OnModalLoop(int entering);

int APP_RegisterHiddenClass();
int APP_CreateHiddenWindow();
void APP_DestroyHiddenWindow();
// Destroys a top-level window without withdrawing it from the display first
// (which can wait on the display), and without passing the activation on.
void APP_DestroyTopLevel(HWND window);
LRESULT CALLBACK APP_HiddenWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Enables or disables every top-level window of the program.  A disable
// with the lock flag takes the modal lock first and gives 0 (with a beep)
// when it is held; an enable with it releases the lock.  Else 1.
int APP_EnableWindows(int enable, int withLock);
// Enables the frame that owns a closing dialog ahead of the other windows,
// unless another of its own dialogs still holds it.
void APP_EnableOwnerOf(HWND dialog);
// Starts the time-out of a DDE request served by a window (seconds).
void APP_StartDdeTimeout(long serial, unsigned seconds);
// The id of that time-out's timer: the serial plus APP_DDE_TIMER_BASE for a
// serial the server hands out (1 and up), 0 for any other number.
UINT_PTR APP_DdeTimerId(long serial);
// Asks "Are you sure you want to exit?" with every window disabled: 1 yes.
// Threads whose steps can run (nothing outside awaited) are run a moment
// first; when they all end so, the answer is yes without asking.
int APP_ConfirmExit(HWND owner);

int APP_CreateFaceBrush();
// The program icon's own small picture, loaded once for every top-level
// class that shows it: a class registered without one gets a copy of its
// own made from the resource, each copy a load of the picture.
HICON APP_SmallIcon();
void APP_RebuildFaceBrush();
void APP_DeleteFaceBrush();
void APP_NotifyColorChange();

// The generic class: a window created with it takes the procedure in the
// first word of its creation parameters as its own on WM_CREATE.
struct GwcCreateParams {
    WNDPROC procedure;
    void *data;
};
int GWC_RegisterClass();
// The outer height of a drop-down list, program-wide (0 unknown), measured at
// the first call.
int APP_DropDownHeight();
LRESULT CALLBACK GWC_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Closing browser windows ----------------------------------------------

// The program's exit: notices, placement, every window closed, history saved.
void GDOC_CloseAll();
// Closes one browser window or window-less record; a close already under
// way for the record does nothing.  While a step of one of the record's
// threads is on the stack (a modal loop inside it dispatched the close),
// the thread is killed once that step returns and the record is closed
// and freed after the thread's destruction, not under the step.
void Plan_close(BrowserWindow *window);
void GDOC_CloseWindow(BrowserWindow *window);
// Takes the record out of the window list.
void GDOC_UnlinkWindow(BrowserWindow *window);
