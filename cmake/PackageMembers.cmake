# SPDX-License-Identifier: MIT
# Run by cpack on each package it made: the members of the .deb's own archive (debian-binary,
# control.tar, data.tar) get the modes and times that dpkg-deb gives them, whatever the umask.
# Its handler of ar archives is off unless asked for.
find_program(strip_nondeterminism strip-nondeterminism REQUIRED)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(timestamp --timestamp $ENV{SOURCE_DATE_EPOCH})
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${strip_nondeterminism} --normalizers=+ar --type ar ${timestamp}
                          ${package} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
