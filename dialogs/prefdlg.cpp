// The Preferences dialog: six pages chosen from a drop-down list, stored
// into the preferences and the INI file only on OK.
#include "dialogs/dlgopen.h"
#include "dialogs/settings.h"

#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/lazydll.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/window.h"
#include "dialogs/dlgtext.h"
#include "html/document.h"
#include "html/style.h"
#include "net/cache.h"
#include "ui/app.h"
#include "ui/framecmd.h"
#include "ui/toolbar.h"

namespace {

// The position is the page number used for the list index, the slot in PrefState::pages and the
// offset from PREFDLG_RES_FIRST_PAGE, so all of these must change together.
const char *const kPageNames[PREFDLG_PAGE_COUNT] = {"Display", "Fonts",   "Colors",
                                                    "Cache",   "Proxies", "Miscellaneous"};
// The index itself is what the preferences store, here and in kVerifyNames; a new order would
// change the meaning of saved settings.
const char *const kSizeNames[] = {"Very Small", "Small", "Medium", "Large", "Very Large"};
const char *const kVerifyNames[] = {"Never", "Once Per Session", "Always"};
// A window property put on a face list when the user picks an entry; StoreFace ignores a list that
// lacks it.
constexpr char kChosenProperty[] = "EvantorFaceChosen";

// Colors page rows: "Set..." button, swatch = button - 1.
constexpr int kColorButtons[4] = {1095, 1093, 1089, 1091};  // text, background, link, visited

// One per open dialog: allocated in PREFDLG_Show, reached through the dialog's user word and freed
// at WM_NCDESTROY. Pages keep no pointer to it but ask their parent.
struct PrefState {
    int page;                      // shown, 0 to 5
    HWND pages[PREFDLG_PAGE_COUNT];
    // Filled by InitPage, changed by the color chooser and copied to g_prefs only on OK, so Cancel
    // simply drops them.
    COLORREF colors[4];            // the Colors page's working values
};

// Also the guard for a single instance: set in WM_INITDIALOG, cleared at WM_NCDESTROY.
HWND g_dialog;
// Outlives the dialog, so the next one opens on the page shown last.
int g_lastPage;

// NULL until WM_INITDIALOG has set the user word and again once WM_NCDESTROY has cleared it, so
// callers test it.
PrefState *StateOf(HWND dialog)
{
    return reinterpret_cast<PrefState *>(GetWindowLongPtrA(dialog, DWLP_USER));
}

PrefState *PageState(HWND page)
{
    return StateOf(GetParent(page));
}

void SetCheck(HWND page, int id, int on)
{
    CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED);
}

int Checked(HWND page, int id)
{
    // An indeterminate box counts as 0, which keeps the stored flags to 0 and 1.
    return IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0;
}

void FillList(HWND page, int id, const char *const *names, int count, int selected)
{
    for (int i = 0; i < count; ++i)
        SendDlgItemMessageA(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
    // A stored value outside the list selects the first entry: 7 in a list of 5 shows entry 0.
    SendDlgItemMessageA(page, id, CB_SETCURSEL, selected >= 0 && selected < count ? selected : 0, 0);
}

// With no selection CB_GETCURSEL gives -1 and the old value stays. The index equals the setting
// only while the list keeps the order in which FillList added the names.
int ListIndex(HWND page, int id, int count, int old)
{
    const LRESULT i = SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
    return i >= 0 && i < count ? static_cast<int>(i) : old;
}

// ---- Fonts --------------------------------------------------------------------------

int CALLBACK AddFace(const LOGFONTA *font, const TEXTMETRICA *, DWORD type, LPARAM combo)
{
    // Offers only TrueType faces of the ANSI character set. The nonzero return below keeps the
    // enumeration going, also past a face that was skipped.
    if ((type & TRUETYPE_FONTTYPE) && font->lfCharSet == ANSI_CHARSET)
        SendMessageA(reinterpret_cast<HWND>(combo), CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(font->lfFaceName));
    return 1;
}

void FillFaces(HWND page, int id, const char *current)
{
    HWND combo = GetDlgItem(page, id);
    HDC dc = GetDC(page);
    EnumFontFamiliesA(dc, nullptr, AddFace, reinterpret_cast<LPARAM>(combo));
    ReleaseDC(page, dc);
    // The -1 searches the whole list. When the face is not found the first entry is merely
    // displayed: a selection made by code sends no CBN_SELCHANGE, so the list is not marked as
    // chosen and StoreFace leaves the setting alone.
    const LRESULT found = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(current));
    SendMessageA(combo, CB_SETCURSEL, found >= 0 ? found : 0, 0);
}

