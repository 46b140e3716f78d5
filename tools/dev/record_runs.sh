#!/usr/bin/env bash
# Records a fixed set of headless runs (frames, events, sound) into OUT, so that a change
# meant to keep behaviour can be checked byte for byte:
#   tools/dev/record_runs.sh build/heshbon /tmp/before
#   ... change, rebuild ...
#   tools/dev/record_runs.sh build/heshbon /tmp/after && diff -r /tmp/before /tmp/after
set -euo pipefail
bin=$(realpath "$1")
out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out"
mkdir -p "$out"

# Pseudo-random key scripts from a fixed seed: the keys the activities take, and waits.
keys_for() {
  awk -v seed="$1" -v n="$2" 'BEGIN {
    srand(seed);
    split("0 1 2 3 4 5 6 7 8 9 < = > <Enter> <Esc> <Space> <BS> <Left> <Right> +500 +3000", k, " ");
    for (i = 0; i < n; i++) printf "%s ", k[int(rand() * 21) + 1];
  }'
}

run() {
  local name=$1
  shift
  mkdir -p "$out/$name"
  local rc=0
  "$bin" --headless --data "$top/data" --frames "$out/$name/frames" --events "$out/$name/events.jsonl" \
    --wav "$out/$name/sound.wav" "$@" >"$out/$name/stdout" 2>"$out/$name/stderr" || rc=$?
  echo "$rc" >"$out/$name/rc"
}

run quiet-exit --keys '2 <Esc>'
run voice-exit --keys '1 <Esc>'
run speaker-tune --keys '2 +4000 <Esc>' /S
run activities --keys '2 1 3 <Enter> 2 3 4 <Esc> <Esc> 2 <Enter> 5 <Esc> <Esc> 3 1 4 <Enter> <Esc> <Esc> 4 2 <Enter> <Esc> <Esc> 5 <Enter> <Esc> 6 <Esc> <Esc>'
for seed in 1 2 3 4; do
  run "monkey-quiet-$seed" --keys "2 $(keys_for "$seed" 300)"
  run "monkey-voice-$seed" --keys "1 $(keys_for "$((seed + 100))" 300)"
done
