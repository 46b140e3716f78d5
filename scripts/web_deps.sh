#!/usr/bin/env bash
# Installs the browser build's FM chip emulator, the npm package pinned in
# scripts/web-deps (package-lock.json holds its integrity hash, which npm checks), into
# DIR/node_modules without running any of its scripts, and prints the folder of its
# C++ source.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: web_deps.sh DIR}
mkdir -p "$dir"
cp "$here/web-deps/package.json" "$here/web-deps/package-lock.json" "$dir/"
src=$dir/node_modules/@malvineous/opl/src
if [ ! -f "$src/dbopl.cpp" ] || ! cmp -s "$here/web-deps/package-lock.json" "$dir/node_modules/.package-lock.json.used" 2>/dev/null; then
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
  cp "$here/web-deps/package-lock.json" "$dir/node_modules/.package-lock.json.used"
fi
echo "$src"
