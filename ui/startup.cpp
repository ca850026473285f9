// Start-up and shut-down: the program's globals, the hand-off to a running
// instance, the start URL, the file associations, the start-up stages and
// the order everything is torn down in.
#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/error.h"
#include "core/exec.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/modal.h"
#include "core/prefs.h"
#include "core/status.h"
#include "core/restext.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "dialogs/ddeserver.h"
#include "dialogs/maildlg.h"
#include "dialogs/hotdlg.h"
#include "dialogs/smalldlg.h"
#include "dialogs/settings.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/form.h"
#include "html/history.h"
#include "html/hotlist.h"
#include "html/htmlstream.h"
#include "html/layout.h"
#include "html/lists.h"
#include "html/map.h"
#include "html/plaintext.h"
#include "html/sgml.h"
#include "html/style.h"
#include "html/textpool.h"
#include "media/gifstream.h"
#include "media/jpegstream.h"
#include "media/xbmstream.h"
#include "net/async.h"
#include "net/cache.h"
#include "net/cache_win.h"
#include "net/fileload.h"
#include "net/filewriter.h"
#include "net/ftp.h"
#include "net/gopher.h"
#include "net/httpload.h"
#include "net/httpresp.h"
#include "net/mime.h"
#include "net/news.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/smtp.h"
#include "net/stream.h"
#include "net/telnet.h"
#include "net/winsock.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/framecmd.h"
#include "ui/image_load.h"
#include "ui/nav.h"
#include "ui/navlist.h"
#include "ui/security.h"
#include "ui/splash.h"
#include "ui/view.h"
#include "ui/viewer.h"
#include "ui/button.h"
#include "ui/statusbar.h"
#include "ui/toolbar.h"
#include "ui/print.h"

AppGlobals g_app;

namespace {

AppSubsystemHooks g_hooks;
HKEY g_registryRoot;    // NULL: HKEY_CLASSES_ROOT
int g_winsockResult;    // of NET_LoadWinsock

int (*g_startOpener)(BrowserWindow *, const char *);

constexpr char kIniName[] = "evantor.ini";
constexpr size_t kUrlBufferSize = 4096;

// dir + name into buffer; false when it does not fit.
bool JoinPath(char *buffer, size_t size, const char *dir, const char *name)
{
    int n = std::snprintf(buffer, size, "%s%s", dir, name);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool CanRead(const char *path)
{
    FILE *file = std::fopen(path, "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// A missing data file is seeded from the program directory's copy, without
// overwriting and without the copy's read-only attribute.  1 when the file
// is there afterwards.
int SeedFromProgramDir(const char *path, const char *name)
{
    if (CanRead(path))
        return 1;
    char source[PREF_PATH_SIZE * 2];
    if (!JoinPath(source, sizeof source, g_app.programDir, name))
        return 0;
    if (!CopyFileA(source, path, TRUE))
        return 0;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return 1;
}

// The history and hotlist files: seeded, else made empty, then loaded.
void PrepareListFile(size_t (*getPath)(char *, size_t), const char *setting,
                     void (*load)(const char *path))
{
    char path[PREF_PATH_SIZE];
    if (!getPath(path, sizeof path))
        return;
    if (!SeedFromProgramDir(path, setting)) {
        // Only a missing file is made: one that is there but cannot be read
        // now keeps what it holds.
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char text[300];
            int n = std::snprintf(text, sizeof text, "%s\n", RES_GetString(APP_TEXT_EMPTY_FILE));
            DWORD written = 0;
            if (n > 0)
                WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
            CloseHandle(file);
        }
    }
    if (load)
        load(path);
}

const char *ProgramPath()
{
    if (!g_app.programPath[0]) {
        DWORD got = GetModuleFileNameA(nullptr, g_app.programPath, sizeof g_app.programPath);
        if (got == 0 || got >= sizeof g_app.programPath)
            g_app.programPath[0] = '\0';
    }
    return g_app.programPath;
}

// Written (and flushed to disk) only when it differs: every start sets
// these, and a flush saves the whole registry file.
void SetDefaultValue(HKEY root, const char *subKey, const char *text)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        &disposition)
        != ERROR_SUCCESS)
        return;
    const DWORD size = static_cast<DWORD>(std::strlen(text) + 1);
    char now[PREF_PATH_SIZE + 32];
    DWORD type = 0;
    DWORD got = sizeof now;
    const bool same =
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(now), &got)
            == ERROR_SUCCESS
        && type == REG_SZ && got == size && std::memcmp(now, text, size) == 0;
    if (!same) {
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), size);
        RegFlushKey(key);
    }
    RegCloseKey(key);
}

