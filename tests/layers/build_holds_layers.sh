#!/usr/bin/env bash
# The build holds every library to the layers: a small tree laid out like this one (engine,
# engine/lua, shell/base, audio, cc, browser, bindings, the program) builds with the project's
# layer check; each tampered copy below, one at a time, fails the build before the program is
# built, and the message names the file and the header; taken back, the next build passes again.
# Then the demo's build tree of the real project runs the check before it builds the program.
set -euo pipefail
src=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{engine/lua,shell/base,audio,cc,browser,bindings,app}
cat >"$tree/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.22)
project(layers CXX)
include($src/cmake/Layers.cmake)
function(lib name dir)
  add_library(\${name} STATIC \${dir}/\${name}.cpp)
  target_include_directories(\${name} PUBLIC \${PROJECT_SOURCE_DIR})
  nuv_layered(\${name})
endfunction()
lib(engine engine)
lib(engine_lua engine/lua)
lib(base shell/base)
lib(sound audio)
lib(graphics cc)
lib(link browser)
lib(module bindings)
# audio/ may find headers of cc/ on its include path (a spelling without the folder).
target_include_directories(sound PRIVATE \${PROJECT_SOURCE_DIR}/cc)
add_executable(nuvplayer app/main.cpp)
target_link_libraries(nuvplayer engine engine_lua base sound graphics link module)
nuv_check_layers_before(nuvplayer)
EOF
put() { mkdir -p "$(dirname "$tree/$1")" && printf '%b' "$2" >"$tree/$1"; }
# A tree that keeps to its layers: same-folder and lower-layer headers, system headers, an
# .inl of the engine, a header of audio that cc includes, bindings over everything.
put engine/Node.h '#pragma once\n#include "Detail.hpp"\nint node();\n'
put engine/Detail.hpp '#pragma once\n'
put engine/Node.inl 'inline int twice(int x) { return 2 * x; }\n'
put engine/engine.cpp '#include "engine/Node.h"\n#include "Node.inl"\n#include <vector>\nint node() { return twice(1); }\n'
put engine/lua/Stack.h '#pragma once\n#include "engine/Node.h"\n'
put engine/lua/engine_lua.cpp '#include "Stack.h"\n#include <string>\nint stack() { return node(); }\n'
put shell/base/Log.h '#pragma once\ninline void logLine() {}\n'
put shell/base/base.cpp '#include "shell/base/Log.h"\n#include "engine/Node.h"\nvoid base() { logLine(); }\n'
put audio/Sound.h '#pragma once\n#include "shell/base/Log.h"\nint sound();\n'
put audio/Helper.h '#pragma once\ninline int helper() { return 3; }\n'
put audio/sound.cpp '#include "audio/Sound.h"\nint sound() { return 1; }\n'
put cc/Wave.h '#pragma once\n#include "audio/Sound.h"\n#include "audio/Helper.h"\n'
put cc/graphics.cpp '#include "cc/Wave.h"\nint wave() { return sound() + helper(); }\n'
put browser/link.cpp '#include "shell/base/Log.h"\nvoid link() { logLine(); }\n'
put bindings/module.cpp '#include "cc/Wave.h"\n#include "engine/lua/Stack.h"\nvoid module() {}\n'
put app/main.cpp '#include "cc/Wave.h"\nint main() { return 0; }\n'
cp -r "$tree" "$tree.clean"
trap 'rm -rf "$tree" "$tree.clean"' EXIT
cmake -S "$tree" -B "$tree/build" -G Ninja >/dev/null
build() { cmake --build "$tree/build" 2>&1; }
out=$(build) || { echo "the tree that keeps to its layers did not build:" >&2; echo "$out" >&2; exit 1; }
[ -x "$tree/build/nuvplayer" ] || { echo "the program was not built" >&2; exit 1; }

# tampered FILE CONTENT EXPECTED...: the build with FILE changed fails with each EXPECTED line and
# without the program; the next build fails the same way; with FILE as it was, the build passes.
tampered() {
  local file=$1 content=$2
  shift 2
  put "$file" "$content"
  rm -f "$tree/build/nuvplayer"
  local attempt
  for attempt in first again; do
    if out=$(build); then
      echo "the build passed with $file tampered ($attempt build):" >&2
      echo "$out" >&2
      exit 1
    fi
    local e
    for e in "$@"; do
      grep -qF "$e" <<<"$out" || { echo "$attempt build with $file tampered: missing $e in:" >&2; echo "$out" >&2; exit 1; }
    done
    [ ! -e "$tree/build/nuvplayer" ] || { echo "the program was built across the layers" >&2; exit 1; }
  done
  if [ -e "$tree.clean/$file" ]; then cp "$tree.clean/$file" "$tree/$file"; else rm "$tree/$file"; fi
  out=$(build) || { echo "with $file taken back the build still fails:" >&2; echo "$out" >&2; exit 1; }
  echo "$file tampered: the build failed, naming it"
}
# Each spelling of the same wrong include: sound may not use graphics.
tampered audio/sound.cpp '#include "../cc/Wave.h"\nint sound() { return 1; }\n' \
  'audio/sound.cpp: audio may not include "cc/Wave.h"'
tampered audio/sound.cpp '#include <cc/Wave.h>\nint sound() { return 1; }\n' \
  'audio/sound.cpp: audio may not include "cc/Wave.h"'
tampered audio/sound.cpp '#include "Wave.h"\nint sound() { return 1; }\n' \
  'audio/sound.cpp: audio may not include "cc/Wave.h" (read by the compiler)'
tampered audio/sound.cpp '#define WAVE <cc/Wave.h>\n#include WAVE\nint sound() { return 1; }\n' \
  'audio/sound.cpp: audio may not include "cc/Wave.h" (read by the compiler)'
# A header of the engine that reaches up, in an .inl and in an .hpp.
tampered engine/Node.inl '#include "shell/base/Log.h"\ninline int twice(int x) { return 2 * x; }\n' \
  'engine/Node.inl: engine may not include "shell/base/Log.h"' \
  'engine/engine.cpp: engine may not include "shell/base/Log.h" (read by the compiler)'
tampered engine/Detail.hpp '#pragma once\n#include "../audio/Sound.h"\n' \
  'engine/Detail.hpp: engine may not include "audio/Sound.h"' \
  'engine/engine.cpp: engine may not include "audio/Sound.h" (read by the compiler)' \
  'engine/engine.cpp: engine may not include "shell/base/Log.h" (read by the compiler)'
# engine/lua is held to the engine's layers, and a header only a higher layer compiles is held
# to its own library.
tampered engine/lua/Stack.h '#pragma once\n#include "engine/Node.h"\n#include "shell/base/Log.h"\n' \
  'engine/lua/Stack.h: engine/lua may not include "shell/base/Log.h"'
tampered audio/Helper.h '#pragma once\n#include "cc/Wave.h"\ninline int helper() { return 3; }\n' \
  'audio/Helper.h: audio may not include "cc/Wave.h"'
tampered browser/link.cpp '#include "audio/Sound.h"\nvoid link() {}\n' \
  'browser/link.cpp: browser may not include "audio/Sound.h"'

# The demo's build of the project itself checks the layers before it links the program.
bash "$src/scripts/configure.sh" "$src" "$tree/demo" demo >/dev/null
if ! ninja -C "$tree/demo" -t commands nuvplayer | grep -q "bash $src/cmake/check-layers.sh "; then
  echo "the demo's build of nuvplayer does not check the layers" >&2
  exit 1
fi
echo "every tampered include failed the build, named; the demo's build checks the layers"
