"""Writes the dist-info directory that lets pip and importlib.metadata see a package installed by CMake or
the .deb, from pyproject.toml's metadata. Usage: dist_info.py PYPROJECT VERSION OUTPUT_PARENT"""

import sys
import tomllib
from pathlib import Path

pyproject, version, parent = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
project = tomllib.loads(pyproject.read_text())["project"]
lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
         f"Summary: {project['description']}", f"Requires-Python: {project['requires-python']}"]
lines += [f"Requires-Dist: {dependency}" for dependency in project["dependencies"]]
lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]

directory = parent / f"{project['name']}-{version}.dist-info"
directory.mkdir(parents=True, exist_ok=True)
(directory / "METADATA").write_text("\n".join(lines) + "\n")
# No RECORD: pip lists the package but leaves its removal to the tool that installed it, which it names.
(directory / "INSTALLER").write_text("cmake\n")
(directory / "top_level.txt").write_text("brellis\n")
print(directory)
