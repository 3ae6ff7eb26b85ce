#!/usr/bin/env bash
# Takes the README's screenshots of the main window and the three tabs of the
# settings dialog. The program runs from a copy in a temporary folder, on a
# private X server (Xvfb) and a private sound server, so nothing of the
# user's desktop or of the build tree is touched.
#
#   scripts/screenshots.sh [BUILD_DIR]    writes docs/screenshots/*.png
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
work=$(mktemp -d)
display=:$(( 90 + RANDOM % 400 ))

xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  "$root/scripts/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

eval "$("$root/scripts/pulse-server.sh" start "$work/pulse" | sed 's/^/export /')"

mkdir -p "$work/bin" "$work/run" "$work/home/Documents"
chmod 700 "$work/run"
cp "$build/bin/quillmarsh" "$work/bin/"
# A save directory as a user would have it, instead of the temporary home.
printf '[Options]\r\nsavepath=/home/you/Music/Recordings/\r\n' > "$work/bin/quillmarsh.ini"
HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb \
  "$work/bin/quillmarsh" >/dev/null 2>&1 &
app_pid=$!

# The first window named exactly so (xdotool matches names without case).
window() {
  for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
      if [ "$(xdotool getwindowname "$id")" = "$1" ]; then echo "$id"; return; fi
    done
    sleep 0.1
  done
  echo "no window named $1" >&2
  exit 1
}
shoot() { sleep 0.5; import -window "$1" "$out/$2"; echo "wrote $out/$2"; }

mkdir -p "$out"
main=$(window Quillmarsh)
shoot "$main" main-window.png

# Options > Setup... through the keyboard.
xdotool windowfocus --sync "$main"
xdotool key alt+o Return
settings=$(window Settings)
xdotool windowfocus --sync "$settings"
shoot "$settings" settings-general.png
xdotool key ctrl+Tab
shoot "$settings" settings-wav.png
xdotool key ctrl+Tab
shoot "$settings" settings-mp3.png
xdotool key alt+c
