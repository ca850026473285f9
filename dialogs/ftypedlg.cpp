// The file-type dialogs: Helpers lists the configurable types, Configure
// File Type edits one, and Unhandled File Type asks what to do with a
// document whose type has no viewer while its load waits.
#include "dialogs/dlgopen.h"
#include "dialogs/settings.h"

#include <cstring>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"
#include "core/window.h"
#include "dialogs/dlgtext.h"
#include "net/filewriter.h"
#include "net/mime.h"
#include "ui/app.h"
#include "ui/filedlg.h"
#include "ui/framecmd.h"
#include "ui/toolbar.h"

namespace {

// Runs three dialogs over the registry of MIME types, editing copies so that a cancelled edit
// leaves the registry's record alone. Helpers and Unhandled File Type copy a record to their own
// scratch and open Configure File Type on it, which edits a further copy and posts
// DLG_RESULT_MESSAGE to its owner; the owner then registers the result through RegisterFrom.
// Helpers exists once, tracked in g_helpers, and writes the viewers when destroyed. Unhandled File
// Type blocks its caller in a nested message loop until the question is answered. Configure and
// Unhandled free their heap state in WM_NCDESTROY.
constexpr char kOctetStream[] = "application/octet-stream";
constexpr char kPresent[] = "www/present";
constexpr char kBuiltInNote[] = "Support for this file type is built in";
constexpr char kNotConfigurable[] = "You may not configure a viewer for this file type";
constexpr int kTextChooseHow = 87;      // "Choose How to Handle:\r\n\r\n"
constexpr int kTextHelperFilter = 61;   // programs and all files

// Results go straight to strcmp and string appends, which do not accept null; an atom without a
// name reads as "".
const char *Name(int atom)
{
    const char *name = ATOM_Name(atom);
    return name ? name : "";
}

// Registers the type with the fields of a copy (taken by value: the copy
// may be the registry's own record).
FileType *RegisterFrom(FileType copy, bool replaceSuffixes)
{
    const char *type = ATOM_Name(copy.type);
    if (!type || !FTYPEDLG_IsPlainType(type))
        return nullptr;
    // Set for Helpers, where the edited list stands for the whole: the old suffixes are emptied
    // before the new ones are registered. If the source is that same record, the by-value copy
    // still holds them.
    if (replaceSuffixes)
        if (FileType *old = MIME_FindTypeByAtom(copy.type)) {
            old->suffixes[0] = '\0';
            old->suffixCount = 0;
        }
    FileType *record = MIME_RegisterType(type, copy.description, copy.suffixes, Name(copy.encoding),
                                         copy.command, copy.builtIn, copy.ddeService);
    // The mode is not among the arguments of the registration, so it is carried over afterwards.
    if (record)
        record->mode = copy.mode;
    return record;
}

// ---- Configure File Type ------------------------------------------------------------

struct ConfigState {
    FileType *record;  // the caller's, alive until the dialog has gone
    // Nonzero when the user types the type name; otherwise the name is shown as a label and kept.
    int newType;
    // Set by OK and read in WM_CLOSE, which runs later from a posted message.
    int accepted;
    // Holds the edits; copied to *record only when an accepted dialog closes.
    FileType work;
};

// Keeps OK disabled while the type name is empty. It applies to new types only, as the edit is
// hidden for existing ones.
void EnableOk(HWND dialog)
{
    EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthA(GetDlgItem(dialog, FTYPEDLG_TYPE_EDIT)) > 0);
}

// Reads the controls into the working copy. False means the type name was refused, and the dialog
// stays open for a correction.
bool AcceptConfigure(HWND dialog, ConfigState *s)
{
    FileType &w = s->work;
    if (s->newType) {
        char type[256] = "";
        GetDlgItemTextA(dialog, FTYPEDLG_TYPE_EDIT, type, sizeof type);
        // The type becomes the key of INI lines.
        if (type[0] && !FTYPEDLG_IsPlainType(type)) {
            MessageBeep(MB_ICONERROR);
            return false;
        }
        // An empty name gives atom 0, which WM_CLOSE treats as not accepted.
        w.type = type[0] ? ATOM_Get(type) : 0;
    }
    GetDlgItemTextA(dialog, FTYPEDLG_DESCRIPTION, w.description, sizeof w.description);
    GetDlgItemTextA(dialog, FTYPEDLG_SUFFIXES, w.suffixes, sizeof w.suffixes);
    GetDlgItemTextA(dialog, FTYPEDLG_HELPER, w.command, sizeof w.command);
    // This type says nothing about its content, so no helper is kept for it; the mode below then
    // falls to built-in or ask.
    if (std::strcmp(Name(w.type), kOctetStream) == 0)
        w.command[0] = '\0';
    w.encoding = ATOM_Get(IsDlgButtonChecked(dialog, FTYPEDLG_BINARY) == BST_CHECKED ? "binary" : "8bit");
    // A helper command outranks built-in support, and a type with neither asks each time. Clearing
    // the command of a built-in type therefore brings the built-in viewer back.
    w.mode = w.command[0] ? MIME_MODE_HELPER : w.builtIn ? MIME_MODE_BUILT_IN : MIME_MODE_ASK;
    GetDlgItemTextA(dialog, FTYPEDLG_SERVICE, w.ddeService, sizeof w.ddeService);
    s->accepted = 1;
    return true;
}

