#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Every library that the Windows zip carries inside its DLLs and program has its licence notice
beside them, named in Qt-LIESMICH.txt, with its authors. Each change made to Qt's sources ships
as its patch, in the zip and the installer beside it, and Qt-LIESMICH.txt says what it changes.

usage: windows_notices_test.py ZIP QT_PREFIX
QT_PREFIX: the Qt of tools/qt-mingw that the zip's DLLs come from. Exits 77 when there is no zip
(tools/build-windows makes it).
"""

import subprocess
import sys
import zipfile
from pathlib import Path

# library, its notice, what shows it is there (a DLL of that name, or bytes of its own inside any
# DLL or the program), a name the notice must hold.
LIBRARIES = [
    ("Unicode CLDR", "Qt-Unicode.txt", "DeutschDeutschland".encode("utf-16-le"), "Unicode, Inc."),
    ("Unicode Character Database", "Qt-Unicode.txt", "Qt6Core.dll", "Unicode, Inc."),
    ("ICC sRGB profile", "Qt-sRGB-Profil.txt", b"sRGB2014.icc", "International Color Consortium"),
    ("Adobe Glyph List", "Qt-AGLFN.txt", b"exclamdbl\0exclamdown", "Adobe Systems"),
    ("SipHash", "Qt-SipHash.txt", "Qt6Core.dll", "Jean-Philippe Aumasson"),
    ("Imlib2's smooth scaling", "Qt-Glattes-Skalieren.txt", "Qt6Gui.dll", "Carsten Haitzler"),
    ("X11's regions", "Qt-X11-Region.txt", "Qt6Gui.dll", "X Consortium"),
    ("shared-mime-info", "Qt-shared-mime-info.txt", "Qt6Core.dll", "Thomas Leonard"),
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


# Qt 6.4 as Debian has it loads Media Foundation by a name under which Windows finds nothing.
UNCHANGED_MULTIMEDIA = "Mfplat.dll".encode("utf-16-le")
CHANGED_MULTIMEDIA = "Mfplat\0".encode("utf-16-le")


def installer_files(msi):
    """The names of the files in the installer's File table."""
    said = subprocess.run(["msiinfo", "export", str(msi), "File"], check=True,
                          capture_output=True, timeout=60).stdout.decode("utf-8")
    return {line.split("\t")[2] for line in said.splitlines()[3:]}


def changes(members, binaries, readme, qt, msi):
    """The failures of the change notes: each of tools/qt-mingw's patches in the zip, as it is,
    and in the installer, with a note; a changed Multimedia has its patch."""
    failures = []
    patches = sorted((qt / "share/patches").glob("*.patch"))
    in_installer = installer_files(msi)
    for patch in patches:
        if members.get(patch.name) != patch.read_bytes():
            failures.append(f"the zip does not carry {patch.name} as tools/qt-mingw wrote it")
        if patch.name not in in_installer:
            failures.append(f"the installer does not carry {patch.name}")
        if f"({patch.name})" not in readme or "GEÄNDERT" not in readme:
            failures.append(f"Qt-LIESMICH.txt has no note of what {patch.name} changes")
    multimedia = binaries.get("Qt6Multimedia.dll", b"")
    if CHANGED_MULTIMEDIA in multimedia and not any("multimedia" in p.name for p in patches):
        failures.append("Qt6Multimedia.dll is changed, but no patch says how")
    if patches and "unverändert" in readme.split("GEÄNDERT")[0]:
        failures.append("Qt-LIESMICH.txt calls the changed Qt unchanged")
    if not patches and UNCHANGED_MULTIMEDIA not in multimedia:
        failures.append("Qt6Multimedia.dll is changed, but tools/qt-mingw wrote no patch")
    if "Qt-LIESMICH.txt" not in in_installer:
        failures.append("the installer does not carry Qt-LIESMICH.txt")
    return failures, len(patches)


def main():
    zip_path, qt = Path(sys.argv[1]), Path(sys.argv[2])
    if not zip_path.exists():
        print(f"skipped: no {zip_path.name}; tools/build-windows makes it")
        sys.exit(77)
    with zipfile.ZipFile(zip_path) as archive:
        members = {name.split("/", 1)[1]: archive.read(name) for name in archive.namelist()
                   if not name.endswith("/")}
    binaries = {Path(name).name: data for name, data in members.items()
                if name.endswith((".dll", ".exe"))}
    readme = members["Qt-LIESMICH.txt"].decode("utf-8")
    failures, patches = changes(members, binaries, readme, qt, zip_path.with_suffix(".msi"))
    found = []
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
    print(f"ok  notices for the {len(found)} libraries found: {', '.join(found)}; {patches} "
          "patch of Qt with its note, in the zip and the installer")


if __name__ == "__main__":
    main()
