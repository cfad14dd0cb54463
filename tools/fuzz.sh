#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers of outside input with clang and
# runs each for a short bounded time over its seed corpus, one per core.
#   tools/fuzz.sh [seconds per target, default 10]
# New inputs that libFuzzer finds go to a temporary folder, never into the
# repository's corpus. A crash, a leak, a time-out or a report of undefined
# behaviour fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-10}"
dir="$root/build-fuzz"

if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DKESTREL_FUZZ=ON -DKESTREL_BENCHMARKS=OFF >/dev/null
else
  cmake -S "$root" -B "$dir" >/dev/null
fi
ninja -C "$dir" fuzz/all >/dev/null

# "target seed-corpus" lines, written by the fuzz targets' CMake. The targets
# run side by side, one per core.
mapfile -t targets <"$dir/fuzz/targets.txt"
# UndefinedBehaviorSanitizer only prints its reports unless told to stop at the
# first; fuzz/ubsan-suppressions.txt names the one report of a system library
# that is let through.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/fuzz/ubsan-suppressions.txt"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run_target() {
  local target="$1" corpus="$2"
  local limits=(-rss_limit_mb=2048) asan="${ASAN_OPTIONS:-}"
  # What the Ogg decoder holds for a file (its check and libvorbisfile's
  # state) is a small multiple of the file at most: a limit far below the
  # others' fails the run on a blow-up, with the sanitizer's store of freed
  # blocks kept small and freed memory given back to the system, so that the
  # memory counted is the memory in use (under 100 MB in a 10-minute run; a check that
  # kept a stream state for each stream it meets passes 128 MB in seconds).
  if [ "$target" = ogg_decoder_fuzz ]; then
    limits=(-rss_limit_mb=128 -malloc_limit_mb=64)
    asan="quarantine_size_mb=4:allocator_release_to_os_interval_ms=100${asan:+:$asan}"
  fi
  mkdir -p "$work/$target"
  ASAN_OPTIONS="$asan" "$dir/fuzz/$target" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=0 \
    "$work/$target" "$root/$corpus" >"$work/$target.log" 2>&1
}
jobs_at_once="$(nproc)"
declare -A running=()
failed=""
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target="${running[$pid]}"
  unset "running[$pid]"
  if [ "$status" -ne 0 ]; then
    tail -40 "$work/$target.log"
    echo "fuzz: $target failed" >&2
    failed="$failed $target"
  fi
}
for entry in "${targets[@]}"; do
  [ -n "$entry" ] || continue
  read -r target corpus <<<"$entry"
  while [ "${#running[@]}" -ge "$jobs_at_once" ]; do finish_one; done
  echo "fuzz: $target for ${seconds}s"
  run_target "$target" "$corpus" &
  running[$!]="$target"
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done
if [ -n "$failed" ]; then exit 1; fi
echo "fuzz: all targets ran clean"
