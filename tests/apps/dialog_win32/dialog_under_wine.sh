#!/usr/bin/env bash
# Drives Tessaline.exe under wine with real keys (xdotool) in the X server named by DISPLAY:
# convert by keyboard, Esc, Enter in the tempo box, a refused setting, and Browse.
# Usage: dialog_under_wine.sh Tessaline.exe example.dat [linux-tessaline-cli]
set -euo pipefail
exe=$1 example=$2 linux_cli=${3:-}
: "${DISPLAY:?an X server is needed (tools/test-windows.sh starts one)}"
run="$(cd "$(dirname "$0")/../../.." && pwd)/tools/wine-run.sh"

work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$example" "$work/take.dat"
dat_path="Z:${work//\//\\}\\take.dat"  # the path as the program's user would type it
mid="$work/take.mid"

fail() { echo "FAILED: $*" >&2; exit 1; }

# Waits up to 30 s for a visible window whose title matches $1 and gives it the keyboard; its id
# goes to $window. Wine may replace a window's X window while it settles, so a focus that misses
# is tried again.
focus_on() {
  window=
  for _ in $(seq 100); do
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1) || true
    if [[ -n $id ]] && timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null; then
      window=$id
      sleep 0.3
      return 0
    fi
    sleep 0.3
  done
  return 1
}

# Starts the program and gives its dialog the keyboard.
start() {
  "$run" "$exe" &
  pid=$!
  focus_on '^Tessaline for Vornalyte$' || fail "the dialog did not appear"
  dialog=$window
}

# Gives the dialog the keyboard again, after a box or the Open dialog closed.
back_to_dialog() {
  focus_on '^Tessaline for Vornalyte$' || fail "the dialog is gone"
  dialog=$window
}

# Waits for a message box captioned "Tessaline" and gives it the keyboard.
expect_box() {
  focus_on '^Tessaline$' || fail "no message box captioned Tessaline: $1"
}

# Waits for the Open dialog of Browse and gives it the keyboard.
expect_open_dialog() {
  focus_on '^(Open|開く)$' || fail "Browse showed no Open dialog: $1"
  sleep 0.3
}

expect_end() {
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || true
      pid=
      return
    fi
    sleep 0.1
  done
  fail "the program did not end: $1"
}

# 1. A path typed into 1000, Tab to 1002 (past 1001), Enter: the outcome box and the file.
start
xdotool type --delay 10 "$dat_path"
xdotool key Tab Tab Return
expect_box "after Convert"
[[ -s $mid ]] || fail "Convert wrote no file"
if [[ -n $linux_cli ]]; then
  mkdir "$work/linux" && cp "$example" "$work/linux/take.dat"
  "$linux_cli" "$work/linux/take.dat" >/dev/null
  cmp "$mid" "$work/linux/take.mid" || fail "the dialog's file differs from the Linux build's"
fi
xdotool key Return  # OK closes the box; the dialog stays
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "closing the outcome box ended the program"
echo "converted by keyboard: the box captioned Tessaline, $(stat -c %s "$mid") bytes on disk"

# 2. Esc ends the program.
back_to_dialog
xdotool key Escape
expect_end "after Esc"
echo "Esc ended the program"

# 3. Enter in the tempo box (Tab from 1000 over 1001, 1002 and 1003 to 1007) ends the program
# without converting.
rm -f "$mid"
start
xdotool type --delay 10 "$dat_path"
xdotool key Tab Tab Tab Tab Return
expect_end "after Enter in the tempo box"
[[ ! -e $mid ]] || fail "Enter in the tempo box converted"
echo "Enter in the tempo box ended the program without converting"

# 4. A refused setting (tempo 10): its box, and nothing written. End, Shift+Home selects the
# tempo box's text, so typing replaces it; Shift+Tab twice goes back to 1002.
start
xdotool type --delay 10 "$dat_path"
xdotool key Tab Tab Tab Tab End shift+Home
xdotool type "10"
xdotool key shift+Tab shift+Tab Return
expect_box "after a refused tempo"
[[ ! -e $mid ]] || fail "a refused setting wrote a file"
if [[ -n ${BOX_SCREENSHOT:-} ]]; then import -window root "$BOX_SCREENSHOT"; fi
xdotool key Return
sleep 0.3
back_to_dialog
xdotool key Escape
expect_end "after the refused setting"
echo "a refused tempo showed its box and wrote nothing"

# 5. Browse: cancelling keeps the typed path; choosing a file replaces it. Focus returns to
# Browse (1001) when the Open dialog closes.
rm -f "$mid"
cp "$example" "$work/chosen.dat"
start
xdotool type --delay 10 "$dat_path"
xdotool key Tab Return
expect_open_dialog "the first time"
xdotool key Escape
sleep 0.5
back_to_dialog
xdotool key Tab Return
expect_box "after Convert with the typed path kept"
[[ -s $mid ]] || fail "a cancelled Browse lost the typed path"
xdotool key Return
sleep 0.3
back_to_dialog
xdotool key shift+Tab Return
expect_open_dialog "the second time"
xdotool type --delay 10 "Z:${work//\//\\}\\chosen.dat"
xdotool key Return
sleep 0.5
back_to_dialog
xdotool key Tab Return
expect_box "after Convert with the chosen file"
[[ -s $work/chosen.mid ]] || fail "the file chosen with Browse was not the one converted"
xdotool key Return
sleep 0.3
back_to_dialog
xdotool key Escape
expect_end "after Browse"
echo "Browse: a cancel kept the typed path, a chosen file replaced it"
echo "5 passed, 0 failed"
