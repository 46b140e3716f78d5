#!/usr/bin/env bash
# Renders the progress report of the sample record in docs/ and photographs it in
# headless Chromium at a phone's and a desktop's width:
#   tools/dev/report_screenshots.sh build/heshbon
# writes docs/report-phone.png and docs/report-desktop.png.
set -euo pipefail
bin=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
"$top/scripts/setup.sh" docs
docs=$top/docs
page=$(mktemp -d)
trap 'rm -rf "$page"' EXIT
"$bin" --report "$docs/sample-record.jsonl" --report-html "$page/report.html" >/dev/null
shoot() {
  # A profile of its own, so that no user's browser state is touched.
  local profile
  profile=$(mktemp -d)
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$profile" \
    --screenshot="$1" --window-size="$2" "file://$page/report.html" 2>/dev/null
  rm -rf "$profile"
}
shoot "$docs/report-phone.png" 390,1500
shoot "$docs/report-desktop.png" 1100,1700
