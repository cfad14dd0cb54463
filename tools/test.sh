#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under CTest.
#   tools/test.sh              the normal build, in build/, after a short run of
#                              every fuzz target (tools/fuzz.sh, 10 s each)
#   tools/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
# Extra arguments after "--" go to ctest (for example: -- -R Scheduler).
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
cd "$dir"
status=0
ctest --output-on-failure --parallel "$(nproc)" "${ctest_args[@]}" || status=$?
# The failures again, in brief, as the last lines: in a long parallel run a
# failed test's output lies far above the summary.
if [ $status -ne 0 ] && [ -s Testing/Temporary/LastTestsFailed.log ]; then
  echo "What failed, in brief:"
  awk -F: 'NR == FNR { failed[$2] = 1; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); inside = (name in failed); shown = 0; after = 0; next }
    inside && /: Failure$/ && shown < 15 { print name ": " $0; after = 4; shown += 5; next }
    inside && after > 0 { print "    " $0; --after; next }
    inside && /^\[the program was ended by signal/ && !(name in crashed) { crashed[name] = 1; print name ": " $0 }
    inside && /^Test Failed|^[A-Za-z ]*(Exception|SEGFAULT|Timeout)/ { print name ": " $0 }' \
    Testing/Temporary/LastTestsFailed.log Testing/Temporary/LastTest.log | cut -c1-300
fi
exit $status
