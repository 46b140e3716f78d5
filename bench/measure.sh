#!/usr/bin/env bash
# Measures the window host as a whole process and the whole computer around it: start-up
# to the first frame, and in each waiting state the CPU and wake-ups of heshbon's process,
# of the X server and of the sound server, the servers' above what they take with no
# client (at the menus, at the number field and while the title's tune plays);
# key-to-screen and key-to-sound latency; peak memory. It runs heshbon on a
# virtual X display of its own (Xvfb), drives it there with xdotool (and with XTest through
# bench/latency.py for the latencies), and takes CPU time and context switches from /proc
# over a fixed window in each state. It does that twice: with an audio device (a
# PulseAudio server of its own, playing into a null sink: a real sound server that takes
# the stream in real time and plays it nowhere) and with none. When DOSBox is installed,
# it is measured at its prompt in the same run, with its sound on, for comparison.
#
#   bench/measure.sh [BUILD_DIR]        (default: build)
#
# Every CPU figure is "heshbon + servers": heshbon's process, then the X server and the
# sound server above their idle. Wake-ups a second are the process's voluntary and
# involuntary context switches (all threads) over the window.
#
# Environment: SECONDS_PER_STATE (default 20), the measuring window; THREADS=1 adds each
# thread's share after each figure; SCREEN_PRESSES (default 10) and SOUND_PRESSES
# (default 20), the presses behind each latency's median (0 leaves the latency out).
# Needs the Debian packages of the `bench` group (scripts/setup.sh bench) and python3.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bin=$(realpath "$build/heshbon")
window_seconds=${SECONDS_PER_STATE:-20}
screen_presses=${SCREEN_PRESSES:-10}
sound_presses=${SOUND_PRESSES:-20}
latency="python3 $top/bench/latency.py"
for tool in Xvfb xdotool xwd pulseaudio pactl parec python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "measure.sh: $tool is missing (scripts/setup.sh bench)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()  # every process started here, the servers first; ended in the reverse order
cleanup() {
  local p
  for p in $(printf '%s\n' "${pids[@]}" | tac); do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE

# ---- the virtual display ----
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xpid=$!
pids+=("$xpid")
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

# ---- the sound server, with a null sink as its only output ----
export HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$work/pulse.log" \
  -L "module-native-protocol-unix socket=$work/pulse.sock" \
  -L "module-null-sink sink_name=bench" -L "module-always-sink" >/dev/null 2>&1 &
spid=$!
pids+=("$spid")
export PULSE_SERVER=unix:$work/pulse.sock
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || { echo "measure.sh: the sound server did not start" >&2; exit 1; }

now_ns() { date +%s%N; }

# Each thread of a process: its id, its name, its CPU time so far in nanoseconds and
# the times it was scheduled to run.
thread_ns() {
  local t run slices
  for t in /proc/"$1"/task/*; do
    read -r run _ slices <"$t/schedstat" 2>/dev/null || continue
    echo "${t##*/} $(cat "$t/comm" 2>/dev/null || echo '?') $run $slices"
  done
}

# With THREADS=1, the threads' shares of the last state_figures, in parentheses.
threads_note() { [ "${THREADS:-0}" = 1 ] && echo " (threads: $(cat "$work/threads"))" || true; }

# CPU time in nanoseconds and context switches (voluntary and involuntary) of a process
# and all its threads so far.
usage() {
  local ns=0 switches=0 t run v n
  for t in /proc/"$1"/task/*; do
    read -r run _ <"$t/schedstat" 2>/dev/null || continue
    v=$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$t/status" 2>/dev/null || echo 0)
    n=$(sed -n 's/^nonvoluntary_ctxt_switches:[[:space:]]*//p' "$t/status" 2>/dev/null || echo 0)
    ns=$((ns + run))
    switches=$((switches + ${v:-0} + ${n:-0}))
  done
  echo "$ns $switches"
}

# Over one measuring window: for each process given, its share of a core in percent and
# its wake-ups a second, as "PERCENT WAKEUPS" lines in the order given.
usage_window() {
  local p t0 t1 before=() after=()
  for p in "$@"; do before+=("$(usage "$p")"); done
  t0=$(now_ns)
  sleep "$window_seconds"
  for p in "$@"; do after+=("$(usage "$p")"); done
  t1=$(now_ns)
  for p in "${!before[@]}"; do
    awk -v b="${before[p]}" -v a="${after[p]}" -v t="$((t1 - t0))" 'BEGIN {
      split(b, x, " "); split(a, y, " ")
      printf "%.3f %.0f\n", 100 * (y[1] - x[1]) / t, (y[2] - x[2]) * 1e9 / t }'
  done
}

# The servers with no client, before anything else runs: what the figures above idle
# are taken from.
usage_window "$xpid" "$spid" >"$work/idle"
read -r x_idle x_idle_wakeups < <(sed -n 1p "$work/idle")
read -r p_idle p_idle_wakeups < <(sed -n 2p "$work/idle")

# Stops the measurement with heshbon's own words when it has ended before its time.
alive() {
  kill -0 "$1" 2>/dev/null && return 0
  wait "$timer" 2>/dev/null || true
  echo "measure.sh: heshbon ended before the measurement did: $(head -n1 "$work/peak" 2>/dev/null)" >&2
  cat "$work/err" >&2
  exit 1
}

