#!/usr/bin/env bash
# Takes a screenshot of the demo's window and writes it to docs/demo.png (or $1): builds the
# program when needed, runs the demo with the virtual sound device (the virtual microphone hears
# the melody it plays) on the X display in DISPLAY, or on its own Xvfb when there is none, and
# grabs the screen with ImageMagick's import after SHOT_SECONDS (default 3) seconds.
# Its tools (xdpyinfo, import) come with `bash scripts/setup.sh test`.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="$(realpath -m "${1:-docs/demo.png}")"
SHOT_SECONDS="${SHOT_SECONDS:-3}"
mkdir -p "$(dirname "$OUT")"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target nuvplayer nuv_resources

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$OUT"
fi

WR=$(mktemp -d)
PLAYER=""
cleanup() {
  [ -n "$PLAYER" ] && kill "$PLAYER" 2>/dev/null || true
  rm -rf "$WR"
}
trap cleanup EXIT
export LIBGL_ALWAYS_SOFTWARE=1 NUV_AUDIO=virtual NUV_WRITABLE_PATH="$WR" NUV_BROWSER_PORT=0
export NUV_DEMO_SECONDS=$((SHOT_SECONDS + 2))
build/bin/nuvplayer >"$WR/player.log" 2>&1 &
PLAYER=$!
sleep "$SHOT_SECONDS"
# The window opens at the screen's top-left corner, 960 x 640.
import -window root -crop 960x640+0+0 +repage "$OUT"
wait "$PLAYER" || true
PLAYER=""
echo "wrote $OUT"