INT_PTR CALLBACK ConfigureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive before WM_INITDIALOG, such as WM_SETFONT, and again once
    // WM_NCDESTROY has cleared it.
    auto *s = reinterpret_cast<ConfigState *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<ConfigState *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        // Makes the dialog modal towards its owner alone; WM_CLOSE enables the owner again.
        if (HWND owner = GetWindow(dialog, GW_OWNER))
            EnableWindow(owner, FALSE);
        s->work = *s->record;
        const FileType &w = s->work;
        // Each limit is one less than its field, so whatever can be typed fits with its terminator
        // when OK reads it back.
        SendDlgItemMessageA(dialog, FTYPEDLG_DESCRIPTION, EM_SETLIMITTEXT, sizeof w.description - 1, 0);
        SendDlgItemMessageA(dialog, FTYPEDLG_SUFFIXES, EM_SETLIMITTEXT, sizeof w.suffixes - 1, 0);
        SendDlgItemMessageA(dialog, FTYPEDLG_HELPER, EM_SETLIMITTEXT, sizeof w.command - 1, 0);
        SendDlgItemMessageA(dialog, FTYPEDLG_SERVICE, EM_SETLIMITTEXT, sizeof w.ddeService - 1, 0);
        SetDlgItemTextA(dialog, FTYPEDLG_DESCRIPTION, w.description);
        // The edit and the label are alternatives, and one of them is hidden. EnableOk is called
        // here because OK needs its first state before any EN_CHANGE arrives.
        if (s->newType) {
            ShowWindow(GetDlgItem(dialog, FTYPEDLG_TYPE_LABEL), SW_HIDE);
            EnableOk(dialog);
        } else {
            ShowWindow(GetDlgItem(dialog, FTYPEDLG_TYPE_EDIT), SW_HIDE);
            SetDlgItemTextA(dialog, FTYPEDLG_TYPE_LABEL, Name(w.type));
        }
        SetDlgItemTextA(dialog, FTYPEDLG_SUFFIXES, w.suffixes);
        SetDlgItemTextA(dialog, FTYPEDLG_HELPER, w.command);
        SetDlgItemTextA(dialog, FTYPEDLG_SERVICE, w.ddeService);
        // A new type has no encoding yet and starts as binary.
        const bool binary = s->newType || std::strcmp(Name(w.encoding), "binary") == 0;
        CheckDlgButton(dialog, binary ? FTYPEDLG_BINARY : FTYPEDLG_TEXT, BST_CHECKED);
        if (w.builtIn)
            SetDlgItemTextA(dialog, FTYPEDLG_NOTE, kBuiltInNote);
        // Message loops pass keyboard input to the dialog noted here, so Tab and Enter work in
        // this one while it lies above its owner.
        g_app.modelessDialog = dialog;
        return TRUE;
    }
    case WM_COMMAND:
        if (!s || CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        switch (LOWORD(wParam)) {
        case FTYPEDLG_TYPE_EDIT:
            if (HIWORD(wParam) == EN_CHANGE)
                EnableOk(dialog);
            break;
        case FTYPEDLG_BROWSE: {
            char path[PREF_PATH_SIZE] = "";
            if (FTYPEDLG_BrowseHelper(dialog, path, sizeof path) && path[0]) {
                // Quoted, so that a path with blanks stays one program name.
                std::string command = std::string("\"") + path + "\" %s";
                // Only the edit control changes; the command reaches the record through OK like
                // typed text, and Cancel still drops it.
                SetDlgItemTextA(dialog, FTYPEDLG_HELPER, command.c_str());
            }
            break;
        }
        case IDOK:
            // Posted, so the dialog is destroyed only after this command has been handled.
            if (AcceptConfigure(dialog, s))
                PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        case IDCANCEL:
            s->accepted = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return TRUE;
    case WM_CLOSE: {
        HWND owner = GetWindow(dialog, GW_OWNER);
        // The owner is enabled before this dialog is destroyed, since a disabled window cannot
        // take over the activation.
        EnableWindow(dialog, FALSE);
        if (owner)
            EnableWindow(owner, TRUE);
        // An accepted dialog without a type counts as cancelled, so no nameless record reaches the
        // owner.
        const int accepted = s && s->accepted && s->work.type ? 1 : 0;
        if (accepted)
            *s->record = s->work;
        // The answer carries the caller's record: the working copy goes
        // with this dialog before the owner reads the message.
        if (owner && s)
            PostMessageA(owner, DLG_RESULT_MESSAGE, static_cast<WPARAM>(accepted),
                         reinterpret_cast<LPARAM>(s->record));
        // WM_NCDESTROY is handled inside this call and frees s, so s must not be used after it.
        DestroyWindow(dialog);
        return TRUE;
    }
    case WM_NCDESTROY:
        // Cleared before the state is freed, so that a later message finds null and not a dangling
        // pointer.
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        DLG_CommonMessage(dialog, message, wParam);
        MEM_Free(s);
        return FALSE;
    default:
        return DLG_CommonMessage(dialog, message, wParam);
    }
}

