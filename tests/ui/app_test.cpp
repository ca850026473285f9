// Start-up pieces that need Windows: the module installation, the file
// associations in the registry, the hand-off to a running instance, the
// start arguments, the first window's fall-back, closing records, the exit
// list and the generic class.
#include <windows.h>
#include <ddeml.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "core/modal.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/thread.h"
#include "core/window.h"
#include "dialogs/ddeserver.h"
#include "dialogs/smalldlg.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/find.h"
#include "html/form.h"
#include "html/formcontrol.h"
#include "html/htmlstream.h"
#include "html/layout.h"
#include "html/plaintext.h"
#include "html/style.h"
#include "html/textpool.h"
#include "media/dib.h"
#include "net/async.h"
#include "net/httpresp.h"
#include "net/mime.h"
#include "net/nethost.h"
#include "ui/app.h"
#include "tests/ui/framechrome.h"
#include "ui/frame.h"
#include "ui/nav.h"
#include "net/stream.h"
#include "media/gifstream.h"
#include "media/jpegstream.h"
#include "media/xbmstream.h"
#include "media/image.h"
#include "ui/image_load.h"
#include "net/request.h"
#include "ui/view.h"
#include "ui/errwin.h"
#include "ui/framecmd.h"
#include "ui/navlist.h"
#include "ui/splash.h"

