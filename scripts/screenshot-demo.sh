#!/usr/bin/env bash
# Takes a screenshot of the demo under Xvfb: builds the program, runs the demo scripts for two
# seconds with a frame captured (NUV_CAPTURE_PNG) and writes it to docs/demo.png (or $1).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-docs/demo.png}"
mkdir -p "$(dirname "$OUT")"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target nuvplayer nuv_resources
WR=$(mktemp -d)
trap 'rm -rf "$WR"' EXIT
export LIBGL_ALWAYS_SOFTWARE=1 NUV_AUDIO=virtual NUV_DEMO_SECONDS=2 NUV_WRITABLE_PATH="$WR" NUV_BROWSER_PORT=0
export NUV_CAPTURE_PNG="$(realpath -m "$OUT")" NUV_CAPTURE_FRAME=60
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/nuvplayer >/dev/null
else
  build/bin/nuvplayer >/dev/null
fi
echo "wrote $OUT"
