#!/usr/bin/env bash
# Makes sure the Debian packages a step needs are installed.
#   scripts/deps.sh run    building and running the program
#   scripts/deps.sh test   building and running the whole test suite
#   scripts/deps.sh screenshots   taking the README's screenshots
#   scripts/deps.sh package  building the Debian package
# As root, installs what is missing with apt-get; otherwise prints the exact
# apt-get line to run and fails.
set -euo pipefail

build_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libpulse-dev libmp3lame-dev libsndfile1-dev libmpg123-dev
  libxcb1-dev libxcb-keysyms1-dev
  libgtest-dev libgmock-dev
  librsvg2-bin
)
# A private sound server for machines without one (start command and tests),
# a private X server with a VNC port for machines without a display, and
# Qt's Wayland platform, for a Wayland session.
run_packages=(pulseaudio pulseaudio-utils tigervnc-standalone-server qt6-wayland)
# dpkg-shlibdeps finds the package's library dependencies.
package_packages=(dpkg-dev)
test_packages=(
  xvfb xdotool x11-utils sox lame flac opus-tools imagemagick
  desktop-file-utils appstream
  # The widget tests measure texts in a real font.
  fonts-dejavu-core
  clang libclang-rt-14-dev
  # The real-server tests run on PipeWire's PulseAudio server too.
  pipewire pipewire-pulse pipewire-bin wireplumber dbus-daemon
  # A headless Wayland compositor for the program on Wayland.
  weston
)

case "${1:-}" in
run) wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
test) wanted=("${build_packages[@]}" "${run_packages[@]}" "${package_packages[@]}"
              "${test_packages[@]}") ;;
package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
# The screenshots' dark and large looks come through a Qt platform theme.
screenshots) wanted=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}" qt6ct) ;;
*) echo "usage: $0 run|test|package|screenshots" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "These Debian packages are missing. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
