#!/usr/bin/env bash
# Fails when a test case of a run was skipped or not run:
#   check-no-skips.sh REPORT_DIR...
# Reads the XML reports in each folder: those the GoogleTest programs write themselves
# (GTEST_OUTPUT=xml:REPORT_DIR/) and CTest's JUnit report (ctest --output-junit), and names every
# test case they mark skipped, not run or disabled. The test command runs it under CI=true, where
# the test set is installed and nothing may be left unchecked. A folder without a report fails too.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: check-no-skips.sh REPORT_DIR..." >&2
  exit 2
fi
failed=0
for dir in "$@"; do
  reports=("$dir"/*.xml)
  if [ ! -e "${reports[0]}" ]; then
    echo "no test report in $dir" >&2
    failed=1
    continue
  fi
  if ! awk '
    function attr(line, name,    rest) {
      if (!match(line, " " name "=\"[^\"]*\"")) return ""
      rest = substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
      return rest
    }
    # A case is reported once its <testcase> closes, with the reason of its <skipped> element.
    function flush(    program) {
      if (pending) {
        program = FILENAME; sub(/^.*\//, "", program); sub(/\.xml$/, "", program)
        print program ": " current " was not run" (why != "" ? " (" why ")" : "")
        skipped++
      }
      pending = 0; why = ""
    }
    FNR == 1 { flush() }
    /<testcase / {
      flush()
      name = attr($0, "name"); suite = attr($0, "classname")
      current = (suite != "" && suite != name) ? suite "." name : name
      pending = $0 ~ / result="(skipped|suppressed)"/ || $0 ~ / status="(notrun|disabled)"/
      if ($0 ~ /\/>[ \t]*$/) flush()
    }
    /<skipped/ {
      pending = 1
      why = attr($0, "message")
      if (index(why, "&#x0A;")) { why = substr(why, index(why, "&#x0A;") + 6); sub(/&#x0A;.*/, "", why) }
      gsub(/&apos;/, "\047", why); gsub(/&quot;/, "\"", why); gsub(/&lt;/, "<", why); gsub(/&gt;/, ">", why)
      gsub(/&amp;/, "\\&", why)
    }
    /<\/testcase>/ { flush() }
    END { flush(); exit skipped > 0 }' "${reports[@]}"; then
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "test cases were skipped (CI=true: every case of the test set must run)" >&2
  exit 1
fi
