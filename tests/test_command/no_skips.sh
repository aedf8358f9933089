#!/usr/bin/env bash
# Under CI=true nothing is skipped: the test helper that skips where a tool is missing fails the
# case instead, and the test command's check of the programs' own reports fails on any case that
# was skipped all the same (a bare GTEST_SKIP), naming it; a run without skips passes it.
set -euo pipefail
probe=$1 src=$2
check=$src/scripts/check-no-skips.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# run NAME FILTER ENV...: runs the probe's cases, its report in $work/NAME/; the probe's status.
run() {
  local name=$1 filter=$2
  shift 2
  mkdir -p "$work/$name"
  local status=0
  env "$@" GTEST_OUTPUT="xml:$work/$name/" "$probe" --gtest_filter="$filter" >"$work/$name.log" 2>&1 || status=$?
  return $status
}
fail() { echo "$*" >&2; exit 1; }

# On a developer's machine the helper skips, and the check names the case.
run dev 'Probe.Runs:Probe.SkipsWhereItsToolIsMissing' -u CI || fail "without CI the helper's skip failed the run"
grep -q 'SKIPPED.*Probe.SkipsWhereItsToolIsMissing' "$work/dev.log" || fail "without CI the helper did not skip"
out=$(bash "$check" "$work/dev" 2>&1) && fail "the check passed a skipped case: $out"
grep -qF "SkipProbe: Probe.SkipsWhereItsToolIsMissing was not run (the probe's tool is missing)" <<<"$out" ||
  fail "the check did not name the skipped case: $out"
grep -q 'Probe.Runs' <<<"$out" && fail "the check named a case that ran: $out"

# Under CI=true the helper fails the case, which is then no skip.
run ci 'Probe.SkipsWhereItsToolIsMissing' CI=true && fail "under CI=true the helper's case passed"
grep -qF "the probe's tool is missing (CI=true: no test is skipped)" "$work/ci.log" || fail "no reason given: $(cat "$work/ci.log")"
bash "$check" "$work/ci" >/dev/null || fail "a failed case counted as skipped"

# A bare skip under CI=true passes the program, but not the check.
run bare 'Probe.SkipsBare' CI=true || fail "a bare skip failed the program"
out=$(bash "$check" "$work/bare" 2>&1) && fail "the check passed a bare skip: $out"
grep -qF "SkipProbe: Probe.SkipsBare was not run (skipped without the helper)" <<<"$out" || fail "not named: $out"

# A run without skips passes; a folder without a report does not.
run clean 'Probe.Runs' CI=true || fail "the probe's passing case failed"
bash "$check" "$work/clean" || fail "the check failed a run without skips"
mkdir "$work/none"
out=$(bash "$check" "$work/none" 2>&1) && fail "the check passed a folder without a report"
grep -qF "no test report in $work/none" <<<"$out" || fail "no report, not said: $out"
echo "under CI=true the helper fails instead of skipping, and the check names every skipped case"