// The face is the user's choice only once one was chosen: a face missing
// from the list (or an empty list) keeps the setting.
void StoreFace(HWND page, int id, char *face, size_t size)
{
    HWND combo = GetDlgItem(page, id);
    if (!GetPropA(combo, kChosenProperty))
        return;
    const LRESULT i = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    const LRESULT length = i >= 0 ? SendMessageA(combo, CB_GETLBTEXTLEN, i, 0) : -1;
    // The length leaves out the terminator, so it must be below the size: a 32-byte buffer takes
    // up to 31 characters. No selection arrives here as -1.
    if (length < 0 || static_cast<size_t>(length) >= size)
        return;
    SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(face));
}

// ---- Colors ---------------------------------------------------------------------------

uint32_t *PrefColor(int row)
{
    Preferences &p = g_prefs;
    uint32_t *fields[4] = {&p.textColor, &p.backgroundColor, &p.anchorColor, &p.visitedAnchorColor};
    return fields[row];
}

// Gives -1 for an id that is no color button, which callers use as their filter: 1089 is row 2,
// 1090 is none.
int RowOfButton(int id)
{
    for (int row = 0; row < 4; ++row)
        if (kColorButtons[row] == id)
            return row;
    return -1;
}

void DrawSwatch(const DRAWITEMSTRUCT *item, COLORREF color)
{
    // Three nested fills make a black line of 1 pixel, a white one of 2 and the color inside, so
    // an item 40 wide shows 34 of color. If no brush can be made, the inside stays white.
    RECT r = item->rcItem;
    FillRect(item->hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&r, -1, -1);
    FillRect(item->hDC, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    InflateRect(&r, -2, -2);
    HBRUSH brush = CreateSolidBrush(color);
    if (brush) {
        FillRect(item->hDC, &r, brush);
        // Unlike the stock brushes this one is ours, and keeping it would leak a GDI object at
        // each repaint.
        DeleteObject(brush);
    }
}

// ---- Cache ------------------------------------------------------------------------------

void ShowCacheSize(HWND page)
{
    char text[32];
    // Whole kilobytes, rounded down: 1023 bytes show as 0 and 2047 as 1.
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(CACHE_TotalBytes() / 1024));
    SetDlgItemTextA(page, 1091, text);
}

// Uses the shell's folder chooser on the Windows 95 family and DIRDLG_Choose elsewhere. Either way
// only the edit control changes; the setting follows in StorePage.
void BrowseCache(HWND page)
{
    char path[PREF_PATH_SIZE] = "";
    GetDlgItemTextA(page, 1088, path, sizeof path);
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        BROWSEINFOA info = {};
        info.hwndOwner = page;
        info.lpszTitle = "Choose A Folder";
        info.ulFlags = BIF_RETURNONLYFSDIRS;
        // The shell is loaded for this chooser only.
        auto browse = LAZY_Routine<decltype(&SHBrowseForFolderA)>("shell32.dll", "SHBrowseForFolderA");
        auto toPath = LAZY_Routine<decltype(&SHGetPathFromIDListA)>("shell32.dll", "SHGetPathFromIDListA");
        auto getMalloc = LAZY_Routine<decltype(&SHGetMalloc)>("shell32.dll", "SHGetMalloc");
        // All three routines or none: without SHGetMalloc the list that the chooser returns could
        // not be freed. The fallback is the program's own chooser.
        if (!browse || !toPath || !getMalloc) {
            if (DIRDLG_Choose(page, path))
                SetDlgItemTextA(page, 1088, path);
            return;
        }
        // NULL means cancelled. The item list is the caller's to free with the shell's allocator,
        // and that happens even if it has no file-system path, in which case the field keeps its
        // text.
        if (LPITEMIDLIST list = browse(&info)) {
            char chosen[MAX_PATH] = "";
            if (toPath(list, chosen))
                SetDlgItemTextA(page, 1088, chosen);
            IMalloc *allocator = nullptr;
            if (SUCCEEDED(getMalloc(&allocator)) && allocator) {
                allocator->Free(list);
                allocator->Release();
            }
        }
        return;
    }
    if (DIRDLG_Choose(page, path))
        SetDlgItemTextA(page, 1088, path);
}

