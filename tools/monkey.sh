#!/usr/bin/env bash
# Runs the monkey test longer than CI does, in the sanitizer build:
#   tools/monkey.sh KEYS [SEED]
# Builds heshbon with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ (or
# $HESHBON_ASAN_BUILD_DIR) and types random keys through whole sessions until the
# program has read KEYS of them. HESHBON_MONKEY_JOBS sessions run at once (default 2).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HESHBON_ASAN_BUILD_DIR:-$top/build-asan}
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: tools/monkey.sh KEYS [SEED]" >&2
  exit 2
fi
cmake -S "$top" -B "$build" -G Ninja -DHESHBON_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target heshbon heshbon_monkey >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec "$build/tests/heshbon_monkey" --binary "$build/heshbon" --data "$top/data" --keys "$1" --seed "${2:-1}" \
  --jobs "${HESHBON_MONKEY_JOBS:-2}"