namespace {

std::string ReadDefault(HKEY root, const std::string &subKey)
{
    char value[1024] = {};
    LONG size = sizeof value;
    if (RegQueryValueA(root, subKey.c_str(), value, &size) != ERROR_SUCCESS)
        return "<missing>";
    return value;
}

std::string TempPath(const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + name;
}

// ---- Module installation -------------------------------------------------------

// The hook tables the other tests of this program rely on, put back at the
// end of a test that installs the program's own.
struct SavedHookTables {
    DocumentHooks document = *DOC_GetHooks();
    NavHooks nav = *NAV_GetHooks();
    LayoutHooks layout = *LAYOUT_GetHooks();
    LayoutViewHooks layoutView = *LAYOUT_GetViewHooks();
    HtmlBuilderHooks builder = *HTML_GetBuilderHooks();
    HtmlStreamHooks stream = *HTML_GetStreamHooks();
    TextDeviceRoutines device = *TEXT_GetDeviceRoutines();
    ViewHooks view = *GDOC_GetHooks();
    AppSubsystemHooks app = *APP_Subsystems();
    ~SavedHookTables()
    {
        GDOC_SetHooks(&view);
        APP_SetSubsystemHooks(&app);
        DOC_SetHooks(&document);
        NAV_SetHooks(&nav);
        LAYOUT_SetHooks(&layout);
        LAYOUT_SetViewHooks(&layoutView);
        HTML_SetBuilderHooks(&builder);
        HTML_SetStreamHooks(&stream);
        TEXT_SetDeviceRoutines(&device);
        HTTP_SetTypeFromSuffix(nullptr);
        LOCK_SetHooks(nullptr);
    }
};

// The program's own installation: every hook whose provider is in the tree
// holds it.  (Unit tests install hooks of their own; the program has only
// this.)
TEST(InstallModules, EveryHookWithAProviderHoldsIt)
{
    SavedHookTables saved;
    DOC_SetHooks(nullptr);
    NAV_SetHooks(nullptr);
    LAYOUT_SetHooks(nullptr);
    LAYOUT_SetViewHooks(nullptr);
    HTML_SetBuilderHooks(nullptr);
    HTML_SetStreamHooks(nullptr);
    TEXT_SetDeviceRoutines(nullptr);
    GDOC_SetHooks(nullptr);
    APP_InstallModules();

    const DocumentHooks &document = *DOC_GetHooks();
    EXPECT_EQ(STYLE_GetDefault, document.currentStyleSheet);
    EXPECT_EQ(GDOC_RefreshBars, document.refreshBars);
    EXPECT_EQ(LAYOUT_ReformatAll, document.reformatAll);
    EXPECT_NE(nullptr, document.updateTitle);
    ASSERT_NE(nullptr, document.showFormControls);

    const NavHooks &nav = *NAV_GetHooks();
    EXPECT_EQ(LAYOUT_Reformat, nav.reformat);
    EXPECT_EQ(LAYOUT_MarkVisitedAnchors, nav.markVisitedAnchors);
    EXPECT_EQ(LAYOUT_RestartAtResizedImage, nav.restartAtResizedImage);
    EXPECT_EQ(GDOC_RefreshBars, nav.refreshBars);
    ASSERT_EQ(document.showFormControls, nav.showFormControls);
    EXPECT_EQ(document.updateTitle, nav.updateTitle);
    EXPECT_NE(nullptr, nav.scrollToElement);
    EXPECT_NE(nullptr, nav.scrollTo);
    EXPECT_EQ(DDE_SendLoadResult, nav.sendLoadResult);
    EXPECT_EQ(FORM_IsSecretUrl, nav.isSecretUrl);
    EXPECT_EQ(FORM_IsSecretUrl, NET_GetHost()->isSecretUrl);

    const AppSubsystemHooks &app = *APP_Subsystems();
    EXPECT_EQ(DDE_Init, app.ddeInit);
    EXPECT_EQ(DDE_Shutdown, app.ddeShutdown);
    EXPECT_EQ(DDE_SendAppClose, app.ddeSendAppClose);
    EXPECT_EQ(DDE_SendWindowClose, app.ddeSendWindowClose);
    EXPECT_EQ(PAL_Create, app.createPalette);
    EXPECT_EQ(PAL_Destroy, app.destroyPalette);
    EXPECT_EQ(PAL_UpdateSysColors, app.paletteSysColors);
    EXPECT_EQ(PAL_RebuildImagePalettes, app.rebuildImagePalettes);
    EXPECT_NE(nullptr, app.realizePalette);

    // The view's mouse, commands and menu state.
    const ViewHooks &view = *GDOC_GetHooks();
    EXPECT_EQ(GDOC_OnMouseMove, view.mouseMove);
    EXPECT_EQ(GDOC_OnLButtonDown, view.leftButtonDown);
    EXPECT_EQ(GDOC_OnLButtonUp, view.leftButtonUp);
    EXPECT_EQ(GDOC_OnRButtonUp, view.rightButtonUp);
    EXPECT_EQ(GDOC_OnTimer, view.timer);
    EXPECT_EQ(GDOC_OnCancelMode, view.cancelMode);
    EXPECT_EQ(GDOC_OnCommand, view.command);
    EXPECT_EQ(GDOC_ViewOnInitMenu, view.initMenu);
    // Pictures and the palette.
    EXPECT_EQ(PAL_Realize, view.realizePalette);
    EXPECT_EQ(PAL_DisplayDepth, view.displayBits);
    for (bool set : {view.drawImage != nullptr, view.stretchImage != nullptr,
                     view.tileBackground != nullptr})
        EXPECT_TRUE(set);
    // Forms: built with the page, submitted and reset from the view.
    EXPECT_NE(nullptr, view.submitForm);
    EXPECT_EQ(FORM_SubmitIsIndex, view.submitIsIndex);
    EXPECT_EQ(FORM_Reset, view.resetForm);
    EXPECT_EQ(FORM_FreeControl, document.freeFormControl);
    EXPECT_EQ(NAV_OpenURL, FORM_GetHooks()->openUrl);
    EXPECT_NE(nullptr, FORM_GetHooks()->createControl);

    // The frame's toolbar, URL bar, buttons and status bar.
    EXPECT_EQ(STATBAR_CreateFont, app.createStatusBarFont);
    EXPECT_EQ(TBAR_RegisterBars, app.registerBarClasses);
    EXPECT_EQ(STATBAR_RegisterClass, app.registerStatusBarClass);
    EXPECT_EQ(GWC_DDL_DropDownHeight, app.measureDropDownHeight);
    EXPECT_EQ(FRAME_OpenLocal, app.openLocal);
    EXPECT_EQ(STATBAR_SetText, view.setStatusText);
    EXPECT_EQ(URLBAR_EndEdit, view.endUrlEdit);
    EXPECT_EQ(TBAR_ViewSaveAs, view.saveAsDialog);
    EXPECT_EQ(GDOC_FocusInToolbar, view.focusInToolbar);
    for (bool set : {app.registerButtonClasses != nullptr, app.stopLogo != nullptr,
                     nav.noteUrl != nullptr, view.downloadUrl != nullptr})
        EXPECT_TRUE(set);

    const LayoutHooks &layout = *LAYOUT_GetHooks();
    EXPECT_EQ(FONT_GetElementFont, layout.elementFont);
    EXPECT_EQ(FONT_GetDefaultFont, layout.defaultFont);
    EXPECT_EQ(PREF_IsAnchorVisited, layout.isAnchorVisited);
    for (bool set : {layout.windowDocument != nullptr, layout.windowScrollY != nullptr,
                     layout.getDC != nullptr, layout.releaseDC != nullptr,
                     layout.reportError != nullptr, layout.controlSize != nullptr})
        EXPECT_TRUE(set);
    EXPECT_EQ(LAYOUT_TableElement, layout.tableElement);
    EXPECT_EQ(LAYOUT_GetTableRect, view.tableRect);
    EXPECT_EQ(LAYOUT_GetCellRect, view.cellRect);
    const LayoutViewHooks &layoutView = *LAYOUT_GetViewHooks();
    EXPECT_EQ(GDOC_MoveControls, layoutView.moveControls);
    EXPECT_EQ(GDOC_UpdateScrollBars, layoutView.updateScrollBars);
    EXPECT_NE(nullptr, layoutView.getViewRect);
    EXPECT_NE(nullptr, layoutView.invalidate);

    // Back/forward list and downloads, frame commands and the window list,
    // the Errors window and the splash.
    EXPECT_EQ(NAV_AddHistoryEntry, nav.addNavEntry);
    EXPECT_EQ(NAV_AddHistoryEntry, document.addNavEntry);
    EXPECT_EQ(NAV_CanGoBack, view.canGoBack);
    EXPECT_EQ(NAV_CanGoForward, view.canGoForward);
    EXPECT_EQ(NAV_GoBack, view.goBack);
    EXPECT_EQ(NAV_GoForward, view.goForward);
    EXPECT_EQ(NAV_ReloadCurrent, view.reloadCurrent);
    EXPECT_EQ(NAV_SetHomeToCurrent, view.setHomeToCurrent);
    EXPECT_EQ(NAV_OpenInNewWindow, view.viewSource);
    EXPECT_EQ(NAV_DownloadUrl, view.downloadUrl);
    EXPECT_EQ(ERRDLG_FlushEarlyMessages, view.flushEarlyMessages);
    EXPECT_EQ(GDOC_NudgeCursor, view.nudgeCursor);
    EXPECT_EQ(NAV_FreeHistory, app.freeNavHistory);
    EXPECT_EQ(SPLASH_Show, app.showSplash);
    EXPECT_EQ(SPLASH_Close, app.closeSplash);
    EXPECT_EQ(CC_OpenUrl, app.openUrlPrompt);
    // Plain text, Find and the small dialogs.
    EXPECT_EQ(PROMPT_Ask, app.promptAsk);
    EXPECT_NE(nullptr, app.selectWindow);
    EXPECT_NE(nullptr, view.showFind);
    EXPECT_EQ(FIND_Next, view.findNext);
    EXPECT_NE(nullptr, view.pageSetup);
    EXPECT_EQ(PLAIN_NewStream, MIME_FindType("text/plain")->builtIn);
    EXPECT_EQ(FRAME_TileWindows, app.tileWindows);
    EXPECT_EQ(FRAME_CascadeWindows, app.cascadeWindows);
    EXPECT_EQ(FRAME_ActivateByIndex, app.activateByIndex);
    EXPECT_EQ(FRAME_FillWindowList, app.fillWindowList);

    const HtmlBuilderHooks &builder = *HTML_GetBuilderHooks();
    EXPECT_EQ(LAYOUT_Reformat, builder.reformat);
    EXPECT_EQ(GDOC_ScrollToElement, builder.scrollToElement);
    EXPECT_EQ(PREF_IsAnchorVisited, builder.isAnchorVisited);
    EXPECT_EQ(RES_GetString, builder.text);
    EXPECT_NE(nullptr, builder.lowerBusyLevel);
    EXPECT_NE(nullptr, builder.reformatHandling);
    EXPECT_NE(nullptr, builder.reportError);
    EXPECT_EQ(FORM_BuilderStart, builder.formStart);
    EXPECT_EQ(FORM_BuilderEnd, builder.formEnd);
    EXPECT_EQ(FORM_EndTextArea, builder.closeTextArea);
    EXPECT_EQ(HTML_CreateBuilder, HTML_GetStreamHooks()->createBuilder);
    const TextDeviceRoutines &device = *TEXT_GetDeviceRoutines();
    EXPECT_TRUE(device.drawText && device.measureText && device.textWidth && device.fitText);

    // The image cache behind the document, builder, layout, navigation and
    // view: an entry the builder takes is sized for layout and released by
    // the document.
    EXPECT_EQ(IMG_Release, document.releaseImage);
    EXPECT_EQ(IMG_PushImageLoad, nav.pushImageLoad);
    EXPECT_EQ(IMG_LoadOneImage, view.loadOneImage);
    EXPECT_EQ(IMG_FreeCache, app.freeImageCache);
    for (bool set : {document.removeImageUser != nullptr, document.imageFlags != nullptr,
                     nav.resetDocumentImages != nullptr, layout.imageFlags != nullptr,
                     view.picture != nullptr, view.pictureDib != nullptr,
                     view.pictureUrl != nullptr})
        EXPECT_TRUE(set);
    ASSERT_TRUE(builder.getImage && layout.imageSize);
    Document holder = {};
    ImageInfo *entry = builder.getImage("http://host/hooks.gif", 30, 20, &holder, 4);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(entry, IMG_FindEntry("http://host/hooks.gif"));
    int32_t w = 0, h = 0;
    EXPECT_TRUE(layout.imageSize(entry, &w, &h));
    EXPECT_EQ(30, w);
    EXPECT_EQ(20, h);
    EXPECT_EQ(IMG_NEEDS_FETCH, document.imageFlags(entry));
    EXPECT_STREQ("http://host/hooks.gif", view.pictureUrl(entry));
    document.removeImageUser(entry, &holder, 4);
    EXPECT_EQ(0, entry->referenceCount);
    IMG_FreeCache();
    // GIF bodies for inline images go to the "GIF" stream.
    Request *inline_ = REQ_NewWithFormat(ATOM_Get("www/inline_image"));
    ASSERT_NE(nullptr, inline_);
    // So do JPEG and XBM bodies to theirs.
    FmtConverter gif = nullptr, jpeg = nullptr, xbm = nullptr;
    for (ListNode *node = inline_->conversions->first; node; node = node->next) {
        auto *c = static_cast<Conversion *>(node->object);
        if (c->outputFormat != ATOM_Get("www/inline_image"))
            continue;
        if (c->inputType == ATOM_Get("image/gif"))
            gif = FMT_ConverterOf(c);
        else if (c->inputType == ATOM_Get("image/jpeg"))
            jpeg = FMT_ConverterOf(c);
        else if (c->inputType == ATOM_Get("image/x-xbitmap"))
            xbm = FMT_ConverterOf(c);
    }
    EXPECT_EQ(GIF_New, gif);
    EXPECT_EQ(JPEG_New, jpeg);
    EXPECT_EQ(XBM_New, xbm);
    REQ_Free(inline_);

    // A response without a type is typed by its suffix as a local file is.
    EXPECT_EQ(ATOM_Get("image/gif"), HTTP_TypeFromSuffix("http://host/picture.gif", nullptr));

    // A new document gets the program's sheet.
    StyleSheet *sheet = STYLE_GetDefault() ? STYLE_GetDefault() : STYLE_CreateDefault();
    ASSERT_NE(nullptr, sheet);
    Document *made = DOC_Create(nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(sheet, made->styleSheet);

    // The form hook shows and hides the document's control windows.
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    HWND field = CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 0, 40, 20, parent, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, field);
    FormControl control = {};
    control.window = field;
    made->elements[0].type = ELEM_INPUT_TEXT;
    made->elementCount = 1;
    ASSERT_EQ(0, DOC_SetControl(made, 0, &control));
    made->nextControlId = DOC_FIRST_CONTROL_ID + 1;  // as when the control was made
    auto shown = [&] { return (GetWindowLongA(field, GWL_STYLE) & WS_VISIBLE) != 0; };
    document.showFormControls(nullptr, made, 1);
    EXPECT_TRUE(shown());
    nav.showFormControls(nullptr, made, 0);
    EXPECT_FALSE(shown());
    DOC_SetControl(made, 0, nullptr);
    DestroyWindow(parent);
    DOC_Destroy(nullptr, made);
    MEM_Free(made);
}

// ---- File associations -------------------------------------------------------

class FileTypesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[64];
        std::snprintf(name, sizeof name, "Software\\evantor-test-%lu", GetCurrentProcessId());
        keyName_ = name;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, keyName_.c_str(), &root_));
        APP_SetRegistryRoot(root_);
        saved_ = g_app;
    }
    void TearDown() override
    {
        APP_SetRegistryRoot(nullptr);
        RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, keyName_.c_str());
        g_app = saved_;
    }
    HKEY root_ = nullptr;
    std::string keyName_;
    AppGlobals saved_;
};

