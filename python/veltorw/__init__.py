"""Drive the QD5140 adapter board from Python.

``veltorw.Control()`` offers every method of the control's dispatch interface under its own name
(both names where a method has two). Arguments are Python ints, bytes or bytearray for byte arrays,
a list of ints for the instruction-word array and str for file and board names. A method with
by-reference parameters returns a named tuple ``(result, <by-reference values in order>)``; the
others return their result code (or None where the method returns nothing).

Result codes stay integers; ``result_text(code)`` says what one means. ``Control(check=True)``
raises ``ResultError`` for any non-zero result instead.
"""
import collections
import enum
import inspect

try:
    from . import _veltorw
except ImportError as missing:  # e.g. the source folder python/veltorw on sys.path, not a built package
    raise ImportError("veltorw: the extension _veltorw is not next to this file; import the package the "
                      "build assembles (BUILD/python) or one installed with pip (see docs/python.md)") from missing

__all__ = [
    "Control", "ResultError", "Cancel", "I2COperation", "OneWireType", "result_text", "set_trace",
    "methods", "__version__",
]

__version__ = _veltorw.VERSION


def result_text(code):
    """What the result code `code` means, as one line of text."""
    return _veltorw.result_text(int(code))


def set_trace(path):
    """Writes the packet trace ("put"/"got" lines) to the file `path` ("-" for stderr); None or ""
    stops it. Returns False when the file cannot be opened."""
    return _veltorw.set_trace("" if path is None else str(path))


class ResultError(Exception):
    """A method returned a non-zero result code (only in ``Control(check=True)``).

    ``code`` is the result code, ``text`` its meaning, ``method`` the method's name and ``values``
    the whole return value of the call (with the by-reference values), for a caller that wants them.
    """

    def __init__(self, code, text, method=None, values=None):
        super().__init__(code, text)
        self.code = code
        self.text = text
        self.method = method
        self.values = values

    def __str__(self):
        where = f"{self.method}: " if self.method else ""
        return f"{where}result {self.code}: {self.text}"


class Cancel(Exception):
    """Raise from a progress callback to cancel the run quietly: the method then returns the run's
    result (34, cancelled) instead of passing the exception on."""


def _enum_from_table(name):
    members = _veltorw.enumerations()[name]
    return enum.IntEnum(name, members, module=__name__)


I2COperation = _enum_from_table("I2COperation")
OneWireType = _enum_from_table("OneWireType")


def methods():
    """The dispatch table as the module sees it: one entry per method with its DISPID, names,
    parameters (name, type, by reference) and whether it returns a result code."""
    return list(_veltorw.methods())


def _make_method(entry):
    """One Python method for one row of the dispatch table. Every row goes through here."""
    params = entry["params"]
    dispid = entry["dispid"]
    name = entry["names"][0]
    byref = [p["name"] for p in params if p["byref"]]
    byvalue_count = sum(1 for p in params if not p["byref"])
    streamed = entry["streamed"]
    returns = entry["returns"]
    values_type = collections.namedtuple(f"{name}Result", ["result", *byref]) if byref else None

    def bind(args, kwargs):
        # Positional arguments are all parameters in order, or only the by-value ones (the
        # by-reference values then start from their defaults); keywords name any parameter.
        if len(args) > len(params):
            raise TypeError(f"{name}() takes at most {len(params)} arguments ({len(args)} given)")
        values = {}
        if byref and len(args) == byvalue_count and len(args) < len(params):
            order = [p["name"] for p in params if not p["byref"]]
        else:
            order = [p["name"] for p in params]
        for pname, value in zip(order, args):
            values[pname] = value
        for pname, value in kwargs.items():
            if pname not in {p["name"] for p in params}:
                raise TypeError(f"{name}() got an unexpected keyword argument '{pname}'")
            if pname in values:
                raise TypeError(f"{name}() got multiple values for argument '{pname}'")
            values[pname] = value
        missing = [p["name"] for p in params if not p["byref"] and p["name"] not in values]
        if missing:
            raise TypeError(f"{name}() missing required argument(s): {', '.join(missing)}")
        return [values.get(p["name"]) for p in params]

    def method(self, *args, progress=None, **kwargs):
        if progress is not None and not streamed:
            raise TypeError(f"{name}() takes no progress callback")
        if progress is not None and not callable(progress):
            raise TypeError("progress must be callable as progress(received, total)")
        result, outs, callback_error, signal_error = self._control.invoke(dispid, bind(args, kwargs), progress)
        value = values_type(result, *outs) if values_type else result
        # Ctrl-C or an exception in the progress callback cancelled the run; now that it has
        # ended, the exception goes on, carrying the call's return value.
        for error in (signal_error, callback_error):
            if error is not None and not isinstance(error, Cancel):
                error.veltorw_result = result
                error.veltorw_value = value
                raise error
        if self._check and returns and result != 0:
            raise ResultError(result, result_text(result), name, value)
        return value

    signature = [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    for p in params:
        default = None if p["byref"] else inspect.Parameter.empty
        signature.append(inspect.Parameter(p["name"], inspect.Parameter.KEYWORD_ONLY
                                           if p["byref"] else inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                           default=default))
    if streamed:
        signature.append(inspect.Parameter("progress", inspect.Parameter.KEYWORD_ONLY, default=None))
    method.__signature__ = inspect.Signature(_order_signature(signature))
    method.__name__ = name
    method.__qualname__ = f"Control.{name}"
    described = ", ".join(f"{p['name']} {p['type']}{'*' if p['byref'] else ''}" for p in params)
    method.__doc__ = (
        f"DISPID {dispid}: {name}({described or 'no parameters'})"
        + (f" -> ({', '.join(['result', *byref])})" if byref else (" -> result" if returns else ""))
        + (". Accepts progress=callback(received, total); Ctrl-C cancels the run." if streamed else "")
    )
    return method


def _order_signature(parameters):
    # inspect.Signature wants positional parameters before keyword-only ones.
    positional = [p for p in parameters if p.kind is not inspect.Parameter.KEYWORD_ONLY]
    keyword = [p for p in parameters if p.kind is inspect.Parameter.KEYWORD_ONLY]
    return positional + keyword


class Control:
    """One instance of the control. All instances share the one adapter connection of the process.
    ``close()`` (or leaving a ``with`` block) closes that connection for every instance, as
    CloseDevice does; an instance that is merely collected closes it only when it is the last one,
    so dropping one object never takes the board from the others."""

    def __init__(self, check=False):
        self._control = _veltorw.Control()
        self._check = bool(check)

    def close(self):
        """Closes the adapter connection for every instance (whether or not one is open) and ends
        this one: its methods raise ValueError from now on. The others stay usable and may open a
        board again. Calling it again does nothing."""
        self._control.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        return f"<veltorw.Control check={self._check}>"


def _install_methods():
    for entry in _veltorw.methods():
        method = _make_method(entry)
        for alias in entry["names"]:
            setattr(Control, alias, method)


_install_methods()
