#!/usr/bin/env bash
# A copy of setup.sh without libxrandr-dev in the demo set (GLFW's native header includes
# X11/extensions/Xrandr.h) and without libgtest-dev in the test set fails the install-set check,
# which names each header and its package and leaves the other sets' files alone; the README,
# which still lists libxrandr-dev, no longer matches the copy.
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e 's/ libxrandr-dev\b//' -e 's/ libgtest-dev\b//' "$src/scripts/setup.sh" >"$work/setup.sh"
if bash "$work/setup.sh" --list test | grep -qx 'libxrandr-dev\|libgtest-dev'; then
  echo "the copy of setup.sh still installs the packages taken out" >&2
  exit 1
fi
if out=$(bash "$src/scripts/check-install-sets.sh" --setup "$work/setup.sh" --readme "$src/README.md" "$build" 2>&1); then
  echo "the check passed a demo set without libxrandr-dev:" >&2
  echo "$out" >&2
  exit 1
fi
echo "$out"
expect() { grep -qF "$1" <<<"$out" || { echo "missing: $1" >&2; exit 1; }; }
expect 'setup.sh demo lacks libxrandr-dev: /usr/include/X11/extensions/Xrandr.h (used by engine/'
expect 'setup.sh test lacks libgtest-dev: /usr/include/gtest/'
expect 'the README lists libxrandr-dev under the demo command, which setup.sh does not install there'
expect 'the README lists libgtest-dev under the test command, which setup.sh does not install there'
# The test set keeps libxrandr-dev out too, but no suite reads GLFW's native header; the program
# reads no GoogleTest header.
if grep -E 'setup.sh test lacks libxrandr-dev|setup.sh demo lacks libgtest-dev' <<<"$out"; then
  echo "a file was held to the wrong set" >&2
  exit 1
fi
echo "the check names the headers a set without libxrandr-dev or libgtest-dev lacks"
