#!/usr/bin/env bash
# Installs what is missing, builds heshbon (without its tests) and starts it in a window
# with the bundled pictures and sounds. Arguments are passed on to the program (see --help).
#
# Run with sudo, only the package install runs as root: the build and the program run as
# the user who called sudo, so the build folder and the child's progress record stay that
# user's.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${HESHBON_BUILD_DIR:-$top/build}

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  "$top/scripts/setup.sh" build
  user_home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
  user_id=$(id -u "$SUDO_USER")
  [ -n "$user_home" ] || {
    echo "run.sh: no home folder for $SUDO_USER; run ./run.sh without sudo" >&2
    exit 1
  }
  # The user's own session: home, runtime folder (the sound server's socket) and display.
  keep=(HOME="$user_home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" PATH="$PATH")
  [ -d "/run/user/$user_id" ] && keep+=(XDG_RUNTIME_DIR="/run/user/$user_id")
  for v in TERM LANG DISPLAY WAYLAND_DISPLAY XAUTHORITY PULSE_SERVER HESHBON_BUILD_DIR SDL_VIDEODRIVER SDL_AUDIODRIVER; do
    [ -n "${!v:-}" ] && keep+=("$v=${!v}")
  done
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # No display reached this script: sudo's default settings keep it from the programs it
    # runs, or there was none (a login over ssh). Build only, and say how to start it
    # without guessing which of the two it was.
    echo "run.sh: building heshbon as $SUDO_USER, not as root" >&2
    runuser -u "$SUDO_USER" -- env -i "${keep[@]}" HESHBON_RUN_BUILD_ONLY=1 "$top/run.sh"
    echo "run.sh: heshbon is built; to start it, run $top/run.sh without sudo in a terminal of the desktop" >&2
    exit 0
  fi
  echo "run.sh: building and starting heshbon as $SUDO_USER, not as root" >&2
  exec runuser -u "$SUDO_USER" -- env -i "${keep[@]}" "$top/run.sh" "$@"
fi

"$top/scripts/setup.sh" build
# A build folder left by another user (sudo ./run.sh of an older version, say) cannot be
# built in: name it and the remedy in one line.
if [ -e "$build" ]; then
  other=$(find "$build" ! -user "$(id -u)" -print -quit 2>/dev/null || true)
  if [ -n "$other" ]; then
    echo "run.sh: $other belongs to $(stat -c %U "$other"), not to $(id -un); remove the build folder with: sudo rm -rf $build" >&2
    exit 1
  fi
fi
mkdir -p "$build" 2>/dev/null || {
  echo "run.sh: $(id -un) cannot make the build folder $build; set HESHBON_BUILD_DIR to a folder of yours" >&2
  exit 1
}
log=$build/build.log
echo "Building heshbon in $build ..." >&2
if ! HESHBON_BUILD_DIR=$build "$top/scripts/build.sh" -DHESHBON_TESTS=OFF >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run.sh: the build failed; its whole output is in $log" >&2
  exit 1
fi
[ -n "${HESHBON_RUN_BUILD_ONLY:-}" ] && exit 0
# Said only where there is a display to start on; without one heshbon says so itself.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting heshbon ..." >&2
fi
exec "$build/heshbon" "$@"
