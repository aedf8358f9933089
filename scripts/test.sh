#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds everything with warnings as errors and
# runs the whole test suite: the normal build, then the suites with threads or parsers under
# ASan+UBSan and the threaded ones under TSan, then the benchmarks briefly. Xvfb is started for
# what draws. Fails when a file is not formatted or when no test ran, and under CI=true when any
# test case was skipped (read from the test programs' own reports).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/setup.sh test

JOBS=$(nproc)
export LIBGL_ALWAYS_SOFTWARE=1
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

XVFB_PID=""
cleanup() { if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi

echo "=== formatting (.clang-format)"
unformatted=$(git ls-files '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$unformatted" ]; then
  echo "these files differ from .clang-format (clang-format -i fixes them):" >&2
  echo "$unformatted" >&2
  exit 1
fi

# run_tests TREE CTEST_ARGS...: runs the tree's suites; every GoogleTest program writes its own
# report into TREE/test-reports/ and CTest one of the whole run. Under CI=true, where the test set
# is installed, a case that was skipped or did not run fails the command.
run_tests() {
  local tree=$1 reports=$ROOT/$1/test-reports
  shift
  rm -rf "$reports"
  mkdir -p "$reports"
  GTEST_OUTPUT="xml:$reports/" "$@" --test-dir "$tree" --output-junit "$reports/ctest.xml"
  if [ "${CI:-}" = true ]; then bash scripts/check-no-skips.sh "$reports"; fi
}

# Every tree is built with warnings as errors.
echo "=== build (RelWithDebInfo)"
# The demo configures the same build tree without the suites: configure.sh switches them on again.
bash scripts/configure.sh . build test -DNUV_WERROR=ON >/dev/null
cmake --build build -j"$JOBS"
echo "=== tests"
run_tests build ctest --output-on-failure -j"$JOBS" --timeout 900 --no-tests=error

sanitized_suites() { ctest --test-dir build -N -L "$1" | sed -n 's/^ *Test *#[0-9]*: //p'; }

ASAN_SUITES=$(sanitized_suites sanitize)
TSAN_SUITES=$(sanitized_suites tsan)
if [ -z "$ASAN_SUITES" ] || [ -z "$TSAN_SUITES" ]; then
  echo "no suites carry the sanitize or tsan label" >&2
  exit 1
fi
if [ -n "$ASAN_SUITES" ]; then
  echo "=== tests under ASan+UBSan: $(echo $ASAN_SUITES)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUV_SANITIZE=address,undefined -DNUV_BUILD_BENCH=OFF -DNUV_WERROR=ON >/dev/null
  cmake --build build-asan -j"$JOBS" --target $ASAN_SUITES nuvplayer nuv_resources
  run_tests build-asan ctest -L sanitize --output-on-failure -j"$JOBS" --timeout 900 --no-tests=error
fi

if [ -n "$TSAN_SUITES" ]; then
  echo "=== tests under TSan: $(echo $TSAN_SUITES)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUV_SANITIZE=thread -DNUV_BUILD_BENCH=OFF -DNUV_WERROR=ON >/dev/null
  # The live-wave scenario runs the player built with TSan, with its resources.
  cmake --build build-tsan -j"$JOBS" --target $TSAN_SUITES nuvplayer nuv_resources
  # TSan needs the address-space layout it was built for.
  run_tests build-tsan setarch "$(uname -m)" -R ctest -L tsan --output-on-failure -j"$JOBS" --timeout 900 --no-tests=error
fi

echo "=== benchmarks (brief)"
ran=0
for b in build/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "--- $(basename "$b")"
  "$b" --benchmark_min_time=0.05
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "no benchmark was built" >&2
  exit 1
fi
echo "=== all tests passed"
