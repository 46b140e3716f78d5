#!/usr/bin/env bash
# Checks that includes point down the layers: program -> the machine's runtime ->
# the machine -> hosts, with the formats (src/format) below them all. Prints each include
# that breaks a rule and exits 1 if any does.
#
#   src/format      includes nothing of heshbon but itself (UTF-8, code page 862, the
#                   voice file and the clip's steps), so everyone may include it
#   src/program/U   includes only its own unit, the units below it, the registers, the
#                   runtime headers of the machine (graphics, keyboard and screen, system,
#                   DOS files and ports, code page 862, events, answer reports, the stop and
#                   error types), and the formats
#   src/platform    includes nothing of the program or the hosts (only itself and the
#                   formats), and no SDL
#   SDL             only in src/host/sdl
#   Xlib            only in src/host/x11 (and the tests that read the window back)
#   libpulse        only in src/host/pulse (the sound server's output), which has no SDL
#   program/main/   only inside src/program/main and in an executable's entry point (main())
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

runtime='platform/(graph|crt|system|cp862|events|report|runtime_error)\.h'
declare -A below=(
  [ukltv]='ukltv'
  [sound]='sound'
  [umusic]='umusic|sound'
  [screen]='screen|ukltv|sound'
  [main]='main|screen|ukltv|sound|umusic'
)

bad=0
report() {
  echo "layering: $1: $2" >&2
  bad=1
}

# includes FILE: the project headers a file includes, one a line.
includes() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"; }
sources() { find "$@" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort; }

for f in $(sources src/program); do
  rel=${f#src/program/}
  unit=${rel%%/*}
  [ "$unit" = "$rel" ] && unit=registers
  for inc in $(includes "$f"); do
    case "$inc" in
      program/registers.h) [ "$unit" = registers ] && report "$f" "$inc (the registers sit below every unit)" ;;
      program/*)
        target=${inc#program/}
        target=${target%%/*}
        if [ "$unit" = registers ] || ! [[ "$target" =~ ^(${below[$unit]})$ ]]; then
          report "$f" "$inc (a unit includes only itself and the units below it)"
        fi
        ;;
      platform/*) [[ "$inc" =~ ^${runtime}$ ]] || report "$f" "$inc (the program sees the machine only through its runtime)" ;;
      format/*) ;;
      *) report "$f" "$inc (the program includes only itself, the machine's runtime and the formats)" ;;
    esac
  done
  grep -nE '#[[:space:]]*include[[:space:]]*<SDL' "$f" >/dev/null && report "$f" "SDL (only the window host includes SDL)"
done

for f in $(sources src/format); do
  for inc in $(includes "$f"); do
    [[ "$inc" =~ ^format/ ]] || report "$f" "$inc (the formats include nothing of heshbon but themselves)"
  done
done

for f in $(sources src/platform); do
  for inc in $(includes "$f"); do
    [[ "$inc" =~ ^(platform|format)/ ]] || report "$f" "$inc (the machine includes only itself and the formats)"
  done
  grep -nE '#[[:space:]]*include[[:space:]]*[<"]SDL' "$f" >/dev/null && report "$f" "SDL (only the window host includes SDL)"
done

for f in $(sources src/host tools bench tests); do
  case "$f" in src/host/sdl/*) continue ;; esac
  grep -nE '#[[:space:]]*include[[:space:]]*[<"]SDL' "$f" >/dev/null && report "$f" "SDL (only the window host includes SDL)"
done
for f in $(sources src tools bench); do
  case "$f" in src/host/x11/*) continue ;; esac
  grep -nE '#[[:space:]]*include[[:space:]]*<X11/' "$f" >/dev/null && report "$f" "Xlib (only src/host/x11 includes it)"
done
while read -r f; do
  [ -n "$f" ] && report "$f" "links SDL (only the window host does)"
done < <(grep -rln --include=CMakeLists.txt 'PkgConfig::SDL2' src tools bench | grep -v '^src/host/CMakeLists.txt$')

for f in $(sources src tools bench tests); do
  case "$f" in src/host/pulse/*) continue ;; esac
  grep -nE '#[[:space:]]*include[[:space:]]*[<"]pulse/' "$f" >/dev/null && report "$f" "libpulse (only the sound server's output includes it)"
done
while read -r f; do
  [ -n "$f" ] && report "$f" "links libpulse (only the sound server's output does)"
done < <(grep -rln --include=CMakeLists.txt 'PkgConfig::PULSE' src tools bench tests | grep -v '^src/host/CMakeLists.txt$')
while read -r line; do
  [ -n "$line" ] && report src/host/CMakeLists.txt "line ${line%%:*} links libpulse (only heshbon_pulse does)"
done < <(grep -n 'PkgConfig::PULSE' src/host/CMakeLists.txt | grep -v 'target_link_libraries(heshbon_pulse ')

for f in $(sources src/host tools bench); do
  grep -qE '^int main\(' "$f" && continue  # an executable's entry point runs the main block
  for inc in $(includes "$f"); do
    [[ "$inc" =~ ^program/main/ ]] && report "$f" "$inc (only the program's main block and a host's entry point include main/)"
  done
done

exit $bad
