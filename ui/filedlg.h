// The common file dialogs, loaded on their first use: linked at start-up,
// their library brings the shell's and OLE's in with it before the first
// page, for dialogs most runs never open.
#pragma once

#include <windows.h>
#include <commdlg.h>

using FileDialogFunction = BOOL(WINAPI *)(LPOPENFILENAMEA);

// Any named function of comdlg32.dll (the Print dialog's too), NULL when
// it cannot be found.
inline FARPROC FILEDLG_Procedure(const char *name)
{
    static HMODULE s_library = LoadLibraryA("comdlg32.dll");
    return s_library ? GetProcAddress(s_library, name) : nullptr;
}

// The named file dialog of comdlg32.dll, NULL when it cannot be found.
inline FileDialogFunction FILEDLG_Function(const char *name)
{
    return reinterpret_cast<FileDialogFunction>(reinterpret_cast<void *>(FILEDLG_Procedure(name)));
}

// As GetOpenFileNameA; FALSE, as for a cancel, when the library is missing.
inline BOOL FILEDLG_Open(OPENFILENAMEA *ofn)
{
    const FileDialogFunction open = FILEDLG_Function("GetOpenFileNameA");
    return open ? open(ofn) : FALSE;
}

// As GetSaveFileNameA; FALSE when the library is missing.
inline BOOL FILEDLG_Save(OPENFILENAMEA *ofn)
{
    const FileDialogFunction save = FILEDLG_Function("GetSaveFileNameA");
    return save ? save(ofn) : FALSE;
}
