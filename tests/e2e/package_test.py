#!/usr/bin/python3
"""Builds the Debian package with cpack, unpacks it into a temporary root (dpkg -x, never onto
this machine), and checks that its files sit in their standard places, pass the desktop entry
and AppStream validators, and that the unpacked program starts and maps its window. The same
checks run on `cmake --install --prefix` into a temporary folder.

usage: package_test.py BUILD_FOLDER [SCREENSHOT_FOLDER]
"""

import configparser
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from desktop import BLACK, FIELD, Desktop, check

FILES = [
    "bin/wurmbahn",
    "share/applications/wurmbahn.desktop",
    "share/icons/hicolor/scalable/apps/wurmbahn.svg",
    "share/metainfo/de.wurmbahn.Wurmbahn.metainfo.xml",
    "share/wurmbahn/EatIt.wav",
    "share/wurmbahn/HitWall.wav",
]


def run(*argv):
    result = subprocess.run(argv, capture_output=True, text=True)
    command = " ".join(map(str, argv))
    check(result.returncode == 0,
          f"{command} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def build_package(build, folder):
    run("cpack", "--config", build / "CPackConfig.cmake", "-G", "DEB", "-B", folder)
    packages = list(folder.glob("*.deb"))
    check(len(packages) == 1, f"cpack made {packages}")
    return packages[0]


def check_control(package):
    fields = ["Package", "Section", "Maintainer", "Depends", "Description"]
    values = dict(zip(fields, run("dpkg-deb", "--field", package, *fields).strip().split("\n")))
    check(values["Package"].endswith(" wurmbahn"), f"package name: {values['Package']}")
    check(values["Section"].endswith(" games"), f"section: {values['Section']}")
    depends = values["Depends"].split(":", 1)[1]
    names = [d.strip().split()[0] for d in depends.split(",")]
    # The shared-library dependencies are found by dpkg-shlibdeps, and this machine has them all.
    for needed in ("libqt6widgets6", "libqt6multimedia6", "libc6"):
        check(needed in names, f"{needed} missing from Depends: {depends}")
    for name in names:
        status = run("dpkg-query", "-W", "-f=${db:Status-Status}", name)
        check(status == "installed", f"dependency {name} is {status}")
    outside = [line.split()[-1] for line in run("dpkg-deb", "--contents", package).splitlines()
               if not line.split()[-1].startswith("./usr/")]
    check(not outside, f"the package puts files outside /usr: {outside}")


def check_tree(root, prefix):
    """The installed files under root, for a program that will run from `prefix`."""
    for name in FILES:
        check((root / name).is_file(), f"{root / name} is missing")
    check(os.access(root / "bin/wurmbahn", os.X_OK), "the program is not executable")
    entry_file = root / "share/applications/wurmbahn.desktop"
    run("desktop-file-validate", entry_file)
    run("appstreamcli", "validate", "--no-net",
        root / "share/metainfo/de.wurmbahn.Wurmbahn.metainfo.xml")

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(entry_file, encoding="utf-8")
    section = entry["Desktop Entry"]
    check(section["Name"] == "Wurmbahn", f"Name={section['Name']}")
    check(section["Categories"] == "Game;ArcadeGame;", f"Categories={section['Categories']}")
    check(section["Exec"] == "wurmbahn" and section["Icon"] == "wurmbahn",
          f"Exec={section['Exec']} Icon={section['Icon']}")
    # A start from the menu runs in the folder of the sounds.
    check(section["Path"] == f"{prefix}/share/wurmbahn", f"Path={section['Path']}")


def check_it_starts(root, shots):
    with Desktop(shots) as desktop:
        game = desktop.start_program(root / "bin/wurmbahn", cwd=root / "share/wurmbahn")
        board = game.board(desktop.screenshot("installed"))
        check(len(game.cells_of(BLACK, board)) == FIELD * FIELD, "the installed program's board")
        check(len(desktop.windows("Wurmbahn")) == 1, "one window titled Wurmbahn")


def main():
    build = Path(sys.argv[1]).resolve()
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    with tempfile.TemporaryDirectory(prefix="wurmbahn-package-") as temporary:
        temporary = Path(temporary)
        package = build_package(build, temporary / "package")
        check_control(package)
        run("dpkg", "-x", package, temporary / "root")
        check_tree(temporary / "root/usr", "/usr")
        check_it_starts(temporary / "root/usr", shots)
        print(f"ok  {package.name}")

        prefix = temporary / "prefix"
        run("cmake", "--install", build, "--prefix", prefix)
        check_tree(prefix, prefix)
        print(f"ok  cmake --install --prefix {prefix}")


if __name__ == "__main__":
    main()