TEST_F(FileTypesTest, EveryStartClaimsTheSuffixesWithQuotedCommand)
{
    // Another program had claimed ".htm".
    RegSetValueA(root_, ".htm", REG_SZ, "OtherBrowser.Document", 0);
    std::strcpy(g_app.programPath, "C:\\Program Files\\Zodevozi Vantor\\EVANTOR.EXE");

    APP_RegisterFileTypes();

    for (const char *suffix : {".htm", ".html", ".uri"})
        EXPECT_EQ("BrightelZodevoziVantor", ReadDefault(root_, suffix)) << suffix;
    EXPECT_EQ("{42726967-6874-656c-5a6f-6465766f7a69}",
              ReadDefault(root_, "BrightelZodevoziVantor\\CLSID"));
    EXPECT_EQ("c:\\program files\\zodevozi vantor\\evantor.exe,0",
              ReadDefault(root_, "BrightelZodevoziVantor\\DefaultIcon"));
    EXPECT_EQ("\"c:\\program files\\zodevozi vantor\\evantor.exe\" \"%1\"",
              ReadDefault(root_, "BrightelZodevoziVantor\\shell\\open\\command"));
}

TEST_F(FileTypesTest, LongProgramPathIsNotCut)
{
    std::string path = "C:\\" + std::string(150, 'd') + "\\evantor.exe";
    std::strcpy(g_app.programPath, path.c_str());
    APP_RegisterFileTypes();
    std::string lower = path;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower + ",0", ReadDefault(root_, "BrightelZodevoziVantor\\DefaultIcon"));
}