// ---- Helpers ----------------------------------------------------------------------------

struct HelpersState {
    // Not null exactly while the dialog is open, which is how a second one is prevented.
    HWND dialog;
    HWND focus;       // given back after an edit
    FileType scratch;  // what Configure File Type works on
};

// Static storage keeps scratch in place after Configure File Type has gone, when its posted result
// still points there.
HelpersState g_helpers;

// The selected entry's type atom, or 0 when nothing is selected.
int SelectedAtom(HWND dialog)
{
    HWND list = GetDlgItem(dialog, HELPERDLG_LIST);
    const LRESULT i = SendMessageA(list, LB_GETCURSEL, 0, 0);
    return i == LB_ERR ? 0 : static_cast<int>(SendMessageA(list, LB_GETITEMDATA, i, 0));
}

void UpdateHelpers(HWND dialog)
{
    const int atom = SelectedAtom(dialog);
    FileType *record = atom ? MIME_FindTypeByAtom(atom) : nullptr;
    const char *label = "";
    // The presentation type is tested first, so it shows as not configurable whatever its other
    // fields hold.
    const bool present = record && std::strcmp(Name(record->type), kPresent) == 0;
    if (present)
        label = kNotConfigurable;
    else if (record && !record->command[0] && record->builtIn)
        label = kBuiltInNote;
    else if (record)
        label = record->command;
    SetDlgItemTextA(dialog, HELPERDLG_LABEL, label);
    // Without a selection both buttons are disabled. Built-in types can be edited but not deleted.
    EnableWindow(GetDlgItem(dialog, HELPERDLG_DELETE), record && !record->builtIn);
    EnableWindow(GetDlgItem(dialog, HELPERDLG_EDIT), record && !present);
}

// Rebuilds the list from the registry and selects the type `select`; callers pass 0 for no
// selection.
void FillHelpers(HWND dialog, int select)
{
    HWND list = GetDlgItem(dialog, HELPERDLG_LIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < MIME_Count(); ++i) {
        FileType *record = MIME_TypeAt(i);
        // Types registered through DDE are left out of the list.
        if (!record || record->madeByDde)
            continue;
        // The position returned is used for the calls below, because a sorting list box need not
        // append. Negative values are its error codes.
        const LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(record->description));
        if (at < 0)
            continue;
        // The entry keeps its type: descriptions need not be unique.
        SendMessageA(list, LB_SETITEMDATA, at, record->type);
        if (record->type == select)
            SendMessageA(list, LB_SETCURSEL, at, 0);
    }
    // Setting the selection from code sends no LBN_SELCHANGE, so the label and buttons are brought
    // up to date here.
    UpdateHelpers(dialog);
}

void EditSelected(HWND dialog, bool add)
{
    FileType *record = add ? nullptr : MIME_FindTypeByAtom(SelectedAtom(dialog));
    // Repeated here because a double-click on the list arrives without passing the Edit button,
    // which is disabled for these entries.
    if (!add && (!record || std::strcmp(Name(record->type), kPresent) == 0))
        return;
    // Configure File Type writes to this copy, so the registry changes only once the result
    // message is handled. Adding starts from an empty record.
    g_helpers.scratch = record ? *record : FileType{};
    FTYPEDLG_ShowConfigure(dialog, &g_helpers.scratch, add ? 1 : 0);
}

