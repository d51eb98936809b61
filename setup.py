"""Builds the wheel of the dadaz Python module: CMake builds the package folder (the extension,
which links the library in, and the pure-Python files), and the wheel holds that folder.

Settings (environment):
  DADAZ_CMAKE_BUILD_DIR  an existing CMake build folder to build the package in (default:
                         build-wheel/cmake, configured here in Release without tests)
  DADAZ_WHEEL_WORK       where setuptools keeps its own files (default: build-wheel/setuptools)
  JOBS                   parallel build jobs (default 2)
"""

import os
import pathlib
import re
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
WORK = pathlib.Path(os.environ.get("DADAZ_WHEEL_WORK", ROOT / "build-wheel" / "setuptools"))


def cmake_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(dadaz VERSION ([0-9.]+)", text).group(1)


class BuildWithCMake(build_ext):
    """Builds the package folder with CMake and copies it into the wheel's tree."""

    def run(self):
        build_dir = os.environ.get("DADAZ_CMAKE_BUILD_DIR")
        if build_dir:
            build_dir = pathlib.Path(build_dir)
        else:
            build_dir = ROOT / "build-wheel" / "cmake"
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", "-DDADAZ_BUILD_TESTS=OFF",
                            "-DDADAZ_BUILD_BENCHMARKS=OFF", "-DDADAZ_BUILD_EXAMPLES=OFF",
                            "-DDADAZ_PYTHON=ON"], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "-j", os.environ.get("JOBS", "2"),
                        "--target", "dadaz_python_package"], check=True)
        package = build_dir / "python" / "dadaz"
        target = pathlib.Path(self.build_lib) / "dadaz"
        if target.exists():
            shutil.rmtree(target)
        shutil.copytree(package, target, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))


class BinaryDistribution(Distribution):
    """The wheel holds an extension module: tagged for this interpreter and platform."""

    def has_ext_modules(self):
        return True


WORK.mkdir(parents=True, exist_ok=True)
setup(
    version=cmake_version(),
    packages=[],
    distclass=BinaryDistribution,
    cmdclass={"build_ext": BuildWithCMake},
    options={"build": {"build_base": str(WORK / "build")}, "egg_info": {"egg_base": str(WORK)}},
    zip_safe=False,
)
