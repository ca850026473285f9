// The About box with the program's picture, and Support Information: a
// description of the machine for support requests, which can be saved.
#include <winsock2.h>

#include "dialogs/dlgopen.h"
#include "dialogs/settings.h"

#include <mmsystem.h>

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"
#include "dialogs/dlgtext.h"
#include "net/filewriter.h"
#include "net/httpreq.h"
#include "media/wave.h"
#include "net/winsock.h"
#include "ui/app.h"
#include "ui/appcmd.h"
#include "ui/filedlg.h"
#include "ui/framecmd.h"

namespace {

// Builds two linked dialogs: the About box, and the Support Information box opened from it.
// ABOUT_Show loads the picture and stores it with its size in g_about, then creates the dialog,
// whose WM_INITDIALOG lays the window out from those numbers. AboutProc calls SUPPORT_Show, and
// SupportProc fills its controls once from the system, video, sound and network helpers. Saving
// goes through SaveSupport to SUPPORT_SaveTo, which reads the rows back from the controls and does
// not gather them again.
constexpr int kPicture = 352;
constexpr int kTextAbout = 70;        // "About %s"
constexpr int kTextVersion = 71;      // "Version: %s"
constexpr int kTextProductVersion = 90;  // "%s Version:"
constexpr int kTextSaveTitle = 103;   // "Save Support Information"
constexpr int kTextPlainFilter = 67;

// Support Information rows: label, value.
constexpr int kRows[5][2] = {{1000, 994}, {1001, 995}, {1002, 1007}, {1003, 996}, {1004, 1005}};

// State of the one About box. A non-null dialog means the box is open; it is set in WM_INITDIALOG
// and cleared in WM_NCDESTROY.
struct AboutState {
    HWND dialog;
    // Owned here: deleted in WM_NCDESTROY, or by ABOUT_Show when no dialog comes back.
    HBITMAP picture;
    // Size of the picture in pixels, 0 by 0 when it could not be loaded.
    int width, height;
    int pressed;  // OK or Cancel
};

AboutState g_about;

// The resource text serves as the printf format, so it must hold exactly one %s and no other
// conversion. A result longer than 511 characters is cut.
std::string Formatted(int id, const char *value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, DLG_Text(id), value);
    return buffer;
}

