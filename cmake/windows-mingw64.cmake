# Cross-compiling for Windows x86_64 on Debian, with Debian's MinGW-w64 in
# its posix threads flavour (the one the Qt DLLs were built with: one C++
# runtime in the process). The libraries are the ones
# scripts/toolchain-windows.sh keeps outside the build folders:
#   <cache>/qt          Qt 6.4.2 as DLLs, with the MinGW runtime in bin/
#   <cache>/taglib      TagLib, static (taglib.pc: TAGLIB_STATIC, zlib)
#   <cache>/libarchive  libarchive, static (LIBARCHIVE_STATIC, zlib)
# where <cache> is $VUREZ_WINDOWS_CACHE, else the script's own default.
# Qt's moc, rcc and uic are Debian's own 6.4.2 host tools.
# The test programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR): add_test
# runs `wine x.exe`; the environment Wine needs is set by the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Chosen at the first configure and kept in the build's cache (try_compile
# projects get it passed on).
if(NOT VUREZ_WINDOWS_CACHE)
    if(DEFINED ENV{VUREZ_WINDOWS_CACHE} AND NOT "$ENV{VUREZ_WINDOWS_CACHE}" STREQUAL "")
        set(cache_windows "$ENV{VUREZ_WINDOWS_CACHE}")
    elseif(EXISTS /var/cache/vurez-windows/qt/.vurez-hecho)
        set(cache_windows /var/cache/vurez-windows)
    elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(cache_windows "$ENV{XDG_CACHE_HOME}/vurez-windows")
    else()
        set(cache_windows "$ENV{HOME}/.cache/vurez-windows")
    endif()
    set(VUREZ_WINDOWS_CACHE "${cache_windows}" CACHE PATH "The cache of scripts/toolchain-windows.sh")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VUREZ_WINDOWS_CACHE)

# The cross libraries are looked up in the MinGW tree and the cache only;
# the programs (Wine, the host tools) on the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32
    ${VUREZ_WINDOWS_CACHE}/qt ${VUREZ_WINDOWS_CACHE}/taglib ${VUREZ_WINDOWS_CACHE}/libarchive)
# Qt's packages by their lib/cmake folder (as Qt's own toolchain file does:
# CMake would otherwise put the root path in front of a prefix under it).
list(PREPEND CMAKE_PREFIX_PATH ${VUREZ_WINDOWS_CACHE}/qt/lib/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr CACHE PATH "Where Qt's host tools are")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Where Qt's host tools' CMake packages are")

# pkg-config reads the cross libraries' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR}
    "${VUREZ_WINDOWS_CACHE}/taglib/lib/pkgconfig:${VUREZ_WINDOWS_CACHE}/libarchive/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The folders of the DLLs a program needs to start: Qt's (the MinGW runtime
# and zlib are copied there too).
set(VUREZ_WINDOWS_DLLS ${VUREZ_WINDOWS_CACHE}/qt/bin)

find_program(VUREZ_WINE wine)
if(VUREZ_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VUREZ_WINE})
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