// The decimal value of the first 24 characters; a text that is no number,
// or is out of range, keeps the old value.
int ReadKilobytes(HWND page, int old)
{
    char text[25] = "";
    GetDlgItemTextA(page, 1090, text, sizeof text);
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // reject a good number.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // Text after the digits is ignored, so "12abc" gives 12, while "abc", "-5" and "3000000000"
    // keep the old value.
    if (end == text || errno == ERANGE || value < 0 || value > 0x7FFFFFFFll)
        return old;
    return static_cast<int>(value);
}

// ---- Proxies ----------------------------------------------------------------------------

struct ProxyRow {
    // Control ids of the two edits that together show one setting; PREFDLG_SplitProxy and
    // PREFDLG_JoinProxy convert between them and the single string.
    int host, port;
    char *setting;
    size_t size;
};

// The rows point straight into g_prefs, so joining a row on OK writes the preference itself.
// InitPage and StorePage share this table to keep the ids in step.
void ProxyRows(ProxyRow rows[3])
{
    rows[0] = {1088, 1089, g_prefs.httpProxy, sizeof g_prefs.httpProxy};
    rows[1] = {1090, 1091, g_prefs.gopherProxy, sizeof g_prefs.gopherProxy};
    rows[2] = {1092, 1093, g_prefs.ftpProxy, sizeof g_prefs.ftpProxy};
}

// ---- The pages --------------------------------------------------------------------------

void InitPage(HWND page, int index, PrefState *state)
{
    Preferences &p = g_prefs;
    switch (index) {
    case 0:
        // Any value but 1 checks the second button, which StorePage writes back as 2.
        SetCheck(page, p.reformatHandling == 1 ? 1088 : 1089, 1);
        SetCheck(page, 1090, p.displayInlineImages);
        SetCheck(page, 1091, p.progressiveImages);
        SetCheck(page, 1092, p.ditherColors);
        break;
    case 1:
        FillList(page, 1088, kSizeNames, 5, p.displayTextSize);
        FillList(page, 1089, kSizeNames, 5, p.printTextSize);
        FillFaces(page, 1090, p.fontMain);
        FillFaces(page, 1092, p.fontHeader);
        FillFaces(page, 1094, p.fontMonospace);
        break;
    case 2:
        // The state is already there, because DialogProc sets its user word before it creates the
        // pages.
        for (int row = 0; row < 4; ++row)
            state->colors[row] = *PrefColor(row);
        SetCheck(page, 1096, p.ignoreDocumentAttributes);
        SetCheck(page, 1097, p.useSystemColors);
        break;
    case 3: {
        SetDlgItemTextA(page, 1088, p.diskCacheDirectory);
        // Hidden controls still hold their text. StorePage reads 1088 back, so it has to be filled
        // although it is not seen; otherwise OK would empty the directory.
        for (int id : {1088, 1089, 1095})
            ShowWindow(GetDlgItem(page, id), SW_HIDE);
        char text[16];
        std::snprintf(text, sizeof text, "%d", p.diskCacheKilobytes);
        SetDlgItemTextA(page, 1090, text);
        ShowCacheSize(page);
        FillList(page, 1094, kVerifyNames, 3, p.cacheVerifyPolicy);
        SetCheck(page, 1092, p.clearCacheOnExit);
        break;
    }
    case 4: {
        ProxyRow rows[3];
        ProxyRows(rows);
        for (const ProxyRow &row : rows) {
            char host[1025], port[1025];
            PREFDLG_SplitProxy(row.setting, host, sizeof host, port, sizeof port);
            SendDlgItemMessageA(page, row.host, EM_SETLIMITTEXT, 1024, 0);
            SendDlgItemMessageA(page, row.port, EM_SETLIMITTEXT, 1024, 0);
            SetDlgItemTextA(page, row.host, host);
            SetDlgItemTextA(page, row.port, port);
        }
        // One less than the buffer leaves room for the terminator, so the text typed here is not
        // cut when StorePage reads it.
        SendDlgItemMessageA(page, 1094, EM_SETLIMITTEXT, sizeof p.noProxy - 1, 0);
        SetDlgItemTextA(page, 1094, p.noProxy);
        for (int id : {1095, 1096, 1097})
            ShowWindow(GetDlgItem(page, id), SW_HIDE);
        break;
    }
    case 5: {
        struct {
            int id;
            const char *text;
            size_t size;
        } edits[] = {{1088, p.homePage, sizeof p.homePage},
                     {1089, p.emailAddress, sizeof p.emailAddress},
                     {1090, p.mailServer, sizeof p.mailServer},
                     {1091, p.newsServer, sizeof p.newsServer}};
        for (const auto &e : edits) {
            SendDlgItemMessageA(page, e.id, EM_SETLIMITTEXT, e.size - 1, 0);
            SetDlgItemTextA(page, e.id, e.text);
        }
        SetCheck(page, 1092, p.showToolbar);
        SetCheck(page, 1093, p.showServerErrors);
        SetCheck(page, 1094, p.anchorUnderline);
        SetCheck(page, 1096, p.maxConnections > 1);
        for (int i = 0; i < PREFDLG_LANGUAGE_COUNT; ++i)
            SendDlgItemMessageA(page, 1095, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(PREFDLG_LanguageName(i)));
        SendDlgItemMessageA(page, 1095, CB_SETCURSEL, PREFDLG_LanguageIndex(p.acceptLanguage), 0);
        break;
    }
    default:
        break;
    }
}