// Sizes the box to the picture plus a column for the buttons, with 6 pixels on each side of them.
// With a 300 by 200 picture and 75 by 23 buttons the client area is 387 by 200 and the column
// starts at x = 306; OK sits at y = 6, Support at 35 and the version text at 171. All three
// controls get the size of the OK button.
void LayOutAbout(HWND dialog)
{
    HWND ok = GetDlgItem(dialog, IDOK);
    RECT button = {};
    GetWindowRect(ok, &button);
    const int bw = button.right - button.left, bh = button.bottom - button.top;
    RECT frame = {0, 0, g_about.width + bw + 12, g_about.height};
    // Turns the wanted client size into a window size using the dialog's own styles; otherwise the
    // caption and borders would take their space from the picture. Left and top can become
    // negative, so the size is taken as a difference.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    const int x = g_about.width + 6;
    SetWindowPos(ok, nullptr, x, 6, bw, bh, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(dialog, ABOUT_SUPPORT), nullptr, x, bh + 12, bw, bh, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(dialog, ABOUT_VERSION), nullptr, x, g_about.height - bh - 6, bw, bh,
                 SWP_NOZORDER);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        g_about.dialog = dialog;
        SetWindowTextA(dialog, Formatted(kTextAbout, APP_PRODUCT_TITLE).c_str());
        SetDlgItemTextA(dialog, ABOUT_VERSION, Formatted(kTextVersion, SUPPORT_PRODUCT_VERSION).c_str());
        LayOutAbout(dialog);
        g_app.modelessDialog = dialog;
        return TRUE;
    }
    // Reported as done because WM_PAINT fills the whole client area itself; a separate erase would
    // only add flicker.
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(dialog, &paint);
        RECT client;
        GetClientRect(dialog, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        if (g_about.picture)
            if (HDC memory = CreateCompatibleDC(dc)) {
                // The previous bitmap is selected back before the memory DC goes, since a bitmap
                // still selected into a DC cannot be deleted later.
                HGDIOBJ old = SelectObject(memory, g_about.picture);
                BitBlt(dc, 0, 0, g_about.width, g_about.height, memory, 0, 0, SRCCOPY);
                SelectObject(memory, old);
                DeleteDC(memory);
            }
        EndPaint(dialog, &paint);
        return TRUE;
    }
    // Lets the background painted in WM_PAINT show through behind static text. For this message
    // the return value is the brush itself, not a handled flag.
    case WM_CTLCOLORSTATIC:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    case WM_COMMAND:
        if (CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            g_about.pressed = LOWORD(wParam);
            // Posted, not sent, so the dialog is closed only after this command has been fully
            // handled.
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == ABOUT_SUPPORT) {
            SUPPORT_Show(dialog);
        }
        return TRUE;
    case WM_SETCURSOR:
        // A click on the box while Support Information is over it.
        if (!IsWindowEnabled(dialog) && HIWORD(lParam) != WM_MOUSEMOVE && HIWORD(lParam) != 0)
            FRAME_ShowActivePopup(dialog);
        return FALSE;
    case WM_CLOSE:
        DLG_CloseLocked(dialog);
        return TRUE;
    // Clean-up sits here and not in WM_CLOSE, so it also runs when the window is destroyed some
    // other way, for instance along with its owner. Once dialog is null, ABOUT_Show builds a new
    // box.
    case WM_NCDESTROY:
        DLG_CommonMessage(dialog, message, wParam);
        if (g_about.picture)
            DeleteObject(g_about.picture);
        g_about.picture = nullptr;
        g_about.dialog = nullptr;
        return FALSE;
    default:
        return DLG_CommonMessage(dialog, message, wParam);
    }
}

// ---- Support Information ----------------------------------------------------------------

std::string SystemRow()
{
    SupportVersion v = {};
    // The low word holds the major version in its low byte and the minor in its high byte: 0x0A04
    // gives 4 and 10.
    const DWORD plain = GetVersion();
    v.systemMajor = static_cast<int>(LOBYTE(LOWORD(plain)));
    v.systemMinor = static_cast<int>(HIBYTE(LOWORD(plain)));
    OSVERSIONINFOA info = {};
    // GetVersionExA fails unless the size is filled in first.
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info)) {
        v.haveExtended = 1;
        v.major = static_cast<int>(info.dwMajorVersion);
        v.minor = static_cast<int>(info.dwMinorVersion);
        v.build = info.dwBuildNumber;
        v.platform = info.dwPlatformId == VER_PLATFORM_WIN32_NT ? SUPPORT_PLATFORM_NT
            : info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS  ? SUPPORT_PLATFORM_WINDOWS
                                                               : SUPPORT_PLATFORM_WIN32S;
    } else {
        // Without the extended call only the top bit of GetVersion is left to go by: clear means
        // NT, and set is taken as Win32s.
        v.platform = (plain & 0x80000000u) == 0 ? SUPPORT_PLATFORM_NT : SUPPORT_PLATFORM_WIN32S;
    }
    return SUPPORT_SystemText(v, DLG_Text);
}

