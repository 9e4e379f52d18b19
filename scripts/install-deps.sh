#!/usr/bin/env bash
# Installs the Debian 12 packages Tavimor needs to build, run and test.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libsqlite3-dev libsqlitecpp-dev libpulse-dev libxcb1-dev libxcb-keysyms1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils xvfb xauth xdotool dbus-x11 dbus-daemon
  openssl # the updater tests make a certificate for their local https server
  openbox # a window manager on the private X server, for the settings window tests
  sqlite3 # tests hold the database's write lock from another program
  fonts-dejavu-core # text in the offscreen and Xvfb windows the tests draw
  desktop-file-utils # the install test validates the desktop entry
  # A private PipeWire stack for the tests, headless: the daemon and its tools (pw-cli), the
  # session manager (wpctl), the PulseAudio server on PipeWire, and a JACK server with the
  # dummy driver under a PipeWire device, which stands in for a sound card.
  pipewire pipewire-bin wireplumber pipewire-pulse jackd2 libspa-0.2-jack
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
