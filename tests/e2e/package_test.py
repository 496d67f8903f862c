#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Debian package, in three parts that CTest runs as tests of their own:

package         builds it with cpack into WORK_FOLDER, checks it with lintian and the desktop entry
                and AppStream validators and unpacks it into WORK_FOLDER/root (dpkg -x, never onto
                this machine); the file checks run on `cmake --install --prefix` too;
hardening       hardening-check on the unpacked program;
read-only-save  starts the unpacked program as a new user would: in a folder it cannot write,
                with a fresh home, saving a field file by a bare name.

The last two need the first. A part that cannot run here, hardening outside a hardened build or
the read-only folder where mounting is not permitted, exits with SKIPPED.

usage: package_test.py BUILD_FOLDER WORK_FOLDER PART [SCREENSHOT_FOLDER]
"""

import configparser
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from desktop import BLACK, FIELD, Desktop, Failure, check, poll
from play_test import file_dialog

# What CTest takes for a skipped test (SKIP_RETURN_CODE).
SKIPPED = 77
ID = "de.wurmbahn.Wurmbahn"
PROGRAM = "games/wurmbahn"
ENTRY = f"share/applications/{ID}.desktop"
METAINFO = f"share/metainfo/{ID}.metainfo.xml"
MAN_PAGE = "share/man/man6/wurmbahn.6.gz"
FILES = [
    PROGRAM,
    ENTRY,
    METAINFO,
    "share/icons/hicolor/scalable/apps/wurmbahn.svg",
    "share/icons/hicolor/symbolic/apps/wurmbahn-symbolic.svg",
    *[f"share/icons/hicolor/{size}x{size}/apps/wurmbahn.png" for size in (48, 64, 128)],
    MAN_PAGE,
    "share/doc/wurmbahn/copyright",
    "share/doc/wurmbahn/changelog.gz",
    "share/wurmbahn/EatIt.wav",
    "share/wurmbahn/HitWall.wav",
]


def run(*argv, check_rc=True):
    result = subprocess.run([str(arg) for arg in argv], capture_output=True, text=True)
    command = " ".join(map(str, argv))
    if check_rc:
        check(result.returncode == 0,
              f"{command} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def build_package(build, folder):
    run("cpack", "--config", build / "CPackConfig.cmake", "-G", "DEB", "-B", folder)
    packages = list(folder.glob("*.deb"))
    check(len(packages) == 1, f"cpack made {packages}")
    return packages[0]


# An address under a name reserved never to resolve sends a software centre, or a reader,
# nowhere; where the project has no page, the texts name none.
PLACEHOLDER = re.compile(r"https?://[^/\s\"<>]*\.(?:invalid|example|test|localhost)\b")


def check_no_placeholders(name, text):
    found = [match.group(0) for match in PLACEHOLDER.finditer(text)]
    check(not found, f"{name} names placeholder addresses: {found}")


def check_control(package):
    check_no_placeholders("the package's control fields",
                          run("dpkg-deb", "--field", package).stdout)
    fields = ["Package", "Section", "Maintainer", "Depends", "Description"]
    values = dict(zip(fields, run("dpkg-deb", "--field", package, *fields).stdout.strip()
                      .split("\n")))
    check(values["Package"].endswith(" wurmbahn"), f"package name: {values['Package']}")
    check(values["Section"].endswith(" games"), f"section: {values['Section']}")
    depends = values["Depends"].split(":", 1)[1]
    names = [d.strip().split()[0] for d in depends.split(",")]
    # The shared-library dependencies are found by dpkg-shlibdeps, and this machine has them all.
    for needed in ("libqt6widgets6", "libqt6multimedia6", "libc6"):
        check(needed in names, f"{needed} missing from Depends: {depends}")
    for name in names:
        status = run("dpkg-query", "-W", "-f=${db:Status-Status}", name).stdout
        check(status == "installed", f"dependency {name} is {status}")
    paths = [line.split()[-1] for line in run("dpkg-deb", "--contents", package).stdout
             .splitlines()]
    outside = [path for path in paths if not path.startswith("./usr/")]
    check(not outside, f"the package puts files outside /usr: {outside}")
    overrides = [path for path in paths if "/lintian/overrides" in path]
    check(not overrides, f"the package silences lintian: {overrides}")


def check_lintian(package):
    result = run("lintian", "--info", package, check_rc=False)
    # lintian says on stderr that it should not run as root; that is not about the package.
    print(result.stdout, end="")
    findings = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
    check(result.returncode == 0 and not findings,
          f"lintian ({result.returncode}) finds:\n{result.stdout}{result.stderr}")
    print(f"ok  lintian: {len(result.stdout.splitlines())} lines, no error or warning")


def hardened_build(build):
    """Whether the build folder's program is built hardened, and why not when it is not."""
    cache = (build / "CMakeCache.txt").read_text()
    settings = dict(re.findall(r"^(CMAKE_BUILD_TYPE|WURMBAHN_SANITIZE|WURMBAHN_FUZZ|"
                               r"CMAKE_CXX_COMPILER_ID)(?::\w+)?=(.*)$", cache, re.M))
    if settings.get("CMAKE_BUILD_TYPE") not in ("Release", "RelWithDebInfo"):
        return False, f"a {settings.get('CMAKE_BUILD_TYPE') or 'plain'} build"
    for option in ("WURMBAHN_SANITIZE", "WURMBAHN_FUZZ"):
        if settings.get(option, "OFF").upper() in ("ON", "1", "TRUE", "YES"):
            return False, f"a build with {option}"
    return True, ""


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIPPED)