// Returns the screen mode and puts the driver details in *support, both read from the same screen
// DC.
std::string VideoRows(std::string *support)
{
    HDC dc = GetDC(nullptr);
    const std::string mode = SUPPORT_VideoText(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES),
                                               GetDeviceCaps(dc, BITSPIXEL), GetDeviceCaps(dc, PLANES), DLG_Text);
    std::string text;
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // The driver's name is looked up in SYSTEM.INI except on NT, where the details hold only the
    // capability values. A failed version call counts as not NT.
    if (!GetVersionExA(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        // The 16 extra bytes leave room for the 10 characters of the file name after the longest
        // directory. No backslash is added here, so the directory must already end in one.
        char ini[PREF_PATH_SIZE + 16] = "";
        PREF_GetWindowsDir(ini, PREF_PATH_SIZE);
        STR_AppendN(ini, sizeof ini, "SYSTEM.INI", 10);
        char driver[32] = "";
        GetPrivateProfileStringA("boot.description", "display.drv", "unknown", driver, sizeof driver, ini);
        text = std::string(driver) + "\r\n";
    }
    char caps[128];
    std::snprintf(caps, sizeof caps, "[ver 0x%08x][text 0x%08x][line 0x%08x]\r\n[cap 0x%08x]",
                  GetDeviceCaps(dc, DRIVERVERSION), GetDeviceCaps(dc, TEXTCAPS), GetDeviceCaps(dc, LINECAPS),
                  GetDeviceCaps(dc, RASTERCAPS));
    ReleaseDC(nullptr, dc);
    *support = text + caps;
    return mode;
}

std::string SoundRow()
{
    SupportSound sound = {};
    WAVEOUTCAPSA caps;
    sound.deviceCount = WAVE_PlatformDevices(&caps);
    sound.formats = caps.dwFormats;
    sound.channels = caps.wChannels;
    return SUPPORT_SoundText(sound, DLG_Text);
}

// Winsock's own details are fetched only when networking is switched on and Winsock is available;
// in other cases those fields keep their empty values and the two flags tell SUPPORT_NetworkText
// why.
std::string NetworkRow()
{
    SupportNetwork n = {};
    n.local = !g_app.network;
    n.bound = NET_IsAvailable();
    // Stays in scope until the return, so text taken from it still exists when the row is
    // formatted.
    WSADATA data = {};
    if (n.bound && !n.local) {
        NET_GetWsaData(&data);
        // Major version in the low byte, minor in the high one: 0x0201 is 1.2.
        n.versionMajor = LOBYTE(data.wVersion);
        n.versionMinor = HIBYTE(data.wVersion);
        n.description = data.szDescription;
        n.status = data.szSystemStatus;
        n.maxSockets = data.iMaxSockets;
        n.maxDatagram = data.iMaxUdpDg;
    }
    return SUPPORT_NetworkText(n, DLG_Text);
}

// Reads at most `most` characters; the API's count includes the terminator, hence the + 1. The
// buffer limits the result to 511 characters whatever is asked for.
std::string ControlText(HWND dialog, int id, size_t most)
{
    char buffer[512] = "";
    GetDlgItemTextA(dialog, id, buffer, static_cast<int>(most + 1 < sizeof buffer ? most + 1 : sizeof buffer));
    return buffer;
}

void SaveSupport(HWND dialog)
{
    // Must outlive the dialog call, because ofn only points into it.
    const std::string filter = DLG_Filter(kTextPlainFilter);
    char directory[PREF_PATH_SIZE] = "";
    PREF_GetTempDir(directory, sizeof directory);
    char path[PREF_PATH_SIZE] = "";
    char title[64];
    RES_GetStringInto(kTextSaveTitle, title, sizeof title);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = directory;
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = "txt";
    // A new file is the usual answer; an old one is replaced only when asked.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    // The two calls bracket the modal dialog. The closing one comes before the result is tested,
    // so that cancelling is matched too.
    APP_OnModalLoop(1);
    const BOOL chosen = FILEDLG_Save(&ofn);
    APP_OnModalLoop(0);
    if (chosen)
        SUPPORT_SaveTo(dialog, path);
}

