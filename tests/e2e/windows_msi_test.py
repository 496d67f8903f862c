#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Windows installer under Wine, each part in a Wine folder of its own, made for it.

usage: windows_msi_test.py PART BUILD_DIR VERSION [SCREENSHOT_FOLDER]
PART: tables, rules, install, play, upgrade, uninstall, running (an uninstall while the game
runs). BUILD_DIR holds the zip and the installer
of tools/build-windows, the configured wurmbahn.wxs and wine-run. Exits 77 when they are not there.
The rules part needs the installer alone: Windows Installer's own rules (ICE), as far as they
apply to this package, checked on its tables.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import desktop

HERE = Path(__file__).resolve().parent
TOP = HERE.parent.parent
USER = "spieler"
UPGRADE_CODE = "{43181922-9994-44D0-B93D-8A117A3C7A30}"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
DOWNGRADE = "Eine neuere Version von Wurmbahn ist bereits installiert."
DESCRIPTION = "Ein Schlangenspiel für einen Spieler"
CODE_PAGE = 1252
# The folders in the user's profile that the Windows Installer knows, and those of them that are
# the user's whatever ALLUSERS says.
PER_USER_ONLY = {"AppDataFolder", "FavoritesFolder", "NetHoodFolder", "PersonalFolder",
                 "PrintHoodFolder", "RecentFolder", "SendToFolder", "MyPicturesFolder",
                 "LocalAppDataFolder"}
PROFILE = PER_USER_ONLY | {"ProgramMenuFolder", "StartMenuFolder", "StartupFolder",
                           "DesktopFolder", "TemplateFolder", "AdminToolsFolder"}
HKCU, REGISTRY_KEY_PATH = 1, 0x4
IN_SCRIPT, NO_IMPERSONATE = 0x400, 0x800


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
    """A table's rows, after its three lines of names, types and keys; none for a table that is
    not there. Strings as the database holds them, in its code page."""
    said = subprocess.run(["msiinfo", "export", str(msi), table], capture_output=True,
                          timeout=60)
    if said.returncode != 0:
        return []
    return [line.split("\t") for line in said.stdout.decode("utf-8").splitlines()[3:]]


ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._"


def stream_name(raw):
    """The name of an installer's stream: the tables' names are packed, two letters a
    character, behind a mark of their own."""
    name = ""
    for character in raw:
        code = ord(character)
        if 0x3800 <= code < 0x4800:
            name += ALPHABET[(code - 0x3800) & 0x3F] + ALPHABET[(code - 0x3800) >> 6]
        elif 0x4800 <= code < 0x4840:
            name += ALPHABET[code - 0x4800]
        else:
            name += "!" if code == 0x4840 else character
    return name


def streams(path):
    """The streams of a compound file (the installer's container) by name, as stored."""
    data = path.read_bytes()
    check(data[:8] == bytes.fromhex("d0cf11e0a1b11ae1"), f"{path.name} is no compound file")
    shift, mini_shift = struct.unpack_from("<HH", data, 30)
    size, mini_size = 1 << shift, 1 << mini_shift
    fat_count, directory_start = struct.unpack_from("<II", data, 44)
    cutoff, mini_fat_start, _, difat_start = struct.unpack_from("<4I", data, 56)
    end = 0xFFFFFFFA
    difat = list(struct.unpack_from("<109I", data, 76))
    while difat_start < end:
        more = struct.unpack_from(f"<{size // 4}I", data, (difat_start + 1) * size)
        difat, difat_start = difat + list(more[:-1]), more[-1]
    fat = []
    for sector in difat[:fat_count]:
        fat += struct.unpack_from(f"<{size // 4}I", data, (sector + 1) * size)

    def read(start):
        parts = []
        while start < end:
            parts.append(data[(start + 1) * size:(start + 2) * size])
            start = fat[start]
        return b"".join(parts)

    directory = read(directory_start)
    entries = []
    for at in range(0, len(directory), 128):
        length, kind = struct.unpack_from("<HB", directory, at + 64)
        start, stream_size = struct.unpack_from("<IQ", directory, at + 116)
        name = directory[at:at + max(length - 2, 0)].decode("utf-16-le")
        entries.append((name, kind, start, stream_size & 0xFFFFFFFF))
    ministream = read(entries[0][2])
    raw_mini_fat = read(mini_fat_start) if mini_fat_start < end else b""
    mini_fat = struct.unpack(f"<{len(raw_mini_fat) // 4}I", raw_mini_fat)
    found = {}
    for name, kind, start, stream_size in entries[1:]:
        if kind != 2:
            continue
        if stream_size < cutoff:
            parts = []
            while start < end:
                parts.append(ministream[start * mini_size:(start + 1) * mini_size])
                start = mini_fat[start]
            body = b"".join(parts)
        else:
            body = read(start)
        found[stream_name(name)] = body[:stream_size]
    return found


