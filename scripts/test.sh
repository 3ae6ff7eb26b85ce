#!/usr/bin/env bash
# Builds Quillmarsh and runs the whole test suite: unit and widget tests
# (headless), real-server tests against a private PulseAudio server and an X
# server (Xvfb) started here, and a bounded fuzzing run of the INI reader.
# Stops both servers again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
scripts/build.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmarsh-test.XXXXXX")
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  scripts/pulse-server.sh stop "$work/sound" || true
  rm -rf "$work"
}
trap cleanup EXIT

eval "$(scripts/pulse-server.sh start "$work/sound" | sed 's/^/export /')"

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"

scripts/fuzz.sh 30 >"$work/fuzz.log" 2>&1 || { cat "$work/fuzz.log"; exit 1; }
echo "INI reader fuzzed for 30 s: no crash, hang or leak."
(cd build && ctest --output-on-failure -j"$(nproc)")