HDDEDATA CALLBACK IgnoreDde(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

// Bounded so that a hung instance cannot hold this start forever.
void SendToFrame(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(frame, message, wParam, lParam, SMTO_ABORTIFHUNG, 30000, &result);
}

// A URL travels by WM_COPYDATA: the string handles of message 1024 hold
// only 255 characters, and under Wine they cannot be read by another
// process at all.  Message 1024 still carries "come forward".
void HandOffByCopyData(HWND frame, const char *url)
{
    COPYDATASTRUCT data = {};
    data.dwData = APP_HANDOFF_COPYDATA;
    data.cbData = static_cast<DWORD>(std::strlen(url) + 1);
    data.lpData = const_cast<char *>(url);
    SendToFrame(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

char *ReadStringHandle(HSZ text)
{
    DWORD instance = 0;
    if (DdeInitializeA(&instance, IgnoreDde, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return nullptr;
    char *url = nullptr;
    DWORD length = DdeQueryStringA(instance, text, nullptr, 0, CP_WINANSI);
    if (length > 0 && length < APP_HANDOFF_MAX) {
        url = static_cast<char *>(MEM_Alloc(length + 1));
        if (url)
            DdeQueryStringA(instance, text, url, length + 1, CP_WINANSI);
    }
    DdeUninitialize(instance);
    return url;
}

char *ReadCopyData(const COPYDATASTRUCT *data)
{
    if (!data || data->dwData != APP_HANDOFF_COPYDATA || !data->lpData || data->cbData == 0
        || data->cbData > APP_HANDOFF_MAX)
        return nullptr;
    // The sender's bytes need not be terminated.
    const char *bytes = static_cast<const char *>(data->lpData);
    size_t length = strnlen(bytes, data->cbData);
    return length ? STR_DupN(bytes, length) : nullptr;
}

// The [InternetShortcut] URL of a file, whatever its length; NULL when none.
char *ReadShortcutUrl(const char *path)
{
    size_t size = kUrlBufferSize;
    while (size <= APP_HANDOFF_MAX) {
        auto *url = static_cast<char *>(MEM_Alloc(size));
        if (!url)
            return nullptr;
        DWORD got = GetPrivateProfileStringA("InternetShortcut", "URL", "", url,
                                             static_cast<DWORD>(size), path);
        if (got + 1 < size) {
            if (got > 0)
                return url;
            MEM_Free(url);
            return nullptr;
        }
        MEM_Free(url);  // cut: try a bigger buffer
        size *= 2;
    }
    return nullptr;
}

int OpenByNavigation(BrowserWindow *window, const char *url)
{
    return NAV_OpenURL(window, url, 1, 0, 0, 0, nullptr, nullptr);
}

void WIN_UpdateTitle(BrowserWindow *window)
{
    FRAME_UpdateTitle(window);
}

void ShowFormControls(BrowserWindow *window, Document *document, int show)
{
    FORM_ShowControls(document, show ? SW_SHOW : SW_HIDE);
    // Windows of its controls still to be made are made for it now.
    if (show && window && window->document == document)
        FORM_ResumeControls(window);
}

void SubmitForm(BrowserWindow *window, int32_t element, const POINT *point)
{
    FormPoint at = {};
    if (point)
        at = {point->x, point->y};
    FORM_Submit(window, element, point ? &at : nullptr);
}

const char *MapHitTest(ImageMap *map, int x, int y)
{
    return MAP_HitTest(map, x, y);
}

void *CreateFormControl(BrowserWindow *window, Document *document, int32_t element,
                        const char *text, int columns, int rows)
{
    return GDOC_CreateControl(window, document, element, text, columns, rows);
}

// The modal lock hands a load's dialog to the application window.
int PostModalDialog(ModalDialogRequest *request)
{
    return g_app.appWindow
        && PostMessageA(g_app.appWindow, LOCK_DIALOG_MESSAGE, 0, reinterpret_cast<LPARAM>(request));
}

void EnableForModalDialog(int enable)
{
    APP_EnableWindows(enable, 0);
}

// A 0 from a stage that is not there is no failure.
int Stage(int (*routine)())
{
    return routine ? routine() : 1;
}

void Call(void (*routine)())
{
    if (routine)
        routine();
}

}  // namespace

// ---- Hooks and exit list ----------------------------------------------------

void APP_SetSubsystemHooks(const AppSubsystemHooks *hooks)
{
    g_hooks = hooks ? *hooks : AppSubsystemHooks{};
}

const AppSubsystemHooks *APP_Subsystems()
{
    return &g_hooks;
}

int APP_PushExitRoutine(void (*routine)())
{
    auto *node = static_cast<ExitRoutine *>(MEM_Alloc(sizeof(ExitRoutine)));
    if (!node)
        return -1;
    node->routine = routine;
    node->next = g_app.exitList;
    g_app.exitList = node;
    return 0;
}

void APP_RunExitCallbacks()
{
    while (ExitRoutine *node = g_app.exitList) {
        g_app.exitList = node->next;
        if (node->routine)
            node->routine();
        MEM_Free(node);
    }
}

// ---- Command line and hand-off ------------------------------------------------

void APP_ParseCommandLine(const char *commandLine)
{
    AppCommandLine line;
    APP_ParseCommandLineText(commandLine, &line);
    if (line.local)
        g_app.network = 0;
    g_app.grab = line.grab;
    g_app.noSplash = line.noSplash;
    MEM_Free(g_app.startArgument);
    g_app.startArgument =
        line.startArgument ? STR_DupN(line.startArgument, line.startLength) : nullptr;
}

char *APP_ResolveStartArgument(const char *argument)
{
    if (!argument)
        return nullptr;
    const int form = APP_StartArgumentForm(argument);
    if (form == APP_ARG_PATH
        || (form == APP_ARG_EITHER && GetFileAttributesA(argument) != INVALID_FILE_ATTRIBUTES)) {
        // Whole from the drive, so that it does not depend on where the
        // program was started; a missing file is then reported as such.
        char full[PREF_PATH_SIZE * 2];
        DWORD got = GetFullPathNameA(argument, sizeof full, full, nullptr);
        const char *local = got > 0 && got < sizeof full ? full : argument;
        if (char *url = ReadShortcutUrl(local))
            return url;
        char *path = DOC_LocalPathToUrl(local);
        if (!path)
            return nullptr;
        size_t size = std::strlen(path) + sizeof "file:///";
        auto *url = static_cast<char *>(MEM_Alloc(size));
        if (url)
            std::snprintf(url, size, "file:///%s", path);
        MEM_Free(path);
        return url;
    }
    return STR_Dup(argument);
}

int APP_HandOffToRunningInstance(const char *commandLine)
{
    HWND frame = FindWindowA(APP_FRAME_CLASS, nullptr);
    if (!frame)
        return 0;
    AppCommandLine line;
    APP_ParseCommandLineText(commandLine, &line);
    char *url = nullptr;
    if (line.startArgument) {
        char *argument = STR_DupN(line.startArgument, line.startLength);
        url = APP_ResolveStartArgument(argument);
        MEM_Free(argument);
        if (!url)
            return 0;  // out of memory: start on our own
    }
    if (url)
        HandOffByCopyData(frame, url);
    else
        SendToFrame(frame, APP_MSG_HANDOFF, 0, 0);
    MEM_Free(url);
    return 1;
}

int APP_ReadHandOff(UINT message, WPARAM, LPARAM lParam, char **url)
{
    *url = nullptr;
    if (message == APP_MSG_HANDOFF) {
        if (lParam)
            *url = ReadStringHandle(reinterpret_cast<HSZ>(lParam));
        return 1;
    }
    if (message == WM_COPYDATA) {
        auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        if (!data || data->dwData != APP_HANDOFF_COPYDATA)
            return 0;
        *url = ReadCopyData(data);
        return 1;
    }
    return 0;
}

// ---- File associations ----------------------------------------------------------

void APP_SetRegistryRoot(HKEY root)
{
    g_registryRoot = root;
}

void APP_RegisterFileTypes()
{
    HKEY root = g_registryRoot ? g_registryRoot : HKEY_CLASSES_ROOT;
    for (const char *suffix : {".htm", ".html", ".uri"})
        SetDefaultValue(root, suffix, APP_FILE_CLASS);

    char classId[APP_CLASS_ID_SIZE];
    APP_MakeClassId(APP_FILE_CLASS, classId);
    char key[128];
    std::snprintf(key, sizeof key, "%s\\CLSID", APP_FILE_CLASS);
    SetDefaultValue(root, key, classId);

    const char *program = ProgramPath();
    if (!program[0])
        return;
    char text[PREF_PATH_SIZE + 16];
    if (APP_IconText(program, text, sizeof text)) {
        std::snprintf(key, sizeof key, "%s\\DefaultIcon", APP_FILE_CLASS);
        SetDefaultValue(root, key, text);
    }
    if (APP_OpenCommandText(program, text, sizeof text)) {
        std::snprintf(key, sizeof key, "%s\\shell\\open\\command", APP_FILE_CLASS);
        SetDefaultValue(root, key, text);
    }
}

// ---- Stages -----------------------------------------------------------------------

void APP_ShowSplash()
{
    if (!g_app.noSplash)
        Call(g_hooks.showSplash);
}

void APP_CloseSplash()
{
    if (!g_app.noSplash)
        Call(g_hooks.closeSplash);
}

// ---- The frame's chrome --------------------------------------------------------

namespace {

int RegisterButtonClasses()
{
    return PUSHBTN_RegisterClass() && TBAR_RegisterAnimButton();
}

void StopLogo(BrowserWindow *window, int *wasRunning)
{
    const int running = TBAR_SetAnimation(window, 0);
    if (wasRunning)
        *wasRunning = running;
}

void NoteUrl(BrowserWindow *window, const char *url)
{
    URLBAR_AddRecentUrl(window, url);
    URLBAR_EndEdit(window, 0);
}

void RedrawMeter(BrowserWindow *window)
{
    STATBAR_SetProgress(window, window->statusPercent);
}

void EnableLinked(BrowserWindow *, HWND button, int enable)
{
    TBAR_EnableButton(button, enable);
}

void SetLogo(BrowserWindow *window, int running)
{
    TBAR_SetAnimation(window, running);
}

// The pointer "moves" where it is, so the frame picks the cursor of the
// new busy level.  A level the cursor already follows needs no move: each
// is a round trip to the display and a mouse message, and a page's
// pictures change the status text several times each.
void UpdateCursor(BrowserWindow *window)
{
    if (!window || !window->frame)
        return;
    struct Followed {
        const BrowserWindow *window;
        HWND frame;
        int level;
    };
    static Followed followed[16];
    static int next;
    const int level = PROG_GetLevel(window);
    Followed *slot = nullptr;
    for (Followed &f : followed)
        if (f.window == window && f.frame == window->frame)
            slot = &f;
    if (slot && slot->level == level)
        return;
    if (!slot) {
        slot = &followed[next];
        next = (next + 1) % 16;
    }
    *slot = Followed{window, window->frame, level};
    POINT at;
    if (GetCursorPos(&at))
        SetCursorPos(at.x, at.y);
}

}  // namespace

void APP_InstallModules()
{
    ERR_Init();
    ErrorHooks errors = {};
    errors.showLine = APP_ShowErrorLine;
    ERR_SetHooks(&errors);
    NET_InstallPlatform();
    SGML_InstallPlatform();
    TEXT_InstallGdiDraw();
    HTML_InstallBuilderPlatform();
    HTML_InstallStreamPlatform();
    PLAIN_Install();
    LAYOUT_InstallGdi();
    LayoutHooks layout = *LAYOUT_GetHooks();
    layout.tableElement = LAYOUT_TableElement;
    LAYOUT_SetHooks(&layout);
    HTTP_InstallProtocol();
    FILE_InstallProtocol();
    FTP_InstallProtocol();
    GOPHER_InstallProtocol();
    NEWS_InstallProtocol();
    // Mail from the Send Mail window and mailto links; terminal links.
    SMTP_InstallProtocol();
    TELNET_InstallProtocol();
    MAILDLG_Install();
    MIME_InstallRegistry();
    GDOC_InstallHooks();
    GDOC_InstallDibHooks();
    IMG_InstallHooks();
    GIF_RegisterStream();
    JPEG_RegisterStream();
    XBM_RegisterStream();
    FORM_Install();
    FormHooks forms = *FORM_GetHooks();
    forms.createControl = CreateFormControl;
    forms.measureControl = GDOC_MeasureControl;
    forms.controlFont = GDOC_ControlFont;
    forms.openUrl = NAV_OpenURL;
    forms.text = RES_GetString;
    FORM_SetHooks(&forms);
    ViewHooks view = *GDOC_GetHooks();
    view.tableRect = LAYOUT_GetTableRect;
    view.cellRect = LAYOUT_GetCellRect;
    view.submitForm = SubmitForm;
    view.submitIsIndex = FORM_SubmitIsIndex;
    view.resetForm = FORM_Reset;
    view.mapHitTest = MapHitTest;
    view.addToHotlist = HOT_Add;
    GDOC_SetHooks(&view);
    MAP_Install();
    APP_InstallSecurityModules();
    DDE_InstallHooks();
    CACHE_Install();
    // The global history and the hotlist, their files and windows.
    LISTS_Install();
    HOTDLG_Install();
    AppSubsystemHooks cache = *APP_Subsystems();
    cache.cacheInit = CACHE_Init;
    cache.cacheShutdown = CACHE_Shutdown;
    APP_SetSubsystemHooks(&cache);

    ModalHooks modal = {};
    modal.postDialog = PostModalDialog;
    modal.enableWindows = EnableForModalDialog;
    LOCK_SetHooks(&modal);

    // Every document gets the default sheet (made in APP_CreateMainWindow);
    // without it layout falls back to one style for everything.
    DocumentHooks document = *DOC_GetHooks();
    document.currentStyleSheet = STYLE_GetDefault;
    document.updateTitle = WIN_UpdateTitle;
    document.refreshBars = GDOC_RefreshBars;
    document.showFormControls = ShowFormControls;
    DOC_SetHooks(&document);

    NavHooks nav = *NAV_GetHooks();
    nav.updateTitle = WIN_UpdateTitle;
    nav.refreshBars = GDOC_RefreshBars;
    nav.reformat = LAYOUT_Reformat;
    nav.markVisitedAnchors = LAYOUT_MarkVisitedAnchors;
    nav.restartAtResizedImage = LAYOUT_RestartAtResizedImage;
    nav.showFormControls = ShowFormControls;
    nav.isSecretUrl = FORM_IsSecretUrl;
    nav.cacheMapsUrl = CACHE_MapsText;
    nav.addGlobalHistory = [](const char *url, const char *title, int64_t when) {
        HIST_AddAndRefresh(url, title, when);
    };
    NAV_SetHooks(&nav);
    // The engine's own status texts and every Referer it sends hide the
    // same queries.
    NetHost net = *NET_GetHost();
    net.isSecretUrl = FORM_IsSecretUrl;
    NET_SetHost(&net);

    // A response without a type is typed by its URL's suffix, as local
    // files are.
    HTTP_SetTypeFromSuffix(FILE_TypeFromSuffix);

    // Back/forward list and downloads, frame commands and the window list,
    // the Errors window (in place of the error boxes) and the splash.
    FILEWRITER_Install();
    NAV_InstallListHooks();
    CC_Install();
    DLG_InstallSmallDialogs();
    ERRDLG_Install();
    SPLASH_Install();
    PRINT_Install();
    // Preferences, Helpers, About and the question for a type nobody handles.
    DLG_InstallHooks();
    // GIF and JPEG documents in viewers, AU and AIFF ones in players.
    VIEWER_Install();

    // The frame's chrome: toolbar, URL bar, buttons, logo and status bar.
    {
        TBAR_SetDefaults();
        AppSubsystemHooks chrome = *APP_Subsystems();
        chrome.createStatusBarFont = STATBAR_CreateFont;
        chrome.registerBarClasses = TBAR_RegisterBars;
        chrome.registerStatusBarClass = STATBAR_RegisterClass;
        chrome.registerButtonClasses = RegisterButtonClasses;
        chrome.measureDropDownHeight = GWC_DDL_DropDownHeight;
        chrome.stopLogo = StopLogo;
        chrome.openLocal = FRAME_OpenLocal;
        chrome.tmpInit = TMP_Init;
        chrome.tmpCleanup = TMP_Cleanup;
        APP_SetSubsystemHooks(&chrome);

        ViewHooks bars = *GDOC_GetHooks();
        bars.setStatusText = STATBAR_SetText;
        bars.endUrlEdit = URLBAR_EndEdit;
        bars.notifyBars = TBAR_NotifyBars;
        bars.focusInToolbar = GDOC_FocusInToolbar;
        bars.saveAsDialog = TBAR_ViewSaveAs;
        bars.resetLogo = URLBAR_ResetLogo;
        GDOC_SetHooks(&bars);

        NavHooks navBars = *NAV_GetHooks();
        navBars.noteUrl = NoteUrl;
        navBars.refreshBars = GDOC_RefreshBars;
        NAV_SetHooks(&navBars);

        StatusHooks status = *PROG_GetHooks();
        status.redrawLine = STATBAR_Redraw;
        status.redrawMeter = RedrawMeter;
        status.enableLinked = EnableLinked;
        status.setLogo = SetLogo;
        status.logoRunning = TBAR_LogoRunning;
        status.updateCursor = UpdateCursor;
        PROG_SetHooks(&status);
    }
}

int APP_RegisterClasses()
{
    return Stage(g_hooks.createStatusBarFont) && APP_CreateFaceBrush() && FRAME_RegisterClass()
        && APP_RegisterHiddenClass() && GWC_RegisterClass() && Stage(g_hooks.registerBarClasses)
        && Stage(g_hooks.registerStatusBarClass) && GDOC_RegisterClass()
        && Stage(g_hooks.registerButtonClasses) && Stage(g_hooks.cacheInit);
}

int APP_CreateMainWindow()
{
    // The socket notices go to a message-only window of their own, made at
    // once; the application window comes with the first browser window.
    if (!NET_CreateNoticeWindow())
        return 0;
    g_winsockResult = NET_LoadWinsock(g_app.network);
    NET_InitWaitTable();
    THR_Init();
    MAP_SetCapacity(g_prefs.imageCacheSize);
    PrepareListFile(PREF_GetGlobHistPath, g_prefs.globHistFile, g_hooks.loadHistory);
    PrepareListFile(PREF_GetHotlistPath, g_prefs.hotlistFile, g_hooks.loadHotlist);
    if (!STYLE_CreateDefault()) {
        ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    Call(g_hooks.tmpInit);
    Call(g_hooks.createPalette);
    return 1;
}

void APP_Shutdown()
{
    // Records the loop left behind (the session ended, or start-up failed).
    while (BrowserWindow *window = WIN_FirstRecord()) {
        Plan_close(window);
        if (WIN_IsLive(window))
            break;  // a close under way elsewhere; nothing more to do here
    }
    Call(g_hooks.closeViewers);
    Call(g_hooks.destroySoundWindows);
    Call(g_hooks.ddeShutdown);
    Call(g_hooks.cacheShutdown);
    Call(g_hooks.freeSecuritySchemes);
    Call(g_hooks.unloadSecurityModules);
    Call(g_hooks.freeImageCache);
    Call(g_hooks.freeImageMaps);
    Call(g_hooks.freeHotlist);
    Call(g_hooks.freeHistory);
    FONT_FreeAll();
    MAP_FreeAll();
    FORM_ForgetSecretQueries();
    STYLE_FreeDefault();
    ATOM_FreeAll();
    FMT_FreeGlobalConversions();
    PROTO_FreeAll();
    Call(g_hooks.destroyPalette);
    Call(g_hooks.tmpCleanup);
    APP_QuitHelp();
    PREF_FreeTables();
    NET_UnloadWinsock();
    APP_DestroyHiddenWindow();
    NET_DestroyNoticeWindow();
    APP_RunExitCallbacks();
    MEM_Free(g_app.startArgument);
    MEM_Free(g_app.startUrl);
    g_app.startArgument = g_app.startUrl = nullptr;
}

// ---- Help -------------------------------------------------------------------------

namespace {

// The help path, and whether it is a WinHelp file; false without a setting.
bool HelpPath(char *path, size_t size, bool *winHelp)
{
    const char *setting = g_prefs.helpFile;
    if (!setting[0] || !JoinPath(path, size, g_app.programDir, setting))
        return false;
    const char *dot = std::strrchr(setting, '.');
    *winHelp = dot && STR_CaseCmp(dot, ".hlp") == 0;
    return true;
}

}  // namespace

void APP_ShowHelp(HWND window)
{
    char path[PREF_PATH_SIZE * 2];
    bool winHelp = false;
    if (!HelpPath(path, sizeof path, &winHelp))
        return;
    if (winHelp) {
        WinHelpA(g_app.appWindow, path, HELP_CONTENTS, 0);
        return;
    }
    char *local = DOC_LocalPathToUrl(path);
    if (!local)
        return;
    size_t size = std::strlen(local) + sizeof "file:///";
    if (auto *url = static_cast<char *>(MEM_Alloc(size))) {
        std::snprintf(url, size, "file:///%s", local);
        // A help page that is not there gets its one report and no window.
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
            ERR_Report(FRAME_WindowOf(window), FILE_TEXT_NOT_FOUND, url, nullptr);
        else
            GDOC_OpenInNewWindow(url, nullptr, 0, 0, 0, nullptr, nullptr);
        MEM_Free(url);
    }
    MEM_Free(local);
}

void APP_QuitHelp()
{
    char path[PREF_PATH_SIZE * 2];
    bool winHelp = false;
    if (HelpPath(path, sizeof path, &winHelp) && winHelp && g_app.appWindow)
        WinHelpA(g_app.appWindow, path, HELP_QUIT, 0);
}

// ---- The first window -------------------------------------------------------------

void APP_SetStartOpener(int (*open)(BrowserWindow *window, const char *url))
{
    g_startOpener = open;
}

void APP_WatchStartWindow(BrowserWindow *window, const char *url, const Document *before)
{
    if (!WIN_IsLive(window))
        return;
    MEM_Free(window->firstLoadUrl);
    window->firstLoadUrl = STR_Dup(url ? url : "");
    window->firstLoadBefore = before;
}

void APP_CheckStartWindow()
{
    // Each watched window whose first load has ended is settled once; an
    // opened fall-back may change the list, so the walk starts again.
    for (int settled = 1; settled;) {
        settled = 0;
        for (BrowserWindow *window = WIN_FirstRecord(); window; window = window->next) {
            if (!window->firstLoadUrl || THR_OwnerHasThreads(window))
                continue;  // not watched, or still loading
            char *asked = window->firstLoadUrl;
            window->firstLoadUrl = nullptr;
            char initial[kUrlBufferSize];
            if (!window->closing && PREF_GetInitialPageURL(initial, sizeof initial)
                && APP_StartNeedsFallback(asked, initial, 1,
                                          window->document && window->document != window->firstLoadBefore))
                (g_startOpener ? g_startOpener : OpenByNavigation)(window, initial);
            MEM_Free(asked);
            settled = 1;
            break;
        }
    }
}

namespace {

// A start page only a server can send: its request goes out before the
// window is made, since making, mapping and painting the frame take longer
// than a server needs for a page.  Until the request is out the load
// touches no window; one that the cache may answer, or that comes from a
// file, loads into the made window as any other.
bool OnlyFromServer(const char *url)
{
    char completed[kUrlBufferSize];
    STR_CopyN(completed, url, sizeof completed - 1);
    NAV_CompleteURL(completed, sizeof completed);
    NAV_NormalizeURL(completed, sizeof completed);
    return STR_NCaseCmp(completed, "http:", 5) == 0 && !CACHE_MapsText(completed);
}

// What the load begun before the window was made has told the record,
// shown in the new chrome.
void ShowLoadInChrome(BrowserWindow *window, const char *url)
{
    NAV_NoteUrl(window, url);
    GDOC_RefreshBars(window);
    PROG_Redisplay(window);
    if (PROG_GetHooks()->updateCursor)
        PROG_GetHooks()->updateCursor(window);
}

}  // namespace

int APP_OpenStartWindow(const char *url)
{
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    if (!window)
        return 0;
    const char *start = url ? url : "";
    const bool early = OnlyFromServer(start);
    if (!early && (!APP_CreateHiddenWindow() || !GDOC_BuildWindows(window))) {
        GDOC_CloseWindow(window);
        return 0;
    }
    APP_WatchStartWindow(window, url);
    // An empty URL fails at once (reported); the watch then falls back.
    (g_startOpener ? g_startOpener : OpenByNavigation)(window, start);
    if (early) {
        APP_SendFirstRequest(APP_FIRST_REQUEST_MS);
        if (!APP_CreateHiddenWindow() || !GDOC_BuildWindows(window)) {
            GDOC_CloseWindow(window);
            return 0;
        }
        ShowLoadInChrome(window, start);
    }
    // The DDE server is up before the window shows, as a program that waits
    // for the window to talk to us expects.
    if (!Stage(g_hooks.ddeInit))
        return 0;
    GDOC_ShowWindows(window);
    APP_CheckStartWindow();
    return 1;
}

// ---- The entry --------------------------------------------------------------------

namespace {

void ReadOsFacts()
{
    DWORD version = GetVersion();
    g_app.isNT = (version & 0x80000000u) == 0;
    g_app.windowsMajor = static_cast<int>(LOBYTE(LOWORD(version)));
    g_app.borderHeight = GetSystemMetrics(SM_CYBORDER);
    g_app.smallScreen = GetSystemMetrics(SM_CXFULLSCREEN) <= 800;
}

// Win32s 1.30 up to build 159 cannot look hosts up asynchronously.
void CheckOldWin32s()
{
    if (g_app.windowsMajor >= 4 || g_app.isNT)
        return;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    using GetVersionExProc = BOOL(WINAPI *)(OSVERSIONINFOA *);
    auto getVersionEx = kernel ? reinterpret_cast<GetVersionExProc>(
                                     reinterpret_cast<void *>(GetProcAddress(kernel, "GetVersionExA")))
                               : nullptr;
    if (!getVersionEx)
        return;
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (getVersionEx(&info) && info.dwMajorVersion == 1 && info.dwMinorVersion == 30
        && LOWORD(info.dwBuildNumber) <= 159)
        g_prefs.useAsyncDns = 0;
}

void SeedIniFile()
{
    char windowsDir[PREF_PATH_SIZE];
    char iniPath[PREF_PATH_SIZE];
    if (!PREF_GetWindowsDir(windowsDir, sizeof windowsDir)
        || !JoinPath(iniPath, sizeof iniPath, windowsDir, kIniName))
        return;
    SeedFromProgramDir(iniPath, kIniName);
}

}  // namespace

int APP_Main(HINSTANCE instance, HINSTANCE previous, const char *commandLine)
{
    g_app = AppGlobals{};
    ReadOsFacts();
    if (APP_HandOffToRunningInstance(commandLine))
        return 0;

    g_app.instance = instance;
    RES_SetModule(instance);
    g_app.accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(APP_RES_ACCELERATORS));
    LOCK_Init(LOCK_Program());
    APP_InstallModules();

    ProgramPath();
    PREF_GetProgramDir(g_app.programDir, sizeof g_app.programDir);
    SeedIniFile();

    if (previous)
        ERR_ShowSystemError(nullptr, APP_TEXT_PREV_INSTANCE, nullptr, nullptr);

    g_app.network = 1;
    APP_ParseCommandLine(commandLine);
    if (g_app.grab)
        XBM_SetGrabDirectory("c:\\temp");
    PREF_SetDefaults();
    PREF_ReadIni();
    CheckOldWin32s();
    Call(g_hooks.loadSecurityModules);

    if (!g_app.startArgument) {
        char home[kUrlBufferSize];
        PREF_GetHomePageURL(home, sizeof home);
        g_app.startUrl = STR_Dup(home);
    } else {
        g_app.startUrl = APP_ResolveStartArgument(g_app.startArgument);
    }
    APP_RegisterFileTypes();
    APP_ShowSplash();

    int result = 0;
    if (APP_RegisterClasses() && APP_CreateMainWindow()) {
        if (g_winsockResult == 0 && g_app.network && !NET_IsAvailable())
            ERR_Report(nullptr, NET_TEXT_NO_NETWORK, nullptr, nullptr);
        if (APP_OpenStartWindow(g_app.startUrl))
            result = APP_MessageLoop();
    }
    APP_Shutdown();
    return result;
}
