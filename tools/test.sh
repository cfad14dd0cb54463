#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under CTest.
#   tools/test.sh              the normal build, in build/, after a short run of
#                              every fuzz target (tools/fuzz.sh, 10 s each)
#   tools/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
# Extra arguments after "--" go to ctest (for example: -- -R Scheduler).
# The run fails when a test fails, and also when one was skipped or not run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/lib/display.sh"
source "$root/tools/lib/build.sh"

dir="$root/build"
options=(-DKESTREL_SANITIZE=OFF)
fuzz=yes
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) dir="$root/build-asan"; options=(-DKESTREL_SANITIZE=ON -DKESTREL_BENCHMARKS=OFF); fuzz=no ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

"$root/tools/setup.sh"
configure_and_build "$dir" "" "${options[@]}"
if [ "$fuzz" = yes ]; then "$root/tools/fuzz.sh" 10; fi

trap stop_virtual_display EXIT
start_virtual_display
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# This run tests everything: a test that cannot reach what it needs (a peer,
# the display, a GL context, a font) fails instead of skipping itself
# (tests/support/TestNeeds.h), as under CI.
export KESTREL_NO_SKIPS=1
cd "$dir"
status=0
summary="Testing/Temporary/ctest-output.txt"
mkdir -p Testing/Temporary
ctest --output-on-failure --parallel "$(nproc)" "${ctest_args[@]}" 2>&1 | tee "$summary" || status=$?

# No test may pass as skipped or not run. CTest lists those under "The
# following tests did not run:"; the only ones allowed there are the disabled
# child-process helpers (GoogleTest's DISABLED_ tests, which CTest marks
# "(Disabled)" and their parent test runs). A GoogleTest binary that ran no
# test case at all also counts as not run.
not_run="$(awk '/^The following tests did not run:/ { inside = 1; next }
  inside && /^[[:space:]]+[0-9]+ - / { if ($0 !~ /\(Disabled\)[[:space:]]*$/) print; next }
  { inside = 0 }' "$summary")"
ran_nothing="$(awk '/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /^\[==========\] Running 0 tests/ { print "\t" name " (ran no test case)" }' Testing/Temporary/LastTest.log 2>/dev/null || true)"
if [ -n "$not_run$ran_nothing" ]; then
  echo "Tests that did not run, which this run does not allow:"
  [ -n "$not_run" ] && echo "$not_run"
  [ -n "$ran_nothing" ] && echo "$ran_nothing"
  # Why each skipped itself: the line after GoogleTest's "Skipped" mark.
  awk 'NR == FNR { if (match($0, /[0-9]+ - .* \(Skipped\)/)) { name = $0; sub(/^[[:space:]]+[0-9]+ - /, "", name);
      sub(/ \(Skipped\)[[:space:]]*$/, "", name); skipped[name] = 1 } next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); inside = (name in skipped); next }
    inside && after { print name ": " $0; after = 0; next }
    inside && /: Skipped$/ { after = 1 }' "$summary" Testing/Temporary/LastTest.log | cut -c1-300
  [ $status -ne 0 ] || status=1
fi
# The failures again, in brief, as the last lines: in a long parallel run a
# failed test's output lies far above the summary.
if [ $status -ne 0 ] && [ -s Testing/Temporary/LastTestsFailed.log ]; then
  brief="$(awk -F: 'NR == FNR { failed[$2] = 1; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); inside = (name in failed); shown = 0; after = 0; next }
    inside && /: Failure$/ && shown < 15 { print name ": " $0; after = 4; shown += 5; next }
    inside && after > 0 { print "    " $0; --after; next }
    inside && /^\[the program was ended by signal/ && !(name in crashed) { crashed[name] = 1; print name ": " $0 }
    inside && /^Test Failed|^[A-Za-z ]*(Exception|SEGFAULT|Timeout)/ { print name ": " $0 }' \
    Testing/Temporary/LastTestsFailed.log Testing/Temporary/LastTest.log | cut -c1-300)"
  # A run that failed only on skips has already said why above.
  if [ -n "$brief" ]; then
    echo "What failed, in brief:"
    echo "$brief"
  fi
fi
exit $status