# One waiting state of PID: "N % of a core + servers S % (...)" and the wake-ups; with
# THREADS=1, each of heshbon's threads after it.
state_figures() {
  local pid=$1
  [ "${THREADS:-0}" = 1 ] && thread_ns "$pid" >"$work/threads0"
  local t0 t1
  t0=$(now_ns)
  usage_window "$pid" "$xpid" "$spid" >"$work/state"
  t1=$(now_ns)
  if [ "${THREADS:-0}" = 1 ]; then
    thread_ns "$pid" >"$work/threads1"
    awk -v t="$((t1 - t0))" -v pid="$pid" '
      NR == FNR { before[$1] = $3; runs[$1] = $4; next }
      { printf "%s%s%s %.3f %% %.0f/s", (FNR > 1 ? ", " : ""), ($1 == pid ? "main " : ""), $2,
               100 * ($3 - before[$1]) / t, ($4 - runs[$1]) * 1e9 / t }' \
      "$work/threads0" "$work/threads1" >"$work/threads"
  fi
  awk -v xi="$x_idle" -v pi="$p_idle" -v xw="$x_idle_wakeups" -v pw="$p_idle_wakeups" '
    { cpu[NR] = $1; wake[NR] = $2 }
    END {
      x = cpu[2] - xi; p = cpu[3] - pi
      printf "%.3f %% of a core + servers %.3f %% (X server %.3f, sound server %.3f, above their idle) = %.3f %%; ",
        cpu[1], x + p, x, p, cpu[1] + x + p
      printf "wake-ups a second: heshbon %.0f, X server %.0f (idle %.0f), sound server %.0f (idle %.0f)",
        wake[1], wake[2], xw, wake[3], pw }' "$work/state"
}

# The median, least and greatest of the numbers on standard input ("none" lines counted
# apart): "median M ms (L to G, n=N)".
summary() {
  sort -n | awk '
    /none/ { missed++; next }
    { v[++n] = $1 }
    END {
      if (n == 0) { printf "no change seen (n=%d)", missed; exit }
      m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "median %.1f ms (%.1f to %.1f, n=%d)", m, v[1], v[n], n
      if (missed) printf ", %d with no change seen", missed }'
}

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
  pids+=("$timer")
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
  pids+=("$pid")
  echo "$label: start-up to first frame: $(((first - start) / 1000000)) ms (polled; about 10 ms resolution)"
  # The stream opened at start is paused after 3 s of silence: the menu at rest comes after.
  sleep 4
  alive "$pid"
  echo "$label: sound-mode menu: $(state_figures "$pid")$(threads_note)"
  key 1
  # The title's tune plays on until a key: the state while something sounds.
  sleep 2
  alive "$pid"
  echo "$label: the title tune: $(state_figures "$pid")$(threads_note)"
  key space  # the title's tune stops at a key: the main menu
  sleep 3
  alive "$pid"
  echo "$label: main menu after the tune: $(state_figures "$pid")$(threads_note)"
  if [ "$screen_presses" -gt 0 ]; then
    # Into activity 1's menu, then Esc back to the main menu for the next press.
    xdotool windowfocus --sync "$window"
    echo "$label: key to screen at the menus: $($latency screen "$window" "$screen_presses" 0.7 1 Escape | summary)" \
      "(a read of the window: $($latency read "$window") ms)"
  fi
  key 1 1  # activity 1, mode 1: the first number and the Enter/Esc prompt
  sleep 6
  alive "$pid"
  echo "$label: activity 1, Enter prompt: $(state_figures "$pid")$(threads_note)"
  if [ "$sound_presses" -gt 0 ] && [ "$driver" = pulseaudio ]; then
    # Any key at the prompt shows the next number with a beep per picture, the first at
    # once (240 Hz); after the fourth number Esc leaves the mode and 1 starts it again,
    # at number 1, so that no beeps are still sounding at the next key.
    xdotool windowfocus --sync "$window"
    $latency sound "$window" "$sound_presses" bench.monitor x x x -Escape 1 >"$work/sound"
    alive "$pid"
    echo "$label: key to sound at the sink: $(summary <"$work/sound")"
  fi
  key Escape Escape 3 2 1  # back to the main menu; activity 3, exercise, first range
  sleep 4
  alive "$pid"
  echo "$label: activity 3, number field: $(state_figures "$pid")$(threads_note)"
  if [ "$screen_presses" -gt 0 ]; then
    # The first digit of an answer (the glowing cursor's pixels are left out of the
    # comparison); Enter gives the answer and Enter again brings the next question.
    xdotool windowfocus --sync "$window"
    echo "$label: key to screen, the first digit in the number field:" \
      "$($latency screen "$window" "$screen_presses" 4 5 Return Return | summary)"
  fi
  kill -TERM "$pid"  # SDL turns it into a close of the window
  wait "$timer" || true
  unset 'pids[-1]'  # both ended: their ids are not ours any more
  unset 'pids[-1]'
  echo "$label: peak memory: $(($(cat "$work/peak") / 1024)) MB (maximum resident set)"
}

echo "$("$bin" --version 2>/dev/null | head -n1), ${window_seconds}-second windows, $(nproc) cores"
echo "servers with no client: X server $x_idle % of a core, $x_idle_wakeups wake-ups a second; sound server $p_idle %, $p_idle_wakeups wake-ups a second"
measure_heshbon "with an audio device (PulseAudio, null sink)" pulseaudio
measure_heshbon "without an audio device" dummy-none

if command -v dosbox >/dev/null; then
  # SDL 1.2 names the sound server's driver "pulse" (SDL 2's "pulseaudio" would leave it
  # without sound).
  SDL_AUDIODRIVER=pulse dosbox >/dev/null 2>&1 &
  dpid=$!
  pids+=("$dpid")
  sleep 5
  streams=$(pactl list short sink-inputs | wc -l)
  echo "DOSBox at its prompt ($streams sound stream(s) open): $(state_figures "$dpid")"
  kill "$dpid" 2>/dev/null || true
  wait "$dpid" 2>/dev/null || true
  unset 'pids[-1]'
else
  echo "DOSBox is not installed: no comparison"
fi
