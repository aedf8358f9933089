#!/usr/bin/env bash
# Configures a build tree for one purpose, whatever the tree was configured for before:
#   configure.sh SOURCE BUILD demo    the program and its resources only
#   configure.sh SOURCE BUILD test    everything: the program, every suite and the benchmarks
# Every option that differs between the purposes is given explicitly, so a tree made for the
# demo becomes a full tree again (the cache would otherwise keep the demo's choices).
set -euo pipefail
src=$1 build=$2 purpose=$3
shift 3
case "$purpose" in
  demo) options=(-DNUV_BUILD_TESTS=OFF -DNUV_BUILD_BENCH=OFF) ;;
  test) options=(-DNUV_BUILD_TESTS=ON -DNUV_BUILD_BENCH=ON) ;;
  *) echo "configure.sh: unknown purpose '$purpose' (demo or test)" >&2; exit 2 ;;
esac
exec cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" "$@"
