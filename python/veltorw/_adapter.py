"""veltorw.Adapter: the Pythonic layer over the exact one (veltorw.Control).

It opens its board on construction and closes it on close() or at the end of a ``with`` block;
its methods take unsigned values with keyword defaults, return values and raise the exceptions
of _errors.py for failures. Every call is one call of the exact layer: the only conversion of its
own is reading the control's signed 16-bit values as unsigned.
"""
from __future__ import annotations

import os
from typing import Callable, NamedTuple, Optional, Sequence, Union

from . import _codes, _control, _errors, _inputs, _veltorw
from ._control import Control

NORMAL_TARGET = 0x16         # the target chip's SMBus address in normal mode
FLASH_TARGET = 0x17          # its address in flash mode
DATA_FLASH_START = 0x4000    # where the data flash starts in the chip's address space
DATA_FLASH_SIZE = 2048       # the data flash of the chip
INSTRUCTION_WORDS = 24576    # the instruction flash: 768 rows of 32 words
ROW = 32                     # a read-back reads whole rows: 32 words, 32 data-flash bytes
GPIO_LINES = 0xFF            # the adapter's eight GPIO lines
SCAN_FIRST = 0x08            # the 7-bit addresses a scan probes by default (i2cdetect's range)
SCAN_LAST = 0x77
SEVEN_BIT_LAST = 0x7F
_WORD_MASK = 0xFFFF
_DEVICE_TYPE_COMMAND = 0x0D  # the chip's device-type read at its flash address
_AREAS = (("first_word", "instruction"), ("first_byte", "data"))

# What the adapter carries of each by-value number, from the dispatch table: for each method name
# its by-value parameters in order, each (name, range or None), and its by-reference ones by name.
def _carried_ranges():
    ranges = {}
    for row in _veltorw.methods():
        params = [(p["name"], p["byref"], p["range"]) for p in row["params"]]
        for name in row["names"]:
            ranges[name] = params
    return ranges


_CARRIED = _carried_ranges()
# The names this layer's methods give the table's parameters, as the errors name them.
_ARGUMENT_NAMES = {"nSmbCmd": "cmd", "nTargetID": "target", "nWordAddr": "offset", "nMask": "mask", "nData": "value",
                   "nOneWireCmd": "reg"}
_ADDR_METHODS = ("I2CReadBlock", "I2CWriteBlock")  # their nTargetID is the argument `addr`
_COUNTS = ("nLen", "nRD_size", "nWR_size", "Len", "nExpectedLen")  # lengths, shown in decimal


def _check_carried(method: str, args, kwargs) -> None:
    """Refuses (ArgumentError) a value the adapter would not carry as given, before anything is sent."""
    params = _CARRIED[method]
    given = list(zip((p for p in params if not p[1]), args))
    given += [(p, kwargs[p[0]]) for p in params if p[0] in kwargs]
    for (name, _, carried), value in given:
        if carried is None or not isinstance(value, int) or isinstance(value, bool):
            continue
        argument = "addr" if name == "nTargetID" and method in _ADDR_METHODS else _ARGUMENT_NAMES.get(name, name)
        _errors.check_range(method, argument, value, carried[0], carried[1], count=name in _COUNTS)


# The types of the arguments, named alike in the stubs.
_Progress = Callable[[int, int], None]
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Bytes = Union[bytes, bytearray, memoryview, Sequence[int]]


class Version(NamedTuple):
    """The adapter's firmware version and revision."""
    version: int
    revision: int


class FlashContents(NamedTuple):
    """The chip's flash as read back: the data flash and the instruction words (22 bits each)."""
    data: bytes
    words: list[int]


class Device(NamedTuple):
    """A device that acknowledged in a scan: its 7-bit address and the address byte the adapter
    sends for it (the 7-bit address shifted up, as the `target` arguments take it)."""
    address_7bit: int
    address_8bit: int


