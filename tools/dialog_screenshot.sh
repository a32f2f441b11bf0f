#!/usr/bin/env bash
# Shows the dialog in a virtual X server (Xvfb, no window manager, so no title bar) and saves a
# picture of it, cut out of the screen.
# Usage: tools/dialog_screenshot.sh PROGRAM OUTPUT.png
set -euo pipefail
program=$(realpath "$1")
output=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inside the server: start the program, wait until something other than the black root window
# shows, take the whole screen, end the program.
xvfb-run -a -s '-screen 0 1024x768x24 -br' env QT_QPA_PLATFORM=xcb bash -c '
  "$1" & program=$!
  for _ in $(seq 50); do
    sleep 0.2
    /usr/bin/import -window root "$2"
    [ "$(/usr/bin/convert "$2" -format "%[fx:maxima.r]" info:)" != 0 ] && break
  done
  sleep 0.5  # let the first paint finish
  /usr/bin/import -window root "$2"
  kill "$program"
  wait "$program" || true
' _ "$program" "$work/screen.png"

/usr/bin/convert "$work/screen.png" -trim +repage "$output"
