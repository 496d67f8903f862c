#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Every test of the build has a time limit that fits it and runs in the build's own home, with
every folder of the XDG base directories in it, so that no test waits for ever or touches the
settings, caches, data or session of whoever runs the suite.

usage: limits_test.py BUILD_FOLDER TEST_HOME
"""

import json
import subprocess
import sys
from pathlib import Path

# Window and unit tests a minute at most; the program, its sounds and its package a few.
LIMITS = {"": 60, "e2e": 300, "sound": 300, "install": 300}
# The folders a test must find in the build's home, the home itself first.
FOLDERS = ["HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
           "XDG_RUNTIME_DIR"]


def outside_the_home(environment, home):
    """The folder variables that the test's environment leaves unset, or sets other than to the
    home or a folder in it; a variable set twice counts by its last value, as CTest sets it."""
    values = dict(entry.split("=", 1) for entry in environment if "=" in entry)
    inside = Path(home).resolve()

    def fits(name):
        if name not in values:
            return False
        folder = Path(values[name]).resolve()
        return folder == inside if name == "HOME" else inside in folder.parents

    return [name for name in FOLDERS if not fits(name)]


def main():
    build, home = sys.argv[1], sys.argv[2]
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             capture_output=True, text=True, check=True)
    tests = json.loads(listing.stdout)["tests"]
    faults = []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = properties.get("LABELS") or [""]
        limit = max(LIMITS.get(label, 60) for label in labels)
        timeout = properties.get("TIMEOUT")
        if timeout is None or not 0 < timeout <= limit:
            faults.append(f"{test['name']}: TIMEOUT {timeout}, wanted at most {limit} s")
        outside = outside_the_home(properties.get("ENVIRONMENT", []), home)
        if outside:
            faults.append(f"{test['name']}: {', '.join(outside)} not in {home}")
    print(f"{len(tests)} tests, {len(faults)} without a fitting limit or the build's home and "
          f"its folders")
    for fault in faults:
        print(fault)
    sys.exit(1 if faults or not tests else 0)


if __name__ == "__main__":
    main()
