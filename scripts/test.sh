#!/usr/bin/env bash
# Builds Quillmarsh and runs the whole test suite: unit and widget tests
# (headless), real-server tests against a private PulseAudio server and an X
# server (Xvfb) started here, and a bounded fuzzing run of the INI reader;
# then the sound server's tests again on a private PipeWire server. Stops
# the servers again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
scripts/build.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmarsh-test.XXXXXX")
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  scripts/pulse-server.sh stop "$work/sound" || true
  scripts/pipewire-server.sh stop "$work/pipewire" || true
  rm -rf "$work"
}
trap cleanup EXIT

eval "$(scripts/pulse-server.sh start "$work/sound" | sed 's/^/export /')"

# Xvfb picks a free display itself, so a server already running elsewhere on
# this machine is never taken for ours; -noreset keeps it from resetting
# between tests when its last client leaves.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start; its log:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
display=$(tr -d '[:space:]' <"$work/display")
[ -n "$display" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$display"

scripts/fuzz.sh 30 >"$work/fuzz.log" 2>&1 || { cat "$work/fuzz.log"; exit 1; }
echo "INI reader fuzzed for 30 s: no crash, hang or leak."
# The tests run with a scratch HOME, so that nothing they start (the sound
# client library keeps a cookie there) writes into the user's own.
mkdir -p "$work/home"
(cd build && HOME="$work/home" ctest --output-on-failure -j"$(nproc)")

# The tests of the sound server's mixer, capture and playback and of the main
# window's recording source once more, on PipeWire's PulseAudio server, with
# the same devices. (The meter's and the recorder's other real-server tests
# count on PulseAudio's FIFO source, which reads only while something records;
# PipeWire's reads on its own clock.)
scripts/pipewire-server.sh start "$work/pipewire" >"$work/pipewire.env"
(
  set -a
  . "$work/pipewire.env"
  set +a
  unset QM_PULSE_PID
  cd build
  echo "The same on PipeWire ($PULSE_SERVER):"
  HOME="$work/home" ctest --output-on-failure \
    -R '^(PulseMixerTest|PulseWaveInTest|PlayerTest|MainFrmSourceRealTest)$'
  HOME="$work/home" GTEST_FILTER='*RunningSourceHoldsTheRecordToStopSpan*' \
    ctest --output-on-failure -R '^AudioRecordRealServerTest$'
)
