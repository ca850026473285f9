# Cross build for x86_64 Windows with mingw-w64 (posix thread model, which
# GoogleTest needs for std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EVANTOR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EVANTOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EVANTOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${EVANTOR_MINGW_PREFIX}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)
# Tests run under Wine; the prefix, display and wineserver come from the
# test fixture (tools/wine-session).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

set(CMAKE_FIND_ROOT_PATH /usr/${EVANTOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