def summary(stream):
    """The summary's properties: numbers, and strings as their bytes."""
    offset = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, offset + 4)[0]
    found = {}
    for i in range(count):
        key, at = struct.unpack_from("<II", stream, offset + 8 + 8 * i)
        kind = struct.unpack_from("<H", stream, offset + at)[0]
        if kind == 30:  # a string in the code page of property 1, with its length
            length = struct.unpack_from("<I", stream, offset + at + 4)[0]
            found[key] = stream[offset + at + 8:offset + at + 8 + length].rstrip(b"\0")
        elif kind == 2:
            found[key] = struct.unpack_from("<h", stream, offset + at + 4)[0]
        elif kind == 3:
            found[key] = struct.unpack_from("<i", stream, offset + at + 4)[0]
    return found


def code_pages(build, _work, _shots):
    """The bytes as Windows reads them: the summary in the code page it names, the database's
    strings in the code page of its string pool, both Windows-1252."""
    found = streams(build.msi)
    properties = summary(found["\x05SummaryInformation"])
    check(properties.get(1) == CODE_PAGE, f"the summary's code page is {properties.get(1)}")
    expected = {2: "Installationsdatenbank", 3: "Wurmbahn", 4: "Wurmbahn Dev",
                5: "Installationspaket, Spiel, Wurmbahn", 6: DESCRIPTION, 7: "x64;1031"}
    for key, text in expected.items():
        check(properties.get(key) == text.encode("cp1252"),
              f"the summary's property {key} is {properties.get(key)!r}, not {text!r} in "
              "Windows-1252")
    pool = struct.unpack_from("<I", found["!_StringPool"])[0] & 0x7FFFFFFF
    check(pool == CODE_PAGE, f"the database's code page is {pool}")
    strings = found["!_StringData"]
    check(DESCRIPTION.encode("cp1252") in strings and DESCRIPTION.encode() not in strings,
          "the database's strings are not in Windows-1252")
    print(f"ok  summary and database in code page {CODE_PAGE}: "
          f"{properties[2].decode('cp1252')!r}, {properties[6].decode('cp1252')!r}")