// Copies a page's controls into g_prefs. It runs for hidden pages too, so each case must give back
// the old setting when the user touched nothing or the control has no valid value.
void StorePage(HWND page, int index, PrefState *state)
{
    Preferences &p = g_prefs;
    switch (index) {
    case 0:
        p.reformatHandling = Checked(page, 1088) ? 1 : 2;
        p.displayInlineImages = Checked(page, 1090);
        p.progressiveImages = Checked(page, 1091);
        p.ditherColors = Checked(page, 1092);
        break;
    case 1:
        p.displayTextSize = ListIndex(page, 1088, 5, p.displayTextSize);
        p.printTextSize = ListIndex(page, 1089, 5, p.printTextSize);
        StoreFace(page, 1090, p.fontMain, sizeof p.fontMain);
        StoreFace(page, 1092, p.fontHeader, sizeof p.fontHeader);
        StoreFace(page, 1094, p.fontMonospace, sizeof p.fontMonospace);
        // The sizes and faces are stored before these calls, so that fonts made after the release
        // come from the new settings.
        FONT_FreeAll();
        DOC_ApplyFontChange();
        break;
    case 2:
        for (int row = 0; row < 4; ++row)
            *PrefColor(row) = static_cast<uint32_t>(state->colors[row]);
        p.ignoreDocumentAttributes = Checked(page, 1096);
        p.useSystemColors = Checked(page, 1097);
        break;
    case 3:
        GetDlgItemTextA(page, 1088, p.diskCacheDirectory, sizeof p.diskCacheDirectory);
        p.diskCacheKilobytes = ReadKilobytes(page, p.diskCacheKilobytes);
        p.cacheVerifyPolicy = ListIndex(page, 1094, 3, p.cacheVerifyPolicy);
        p.clearCacheOnExit = Checked(page, 1092);
        break;
    case 4: {
        ProxyRow rows[3];
        ProxyRows(rows);
        for (const ProxyRow &row : rows) {
            char host[1025] = "", port[1025] = "";
            GetDlgItemTextA(page, row.host, host, sizeof host);
            GetDlgItemTextA(page, row.port, port, sizeof port);
            // The row's own size goes along, since the two edits together can hold more than the
            // setting does.
            PREFDLG_JoinProxy(host, port, row.setting, row.size);
        }
        GetDlgItemTextA(page, 1094, p.noProxy, sizeof p.noProxy);
        break;
    }
    case 5: {
        GetDlgItemTextA(page, 1088, p.homePage, sizeof p.homePage);
        GetDlgItemTextA(page, 1089, p.emailAddress, sizeof p.emailAddress);
        GetDlgItemTextA(page, 1090, p.mailServer, sizeof p.mailServer);
        GetDlgItemTextA(page, 1091, p.newsServer, sizeof p.newsServer);
        // Held back until the comparison below: the toolbar is applied only when the flag really
        // changed, and after the new value is in place.
        const int toolbar = Checked(page, 1092);
        p.showServerErrors = Checked(page, 1093);
        p.anchorUnderline = Checked(page, 1094);
        // The box knows only one or several, so a stored 3 shows as checked and comes back as 5.
        p.maxConnections = Checked(page, 1096) ? 5 : 1;
        // With no selection this stores the first language, whereas the other lists fall back on
        // their old value.
        PREFDLG_LanguageCode(ListIndex(page, 1095, PREFDLG_LANGUAGE_COUNT, 0), p.acceptLanguage,
                             sizeof p.acceptLanguage);
        if (toolbar != p.showToolbar) {
            p.showToolbar = toolbar;
            TBAR_ApplyShowToolbar();
        }
        break;
    }
    default:
        break;
    }
}

