# Cross build for Windows with Debian's mingw-w64 toolchains. Included by
# mingw-i686.cmake and mingw-x86_64.cmake, which set TARNOCK_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The POSIX threading model: its C++ library has std::mutex and
# std::condition_variable, which GoogleTest needs.
set(CMAKE_C_COMPILER ${TARNOCK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNOCK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNOCK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNOCK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine when there is one.
find_program(TARNOCK_WINE NAMES wine)
if(TARNOCK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNOCK_WINE})
endif()

# Programs and the DLL carry the compiler's runtime (libgcc, libstdc++,
# winpthread) inside them: a Windows host needs TARNOCK.DLL alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
