#!/usr/bin/env bash
# A private X server (Xvfb) for tests and benchmarks.
#
#   scripts/xvfb.sh start DIR   starts it, keeps its state in DIR and prints
#                               the variables to export (DISPLAY, QM_XVFB_PID)
#   scripts/xvfb.sh stop DIR    stops it and removes DIR
#
# Xvfb picks a free display itself, so a server already running elsewhere on
# this machine is never taken for ours; -noreset keeps it from resetting when
# its last client leaves.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?directory}

case "$cmd" in
start)
  mkdir -p "$dir"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
  pid=$!
  echo "$pid" > "$dir/pid"
  for _ in $(seq 100); do
    if [ -s "$dir/display" ]; then
      display=$(tr -d '[:space:]' <"$dir/display")
      echo "DISPLAY=:$display"
      echo "QM_XVFB_PID=$pid"
      exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start; its log:" >&2
  cat "$dir/xvfb.log" >&2 || true
  exit 1
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    kill "$(cat "$dir/pid")" 2>/dev/null || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
