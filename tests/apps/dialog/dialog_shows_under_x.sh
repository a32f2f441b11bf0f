#!/usr/bin/env bash
# The program shows its dialog in a real X server: the picture cut out of the screen is the
# dialog's fixed size, not empty and not the whole screen.
# Usage: dialog_shows_under_x.sh PROGRAM SCREENSHOT_SCRIPT
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$2" "$1" "$work/dialog.png"
size=$(/usr/bin/identify -format '%w %h' "$work/dialog.png")
read -r width height <<<"$size"
echo "dialog: ${width} x ${height} pixels"
((width >= 400 && width < 1024 && height >= 200 && height < 768))