void DeleteSelected(HWND dialog)
{
    FileType *record = MIME_FindTypeByAtom(SelectedAtom(dialog));
    if (!record || record->builtIn)
        return;
    // The keys go first: they are found by the type's name, which is read from the record that the
    // next call deletes.
    PREF_DeleteTypeKeys(Name(record->type));
    MIME_DeleteType(record);
    // The list still shows the deleted type until it is refilled.
    FillHelpers(dialog, 0);
}

INT_PTR CALLBACK HelpersProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        g_helpers.dialog = dialog;
        FillHelpers(dialog, 0);
        g_app.modelessDialog = dialog;
        return TRUE;
    case WM_COMMAND:
        if (CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        // Noted before the command runs, since opening Configure File Type moves the focus away;
        // the result message gives it back.
        g_helpers.focus = GetFocus();
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case HELPERDLG_CLOSE:
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        case HELPERDLG_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE)
                UpdateHelpers(dialog);
            else if (HIWORD(wParam) == LBN_DBLCLK)
                EditSelected(dialog, false);
            break;
        case HELPERDLG_ADD:
            EditSelected(dialog, true);
            break;
        case HELPERDLG_EDIT:
            EditSelected(dialog, false);
            break;
        case HELPERDLG_DELETE:
            DeleteSelected(dialog);
            break;
        default:
            break;
        }
        return TRUE;
    case DLG_RESULT_MESSAGE:
        if (wParam == 1 && lParam) {
            // lParam points at g_helpers.scratch, filled with the accepted edits. The refilled
            // list selects the registered type again, or nothing if registration failed.
            FileType *record = RegisterFrom(*reinterpret_cast<FileType *>(lParam), true);
            FillHelpers(dialog, record ? record->type : 0);
            // IsChild keeps the focus from going to a window that is no longer part of this
            // dialog.
            if (g_helpers.focus && IsChild(dialog, g_helpers.focus))
                SetFocus(g_helpers.focus);
        }
        return TRUE;
    case WM_CLOSE:
        // Gives back the modal lock that DLG_CreateLocked took when the dialog opened.
        DLG_CloseLocked(dialog);
        return TRUE;
    case WM_DESTROY:
        // Done in WM_DESTROY, so that it happens however the dialog ends: HELPERDLG_Show can then
        // open a new one, and the edits are written out.
        g_helpers.dialog = nullptr;
        PREF_WriteViewers();
        return FALSE;
    default:
        return DLG_CommonMessage(dialog, message, wParam);
    }
}

// ---- Unhandled File Type -------------------------------------------------------------------

struct UnhandledState {
    FileWriterQuestion *question;  // the writer's, alive while the dialog is
    FileType scratch;              // what Configure File Type works on
};

