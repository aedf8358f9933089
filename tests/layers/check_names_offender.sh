#!/usr/bin/env bash
# A tree in which a sound-engine file includes a graphics header (and every other file keeps to
# its layers) fails the layer check, and the message names the file and the include.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/audio/signals" "$tree/cc/waves" "$tree/engine/lua" "$tree/bindings"
printf '#include "cc/waves/WaveSprite.h"\n#include "shell/base/Logging.h"\n' >"$tree/audio/signals/Bad.cpp"
printf '#include "audio/SoundObject.h"\n' >"$tree/cc/waves/WaveSprite.cpp"
printf '#include "engine/CCRef.h"\n#include <lua.hpp>\n#include "LuaStack.h"\n' >"$tree/engine/lua/Fine.cpp"
printf '#include "cc/waves/WaveSprite.h"\n#include "browser/BrowserComms.h"\n' >"$tree/bindings/Fine.cpp"
if out=$(cmake -DSOURCE_DIR="$tree" -P "$check" 2>&1); then
  echo "the check passed a tree with a layer-breaking include:" >&2
  echo "$out" >&2
  exit 1
fi
echo "$out"
expected='audio/signals/Bad.cpp: audio may not include "cc/waves/WaveSprite.h"'
grep -qF "$expected" <<<"$out" || { echo "missing: $expected" >&2; exit 1; }
[ "$(grep -c 'may not include' <<<"$out")" -eq 1 ] || { echo "other files were blamed" >&2; exit 1; }
# The engine may not reach up into the shell.
printf '#include "shell/base/Logging.h"\n' >"$tree/engine/lua/Fine.cpp"
rm "$tree/audio/signals/Bad.cpp"
out=$(cmake -DSOURCE_DIR="$tree" -P "$check" 2>&1) && { echo "engine -> shell passed" >&2; exit 1; }
grep -qF 'engine/lua/Fine.cpp: engine/lua may not include "shell/base/Logging.h"' <<<"$out"
echo "the layer check names each offending include"
