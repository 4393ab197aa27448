"""Fixtures of the veltorw module's tests: a control on a fresh emulated board (scale 0, so the
emulator answers at once), the packet trace, and firmware files written on the fly."""
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

os.environ.setdefault("VELTO_EMU_SCALE", "0")

import veltorw  # noqa: E402  (after the scale is set for the driver library)

INSTANT_BOARD = "emu?scale=0"
FLASH_TARGET = 0x17    # the target chip's flash-mode address
NORMAL_TARGET = 0x16   # its normal-mode address
DATA_FLASH_START = 0x4000  # the emulated chip's data flash (device type 0x0202: 2048 bytes)
DATA_FLASH_SIZE = 2048
ERASED_WORD = 0x3FFFFF
INSTR_WINDOW = 0x100000  # S-record addresses of the instruction flash


def open_control(board=INSTANT_BOARD, check=False):
    control = veltorw.Control(check=check)
    result = control.OpenDevice(board)
    assert result.result == 0, f"OpenDevice({board!r}) gave {result.result}"
    return control


@pytest.fixture
def ctl():
    control = open_control()
    yield control
    control.close()


@pytest.fixture
def trace(tmp_path):
    """The packet trace of the test, as a function giving the 'put' lines written so far."""
    path = tmp_path / "trace.txt"
    assert veltorw.set_trace(str(path))

    def puts():
        if not path.exists():
            return []
        return [line for line in path.read_text().splitlines() if line.startswith("put")]

    yield puts
    veltorw.set_trace(None)


def _srec_cat(*arguments):
    """Runs srec_cat (package srecord), an S-record tool independent of the control's loader."""
    tool = shutil.which("srec_cat")
    assert tool, "srec_cat (package srecord) is not on PATH: apt-get install srecord"
    subprocess.run([tool, *map(str, arguments)], check=True, capture_output=True)


def write_firmware(path, words, data_flash, data_start=DATA_FLASH_START):
    """An S-record firmware made by srec_cat: instruction word w at 0x100000 + 4w (a zero byte,
    then the 22-bit word high byte first) and the data-flash bytes at their addresses."""
    path = pathlib.Path(path)
    instr = path.with_suffix(".instr.bin")
    data = path.with_suffix(".data.bin")
    instr.write_bytes(b"".join(bytes([0, (w >> 16) & 0x3F, (w >> 8) & 0xFF, w & 0xFF]) for w in words))
    data.write_bytes(bytes(data_flash))
    _srec_cat(instr, "-binary", "-offset", hex(INSTR_WINDOW), data, "-binary", "-offset", hex(data_start),
              "-execution-start-address", "0", "-o", path, "-motorola", "-address-length=4",
              "-output-block-size", "16")
    return str(path)


def read_firmware(path, data_start=DATA_FLASH_START, data_size=DATA_FLASH_SIZE):
    """(instruction words, data-flash bytes) of a plain S-record firmware, read back with srec_cat:
    the words up to the last one the file gives, the data flash with 0xFF where it gives nothing."""
    path = pathlib.Path(path)
    # A private scratch folder: the firmware may live in the source tree (examples/) and tests run in
    # parallel.
    with tempfile.TemporaryDirectory() as scratch:
        out = pathlib.Path(scratch)
        instr, data = out / "instr.bin", out / "data.bin"
        _srec_cat(path, "-crop", hex(INSTR_WINDOW), hex(INSTR_WINDOW + 0x18000), "-offset", hex(-INSTR_WINDOW),
                  "-o", instr, "-binary")
        _srec_cat(path, "-crop", hex(data_start), hex(data_start + data_size), "-fill", "0xFF", hex(data_start),
                  hex(data_start + data_size), "-offset", hex(-data_start), "-o", data, "-binary")
        raw = instr.read_bytes()
        words = [int.from_bytes(raw[i + 1:i + 4], "big") for i in range(0, len(raw) - len(raw) % 4, 4)]
        return words, data.read_bytes()


def firmware_words(rows, device_code=2, version=0x0110):
    """Instruction words of `rows` rows; word 16 carries the device code and version, as the chip's
    identity word does."""
    words = [(i * 2654435761 >> 7) & ERASED_WORD for i in range(rows * 32)]
    if len(words) > 16:
        words[16] = (device_code << 16) | version
    return words


def firmware_data(size=DATA_FLASH_SIZE):
    return bytes((i * 7 + 3) & 0xFF for i in range(size))


@pytest.fixture
def firmware(tmp_path):
    """(path, words, data) of a firmware of 16 instruction rows and a full data flash."""
    words = firmware_words(16)
    data = firmware_data()
    return write_firmware(tmp_path / "firmware.srec", words, data), words, data


@pytest.fixture
def example_firmware(tmp_path):
    """(path, words, data) of the project's example firmware (examples/), or of one made here when
    the checkout has none."""
    examples = pathlib.Path(os.environ.get("VELTO_EXAMPLES_DIR", pathlib.Path(__file__).parents[2] / "examples"))
    found = sorted(examples.glob("*.srec")) if examples.is_dir() else []
    if not found:
        words, data = firmware_words(24), firmware_data()
        return write_firmware(tmp_path / "example.srec", words, data), words, data
    words, data = read_firmware(found[0])
    return str(found[0]), words, data
