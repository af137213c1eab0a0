#!/bin/sh
# The class-run engine's benchmark on the system's C headers (every regular
# *.h file under /usr/include in byte order of its path, cut at 64 MiB),
# with the system's line counter (grep -c -E, C.UTF-8) on the same file.
# Usage: bench/class_run_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/class_run_bench}")
. "$(dirname "$0")/bench_common.sh"

# Keep in step with kPatterns in class_run_bench.cpp; -E has no \w{n,} over
# Unicode letters other than its own, so the third is as near as it gets.
for pattern in '[A-Za-z0-9_]{20,}' '[0-9a-f]{32}' '\w{8,}'; do
  lines=$(LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file" || true)
  t=$(best_seconds env LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file")
  printf 'grep -c -E %-20s %8s lines  %6.2f GB/s\n' "$pattern" "$lines" "$(echo "$size / $t / 1000000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
