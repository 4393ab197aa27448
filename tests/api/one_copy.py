#!/usr/bin/env python3
"""Checks that each binary holds the control code once, and how it gets it.

A binary over libveltorw (the Python module) must need libveltorw.so.1 and define no data, and no
global function, of the internal velto:: code outside its own namespace: a second copy would carry
its own process-wide state (the connection, the run states, the progress UI), apart from the
library's. Inline functions, which every user of a header gets (weak or local code), are no such
copy.

A self-contained program (veltorw) links the control's static libraries, so it must not need
libveltorw.so.1 beside them (two copies), and it loads none of the shared libraries that only some
of its commands use or that it carries inside: the driver library (loaded at the first board), the
database clients (at the first record) and the C++ runtime (linked in). That is checked in the
binary, and in a run of `image` on an S-record file, which reaches no board (the dynamic loader's
own list of what it loads, LD_DEBUG=files).

Usage: one_copy.py [BINARY=NAMESPACE | --self-contained BINARY SREC]...
       (NAMESPACE: the front end's own, e.g. velto::python::)
"""
import os
import re
import subprocess
import sys
import tempfile

# nm types of a copy: global functions, and data of any binding (initialised, zeroed, read-only).
COPY_TYPES = set("TDBRdbr")
LIBRARY = "libveltorw.so.1"
# A line of LD_DEBUG=files about a library loaded: its name, and what needed or opened it.
LOADED = re.compile(r"file=(\S+) \[\d+\];\s+(?:needed|dynamically loaded) by (\S+)")
SANITIZER_RUNTIME = re.compile(r"lib(?:a|t|ub|l)san\.so")
# What a self-contained program must not load when it starts.
NOT_AT_START = (LIBRARY, "libveltousb.so.1", "libpq.so.5", "libsqlite3.so.0", "libstdc++.so.6", "libm.so.6")


def needed_libraries(binary):
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]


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


def check_over_library(binary, own):
    """Problems of a binary that is to take the control code from libveltorw."""
    problems = []
    if LIBRARY not in needed_libraries(binary):
        problems.append(f"does not link {LIBRARY}")
    copies = copied_symbols(binary, own)
    problems += [f"its own copy of {symbol}" for symbol in copies[:20]]
    if copies:
        problems.append(f"{len(copies)} symbol(s) of the control code linked in beside libveltorw")
    return problems


def loaded_by_image_run(binary, srec):
    """The file names the dynamic loader loads in `BINARY image SREC`, as LD_DEBUG=files reports
    them, less what a sanitizer's runtime (a sanitized build's) brings for itself."""
    with tempfile.TemporaryDirectory(prefix="velto-one-copy-") as work:
        env = dict(os.environ, LD_DEBUG="files", LD_DEBUG_OUTPUT=os.path.join(work, "ld"))
        done = subprocess.run([binary, "image", srec, "--data-out", os.path.join(work, "df.bin")], env=env,
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"{binary} image {srec} failed: {done.stderr.strip()}")
        loaded = set()
        for name in os.listdir(work):
            if name.startswith("ld"):
                with open(os.path.join(work, name)) as log:
                    loaded |= {match.group(1) for match in map(LOADED.search, log)
                               if match and not SANITIZER_RUNTIME.search(match.group(2))}
        return loaded


def check_self_contained(binary, srec):
    """Problems of a program that carries the control code itself."""
    needed = needed_libraries(binary)
    problems = [f"needs {name} at its start" for name in NOT_AT_START if name in needed]
    loaded = loaded_by_image_run(binary, srec)
    problems += [f"loads {name} in a run of image" for name in NOT_AT_START if name in loaded]
    return problems


def parse(arguments):
    """Checks to run: (binary, the front end's namespace, None) or (binary, None, an S-record file)."""
    checks = []
    it = iter(arguments)
    for argument in it:
        if argument == "--self-contained":
            checks.append((next(it), None, next(it)))
        else:
            binary, own = argument.split("=", 1)
            checks.append((binary, own, None))
    return checks


def main():
    failed = False
    for binary, own, srec in parse(sys.argv[1:]):
        problems = check_over_library(binary, own) if own else check_self_contained(binary, srec)
        for problem in problems:
            print(f"{binary}: {problem}")
        failed |= bool(problems)
    if not failed:
        print("one_copy: every binary holds the control code once")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
