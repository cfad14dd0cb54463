#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers of outside input with clang and
# runs each for a short bounded time over its seed corpus.
#   tools/fuzz.sh [seconds per target, default 10]
# New inputs that libFuzzer finds go to a temporary folder, never into the
# repository's corpus. A crash, a leak or a time-out fails the run.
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

# "target seed-corpus" lines, written by the fuzz targets' CMake.
mapfile -t targets <"$dir/fuzz/targets.txt"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for entry in "${targets[@]}"; do
  [ -n "$entry" ] || continue
  read -r target corpus <<<"$entry"
  mkdir -p "$work/$target"
  echo "fuzz: $target for ${seconds}s"
  "$dir/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    "$work/$target" "$root/$corpus" >"$work/$target.log" 2>&1 || {
      tail -40 "$work/$target.log"
      echo "fuzz: $target failed" >&2
      exit 1
    }
done
echo "fuzz: all targets ran clean"
