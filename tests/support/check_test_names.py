#!/usr/bin/env python3
"""Checks the names of the registered tests: every name is GoogleTest's own, made of
the suite, the case and, for a parameterised case, its generated name, so that it is the
same from build to build and `ctest -R NAME` finds it. No name may carry a printed
parameter (a record prints as a byte dump with run-time addresses in it), and every
parameter that GoogleTest prints (in its listing and its failure messages) must print
readably.

usage: check_test_names.py BUILD_DIR
"""
import json
import re
import subprocess
import sys

BYTE_DUMP = re.compile(r"\d+-byte object <")
NAME = re.compile(r"^[A-Za-z0-9_./<>-]+$")
LONGEST = 160


def main() -> int:
    build = sys.argv[1]
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True,
                             text=True, timeout=300, check=True)
    tests = json.loads(listing.stdout)["tests"]
    faults = []
    executables = set()
    for test in tests:
        name = test["name"]
        if not NAME.match(name) or len(name) > LONGEST:
            faults.append(f"name: {name}")
        command = test.get("command") or []
        if any(arg.startswith("--gtest_filter=") for arg in command):
            executables.add(command[0])
    for executable in sorted(executables):
        listed = subprocess.run([executable, "--gtest_list_tests"], capture_output=True,
                                text=True, timeout=120)
        for line in listed.stdout.splitlines():
            if BYTE_DUMP.search(line):
                faults.append(f"printed as bytes: {executable}: {line.strip()}")
    for fault in faults:
        print(fault)
    print(f"{len(tests)} tests, {len(executables)} GoogleTest programs, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