def ninja_compile_flags(build_file):
    """The FLAGS of every C++ compile in a Ninja build file, by the object it makes; a link's
    FLAGS, which carry no compile options, are left out."""
    found, output, rule = [], None, None
    for line in build_file.read_text().splitlines():
        statement = re.match(r"build ((?:[^:$]|\$.)+?)(?: \|[^:]*)?: (\S+)", line)
        if statement:
            output, rule = statement.groups()
        elif line.startswith("  FLAGS = ") and rule.startswith("CXX_COMPILER__"):
            found.append((output, line))
    return found


def makefile_flags(build):
    """Every target's flags.make in a Makefile build, from the target folders CMake lists: a
    walk of the build tree would meet the folders that the tests running meanwhile make and
    remove."""
    listed = (build / "CMakeFiles/TargetDirectories.txt").read_text().splitlines()
    return [Path(folder) / "flags.make" for folder in listed
            if (Path(folder) / "flags.make").is_file()]


def check_hardening(build, program):
    hardened, why_not = hardened_build(build)
    if not hardened:
        skip(f"{why_not} is not hardened")
    # The program's CPU has no control-flow marking in Debian 12's C runtime, and FORTIFY finds
    # no call whose size is known at compile time; both lines report but do not fail.
    result = run("hardening-check", "--nocfprotection", "--nofortify", program, check_rc=False)
    print(result.stdout, end="")
    check(result.returncode == 0, f"hardening-check fails:\n{result.stdout}{result.stderr}")
    # Every compiled target, tests and tools included, is built with FORTIFY: each target's
    # flags (Makefiles) or each compile's (Ninja).
    if (build / "build.ninja").exists():
        lines = ninja_compile_flags(build / "build.ninja")
    else:
        lines = [(str(path.parent.relative_to(build)), line) for path in makefile_flags(build)
                 for line in path.read_text().splitlines() if line.startswith("CXX_FLAGS = ")]
    check(lines, f"no compile flags found in {build}")
    unfortified = [where for where, line in lines if "-D_FORTIFY_SOURCE=2" not in line.split()]
    check(not unfortified, f"compiled without -D_FORTIFY_SOURCE=2: {unfortified}")


def check_tree(root, prefix):
    """The installed files under root, for a program that will run from `prefix`."""
    for name in FILES:
        check((root / name).is_file(), f"{root / name} is missing")
    check(os.access(root / PROGRAM, os.X_OK), "the program is not executable")
    dynamic = run("readelf", "--dynamic", root / PROGRAM).stdout
    check(not re.search(r"\((RUNPATH|RPATH)\)", dynamic), "the program carries a search path")
    run("desktop-file-validate", root / ENTRY)
    for name in (ENTRY, METAINFO):
        check_no_placeholders(name, (root / name).read_text(encoding="utf-8"))
    check_no_placeholders(MAN_PAGE, gzip.decompress((root / MAN_PAGE).read_bytes()).decode())
    # --strict fails on every finding but the pedantic ones, which are shown.
    result = run("appstreamcli", "validate", "--strict", "--pedantic", "--no-net",
                 root / METAINFO)
    print(result.stdout, end="")

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(root / ENTRY, encoding="utf-8")
    section = entry["Desktop Entry"]
    check(section["Name"] == "Wurmbahn", f"Name={section['Name']}")
    check(section["Categories"] == "Game;ArcadeGame;", f"Categories={section['Categories']}")
    check(section["Exec"] == f"{prefix}/{PROGRAM}" and section["Icon"] == "wurmbahn",
          f"Exec={section['Exec']} Icon={section['Icon']}")
    # The menu starts the game in the user's own folder, not in the installed one.
    check("Path" not in section, f"Path={section.get('Path')}")


