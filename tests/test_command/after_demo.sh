#!/usr/bin/env bash
# A build tree configured for the demo (no suites, no benchmarks) and then for the tests must
# list every suite and build the benchmarks again: the test command reuses the demo's tree.
set -euo pipefail
src=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
bash "$src/scripts/configure.sh" "$src" "$tree" demo >/dev/null
demo_tests=$(ctest --test-dir "$tree" -N | sed -n 's/^Total Tests: //p')
if [ "$demo_tests" != 0 ]; then
  echo "the demo's tree lists $demo_tests tests" >&2
  exit 1
fi
bash "$src/scripts/configure.sh" "$src" "$tree" test >/dev/null
listed=$(ctest --test-dir "$tree" -N | sed -n 's/^Total Tests: //p')
expected=$(ls -d "$src"/tests/*/CMakeLists.txt | wc -l)
if [ "$listed" -lt "$expected" ]; then
  echo "after the demo the test tree lists $listed tests, fewer than the $expected suite folders" >&2
  exit 1
fi
if ! grep -q '^NUV_BUILD_BENCH:BOOL=ON' "$tree/CMakeCache.txt"; then
  echo "after the demo the test tree builds no benchmarks" >&2
  exit 1
fi
echo "after the demo the test tree lists $listed tests and builds the benchmarks"
