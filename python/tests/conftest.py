"""Fixtures of the veltorw module's tests: a control on a fresh emulated board (scale 0, so the
emulator answers at once), the packet trace, and firmware files written on the fly."""
import os
import pathlib

import pytest

os.environ.setdefault("VELTO_EMU_SCALE", "0")

import veltorw  # noqa: E402  (after the scale is set for the driver library)

INSTANT_BOARD = "emu?scale=0"
FLASH_TARGET = 0x17    # the target chip's flash-mode address
NORMAL_TARGET = 0x16   # its normal-mode address
DATA_FLASH_START = 0x4000  # the emulated chip's data flash (device type 0x0202: 2048 bytes)
DATA_FLASH_SIZE = 2048
ERASED_WORD = 0x3FFFFF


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


def _srec_line(kind, address, data, address_bytes):
    body = [len(data) + address_bytes + 1, *address.to_bytes(address_bytes, "big"), *data]
    checksum = ~sum(body) & 0xFF
    return f"S{kind}" + "".join(f"{b:02X}" for b in body) + f"{checksum:02X}"


def write_firmware(path, words, data_flash, data_start=DATA_FLASH_START):
    """An S-record firmware: instruction word w at 0x100000 + 4w (a zero byte, then the 22-bit word
    high byte first) and the data-flash bytes at their addresses. S3 records of 16 bytes."""
    lines = ["S0030000FC"]
    instr = b"".join(bytes([0, (w >> 16) & 0x3F, (w >> 8) & 0xFF, w & 0xFF]) for w in words)
    records = 0
    for offset in range(0, len(instr), 16):
        lines.append(_srec_line(3, 0x100000 + offset, instr[offset:offset + 16], 4))
        records += 1
    for offset in range(0, len(data_flash), 16):
        lines.append(_srec_line(3, data_start + offset, data_flash[offset:offset + 16], 4))
        records += 1
    lines.append(_srec_line(5, records, b"", 2))
    lines.append("S70500000000FA")
    pathlib.Path(path).write_text("\n".join(lines) + "\n")
    return str(path)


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
    """(path, words, data) of a firmware of 16 instruction rows and a full data flash; the
    project's example firmware is used instead when it exists."""
    words = firmware_words(16)
    data = firmware_data()
    return write_firmware(tmp_path / "firmware.srec", words, data), words, data
