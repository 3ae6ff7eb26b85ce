#!/usr/bin/env bash
# Builds and starts Quillmarsh. Works on a bare machine too:
# - without a display it starts the program on Qt's VNC platform and says
#   which port to connect to;
# - without a reachable sound server it starts a private one for this run (a
#   null output and a demo microphone fed with a 440 Hz test tone) and stops
#   it when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh run
scripts/build.sh quillmarsh qm-tone-feeder

cleanup() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "${feeder_pid:-}" ] && kill "$feeder_pid" 2>/dev/null || true
  [ -n "${pulse_dir:-}" ] && scripts/pulse-server.sh stop "$pulse_dir" || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Asking must not spawn a server of its own.
noautospawn=$(mktemp)
echo "autospawn = no" > "$noautospawn"
reachable=yes
PULSE_CLIENTCONFIG="$noautospawn" timeout 3 pactl info >/dev/null 2>&1 || reachable=no
rm -f "$noautospawn"
if [ "$reachable" = no ]; then
  pulse_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillmarsh-sound.XXXXXX")
  eval "$(scripts/pulse-server.sh start "$pulse_dir" | sed 's/^/export /')"
  build/bin/qm-tone-feeder "$QM_TEST_FIFO" &
  feeder_pid=$!
  echo "No sound server answered: started a private one for this run,"
  echo "with a demo microphone that plays a 440 Hz test tone."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  port=5900
  while (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
  export QT_QPA_PLATFORM="vnc:size=1024x768:port=$port"
  echo "No display: connect a VNC viewer to localhost:$port"
fi

# In the background, so that an interrupt of this script still stops the
# private server after the program.
build/bin/quillmarsh &
program_pid=$!
wait "$program_pid"
