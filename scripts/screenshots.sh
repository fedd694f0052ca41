#!/usr/bin/env bash
# Makes the README's screenshots (docs/images/*.png): the program on an X server of its own (Xvfb) with a
# few sample notes, driven with xdotool as a person would. LANG=zh_CN.UTF-8 makes the Chinese ones.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCHMARKS=OFF >/dev/null
cmake --build build-test -j3 --target quorvel screen_grab
out=${SCREENSHOT_DIR:-$repo/docs/images}
suffix=${SCREENSHOT_SUFFIX:-}
mkdir -p "$out"

tmp=$(mktemp -d)
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# An X server of our own on the first free display.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x900x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# Sample notes in the note format.
device="$tmp/xdg/quorvel-word/devices/local"
mkdir -p "$device/Travel" "$device/Work"
note() {  # note <file> <body lines...>
  local file=$1
  shift
  { echo '<?xml version="1.0" encoding="UTF-8"?>'; echo '<tf version="1">'; printf '%s\n' "$@"; echo '</tf>'; } >"$file"
}
note "$device/Travel/Mountains.jotlet" \
  '<p heading="1"><r>Trip to the mountains</r></p>' \
  '<p><r>Leave on </r><r bold="1">Friday at 7</r><r>, back on Sunday evening.</r></p>' \
  '<p heading="2"><r>Pack</r></p>' \
  '<p type="list" level="1"><r>Passport and tickets</r></p>' \
  '<p type="list" level="1"><r>Boots, </r><r italic="1">warm</r><r> jacket</r></p>' \
  '<p type="list" level="1"><r>旅行笔记 🏔️ 😀</r></p>' \
  '<p heading="2"><r>Budget</r></p>' \
  '<code height="80">total = 120 + 2 * 45
print(total)</code>'
note "$device/Travel/Packing list.jotlet" '<p type="list" level="1"><r>Socks</r></p>'
note "$device/Work/Meeting notes.jotlet" '<p heading="1"><r>Meeting notes</r></p>'
# Ideas has three versions in the device's history, committed on three days.
commit() {  # commit <date> : commits Ideas.jotlet as the program does
  GIT_AUTHOR_DATE="$1" GIT_COMMITTER_DATE="$1" git -C "$device" -c user.name=Quorvel -c user.email=quorvel@localhost \
    commit -q -m "auto commit" -- Ideas.jotlet
}
git -C "$device" init -q
note "$device/Ideas.jotlet" '<p heading="1"><r>Ideas</r></p>' '<p type="list" level="1"><r>A garden bench</r></p>'
git -C "$device" add Ideas.jotlet && commit "2026-12-01T09:30:00"
note "$device/Ideas.jotlet" '<p heading="1"><r>Ideas</r></p>' '<p type="list" level="1"><r>A garden bench</r></p>' \
  '<p type="list" level="1"><r>Learn to </r><r bold="1">sail</r></p>'
commit "2026-12-03T17:05:00"
note "$device/Ideas.jotlet" '<p heading="1"><r>Ideas</r></p>' '<p type="list" level="1"><r>A garden bench</r></p>' \
  '<p type="list" level="1"><r>Learn to </r><r bold="1">sail</r></p>' '<p type="list" level="1"><r>Bake bread</r></p>'
commit "2026-12-08T20:40:00"

mkdir -p "$tmp/work"
ln -s "$repo/resources" "$tmp/work/resources"
(cd "$tmp/work" && XDG_DATA_HOME="$tmp/xdg" QT_QPA_PLATFORM=xcb QUORVEL_UI_SCALE=100 ASAN_OPTIONS=detect_leaks=0 \
  "$repo/build-test/src/app/quorvel" >"$tmp/output.txt" 2>&1) &
program=$!

# The main window: the large one of the program's windows.
window=
for _ in $(seq 300); do
  for id in $(xdotool search --name '^Quorvel$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$WIDTH" -gt 100 ]; then window=$id; break 2; fi
  done
  sleep 0.1
done
[ -n "$window" ] || { cat "$tmp/output.txt"; echo "screenshots: the main window did not show" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
grab() { "$repo/build-test/tests/e2e/screen_grab" "$out/$1$suffix.png" "$X" "$Y" "$WIDTH" "$HEIGHT" 2>/dev/null; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# Waits until the program has painted what the last input asked for (no way to ask it, so a short pause).
settle() { sleep "${1:-0.6}"; }

settle 2
click 120 122  # Travel opens
settle
click 130 152  # Mountains opens in a tab
settle
click 130 182  # Packing list too
settle
click 320 58   # back to the first tab
settle
click 900 560  # the caret into the note, out of the way
settle
grab main-window

# The menu of a row, from its button.
xdotool mousemove --window "$window" 120 122
settle 0.3
xdotool mousemove --window "$window" 245 122
settle 0.3
click 245 122
settle
grab row-menu
xdotool key Escape
settle

# The history of Ideas (the last row while Travel is open), from its menu: Rename, Delete, History.
xdotool mousemove --window "$window" 120 242
settle 0.3
xdotool mousemove --window "$window" 245 242
settle 0.3
click 245 242
settle
click 290 345
settle 2
# Another window of the program: its geometry by its name.
grab_other() {  # grab_other <window name> <file>
  local id
  id=$(xdotool search --name "^$1\$" | tail -1)
  [ -n "$id" ] || { cat "$tmp/output.txt"; echo "screenshots: no window $1" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  grab "$2"
  eval "$(xdotool getwindowgeometry --shell "$window")"
}
id=$(xdotool search --name '^History$' | tail -1)
eval "$(xdotool getwindowgeometry --shell "$id")"
xdotool mousemove "$((X + 100))" "$((Y + 44 + 36 + 18))" click 1  # the version before the newest
settle
grab_other History history-window
xdotool key Escape
settle

# The dialog that adds a WebDAV account, from the "Devices" switcher, filled in.
click 215 63
settle
click 100 133
settle 2
xdotool type --delay 20 "https://dav.example.com/notes/"
xdotool key Tab
xdotool type --delay 20 "anna"
xdotool key Tab
xdotool type --delay 20 "correct horse"
settle
grab_other Account account-dialog
xdotool key Escape
settle

kill -TERM "$program"
wait "$program" || true
program=
echo "screenshots: written to $out"
