# The application as Windows knows it, for the cross-built Windows app
# (the windows presets): a version resource on each program, the app's icon,
# the install, and two packages of it made by CPack:
#   vurez-ozeze-rud-<version>-windows-x64.exe  an installer (NSIS), for the
#                                               user alone, without
#                                               administrator rights
#   vurez-ozeze-rud-<version>-windows-x64.zip  the same folder, portable
#
#   cmake --workflow --preset instalador-windows   (scripts/instalador-windows.sh)
#
# Everything lies in one folder: the three programs (the app finds the
# updater and the tagging program beside itself), the Qt DLLs they link
# (Qt is LGPL: it is linked dynamically and shipped beside them, as Qt's
# own installers do), Qt's plugins in their folders (the app's folder is on
# Qt's plugin path), and the MinGW runtime and zlib the Qt DLLs link: one
# C++ runtime in the process.
# Beside them, the programs the engine needs that Windows lacks, each one
# file with its licence, from the toolchain's cache: FFmpeg (ffmpeg.exe,
# ffprobe.exe) in the ffmpeg/ folder, which the app puts first on the PATH
# its engine runs with and names to yt-dlp, and gpgv.exe beside the updater,
# which checks the engine's signature with it.

# --- the programs' resources ------------------------------------------------
# Each program's version resource and manifest (windows/version.rc.in,
# windows/manifiesto.xml.in); the app's icon, made from the menu entry's SVG
# (scripts/icono-windows.sh). The three are window programs (the GUI
# subsystem: WIN32 in their CMakeLists), so that no console opens beside
# the window, nor beside a program the app runs; a command typed in a
# console still answers there (plataforma/procesos.h).
set(VUREZ_ICO ${CMAKE_CURRENT_SOURCE_DIR}/windows/vurez-ozeze-rud.ico)
# vurez_recurso_windows(<program> <description> [ICONO <.ico>] [VENTANAS])
# VENTANAS: the program shows windows (per-monitor DPI awareness, the
# common controls' version 6).
function(vurez_recurso_windows objetivo descripcion)
    cmake_parse_arguments(PARSE_ARGV 2 arg "VENTANAS" "ICONO" "")
    set(VUREZ_RC_NOMBRE ${objetivo})
    set(VUREZ_RC_DESCRIPCION "${descripcion}")
    set(VUREZ_RC_ICONO "")
    if(arg_ICONO)
        # Named IDI_ICON1, Qt gives it to the program's windows.
        set(VUREZ_RC_ICONO "IDI_ICON1 ICON \"${arg_ICONO}\"")
    endif()
    set(VUREZ_MANIFIESTO_PANTALLA "")
    set(VUREZ_MANIFIESTO_CONTROLES "")
    if(arg_VENTANAS)
        set(VUREZ_MANIFIESTO_PANTALLA "
      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>
      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>")
        set(VUREZ_MANIFIESTO_CONTROLES "
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"
                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>
    </dependentAssembly>
  </dependency>")
    endif()
    set(VUREZ_RC_MANIFIESTO ${CMAKE_CURRENT_BINARY_DIR}/${objetivo}.manifest)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/manifiesto.xml.in ${VUREZ_RC_MANIFIESTO} @ONLY)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/version.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${objetivo}.rc @ONLY)
    target_sources(${objetivo} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${objetivo}.rc)
    # The resource compiler reads the manifest: a changed one is compiled in.
    set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${objetivo}.rc TARGET_DIRECTORY ${objetivo}
                 APPEND PROPERTY OBJECT_DEPENDS ${VUREZ_RC_MANIFIESTO})
endfunction()
vurez_recurso_windows(vurez-ozeze-rud "${PROJECT_DESCRIPTION}" ICONO ${VUREZ_ICO} VENTANAS)
vurez_recurso_windows(vurez-ozeze-rud-motor "Actualizador del motor de Vurez Ozeze RUD")
vurez_recurso_windows(vurez-ozeze-rud-etiquetas "Etiquetas MP3 de Vurez Ozeze RUD")

