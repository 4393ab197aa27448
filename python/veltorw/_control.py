"""veltorw.Control: the control's own shape, one Python method per row of the dispatch table.

Arguments are Python ints, bytes or bytearray for byte arrays, a list of ints for the
instruction-word array and str (or a path) for file and board names. A method with by-reference
parameters returns a named tuple ``(result, <by-reference values in order>)``; the others return
their result code (or None where the method returns nothing). Result codes stay integers unless the
control is made with ``check=True``.
"""
from __future__ import annotations

import collections
import inspect

from . import _errors, _veltorw

# Every method by each of its names: a call that also gives the method's report (see call_with_report).
_REPORTING = {}


def _bind(name, params, args, kwargs):
    """The values of one call in parameter order. Positional arguments are all parameters in order,
    or only the by-value ones (the by-reference values then start from their defaults); keywords
    name any parameter."""
    if len(args) > len(params):
        raise TypeError(f"{name}() takes at most {len(params)} arguments ({len(args)} given)")
    byvalue = [p["name"] for p in params if not p["byref"]]
    has_byref = len(byvalue) < len(params)
    order = byvalue if has_byref and len(args) == len(byvalue) else [p["name"] for p in params]
    values = dict(zip(order, args))
    names = {p["name"] for p in params}
    for pname, value in kwargs.items():
        if pname not in names:
            raise TypeError(f"{name}() got an unexpected keyword argument '{pname}'")
        if pname in values:
            raise TypeError(f"{name}() got multiple values for argument '{pname}'")
        values[pname] = value
    missing = [p for p in byvalue if p not in values]
    if missing:
        raise TypeError(f"{name}() missing required argument(s): {', '.join(missing)}")
    return [values.get(p["name"]) for p in params]


def _make_method(entry):
    """One Python method for one row of the dispatch table. Every row goes through here."""
    params = entry["params"]
    dispid = entry["dispid"]
    name = entry["names"][0]
    byref = [p["name"] for p in params if p["byref"]]
    streamed = entry["streamed"]
    returns = entry["returns"]
    values_type = collections.namedtuple(f"{name}Result", ["result", *byref]) if byref else None

    def reporting(self, *args, progress=None, **kwargs):
        if progress is not None and not streamed:
            raise TypeError(f"{name}() takes no progress callback")
        if progress is not None and not callable(progress):
            raise TypeError("progress must be callable as progress(received, total)")
        result, outs, callback_error, signal_error, report = self._control.invoke(
            dispid, _bind(name, params, args, kwargs), progress)
        value = values_type(result, *outs) if values_type else result
        # Ctrl-C or an exception in the progress callback cancelled the run; now that it has
        # ended, the exception goes on, carrying the call's return value.
        for error in (signal_error, callback_error):
            if error is not None and not isinstance(error, _errors.Cancel):
                error.veltorw_result = result
                error.veltorw_value = value
                raise error
        return result, value, report

    def method(self, *args, progress=None, **kwargs):
        result, value, _ = reporting(self, *args, progress=progress, **kwargs)
        if self._check and returns and result != 0:
            raise _errors.error_for(name, result, value)
        return value

    signature = [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    for p in params:
        kind = inspect.Parameter.KEYWORD_ONLY if p["byref"] else inspect.Parameter.POSITIONAL_OR_KEYWORD
        signature.append(inspect.Parameter(p["name"], kind, default=None if p["byref"] else inspect.Parameter.empty))
    if streamed:
        signature.append(inspect.Parameter("progress", inspect.Parameter.KEYWORD_ONLY, default=None))
    method.__signature__ = inspect.Signature(_order_signature(signature))
    method.__name__ = name
    method.__qualname__ = f"Control.{name}"
    method.__doc__ = method_doc(entry)
    for alias in entry["names"]:
        _REPORTING[alias] = reporting
    return method


def method_doc(entry):
    """The docstring of a method: its DISPID, parameters and return value."""
    params = entry["params"]
    byref = [p["name"] for p in params if p["byref"]]
    described = ", ".join(f"{p['name']} {p['type']}{'*' if p['byref'] else ''}" for p in params)
    returned = f" -> ({', '.join(['result', *byref])})" if byref else (" -> result" if entry["returns"] else "")
    streamed = ". Accepts progress=callback(received, total); Ctrl-C cancels the run." if entry["streamed"] else ""
    return f"DISPID {entry['dispid']}: {entry['names'][0]}({described or 'no parameters'}){returned}{streamed}"


def _order_signature(parameters):
    # inspect.Signature wants positional parameters before keyword-only ones.
    positional = [p for p in parameters if p.kind is not inspect.Parameter.KEYWORD_ONLY]
    keyword = [p for p in parameters if p.kind is inspect.Parameter.KEYWORD_ONLY]
    return positional + keyword


def call_with_report(control, name, *args, progress=None, **kwargs):
    """Calls the method `name` of `control` as the method would, without check mode, and returns
    (result, return value, report): the report of an S-record method (where its load stopped, what
    a comparison found) or None."""
    return _REPORTING[name](control, *args, progress=progress, **kwargs)


class Control:
    """One instance of the control. All instances share the one adapter connection of the process.
    ``close()`` (or leaving a ``with`` block) closes that connection for every instance, as
    CloseDevice does; an instance that is merely collected closes it only when it is the last one,
    so dropping one object never takes the board from the others.

    ``check=True`` raises a ResultError (the subclass the result groups under) for any non-zero
    result instead of returning it."""

    def __init__(self, check: bool = False) -> None:
        self._control = _veltorw.Control()
        self._check = bool(check)

    def close(self) -> None:
        """Closes the adapter connection for every instance (whether or not one is open) and ends
        this one: its methods raise ValueError from now on. The others stay usable and may open a
        board again. Calling it again does nothing."""
        self._control.close()

    def __enter__(self) -> Control:
        return self

    def __exit__(self, *exc) -> bool:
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