class Identity(NamedTuple):
    """What the chip and the adapter say about themselves: the chip's device type and the
    data-flash geometry it selects, its firmware word (instruction word 16: device code and
    firmware version), and the adapter's name, version and revision."""
    device_type: int
    data_flash_start: int
    data_flash_size: int
    data_flash_reserved: int
    firmware_word: int
    device_code: int
    firmware_version: int
    adapter_name: str
    adapter_version: int
    adapter_revision: int


def _unsigned(value: int) -> int:
    return value & _WORD_MASK


class Adapter:
    """The adapter board `board` ("emu", "emu?scale=0", "emu:state.json", "tcp:HOST:PORT",
    "serial:/dev/ttyUSB0"), open from construction until close().

    The process has one board connection, shared with every veltorw.Control: an Adapter cannot
    open while another board is open (OpenError, "a board is open already"), and its close()
    closes the board for all of them.
    """

    def __init__(self, board: str = "emu") -> None:
        control = Control()
        opened = control.OpenDevice(str(board))
        if opened.result != _codes.OK:
            # The board is not ours (a failed open leaves any open board as it was): drop the
            # instance without closing.
            reason = _veltorw.last_open_failure() or _errors.OpenError.describe(opened.result)
            raise _errors.OpenError(opened.result, reason, method="OpenDevice", values=opened)
        self._ctl: Optional[Control] = control
        self.board = str(board)

    # ---- the exact layer, for what this one does not wrap ----

    @property
    def control(self) -> Control:
        """The exact layer on the same board, for the methods this class does not wrap."""
        return self._open()

    def _open(self) -> Control:
        if self._ctl is None:
            raise ValueError("operation on a closed Adapter")
        return self._ctl

    def _call(self, name: str, *args, progress: Optional[_Progress] = None, where: Optional[dict] = None, **kwargs):
        """Calls the exact layer's method `name`; returns its return value, raises for a non-zero
        result (with `where`: the target and command the error names). Also gives the report of
        an S-record method."""
        _check_carried(name, args, kwargs)
        result, value, report = _control.call_with_report(self._open(), name, *args, progress=progress, **kwargs)
        if result not in (None, _codes.OK):
            raise _errors.error_for(name, result, value, bus_message=_veltorw.take_bus_message() or None,
                                    **(where or {}))
        return value, report

    def close(self) -> None:
        """Closes the board (for every Control of the process too). Raises OpenError when an
        emulated board's state could not be saved. Calling it again does nothing."""
        if self._ctl is None:
            return
        control, self._ctl = self._ctl, None
        if _veltorw.in_forked_child():
            control.close()  # the board is the parent's, which this process was forked from
            return
        closed = control.CloseDevice()
        control.close()
        if closed not in (_codes.OK, _codes.OPEN_NOT_OPEN):
            text = _errors.OpenError.describe(closed)
            reason = _veltorw.last_close_failure()
            raise _errors.OpenError(closed, f"{text}: {reason}" if reason else text, method="CloseDevice", values=closed)

    def __enter__(self) -> Adapter:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<veltorw.Adapter {self.board!r}{'' if self._ctl else ' closed'}>"

    # ---- SMBus ----

    def read_word(self, cmd: int, target: int = NORMAL_TARGET) -> int:
        """The word of SMBus command `cmd` (0..0xFFFF)."""
        value, _ = self._call("ReadSMBusWord", cmd, target, where=dict(target=target, command=cmd))
        return _unsigned(value.nWord)

    def write_word(self, cmd: int, value: int, target: int = NORMAL_TARGET) -> None:
        """Writes the word `value` (0..0xFFFF) with SMBus command `cmd`."""
        self._call("WriteSMBusWord", cmd, value, target, where=dict(target=target, command=cmd))

    def write_command(self, cmd: int, target: int = NORMAL_TARGET) -> None:
        """Sends the SMBus command `cmd` alone."""
        self._call("WriteSMBusCmd", cmd, target, where=dict(target=target, command=cmd))

    def read_block(self, cmd: int, target: int = NORMAL_TARGET) -> bytes:
        """The block of SMBus command `cmd`, as many bytes as the target's answer says."""
        value, _ = self._call("ReadSMBusBlock", cmd, target, where=dict(target=target, command=cmd))
        return bytes(value.DataBlock[:value.nLen])

    def write_block(self, cmd: int, data: _Bytes, target: int = NORMAL_TARGET) -> None:
        """Writes the block `data` with SMBus command `cmd`."""
        self._call("WriteSMBusBlock", cmd, bytes(data), len(data), target, where=dict(target=target, command=cmd))

    # ---- I2C ----

    def i2c_read(self, addr: int, offset: int, n: int) -> bytes:
        """`n` bytes of the I2C device `addr` (an 8-bit address) from `offset`."""
        value, _ = self._call("I2CReadBlock", offset, nExpectedLen=n, nTargetID=addr,
                              where=dict(target=addr, command=offset))
        return bytes(value.DataBlock[:value.nExpectedLen])

    def i2c_write(self, addr: int, offset: int, data: _Bytes) -> None:
        """Writes `data` to the I2C device `addr` (an 8-bit address) from `offset`."""
        self._call("I2CWriteBlock", offset, bytes(data), len(data), addr, where=dict(target=addr, command=offset))

    # ---- single wire ----

    def one_wire_read(self, kind: int, reg: int) -> int:
        """Register `reg` over the single-wire bus `kind` (a veltorw.OneWireType)."""
        value, _ = self._call("ReadOneWire", kind, reg)
        return _unsigned(value.nWord)

    def one_wire_write(self, kind: int, reg: int, value: int) -> None:
        """Writes `value` to register `reg` over the single-wire bus `kind` (a veltorw.OneWireType)."""
        self._call("WriteOneWire", kind, reg, value)

    # ---- the adapter itself ----

    @property
    def gpio(self) -> Gpio:
        """The adapter's eight GPIO lines (bit n is line n)."""
        return Gpio(self)

    def version(self) -> Version:
        """The adapter's firmware version and revision."""
        value, _ = self._call("GetQD5140Version")
        return Version(_unsigned(value.nVersion), _unsigned(value.nRevision))

    def name(self) -> str:
        """The name stored in the adapter."""
        value, _ = self._call("GetQD5140Name")
        return bytes(value.NameDataBlock[:value.nLen]).split(b"\0", 1)[0].decode("latin-1")

    def set_name(self, name: str) -> None:
        """Stores `name` (text of single-byte characters) in the adapter."""
        data = name.encode("latin-1")
        self._call("SetQD5140Name", data, len(data))

    # ---- finding and naming the chip ----

    def scan(self, first: int = SCAN_FIRST, last: int = SCAN_LAST) -> list[Device]:
        """The devices that acknowledge on the target's SMBus among the 7-bit addresses
        `first` .. `last`, as i2cdetect finds them. Each address gets a one-byte read with no
        command byte (ReadI2CBlockNcmdOnSMB): nothing is written to any device."""
        _errors.check_range("scan", "first", first, 0, SEVEN_BIT_LAST)
        _errors.check_range("scan", "last", last, first, SEVEN_BIT_LAST)
        self._open()
        code, found = _veltorw.scan(first, last)
        if code != _codes.OK:
            raise _errors.error_for("ReadI2CBlockNcmdOnSMB", code)
        return [Device(address, address << 1) for address in found]

    def identify(self) -> Identity:
        """What the chip (at its flash address 0x17) and the adapter say about themselves."""
        self._open()
        code, chip = _veltorw.identify()
        if code != _codes.OK:
            raise _errors.error_for("ReadSMBusWord", code, target=FLASH_TARGET, command=_DEVICE_TYPE_COMMAND)
        version = self.version()
        return Identity(**chip, adapter_name=self.name(), adapter_version=version.version,
                        adapter_revision=version.revision)

    # ---- flash ----

    def program(self, path: _Path, param: Optional[_Path] = None, copy: Optional[_Path] = None,
                progress: Optional[_Progress] = None, strict: bool = True) -> None:
        """Programs the S-record image `path` into the target, with the parameter file `param` and
        the copy file `copy` applied when given. `progress(received, total)` follows the run;
        raising veltorw.Cancel in it cancels (CancelledError).

        Each file is read once, and the image is judged before anything is sent: one with no data
        record, a bad termination record, a parameter line that would not be read as written, or
        (unless `strict` is false) no termination record at all raises FileError."""
        if param is None and copy is None:
            self._run("ProgramFromSrec", (path, None, None), 1, progress, strict)
        else:
            self._run("ProgramFromSrecWithCfg", (path, param, copy), 3, progress, strict)

    def compare(self, path: _Path, param: Optional[_Path] = None, copy: Optional[_Path] = None,
                progress: Optional[_Progress] = None, strict: bool = True) -> None:
        """Compares the target with the image `path` (with `param` and `copy` applied); raises
        VerifyError with the first difference when they differ. The files are read and judged as
        program() does."""
        self._run("CompareSrecWithCfg", (path, param, copy), 3, progress, strict)

    def _run(self, name, files, count, progress, strict):
        control = self._open()
        with _inputs.Snapshots(files) as snapshots:
            _inputs.judge(snapshots, name, strict)
            args = [n or "" for n in snapshots.names][:count]
            result, value, report = _control.call_with_report(control, name, *args, progress=progress)
        if result == _codes.OK:
            return
        details = {}
        cls = _errors.error_class(name, result)
        if cls is _errors.VerifyError and report and report["compared"]:
            details["difference"] = _first_difference(report)
        elif cls is _errors.FileError and report and report["stop_file"]:
            details.update(path=snapshots.role_of(report["stop_file"]), line=report["stop_line"])
        raise _errors.error_for(name, result, value, **details)

    def read_flash(self, words: int = INSTRUCTION_WORDS, data_size: int = DATA_FLASH_SIZE,
                   progress: Optional[_Progress] = None) -> FlashContents:
        """Reads back the data flash (`data_size` bytes, 0..2048) and the first `words` instruction
        words (0..24576): exactly as many as asked, any count (the rows that cover them are read)."""
        for what, count, limit in (("words", words, INSTRUCTION_WORDS), ("data_size", data_size, DATA_FLASH_SIZE)):
            if not 0 <= count <= limit:
                raise _errors.ArgumentError(_codes.BAD_ARGUMENT, f"{what} must be 0..{limit}, not {count}",
                                            method="ReadFlash")
        value, _ = self._call("ReadFlash", DATA_FLASH_START, 0, nDataFlashSz=_covering(data_size),
                              nInstrFlashSz=_covering(words), nTargetID=FLASH_TARGET, progress=progress)
        return FlashContents(bytes(value.pDataFlashBlock[:data_size]), list(value.pInstrFlashBlock[:words]))


