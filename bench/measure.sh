#!/usr/bin/env bash
# Measures the window host as a whole process: start-up to the first frame, the CPU it
# takes while it waits in each waiting state, and its peak memory. It runs heshbon on a
# virtual X display of its own (Xvfb), drives it there with xdotool, and takes the CPU
# from /proc over a fixed window in each state. It does that twice: with an audio device
# (a PulseAudio server of its own, playing into a null sink: a real sound server that
# takes the stream in real time and plays it nowhere) and with none. When DOSBox is
# installed, its CPU at its prompt is measured in the same run for comparison.
#
#   bench/measure.sh [BUILD_DIR]        (default: build)
#
# Environment: SECONDS_PER_STATE (default 20), the measuring window; THREADS=1 adds each
# thread's share after each figure. Needs the Debian
# packages of the `bench` group (scripts/setup.sh bench).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bin=$(realpath "$build/heshbon")
window_seconds=${SECONDS_PER_STATE:-20}
for tool in Xvfb xdotool xwd pulseaudio pactl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "measure.sh: $tool is missing (scripts/setup.sh bench)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE

# ---- the virtual display ----
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

# ---- the sound server, with a null sink as its only output ----
export HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$work/pulse.log" \
  -L "module-native-protocol-unix socket=$work/pulse.sock" \
  -L "module-null-sink sink_name=bench" -L "module-always-sink" >/dev/null 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$work/pulse.sock
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || { echo "measure.sh: the sound server did not start" >&2; exit 1; }

now_ns() { date +%s%N; }

# CPU time of a process and all its threads so far, in nanoseconds (scheduler statistics).
cpu_ns() {
  local total=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    read -r run _ <"$t" 2>/dev/null || continue
    total=$((total + run))
  done
  echo "$total"
}

# Each thread of a process: its id, its name, its CPU time so far in nanoseconds and
# the times it was scheduled to run.
thread_ns() {
  local t run slices
  for t in /proc/"$1"/task/*; do
    read -r run _ slices <"$t/schedstat" 2>/dev/null || continue
    echo "${t##*/} $(cat "$t/comm" 2>/dev/null || echo '?') $run $slices"
  done
}

# The share of one core PID takes over the measuring window, in percent (3 decimals);
# with THREADS=1, each thread's share and how often a second it ran ("main" is the
# process's first thread) go to a file for threads_note.
cpu_percent() {
  local pid=$1 c0 c1 t0 t1
  c0=$(cpu_ns "$pid")
  [ "${THREADS:-0}" = 1 ] && thread_ns "$pid" >"$work/threads0"
  t0=$(now_ns)
  sleep "$window_seconds"
  c1=$(cpu_ns "$pid")
  [ "${THREADS:-0}" = 1 ] && thread_ns "$pid" >"$work/threads1"
  t1=$(now_ns)
  awk -v c="$((c1 - c0))" -v t="$((t1 - t0))" 'BEGIN { printf "%.3f", 100 * c / t }'
  if [ "${THREADS:-0}" = 1 ]; then
    awk -v t="$((t1 - t0))" -v pid="$pid" '
      NR == FNR { before[$1] = $3; runs[$1] = $4; next }
      { printf "%s%s%s %.3f %% %.0f/s", (FNR > 1 ? ", " : ""), ($1 == pid ? "main " : ""), $2,
               100 * ($3 - before[$1]) / t, ($4 - runs[$1]) * 1e9 / t }' \
      "$work/threads0" "$work/threads1" >"$work/threads"
  fi
}
# With THREADS=1, the threads' shares of the last cpu_percent, in parentheses.
threads_note() { [ "${THREADS:-0}" = 1 ] && echo " (threads: $(cat "$work/threads"))" || true; }

window=""
key() { xdotool windowfocus --sync "$window" key --delay 80 "$@"; }

# Runs heshbon once with the given audio driver setting; prints one line per figure.
measure_heshbon() {
  local label=$1 driver=$2
  local start first pid timer
  start=$(now_ns)
  SDL_AUDIODRIVER=$driver /usr/bin/time -f '%M' -o "$work/peak" "$bin" --data "$top/data" \
    >"$work/out" 2>"$work/err" &
  timer=$!
  # The first frame: the window is there and shows something other than black.
  window=""
  while :; do
    if [ -z "$window" ]; then
      window=$(xdotool search --onlyvisible --name ' - heshbon$' 2>/dev/null | head -n1 || true)
    fi
    if [ -n "$window" ] && [ "$( (xwd -silent -id "$window" 2>/dev/null || true) | tail -c 1228800 | tr -d '\000' | wc -c)" -gt 0 ]; then
      first=$(now_ns)
      break
    fi
    [ $(($(now_ns) - start)) -gt 30000000000 ] && { echo "measure.sh: no window" >&2; cat "$work/err" >&2; exit 1; }
  done
  pid=$(pgrep -P "$timer" -x heshbon)
  echo "$label: start-up to first frame: $(((first - start) / 1000000)) ms (polled; about 10 ms resolution)"
  sleep 2
  echo "$label: sound-mode menu: $(cpu_percent "$pid") % of a core$(threads_note)"
  key 1
  sleep 3
  key space  # the title's tune stops at a key: the main menu
  sleep 3
  echo "$label: main menu after the tune: $(cpu_percent "$pid") % of a core$(threads_note)"
  key 1 1  # activity 1, mode 1: the first number and the Enter/Esc prompt
  sleep 6
  echo "$label: activity 1, Enter prompt: $(cpu_percent "$pid") % of a core$(threads_note)"
  key Escape Escape 3 2 1  # back to the main menu; activity 3, exercise, first range
  sleep 4
  echo "$label: activity 3, number field: $(cpu_percent "$pid") % of a core$(threads_note)"
  kill -TERM "$pid"  # SDL turns it into a close of the window
  wait "$timer" || true
  echo "$label: peak memory: $(($(cat "$work/peak") / 1024)) MB (maximum resident set)"
}

echo "heshbon $("$bin" --version 2>/dev/null | head -n1), ${window_seconds}-second windows, $(nproc) cores"
measure_heshbon "with an audio device (PulseAudio, null sink)" pulseaudio
measure_heshbon "without an audio device" dummy-none

if command -v dosbox >/dev/null; then
  SDL_AUDIODRIVER=pulseaudio dosbox >/dev/null 2>&1 &
  dpid=$!
  pids+=("$dpid")
  sleep 5
  echo "DOSBox at its prompt: $(cpu_percent "$dpid") % of a core"
  kill "$dpid" 2>/dev/null || true
else
  echo "DOSBox is not installed: no comparison"
fi
