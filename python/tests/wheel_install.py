"""The wheel, end to end and offline: builds veltorw-<version>-*.whl from the package the build
assembled, installs it with `pip install --no-index` into a fresh plain venv (no system site
packages) and runs a session with the venv's interpreter, outside the source and build trees.

    wheel_install.py PACKAGE_DIR SOURCE_DIR FIRMWARE VERSION

PACKAGE_DIR is the build's python/veltorw, SOURCE_DIR the project's python/ and FIRMWARE an
S-record image with data-flash records at 0x4000 (examples/firmware.srec). Exits non-zero with
what went wrong.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

DATA_RECORD = "S32500004000"  # the first data-flash record of the example firmware: 0x20 bytes at 0x4000
CHANGED_OFFSET = 5            # the data byte of that record the changed image flips

FIRST_RUN = "import veltorw; a = veltorw.Adapter('emu?scale=0'); print(hex(a.read_word(0x0D)))"

# The session in the venv: program, compare, a VerifyError naming the changed byte, the stubs.
SESSION = """
import pathlib, sys
import veltorw
firmware, changed, address, venv = sys.argv[1:5]
assert pathlib.Path(veltorw.__file__).resolve().is_relative_to(pathlib.Path(venv).resolve()), veltorw.__file__
package = pathlib.Path(veltorw.__file__).parent
assert (package / "__init__.pyi").is_file() and (package / "py.typed").is_file()
with veltorw.Adapter("emu?scale=0") as board:
    board.program(firmware)
    board.compare(firmware)
    try:
        board.compare(changed)
    except veltorw.VerifyError as error:
        assert (error.area, error.address) == ("data", int(address, 16)), (error.area, error.address)
        assert error.image != error.target
        print("VerifyError:", error)
    else:
        sys.exit("the changed image compared equal")
    assert board.read_flash(words=32).data[:4] != b"\\xff\\xff\\xff\\xff"
    # Finding and naming the chip; a NACK that names the target, the command and the other form.
    assert board.scan() == [veltorw.Device(0x0B, 0x16)], board.scan()
    assert (board.identify().device_type, board.identify().data_flash_size) == (0x0202, 2048)
    try:
        board.read_word(0x0D, target=0x0B)
    except veltorw.NackError as error:
        assert (error.target, error.command) == (0x0B, 0x0D) and "8-bit form is 0x16" in error.hint, error
    else:
        sys.exit("no NackError at 0x0b")
    try:
        board.read_word(0x10D)
    except veltorw.ArgumentError as error:
        assert error.argument == "cmd" and "0 .. 0xFF" in str(error), error
    else:
        sys.exit("read_word(0x10D) was sent")
print("session ok")
"""


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(map(str, command))}\n{done.stdout}\n{done.stderr}")
    return done.stdout


def changed_image(firmware, out):
    """The firmware with one data-flash byte flipped (and its record's checksum mended); the
    byte's address."""
    lines = pathlib.Path(firmware).read_text().splitlines()
    index = next(i for i, line in enumerate(lines) if line.startswith(DATA_RECORD))
    raw = bytearray.fromhex(lines[index][2:-2])  # count, address, data
    raw[1 + 4 + CHANGED_OFFSET] ^= 0xFF
    lines[index] = "S3" + raw.hex().upper() + f"{~sum(raw) & 0xFF:02X}"
    out.write_text("\n".join(lines) + "\n")
    return int(DATA_RECORD[4:], 16) + CHANGED_OFFSET


def main(argv):
    package, source, firmware, version = argv[1:5]
    firmware = str(pathlib.Path(firmware).resolve())
    with tempfile.TemporaryDirectory(prefix="veltorw-wheel-") as scratch:
        scratch = pathlib.Path(scratch)
        # A private copy of the packaging files: setuptools writes its build folders beside them.
        src = scratch / "src"
        src.mkdir()
        for name in ("setup.py", "pyproject.toml"):
            shutil.copy2(pathlib.Path(source) / name, src / name)
        shutil.copytree(pathlib.Path(source) / "veltorw", src / "veltorw")
        env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
        env.update(VELTO_PY_PACKAGE=str(pathlib.Path(package).resolve()), PIP_NO_INDEX="1",
                   PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")
        run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index",
             "-w", str(scratch / "dist"), str(src)], env=env, cwd=scratch)
        wheels = list((scratch / "dist").glob(f"veltorw-{version}-*.whl"))
        if len(wheels) != 1:
            sys.exit(f"expected one veltorw-{version}-*.whl, found {os.listdir(scratch / 'dist')}")

        venv = scratch / "venv"
        run([sys.executable, "-m", "venv", str(venv)], env=env)
        python = str(venv / "bin" / "python")
        run([python, "-m", "pip", "install", "--no-index", str(wheels[0])], env=env, cwd=scratch)

        first = run([python, "-c", FIRST_RUN], env=env, cwd=scratch).strip()
        if first != "0x32":
            sys.exit(f"the first run printed {first!r}, not '0x32'")
        changed = scratch / "changed.srec"
        address = changed_image(firmware, changed)
        print(run([python, "-c", SESSION, firmware, str(changed), hex(address), str(venv)], env=env, cwd=scratch))
        print(f"{wheels[0].name}: installed offline into a plain venv; first run printed {first}")


if __name__ == "__main__":
    main(sys.argv)
