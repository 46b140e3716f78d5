#!/usr/bin/env bash
# Installs what is missing, builds heshbon and starts it in a window with the bundled
# pictures and sounds. Arguments are passed on to the program (see --help).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
exec "${HESHBON_BUILD_DIR:-$top/build}/heshbon" "$@"
