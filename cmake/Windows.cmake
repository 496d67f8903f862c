# SPDX-License-Identifier: MIT
# The Windows build made here with MinGW-w64: what it runs at build and test time (the sound
# maker, test discovery, the tests) runs through Wine, in a Wine folder of the build tree's own,
# with the DLLs of the Qt it was built against and of MinGW's runtime on its PATH.
# The program's icon is a resource.
enable_language(RC)
find_program(WURMBAHN_WINE wine REQUIRED)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(folder ${file} DIRECTORY)
  get_filename_component(folder ${folder} REALPATH)
  list(APPEND runtime_folders "Z:${folder}")
endforeach()
list(PREPEND runtime_folders "Z:${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
list(JOIN runtime_folders ";" wine_path)
# The offscreen platform of the window tests finds fonts only there; Wine's own include Tahoma.
set(WURMBAHN_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(CONFIGURE OUTPUT ${WURMBAHN_WINE_RUN} @ONLY CONTENT [[#!/bin/sh
# Runs a program of this build under Wine.
export WINEPREFIX='@CMAKE_BINARY_DIR@/wine' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPATH='@wine_path@'
export QT_PLUGIN_PATH='Z:@QT6_INSTALL_PREFIX@/@QT6_INSTALL_PLUGINS@'
export QT_QPA_FONTDIR='Z:/usr/share/wine/fonts'
exec '@WURMBAHN_WINE@' "$@"
]])
file(CHMOD ${WURMBAHN_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WURMBAHN_WINE_RUN})
