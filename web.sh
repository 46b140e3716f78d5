#!/usr/bin/env bash
# Builds heshbon for the browser: installs what is missing (Emscripten from Debian, the
# FM chip emulator's source from npm), compiles the program with the web host and puts
# the site (index.html, the script, the wasm, the data) in build-web/site, or in
# $HESHBON_WEB_BUILD_DIR/site. Serve that folder, for example:
#   python3 -m http.server -d build-web/site 8000
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${HESHBON_WEB_BUILD_DIR:-$top/build-web}
"$top/scripts/setup.sh" web
command -v npm >/dev/null || "$top/scripts/setup.sh" web-npm
# Emscripten's tools run on node and find the JavaScript parser among Debian's modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
dbopl=$("$top/scripts/web_deps.sh" "$build/deps")
emcmake cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHESHBON_DBOPL_DIR="$dbopl" "$@" >/dev/null
cmake --build "$build" --parallel 6
echo "The site is in $build/site"
