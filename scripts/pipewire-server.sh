#!/usr/bin/env bash
# A private PipeWire sound server with its PulseAudio-compatible server
# (pipewire-pulse), for running the real-server tests on it as well: the same
# devices as scripts/pulse-server.sh (a null output "qm_out" and a microphone
# "qm_mic" fed through a FIFO, s16le, 2 channels, 44100 Hz, the graph running
# at 44100 Hz so that samples arrive unconverted). Its own session bus and
# session manager (wireplumber, with every hardware monitor off, so it never
# takes a real sound card) run beside it. It never touches the user's own
# servers: every runtime, configuration and state directory lies in DIR.
#
#   scripts/pipewire-server.sh start DIR   starts it in DIR and prints the
#                                          variables to export (PULSE_SERVER,
#                                          QM_TEST_FIFO)
#   scripts/pipewire-server.sh stop DIR    stops it and removes DIR
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?directory}

# The processes, in start order; stop ends them in reverse, by PID, and only
# while the PID still runs one of these programs.
names="dbus-daemon pipewire wireplumber pipewire-pulse"

ours() {
  local comm state
  comm=$(cat "/proc/$1/comm" 2>/dev/null) || return 1
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
  [ "$state" = Z ] && return 1
  case " $names " in *" $comm "*) return 0 ;; esac
  return 1
}

stop_all() {
  [ -f "$dir/pids" ] || return 0
  local list p left
  list=$(tac "$dir/pids")
  for p in $list; do ours "$p" && kill -TERM "$p" 2>/dev/null; done
  for _ in $(seq 50); do
    left=""
    for p in $list; do ours "$p" && left="$left $p"; done
    [ -z "$left" ] && break
    sleep 0.1
  done
  for p in $left; do kill -KILL "$p" 2>/dev/null || true; done
  rm -f "$dir/pids"
}

case "$cmd" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  run=$dir/run
  mkdir -p "$run" "$dir/config/pipewire/pipewire.conf.d" \
    "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d" \
    "$dir/state" "$dir/data" "$dir/logs"
  chmod 700 "$run"
  : > "$dir/pids"
  export XDG_RUNTIME_DIR=$run PIPEWIRE_RUNTIME_DIR=$run
  export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state XDG_DATA_HOME=$dir/data
  export HOME=$dir
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus
  export PULSE_SERVER=unix:$run/pulse/native
  unset DISPLAY WAYLAND_DISPLAY PIPEWIRE_REMOTE PULSE_SINK PULSE_SOURCE
  printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' \
    'libcamera_monitor.enabled = false' >"$dir/config/wireplumber/main.lua.d/51-private.lua"
  echo 'bluez_monitor.enabled = false' >"$dir/config/wireplumber/bluetooth.lua.d/51-private.lua"
  cat >"$dir/config/pipewire/pipewire.conf.d/50-clock-rate.conf" <<CONF
context.properties = {
    default.clock.rate          = 44100
    default.clock.allowed-rates = [ 44100 ]
}
CONF

  fail() {
    echo "the private PipeWire server did not start: $*" >&2
    for f in "$dir"/logs/*.log; do echo "--- $f" >&2; tail -n 20 "$f" >&2; done
    stop_all
    exit 1
  }
  # wait_for SECONDS COMMAND...: polls every 20 ms.
  wait_for() {
    local limit=$(($1 * 50)) i=0
    shift
    until "$@" >/dev/null 2>&1; do
      i=$((i + 1))
      [ $i -ge $limit ] && return 1
      sleep 0.02
    done
  }
  launch() {
    local name=$1
    shift
    "$@" </dev/null >"$dir/logs/$name.log" 2>&1 &
    echo $! >>"$dir/pids"
  }

  # wireplumber ends at once without a session bus; without wireplumber no
  # stream is ever linked to a device.
  launch dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
  wait_for 5 test -S "$run/bus" || fail "no session bus"
  launch pipewire pipewire
  wait_for 5 test -S "$run/pipewire-0" || fail "no pipewire socket"
  launch wireplumber wireplumber
  launch pipewire-pulse pipewire-pulse
  wait_for 10 pactl info || fail "pipewire-pulse does not answer"

  fifo=$dir/mic.fifo
  [ -p "$fifo" ] || mkfifo "$fifo"
  pactl load-module module-null-sink sink_name=qm_out \
    sink_properties=device.description=Output >/dev/null || fail "module-null-sink"
  pactl load-module module-pipe-source source_name=qm_mic file="$fifo" \
    format=s16le rate=44100 channels=2 \
    source_properties=device.description=Microphone >/dev/null || fail "module-pipe-source"
  pactl set-default-sink qm_out
  pactl set-default-source qm_mic
  # wireplumber makes the configured defaults the effective ones.
  wait_for 10 sh -c 'pactl info | grep -q "^Default Source: qm_mic$" &&
                     pactl info | grep -q "^Default Sink: qm_out$"' ||
    fail "the defaults were not applied"
  echo "PULSE_SERVER=$PULSE_SERVER"
  echo "QM_TEST_FIFO=$fifo"
  ;;
stop)
  stop_all
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
