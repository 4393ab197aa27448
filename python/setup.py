"""Builds the veltorw wheel from the package the project's CMake build assembles.

The CMake project is the repository one level up; its python/ folder assembles the package in one
directory: the extension, the pure-Python part, the type stubs and every shared library the
extension needs (found there through its $ORIGIN run path). That directory goes into the wheel as
it is, whatever libraries it holds. Needs cmake and a C++20 compiler, nothing from the network.

VELTO_PY_PACKAGE=BUILD/python/veltorw takes a package a build has assembled already (the project's
own build tree) instead of building one; VELTO_BUILD_TYPE=Debug builds a debug module.
"""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
PROJECT_ROOT = HERE.parent
# The targets that assemble the whole package (the extension and its stubs).
PACKAGE_TARGETS = ["veltorw_python", "veltorw_python_package"]


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


def built_package(build_temp):
    """The folder of an assembled package: the one named by VELTO_PY_PACKAGE, or one built here."""
    prebuilt = os.environ.get("VELTO_PY_PACKAGE")
    if prebuilt:
        return pathlib.Path(prebuilt).resolve()
    build_dir = pathlib.Path(build_temp).resolve() / "cmake"
    build_dir.mkdir(parents=True, exist_ok=True)
    configure = [
        "cmake", "-S", str(PROJECT_ROOT), "-B", str(build_dir),
        "-DCMAKE_BUILD_TYPE=" + os.environ.get("VELTO_BUILD_TYPE", "Release"),
        "-DVELTO_BUILD_TESTS=OFF",
        "-DPython3_EXECUTABLE=" + sys.executable,
    ]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", *PACKAGE_TARGETS], check=True)
    return build_dir / "python" / "veltorw"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        assembled = built_package(self.build_temp)
        if not any(assembled.glob("_veltorw*")) or not (assembled / "__init__.pyi").exists():
            sys.exit(f"veltorw: {assembled} holds no assembled package (the extension and its stubs; "
                     "see the CMake build's python: messages)")
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        target.mkdir(parents=True, exist_ok=True)
        # Every file as assembled: the extension, the Python part, the stubs and the libraries.
        for item in assembled.iterdir():
            if item.is_file() and item.suffix not in (".pyc",):
                shutil.copy2(item, target / item.name)


setup(
    ext_modules=[CMakeExtension("veltorw._veltorw")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