INT_PTR CALLBACK SupportProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        // The box is created modeless; disabling its owner makes it behave as a modal one. This is
        // the state that the WM_SETCURSOR case of AboutProc tests for.
        if (HWND owner = GetWindow(dialog, GW_OWNER))
            EnableWindow(owner, FALSE);
        SetDlgItemTextA(dialog, 999, Formatted(kTextProductVersion, SUPPORT_PRODUCT_WORD).c_str());
        const std::string version = std::string(HTTP_AGENT) + " (" + SUPPORT_BUILD_DATE + ")";
        SetDlgItemTextA(dialog, 993, version.c_str());
        SetDlgItemTextA(dialog, 994, SystemRow().c_str());
        // Filled by VideoRows as a side effect, so control 995 has to be set before 1007.
        std::string videoSupport;
        SetDlgItemTextA(dialog, 995, VideoRows(&videoSupport).c_str());
        SetDlgItemTextA(dialog, 1007, videoSupport.c_str());
        SetDlgItemTextA(dialog, 996, SoundRow().c_str());
        SetDlgItemTextA(dialog, 1005, NetworkRow().c_str());
        g_app.modelessDialog = dialog;
        return TRUE;
    }
    case WM_COMMAND:
        if (CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        else if (LOWORD(wParam) == SUPPORT_SAVE)
            SaveSupport(dialog);
        return TRUE;
    case WM_CLOSE:
        CC_CloseDialog(dialog, GetWindow(dialog, GW_OWNER));
        return TRUE;
    default:
        return DLG_CommonMessage(dialog, message, wParam);
    }
}

}  // namespace

// Shows the About box, or activates it when it is already open, so g_about never has to describe
// two.
void ABOUT_Show(HWND owner)
{
    if (g_about.dialog) {
        FRAME_ActivateWindow(g_about.dialog);
        return;
    }
    HBITMAP picture = static_cast<HBITMAP>(
        LoadImageA(g_app.instance, MAKEINTRESOURCEA(kPicture), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    // Stays zero when the picture is missing; the box is then laid out with zero width and height
    // for it.
    BITMAP header = {};
    if (picture)
        GetObjectA(picture, sizeof header, &header);
    // These must be set before the dialog is created: WM_INITDIALOG arrives during creation and
    // LayOutAbout already reads the size.
    g_about.picture = picture;
    g_about.width = header.bmWidth;
    g_about.height = header.bmHeight;
    HWND dialog = DLG_CreateLocked(owner, ABOUT_RES, AboutProc, 0, "About ___VENDOR___ ___APP___");
    if (!dialog) {
        // Refused or not made: the picture goes too.
        if (picture)
            DeleteObject(picture);
        g_about.picture = nullptr;
        return;
    }
    ShowWindow(dialog, SW_SHOW);
}

int ABOUT_IsOpen()
{
    return g_about.dialog != nullptr;
}

HWND ABOUT_Window()
{
    return g_about.dialog;
}

// Returns null when the dialog could not be made. The handle can be passed to SUPPORT_SaveTo for
// as long as the box exists.
HWND SUPPORT_Show(HWND owner)
{
    HWND dialog = DLG_Create(owner, SUPPORT_RES, SupportProc, 0, "Support Information");
    if (dialog)
        ShowWindow(dialog, SW_SHOW);
    return dialog;
}

// Saves what the box shows, so dialog must be a live Support Information window. Returns 1 on
// success; on failure it reports the error itself and returns 0.
int SUPPORT_SaveTo(HWND dialog, const char *path)
{
    // The rows only point into labels and values, which must stay unchanged until SUPPORT_FileText
    // has run.
    SupportRow rows[5];
    std::string labels[5], values[5];
    for (int i = 0; i < 5; ++i) {
        labels[i] = ControlText(dialog, kRows[i][0], 63);
        values[i] = ControlText(dialog, kRows[i][1], 511);
        rows[i] = {labels[i].c_str(), values[i].c_str()};
    }
    const std::string text = SUPPORT_FileText(rows, 5, DLG_Text);
    int why = FILEWRITER_TEXT_CANNOT_SAVE;
    FILE *file = FMT_OpenForSaving(path, "w", &why);
    bool written = file != nullptr;
    if (file) {
        written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // Closing flushes the buffer, so a full disk may show up only here. fclose stands first in
        // the condition so that the file is closed even after a short write.
        written = std::fclose(file) == 0 && written;
        if (!written)
            why = FILEWRITER_TEXT_CANNOT_SAVE;
    }
    if (!written)
        ERR_ShowNow(nullptr, why, path, nullptr);
    return written ? 1 : 0;
}
