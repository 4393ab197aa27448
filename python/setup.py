"""Builds the veltorw extension with the project's own CMake build and packages what it assembles.

The CMake project is the repository one level up; its python/ folder assembles the package (the
extension, the pure-Python part and the driver library it needs) in one directory, which is copied
into the wheel as it is. Needs cmake and a C++20 compiler, nothing from the network.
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


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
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
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "veltorw_python"], check=True)

        assembled = build_dir / "python" / "veltorw"
        if not (assembled / "__init__.py").exists():
            sys.exit("veltorw: the CMake build did not assemble the module (see its python: messages)")
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        target.mkdir(parents=True, exist_ok=True)
        for item in assembled.iterdir():
            if item.is_file():
                shutil.copy2(item, target / item.name)


setup(
    ext_modules=[CMakeExtension("veltorw._veltorw")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
