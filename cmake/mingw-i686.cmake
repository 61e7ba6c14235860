# Cross-compiling for 32-bit Windows with mingw-w64 (posix threads: GoogleTest needs std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VOXA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VOXA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOXA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VOXA_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VOXA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Windows-side test programs run under Wine through this wrapper.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/harness/wine-run.sh)
