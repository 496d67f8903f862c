#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Every test of the build has a time limit that fits it and runs in the build's own home, so
that no test waits for ever or touches the settings of whoever runs the suite.

usage: limits_test.py BUILD_FOLDER TEST_HOME
"""

import json
import subprocess
import sys

# Window and unit tests a minute at most; the program, its sounds and its package a few.
LIMITS = {"": 60, "e2e": 300, "sound": 300, "install": 300}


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
        if f"HOME={home}" not in properties.get("ENVIRONMENT", []):
            faults.append(f"{test['name']}: not run with HOME={home}")
    print(f"{len(tests)} tests, {len(faults)} without a fitting limit or the build's home")
    for fault in faults:
        print(fault)
    sys.exit(1 if faults or not tests else 0)


if __name__ == "__main__":
    main()