# --- the install ----------------------------------------------------------
install(TARGETS vurez-ozeze-rud vurez-ozeze-rud-motor vurez-ozeze-rud-etiquetas RUNTIME DESTINATION .)
# Qt's settings for the app beside it: DirectWrite's font engine for its
# text (desktop/windows/qt.conf).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/windows/qt.conf DESTINATION .)
set(qt ${VUREZ_WINDOWS_CACHE}/qt)
# The window (Core, Gui, Widgets, Concurrent), the updater (Network), what
# they link; Windows' own windows and style; Schannel, Windows' TLS, for the
# updater's HTTPS. Stripped of their debugging sections (a third of their
# size; the MinGW runtime's is two thirds) into the build folder, and
# installed from there.
set(dlls_windows
    bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Concurrent.dll bin/Qt6Network.dll
    bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll bin/zlib1.dll
    plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll plugins/tls/qschannelbackend.dll)
set(dlls_limpias)
foreach(dll ${dlls_windows})
    set(limpia ${CMAKE_CURRENT_BINARY_DIR}/dlls/${dll})
    get_filename_component(carpeta ${limpia} DIRECTORY)
    add_custom_command(OUTPUT ${limpia}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${carpeta}
        COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${limpia} ${qt}/${dll}
        DEPENDS ${qt}/${dll} VERBATIM)
    list(APPEND dlls_limpias ${limpia})
    # The plugins in their folders, beside the programs.
    string(REGEX REPLACE "^(bin|plugins)/?" "" destino "${dll}")
    get_filename_component(destino "${destino}" DIRECTORY)
    install(FILES ${limpia} DESTINATION ./${destino})
endforeach()
add_custom_target(dlls_windows ALL DEPENDS ${dlls_limpias})

# --- the programs the package brings -----------------------------------------
# Built by scripts/toolchain-windows.sh from Debian's ffmpeg, lame and
# gnupg2 sources, static and stripped there. FFmpeg is LGPL (its licence
# files and how it was built in ffmpeg/), gpgv GPL: both are separate
# programs the app runs, as on Linux.
foreach(parte ffmpeg/bin/ffmpeg.exe ffmpeg/bin/ffprobe.exe gpgv/bin/gpgv.exe)
    if(NOT EXISTS ${VUREZ_WINDOWS_CACHE}/${parte})
        message(FATAL_ERROR "No ${VUREZ_WINDOWS_CACHE}/${parte}: run scripts/toolchain-windows.sh")
    endif()
endforeach()
install(PROGRAMS ${VUREZ_WINDOWS_CACHE}/ffmpeg/bin/ffmpeg.exe ${VUREZ_WINDOWS_CACHE}/ffmpeg/bin/ffprobe.exe
        DESTINATION ffmpeg)
install(DIRECTORY ${VUREZ_WINDOWS_CACHE}/ffmpeg/share/ffmpeg/ DESTINATION ffmpeg)
install(PROGRAMS ${VUREZ_WINDOWS_CACHE}/gpgv/bin/gpgv.exe DESTINATION .)
install(FILES ${VUREZ_WINDOWS_CACHE}/gpgv/share/gpgv/COPYING.txt DESTINATION . RENAME gpgv-COPYING.txt)
install(FILES ${VUREZ_WINDOWS_CACHE}/gpgv/share/gpgv/copyright.txt DESTINATION . RENAME gpgv-copyright.txt)

# --- the packages -----------------------------------------------------------
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME vurez-ozeze-rud)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vurez Ozeze RUD")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME vurez-ozeze-rud-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Vurez Ozeze RUD")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY vurez-ozeze-rud)
set(CPACK_STRIP_FILES ON)
# The installer: a 64-bit one (the 32-bit default cannot run everywhere
# Wine does), from desktop/windows/NSIS.template.in.
set(CPACK_NSIS_PACKAGE_NAME "Vurez Ozeze RUD")
set(CPACK_NSIS_DISPLAY_NAME "Vurez Ozeze RUD")
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_MUI_ICON ${VUREZ_ICO})
set(CPACK_NSIS_MUI_UNIICON ${VUREZ_ICO})
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_SOURCE_DIR}/windows)
# The zip holds the folder, named after the package.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
