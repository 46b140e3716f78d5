#!/usr/bin/env bash
# The browser test: the site in Debian's chromium, Firefox ESR and WebKitGTK, against the
# native headless host's frames and sound; the native program reads the progress record
# the page hands out.
#   tests/web/run.sh NATIVE_HESHBON SITE_DIR WORK_DIR
# Installs the pinned drivers (playwright-core, puppeteer-core, selenium-webdriver;
# package-lock.json holds their integrity hashes) into WORK_DIR without running their
# scripts, records the reference runs there and runs the test in each engine
# ($HESHBON_WEB_ENGINES, default all three), one after another; with
# HESHBON_WEB_PARALLEL=1 side by side, each engine's output shown whole, in turn. In turn
# is the default: WebKitGTK alone may take several cores to draw without a GPU, and a page
# short of the processor sounds late.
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
  "$here/sound_gaps.mjs" "$here/browsers.mjs" "$here/layout_test.mjs" "$work/"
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
read -r -a engines <<<"${HESHBON_WEB_ENGINES:-chromium firefox webkit}"
status=0
if [ "${HESHBON_WEB_PARALLEL:-0}" = 1 ]; then
  pids=()
  for e in "${engines[@]}"; do
    node site_test.mjs "$site" "$ref" "$native" "$e" >"$work/site_test.$e.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!engines[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "$work/site_test.${engines[$i]}.log"
  done
else
  for e in "${engines[@]}"; do
    node site_test.mjs "$site" "$ref" "$native" "$e" || status=1
  done
fi
# The layout on tablets, phones and windows, in each engine.
for e in "${engines[@]}"; do
  node layout_test.mjs "$site" "$e" || status=1
done
exit "$status"
