#!/usr/bin/env bash
# Headless speed: answers per second in activity 3's exercise (a typed answer, its
# feedback with tones and, in voice mode, its clip, and the Enter/Esc prompt), without
# and with --wav, and how many times faster than real time the sound is rendered.
#
#   bench/headless_speed.sh [BUILD_DIR] [ANSWERS]      (defaults: build, 1000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$top/build}/heshbon")
answers=${2:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for mode in 2 1; do
  keys="$mode <Space> 3 2 1"
  for _ in $(seq "$answers"); do keys="$keys 5 <Enter> <Enter>"; done
  keys="$keys <Esc> <Esc> <Esc>"
  for wav in no yes; do
    args=(--headless --data "$top/data" --keys "$keys" --events "$work/events" --max-seconds 360000)
    [ "$wav" = yes ] && args+=(--wav "$work/sound.wav")
    start=$(date +%s%N)
    "$bin" "${args[@]}" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    virtual_ms=$(tail -n1 "$work/events" | sed -n 's/.*"t":\([0-9.]*\).*/\1/p')
    awk -v n="$answers" -v ns="$((end - start))" -v v="$virtual_ms" -v mode="$mode" -v wav="$wav" 'BEGIN {
      s = ns / 1e9
      printf "%s, --wav %s: %d answers in %.2f s: %.0f answers a second; %.0f s of the program in %.2f s (%.0fx real time)\n",
        mode == 1 ? "voice mode" : "no voice", wav, n, s, n / s, v / 1000, s, v / 1000 / s
    }'
  done
done
