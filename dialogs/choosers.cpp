// The Link Color chooser (16 fixed colours) and the directory chooser built
// from the open-file dialog.
#include "dialogs/dlgopen.h"
#include "dialogs/settings.h"

#include <cstring>

#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"
#include "ui/app.h"
#include "ui/filedlg.h"
#include "ui/framecmd.h"

namespace {

// Runs two choosers that hand back their results in different ways. LINKCOLOR_Show stores the
// request in g_color and returns at once; ColorProc then tracks the chosen swatch and posts the
// result to the owner when the window is destroyed. DIRDLG_Choose blocks in the file dialog and
// writes the directory into the caller's buffer. The order of this table is shared with the dialog
// template: swatch i has the control id LINKCOLOR_FIRST_SWATCH + i.
const COLORREF kColors[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128),   RGB(0, 128, 128), RGB(128, 128, 128),
    RGB(192, 192, 192), RGB(255, 0, 0),     RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255), RGB(255, 255, 255)};

constexpr int kTextSelectDirectory = 73;  // "Select Directory"
constexpr int kTextAllFiles = 59;

struct LinkColorState {
    HWND owner;
    COLORREF initial;
    int buttonId;  // 0 after Cancel
    // Index into kColors, kept within 0 to 15.
    int selected;
};

LinkColorState g_color;
// Non-null while the colour chooser exists; it guards g_color against a second request.
HWND g_colorDialog;
// Last directory chosen in this run, used as the starting point when the caller passes an empty
// path.
char g_lastDirectory[PREF_PATH_SIZE];

// Maps a control id to its index in kColors, or to -1 for any other control.
int SwatchIndex(int id)
{
    return id >= LINKCOLOR_FIRST_SWATCH && id < LINKCOLOR_FIRST_SWATCH + 16 ? id - LINKCOLOR_FIRST_SWATCH
                                                                             : -1;
}

// Paints the full rectangle white first, which also removes an old focus frame. The colour is
// inset by 2 pixels so that the frame stays visible around it.
void DrawSwatch(const DRAWITEMSTRUCT *item)
{
    const int index = SwatchIndex(static_cast<int>(item->CtlID));
    RECT r = item->rcItem;
    FillRect(item->hDC, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (item->itemState & ODS_FOCUS)
        FrameRect(item->hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&r, -2, -2);
    if (HBRUSH brush = CreateSolidBrush(kColors[index < 0 ? 0 : index])) {
        FillRect(item->hDC, &r, brush);
        DeleteObject(brush);
    }
}

INT_PTR CALLBACK ColorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        g_colorDialog = dialog;
        if (g_color.owner)
            EnableWindow(g_color.owner, FALSE);
        // Stands when the initial colour is not one of the 16: the first swatch, black, is then
        // selected.
        g_color.selected = 0;
        for (int i = 0; i < 16; ++i)
            if (kColors[i] == g_color.initial) {
                g_color.selected = i;
                break;
            }
        SetFocus(GetDlgItem(dialog, LINKCOLOR_FIRST_SWATCH + g_color.selected));
        // FALSE because the focus was just set; TRUE would let the dialog manager move it to its
        // default control.
        return FALSE;
    case WM_DRAWITEM:
        DrawSwatch(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Buttons can send focus notifications as well, and only a real click may change the
        // choice.
        if (SwatchIndex(id) >= 0 && HIWORD(wParam) == BN_CLICKED) {
            g_color.selected = SwatchIndex(id);
        } else if (id == IDOK) {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (id == IDCANCEL) {
            // The owner still gets a message after Cancel, with a colour in it, and must look at
            // the button id first.
            g_color.buttonId = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    }
    case WM_CLOSE:
        CC_CloseDialog(dialog, g_color.owner);
        return TRUE;
    // Posted, so the owner handles the result after this destruction is over. Without an owner the
    // choice is dropped.
    case WM_DESTROY:
        if (g_color.owner)
            PostMessageA(g_color.owner, DLG_RESULT_MESSAGE, static_cast<WPARAM>(g_color.buttonId),
                         static_cast<LPARAM>(kColors[g_color.selected]));
        return FALSE;
    case WM_NCDESTROY:
        DLG_CommonMessage(dialog, message, wParam);
        if (g_colorDialog == dialog)
            g_colorDialog = nullptr;
        return FALSE;
    default:
        return DLG_CommonMessage(dialog, message, wParam);
    }
}

}  // namespace

// An index out of range gives black.
COLORREF LINKCOLOR_Color(int index)
{
    return index >= 0 && index < 16 ? kColors[index] : kColors[0];
}

// Returns null both when a chooser is already open and when the dialog cannot be made. The colour
// arrives later, as DLG_RESULT_MESSAGE with buttonId and the colour.
HWND LINKCOLOR_Show(HWND owner, COLORREF initial, int buttonId)
{
    if (g_colorDialog)
        return nullptr;  // one chooser at a time
    // Must come before DLG_Create, because WM_INITDIALOG reads the owner and the initial colour.
    g_color = LinkColorState{owner, initial, buttonId, 0};
    HWND dialog = DLG_Create(owner, LINKCOLOR_RES, ColorProc, 0, "Link Color");
    if (dialog)
        ShowWindow(dialog, SW_SHOW);
    return dialog;
}

// On entry path is the directory to start in, and on success it receives the chosen one, so it
// must have room for PREF_PATH_SIZE bytes. It is left alone when 0 is returned.
int DIRDLG_Choose(HWND owner, char *path)
{
    if (!path)
        return 0;
    const std::string filter = DLG_Filter(kTextAllFiles);
    char title[64];
    RES_GetStringInto(kTextSelectDirectory, title, sizeof title);
    char file[PREF_PATH_SIZE] = "not.txt";
    char initial[PREF_PATH_SIZE];
    STR_CopyN(initial, path[0] ? path : g_lastDirectory, sizeof initial - 1);

    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = g_app.instance;
    ofn.lpTemplateName = MAKEINTRESOURCEA(DIRDLG_RES);
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = initial[0] ? initial : nullptr;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_ENABLETEMPLATE | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    APP_OnModalLoop(1);
    const BOOL chosen = FILEDLG_Open(&ofn);
    APP_OnModalLoop(0);
    if (!chosen)
        return 0;
    // The directory of the returned name, without its closing backslash
    // ("C:" for a drive's root).
    size_t cut = ofn.nFileOffset < sizeof file ? ofn.nFileOffset : std::strlen(file);
    // nFileOffset is where the name starts. For "C:\WORK\not.txt" it is 8, and dropping the
    // backslash leaves 7 characters, "C:\WORK".
    while (cut > 0 && (file[cut - 1] == '\\' || file[cut - 1] == '/'))
        --cut;
    file[cut] = '\0';
    STR_CopyN(g_lastDirectory, file, sizeof g_lastDirectory - 1);
    STR_CopyN(path, file, PREF_PATH_SIZE - 1);
    return 1;
}
