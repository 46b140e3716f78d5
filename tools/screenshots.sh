#!/usr/bin/env bash
# Makes the screenshots listed in tools/screenshots.tsv from headless runs of heshbon,
# into docs/screenshots/ (or OUT):
#   tools/screenshots.sh [BIN [OUT]]     # BIN defaults to build/heshbon
# The runs are in virtual time, so the same program gives the same files byte for byte.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$top/build/heshbon}")
out=${2:-$top/docs/screenshots}
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
while IFS=$'\t' read -r file keys at caption; do
  [[ -z "$file" || "$file" == \#* ]] && continue
  frames=$scratch/${file%.png}
  [ "$keys" = - ] && keys=""
  snap=()
  [ "$at" != - ] && snap=(--snap "$at")
  rc=0
  "$bin" --headless --data "$top/data" --keys "$keys" "${snap[@]}" --frames "$frames" >/dev/null 2>&1 || rc=$?
  # The script ends while the program waits for a key: exit code 3.
  [ "$rc" -eq 3 ] || { echo "screenshots.sh: the run for $file ended with $rc, not 3" >&2; exit 1; }
  if [ "$at" = - ]; then cp "$frames/final.png" "$out/$file"; else cp "$frames/t$at.png" "$out/$file"; fi
  echo "$out/$file: $caption"
done <"$top/tools/screenshots.tsv"
