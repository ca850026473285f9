# Helpers that every subsystem's CMakeLists.txt uses.

# Warnings are errors in the project's own code (not in GoogleTest or libjpeg).
function(evantor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# evantor_module(NAME PURE files... WIN files... DEPS libs...)
# A static library evantor_NAME.  PURE sources need no Win32 and build in every
# tree; WIN sources only in the Windows trees.
# The program's debugging information goes to NAME.debug beside it, named
# by a debug link: Wine copies an image whose sections are not page-aligned
# in the file into memory whole, so several megabytes of DWARF would be read
# at every start and held for the process's life.  The symbol table stays.
function(evantor_split_debug target)
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
              $<TARGET_FILE:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endif()
endfunction()

function(evantor_module name)
  cmake_parse_arguments(M "" "" "PURE;WIN;DEPS;WINDEPS" ${ARGN})
  set(sources ${M_PURE})
  if(EVANTOR_KIND STREQUAL "windows")
    list(APPEND sources ${M_WIN})
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(evantor_${name} STATIC ${sources})
  target_include_directories(evantor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(evantor_${name} PUBLIC ${M_DEPS})
  if(EVANTOR_KIND STREQUAL "windows")
    target_link_libraries(evantor_${name} PUBLIC ${M_WINDEPS})
  endif()
  evantor_warnings(evantor_${name})
endfunction()

# evantor_tests(NAME PURE files... WIN files... LIBS libs... [RESOURCES])
# One GoogleTest executable NAME_tests per subsystem, registered with CTest as
# PREFIX.NAME.  Windows tests run under Wine (x86_64 only: these machines
# cannot execute 32-bit code, but the i686 tests still build).
function(evantor_tests name)
  cmake_parse_arguments(T "RESOURCES" "" "PURE;WIN;LIBS" ${ARGN})
  set(sources ${T_PURE})
  if(EVANTOR_KIND STREQUAL "windows")
    list(APPEND sources ${T_WIN})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${T_LIBS} GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR})
  evantor_warnings(${name}_tests)
  if(EVANTOR_KIND STREQUAL "windows")
    if(T_RESOURCES)
      target_sources(${name}_tests PRIVATE $<TARGET_OBJECTS:evantor_resources>)
    endif()
    if(EVANTOR_TEST_PREFIX STREQUAL "win64")
      add_test(NAME ${EVANTOR_TEST_PREFIX}.${name} COMMAND ${name}_tests)
      evantor_under_wine(${EVANTOR_TEST_PREFIX}.${name})
    endif()
  else()
    add_test(NAME ${EVANTOR_TEST_PREFIX}.${name} COMMAND ${name}_tests)
    set_tests_properties(${EVANTOR_TEST_PREFIX}.${name} PROPERTIES
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
  endif()
endfunction()

# The Wine session of the Windows tests: a private prefix in the build tree,
# Xvfb on a display that is free when the tree is configured, a persistent
# wineserver and one wineboot, all started by the fixture and stopped by it.
set(EVANTOR_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(EVANTOR_WINE_STATE "${CMAKE_BINARY_DIR}/wine-session")
if(EVANTOR_KIND STREQUAL "windows" AND NOT DEFINED EVANTOR_DISPLAY_CHOSEN)
  # Trees configured at the same moment see the same free displays: each
  # starts looking at a place of its own, taken from its path.
  string(MD5 _h "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${_h}" 0 4 _h)
  math(EXPR _n "91 + (0x${_h} % 300)")
  # The first display from _n on that no X server holds.
  macro(evantor_free_display)
    while(_n LESS 400)
      if(NOT EXISTS "/tmp/.X11-unix/X${_n}" AND NOT EXISTS "/tmp/.X${_n}-lock")
        break()
      endif()
      math(EXPR _n "${_n} + 1")
    endwhile()
  endmacro()
  evantor_free_display()
  set(EVANTOR_DISPLAY ":${_n}")
  # The plain prefix's screen, the next free one.
  math(EXPR _n "${_n} + 1")
  evantor_free_display()
  set(EVANTOR_PLAIN_DISPLAY ":${_n}")
endif()
set(EVANTOR_WINE_ENV
  "WINEPREFIX=${EVANTOR_WINEPREFIX}"
  "DISPLAY=${EVANTOR_DISPLAY}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=winealsa.drv,winepulse.drv=d;mscoree,mshtml="
  "EVANTOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# Local peers the network tests talk to (tests/peers): each writes its port
# into a state directory of its own, which the tests find through these.
set(EVANTOR_PEER_STATE "${CMAKE_BINARY_DIR}/peers")
list(APPEND EVANTOR_WINE_ENV
  "EVANTOR_PEER_STATE=${EVANTOR_PEER_STATE}/http"
  "EVANTOR_NGINX_STATE=${EVANTOR_PEER_STATE}/nginx"
  "EVANTOR_PROXY_STATE=${EVANTOR_PEER_STATE}/proxy"
  "EVANTOR_LINES_STATE=${EVANTOR_PEER_STATE}/lines"
  "EVANTOR_SMTP_STATE=${EVANTOR_PEER_STATE}/smtp")

function(evantor_under_wine test)
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED "wine;peers"
    ENVIRONMENT "${EVANTOR_WINE_ENV}")
endfunction()

# A second prefix as Wine makes it, without the session's font replacements
# and window settings: how the program looks in a user's own prefix.  Made
# afresh once per test run, with its own wineserver and screen, and removed
# at the end (tools/wine-session start-plain, stop-plain).
set(EVANTOR_PLAIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix-plain")
set(EVANTOR_PLAIN_WINE_STATE "${CMAKE_BINARY_DIR}/wine-session-plain")
set(EVANTOR_PLAIN_WINE_ENV ${EVANTOR_WINE_ENV})
list(TRANSFORM EVANTOR_PLAIN_WINE_ENV REPLACE "^WINEPREFIX=.*" "WINEPREFIX=${EVANTOR_PLAIN_WINEPREFIX}")
list(TRANSFORM EVANTOR_PLAIN_WINE_ENV REPLACE "^DISPLAY=.*" "DISPLAY=${EVANTOR_PLAIN_DISPLAY}")

function(evantor_under_plain_wine test)
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED "wine-plain;peers"
    ENVIRONMENT "${EVANTOR_PLAIN_WINE_ENV}")
endfunction()
