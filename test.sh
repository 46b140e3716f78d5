#!/usr/bin/env bash
# Installs what is missing, builds heshbon with its tests and runs the whole suite.
# Arguments are passed on to CMake's configure step (CI adds -DHESHBON_WERROR=ON).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${HESHBON_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh" build test
HESHBON_BUILD_DIR=$build "$top/scripts/build.sh" -DHESHBON_TESTS=ON "$@"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)"
