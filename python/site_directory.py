"""Prints the directory under an install prefix where this interpreter looks for packages."""
import sys
import site
import sysconfig
from pathlib import Path

prefix = Path(sys.argv[1]).resolve()
# Debian's interpreter searches /usr/lib/python3/dist-packages and /usr/local/lib/python3.X/dist-packages;
# a prefix it does not search gets the standard layout, reached through PYTHONPATH.
for directory in site.getsitepackages():
    if Path(directory).parents[2] == prefix:
        print(directory)
        break
else:
    print(sysconfig.get_path("platlib", "posix_prefix", vars={"base": str(prefix), "platbase": str(prefix)}))
