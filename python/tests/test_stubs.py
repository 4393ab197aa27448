"""The package's type stubs (written at build time) and its public namespace: the stubs parse,
name every method of both layers and every public name, and dir(veltorw) is the API alone."""
import ast
import pathlib

import pytest

import veltorw

PUBLIC = sorted([
    "Adapter", "AdapterError", "ArgumentError", "Cancel", "CancelledError", "Control", "Device", "FileError",
    "FlashContents", "Identity", "Gpio", "I2COperation", "NackError", "OneWireType", "OpenError", "ResultError",
    "TimeoutError", "VerifyError", "Version", "__version__", "boards", "methods", "open_result_text", "result_text",
    "set_trace",
])
PACKAGE = pathlib.Path(veltorw.__file__).parent


@pytest.fixture(scope="module")
def stub():
    return ast.parse((PACKAGE / "__init__.pyi").read_text())


def defined_names(body):
    names = set()
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets if isinstance(t, ast.Name))
    return names


def stub_class(stub, name):
    found = [node for node in stub.body if isinstance(node, ast.ClassDef) and node.name == name]
    assert len(found) == 1, f"the stubs define class {name} {len(found)} times"
    return found[0]


def public_members(cls):
    return {name for name in vars(cls) if not name.startswith("_")}


def test_dir_shows_the_api_only():
    assert dir(veltorw) == PUBLIC
    assert sorted(veltorw.__all__) == PUBLIC
    assert all(hasattr(veltorw, name) for name in PUBLIC)


def test_the_stubs_name_every_public_name_and_ship_py_typed(stub):
    assert set(PUBLIC) <= defined_names(stub.body)
    assert (PACKAGE / "py.typed").is_file()


def test_the_stubs_name_every_method_of_both_layers(stub):
    control = defined_names(stub_class(stub, "Control").body)
    table = {name for entry in veltorw.methods() for name in entry["names"]}
    assert table <= control
    assert public_members(veltorw.Control) <= control
    assert public_members(veltorw.Adapter) <= defined_names(stub_class(stub, "Adapter").body)
    assert public_members(veltorw.Gpio) <= defined_names(stub_class(stub, "Gpio").body)
    assert {"code", "text", "method", "values"} <= defined_names(stub_class(stub, "ResultError").body)
    assert {"address", "index", "image", "target"} <= defined_names(stub_class(stub, "VerifyError").body)


def test_the_exceptions_keep_their_bases_in_the_stubs(stub):
    for name in PUBLIC:
        cls = getattr(veltorw, name)
        if isinstance(cls, type) and issubclass(cls, Exception):
            bases = [ast.unparse(base) for base in stub_class(stub, name).bases]
            assert bases == [b.__name__ if b.__module__ == "veltorw" else f"builtins.{b.__name__}"
                             for b in cls.__bases__], name


def test_control_stubs_follow_the_parameters_of_the_table(stub):
    control = stub_class(stub, "Control")
    forms = {}
    for node in control.body:
        if isinstance(node, ast.FunctionDef):
            forms.setdefault(node.name, []).append(node)
    for entry in veltorw.methods():
        names = [p["name"] for p in entry["params"]]
        for form in forms[entry["names"][0]]:
            given = [a.arg for a in form.args.args[1:]] + [a.arg for a in form.args.kwonlyargs]
            expected = names + (["progress"] if entry["streamed"] else [])
            assert sorted(given) == sorted(expected), entry["names"][0]
