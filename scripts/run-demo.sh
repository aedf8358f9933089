#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it on its bundled demo scripts.
# Without a display it runs under Xvfb and, unless NUV_DEMO_SECONDS says otherwise, ends after 5 s.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
bash scripts/configure.sh . build demo
cmake --build build -j"$(nproc)" --target nuvplayer nuv_resources
if [ -z "${DISPLAY:-}" ]; then
  export NUV_DEMO_SECONDS="${NUV_DEMO_SECONDS:-5}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/nuvplayer
fi
exec build/bin/nuvplayer
