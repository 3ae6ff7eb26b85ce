#!/usr/bin/env bash
# Builds Quillmarsh and runs its benchmarks that a user feels, on a private
# sound server (a FIFO-fed microphone) and a private X server (Xvfb):
#
#   window_record_cpu  the built program recording with its window shown,
#                      beside parecord and parec | lame at the same time,
#                      and the idle window
#   meter_latency      the level meter alone: its delay and its CPU
#   list_10000         the recordings list: 10,000 and 100,000 rows
#
#   scripts/bench.sh [seconds per take] [rounds] [idle seconds]
#                                          (defaults 60, 5 and 60: ~18 min)
#   scripts/bench.sh --smoke               one short take of each kind
#
# With QM_BENCH_PERF=DIR the first take of each kind is profiled with
# perf record -g into DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--smoke" ]; then
  set -- 6 1 5
  smoke=1
fi

scripts/deps.sh test
scripts/build.sh window_record_cpu meter_latency list_10000

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmarsh-bench.XXXXXX")
cleanup() {
  scripts/xvfb.sh stop "$work/x" || true
  scripts/pulse-server.sh stop "$work/sound" || true
  rm -rf "$work"
}
trap cleanup EXIT

sound=$(scripts/pulse-server.sh start "$work/sound")
eval "$(sed 's/^/export /' <<<"$sound")"
x_server=$(scripts/xvfb.sh start "$work/x")
eval "$(sed 's/^/export /' <<<"$x_server")"
mkdir -p "$work/home"
export HOME="$work/home"

build/bin/window_record_cpu "${1:-60}" "${2:-5}" "${3:-60}"
echo
if [ -n "${smoke:-}" ]; then
  build/bin/meter_latency 2 3
  build/bin/list_10000 1000
else
  build/bin/meter_latency 20 60
  build/bin/list_10000 10000
  build/bin/list_10000 100000
fi
