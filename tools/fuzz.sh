#!/usr/bin/env bash
# Runs the fuzz targets for longer than the test suite does:
#   tools/fuzz.sh SECONDS [TARGET...]
# Each target (default: all of them) runs SECONDS from its seed corpus and the corpus
# the earlier runs grew in the build tree (tests/fuzz/corpus/NAME). HESHBON_FUZZ_JOBS
# targets run at once (default 3). A finding is written to tests/fuzz/findings/NAME/ in
# the build tree, and the script exits non-zero. The last line of each target tells its
# executions.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HESHBON_BUILD_DIR:-$top/build}
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(voc_reader image val key_script tune line_editor program record voice data_check)
jobs=${HESHBON_FUZZ_JOBS:-3}

cmake --build "$build" --target heshbon_fuzzers >/dev/null
fuzz=$build/tests/fuzz
one() {
  local name=$1
  local corpus=$fuzz/corpus/$name findings=$fuzz/findings/$name log=$fuzz/findings/$name.log
  mkdir -p "$corpus" "$findings"
  local rc=0
  "$fuzz/targets/${name}_fuzzer" "$corpus" "$top/tests/fuzz/seeds/$name" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$name: ${runs:-?} executions in ${seconds}s, corpus $(ls "$corpus" | wc -l) files, exit $rc"
  [ "$rc" -eq 0 ] || { echo "$name: finding, see $log and $findings" >&2; return 1; }
}
export -f one
export fuzz top seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'one {}'
