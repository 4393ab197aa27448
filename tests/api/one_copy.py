#!/usr/bin/env python3
"""Checks that the front ends take the control code from libveltorw and hold no copy of their own:
each binary must need libveltorw.so.1 and define no data, and no global function, of the internal
velto:: code outside its own namespace. A second copy would carry its own process-wide state (the
connection, the run states, the progress UI), apart from the library's. Inline functions, which
every user of a header gets (weak or local code), are no such copy.

Usage: one_copy.py BINARY=NAMESPACE...   (NAMESPACE: the front end's own, e.g. velto::cli::)
"""
import subprocess
import sys

# nm types of a copy: global functions, and data of any binding (initialised, zeroed, read-only).
COPY_TYPES = set("TDBRdbr")


def needs_library(binary):
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    return "[libveltorw.so.1]" in dynamic


def copied_symbols(binary, own):
    listing = subprocess.run(["nm", "--defined-only", "-C", binary], capture_output=True, text=True,
                             check=True).stdout
    copies = []
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3 or parts[1] not in COPY_TYPES:
            continue
        name = parts[2]
        if name.startswith("velto::") and not name.startswith(own):
            copies.append(f"{parts[1]} {name}")
    return copies


def main():
    failed = False
    for argument in sys.argv[1:]:
        binary, own = argument.split("=", 1)
        if not needs_library(binary):
            print(f"{binary}: does not link libveltorw.so.1")
            failed = True
        copies = copied_symbols(binary, own)
        for symbol in copies[:20]:
            print(f"{binary}: its own copy of {symbol}")
        if copies:
            print(f"{binary}: {len(copies)} symbol(s) of the control code linked in beside libveltorw")
            failed = True
    if not failed:
        print("one_copy: every front end takes the control code from libveltorw")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
