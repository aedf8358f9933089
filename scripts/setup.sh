#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build git ca-certificates clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev lua5.1 libtolua++5.1-dev lua-socket lua-socket-dev
  libglfw3-dev libglew-dev libgl-dev libglu1-mesa-dev libx11-dev libxrandr-dev mesa-utils libgl1-mesa-dri
  xvfb xauth x11-utils imagemagick
  libminizip-dev zlib1g-dev libpng-dev
  libasound2-dev alsa-utils
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libfreetype-dev fonts-dejavu-core
  libmicrohttpd-dev libcurl4-openssl-dev
  sox libsox-fmt-base libreplaygain-dev libsamplerate0-dev libspeexdsp-dev libfftw3-dev libaubio-dev
  zenity chromium nginx-light love
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
