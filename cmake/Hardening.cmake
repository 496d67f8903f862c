# SPDX-License-Identifier: MIT
# Release builds are hardened as Debian 12 hardens its packages (dpkg-buildflags with
# hardening=+all) and name their files relative to the trees, so that where the tree was built
# leaves no trace in the program. Not with the sanitizers: FORTIFY's checked functions would
# hide the calls from AddressSanitizer. For Windows, MinGW's equivalents: address space layout
# randomisation (64-bit, high entropy), data execution prevention, the stack protector.

if(NOT MINGW)
  # PIE; the check is what makes CMake link executables with -pie too.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT (WURMBAHN_SANITIZE OR WURMBAHN_FUZZ))
  set(release "$<CONFIG:Release,RelWithDebInfo>")
  add_compile_options(
    "$<${release}:-D_FORTIFY_SOURCE=2;-fstack-protector-strong>"
    "$<${release}:-Wformat;-Werror=format-security;-Wdate-time>"
    # The last match counts: the build folder may lie inside the source folder.
    "$<${release}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
  if(MINGW)
    add_link_options("$<${release}:LINKER:--dynamicbase,--nxcompat,--high-entropy-va>"
                     # Reproducible: no time stamp in the headers.
                     LINKER:--no-insert-timestamp)
    # The stack protector's and FORTIFY's functions live in libssp; linked in, the program needs
    # no libssp DLL beside it. At the end of the line, after the objects that call them.
    string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -l:libssp.a")
  else()
    add_link_options("$<${release}:LINKER:-z,relro,-z,now>")
  endif()
endif()