// Ignores the message of the page being hidden, so the one coming up decides, whichever of the two
// arrives first.
void NotePageShown(HWND page, int index, bool shown)
{
    if (shown) {
        g_lastPage = index;
        g_app.modelessDialog = GetParent(page);
    }
}

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The user word reads 0 until WM_INITDIALOG stores the number, which looks like page 0; that
    // case therefore takes the index from lParam.
    const int index = static_cast<int>(GetWindowLongPtrA(page, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(page, DWLP_USER, lParam);
        InitPage(page, static_cast<int>(lParam), PageState(page));
        return FALSE;
    case PREFDLG_STORE_MESSAGE: {
        // The number is also DM_SETDEFID's, which the dialog manager may
        // send a page: only the dialog's own request carries its state.
        PrefState *state = PageState(page);
        if (!state || lParam != reinterpret_cast<LPARAM>(state))
            return FALSE;
        StorePage(page, index, state);
        return TRUE;
    }
    case WM_SHOWWINDOW:
        NotePageShown(page, index, wParam != 0);
        return FALSE;
    case WM_DRAWITEM: {
        auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // A swatch's id is one below its button's: 1094 becomes 1095, which is row 0. These ids
        // recur on other pages, hence the index test below.
        const int row = RowOfButton(static_cast<int>(item->CtlID) + 1);
        PrefState *state = PageState(page);
        if (index != 2 || row < 0 || !state)
            return FALSE;
        DrawSwatch(item, state->colors[row]);
        return TRUE;
    }
    case DLG_RESULT_MESSAGE: {
        // The Link Color chooser's answer: the asking button, 0 for Cancel.
        const int row = RowOfButton(static_cast<int>(wParam));
        PrefState *state = PageState(page);
        if (row >= 0 && state) {
            // Only the working copy changes; the invalidated swatch then asks for WM_DRAWITEM and
            // shows it. Cancel's 0 matches no button, so row is -1 and nothing happens.
            state->colors[row] = static_cast<COLORREF>(lParam);
            InvalidateRect(GetDlgItem(page, kColorButtons[row] - 1), nullptr, TRUE);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == IDOK || id == IDCANCEL) {
            // Enter and Esc inside a page are the dialog's.
            PostMessageA(GetParent(page), WM_COMMAND, wParam, 0);
            return TRUE;
        }
        // Sent for the user's own picks, with the list's handle in lParam. The property's value
        // only has to be non-NULL for GetPropA to find it.
        if (index == 1 && code == CBN_SELCHANGE)
            SetPropA(reinterpret_cast<HWND>(lParam), kChosenProperty, reinterpret_cast<HANDLE>(1));
        // The chooser starts from the working color, not the stored one, and the button's id goes
        // along so that the answer can name its row.
        if (index == 2 && code == BN_CLICKED && RowOfButton(id) >= 0) {
            if (PrefState *state = PageState(page))
                LINKCOLOR_Show(page, state->colors[RowOfButton(id)], id);
        }
        if (index == 3 && code == BN_CLICKED && id == 1093) {
            // Acts at once, unlike the settings around it: Cancel does not bring the cache back.
            // The size is then read anew.
            CACHE_ClearNow();
            ShowCacheSize(page);
        }
        if (index == 3 && code == BN_CLICKED && id == 1089)
            BrowseCache(page);
        return TRUE;
    }
    case WM_DESTROY:
        // Properties must come off before their window goes. At WM_DESTROY the child controls
        // still exist, so their handles can still be looked up.
        if (index == 1)
            for (int id : {1090, 1092, 1094})
                RemovePropA(GetDlgItem(page, id), kChosenProperty);
        return FALSE;
    case WM_ENTERIDLE:
        APP_PumpThreadsWhileIdle(page, wParam);
        return FALSE;
    default:
        return FALSE;
    }
}