// ---- Start arguments -------------------------------------------------------------

TEST(StartArgument, ShortcutPathAndUrl)
{
    std::string shortcut = TempPath("evantor-test.url");
    std::string longUrl = "http://host.example/" + std::string(3000, 'q');
    FILE *file = std::fopen(shortcut.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fprintf(file, "[InternetShortcut]\nURL=%s\n", longUrl.c_str());
    std::fclose(file);

    ASSERT_EQ(':', shortcut[1]);
    char *url = APP_ResolveStartArgument(shortcut.c_str());
    ASSERT_NE(nullptr, url);
    EXPECT_EQ(longUrl, url);  // whole, not cut at 1024
    MEM_Free(url);
    DeleteFileA(shortcut.c_str());

    url = APP_ResolveStartArgument("C:\\My Files\\page one.htm");
    ASSERT_NE(nullptr, url);
    EXPECT_EQ(0, std::strncmp(url, "file:///C|/My", 13)) << url;
    EXPECT_EQ(nullptr, std::strchr(url, ' ')) << url;  // escaped
    MEM_Free(url);

    url = APP_ResolveStartArgument("http://host/a b");
    ASSERT_NE(nullptr, url);
    EXPECT_STREQ("http://host/a b", url);
    MEM_Free(url);
    EXPECT_EQ(nullptr, APP_ResolveStartArgument(nullptr));
}

// A path without a drive is a file too, made whole from the current
// directory, whether or not it exists; a relative name only when such a
// file exists, else it is typed text (a host name).
TEST(StartArgument, PathsWithoutADriveAreFiles)
{
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    std::string dir = TempPath("");
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    FILE *file = std::fopen("evantor-relative.htm", "w");
    ASSERT_NE(nullptr, file);
    std::fclose(file);
    auto asUrl = [](std::string path) {
        for (char &c : path)
            c = c == '\\' ? '/' : c == ':' ? '|' : c;
        return "file:///" + path;
    };
    const std::string drive = dir.substr(0, 2);

    const struct {
        const char *argument;
        std::string url;
    } cases[] = {
        {"evantor-relative.htm", asUrl(dir + "evantor-relative.htm")},
        {"\\no-such-dir\\missing.htm", asUrl(drive + "\\no-such-dir\\missing.htm")},
        {"www.example.com", "www.example.com"},
        {"missing-relative.htm", "missing-relative.htm"},
    };
    for (const auto &c : cases) {
        char *url = APP_ResolveStartArgument(c.argument);
        ASSERT_NE(nullptr, url) << c.argument;
        EXPECT_EQ(c.url, url) << c.argument;
        MEM_Free(url);
    }
    // Wine takes a '/' path for one of the Unix file system (drive Z:).
    char *url = APP_ResolveStartArgument("/no-such-dir/missing.htm");
    ASSERT_NE(nullptr, url);
    EXPECT_EQ("file:///", std::string(url).substr(0, 8)) << url;
    EXPECT_EQ("|/no-such-dir/missing.htm", std::string(url).substr(9)) << url;
    MEM_Free(url);
    DeleteFileA("evantor-relative.htm");
    SetCurrentDirectoryA(saved);
}

// ---- Hand-off to a running instance ----------------------------------------------

struct Received {
    UINT message;
    bool isHandOff;
    std::string url;  // "<forward>" for a come-forward hand-off
};
std::vector<Received> g_received;

LRESULT CALLBACK StandInFrame(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == APP_MSG_HANDOFF || message == WM_COPYDATA) {
        char *url = nullptr;
        bool isHandOff = APP_ReadHandOff(message, wParam, lParam, &url) == 1;
        g_received.push_back({message, isHandOff, url ? url : "<forward>"});
        MEM_Free(url);
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window of the frame class stands in for the running instance.
class HandOffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_received.clear();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = StandInFrame;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = APP_FRAME_CLASS;
        ASSERT_EQ(nullptr, FindWindowA(APP_FRAME_CLASS, nullptr));
        EXPECT_EQ(0, APP_HandOffToRunningInstance("http://host/"));  // nobody runs yet
        ASSERT_NE(0, RegisterClassA(&wc));
        frame_ = CreateWindowExA(0, APP_FRAME_CLASS, "stand-in", WS_OVERLAPPED, 0, 0, 10, 10,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(nullptr, frame_);
    }
    void TearDown() override
    {
        DestroyWindow(frame_);
        UnregisterClassA(APP_FRAME_CLASS, GetModuleHandleA(nullptr));
    }
    HWND frame_ = nullptr;
};

TEST_F(HandOffTest, UrlsOfAnyLengthArriveWhole)
{
    const std::string shortUrl = "http://host.example/page.htm";
    const std::string longUrl = "http://h/" + std::string(5000, 'x');  // beyond 1024 and 255
    EXPECT_EQ(1, APP_HandOffToRunningInstance(("-nosplash " + shortUrl).c_str()));
    EXPECT_EQ(1, APP_HandOffToRunningInstance(longUrl.c_str()));
    EXPECT_EQ(1, APP_HandOffToRunningInstance("-local"));

    ASSERT_EQ(3u, g_received.size());
    EXPECT_EQ(shortUrl, g_received[0].url);
    EXPECT_EQ(longUrl, g_received[1].url);
    EXPECT_EQ(APP_MSG_HANDOFF, g_received[2].message);
    EXPECT_EQ("<forward>", g_received[2].url);  // no start URL: only come forward
}

HDDEDATA CALLBACK NoDde(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

// What a start that sends a DDE string handle hands over is read too.
TEST_F(HandOffTest, StringHandleIsRead)
{
    DWORD instance = 0;
    ASSERT_EQ(static_cast<UINT>(DMLERR_NO_ERROR),
              DdeInitializeA(&instance, NoDde, APPCMD_CLIENTONLY, 0));
    HSZ text = DdeCreateStringHandleA(instance, "http://host/by-handle", CP_WINANSI);
    ASSERT_NE(nullptr, text);
    SendMessageA(frame_, APP_MSG_HANDOFF, 0, reinterpret_cast<LPARAM>(text));
    DdeFreeStringHandle(instance, text);
    DdeUninitialize(instance);
    ASSERT_EQ(1u, g_received.size());
    EXPECT_EQ("http://host/by-handle", g_received[0].url);
}

TEST_F(HandOffTest, LocalPathTravelsAsFileUrl)
{
    EXPECT_EQ(1, APP_HandOffToRunningInstance("-nosplash \"C:\\My Files\\a.htm\""));
    ASSERT_EQ(1u, g_received.size());
    EXPECT_EQ(0u, g_received[0].url.find("file:///C|/My")) << g_received[0].url;
}

TEST_F(HandOffTest, ForeignOrUnterminatedCopyDataIsBounded)
{
    char bytes[4] = {'a', 'b', 'c', 'd'};  // no terminator
    COPYDATASTRUCT data = {};
    data.dwData = APP_HANDOFF_COPYDATA;
    data.cbData = sizeof bytes;
    data.lpData = bytes;
    SendMessageA(frame_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    data.dwData = 1234;  // another program's data
    SendMessageA(frame_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    ASSERT_EQ(2u, g_received.size());
    EXPECT_TRUE(g_received[0].isHandOff);
    EXPECT_EQ("abcd", g_received[0].url);
    EXPECT_FALSE(g_received[1].isHandOff);
}

// ---- The first window's fall-back --------------------------------------------------

std::vector<std::string> g_opened;

int RecordOpen(BrowserWindow *, const char *url)
{
    g_opened.push_back(url);
    return 0;
}

int StepOnce(BrowserWindow *, int, void **)
{
    return THR_FINISHED;
}

class StartWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_opened.clear();
        THR_Init();
        APP_SetStartOpener(RecordOpen);
        char initial[1024];
        ASSERT_GT(PREF_GetInitialPageURL(initial, sizeof initial), 0u);
        initial_ = initial;
        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, window_);
    }
    void TearDown() override
    {
        APP_CheckStartWindow();  // ends any watch
        APP_SetStartOpener(nullptr);
        if (WIN_IsLive(window_))
            WIN_FreeRecord(window_);
        THR_Init();
    }
    void RunThreads()
    {
        while (THR_RunOnce()) {
        }
    }
    BrowserWindow *window_ = nullptr;
    std::string initial_;
};

TEST_F(StartWindowTest, FailedStartLoadFallsBackOnceItEnds)
{
    ASSERT_NE(nullptr, THR_Create(StepOnce, nullptr, window_));
    APP_WatchStartWindow(window_, "http://gone.example/");
    APP_CheckStartWindow();
    EXPECT_TRUE(g_opened.empty());  // still loading
    RunThreads();
    APP_CheckStartWindow();
    ASSERT_EQ(1u, g_opened.size());
    EXPECT_EQ(initial_, g_opened[0]);
    APP_CheckStartWindow();
    EXPECT_EQ(1u, g_opened.size());  // only once
}

TEST_F(StartWindowTest, NoFallBackWhenShownOrInitialOrClosed)
{
    Document *shown = reinterpret_cast<Document *>(&shown);  // only compared with NULL
    window_->document = shown;
    APP_WatchStartWindow(window_, "http://fine.example/");
    APP_CheckStartWindow();
    window_->document = nullptr;

    APP_WatchStartWindow(window_, initial_.c_str());  // the initial page itself failed
    APP_CheckStartWindow();

    APP_WatchStartWindow(window_, "http://gone.example/");
    WIN_FreeRecord(window_);  // closed before its load ended
    APP_CheckStartWindow();
    EXPECT_TRUE(g_opened.empty());
}

bool QuitPosted();

// A New Window opens the home page; when that load fails later, the window
// falls back to the initial page as the first window does.
TEST_F(StartWindowTest, NewWindowWhoseHomePageFailsFallsBack)
{
    g_app.instance = GetModuleHandleA(nullptr);
    ASSERT_NE(0, RegisterFrameClasses());
    ASSERT_NE(0, GDOC_RegisterClass());
    ErrorHooks errors = {};
    errors.showLine = [](BrowserWindow *, const char *) {};
    ERR_SetHooks(&errors);
    std::strcpy(g_prefs.homePage, "nosuch://home.example/");  // no protocol takes it

    ASSERT_EQ(0, GDOC_OpenInNewWindow(nullptr, nullptr, 0, 0, 0, nullptr, nullptr));
    BrowserWindow *opened = WIN_FirstRecord();
    ASSERT_NE(nullptr, opened);
    APP_CheckStartWindow();
    EXPECT_TRUE(g_opened.empty());  // still loading
    RunThreads();
    APP_CheckStartWindow();
    EXPECT_EQ(std::vector<std::string>{initial_}, g_opened);
    APP_CheckStartWindow();
    EXPECT_EQ(1u, g_opened.size());  // only once

    Plan_close(opened);
    QuitPosted();
    ERR_SetHooks(nullptr);
    PREF_SetDefaults();
}

// ---- Closing a window-less record --------------------------------------------------

BrowserWindow *g_nested;
uint32_t g_magicAfterNestedClose;

// A DDE load's abort branch that closes its own record.
int ClosesItsRecord(BrowserWindow *owner, int state, void **)
{
    if (state == THR_ABORT) {
        Plan_close(owner);
        g_magicAfterNestedClose = owner->magic;  // must still be readable
        return THR_FINISHED;
    }
    THR_Block(THR_Current());
    return 1;
}

TEST(CloseWindow, NestedCloseOfWindowlessRecordLeavesItToTheOuterClose)
{
    THR_Init();
    g_nested = WIN_NewRecord(WIN_KIND_DDE_LOAD);
    ASSERT_NE(nullptr, g_nested);
    ASSERT_NE(nullptr, THR_Create(ClosesItsRecord, nullptr, g_nested));
    THR_RunOnce();  // the step starts and blocks
    g_magicAfterNestedClose = 0;

    Plan_close(g_nested);

    EXPECT_EQ(WIN_MAGIC_LIVE, g_magicAfterNestedClose);
    EXPECT_FALSE(WIN_IsLive(g_nested));
    EXPECT_EQ(0, THR_AnyThreads());
    Plan_close(g_nested);  // a stale pointer: nothing happens
    THR_Init();
}

// ---- Closing while a step of the window runs ----------------------------------------

// What a modal loop inside a load step may dispatch: a close of the step's
// own window by each way there is.
enum class CloseBy { Frame, CloseMessage, Exit };

struct BusyClose {
    CloseBy by;
    BrowserWindow *other;      // a second window, closed too on exit
    int liveAfterClose = -1;   // the record, read back inside the step after the close
    int liveInAbort = -1;      // and in the abort branch the kill runs after the step
    uint32_t magicInAbort = 0;
    int aborts = 0;
};
BusyClose g_busy;

int StepThatClosesItsWindow(BrowserWindow *owner, int state, void **)
{
    if (state == THR_ABORT) {
        ++g_busy.aborts;
        g_busy.liveInAbort = WIN_IsLive(owner);
        g_busy.magicInAbort = owner->magic;
        return THR_FINISHED;
    }
    switch (g_busy.by) {
    case CloseBy::Frame:
        Plan_close(owner);
        break;
    case CloseBy::CloseMessage:
        SendMessageA(owner->frame, WM_CLOSE, 0, 0);
        break;
    case CloseBy::Exit:
        GDOC_CloseAll();
        break;
    }
    // The step goes on with its record, as one returning from a dialog does.
    g_busy.liveAfterClose = WIN_IsLive(owner) && owner->magic == WIN_MAGIC_LIVE
        && owner->kind == WIN_KIND_DOCUMENT && owner->closing;
    return 1;
}

TEST(CloseWindow, RecordOutlivesTheStepOnTheStackAndGoesWithItsThread)
{
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    std::string ini = TempPath("evantor-busy-close-test.ini");
    ASSERT_EQ(0, PREF_SetIniPath(ini.c_str()));
    ASSERT_NE(0, RegisterFrameClasses());

    for (CloseBy by : {CloseBy::Frame, CloseBy::CloseMessage, CloseBy::Exit}) {
        SCOPED_TRACE(static_cast<int>(by));
        THR_Init();
        QuitPosted();
        BrowserWindow *other = WIN_NewRecord(WIN_KIND_DOCUMENT);
        BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_TRUE(other && window);
        ASSERT_NE(0, FRAME_Create(other));
        ASSERT_NE(0, FRAME_Create(window));
        HWND frame = window->frame;
        g_busy = BusyClose{by, other};
        ASSERT_NE(nullptr, THR_Create(StepThatClosesItsWindow, nullptr, window));

        ASSERT_EQ(1, THR_RunOnce());

        EXPECT_EQ(1, g_busy.liveAfterClose) << "the record was freed under its step";
        EXPECT_EQ(1, g_busy.aborts);
        EXPECT_EQ(1, g_busy.liveInAbort);
        EXPECT_EQ(WIN_MAGIC_LIVE, g_busy.magicInAbort);
        EXPECT_FALSE(WIN_IsLive(window)) << "closed once its thread was gone";
        EXPECT_FALSE(IsWindow(frame));
        EXPECT_EQ(0, THR_AnyThreads());
        const bool exited = by == CloseBy::Exit;
        EXPECT_EQ(!exited, WIN_IsLive(other));
        EXPECT_EQ(exited, QuitPosted()) << "the last frame's end stops the loop";
        if (WIN_IsLive(other))
            Plan_close(other);
        QuitPosted();
        g_app.exiting = 0;
    }
    THR_SetEndHook(nullptr);
    THR_Init();
    DeleteFileA(ini.c_str());
}

// ---- Idle pumping -----------------------------------------------------------------------

int g_otherSteps;

int CountingStep(BrowserWindow *, int state, void **)
{
    ++g_otherSteps;
    return state >= 2 ? THR_FINISHED : state + 1;
}

// A step that opens a modal loop: its idle handling pumps.
int PumpingStep(BrowserWindow *, int, void **)
{
    APP_PumpThreadsWhileIdle(nullptr, 0);
    return THR_FINISHED;
}

void DrainMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

TEST(IdlePump, RunsThreadsUntilAMessageWaitsButNeverInsideAStep)
{
    THR_Init();
    g_otherSteps = 0;
    ASSERT_NE(nullptr, THR_Create(CountingStep, nullptr, nullptr));
    ASSERT_NE(nullptr, THR_Create(PumpingStep, nullptr, nullptr));  // newest: runs first
    DrainMessages();
    ASSERT_EQ(1, THR_RunOnce());
    EXPECT_EQ(0, g_otherSteps);  // the other thread did not step inside the pumping one

    DrainMessages();
    APP_PumpThreadsWhileIdle(nullptr, 0);  // from the loop: steps until none is left
    EXPECT_EQ(3, g_otherSteps);
    EXPECT_EQ(0, THR_AnyThreads());

    ASSERT_NE(nullptr, THR_Create(CountingStep, nullptr, nullptr));
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 77, 0, 0);
    APP_PumpThreadsWhileIdle(nullptr, 0);  // a waiting message stops it at once
    EXPECT_EQ(3, g_otherSteps);
    DrainMessages();
    THR_Init();
}

