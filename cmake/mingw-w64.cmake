# Cross-build for Windows with Debian's MinGW-w64 compilers (the posix thread model, which
# std::thread needs). KTS3_MINGW_ARCH picks the target: x86_64 (default) or i686.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKTS3_MINGW_ARCH=i686
set(KTS3_MINGW_ARCH "x86_64" CACHE STRING "MinGW-w64 target: x86_64 or i686")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KTS3_MINGW_ARCH})
set(KTS3_MINGW_TRIPLE ${KTS3_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${KTS3_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KTS3_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KTS3_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KTS3_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime and threads: the executables need no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# 32-bit: SSE2, which every Windows since 8 requires, so that the byte scans take the same
# paths and doubles are computed the same way (no x87 excess precision) as on 64-bit.
if(KTS3_MINGW_ARCH STREQUAL "i686")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
# Windows Vista and later: the Winsock and security calls that the system seam uses.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600)
# Run the test programs through Wine when they are run by ctest on Linux.
find_program(KTS3_WINE NAMES wine)
if(KTS3_WINE AND KTS3_MINGW_ARCH STREQUAL "x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KTS3_WINE})
endif()
# pkg-config must find the target's packages, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${KTS3_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
