#!/usr/bin/env bash
# Configures and builds heshbon in build/ (or in $HESHBON_BUILD_DIR), passing any
# arguments on to CMake's configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HESHBON_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" --parallel