def tables(build, work, shots):
    code_pages(build, work, shots)
    properties = {row[0]: row[1] for row in rows(build.msi, "Property")}
    expected = {"ProductName": "Wurmbahn", "ProductVersion": build.version,
                "ProductLanguage": "1031", "UpgradeCode": UPGRADE_CODE,
                "ARPPRODUCTICON": "wurmbahn.ico", "ARPCOMMENTS": DESCRIPTION,
                "Manufacturer": "Wurmbahn Dev"}
    for name, value in expected.items():
        check(properties.get(name) == value, f"{name} is {properties.get(name)!r}, not {value!r}")
    # Per user only, and no link that leads nowhere.
    for name in ("ALLUSERS", "MSIINSTALLPERUSER", "ARPHELPLINK", "ARPURLINFOABOUT"):
        check(name not in properties, f"{name} is {properties.get(name)!r}")
    check([row[1] for row in rows(build.msi, "LaunchCondition")] == [DOWNGRADE],
          "no German downgrade message")
    # The entry's folder, set once the folders are known and before the product is registered.
    actions = {row[0]: row for row in rows(build.msi, "CustomAction")}
    sequence = {row[0]: int(row[2]) for row in rows(build.msi, "InstallExecuteSequence")}
    setting = [name for name, row in actions.items()
               if row[2] == "ARPINSTALLLOCATION" and row[3] == "[INSTALLDIR]"]
    check(setting and sequence["CostFinalize"] < sequence.get(setting[0], 0)
          < sequence["RegisterProduct"], f"ARPINSTALLLOCATION is not set in time: {actions}")
    # An upgrade removes the old version before it installs: removed after, under Wine the old
    # one takes the upgrade code's registration of the new one with it.
    check(sequence["InstallValidate"] < sequence["RemoveExistingProducts"]
          < sequence["InstallInitialize"],
          f"RemoveExistingProducts at {sequence['RemoveExistingProducts']}, not before the install")
    # One menu entry, no desktop shortcut, no file association; in the registry only the values
    # that are the components' keys.
    shortcuts = [(row[1], row[2]) for row in rows(build.msi, "Shortcut")]
    check(shortcuts == [("ProgramMenuFolder", "Wurmbahn")], f"the shortcuts: {shortcuts}")
    keys = {row[0] for row in rows(build.msi, "Registry")}
    paths = {row[5] for row in rows(build.msi, "Component")}
    check(keys == paths, f"registry values that key no component: {sorted(keys - paths)}")
    for table in ("Extension", "ProgId", "Verb", "MIME"):
        check(not rows(build.msi, table), f"a file association: {table}")
    # The versions, by which an upgrade replaces a DLL; as Windows shows them, from the files.
    versions = {row[2]: row[4] for row in rows(build.msi, "File")}
    numbers = build.version.split(".")
    check(versions.get("wurmbahn.exe") == ".".join(numbers + ["0"] * (4 - len(numbers))),
          f"wurmbahn.exe has the version {versions.get('wurmbahn.exe')!r}")
    unversioned = [n for n, v in versions.items() if n.startswith("Qt6") and not v]
    check(not unversioned, f"Qt's DLLs without versions: {unversioned}")
    hashed = {row[0] for row in rows(build.msi, "MsiFileHash")}
    check(not hashed & {row[0] for row in rows(build.msi, "File") if row[4]},
          "versioned files have hashes, which only unversioned ones may")
    summary_text = subprocess.run(["msiinfo", "suminfo", str(build.msi)], check=True,
                                  capture_output=True, timeout=60).stdout.decode("cp1252")
    # Per user: no elevation asked for (word count bit 8), compressed (bit 2).
    check("Source: 10 (a)" in summary_text, f"the summary's word count:\n{summary_text}")
    print(f"ok  the tables: per user, German, the entry's properties and folder, the downgrade "
          f"message, one menu entry, {len(keys)} key values, {sum(map(bool, versions.values()))} "
          "versioned files")


