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
  scripts/xvfb.sh stop "$work/x" || true
  scripts/pulse-server.sh stop "$work/sound" || true
  scripts/pipewire-server.sh stop "$work/pipewire" || true
  rm -rf "$work"
}
trap cleanup EXIT

eval "$(scripts/pulse-server.sh start "$work/sound" | sed 's/^/export /')"

x_server=$(scripts/xvfb.sh start "$work/x")
eval "$(sed 's/^/export /' <<<"$x_server")"

scripts/fuzz.sh 30 >"$work/fuzz.log" 2>&1 || { cat "$work/fuzz.log"; exit 1; }
echo "INI reader fuzzed for 30 s: no crash, hang or leak."
# The tests run with a scratch HOME, so that nothing they start (the sound
# client library keeps a cookie there) writes into the user's own.
mkdir -p "$work/home"
(cd build && HOME="$work/home" ctest --output-on-failure -j"$(nproc)")

# The tests of the sound server's mixer, capture and playback, of the main
# window's recording source and of a recording's span once more, on
# PipeWire's PulseAudio server, with the same devices. (The meter's and the
# recorder's other real-server tests count on PulseAudio's FIFO source, which
# reads only while something records; PipeWire's reads on its own clock.)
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
