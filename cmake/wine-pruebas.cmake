# The tests of the Windows build run under Wine (the toolchain file names it
# as CMAKE_CROSSCOMPILING_EMULATOR, so add_test runs `wine x.exe`), all in
# one private prefix in the build folder: the fixture "wine" makes it before
# the first test (about 12 s) and its clean-up ends everything it runs
# (wineserver -k, then -w) and removes it, so nothing of Wine outlives the
# run (scripts/wine-env.sh does both).
#
#   vurez_prueba_wine(test...)   gives tests the prefix and its environment
#
# Wine hands a program only some of the Unix environment: it drops PATH,
# HOME, TEMP and the variables named QT_*, and passes WINEQT_* on under
# their QT_* names (so WINEQT_QPA_PLATFORM=offscreen is the program's
# QT_QPA_PLATFORM). A program with no console window (Wine started without
# a terminal, as CTest starts it) sends Qt's messages and Qt Test's report
# to the debugger, where nobody reads them, unless QT_FORCE_STDERR_LOGGING
# is set: then they go to the standard streams, where CTest shows them.
# The Qt DLLs, with the MinGW runtime and zlib beside them, come from
# WINEPATH.

set(VUREZ_PREFIJO_WINE ${PROJECT_BINARY_DIR}/wine)
string(REPLACE "/" "\\" vurez_dlls_wine "Z:${VUREZ_WINDOWS_DLLS}")
set(VUREZ_ENTORNO_WINE
    WINEPREFIX=${VUREZ_PREFIJO_WINE}/prefijo WINEARCH=win64 WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=" "WINEPATH=${vurez_dlls_wine}"
    WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1 HOME=${VUREZ_PREFIJO_WINE}/home DISPLAY=)

add_test(NAME wine_preparar COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh --preparar ${VUREZ_PREFIJO_WINE})
add_test(NAME wine_terminar COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh --terminar ${VUREZ_PREFIJO_WINE})
set_tests_properties(wine_preparar PROPERTIES FIXTURES_SETUP wine
    ENVIRONMENT "VUREZ_WINDOWS_CACHE=${VUREZ_WINDOWS_CACHE}")
set_tests_properties(wine_terminar PROPERTIES FIXTURES_CLEANUP wine)

function(vurez_prueba_wine)
    set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${VUREZ_ENTORNO_WINE}")
endfunction()
