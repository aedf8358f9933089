#!/usr/bin/env bash
# Takes a screenshot of the demo's window and writes docs/demo.png: builds nuvplayer when it is
# missing, runs the demo on an Xvfb display (started when none runs on that number) with the virtual sound device (the melody it
# plays is heard by the virtual microphone) and grabs the screen with ImageMagick's import.
# Usage: scripts/screenshot-demo.sh [display number, default 99] [seconds before the shot, default 3]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
display_number="${1:-99}"
shot_after="${2:-3}"
build="$root/build"
player="$build/bin/nuvplayer"

if [ ! -x "$player" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j8 --target nuvplayer
fi

work="$(mktemp -d)"
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export DISPLAY=":$display_number" LIBGL_ALWAYS_SOFTWARE=1
# A display that already runs is used as it is; otherwise the script starts its own.
if ! xdpyinfo >/dev/null 2>&1; then
  Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
fi
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

seconds=$(awk -v s="$shot_after" 'BEGIN { print s + 3 }')
(cd "$build/bin" && NUV_WRITABLE_PATH="$work/writable" NUV_AUDIO=virtual NUV_BROWSER_PORT=0 \
  NUV_DEMO_SECONDS="$seconds" exec "$player" >"$work/player.log" 2>&1) &
player_pid=$!
sleep "$shot_after"

mkdir -p "$root/docs"
# The window opens at the screen's top-left corner, 960 x 640.
import -window root -crop 960x640+0+0 +repage "$root/docs/demo.png"
wait "$player_pid" || true
player_pid=""
echo "wrote $root/docs/demo.png"
