// System libraries that only a few rare commands need (the sound device,
// the folder chooser) are loaded at their first use, not with the program:
// mapping them at start-up cost the first page's request more than half a
// thousand round trips to the window system.
#pragma once

#include <windows.h>

// The routine `name` of the system library `library` (a file name such as
// "winmm.dll", taken from the system directory only), loaded on the first
// call and kept until the program ends; NULL when either is missing.
FARPROC LAZY_Proc(const char *library, const char *name);

// The same, typed as the caller's pointer.
template <typename Routine>
Routine LAZY_Routine(const char *library, const char *name)
{
    return reinterpret_cast<Routine>(reinterpret_cast<void *>(LAZY_Proc(library, name)));
}
