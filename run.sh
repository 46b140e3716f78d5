#!/usr/bin/env bash
# Installs what is missing, builds heshbon (without its tests) and starts it in a window
# with the bundled pictures and sounds. Arguments are passed on to the program (see --help).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${HESHBON_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh" build
mkdir -p "$build"
log=$build/build.log
echo "Building heshbon in $build ..." >&2
if ! HESHBON_BUILD_DIR=$build "$top/scripts/build.sh" -DHESHBON_TESTS=OFF >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run.sh: the build failed; its whole output is in $log" >&2
  exit 1
fi
echo "Starting heshbon ..." >&2
exec "$build/heshbon" "$@"