void ShowPage(HWND dialog, PrefState *state, int index)
{
    // An index of -1 from a list without a selection, or a page that could not be created, leaves
    // the current page as it is.
    if (index < 0 || index >= PREFDLG_PAGE_COUNT || !state->pages[index])
        return;
    // The old page is hidden only when it differs from the new one. On opening, both are the same
    // number, so the page is just shown.
    if (state->page != index && state->pages[state->page])
        ShowWindow(state->pages[state->page], SW_HIDE);
    state->page = index;
    ShowWindow(state->pages[index], SW_SHOW);
    // Starting from NULL gives the page's first control with a tab stop.
    SetFocus(GetNextDlgTabItem(state->pages[index], nullptr, FALSE));
    g_lastPage = index;
    g_app.modelessDialog = dialog;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    PrefState *state = StateOf(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<PrefState *>(lParam);
        // Must come before the pages are created, because their WM_INITDIALOG reaches the state
        // through this word.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        g_dialog = dialog;
        for (int i = 0; i < PREFDLG_PAGE_COUNT; ++i)
            SendDlgItemMessageA(dialog, PREFDLG_PAGE_LIST, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(kPageNames[i]));
        SendDlgItemMessageA(dialog, PREFDLG_PAGE_LIST, CB_SETCURSEL, g_lastPage, 0);
        for (int i = 0; i < PREFDLG_PAGE_COUNT; ++i) {
            HWND page = CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(PREFDLG_RES_FIRST_PAGE + i),
                                           dialog, PageProc, i);
            // The first failure ends the loop. The remaining slots are expected to be NULL from
            // the zeroed block, and users of the array test for that.
            if (!page)
                break;
            SetWindowPos(page, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            state->pages[i] = page;
        }
        state->page = g_lastPage;
        ShowPage(dialog, state, g_lastPage);
        return FALSE;
    }
    case WM_COMMAND:
        if (!state)
            return FALSE;
        if (LOWORD(wParam) == PREFDLG_PAGE_LIST && HIWORD(wParam) == CBN_SELCHANGE) {
            ShowPage(dialog, state,
                     static_cast<int>(SendDlgItemMessageA(dialog, PREFDLG_PAGE_LIST, CB_GETCURSEL, 0, 0)));
        } else if (LOWORD(wParam) == IDOK) {
            // Sent, not posted: each page has copied its controls into g_prefs before
            // PREF_WriteAll saves them. Pages never shown take part as well, since they were
            // filled on opening.
            for (HWND page : state->pages)
                if (page)
                    SendMessageA(page, PREFDLG_STORE_MESSAGE, 0, reinterpret_cast<LPARAM>(state));
            PREF_WriteAll();
            // Colors and display settings may have changed, so each browser view is repainted.
            for (BrowserWindow *w = WIN_FirstRecord(); w; w = w->next)
                if (w->view)
                    InvalidateRect(w->view, nullptr, TRUE);
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_CLOSE:
        // The dialog was made by DLG_CreateLocked and so closes through the counterpart that knows
        // about the modal lock.
        DLG_CloseLocked(dialog);
        return TRUE;
    case WM_NCDESTROY:
        // Cleared before the state is freed, so StateOf gives NULL and not a dangling pointer. The
        // pages, being children, are destroyed by now.
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        DLG_CommonMessage(dialog, message, wParam);
        if (g_dialog == dialog)
            g_dialog = nullptr;
        MEM_Free(state);
        return FALSE;
    default:
        return DLG_CommonMessage(dialog, message, wParam);
    }
}

}  // namespace

void PREFDLG_Show(HWND owner)
{
    // A second request brings the open dialog to the front and leaves its unsaved edits alone.
    if (g_dialog) {
        FRAME_ActivateWindow(g_dialog);
        return;
    }
    auto *state = static_cast<PrefState *>(MEM_Alloc(sizeof(PrefState)));
    if (!state) {
        ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
        return;
    }
    HWND dialog = DLG_CreateLocked(owner, PREFDLG_RES_DIALOG, DialogProc, reinterpret_cast<LPARAM>(state),
                                 "Preferences");
    // With a dialog the state is its own and goes at WM_NCDESTROY; without one it is freed here.
    if (!dialog)
        MEM_Free(state);
    else
        ShowWindow(dialog, SW_SHOW);
}

HWND PREFDLG_Window()
{
    return g_dialog;
}

HWND PREFDLG_Page(int index)
{
    // NULL when the dialog is closed, the index is outside 0 to 5 or that page could not be
    // created.
    PrefState *state = g_dialog ? StateOf(g_dialog) : nullptr;
    return state && index >= 0 && index < PREFDLG_PAGE_COUNT ? state->pages[index] : nullptr;
}
