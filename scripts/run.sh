#!/usr/bin/env bash
# Builds and starts Quillmarsh. Works on a bare machine too:
# - without a display it starts a private X server (Xvnc) whose VNC port
#   listens on this machine's loopback only, so that the global hot keys work
#   there too, and says how to connect (through an SSH tunnel from another
#   machine);
# - without a reachable sound server it starts a private one for this run (a
#   null output and a demo microphone fed with a 440 Hz test tone) and stops
#   it when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh run
scripts/build.sh quillmarsh qm-tone-feeder

cleanup() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "${xvnc_pid:-}" ] && kill "$xvnc_pid" 2>/dev/null || true
  [ -n "${xvnc_dir:-}" ] && rm -rf "$xvnc_dir" || true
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
  xvnc_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillmarsh-vnc.XXXXXX")
  # -localhost: the VNC port takes connections from this machine only;
  # -nolisten tcp: the X server itself has no network port at all.
  Xvnc -displayfd 3 -localhost -rfbport "$port" -SecurityTypes None \
    -geometry 1280x800 -depth 24 -nolisten tcp -desktop Quillmarsh \
    3>"$xvnc_dir/display" >"$xvnc_dir/xvnc.log" 2>&1 &
  xvnc_pid=$!
  for _ in $(seq 100); do
    [ -s "$xvnc_dir/display" ] && break
    if ! kill -0 "$xvnc_pid" 2>/dev/null; then
      echo "The private X server did not start; its log:" >&2
      cat "$xvnc_dir/xvnc.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(tr -d '[:space:]' <"$xvnc_dir/display")"
  echo "No display: started a private X server ($DISPLAY) for this run."
  echo "Its VNC port $port listens on this machine only. Connect a VNC viewer to"
  echo "  localhost:$port"
  echo "From another machine, tunnel it through SSH first, then connect the viewer"
  echo "to localhost:$port there:"
  echo "  ssh -N -L $port:localhost:$port $(id -un)@$(hostname -f 2>/dev/null || hostname)"
fi

# In the background, so that an interrupt of this script still stops the
# private server after the program.
build/bin/quillmarsh &
program_pid=$!
wait "$program_pid"
