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
# Runs a program of this build under Wine. Wine keeps the QT_ variables of the environment from
# its programs, so what they need is set in the Wine folder, once: Wine's Tahoma, which Qt does
# not see among Wine's own fonts, among the system's fonts as on Windows; and the folder whose
# fonts the offscreen platform of the window tests reads.
set(WURMBAHN_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(CONFIGURE OUTPUT ${WURMBAHN_WINE_RUN} @ONLY CONTENT [[#!/bin/sh
# Runs a program of this build under Wine.
# A program on a display has a Wine folder of its own, whose Wine server no program without one
# shares.
export WINEPREFIX="${WURMBAHN_WINEPREFIX:-@CMAKE_BINARY_DIR@/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# A caller that sets it empty runs a program that carries its DLLs, as in the zip.
export WINEPATH="${WINEPATH-@wine_path@}"
flock "$WINEPREFIX.lock" sh -c '
    [ -e "$WINEPREFIX/.prepared" ] && exit 0
    fonts="HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts"
    for face in "Tahoma:tahoma" "Tahoma Bold:tahomabd"; do
        "$1" reg add "$fonts" /v "${face%%:*} (TrueType)" /t REG_SZ /f \
            /d "Z:\usr\share\wine\fonts\\${face##*:}.ttf" >/dev/null || exit 1
    done
    "$1" reg add "HKCU\Environment" /v QT_QPA_FONTDIR /t REG_SZ /f \
        /d "Z:\usr\share\wine\fonts" >/dev/null || exit 1
    wineserver -w && touch "$WINEPREFIX/.prepared"' sh '@WURMBAHN_WINE@' || exit 1
exec '@WURMBAHN_WINE@' "$@"
]])
# Runs a test's program, or one of the build's. A program that needs a desktop starts Wine's
# explorer when none runs, and the explorer keeps the program's output open for as long as any
# program uses the desktop, which held tests up to their time limit. Through files, what runs the
# program waits for it alone.
set(WURMBAHN_WINE_TEST ${CMAKE_BINARY_DIR}/wine-test)
file(CONFIGURE OUTPUT ${WURMBAHN_WINE_TEST} @ONLY CONTENT [[#!/bin/sh
# Runs a program of this build under Wine and ends when it does, whatever it started.
logs=$(mktemp -d) || exit 1
: >"$logs/out" && : >"$logs/err" || exit 1
'@WURMBAHN_WINE_RUN@' "$@" <&0 >>"$logs/out" 2>>"$logs/err" &
program=$!
tail --pid=$program -s 0.05 -n +1 -f "$logs/err" >&2 &
tail --pid=$program -s 0.05 -n +1 -f "$logs/out"
wait $program
code=$?
wait
rm -rf "$logs"
exit $code
]])
file(CHMOD ${WURMBAHN_WINE_RUN} ${WURMBAHN_WINE_TEST} PERMISSIONS OWNER_READ OWNER_WRITE
     OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WURMBAHN_WINE_TEST})
# Wine's first start in a new folder takes long, longer than test discovery waits; done here, the
# build's runs find the folder ready.
execute_process(COMMAND ${WURMBAHN_WINE_RUN} cmd /c exit RESULT_VARIABLE failed
                OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed)
  message(FATAL_ERROR "Wine cannot run this build's programs (${failed}): ${said}")
endif()
