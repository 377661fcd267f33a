# Debian's MinGW-w64 for Windows x86_64, in its posix threads flavour (the
# one the Qt DLLs were built with: one C++ runtime in the process), and
# nothing else: what scripts/toolchain-windows.sh builds the toolchain's own
# parts with (Qt, TagLib, libarchive), and the file Qt's qt.toolchain.cmake
# chains to (<cache>/qt/mingw.cmake). The app's build adds the toolchain's
# cache on top of it (windows-mingw64.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine: a part's configure checks that run
# what they compile (try_run; CMake 3.25 crashes on libarchive's without an
# emulator), and the app's tests (add_test runs `wine x.exe`; the
# environment Wine needs is set by the tests).
find_program(VUREZ_WINE wine)
if(VUREZ_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VUREZ_WINE})
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