def _covering(count: int) -> int:
    """`count` rounded up to whole rows: the control reads whole rows and leaves the rest alone."""
    return -(-count // ROW) * ROW


class Gpio:
    """The adapter's GPIO lines, bit n for line n. Lines are inputs until set_outputs makes them
    outputs; a write changes the output latch of the lines in its mask."""

    def __init__(self, adapter: Adapter) -> None:
        self._adapter = adapter

    def read(self, mask: int = GPIO_LINES) -> int:
        """The levels of the lines in `mask`."""
        value, _ = self._adapter._call("GPIORead", mask)
        return _unsigned(value.nData)

    def write(self, value: int, mask: int = GPIO_LINES) -> None:
        """Sets the output latch of the lines in `mask` to the bits of `value`."""
        self._adapter._call("GPIOWrite", mask, value)

    def set_outputs(self, mask: int) -> None:
        """Makes the lines in `mask` outputs and the others inputs."""
        self._adapter._call("GPIOMask", mask)




def _first_difference(report):
    """A comparison's first difference (instruction words first, as the image is laid out), with
    the counts, for VerifyError."""
    counts = {"differing_words": report["differing_words"], "differing_bytes": report["differing_bytes"]}
    for key, area in _AREAS:
        if report[key] is not None:
            return {"area": area, **report[key], **counts}
    return counts
