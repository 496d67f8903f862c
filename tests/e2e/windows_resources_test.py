#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The program as Windows shows it: its version information in German, read as Explorer's Details
tab reads it, and the manifest that Windows reads when it starts the program.

usage: windows_resources_test.py WURMBAHN_EXE VERSION
"""

import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
SETTINGS = {
    "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness": "PerMonitorV2",
    "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware": "true",
    "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}activeCodePage": "UTF-8",
}


def resources(exe):
    """(type, name) to language, as wrestool lists them."""
    listed = subprocess.run(["wrestool", "-l", exe], check=True, capture_output=True, text=True,
                            timeout=60).stdout
    return {(m[0], m[1]): int(m[2]) for m in
            re.findall(r"--type=(\d+) --name=(\S+) --language=(\d+)", listed)}


def resource(exe, kind):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", exe], check=True,
                          capture_output=True, timeout=60).stdout


def version_blocks(data, at=0):
    """A VS_VERSIONINFO block and its children: (key, value bytes, text?, children)."""
    length, value_length, text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    size = value_length * 2 if text else value_length
    value = data[value_at:value_at + size]
    children = []
    child = (value_at + size + 3) & ~3
    while child < end:
        block = version_blocks(data, child)
        children.append(block[:4])
        child = (child + block[4] + 3) & ~3
    return key, value, text, children, length


def main():
    exe, version = sys.argv[1], sys.argv[2]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    listed = resources(exe)
    check(listed.get(("16", "1")) == 0x0407, f"the version information's language: {listed}")
    key, fixed, _, children, _ = version_blocks(resource(exe, 16))
    check(key == "VS_VERSION_INFO", f"the version resource is {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    check(signature == 0xFEEF04BD, "no fixed file information")
    numbers = [int(n) for n in version.split(".")] + [0]
    packed = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
    check((file_ms, file_ls) == packed, f"the file version is {file_ms:#x} {file_ls:#x}")
    check((product_ms, product_ls) == packed, f"the product version is {product_ms:#x}")
    blocks = {child[0]: child for child in children}
    tables = {table[0]: table for table in blocks.get("StringFileInfo", ("", b"", 0, []))[3]}
    check(list(tables) == ["040704B0"], f"the string tables are {list(tables)}, not German only")
    strings = {s[0]: s[1].decode("utf-16-le").rstrip("\0")
               for s in tables.get("040704B0", ("", b"", 0, []))[3]}
    expected = {"FileDescription": "Wurmbahn", "ProductName": "Wurmbahn",
                "ProductVersion": version, "FileVersion": version,
                "OriginalFilename": "wurmbahn.exe", "CompanyName": "Wurmbahn Dev",
                "Comments": "Ein Schlangenspiel für einen Spieler"}
    for name, value in expected.items():
        check(strings.get(name) == value, f"{name} is {strings.get(name)!r}, not {value!r}")
    check(re.fullmatch(r"© 20\d\d Wurmbahn Dev", strings.get("LegalCopyright", "")),
          f"LegalCopyright is {strings.get('LegalCopyright')!r}")
    translations = {v[0]: v[1] for v in blocks.get("VarFileInfo", ("", b"", 0, []))[3]}
    check(translations.get("Translation") == struct.pack("<HH", 0x0407, 1200),
          f"the translation is {translations.get('Translation')!r}, not German in UTF-16")

    check(("24", "1") in listed, "no manifest (resource 1 of type 24)")
    manifest = ET.fromstring(resource(exe, 24))
    found = {element.tag: (element.text or "").strip() for element in manifest.iter()}
    for tag, value in SETTINGS.items():
        check(found.get(tag) == value, f"the manifest's {tag} is {found.get(tag)!r}")
    systems = [e.get("Id") for e in manifest.iter(
        "{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
    check(systems == [WINDOWS_10_AND_11], f"the supported systems are {systems}")
    level = manifest.find(".//{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
    check(level is not None and level.get("level") == "asInvoker",
          "the program would ask for administrator rights")
    identity = manifest.find("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
    check(identity is not None and identity.get("version") == f"{version}.0",
          "the manifest's version is not the program's")

    for failure in failures:
        print(f"FAIL {failure}")
    if failures:
        sys.exit(1)
    print(f"ok  {strings['ProductName']} {strings['ProductVersion']}, German, "
          f"{strings['LegalCopyright']}; manifest for Windows 10 and 11, PerMonitorV2, "
          "long paths, UTF-8")


if __name__ == "__main__":
    main()
