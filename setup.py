"""Builds the Python package for pip and python3 -m build: CMake makes the compiled core and the version
module, which join the pure-Python sources, the type stubs and py.typed in the wheel."""

import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version CMakeLists.txt's project() gives, the one place it is written."""
    found = re.search(r"project\(Brellis\s+VERSION\s+([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(Brellis VERSION ...) line")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds only the package's target, for the interpreter running the build, without tests or benchmarks."""

    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator, "-DCMAKE_BUILD_TYPE=Release",
                        "-DBRELLIS_BUILD_TESTS=OFF", "-DBRELLIS_BUILD_BENCH=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "brellis_python"], check=True)
        built = build_dir / "python" / "brellis"
        destination = Path(self.get_ext_fullpath(ext.name)).parent
        destination.mkdir(parents=True, exist_ok=True)
        for generated in [*built.glob("_core*.so"), built / "_version.py"]:
            shutil.copy2(generated, destination / generated.name)


setup(
    version=project_version(),
    packages=["brellis"],
    package_dir={"brellis": "python/brellis"},
    package_data={"brellis": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("brellis._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
