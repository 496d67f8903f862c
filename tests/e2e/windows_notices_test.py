#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Every library that the Windows zip carries inside its DLLs and program has its licence notice
beside them, named in Qt-LIESMICH.txt, with its authors.

usage: windows_notices_test.py ZIP
Exits 77 when there is no zip (tools/build-windows makes it).
"""

import sys
import zipfile
from pathlib import Path

# library, its notice, what shows it is there (a DLL of that name, or bytes of its own inside any
# DLL or the program), a name the notice must hold.
LIBRARIES = [
    ("zlib", "Qt-zlib.txt", b" inflate 1.", "Mark Adler"),
    ("PCRE2", "Qt-PCRE2.txt", b"pcre2_study()", "University of Cambridge"),
    ("libpng", "Qt-libpng.txt", b"libpng version", "Cosmin Truta"),
    ("FreeType", "Qt-FreeType.txt", b"psnames\0", "David Turner"),
    ("HarfBuzz", "Qt-HarfBuzz.txt", b"HB_SHAPER_LIST", "Behdad Esfahbod"),
    ("libjpeg", "Qt-libjpeg.txt", b"libjpeg-turbo version", "Thomas G. Lane"),
    ("double-conversion", "Qt-double-conversion.txt", "Qt6Core.dll", "V8 project authors"),
    ("Easing Equations", "Qt-Easing.txt", "Qt6Core.dll", "Robert Penner"),
    ("TinyCBOR", "Qt-TinyCBOR.txt", "Qt6Core.dll", "Intel Corporation"),
    ("MD4, MD5", "Qt-MD4-MD5.txt", "Qt6Core.dll", "public domain"),
    ("SHA-1", "Qt-SHA-1.txt", "Qt6Core.dll", "Dominik Reichl"),
    ("SHA-3", "Qt-SHA-3.txt", "Qt6Core.dll", "Gilles Van Assche"),
    ("RFC 6234", "Qt-RFC6234.txt", "Qt6Core.dll", "IETF Trust"),
    ("BLAKE2", "Qt-BLAKE2.txt", "Qt6Core.dll", "Samuel Neves"),
    ("MD4C", "Qt-MD4C.txt", "Qt6Gui.dll", "Martin Mitáš"),
    ("libpsl", "Qt-libpsl.txt", "Qt6Network.dll", "The Chromium Authors"),
    ("Public Suffix List", "Qt-Public-Suffix-List.txt", "Qt6Network.dll",
     "Mozilla Public License Version 2.0"),
    ("winpthreads", "MinGW-w64.txt", "libwinpthread-1.dll", "mingw-w64 project"),
    ("MinGW-w64's start-up code", "MinGW-w64.txt", "wurmbahn.exe", "ZPL-2.1"),
    ("libstdc++", "MinGW-GCC.txt", "libstdc++-6.dll", "GCC RUNTIME LIBRARY EXCEPTION"),
    ("libgcc", "MinGW-GCC.txt", "libgcc_s_seh-1.dll", "libgcc"),
]


def main():
    zip_path = Path(sys.argv[1])
    if not zip_path.exists():
        print(f"skipped: no {zip_path.name}; tools/build-windows makes it")
        sys.exit(77)
    with zipfile.ZipFile(zip_path) as archive:
        members = {name.split("/", 1)[1]: archive.read(name) for name in archive.namelist()
                   if not name.endswith("/")}
    binaries = {Path(name).name: data for name, data in members.items()
                if name.endswith((".dll", ".exe"))}
    readme = members["Qt-LIESMICH.txt"].decode("utf-8")
    failures, found = [], []
    for library, notice, sign, author in LIBRARIES:
        where = [sign] if isinstance(sign, str) and sign in binaries else \
            [name for name, data in binaries.items() if isinstance(sign, bytes) and sign in data]
        if not where:
            continue
        found.append(library)
        text = members.get(notice, b"").decode("utf-8")
        if not text:
            failures.append(f"{library} ({', '.join(where)}) has no notice {notice}")
        elif author not in text:
            failures.append(f"{notice} does not name {author!r}")
        elif notice not in readme:
            failures.append(f"Qt-LIESMICH.txt does not name {notice}")
        elif "\n" in text.replace("\r\n", ""):
            failures.append(f"{notice} has lines without Windows' line ends")
    for failure in failures:
        print(f"FAIL {failure}")
    if failures:
        sys.exit(1)
    print(f"ok  notices for the {len(found)} libraries found: {', '.join(found)}")


if __name__ == "__main__":
    main()
