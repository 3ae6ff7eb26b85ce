#!/usr/bin/env bash
# Takes the README's screenshots: the main window and the pages of the
# settings dialog in the desktop's default light look, the same in a dark
# colour scheme, the main window and a settings page at a 14-point font, and
# the health lamps beside the meter in each of their states while a recording
# runs (the microphone fed a tone, a clipping square wave, silence, the sound
# server stopped for 2 s, the source muted), with the check's message after
# Stop.
# The program runs from a copy in a temporary folder, on a private X server
# (Xvfb) and a private sound server, so nothing of the user's desktop or of
# the build tree is touched. The dark and the large look come from a Qt
# platform theme (qt6ct) set up in the temporary home, as a desktop would.
#
#   scripts/screenshots.sh [BUILD_DIR]    writes docs/screenshots/*.png
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" screenshots
build=${1:-$root/build}
out=$root/docs/screenshots
work=$(mktemp -d /tmp/quillmarsh.XXXXXX)
display=:$(( 90 + RANDOM % 400 ))

xvfb_pid=
app_pid=
feeder_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null || true
  "$root/scripts/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

eval "$("$root/scripts/pulse-server.sh" start "$work/pulse" | sed 's/^/export /')"

mkdir -p "$work/bin" "$work/run" "$work/home/Documents" "$work/Recordings"
chmod 700 "$work/run"
cp "$build/bin/quillmarsh" "$work/bin/"
# A save directory as a user would have it, instead of the temporary home.
printf '[Options]\r\nsavepath=/home/you/Music/Recordings/\r\n' > "$work/bin/quillmarsh.ini"
# A few recordings in the list, so its rows and their stripes show.
list=
for take in "Interview.mp3:3" "Rehearsal take 2.wav:1" "Untitled.mp3:2" "Untitled1.wav:1"; do
  name=${take%:*}
  sox -n -r 44100 -c 2 "$work/Recordings/${name%.*}.wav" synth "${take#*:}" sine 440 vol 0.3
  [ "${name##*.}" = mp3 ] && lame --quiet "$work/Recordings/${name%.*}.wav" "$work/Recordings/$name" &&
    rm "$work/Recordings/${name%.*}.wav"
  list+="$work/Recordings/$name"$'\r\n'"00:00:0${take#*:}.000"$'\r\n'
done
printf '%s' "$list" > "$work/bin/list.tmp"

# qt6ct's settings for a look: a colour scheme file (empty: the style's own
# palette) and the general font's point size.
look() {
  local scheme=$1 points=$2
  mkdir -p "$work/home/.config/qt6ct"
  {
    echo "[Appearance]"
    if [ -n "$scheme" ]; then
      echo "color_scheme_path=$scheme"
      echo "custom_palette=true"
    else
      echo "custom_palette=false"
    fi
    echo "style=Fusion"
    echo "[Fonts]"
    echo "general=\"DejaVu Sans,$points,-1,5,50,0,0,0,0,0\""
    echo "fixed=\"DejaVu Sans Mono,$points,-1,5,50,0,0,0,0,0\""
  } > "$work/home/.config/qt6ct/qt6ct.conf"
}

# Starts the program; with a platform theme when one is named.
start() {
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run \
    QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=${1:-} \
    "$work/bin/quillmarsh" >/dev/null 2>&1 &
  app_pid=$!
}

stop() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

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
shoot() { sleep 0.6; import -window "$1" "$out/$2"; echo "wrote $out/$2"; }

# Options > Setup... through the keyboard; the settings window's id.
open_settings() {
  xdotool windowfocus --sync "$1"
  xdotool key alt+o Return
  window Settings
}

mkdir -p "$out"

# The light look: no platform theme, the style's own colours and font.
start
main=$(window Quillmarsh)
shoot "$main" main-window.png
settings=$(open_settings "$main")
xdotool windowfocus --sync "$settings"
for page in general wav mp3 opus; do
  shoot "$settings" "settings-$page.png"
  xdotool key ctrl+Tab
done
xdotool key alt+c
stop

# The health lamps: a recording for each state, its window taken while it
# runs. The feeder plays in real time into the microphone's FIFO.
feed() {
  [ -n "$feeder_pid" ] && { kill "$feeder_pid"; wait "$feeder_pid" 2>/dev/null || true; }
  "$build/bin/qm-tone-feeder" "$@" "$QM_TEST_FIFO" &
  feeder_pid=$!
}
# The check's message after Stop: the other window of the program's name.
message() {
  for _ in $(seq 50); do
    for id in $(xdotool search --onlyvisible --name '^Quillmarsh$' 2>/dev/null); do
      if [ "$id" != "$main" ]; then echo "$id"; return; fi
    done
    sleep 0.1
  done
}
record() { xdotool windowfocus --sync "$main"; xdotool key F5; sleep "$1"; }
stop_recording() {
  xdotool windowfocus --sync "$main"
  xdotool key F7
  sleep 1
  local box
  box=$(message)
  if [ -n "$box" ]; then
    [ -n "${1:-}" ] && shoot "$box" "$1"
    xdotool windowfocus --sync "$box"
    xdotool key Return
  fi
}
# These takes go to the temporary folder and leave the list as it was.
cp "$work/bin/list.tmp" "$work/list.tmp.kept"
cp "$work/bin/quillmarsh.ini" "$work/ini.kept"
printf '[Options]\r\nsavepath=%s/Takes/\r\n' "$work" > "$work/bin/quillmarsh.ini"
start
main=$(window Quillmarsh)
feed
record 2.5
shoot "$main" health-good.png
stop_recording
feed --square
record 2.5
shoot "$main" health-clipping.png
stop_recording
feed --silence
record 7
shoot "$main" health-no-signal.png
stop_recording check-silence.png
feed
record 1.5
kill -STOP "$QM_PULSE_PID"
sleep 2
kill -CONT "$QM_PULSE_PID"
sleep 1.5
shoot "$main" health-gap.png
stop_recording check-gap.png
PULSE_SERVER=$PULSE_SERVER pactl set-source-mute qm_mic 1
record 1.5
shoot "$main" health-muted.png
stop_recording
PULSE_SERVER=$PULSE_SERVER pactl set-source-mute qm_mic 0
kill "$feeder_pid"; wait "$feeder_pid" 2>/dev/null || true; feeder_pid=
stop
mv "$work/list.tmp.kept" "$work/bin/list.tmp"
mv "$work/ini.kept" "$work/bin/quillmarsh.ini"
rm -f "$work/bin/list.health"

# A dark colour scheme.
look /usr/share/qt6ct/colors/darker.conf 9
start qt6ct
main=$(window Quillmarsh)
shoot "$main" main-window-dark.png
settings=$(open_settings "$main")
xdotool windowfocus --sync "$settings"
xdotool key ctrl+Tab ctrl+Tab
shoot "$settings" settings-mp3-dark.png
xdotool key alt+c
stop

# A 14-point font.
look "" 14
start qt6ct
main=$(window Quillmarsh)
shoot "$main" main-window-14pt.png
settings=$(open_settings "$main")
xdotool windowfocus --sync "$settings"
shoot "$settings" settings-general-14pt.png
xdotool key alt+c
stop
