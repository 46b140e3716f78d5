#!/usr/bin/env bash
# Installs the Debian packages of the given groups (see scripts/packages; default: build)
# when they are missing. As root it runs apt-get; otherwise it prints the apt-get line to
# run and stops.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build)

wanted=()
for g in "${groups[@]}"; do
  line=$(grep -E "^$g:" "$here/packages" || true)
  if [ -z "$line" ]; then
    echo "setup.sh: no package group '$g' in scripts/packages" >&2
    exit 2
  fi
  read -r -a pkgs <<<"${line#*:}"
  wanted+=("${pkgs[@]}")
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# libFuzzer ships with the runtime package of the clang version that is installed; for a
# clang still to be installed, the test group's libclang-rt-dev brings the default one's.
clang_runtime() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1)
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}

# Every package missing, each once (groups share some), the fuzzing runtime of the
# installed clang included, so that one apt-get line (or one install) brings them all.
missing=()
declare -A seen=()
for p in "${wanted[@]}"; do
  [ -n "${seen[$p]:-}" ] && continue
  seen[$p]=1
  installed "$p" || missing+=("$p")
  if [ "$p" = clang ]; then
    rt=$(clang_runtime || true)
    [ -n "$rt" ] && ! installed "$rt" && missing+=("$rt")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "heshbon needs these Debian packages: ${missing[*]}" >&2
  # A Debian installed with a root password has no sudo: there the line runs as root.
  if command -v sudo >/dev/null 2>&1; then
    echo "Install them with (or run this script as root):" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  else
    echo "Install them as root (or run this script as root):" >&2
    echo "  su -c 'apt-get update && apt-get install -y ${missing[*]}'" >&2
  fi
  exit 1
fi
echo "Installing ${missing[*]} ..." >&2
# apt-get's own output is shown only when it fails.
log=$(mktemp)
if ! { apt-get -o DPkg::Lock::Timeout=600 update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "setup.sh: installing ${missing[*]} failed" >&2
  exit 1
fi
rm -f "$log"
exit 0
