#!/usr/bin/env bash
# Shows the native Windows dialog under wine in a virtual X server (Xvfb, no window manager, so
# no title bar) and saves a picture of it.
# Usage: tools/dialog_screenshot_windows.sh build-win/apps/dialog_win32/Tessaline.exe docs/dialog-windows.png
# WINEPREFIX: a prefix that maps "MS UI Gothic" to a Japanese font (tools/test-windows.sh makes
# build-win/wine-prefix so).
set -euo pipefail
exe=$(realpath "$1") out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../build-win/wine-prefix} WINEDEBUG=-all LC_ALL=C.UTF-8
xvfb-run -a -s '-screen 0 1024x768x24 -nolisten tcp' bash -c '
  set -euo pipefail
  wineserver -p </dev/null >/dev/null 2>&1
  trap "wineserver -k || true" EXIT
  "$0" "$1" </dev/null >/dev/null 2>&1 &
  dialog=$(timeout 60 xdotool search --sync --onlyvisible --name "^Tessaline for Vornalyte\$" |
    head -1)
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
  xdotool windowfocus --sync "$dialog" key Escape
  wait
' "$here/wine-run.sh" "$exe" "$out"
echo "wrote $out"
