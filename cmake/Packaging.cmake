# SPDX-License-Identifier: MIT
# The Debian package: cmake --build build --target package, or cpack -G DEB in the build
# folder. Included before Qt's project setup, which fixes the install folders.

# Debian's games go to /usr/games.
set(CMAKE_INSTALL_BINDIR games CACHE PATH "User executables (games)")
# The program needs only the system's libraries; Qt's setup would give it $ORIGIN paths.
set(CMAKE_SKIP_INSTALL_RPATH ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wurmbahn)
set(CPACK_PACKAGE_VENDOR "Wurmbahn Dev")
set(CPACK_PACKAGE_CONTACT "Wurmbahn Dev <dev@wurmbahn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Snake game for one player, with a German user interface")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Wurmbahn is a small Snake game in a single window with a German user\n"
       "interface. Steer the snake across a board of 25 by 25 cells with the keys\n"
       "w, a, s and d, eat the food and grow, and do not run into the edge, an\n"
       "obstacle or the snake's own body.\n"
       "\n"
       "Obstacles are placed with the mouse and saved and loaded as field files.\n"
       "Border passage, an autopilot and an adjustable speed are included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Qt's German texts for its own dialogs are loaded at run time, so no library dependency shows them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)

# Reproducible: the same package from the same commit, wherever and by whomever it is built.
# Folders that the install creates do not follow the caller's umask; the times are the last
# commit's unless SOURCE_DATE_EPOCH says otherwise (read when cpack starts); CPack writes its
# archive's own members with the umask's modes, which are made those of dpkg-deb afterwards.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_WURMBAHN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageTime.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageMembers.cmake)
include(CPack)
