// Stand-in for a program that dies in the middle of saving: writes a file
// of three blocks with SAFE_WriteFile and, before its second block, tells
// the test (the named event of argv[2]) and waits to be killed.
#include <windows.h>

#include <string>

#include "core/safefile.h"

namespace {

HANDLE g_ready;

int PauseAfterFirstBlock(size_t offset)
{
    if (offset > 0) {
        SetEvent(g_ready);
        Sleep(60000);  // the test kills us long before
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    g_ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!g_ready)
        return 3;
    SAFE_SetWriteHook(PauseAfterFirstBlock);
    const std::string text(3 * SAFE_BLOCK, 'N');
    return SAFE_WriteFile(argv[1], text.data(), text.size()) == 0 ? 0 : 1;
}