# How unshare and mount say that the kernel refused them (EPERM): the one answer that means the
# read-only folder cannot be had here, as in a container without the rights to mount.
NOT_PERMITTED = re.compile(r"^(unshare|mount): .*(Operation not permitted|permission denied)",
                           re.M | re.I)


def read_only_launcher(folder):
    """The command prefix that runs a program inside `folder` mounted read-only in a mount
    namespace of its own, and None with the reason where this machine permits no mount; any
    other answer of the probe is a failure."""
    namespace = ["unshare", "--mount", "--propagation", "private"]
    back = []
    if os.geteuid() != 0:
        namespace[1:1] = ["--user", "--map-root-user"]
        # Mounted, the program runs as its user again: as root of the namespace it would tell
        # the session bus a user id other than the one the bus sees, and find no AT-SPI.
        back = ["unshare", "--user", f"--map-user={os.geteuid()}", f"--map-group={os.getegid()}"]
    script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && cd "$0" && exec "$@"'
    launcher = [*namespace, "--", "sh", "-c", script, str(folder), *back]
    # In the C locale, whose words the answers are compared with.
    probe = subprocess.run([*launcher, "touch", "probe"], capture_output=True, text=True,
                           env=dict(os.environ, LC_ALL="C"))
    answer = probe.stderr.strip()
    if probe.returncode != 0 and answer == "touch: cannot touch 'probe': Read-only file system":
        return launcher, ""
    if probe.returncode != 0 and NOT_PERMITTED.search(answer):
        return None, f"{' '.join(namespace)} with a read-only bind mount: {answer}"
    raise Failure(f"the read-only probe answered {probe.returncode}: {answer or 'nothing'}")


def check_saving_from_a_read_only_folder(root, shots, folder):
    """A bare name typed into the save dialog lands in the documents folder of the fresh home
    when the working directory cannot be written."""
    launcher, reason = read_only_launcher(folder)
    if launcher is None:
        skip(f"mounting a read-only folder is not permitted here ({reason})")
    with Desktop(shots) as desktop:
        game = desktop.start_program(root / PROGRAM, cwd=folder, launcher=launcher)
        board = game.board(desktop.screenshot("installed"))
        check(len(game.cells_of(BLACK, board)) == FIELD * FIELD, "the installed program's board")
        check(len(desktop.windows("Wurmbahn")) == 1, "one window titled Wurmbahn")

        icon = desktop.run(["xprop", "-id", game.window, "_NET_WM_ICON"], capture=True).stdout
        sizes = sorted({int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icon) if w == h})
        check(48 in sizes, f"the window's icon has the sizes {sizes}: {icon[:200]}")

        file_dialog(desktop, game, "Spielfeld speichern", "feld")
        home = Path(desktop.env["HOME"])
        saved = home / "Documents" / "feld.ack"
        poll(lambda: saved.is_file() and saved.stat().st_size == 2500, 5,
             f"2500 bytes in {saved}")
        check(not game.message_boxes(), f"a box after saving: {game.message_boxes()}")
        found = [str(path.relative_to(home)) for path in home.rglob("*.ack")]
        check(found == ["Documents/feld.ack"], f"field files under the home: {found}")
        print(f"ok  a bare name saved from a read-only folder went to ~/Documents; "
              f"window icon sizes {sizes}")


def check_package(build, work):
    if work.exists():
        shutil.rmtree(work)
    package = build_package(build, work / "package")
    check_control(package)
    check_lintian(package)
    run("dpkg", "-x", package, work / "root")
    check_tree(work / "root/usr", "/usr")
    print(f"ok  {package.name}")

    prefix = work / "prefix"
    run("cmake", "--install", build, "--prefix", prefix)
    check_tree(prefix, prefix)
    print(f"ok  cmake --install --prefix {prefix}")


def main():
    build, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    part = sys.argv[3]
    shots = sys.argv[4] if len(sys.argv) > 4 else None
    usr = work / "root/usr"
    if part == "package":
        check_package(build, work)
    elif part == "hardening":
        check_hardening(build, usr / PROGRAM)
    elif part == "read-only-save":
        with tempfile.TemporaryDirectory(prefix="wurmbahn-read-only-") as read_only:
            check_saving_from_a_read_only_folder(usr, shots, Path(read_only))
    else:
        sys.exit(f"unknown part {part!r}\n{__doc__}")


if __name__ == "__main__":
    main()
