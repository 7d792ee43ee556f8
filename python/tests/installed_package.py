"""Checks an installed tree: the system interpreter, given the site directory for its prefix, imports
the installed package (not the build tree's) and solves with it, and pip lists it by its dist-info.
Usage: installed_package.py PREFIX"""

import os
import subprocess
import sys
from pathlib import Path

prefix = Path(sys.argv[1]).resolve()
site_directory = Path(__file__).resolve().parents[1] / "site_directory.py"
site = subprocess.run([sys.executable, str(site_directory), str(prefix)], check=True, capture_output=True,
                      text=True).stdout.strip()
probe = ("import brellis, numpy as np, scipy.sparse as sp; print(brellis.__file__); "
         "print(brellis.lsolve(sp.csc_matrix([[2.0, 0.0], [1.0, 1.0]]), np.array([2.0, 3.0])).tolist())")
environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
environment["PYTHONPATH"] = site
found, solution = subprocess.run([sys.executable, "-c", probe], check=True, capture_output=True, text=True,
                                 env=environment, cwd="/").stdout.split("\n")[:2]
assert Path(found).resolve().is_relative_to(prefix), f"imported {found}, not the package under {prefix}"
assert solution == "[1.0, 2.0]", solution
listed = subprocess.run([sys.executable, "-m", "pip", "list", "--format=freeze"], check=True, capture_output=True,
                        text=True, env=environment, cwd="/").stdout.split()
version = subprocess.run([sys.executable, "-c", "import brellis; print(brellis.__version__)"], check=True,
                         capture_output=True, text=True, env=environment, cwd="/").stdout.strip()
assert f"brellis=={version}" in listed, f"pip list does not show brellis {version}"
print(f"installed package at {Path(found).parent} imports and solves")
