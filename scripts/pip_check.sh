#!/usr/bin/env bash
# The pip route, as a user takes it offline: into a new virtual environment over the system's NumPy and
# SciPy, pip installs the package from this source tree (and a wheel built with python3 -m build into a
# second one); each imports it, runs the package's tests and shows it in pip list; pip then removes it.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# check_environment VENV: the installed package (not the source tree's) passes the package's tests.
check_environment() {
  local python="$1/bin/python"
  "$python" - "$1" <<'PY'
import importlib.metadata, sys
from pathlib import Path
import brellis
assert Path(brellis.__file__).resolve().is_relative_to(Path(sys.argv[1]).resolve()), brellis.__file__
assert importlib.metadata.version("brellis") == brellis.__version__
PY
  "$1/bin/pip" list --format=freeze 2>/dev/null | grep "^brellis==" >/dev/null
  (cd python/tests && "$python" -m pytest -q -p no:cacheprovider --ignore=allocation)
}

/usr/bin/python3 -m venv --system-site-packages "$scratch/source"
start=$(date +%s)
"$scratch/source/bin/pip" install --no-build-isolation --no-index --quiet .
echo "pip: installed from the source tree in $(( $(date +%s) - start )) s"
check_environment "$scratch/source"
"$scratch/source/bin/pip" uninstall --yes --quiet brellis
if "$scratch/source/bin/python" -c "import brellis" 2>/dev/null; then
  echo "pip: brellis still imports after pip uninstall" >&2
  exit 1
fi

/usr/bin/python3 -m build --wheel --no-isolation --outdir "$scratch/dist" . >/dev/null
/usr/bin/python3 -m venv --system-site-packages "$scratch/wheel"
"$scratch/wheel/bin/pip" install --no-index --quiet "$scratch"/dist/brellis-*.whl
check_environment "$scratch/wheel"
echo "pip: the source tree and the wheel install, pass the package's tests and uninstall"
