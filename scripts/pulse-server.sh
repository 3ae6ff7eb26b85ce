#!/usr/bin/env bash
# A private PulseAudio server for tests and for running without a desktop:
# a null output "qm_out" and a microphone "qm_mic" fed through a FIFO
# (s16le, 2 channels, 44100 Hz). It never touches the user's own server.
#
#   scripts/pulse-server.sh start DIR   starts it in DIR and prints the
#                                       variables to export (PULSE_SERVER,
#                                       QM_TEST_FIFO, QM_PULSE_PID)
#   scripts/pulse-server.sh stop DIR    stops it and removes DIR
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?directory}

case "$cmd" in
start)
  mkdir -p "$dir"
  cat > "$dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=qm_out sink_properties=device.description=Output
load-module module-pipe-source source_name=qm_mic file=$dir/mic.fifo format=s16le rate=44100 channels=2 source_properties=device.description=Microphone
set-default-sink qm_out
set-default-source qm_mic
PA
  # The server keeps its state below HOME and the runtime directory; both
  # point into DIR so that nothing of the user's is read or written.
  HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" \
    setsid pulseaudio -n -F "$dir/server.pa" --exit-idle-time=-1 \
      --daemonize=no --use-pid-file=no --disable-shm=yes --log-target=file:"$dir/server.log" \
      </dev/null >/dev/null 2>&1 &
  pid=$!
  echo "$pid" > "$dir/pid"
  for _ in $(seq 100); do
    if [ -p "$dir/mic.fifo" ] && PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; then
      echo "PULSE_SERVER=unix:$dir/native"
      echo "QM_TEST_FIFO=$dir/mic.fifo"
      echo "QM_PULSE_PID=$pid"
      exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "the private sound server did not start; its log:" >&2
  cat "$dir/server.log" >&2 || true
  exit 1
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
