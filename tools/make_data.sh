#!/usr/bin/env bash
# Makes every file in data/ from its sources:
#   pc1.dat to pc36.dat  the counting pictures, Noto emoji (tools/pictures.tsv)
#   fl14.pic             the strip of the unknown-in-the-box activity (heshbon-scene)
#   tov.voc, taut.voc    the voice clips "tov" (good) and "ta'ut" (mistake), espeak-ng
#   README.md            what each file is made of and under which license, and the
#                        Apache-2.0 text (LICENSE-Apache-2.0.txt)
# It installs what it needs: the emoji package with npm ci (pinned in package-lock.json),
# espeak-ng and sox with apt-get when run as root (else it prints the apt-get line), and
# builds heshbon-picture and heshbon-scene in build-tools/ (or $HESHBON_TOOLS_BUILD_DIR).
# The output is the same byte for byte on every run with the same package versions.
#
# Usage: tools/make_data.sh [OUTPUT_DIR]   (default: data/ of this tree)
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$tools")
out=${1:-$top/data}
build=${HESHBON_TOOLS_BUILD_DIR:-$top/build-tools}

# The Debian packages the clips were last made with; other versions may sound different.
ESPEAK_VERSION=1.51+dfsg-10+deb12u2
SOX_VERSION=14.4.2+git20190427-3.5

# The clips: what espeak-ng's Hebrew voice says, and how. "ta'ut" is given as phonemes,
# since the voice reads the unpointed word with a consonant vav and the pointed one with
# the stress on the first syllable.
CLIP_RATE=20000   # Hz: 1000000 / (256 - 206), which the clip's time-constant byte holds exactly
SPEAK=(espeak-ng -v he -s 125 -p 60)
TOV_TEXT="טוב"
TAUT_TEXT="[[ta'ut]]"
MAX_CLIP_SECONDS=1.5

say() { echo "make_data: $*" >&2; }
die() { say "$*"; exit 1; }

# --- What the tools need -----------------------------------------------------------------
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in espeak-ng sox npm; do
  command -v "$p" >/dev/null 2>&1 || installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    say "needs these Debian packages: ${missing[*]}"
    say "install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
  say "installing ${missing[*]} ..."
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi
for pv in "espeak-ng $ESPEAK_VERSION" "sox $SOX_VERSION"; do
  set -- $pv
  have=$(dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown)
  [ "$have" = "$2" ] || say "warning: $1 is $have, the clips were made with $2; they may come out different"
done

"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -G Ninja -DHESHBON_TESTS=OFF >/dev/null
cmake --build "$build" --target heshbon-picture heshbon-scene >/dev/null
picture=$build/heshbon-picture
scene=$build/heshbon-scene

(cd "$tools" && npm ci --no-audit --no-fund --loglevel=error >&2)
package=$tools/node_modules/emoji-datasource-google
emoji=$package/img/google/64
emoji_version=$(node -p "require('$package/package.json').version")

# Everything is made in a scratch directory and moves to OUTPUT_DIR only when all of it
# has been made, so a failure leaves the old files as they were.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
new=$work/out
mkdir -p "$new"

# --- Pictures -----------------------------------------------------------------------------
count=0
while IFS=$'\t' read -r number image name; do
  case $number in '#'* | '') continue ;; esac
  case $image in
    *.png) source="$tools/$image" ;;  # a drawing of one's own, kept in tools/
    *) source="$emoji/$image.png" ;;
  esac
  "$picture" to-image "$source" "$new/pc$number.dat" --map
  count=$((count + 1))
done <"$tools/pictures.tsv"
[ "$count" -eq 36 ] || die "tools/pictures.tsv lists $count pictures, the program needs 36"

# --- The strip ----------------------------------------------------------------------------
"$scene" "$emoji" "$work/strip.png"
"$picture" to-strip "$work/strip.png" "$new/fl14.pic"

