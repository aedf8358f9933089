#!/usr/bin/env bash
# Installs the Debian packages one purpose needs. Safe to run again.
#   setup.sh demo   what the program needs to build and run (the demo command)
#   setup.sh test   that and what the tests, the sanitizer runs and the benchmarks add (the test
#                   command and CI; also the screenshot script's tools)
#   setup.sh --list demo|test   prints the set's packages, one a line, and installs nothing
set -euo pipefail
list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
purpose=${1:-test}  # without an argument: everything

PROGRAM=(
  # Building.
  build-essential cmake pkg-config ninja-build
  # Lua 5.1 (its C++ build), tolua++ and LuaSocket, linked in.
  liblua5.1-0-dev libtolua++5.1-dev lua-socket lua-socket-dev
  # Windows and GL; the X extensions GLFW opens at run time; Mesa's software renderer; Xvfb and
  # xauth for xvfb-run when there is no display.
  libglfw3-dev libglew-dev libgl-dev libx11-dev libxrandr-dev libxcursor1 libxinerama1 libxi6
  libgl1-mesa-dri xvfb xauth
  # Script archives, images, sound, media (the ffmpeg command makes the demo's movie clip at
  # build time), glyphs and the label font, the browser link's server, the HTTP client (with the
  # certificates it checks HTTPS against), the analysis' FFTs, the file dialogs.
  libminizip-dev zlib1g-dev libpng-dev
  libasound2-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libfreetype-dev fonts-dejavu-core
  libmicrohttpd-dev libcurl4-openssl-dev ca-certificates
  libfftw3-dev
  zenity
)

TESTS=(
  # The test command's formatting check (it lists the files with git).
  git clang-format
  # The suites and the benchmarks.
  libgtest-dev libbenchmark-dev
  # References the suites and the benchmarks compare with: sox (WAV files, reading speed),
  # libsamplerate and libreplaygain (resampling, loudness), speexdsp, FFTW's single precision
  # (in libfftw3-dev) and aubio (analysis), LÖVE (drawing), the headless browser page test.
  sox libsamplerate0-dev libreplaygain-dev libspeexdsp-dev libaubio-dev love chromium
  # scripts/screenshot-demo.sh: xdpyinfo and ImageMagick's import.
  x11-utils imagemagick
)

case "$purpose" in
  demo) PACKAGES=("${PROGRAM[@]}") ;;
  test) PACKAGES=("${PROGRAM[@]}" "${TESTS[@]}") ;;
  *)
    echo "setup.sh: unknown purpose '$purpose' (demo or test)" >&2
    exit 2
    ;;
esac

if $list; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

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
