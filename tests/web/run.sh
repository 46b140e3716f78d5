#!/usr/bin/env bash
# The browser test: the site in Debian's chromium, headless, against the native headless
# host's frames and sound; the native program reads the progress record the page hands out.
#   tests/web/run.sh NATIVE_HESHBON SITE_DIR WORK_DIR
# Installs the pinned playwright-core (package-lock.json holds its integrity hash) into
# WORK_DIR without running its scripts, records the reference runs there and runs the test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
native=${1:?usage: run.sh NATIVE_HESHBON SITE_DIR WORK_DIR}
site=${2:?usage: run.sh NATIVE_HESHBON SITE_DIR WORK_DIR}
work=${3:?usage: run.sh NATIVE_HESHBON SITE_DIR WORK_DIR}
"$here/../../scripts/setup.sh" webtest
mkdir -p "$work"
native=$(realpath "$native")
site=$(realpath "$site")
work=$(realpath "$work")
cp "$here/package.json" "$here/package-lock.json" "$here/site_test.mjs" "$here/serve.mjs" "$here/measure.mjs" \
  "$here/sound_gaps.mjs" "$work/"
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.package-lock.json.used" 2>/dev/null; then
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.package-lock.json.used"
fi
ref=$work/reference
rm -rf "$ref"
mkdir -p "$ref/menu"
cp -r "$(dirname "$0")/../../data" "$ref/data"
"$native" --headless --keys '2 3 <Esc> <Esc>' --frames "$ref/menu"
"$native" --headless --keys '2 +6000 <Esc>' --wav "$ref/tune.wav"
cd "$work"
node site_test.mjs "$site" "$ref" "$native"
cp "$here/layout_test.mjs" "$here/engines.mjs" . && node layout_test.mjs "$site"