INT_PTR CALLBACK UnhandledProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *s = reinterpret_cast<UnhandledState *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<UnhandledState *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        if (HWND owner = GetWindow(dialog, GW_OWNER))
            EnableWindow(owner, FALSE);
        const char *type = Name(s->question->type);
        SetDlgItemTextA(dialog, FTYPEDLG_UNHANDLED_TEXT,
                        FTYPEDLG_UnhandledText(type, s->question->contentLength).c_str());
        // Offered only where the result could be registered, which leaves out
        // application/octet-stream and names that are not plain.
        EnableWindow(GetDlgItem(dialog, FTYPEDLG_CONFIGURE_HELPER),
                     std::strcmp(type, kOctetStream) != 0 && FTYPEDLG_IsPlainType(type));
        g_app.modelessDialog = dialog;
        return TRUE;
    }
    case WM_COMMAND:
        if (!s || CC_IsAcceleratorCommand(wParam, lParam))
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK: {
            FileWriterQuestion *q = s->question;
            // A dismissed Save As dialog or an empty name counts as cancel and also closes the
            // question; it does not return to the three choices.
            const bool saved = APP_SaveAsDialogHeld(dialog, q->fileName, sizeof q->fileName, 2) >= 0
                && q->fileName[0];
            q->choice = saved ? FILEWRITER_CHOICE_SAVE : FILEWRITER_CHOICE_CANCEL;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        }
        case FTYPEDLG_CONFIGURE_HELPER: {
            const char *type = Name(s->question->type);
            if (std::strcmp(type, kOctetStream) == 0 || !FTYPEDLG_IsPlainType(type))
                break;
            // A type not yet known is registered with binary encoding and no helper, so that there
            // is a record to copy and configure.
            FileType *record = MIME_FindTypeByAtom(s->question->type);
            if (!record)
                record = MIME_RegisterType(type, nullptr, nullptr, "binary", "", nullptr, "");
            if (!record)
                break;
            s->scratch = *record;
            // The type name is fixed here, since the waiting document already has it.
            FTYPEDLG_ShowConfigure(dialog, &s->scratch, 0);
            break;
        }
        case IDCANCEL:
            s->question->choice = FILEWRITER_CHOICE_CANCEL;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return TRUE;
    // Suffixes are not cleared first, as they are for Helpers. Only a successful registration
    // closes the dialog, and the writer then sees that the type was configured.
    case DLG_RESULT_MESSAGE:
        // A cancelled configuration leaves the question open.
        if (s && wParam == 1 && lParam && RegisterFrom(*reinterpret_cast<FileType *>(lParam), false)) {
            s->question->choice = FILEWRITER_CHOICE_CONFIGURED;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_CLOSE:
        CC_CloseDialog(dialog, GetWindow(dialog, GW_OWNER));
        return TRUE;
    case WM_NCDESTROY:
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        DLG_CommonMessage(dialog, message, wParam);
        // The question belongs to the writer and is not freed with the state.
        MEM_Free(s);
        return FALSE;
    default:
        return DLG_CommonMessage(dialog, message, wParam);
    }
}

// OPENFILENAME counts filters from 1, so this starts with the first; the user's last choice is
// kept for the next browse.
int g_browseFilter = 1;
// Empty until the first browse, then the directory last chosen from.
char g_browseDirectory[PREF_PATH_SIZE];

}  // namespace

// Accepts names with exactly one slash, not at either end, and fewer than 256 characters:
// "text/html" passes, while "text", "/html", "text/" and "a/b/c" do not.
int FTYPEDLG_IsPlainType(const char *type)
{
    if (!type || !*type)
        return 0;
    int slashes = 0;
    size_t n = 0;
    for (const char *p = type; *p; ++p, ++n) {
        const auto c = static_cast<unsigned char>(*p);
        // Blanks, control characters, anything beyond ASCII and separators such as '=' and '[' are
        // refused; the last two have a meaning of their own in an INI file.
        if (c == '/')
            ++slashes;
        else if (c <= 0x20 || c >= 0x7F || std::strchr("=[];\"\\(),:<>?@{}", c))
            return 0;
    }
    // n is at least 1 here because the empty name was refused above, so n - 1 is a valid index.
    return slashes == 1 && type[0] != '/' && type[n - 1] != '/' && n < 256;
}

// Builds the heading, the type, its description in parentheses when the registry has one, and then
// " -- " with the size.
std::string FTYPEDLG_UnhandledText(const char *type, long long length)
{
    std::string text = DLG_Text(kTextChooseHow);
    const std::string size = FTYPEDLG_SizeText(length, DLG_Text);
    const FileType *record = type && *type ? MIME_FindType(type) : nullptr;
    text += type ? type : "";
    if (record && record->description[0])
        text += std::string(" (") + record->description + ")";
    return text + " -- " + size;
}

// Returns as soon as the dialog is shown; the answer comes later as DLG_RESULT_MESSAGE to the
// owner. The record must stay in place until that message has been handled, since it carries the
// pointer.
HWND FTYPEDLG_ShowConfigure(HWND owner, FileType *record, int newType)
{
    auto *s = static_cast<ConfigState *>(MEM_Alloc(sizeof(ConfigState)));
    if (!s || !record) {
        MEM_Free(s);
        return nullptr;
    }
    s->record = record;
    s->newType = newType;
    HWND dialog = DLG_Create(owner, FTYPEDLG_RES_CONFIGURE, ConfigureProc, reinterpret_cast<LPARAM>(s),
                             "Configure File Type");
    // A created dialog owns the state and frees it in WM_NCDESTROY; without one it is still ours
    // to free.
    if (!dialog)
        MEM_Free(s);
    else
        ShowWindow(dialog, SW_SHOW);
    return dialog;
}

