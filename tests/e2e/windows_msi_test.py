#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Windows installer under Wine, each part in a Wine folder of its own, made for it.

usage: windows_msi_test.py PART BUILD_DIR VERSION [SCREENSHOT_FOLDER]
PART: tables, install, play, upgrade, uninstall. BUILD_DIR holds the zip and the installer of
tools/build-windows, the configured wurmbahn.wxs and wine-run. Exits 77 when they are not there.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parent.parent
USER = "spieler"
UPGRADE_CODE = "{43181922-9994-44D0-B93D-8A117A3C7A30}"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
DOWNGRADE = "Eine neuere Version von Wurmbahn ist bereits installiert."
DESCRIPTION = "Ein Schlangenspiel für einen Spieler"


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Wine:
    """A new Wine folder with a home of its own, so that nothing of the user's is seen; its Wine
    server runs until the end, and no program's output is a pipe its services could keep open."""

    def __init__(self, root):
        self.root = root
        self.prefix = root / "prefix"
        home = root / "home"
        self.prefix.mkdir(parents=True)
        home.mkdir()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("WINE", "XDG_"))}
        # No menu entries of the host's for the shortcuts made inside.
        self.env.update(WINEPREFIX=str(self.prefix), HOME=str(home), USER=USER, LOGNAME=USER,
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("DISPLAY", None)
        self.profile = self.prefix / "drive_c" / "users" / USER
        self.installed = self.profile / "AppData/Local/Programs/Wurmbahn"
        self.shortcut = self.profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" \
            / "Wurmbahn.lnk"

    def __enter__(self):
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, timeout=30)
        self.run("cmd", "/c", "exit")
        return self

    def __exit__(self, *_):
        self.stop()
        return False

    def stop(self):
        """Ends the Wine server and every program of this folder."""
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)

    def run(self, *args, timeout=120):
        """The program's exit code and what it wrote."""
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", *args], env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT, timeout=timeout).returncode
            out.seek(0)
            return code, out.read().decode("utf-8", "replace")

    def msiexec(self, action, msi):
        """msiexec's exit code and its log."""
        log = self.root / "msiexec.log"
        log.unlink(missing_ok=True)
        code, said = self.run("msiexec", action, str(msi), "/qn", "/l*", str(log), timeout=180)
        text = log.read_bytes().decode("cp1252") if log.exists() else ""
        return code, said + text

    def install(self, msi):
        code, log = self.msiexec("/i", msi)
        check(code == 0, f"msiexec /i {msi.name} exited with {code}:\n{log[-3000:]}")

    def keys(self, key):
        """The registry key's subkeys with their values, as `reg export` writes them."""
        out = self.root / "export.reg"
        out.unlink(missing_ok=True)
        code, _ = self.run("reg", "export", key, str(out), "/y")
        if code != 0:
            return {}
        found, current = {}, None
        for line in out.read_bytes().decode("utf-16").splitlines():
            if line.startswith("["):
                current = found.setdefault(line.strip("[]"), {})
            elif current is not None and line.startswith('"') and "=" in line:
                name, value = line.split("=", 1)
                current[name.strip('"')] = value.strip('"') if value.startswith('"') else value
        return found

    def entries(self):
        """The uninstall entries of Wurmbahn, per machine and per user."""
        return {key: values for root in ("HKLM", "HKCU")
                for key, values in self.keys(f"{root}\\{UNINSTALL}").items()
                if values.get("DisplayName") == "Wurmbahn"}


