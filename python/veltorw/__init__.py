"""Drive the QD5140 adapter board from Python.

Two layers over one board connection:

- ``veltorw.Adapter(board="emu")``: opens on construction, snake_case methods with keyword
  defaults, unsigned values, results as values and failures as exceptions (``ResultError`` and
  its subclasses).
- ``veltorw.Control()``: the control's own shape, every method of its dispatch interface under
  its own name (both names where a method has two), result codes and named tuples, for scripts
  ported from COM hosts. ``Control(check=True)`` raises instead of returning non-zero codes.

``result_text(code)`` says what a method's result code means, ``open_result_text(code)`` what an
OpenDevice or CloseDevice result means (they are numbered apart).
"""
# Annotations stay text (names from typing, as the stubs import them), so nothing leaks into the
# package's namespace for them.
from __future__ import annotations

import enum as _enum

try:
    from . import _veltorw
except ImportError as _missing:  # e.g. the source folder python/veltorw on sys.path, not a built package
    raise ImportError("veltorw: the extension _veltorw is not next to this file; import the package the "
                      "build assembles (BUILD/python) or one installed with pip (see docs/python.md)") from _missing

from ._adapter import Adapter, Device, FlashContents, Gpio, Identity, Version
from ._control import Control
from ._errors import (AdapterError, ArgumentError, Cancel, CancelledError, FileError, NackError, OpenError,
                      ResultError, TimeoutError, VerifyError)

__all__ = [
    "Adapter", "Control", "Gpio", "Version", "FlashContents", "Device", "Identity",
    "ResultError", "AdapterError", "NackError", "TimeoutError", "VerifyError", "FileError", "ArgumentError",
    "CancelledError", "OpenError", "Cancel",
    "I2COperation", "OneWireType", "result_text", "open_result_text", "set_trace", "boards", "methods", "__version__",
]

__version__ = _veltorw.VERSION


def result_text(code: int, method: Optional[str] = None) -> str:
    """What the method result code `code` means, as one line of text; given the control method
    that returned it, only the meaning that method gives (11 from CompareSrecWithCfg: the target
    differs from the image)."""
    return _veltorw.result_text(int(code), method)


def open_result_text(code: int) -> str:
    """What the OpenDevice or CloseDevice result `code` means, as one line of text."""
    return _veltorw.open_result_text(int(code))


def boards(free: bool = False) -> list[tuple[str, str]]:
    """The boards the driver lists (those not held now with free=True), each as (name, product):
    the product string of a USB adapter ("VeltoRW QD5140 USB adapter"), "" for the others."""
    return [tuple(board) for board in _veltorw.boards(bool(free))]


def set_trace(path: Union[str, "os.PathLike[str]", None]) -> bool:
    """Writes the packet trace ("put"/"got" lines) to the file `path` ("-" for stderr); None or ""
    stops it. Returns False when the file cannot be opened."""
    return _veltorw.set_trace("" if path is None else str(path))


def methods() -> list[dict[str, Any]]:
    """The dispatch table as the module sees it: one entry per method with its DISPID, names,
    parameters (name, type, by reference, array form, file name) and whether it returns a result
    code, streams (progress, Cancel), compares or loads an S-record image."""
    return list(_veltorw.methods())


def _enum_from_table(name):
    return _enum.IntEnum(name, _veltorw.enumerations()[name], module=__name__)


I2COperation = _enum_from_table("I2COperation")
OneWireType = _enum_from_table("OneWireType")


def _present_as_package():
    # Tracebacks and help() name the classes as veltorw.X, where scripts find them.
    for name in __all__:
        value = globals()[name]
        if isinstance(value, type) and not issubclass(value, _enum.Enum):
            value.__module__ = __name__


_present_as_package()


def __dir__():
    # The API only: the submodules and helpers behind it stay out of sight.
    return sorted(__all__)
