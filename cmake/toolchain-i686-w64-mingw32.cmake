# Cross build for i686 Windows with mingw-w64 (posix thread model, which
# GoogleTest needs for std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# x87 math rounds differently from SSE; layout scaling must agree on both targets.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(EVANTOR_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${EVANTOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EVANTOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${EVANTOR_MINGW_PREFIX}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

set(CMAKE_FIND_ROOT_PATH /usr/${EVANTOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
