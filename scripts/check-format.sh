#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says. Lists
# the files that are not and exits 1; `clang-format -i FILE` formats one.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/setup.sh test installs it)" >&2
  exit 1
fi
bad=0
while IFS= read -r -d '' f; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "check-format: $f is not formatted (clang-format -i $f)" >&2
    bad=1
  fi
done < <(find src tests bench tools -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/node_modules/*' -print0)
exit $bad
