#!/usr/bin/env bash
# Builds heshbon for the browser: installs what is missing (Emscripten from Debian, the
# FM chip emulator's source from npm), compiles the program with the web host and puts
# the site in build-web/site, or in $HESHBON_WEB_BUILD_DIR/site: index.html and its
# content-hashed files (with gzipped copies), the service worker and the manifest for
# offline use and installing, and heshbon.html, the whole program in one file for use
# from a folder or a USB stick. The manifest's icons are drawn by the native
# heshbon-picture ($HESHBON_PICTURE, else built in build-web/native). Serve the folder
# with a server that sends the gzipped copies, for example:
#   node tests/web/serve.mjs build-web/site 8000
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${HESHBON_WEB_BUILD_DIR:-$top/build-web}
"$top/scripts/setup.sh" web
command -v npm >/dev/null || "$top/scripts/setup.sh" web-npm
picture=${HESHBON_PICTURE:-}
if [ -z "$picture" ]; then
  cmake -S "$top" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHESHBON_TESTS=OFF >/dev/null
  cmake --build "$build/native" --parallel 6 --target heshbon-picture >/dev/null
  picture=$build/native/heshbon-picture
fi
mkdir -p "$build/icons"
for size in 192 512; do "$picture" icon "$top/data/pc1.dat" "$build/icons/icon-$size.png" "$size"; done
# Emscripten's tools run on node and find the JavaScript parser among Debian's modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
dbopl=$("$top/scripts/web_deps.sh" "$build/deps")
emcmake cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHESHBON_DBOPL_DIR="$dbopl" \
  -DHESHBON_WEB_ICONS="$build/icons" "$@" >/dev/null
cmake --build "$build" --parallel 6
echo "The site is in $build/site"