def rules(build, _work, _shots):
    """The ICE rules that apply to a per-user package of files, a shortcut and registry values,
    as Windows' validation (Orca, not on Debian) checks them."""
    msi = build.msi
    properties = {row[0]: row[1] for row in rows(msi, "Property")}
    parents = {row[0]: row[1] for row in rows(msi, "Directory")}

    def in_folders(directory, folders):
        while directory:
            if directory in folders:
                return True
            directory = parents.get(directory)
        return False

    components = {row[0]: {"directory": row[2], "attributes": int(row[3]), "key": row[5]}
                  for row in rows(msi, "Component")}
    registry = {row[0]: (int(row[1]), row[5]) for row in rows(msi, "Registry")}
    files = {row[0]: row[1] for row in rows(msi, "File")}
    shortcuts = rows(msi, "Shortcut")
    features = {row[0] for row in rows(msi, "Feature")}
    per_machine_context = "ALLUSERS" in properties

    def hkcu_key(name):
        component = components[name]
        return (component["attributes"] & REGISTRY_KEY_PATH and component["key"] in registry
                and registry[component["key"]][0] == HKCU)

    def per_user_root(root):
        return root == HKCU or (root == -1 and not per_machine_context)

    broken = []
    for name, component in components.items():
        if in_folders(component["directory"], PROFILE) and not hkcu_key(name):
            broken.append(f"ICE38 {name} installs into the profile but its key path "
                          f"{component['key']} is no value under HKCU")
    for row in shortcuts:
        if row[4] not in features and not hkcu_key(row[3]):
            broken.append(f"ICE43 the shortcut {row[0]} is not advertised, but its component "
                          f"{row[3]} has no key path under HKCU")
    for name, component in components.items():
        user = in_folders(component["directory"], PROFILE) and name in files.values()
        machine = name in files.values() and not user
        for root, owner in registry.values():
            if owner == name:
                user, machine = user or per_user_root(root), machine or not per_user_root(root)
        key_root = registry.get(component["key"], (None,))[0]
        key_per_machine = (key_root is not None and not per_user_root(key_root)) or \
            (key_root is None and not in_folders(component["directory"], PROFILE))
        if user and (machine or key_per_machine):
            broken.append(f"ICE57 {name} holds the user's data beside the machine's, or is "
                          "keyed by the machine's")
    removed = {row[3] for row in rows(msi, "RemoveFile") if not row[2] and int(row[4]) & 2}
    for directory in parents:
        if directory not in PROFILE and in_folders(directory, PROFILE) \
                and directory not in removed:
            broken.append(f"ICE64 the folder {directory} in the profile is not removed on "
                          "uninstall (RemoveFile)")
    if per_machine_context:
        for name, component in files.items():
            if in_folders(components[component]["directory"], PER_USER_ONLY):
                broken.append(f"ICE91 {name} goes into a folder of one user, which a per-machine "
                              "install (ALLUSERS) does not give every user")
        for row in shortcuts:
            if in_folders(row[1], PER_USER_ONLY):
                broken.append(f"ICE91 the shortcut {row[0]} goes into a folder of one user")
    for row in rows(msi, "CustomAction"):
        kind = int(row[1])
        if kind & NO_IMPERSONATE and not kind & IN_SCRIPT:
            broken.append(f"ICE68 the custom action {row[0]} (type {kind}) runs without "
                          "impersonation but not deferred")
    for failure in broken:
        print(f"     {failure}")
    check(not broken, f"{len(broken)} ICE errors")
    print(f"ok  ICE38, ICE43, ICE57, ICE64, ICE68, ICE91 on {len(components)} components, "
          f"{len(parents)} folders, {len(shortcuts)} shortcut")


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
        check(not entry.get("HelpLink"), f"the entry has a help link: {entry}")
        location = windows_path(wine, wine.installed) + "\\"
        check(entry.get("InstallLocation", "").replace("\\\\", "\\") == location,
              f"the entry's folder is {entry.get('InstallLocation')!r}, not {location!r}")
        print(f"ok  one entry under Apps: {entry['DisplayName']} {entry['DisplayVersion']} in "
              f"{location}")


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
        installed = files(wine.installed)
        different = [n for n in sorted(installed.keys() | newer_files.keys())
                     if installed.get(n) != newer_files.get(n)]
        check(not different, f"the upgrade left other files than 1.0.1's: {different}")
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


def running(build, work, shots):
    """An uninstall while the game runs: Windows Installer cannot remove the files it holds, and
    Wine's leaves them for good; the command the uninstall leaves behind removes them once the
    game has ended."""
    with desktop.Desktop(shots) as screen, Wine(work / "wine") as wine:
        wine.install(build.msi)
        env = dict(screen.env, WURMBAHN_WINEPREFIX=str(wine.prefix), WINEPATH="",
                   **{name: wine.env[name] for name in ("HOME", "USER", "LOGNAME")})
        env.pop("QT_QPA_PLATFORM")
        # wine-run prepares the folder and waits for its server to end, as a server of its own.
        wine.stop()
        log = open(work / "program.log", "w")
        game = screen.spawn([str(build.wine_run), str(wine.installed / "wurmbahn.exe")], env=env,
                            cwd=wine.installed, stdout=log, stderr=log)
        desktop.poll(lambda: screen.windows("Wurmbahn"), 90, "the window titled Wurmbahn")
        code, log_text = wine.msiexec("/x", build.msi)
        check(code == 0, f"msiexec /x exited with {code}:\n{log_text[-3000:]}")
        check(not wine.entries(), f"uninstall entries are left: {wine.entries()}")
        held = sorted(files(wine.installed)) if wine.installed.exists() else []
        check("wurmbahn.exe" in held, f"the running game's files were removed at once: {held}")
        print(f"ok  uninstalled while the game runs: {len(held)} files it holds are left")
        screen.stop(game)
        desktop.poll(lambda: not wine.installed.exists(), 30,
                     f"{wine.installed} to be removed after the game ended")
        print("ok  once the game has ended, its folder is gone")


PARTS = {"tables": tables, "rules": rules, "install": install, "play": play, "upgrade": upgrade,
         "uninstall": uninstall, "running": running}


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
    except (Failure, desktop.Failure) as failure:
        print(f"FAIL {failure}")
        sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