TEST(EnableWindows, DisablingWithTheLockIsRefusedWhileAnotherHoldsIt)
{
    ModalLock *lock = LOCK_Program();
    LOCK_Init(lock);
    ASSERT_EQ(1, LOCK_TryAcquire(lock));  // a dialog holds it
    EXPECT_EQ(0, APP_EnableWindows(0, 1));
    LOCK_Release(lock);

    EXPECT_EQ(1, APP_EnableWindows(0, 1));
    EXPECT_EQ(0, LOCK_TryAcquire(lock));  // taken by the disable
    EXPECT_EQ(1, APP_EnableWindows(1, 1));
    EXPECT_EQ(1, LOCK_TryAcquire(lock));  // given back by the enable
    LOCK_Init(lock);
}

// ---- Frame windows ---------------------------------------------------------------------------

bool QuitPosted()
{
    MSG message;
    bool quit = false;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            quit = true;
        else
            DispatchMessageA(&message);
    }
    return quit;
}

std::string TitleOf(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

TEST(Frame, ClosingOneOfTwoKeepsTheProgramClosingTheLastEndsIt)
{
    THR_Init();
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    std::string ini = TempPath("evantor-frame-test.ini");
    ASSERT_EQ(0, PREF_SetIniPath(ini.c_str()));
    g_prefs.windowX = 40;
    g_prefs.windowY = 30;
    ASSERT_NE(0, RegisterFrameClasses());
    QuitPosted();

    BrowserWindow *first = WIN_NewRecord(WIN_KIND_DOCUMENT);
    BrowserWindow *second = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_TRUE(first && second);
    ASSERT_NE(0, FRAME_Create(first));
    EXPECT_EQ(PREF_DEFAULT_POSITION, g_prefs.windowX);  // later frames are placed by the system
    ASSERT_NE(0, FRAME_Create(second));
    EXPECT_EQ(first, FRAME_WindowOf(first->frame));
    EXPECT_EQ(nullptr, FRAME_WindowOf(GetDesktopWindow()));
    EXPECT_EQ("Zodevozi Vantor - [No Document]", TitleOf(first->frame));
    RECT place;
    GetWindowRect(first->frame, &place);
    EXPECT_EQ(40, place.left);
    EXPECT_EQ(1, SendMessageA(first->frame, APP_MSG_HANDOFF, 0, 0));  // only comes forward

    SendMessageA(first->frame, WM_CLOSE, 0, 0);
    EXPECT_FALSE(WIN_IsLive(first));
    EXPECT_TRUE(WIN_IsLive(second));
    EXPECT_FALSE(QuitPosted());

    HWND last = second->frame;
    SendMessageA(last, WM_CLOSE, 0, 0);
    EXPECT_FALSE(WIN_IsLive(second));
    EXPECT_FALSE(IsWindow(last));
    EXPECT_TRUE(QuitPosted());
    EXPECT_EQ(1, g_app.exiting);
    g_app.exiting = 0;
    DeleteFileA(ini.c_str());
}

// The caption of an untitled page shows its URL without the login; a
// titled page shows its title.
TEST(Frame, CaptionShowsNoLogin)
{
    g_app.instance = GetModuleHandleA(nullptr);
    PREF_SetDefaults();
    ASSERT_NE(0, RegisterFrameClasses());
    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_NE(nullptr, window);
    ASSERT_NE(0, FRAME_Create(window));
    Document *document = DOC_New("http://user:secret@host.example/page");
    ASSERT_NE(nullptr, document);
    window->document = document;  // only read here
    FRAME_UpdateTitle(window);
    EXPECT_EQ("Zodevozi Vantor - [http://host.example/page]", TitleOf(window->frame));
    document->title = STR_Dup("Private");
    FRAME_UpdateTitle(window);
    EXPECT_EQ("Zodevozi Vantor - [Private]", TitleOf(window->frame));

    window->document = nullptr;
    DOC_Destroy(nullptr, document);
    MEM_Free(document);
    THR_Init();
    Plan_close(window);
    QuitPosted();
    g_app.exiting = 0;
}

// ---- Shut-down ----------------------------------------------------------------------------

Stream *StandInConverter(BrowserWindow *, Request *, void *, int, int, Stream *)
{
    return nullptr;
}

// Shut-down leaves no converter of a torn-down module registered (run in
// a process of its own: it tears down what the other tests use).
TEST(ShutDown, ForgetsTheRegisteredConverters)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FMT_SetConverter("GIF_New", StandInConverter);
            APP_Shutdown();
            List *list = LIST_Create();
            int left = 0;
            if (list && FMT_RegisterDefaults(list) == 0) {
                for (ListNode *node = list->first; node; node = node->next)
                    left += FMT_ConverterOf(static_cast<Conversion *>(node->object)) != nullptr;
            }
            std::exit(list ? left : 99);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Exit list ------------------------------------------------------------------------

std::string g_exitOrder;
void ExitA() { g_exitOrder += "a"; }
void ExitB() { g_exitOrder += "b"; }
void ExitC() { g_exitOrder += "c"; }

TEST(ExitList, RunsLastPushedFirstAndEmpties)
{
    g_exitOrder.clear();
    ASSERT_EQ(0, APP_PushExitRoutine(ExitA));
    ASSERT_EQ(0, APP_PushExitRoutine(ExitB));
    ASSERT_EQ(0, APP_PushExitRoutine(ExitC));
    APP_RunExitCallbacks();
    EXPECT_EQ("cba", g_exitOrder);
    EXPECT_EQ(nullptr, g_app.exitList);
    APP_RunExitCallbacks();
    EXPECT_EQ("cba", g_exitOrder);

    MEM_FailAfter(0);
    EXPECT_EQ(-1, APP_PushExitRoutine(ExitA));
    MEM_FailAfter(-1);
    EXPECT_EQ(nullptr, g_app.exitList);
}

// ---- Generic window class ----------------------------------------------------------------

struct GwcSeen {
    int creates;
    void *data;
    WNDPROC installed;
};
GwcSeen g_gwc;

LRESULT CALLBACK RealProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        ++g_gwc.creates;
        auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
        auto *params = static_cast<const GwcCreateParams *>(create->lpCreateParams);
        g_gwc.data = params->data;
        g_gwc.installed = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A viewer wait's timer id comes from a serial the server handed out; any
// other number a DDE client sends ("WWW_RegisterDone") names no timer, and
// none ever falls among the connect timers (id = the socket).
TEST(DdeTimer, IdsOfSerialsOnlyAndNeverAConnectTimers)
{
    const struct {
        long serial;
        UINT_PTR id;
    } cases[] = {
        {1, APP_DDE_TIMER_BASE + 1},
        {0x7fffffffL, APP_DDE_TIMER_BASE + 0x7fffffffu},
        {0, 0},
        {-1, 0},
        {-static_cast<long>(APP_DDE_TIMER_BASE) + 0x100, 0},  // would wrap to socket 0x100
        {-0x7fffffffL - 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        const UINT_PTR id = APP_DdeTimerId(c.serial);
        EXPECT_EQ(c.id, id);
        if (id) {
            EXPECT_GT(id, NET_CONNECT_TIMER_END);
        }
    }
}

// The program's window as far as timers go: its own handling of them.
LRESULT CALLBACK TimerOnlyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER)
        return APP_HiddenWndProc(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

int g_connectFired[2];

// Stands in for a socket's connect timer (one-shot, id = the socket).
VOID CALLBACK ConnectTimer(HWND window, UINT, UINT_PTR id, DWORD)
{
    KillTimer(window, id);
    ++g_connectFired[id == 0x41 ? 0 : 1];
}

int HeldStep(BrowserWindow *, int, void **)
{
    THR_Block(THR_Current());
    return 1;
}

// A socket and a serial of the same value on the program's window: the
// socket's connect timer firing leaves the viewer wait of that serial, and
// the viewer wait running out leaves the connect timer of that socket.
TEST(DdeTimer, ASocketAndASerialOfOneValueKeepTheirOwnWaits)
{
    g_app.instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TimerOnlyProcedure;
    wc.hInstance = g_app.instance;
    wc.lpszClassName = "EvantorTimerTest";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  g_app.instance, nullptr);
    ASSERT_NE(nullptr, window);
    HWND kept = g_app.appWindow;
    g_app.appWindow = window;
    THR_Init();
    // 0x41: its connect timer ends first; 0x42: its viewer wait ends first.
    const long values[2] = {0x41, 0x42};
    const UINT connectMs[2] = {200, 1600};
    BrowserWindow *records[2] = {};
    g_connectFired[0] = g_connectFired[1] = 0;
    for (int i = 0; i < 2; ++i) {
        records[i] = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, records[i]);
        records[i]->ddeViewerWait = values[i];
        ASSERT_NE(nullptr, THR_Create(HeldStep, nullptr, records[i]));
        ASSERT_NE(0u, SetTimer(window, static_cast<UINT_PTR>(values[i]), connectMs[i], ConnectTimer));
        APP_StartDdeTimeout(values[i], 1);
    }
    while (THR_RunOnce()) {
    }
    auto pumpFor = [](DWORD ms) {
        const DWORD begun = GetTickCount();
        while (GetTickCount() - begun < ms) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        while (THR_RunOnce()) {
        }
    };
    pumpFor(600);
    EXPECT_EQ(1, g_connectFired[0]);
    EXPECT_EQ(values[0], records[0]->ddeViewerWait) << "a connect timer ended a viewer wait";
    EXPECT_NE(0, THR_OwnerHasThreads(records[0]));
    pumpFor(1400);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_EQ(0, records[i]->ddeViewerWait) << "the viewer wait never ran out";
        EXPECT_EQ(0, THR_OwnerHasThreads(records[i]));
        EXPECT_EQ(1, g_connectFired[i]) << "a viewer wait ended a connect timer";
    }
    for (BrowserWindow *record : records) {
        THR_KillOwner(record);
        WIN_FreeRecord(record);
    }
    THR_Init();
    g_app.appWindow = kept;
    DestroyWindow(window);
}

TEST(GenericClass, WindowTakesTheProcedureOfItsCreationParameters)
{
    g_app.instance = GetModuleHandleA(nullptr);
    ASSERT_NE(0, GWC_RegisterClass());
    g_gwc = GwcSeen{};
    int marker = 0;
    GwcCreateParams params = {RealProcedure, &marker};
    HWND window = CreateWindowExA(0, APP_GWC_CLASS, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  g_app.instance, &params);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(1, g_gwc.creates);
    EXPECT_EQ(&marker, g_gwc.data);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(RealProcedure), g_gwc.installed);
    DestroyWindow(window);

    // Without a procedure the window is refused rather than left procedure-less.
    GwcCreateParams none = {};
    EXPECT_EQ(nullptr, CreateWindowExA(0, APP_GWC_CLASS, "", WS_POPUP, 0, 0, 10, 10, nullptr,
                                       nullptr, g_app.instance, &none));
}

}  // namespace
