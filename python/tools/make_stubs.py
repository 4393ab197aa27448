"""Writes the type stubs (__init__.pyi, py.typed) of an assembled veltorw package, at build time.

    make_stubs.py PACKAGE_DIR

veltorw.Control's methods come from the dispatch table the extension exposes (each parameter's
type, by-reference flag and array form); the pure-Python layer (Adapter, its values, the
exceptions, the functions) from its own signatures and annotations. So the stubs follow the table
and the code without a list of their own.
"""
import enum
import inspect
import pathlib
import sys

HEADER = '''\
# Type stubs of the veltorw package, written by python/tools/make_stubs.py at build time from the
# control's dispatch table and the package's own signatures.
import builtins
import enum
import os
from typing import Any, Callable, NamedTuple, Optional, Sequence, Union, overload

_Progress = Callable[[int, int], None]
_Path = Union[str, os.PathLike[str]]
_Bytes = Union[bytes, bytearray, memoryview, Sequence[int]]
'''

# A parameter's Python types in and out, by declared type (and array form for VARIANT).
SCALAR_TYPES = {"short": "int", "long": "int", "I2COperation": "int", "OneWireType": "int"}
ARRAY_TYPES = {"bytes": ("_Bytes", "bytes"), "words": ("Sequence[int]", "list[int]"),
               "buffer": ("bytearray", "bytes")}
INDENT = "    "
# Dunder methods a script calls through syntax; the stubs show them.
SHOWN_DUNDERS = ("__init__", "__enter__", "__exit__")


def param_types(param):
    """(argument type, returned type) of one dispatch-table parameter."""
    if param["type"] in SCALAR_TYPES:
        return SCALAR_TYPES[param["type"]], "int"
    if param["type"] == "BSTR":
        return ("_Path" if param["file"] else "str"), "str"
    return ARRAY_TYPES[param["array"]]


def docstring(text, indent):
    if not text:
        return []
    lines = text.replace('"""', r'\"\"\"').splitlines()
    body = [f"{indent}{line}" if line else "" for line in lines[1:]]
    if not body:
        return [f'{indent}"""{lines[0]}"""']
    return [f'{indent}"""{lines[0]}', *body, f'{indent}"""']


def result_type_name(entry):
    return f"_{entry['names'][0]}Result"


def control_result_types(entries):
    """One NamedTuple per method with by-reference values, as the method returns them."""
    out = []
    for entry in entries:
        byref = [p for p in entry["params"] if p["byref"]]
        if not byref:
            continue
        out.append(f"class {result_type_name(entry)}(NamedTuple):")
        out.append(f"{INDENT}result: {'int' if entry['returns'] else 'None'}")
        out.extend(f"{INDENT}{p['name']}: {param_types(p)[1]}" for p in byref)
        out.append("")
    return out


def control_method(entry, name, method_doc):
    """The stub of one Control method under `name`: one form, or two overloads when a by-value
    parameter follows a by-reference one (then either all parameters are given, or only the
    by-value ones with the by-reference values as keywords)."""
    params = entry["params"]
    byref = [p for p in params if p["byref"]]
    if byref:
        returned = result_type_name(entry)
    else:
        returned = "int" if entry["returns"] else "None"
    progress = ["progress: Optional[_Progress] = None"] if entry["streamed"] else []

    def typed(p, default):
        kind = param_types(p)[0]
        return f"{p['name']}: Optional[{kind}] = None" if default else (
            f"{p['name']}: Optional[{kind}]" if p["byref"] else f"{p['name']}: {kind}")

    first_byref = next((i for i, p in enumerate(params) if p["byref"]), len(params))
    mixed = any(not p["byref"] for p in params[first_byref:])
    doc = docstring(method_doc(entry), INDENT * 2)
    if not mixed:
        # By-reference parameters (if any) come last: one form with them optional serves both calls.
        args = [typed(p, p["byref"]) for p in params]
        keyword = ["*", *progress] if progress else []
        return [f"{INDENT}def {name}(self{''.join(', ' + a for a in args + keyword)}) -> {returned}:", *doc,
                f"{INDENT * 2}..."]
    byvalue_form = [typed(p, False) for p in params if not p["byref"]] + ["*"] + \
        [typed(p, True) for p in byref] + progress
    full_form = [typed(p, False) for p in params] + (["*", *progress] if progress else [])
    lines = []
    for form in (byvalue_form, full_form):
        lines.append(f"{INDENT}@overload")
        lines.append(f"{INDENT}def {name}(self, {', '.join(form)}) -> {returned}:")
        lines.extend(doc)
        lines.append(f"{INDENT * 2}...")
    return lines


def default_text(value):
    if isinstance(value, bool) or value is None:
        return repr(value)
    if isinstance(value, int):
        return hex(value) if value > 9 else str(value)
    if isinstance(value, str):
        return repr(value)
    return "..."


def annotation_text(annotation):
    if annotation is inspect.Parameter.empty:
        return None
    if isinstance(annotation, str):
        return annotation
    if hasattr(annotation, "__forward_arg__"):  # NamedTuple fields under postponed annotations
        return annotation.__forward_arg__
    return getattr(annotation, "__name__", repr(annotation))


