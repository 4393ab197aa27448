"""The input files of veltorw.Adapter's flash runs: each read once into a private snapshot, which
the checks and the control then open, and judged before anything reaches the board.

A snapshot holds the bytes as they were read, so what is checked is what is programmed even if the
file changes meanwhile; and its name is plain, so a path of any bytes (str, bytes or a path
object, also one that is not valid text) reaches the control.
"""
from __future__ import annotations

import os
import shutil
import tempfile

from . import _codes, _errors, _veltorw

_NAMES = ("image.srec", "param.cfg", "copy.cfg")
_ROLES = ("srec", "param", "copy")


def _shown(path) -> str:
    """A path as the exceptions name it."""
    return os.fsdecode(os.fspath(path))


class Snapshots:
    """The snapshots of (image, parameter file, copy file), None where a file is not given; removed
    on leaving the ``with`` block."""

    def __init__(self, paths) -> None:
        self._paths = paths
        self._folder = None
        self.names = [None, None, None]
        self.param_bytes = None

    def __enter__(self) -> Snapshots:
        self._folder = tempfile.mkdtemp(prefix="veltorw-input-")  # only its owner may enter
        try:
            for i, path in enumerate(self._paths):
                if path is None or os.fspath(path) in ("", b""):
                    continue
                try:
                    with open(os.fspath(path), "rb") as source:
                        data = source.read()
                except OSError as error:
                    code = _codes.SREC_OPEN if i == 0 else _codes.CONFIG_OPEN
                    raise _errors.FileError(code, f"cannot be read: {error.strerror}", path=_shown(path)) from error
                name = os.path.join(self._folder, _NAMES[i])
                with open(name, "wb") as snapshot:
                    snapshot.write(data)
                self.names[i] = name
                if i == 1:
                    self.param_bytes = data
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc) -> None:
        if self._folder is not None:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None

    def role_of(self, stop_file):
        """The given path of the file a load stopped in ("srec", "param" or "copy")."""
        path = dict(zip(_ROLES, self._paths)).get(stop_file)
        return None if path is None else _shown(path)


def judge(snapshots: Snapshots, method: str, strict: bool) -> None:
    """Raises FileError for an image with no data record, one whose termination record is bad, one
    without a termination record unless `strict` is false (then it is taken), and a parameter file
    with a line that would not be read as written. A file that does not load is left to the
    control, which says why with its code."""
    srec_path = snapshots.role_of("srec")
    if snapshots.param_bytes is not None:
        misread = _veltorw.misread_parameter_line(snapshots.param_bytes)
        if misread is not None:
            line, length, nul = misread
            why = ("holds a NUL character, where the reader would end it" if nul else
                   f"is {length} characters long (with its line feed); lines are read {_veltorw.CONFIG_LINE_CHARS} at a "
                   "time, so its rest "
                   "would be read as lines of their own and every later parameter would move")
            raise _errors.FileError(_codes.BAD_ARGUMENT, f"the line {why}", method=method,
                                    path=snapshots.role_of("param"), line=line)
    facts = _veltorw.image_facts(snapshots.names[0])
    if facts["result"] != _codes.OK:
        return
    if facts["data_records"] == 0:
        raise _errors.FileError(_codes.BAD_ARGUMENT, "holds no data record (S1, S2 or S3): there is no image in it",
                                method=method, path=srec_path)
    if facts["terminated"] and not facts["termination_good"]:
        raise _errors.error_for(method, _codes.SREC_CHECKSUM, path=srec_path, line=facts["termination_line"])
    if not facts["terminated"] and strict:
        raise _errors.FileError(_codes.BAD_ARGUMENT,
                                "no termination record: the file may be cut short (strict=False accepts it)",
                                method=method, path=srec_path)
