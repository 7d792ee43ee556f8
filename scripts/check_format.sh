#!/usr/bin/env bash
# Checks that the C and C++ sources are laid out as .clang-format says; fails listing the files that
# differ. --fix rewrites them in place instead; --count prints how many files and lines would change.
# Only the files git tracks and that exist are read, and the check is skipped (with a message, status 0)
# where clang-format 14, for which the configuration is tuned, is not installed: another version lays
# some lines out otherwise and would report differences that are none.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=check
case "${1:-}" in
  "") ;;
  --fix) mode=fix ;;
  --count) mode=count ;;
  *) echo "usage: scripts/check_format.sh [--fix | --count]" >&2; exit 2 ;;
esac

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q "version 14\."; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check_format: skipped, clang-format 14 is not installed (Debian: apt-get install clang-format-14)"
  exit 0
fi

sources=()
while IFS= read -r -d '' path; do
  [ -f "$path" ] && sources+=("$path")
done < <(git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp' '*.inc')

if [ "$mode" = fix ]; then
  "$formatter" -i --style=file "${sources[@]}"
  echo "check_format: formatted ${#sources[@]} files"
  exit 0
fi

differing=()
changed_lines=0
for path in "${sources[@]}"; do
  lines=$("$formatter" --style=file "$path" | diff "$path" - | grep -c '^<' || true)
  if [ "$lines" -gt 0 ]; then
    differing+=("$path")
    changed_lines=$((changed_lines + lines))
  fi
done
if [ "$mode" = count ]; then
  echo "check_format: ${#differing[@]} of ${#sources[@]} files, $changed_lines lines would change"
  exit 0
fi
if [ ${#differing[@]} -gt 0 ]; then
  echo "check_format: ${#differing[@]} files are not laid out as .clang-format says (scripts/check_format.sh --fix):" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
echo "check_format: ${#sources[@]} files as .clang-format says"
