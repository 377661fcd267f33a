# Cross-compiling the app for Windows x86_64 on Debian, with Debian's
# MinGW-w64 (mingw-w64.cmake). The libraries are the ones
# scripts/toolchain-windows.sh keeps outside the build folders:
#   <cache>/qt          Qt 6.4.2 as DLLs, with the MinGW runtime in bin/
#   <cache>/taglib      TagLib, static (taglib.pc: TAGLIB_STATIC, zlib)
#   <cache>/libarchive  libarchive, static (LIBARCHIVE_STATIC, zlib)
# where <cache> is what scripts/cache-windows.sh says.
# Qt's moc, rcc and uic are Debian's own 6.4.2 host tools.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Where the toolchain is: scripts/cache-windows.sh decides, for this file as
# for the scripts that fill and read it. Asked at every configure (try_compile
# projects included), never kept from an earlier one: a build folder first
# configured before the toolchain was there, or against another cache, must
# not go on using a stale answer.
execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/../scripts/cache-windows.sh"
                OUTPUT_VARIABLE VUREZ_WINDOWS_CACHE OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE resultado_cache)
if(NOT resultado_cache EQUAL 0 OR VUREZ_WINDOWS_CACHE STREQUAL "")
    message(FATAL_ERROR "scripts/cache-windows.sh did not say where the Windows toolchain is")
endif()
# Every part of it, or none: the toolchain script writes `listo` last.
if(NOT EXISTS "${VUREZ_WINDOWS_CACHE}/listo")
    message(FATAL_ERROR "The Windows toolchain is not whole in ${VUREZ_WINDOWS_CACHE}: "
                        "run scripts/toolchain-windows.sh first (about 20 minutes the first time)")
endif()
# What the cached find results were found in; another place means they are
# stale, and only a fresh configure forgets them all.
if(DEFINED CACHE{VUREZ_WINDOWS_CACHE_USADA} AND NOT "$CACHE{VUREZ_WINDOWS_CACHE_USADA}" STREQUAL "${VUREZ_WINDOWS_CACHE}")
    message(FATAL_ERROR "This build folder was configured against the Windows toolchain in "
                        "$CACHE{VUREZ_WINDOWS_CACHE_USADA}, now it is in ${VUREZ_WINDOWS_CACHE}: "
                        "configure it afresh (cmake --preset windows --fresh)")
endif()
set(VUREZ_WINDOWS_CACHE_USADA "${VUREZ_WINDOWS_CACHE}" CACHE INTERNAL "The Windows toolchain this build folder was configured against")

# The cross libraries are looked up in the MinGW tree and the cache only;
# the programs (Wine, the host tools) on the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32
    ${VUREZ_WINDOWS_CACHE}/qt ${VUREZ_WINDOWS_CACHE}/taglib ${VUREZ_WINDOWS_CACHE}/libarchive)
# Qt's packages by their lib/cmake folder (as Qt's own toolchain file does:
# CMake would otherwise put the root path in front of a prefix under it).
list(PREPEND CMAKE_PREFIX_PATH ${VUREZ_WINDOWS_CACHE}/qt/lib/cmake)

set(QT_HOST_PATH /usr CACHE PATH "Where Qt's host tools are")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Where Qt's host tools' CMake packages are")

# pkg-config reads the cross libraries' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR}
    "${VUREZ_WINDOWS_CACHE}/taglib/lib/pkgconfig:${VUREZ_WINDOWS_CACHE}/libarchive/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The folders of the DLLs a program needs to start: Qt's (the MinGW runtime
# and zlib are copied there too).
set(VUREZ_WINDOWS_DLLS ${VUREZ_WINDOWS_CACHE}/qt/bin)
