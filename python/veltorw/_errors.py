"""The exceptions of the veltorw package and the one table that maps a method's result code to one.

Every failure the board or the control reports is a ResultError carrying the code and its text;
the subclasses group the codes a script reacts to differently (no acknowledge, timeout, a verify
difference, a file fault, a refused argument, a cancel, an open or close failure).
"""
from __future__ import annotations

import builtins
from typing import Any, Optional

from . import _codes, _veltorw


class ResultError(Exception):
    """A method's non-zero result code.

    ``code`` is the result code, ``text`` its meaning, ``method`` the control method that gave it
    and ``values`` the whole return value of the call (with the by-reference values), if any.
    ``target`` is the bus address the call went to (the 8-bit address byte), ``command`` its SMBus
    command, register or word address, ``hint`` a likely cause, and ``bus_message`` what the link
    to the adapter said of the failed transfer (a real bus's refusal, a server that serves another
    host); each None where it does not apply.
    """

    code: int
    text: str
    method: Optional[str]
    values: Any
    target: Optional[int]
    command: Optional[int]
    hint: Optional[str]
    bus_message: Optional[str]

    def __init__(self, code: int, text: str, method: Optional[str] = None, values: Any = None, *,
                 target: Optional[int] = None, command: Optional[int] = None, hint: Optional[str] = None,
                 bus_message: Optional[str] = None) -> None:
        super().__init__(code, text)
        self.code = code
        self.text = text
        self.method = method
        self.values = values
        self.target = target
        self.command = command
        self.hint = hint
        self.bus_message = bus_message

    @staticmethod
    def describe(code: int) -> str:
        """The text of result `code` (the exceptions's `text` when it is made from a code)."""
        return _veltorw.result_text(int(code))

    def __str__(self) -> str:
        where = self.method or ""
        if self.command is not None:
            where += f", command 0x{self.command:02x}"
        if self.target is not None:
            where += f" at {both_forms(self.target)}"
        text = f"{where}: result {self.code}: {self.text}" if where else f"result {self.code}: {self.text}"
        return self._with_notes(text)

    def _with_notes(self, text: str) -> str:
        """`text` with the hint and the link's message, where there are any."""
        text = f"{text} ({self.hint})" if self.hint else text
        return f"{text}; {self.bus_message}" if self.bus_message else text


def both_forms(address: int) -> str:
    """An address byte with its 7-bit form: "0x16 (7-bit 0x0b)"."""
    return _veltorw.address_both_forms(int(address))


class AdapterError(ResultError):
    """The adapter answered with an error or failure code."""


class NackError(AdapterError):
    """No device acknowledged the address or command (adapter code 0x93). Its text says so in
    plain words with the address in both forms, and ``hint`` says which other form may be meant."""

    def __init__(self, code: int, text: str, method: Optional[str] = None, values: Any = None, *,
                 target: Optional[int] = None, command: Optional[int] = None, hint: Optional[str] = None,
                 bus_message: Optional[str] = None) -> None:
        if target is not None:
            text = f"no device acknowledged at {both_forms(target)}"
            hint = hint or _veltorw.address_hint(int(code), int(target)) or None
        super().__init__(code, text, method, values, target=target, command=command, hint=hint,
                         bus_message=bus_message)

    def __str__(self) -> str:
        if self.target is None:
            return ResultError.__str__(self)
        where = self.method or ""
        if self.command is not None:
            where += f", command 0x{self.command:02x}"
        text = f"{where}: {self.text} (result {self.code})"
        return self._with_notes(text)


class TimeoutError(ResultError, builtins.TimeoutError):  # noqa: A001 (the package's own, also the builtin's)
    """No valid answer arrived in time, or a flash run's answers stopped. Also a builtin TimeoutError."""

    def __str__(self) -> str:  # OSError's own text would show the code as an errno
        return ResultError.__str__(self)


DIFFERS = "the target differs from the image"


class VerifyError(ResultError):
    """The target differs from the image, or a sum read back after programming differs.

    For a comparison, the first difference: ``area`` ("instruction" or "data"), ``index`` (the
    instruction word index or the data-flash byte offset), ``address`` (its S-record address),
    ``image`` and ``target`` (the two values), and the counts ``differing_words`` and
    ``differing_bytes``; all None where the target was not compared.
    """

    area: Optional[str]
    index: Optional[int]
    address: Optional[int]
    image: Optional[int]
    target: Optional[int]
    differing_words: Optional[int]
    differing_bytes: Optional[int]

    def __init__(self, code: int, text: str, *, method: Optional[str] = None, values: Any = None,
                 difference: Optional[dict] = None, **where) -> None:
        if difference and difference.get("address") is not None:
            text = DIFFERS  # the code's text also names its other meaning, a thread that did not start
        super().__init__(code, text, method=method, values=values, **where)
        difference = difference or {}
        self.area = difference.get("area")
        self.index = difference.get("index")
        self.address = difference.get("address")
        self.image = difference.get("image")
        self.target = difference.get("target")
        self.differing_words = difference.get("differing_words")
        self.differing_bytes = difference.get("differing_bytes")

    def __str__(self) -> str:
        text = ResultError.__str__(self)
        if self.address is None:
            return text
        digits = 6 if self.area == "instruction" else 2
        what = "instruction word" if self.area == "instruction" else "data-flash byte"
        return (f"{text}: first at {what} {self.index} (address 0x{self.address:06X}): image "
                f"0x{self.image:0{digits}X}, target 0x{self.target:0{digits}X}")