int FTYPEDLG_BrowseHelper(HWND owner, char *path, size_t size)
{
    if (!path || size == 0)
        return 0;
    // Held in a variable because the file dialog reads it through a pointer, and the embedded
    // terminators rule out an ordinary C string copy.
    const std::string filter = DLG_Filter(kTextHelperFilter);
    if (!g_browseDirectory[0])
        PREF_GetProgramDir(g_browseDirectory, sizeof g_browseDirectory);
    // Must start empty, as the file dialog takes its contents as the initial file name.
    char file[PREF_PATH_SIZE] = "";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(g_browseFilter);
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = g_browseDirectory;
    ofn.lpstrTitle = "Select Helper Application";
    // OFN_NOCHANGEDIR keeps browsing from moving the process's current directory.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST;
    APP_OnModalLoop(1);
    const BOOL chosen = FILEDLG_Open(&ofn);
    APP_OnModalLoop(0);
    if (!chosen)
        return 0;
    g_browseFilter = static_cast<int>(ofn.nFilterIndex);
    // nFileOffset is where the file name starts, so the part before it is the directory with its
    // backslash: for C:\Tools\view.exe it is 9, which keeps C:\Tools\.
    if (ofn.nFileOffset > 0 && ofn.nFileOffset < sizeof g_browseDirectory) {
        std::memcpy(g_browseDirectory, file, ofn.nFileOffset);
        g_browseDirectory[ofn.nFileOffset] = '\0';
    }
    STR_CopyN(path, file, size - 1);
    return 1;
}

void HELPERDLG_Show(HWND owner)
{
    if (g_helpers.dialog) {
        // A disabled Helpers window has another dialog above it, such as Configure File Type, and
        // that one is brought forward instead.
        if (IsWindowEnabled(g_helpers.dialog))
            FRAME_ActivateWindow(g_helpers.dialog);
        else
            FRAME_ShowActivePopup(g_helpers.dialog);
        return;
    }
    if (HWND dialog = DLG_CreateLocked(owner, HELPERDLG_RES, HelpersProc, 0, "Helpers"))
        ShowWindow(dialog, SW_SHOW);
}

int HELPERDLG_IsOpen()
{
    return g_helpers.dialog != nullptr;
}

HWND HELPERDLG_Window()
{
    return g_helpers.dialog;
}

void FTYPEDLG_AskUnhandled(BrowserWindow *window, FileWriterQuestion *question)
{
    if (!question)
        return;
    // Set first, so that failing memory, a dialog that cannot be created or an early end of the
    // loop all leave the answer at cancel.
    question->choice = FILEWRITER_CHOICE_CANCEL;
    auto *s = static_cast<UnhandledState *>(MEM_Alloc(sizeof(UnhandledState)));
    if (!s) {
        ERR_Report(window, ERR_ID_NO_MEMORY, nullptr, nullptr);
        return;
    }
    s->question = question;
    // The window's frame if it has one, else its view; without a browser window the dialog belongs
    // to the application window.
    HWND owner = window ? (window->frame ? window->frame : window->view) : g_app.appWindow;
    HWND dialog = DLG_Create(owner, FTYPEDLG_RES_UNHANDLED, UnhandledProc, reinterpret_cast<LPARAM>(s),
                             "Unhandled File Type");
    if (!dialog) {
        MEM_Free(s);  // the load goes on with the choice to cancel
        return;
    }
    ShowWindow(dialog, SW_SHOW);
    // The load waits for the answer; the program's other work goes on.
    APP_OnModalLoop(1);
    MSG message;
    // WM_CLOSE ends the loop by destroying the dialog, and the choice has been stored in the
    // question by then.
    while (IsWindow(dialog)) {
        // Tested before each wait, since any message dispatched in the last round may have ended
        // the load.
        if (question->abandoned) {
            // Its load went: nothing may act on the question any more.
            if (owner)
                EnableWindow(owner, TRUE);
            DestroyWindow(dialog);
            break;
        }
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        // 0 stands for WM_QUIT and -1 for an error; either ends the wait.
        if (got <= 0) {
            // This loop has taken the WM_QUIT that was meant for the whole program, so it is
            // posted again with its exit code for the loop outside.
            PostQuitMessage(got == 0 ? static_cast<int>(message.wParam) : 0);
            DestroyWindow(dialog);
            break;
        }
        // Configure File Type may lie above this dialog, and keys such as Tab and Enter must then
        // go to it. A stale handle falls back to this dialog.
        HWND active = g_app.modelessDialog && IsWindow(g_app.modelessDialog) ? g_app.modelessDialog : dialog;
        if (!IsDialogMessageA(active, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    // Balances the call before the loop on each of its ways out.
    APP_OnModalLoop(0);
}