def function_stub(name, function, indent):
    """A def line (with its docstring) from the function's signature and annotations."""
    signature = inspect.signature(function)
    parts = []
    keyword_marked = False
    for param in signature.parameters.values():
        if param.kind is param.KEYWORD_ONLY and not keyword_marked:
            parts.append("*")
            keyword_marked = True
        prefix = {param.VAR_POSITIONAL: "*", param.VAR_KEYWORD: "**"}.get(param.kind, "")
        if param.kind is param.VAR_POSITIONAL:
            keyword_marked = True
        text = prefix + param.name
        annotation = annotation_text(param.annotation)
        if annotation:
            text += f": {annotation}"
        if param.default is not inspect.Parameter.empty:
            text += f" = {default_text(param.default)}" if annotation else f"={default_text(param.default)}"
        parts.append(text)
    returned = annotation_text(signature.return_annotation)
    head = f"{indent}def {name}({', '.join(parts)})" + (f" -> {returned}" if returned else "") + ":"
    own_doc = inspect.cleandoc(function.__doc__) if function.__doc__ else ""
    return [head, *docstring(own_doc, indent + INDENT), f"{indent}{INDENT}..."]


def base_text(base):
    if base.__module__ == "builtins":
        return f"builtins.{base.__name__}"
    return base.__name__


def class_stub(cls, extra_body=(), generated=()):
    """A class from its bases, annotations, properties and public methods; `generated` names the
    methods that `extra_body` gives instead."""
    if issubclass(cls, tuple) and hasattr(cls, "_fields"):
        bases = "NamedTuple"
    else:
        bases = ", ".join(base_text(b) for b in cls.__bases__ if b is not object)
    lines = [f"class {cls.__name__}({bases}):" if bases else f"class {cls.__name__}:"]
    lines.extend(docstring(inspect.getdoc(cls) if cls.__doc__ else "", INDENT))
    annotations = cls.__dict__.get("__annotations__", {})
    lines.extend(f"{INDENT}{name}: {annotation_text(kind)}" for name, kind in annotations.items())
    for name, member in cls.__dict__.items():
        if (name.startswith("_") and name not in SHOWN_DUNDERS) or name in generated:
            continue
        if isinstance(member, property):
            lines.append(f"{INDENT}@property")
            lines.extend(function_stub(name, member.fget, INDENT))
        elif isinstance(member, staticmethod):
            lines.append(f"{INDENT}@staticmethod")
            lines.extend(function_stub(name, member.__func__, INDENT))
        elif inspect.isfunction(member) and name not in ("_make", "_replace", "_asdict"):
            if getattr(member, "__qualname__", "").startswith(cls.__name__ + "."):
                lines.extend(function_stub(name, member, INDENT))
    lines.extend(extra_body)
    if len(lines) == 1:
        lines.append(f"{INDENT}...")
    lines.append("")
    return lines


def enum_stub(cls):
    lines = [f"class {cls.__name__}(enum.IntEnum):"]
    lines.extend(f"{INDENT}{member.name} = {member.value}" for member in cls)
    return lines + [""]


def stubs(veltorw, control_module):
    entries = veltorw.methods()
    out = [HEADER]
    out.append(f"__all__: list[str] = {sorted(veltorw.__all__)!r}")
    out.append("__version__: str")
    out.append("")
    control_methods = []
    for entry in entries:
        for name in entry["names"]:
            control_methods.extend(control_method(entry, name, control_module.method_doc))
    out.extend(control_result_types(entries))
    # Classes in dependency order: bases before subclasses, as the package defines them.
    exported = [getattr(veltorw, name) for name in veltorw.__all__ if name != "__version__"]
    classes = [value for value in exported if isinstance(value, type)]
    classes.sort(key=lambda cls: len(cls.__mro__))
    for cls in classes:
        if issubclass(cls, enum.Enum):
            out.extend(enum_stub(cls))
        elif cls is veltorw.Control:
            table_names = {name for entry in entries for name in entry["names"]}
            out.extend(class_stub(cls, control_methods, table_names))
        else:
            out.extend(class_stub(cls))
    for value in exported:
        if inspect.isfunction(value):
            out.extend(function_stub(value.__name__, value, ""))
            out.append("")
    return "\n".join(out).rstrip() + "\n"


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: make_stubs.py PACKAGE_DIR")
    package = pathlib.Path(argv[1]).resolve()
    sys.path.insert(0, str(package.parent))
    import veltorw
    from veltorw import _control

    if pathlib.Path(veltorw.__file__).resolve().parent != package:
        sys.exit(f"make_stubs.py: imported veltorw from {veltorw.__file__}, not from {package}")
    text = stubs(veltorw, _control)
    compile(text, "__init__.pyi", "exec")  # a stub that does not parse fails the build, not the editor
    (package / "__init__.pyi").write_text(text)
    (package / "py.typed").write_text("")


if __name__ == "__main__":
    main(sys.argv)
