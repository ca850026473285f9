// The program's entry.
#include <windows.h>

#include "ui/app.h"

// Hands control to APP_Main and returns its result as exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int)
{
    return APP_Main(instance, previous, commandLine);
}