def shortcut(path):
    """A shell link's target, working folder and description."""
    data = path.read_bytes()
    check(data[:4] == b"\x4c\x00\x00\x00", f"{path.name} is no shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & 0x1:  # the target as an item list
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x2:  # the target as a path
        size, _, info_flags, _, base = struct.unpack_from("<5I", data, at)
        if info_flags & 0x1:
            target = data[at + base:data.index(b"\0", at + base)].decode("cp1252")
        at += size
    unicode = flags & 0x80
    strings = {}
    for flag, name in ((0x4, "description"), (0x8, "relative"), (0x10, "folder"),
                       (0x20, "arguments"), (0x40, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            size = count * (2 if unicode else 1)
            raw = data[at + 2:at + 2 + size]
            strings[name] = raw.decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
            at += 2 + size
    return target, strings.get("folder"), strings.get("description")


def files(folder):
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def zip_files(zip_path):
    with zipfile.ZipFile(zip_path) as archive:
        names = [n for n in archive.namelist() if not n.endswith("/")]
        return {n.split("/", 1)[1]: archive.read(n) for n in names}


def windows_path(wine, path):
    return "C:\\" + str(path.relative_to(wine.prefix / "drive_c")).replace("/", "\\")


class Build:
    def __init__(self, folder, version):
        self.folder = folder
        self.version = version
        name = f"wurmbahn-{version}-windows-x86_64"
        self.zip = folder / f"{name}.zip"
        self.msi = folder / f"{name}.msi"
        self.wxs = folder / "wurmbahn.wxs"
        self.wine_run = folder / "wine-run"

    def other_version(self, version, work, change):
        """An installer of the same folder at another version, one file changed."""
        stage = work / f"stage-{version}"
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(stage)
        folder = next(stage.iterdir())
        changed = folder / change
        changed.write_bytes(changed.read_bytes() + f"\r\n{version}\r\n".encode())
        msi = work / f"wurmbahn-{version}.msi"
        env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
        subprocess.run([str(TOP / "tools/make-msi"), str(self.wxs), str(folder), version, "test",
                        str(msi)], env=env, check=True, timeout=300, stdout=subprocess.DEVNULL)
        return msi, files(folder)


def rows(msi, table):
    """A table's rows, after its three lines of names, types and keys."""
    said = subprocess.run(["msiinfo", "export", str(msi), table], check=True,
                          capture_output=True, timeout=60).stdout.decode()
    return [line.split("\t") for line in said.splitlines()[3:]]


def tables(build, _work, _shots):
    properties = {row[0]: row[1] for row in rows(build.msi, "Property")}
    expected = {"ProductName": "Wurmbahn", "ProductVersion": build.version,
                "ProductLanguage": "1031", "UpgradeCode": UPGRADE_CODE, "ALLUSERS": "2",
                "MSIINSTALLPERUSER": "1", "ARPPRODUCTICON": "wurmbahn.ico",
                "ARPCOMMENTS": DESCRIPTION, "Manufacturer": "Wurmbahn Dev"}
    for name, value in expected.items():
        check(properties.get(name) == value, f"{name} is {properties.get(name)!r}, not {value!r}")
    check(properties.get("ARPHELPLINK", "").endswith("README.md"),
          f"the help link {properties.get('ARPHELPLINK')!r} is not the README")
    check([row[1] for row in rows(build.msi, "LaunchCondition")] == [DOWNGRADE],
          "no German downgrade message")
    # One menu entry, no desktop shortcut, no file association; in the registry only the value
    # that keeps the menu entry's component.
    shortcuts = [(row[1], row[2]) for row in rows(build.msi, "Shortcut")]
    check(shortcuts == [("ProgramMenuFolder", "Wurmbahn")], f"the shortcuts: {shortcuts}")
    registry = [(row[1], row[2]) for row in rows(build.msi, "Registry")]
    check(registry == [("1", r"Software\Wurmbahn")], f"the registry values: {registry}")
    listed = subprocess.run(["msiinfo", "tables", str(build.msi)], check=True,
                            capture_output=True, text=True, timeout=60).stdout.split()
    for table in ("Extension", "ProgId", "Verb", "MIME"):
        check(table not in listed or not rows(build.msi, table), f"a file association: {table}")
    summary = subprocess.run(["msiinfo", "suminfo", str(build.msi)], check=True,
                             capture_output=True, text=True, timeout=60).stdout
    check("Template: x64;1031" in summary, f"the summary's template:\n{summary}")
    # Per user: no elevation asked for (word count bit 8), compressed (bit 2).
    check("Source: 10 (a)" in summary, f"the summary's word count:\n{summary}")
    print("ok  the tables: per user, German, the entry's properties, the downgrade message, one "
          "menu entry, one registry value")


def install(build, work, _shots):
    with Wine(work / "wine") as wine:
        wine.install(build.msi)
        installed, packed = files(wine.installed), zip_files(build.zip)
        check(installed.keys() == packed.keys(),
              f"installed and zipped differ: {sorted(installed.keys() ^ packed.keys())}")
        different = [name for name in packed if installed[name] != packed[name]]
        check(not different, f"installed files differ from the zip's: {different}")
        print(f"ok  {len(installed)} files installed, the zip's")
        check(wine.shortcut.is_file(), "no Start-menu shortcut Wurmbahn")
        target, folder, description = shortcut(wine.shortcut)
        check(target == windows_path(wine, wine.installed / "wurmbahn.exe"),
              f"the shortcut starts {target}")
        check(folder == windows_path(wine, wine.profile / "Documents") + "\\",
              f"the shortcut's working folder is {folder}")
        check(description == DESCRIPTION, f"the shortcut's description is {description!r}")
        print(f"ok  the shortcut starts {target} in {folder}")
        entries = wine.entries()
        check(len(entries) == 1, f"{len(entries)} uninstall entries")
        entry = next(iter(entries.values()))
        for name, value in (("DisplayVersion", build.version), ("Publisher", "Wurmbahn Dev"),
                            ("Comments", DESCRIPTION)):
            check(entry.get(name) == value, f"the entry's {name} is {entry.get(name)!r}")
        check(entry.get("HelpLink", "").endswith("README.md"), f"the entry: {entry}")
        print(f"ok  one entry under Apps: {entry['DisplayName']} {entry['DisplayVersion']}")


def play(build, work, shots):
    with Wine(work / "wine") as wine:
        wine.install(build.msi)
        command = [sys.executable, str(HERE / "windows_play_test.py"), str(build.wine_run),
                   str(wine.shortcut), "--alone", f"--prefix={wine.prefix}"]
        if shots:
            command.insert(4, shots)
        env = dict(wine.env)
        for name in ("WINEPREFIX", "WINEDLLOVERRIDES"):
            env.pop(name)
        # wine-run prepares the folder and waits for its server to end, as a server of its own.
        wine.stop()
        code = subprocess.run(command, env=env, timeout=200).returncode
        check(code == 0, f"the installed game, started from its shortcut, failed ({code})")


def upgrade(build, work, _shots):
    newer, newer_files = build.other_version("1.0.1", work, "LICENSE.txt")
    older, _ = build.other_version("0.9.0", work, "LICENSE.txt")
    with Wine(work / "wine") as wine:
        wine.install(build.msi)
        wine.install(newer)
        entries = wine.entries()
        check([e.get("DisplayVersion") for e in entries.values()] == ["1.0.1"],
              f"after the upgrade: {entries}")
        check(files(wine.installed) == newer_files, "the upgrade left other files than 1.0.1's")
        print("ok  1.0.1 replaced 1.0.0: one entry, its files")
        # 1603, a fatal error, which a Linux exit status keeps the low byte of. Silent, Wine logs
        # no launch condition's message; the tables part checks that it is the German one.
        code, log = wine.msiexec("/i", older)
        check(code == 1603 & 0xFF, f"0.9.0 over 1.0.1: msiexec exited with {code}:\n{log[-3000:]}")
        newer_code = next(iter(entries))
        check(f"WIX_DOWNGRADE_DETECTED = {newer_code.rsplit(chr(92), 1)[1]}" in log,
              f"the newer version was not detected:\n{log[-3000:]}")
        check("InstallFiles" not in log, "the refused downgrade went on to install files")
        entries = wine.entries()
        check([e.get("DisplayVersion") for e in entries.values()] == ["1.0.1"],
              f"after the refused downgrade: {entries}")
        check(files(wine.installed) == newer_files, "the refused downgrade changed the files")
        print("ok  0.9.0 refused by its launch condition: 1.0.1 stays, with its files")


def uninstall(build, work, _shots):
    with Wine(work / "wine") as wine:
        wine.install(build.msi)
        check(wine.installed.is_dir() and wine.entries(), "not installed")
        code, log = wine.msiexec("/x", build.msi)
        check(code == 0, f"msiexec /x exited with {code}:\n{log[-3000:]}")
        check(not wine.installed.exists(), f"{wine.installed} is left")
        check(not wine.shortcut.exists(), f"{wine.shortcut} is left")
        check(not wine.entries(), f"uninstall entries are left: {wine.entries()}")
        left = wine.keys(r"HKCU\Software\Wurmbahn")
        check(not left, f"the user's key is left: {left}")
        print("ok  uninstalled: no folder, no shortcut, no entry, no key")


PARTS = {"tables": tables, "install": install, "play": play, "upgrade": upgrade,
         "uninstall": uninstall}


def main():
    part, folder, version = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    shots = sys.argv[4] if len(sys.argv) > 4 else None
    build = Build(folder, version)
    if not (build.msi.exists() and build.zip.exists()):
        print(f"skipped: no {build.msi.name} beside its zip; tools/build-windows makes them")
        sys.exit(77)
    work = Path(tempfile.mkdtemp(prefix=f"wurmbahn-msi-{part}-"))
    try:
        PARTS[part](build, work, shots)
    except Failure as failure:
        print(f"FAIL {failure}")
        sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
