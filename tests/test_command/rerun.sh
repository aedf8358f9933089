#!/usr/bin/env bash
# Running a command again rebuilds nothing that did not change: configuring a tree again for the
# same purpose, or for the demo after the tests, must leave every command ninja would run as it
# was (a changed compile line rebuilds its object). Compares ninja's commands between configures.
set -euo pipefail
src=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
# commands NAME PURPOSE TARGETS...: configures the tree and keeps the commands of the targets.
commands() {
  local name=$1 purpose=$2
  shift 2
  bash "$src/scripts/configure.sh" "$src" "$tree" "$purpose" >/dev/null
  ninja -C "$tree" -t commands "$@" >"$tree/$name.commands"
}
same() {
  if ! cmp -s "$tree/$1.commands" "$tree/$2.commands"; then
    echo "$3 changes $(diff "$tree/$1.commands" "$tree/$2.commands" | grep -c '^>') commands, e.g.:" >&2
    diff "$tree/$1.commands" "$tree/$2.commands" | grep '^[<>]' | head -4 | cut -c1-400 >&2
    exit 1
  fi
}
program=(nuvplayer nuv_resources)
commands demo1 demo "${program[@]}"
commands demo2 demo "${program[@]}"
same demo1 demo2 "configuring the demo's tree again"
commands test1 test
commands test2 test
same test1 test2 "configuring the test tree again"
commands demo3 demo "${program[@]}"
same demo1 demo3 "configuring the demo's tree after the tests"
echo "configuring again, and for the demo after the tests, leaves $(wc -l <"$tree/test1.commands") commands as they were"