# --- Voice clips --------------------------------------------------------------------------
# Each clip: speech at espeak-ng's 22050 Hz, silence trimmed from both ends, a short fade
# against clicks, normalised, then 8-bit unsigned mono at CLIP_RATE without dither (-D)
# and with sox's fixed seeds (-R), written as a VOC file: the 26-byte header, one sound
# data block (type 1) and the terminator.
make_clip() { # TEXT OUT
  "${SPEAK[@]}" -w "$work/speech.wav" "$1"
  sox -R -D "$work/speech.wav" -r "$CLIP_RATE" -c 1 -b 8 -e unsigned-integer "$2" \
    silence 1 0.005 0.5% reverse silence 1 0.005 0.5% fade t 0.02 reverse fade t 0.005 norm -1
  check_voc "$2"
}
u8() { od -An -tu1 -j"$2" -N1 "$1" | tr -d ' '; }
check_voc() { # FILE: the header, one type-1 block filling the file, the terminator
  local f=$1 size len tc
  size=$(stat -c %s "$f")
  # The format's 20-byte signature, as bytes.
  [ "$(head -c 20 "$f" | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')" = '43 72 65 61 74 69 76 65 20 56 6f 69 63 65 20 46 69 6c 65 1a' ] || die "$f: no VOC header"
  [ "$(u8 "$f" 26)" = 1 ] || die "$f: the first block is not sound data (type 1)"
  len=$(($(u8 "$f" 27) + 256 * $(u8 "$f" 28) + 65536 * $(u8 "$f" 29)))
  [ $((26 + 4 + len + 1)) -eq "$size" ] || die "$f: more than one block before the terminator"
  [ "$(u8 "$f" $((size - 1)))" = 0 ] || die "$f: no terminator block"
  tc=$(u8 "$f" 30)
  [ $((1000000 / (256 - tc))) -eq "$CLIP_RATE" ] || die "$f: time constant $tc is not $CLIP_RATE Hz"
  [ "$(u8 "$f" 31)" = 0 ] || die "$f: packed sound data"
  awk -v n=$((len - 2)) -v r="$CLIP_RATE" -v m="$MAX_CLIP_SECONDS" 'BEGIN { exit !(n / r < m) }' ||
    die "$f: longer than $MAX_CLIP_SECONDS s"
}
make_clip "$TOV_TEXT" "$new/tov.voc"
make_clip "$TAUT_TEXT" "$new/taut.voc"
clip_seconds() { echo "$(($(stat -c %s "$1") - 33))" | awk -v r="$CLIP_RATE" '{ printf "%.2f", $1 / r }'; }

cp /usr/share/common-licenses/Apache-2.0 "$new/LICENSE-Apache-2.0.txt"

# --- What the files are made of -------------------------------------------------------------
{
  cat <<EOF
# heshbon's data files

The program reads these files from its data directory. They are made by
\`tools/make_data.sh\` (see tools/README.md) and are the same byte for byte whenever
it runs with the same package versions. Files of your own in the same formats may
replace any of them.

## The pictures pc1.dat to pc36.dat

64x64 pictures in the screen's image format, 2054 bytes each. They are the Noto
emoji images of the npm package emoji-datasource-google $emoji_version
(img/google/64/CODEPOINT.png), put on the black screen background and mapped to the
16 screen colours without dithering.

| file | emoji | code point |
|---|---|---|
EOF
  while IFS=$'\t' read -r number image name; do
    case $number in '#'* | '') continue ;; esac
    case $image in
      *.png) echo "| pc$number.dat | $name | a drawing of its own, tools/$image |" ;;
      *) echo "| pc$number.dat | $name | U+$(echo "$image" | tr a-f A-F | sed 's/-/ U+/g') |" ;;
    esac
  done <"$tools/pictures.tsv"
  cat <<EOF

## The strip fl14.pic

A sunny farm, 399x401 pixels, kept as four bands of 399x101 (each overlapping the next
by one row), each band image at the start of one of four sections of 158 records of
128 bytes. A red balloon floats in the part of the sky that slides. It is drawn by
\`heshbon-scene\` (tools/picture/heshbon_scene.cpp) on a drawn sky, hills, meadow and
pond, from these Noto emoji of the same package: sun with face (U+1F31E),
cloud (U+2601), balloon (U+1F388), deciduous tree (U+1F333), house building
(U+1F3E0), sunflower (U+1F33B), duck (U+1F986), dog (U+1F415), cat (U+1F408),
baby chick (U+1F424), butterfly (U+1F98B) and tulip (U+1F337).

## The voice clips tov.voc and taut.voc

"tov" (good, $(clip_seconds "$new/tov.voc") s) and "ta'ut" (mistake, $(clip_seconds "$new/taut.voc") s), spoken by the
Hebrew voice of espeak-ng $ESPEAK_VERSION (Debian), with the text "$TOV_TEXT" and the
phonemes "$TAUT_TEXT", converted with sox $SOX_VERSION: silence trimmed, 8-bit
unsigned mono PCM at $CLIP_RATE Hz in the VOC voice-file format (header, one sound
data block, terminator).

## Licenses

- The Noto emoji images, and so pc1.dat to pc36.dat and fl14.pic, are under the
  Apache License 2.0 (the Noto Emoji project, by Google); its text is in LICENSE-Apache-2.0.txt
  beside this file. The images are modified (scaled, composed, mapped to 16 colours).
  Only the images are used; none of the package's own code is part of heshbon.
- The voice clips are the output of espeak-ng, which is under the GNU General Public
  License version 3 or later (Debian: /usr/share/common-licenses/GPL-3, and the
  espeak-ng-data package's copyright file); the speech it makes is not bound by that
  license.
EOF
} >"$new/README.md"

mkdir -p "$out"
mv -f "$new"/* "$out"/
say "made $count pictures, fl14.pic, tov.voc ($(clip_seconds "$out/tov.voc") s) and taut.voc ($(clip_seconds "$out/taut.voc") s) in $out"
