#!/usr/bin/env bash
# Installs what building and testing Brellis needs, from Debian's packages, when it is missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev llvm clang-format-14 clang-tidy-14 libgtest-dev googletest libbenchmark-dev python3 binutils pkg-config dpkg-dev
  python3-dev python3-pybind11 pybind11-dev python3-numpy python3-scipy python3-pytest libmetis-dev
  python3-venv python3-pip python3-setuptools python3-wheel python3-build python3-distributed)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