class FileError(ResultError):
    """An image, parameter or copy file cannot be opened, read or used. ``path`` is the file the
    load stopped in and ``line`` its line (0 where none applies), when known."""

    path: Optional[str]
    line: int

    def __init__(self, code: int, text: str, *, method: Optional[str] = None, values: Any = None,
                 path: Optional[str] = None, line: int = 0, **where) -> None:
        super().__init__(code, text, method=method, values=values, **where)
        self.path = path
        self.line = line

    def __str__(self) -> str:
        text = ResultError.__str__(self)
        if self.path is None:
            return text
        return f"{self.path}{f':{self.line}' if self.line else ''}: {text}"


class ArgumentError(ResultError, ValueError):
    """The control refused an argument (a length, kind or range), or the Adapter refused a value
    the adapter cannot carry before sending anything (``argument`` names it, ``code`` is then
    BAD_ARGUMENT). Also a ValueError."""

    argument: Optional[str] = None

    def __str__(self) -> str:
        if self.argument is None:
            return ResultError.__str__(self)
        return f"{self.method}: {self.text}"


def check_range(method: str, argument: str, value: int, low: int, high: int, count: bool = False) -> None:
    """Raises ArgumentError ("ReadSMBusWord: cmd 0x10D is outside 0 .. 0xFF (nothing was sent)")
    unless low <= value <= high; a `count` is shown in decimal."""
    if low <= value <= high:
        return
    shown = f"0x{value:X}" if value >= 0 and not count else str(value)
    error = ArgumentError(_codes.BAD_ARGUMENT, f"{argument} {shown} is outside {_bound(low, count)} .. "
                          f"{_bound(high, count)} (nothing was sent)", method=method)
    error.argument = argument
    raise error


def _bound(value: int, count: bool) -> str:
    return str(value) if count or value < 0x10 else f"0x{value:X}"


class CancelledError(ResultError):
    """The run was cancelled (veltorw.Cancel from the progress callback)."""


class OpenError(ResultError):
    """OpenDevice or CloseDevice failed; ``code`` is the driver's open or close result, numbered
    apart from the methods' codes, and ``text`` says why (in the system's words where it has them)."""

    @staticmethod
    def describe(code: int) -> str:
        """The text of the open or close result `code`."""
        return _veltorw.open_result_text(int(code))


class Cancel(Exception):
    """Raise from a progress callback to cancel the run quietly: the method then returns the run's
    result (34, cancelled) instead of passing the exception on."""


# Which exception a method's result code raises: the first row whose codes hold the code and whose
# methods (None: every method) hold the method. Codes None: every non-zero code.
_ERROR_TABLE = (
    (OpenError, None, ("OpenDevice", "CloseDevice")),
    (VerifyError, (_codes.COMPARE_MISMATCH,), ("CompareSrecWithCfg",)),
    (ArgumentError, (_codes.ARRAY_SHORTER_THAN_WRITE,), ("WriteReadI2CBlockOnSMB", "WriteReadI2CBusBlock")),
    (VerifyError, (_codes.DATA_FLASH_SUM, _codes.ROW_SUM), None),
    (NackError, (_codes.ADAPTER_NO_ACK,), None),
    (TimeoutError, (_codes.NO_ANSWER,), None),
    (CancelledError, (_codes.CANCELLED,), None),
    (ArgumentError, (_codes.BAD_ARGUMENT, _codes.TOO_LONG, _codes.BAD_DELAY), None),
    (FileError, _codes.FILE_CODES, None),
    (AdapterError, (_codes.ADAPTER_CODE_91, _codes.ADAPTER_CODE_95, _codes.ADAPTER_OTHER_ERROR,
                    _codes.ADAPTER_CODE_92, *_codes.ADAPTER_FAILURES), None),
)


def error_class(method, code):
    """The exception class for result `code` of the control method `method` (its type-library name)."""
    for cls, codes, methods in _ERROR_TABLE:
        if (codes is None or code in codes) and (methods is None or method in methods):
            return cls
    return ResultError


def error_for(method, code, values=None, **details):
    """The exception for result `code` of `method`, with its text; `details` go to the class
    (the target and command, a VerifyError's difference, a FileError's path and line)."""
    cls = error_class(method, code)
    if "target" in details and "hint" not in details and cls is not NackError:
        details["hint"] = _veltorw.address_hint(int(code), int(details["target"])) or None
    return cls(code, _veltorw.result_text(int(code), method) if cls.describe is ResultError.describe
               else cls.describe(code), method=method, values=values, **details)
