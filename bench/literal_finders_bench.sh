#!/bin/sh
# The literal finders' benchmark on the concatenated C headers, and beside it
# the system's fixed-string line counter (grep -c -F) on the very same file
# for the same needles, best of five runs each.
# Usage: bench/literal_finders_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/literal_finders_bench}")
. "$(dirname "$0")/bench_common.sh"

for needle in struct sched_setaffinity; do
  lines=$(grep -c -F -- "$needle" "$file" || true)
  t=$(best_seconds grep -c -F -- "$needle" "$file")
  printf 'grep -c -F %-26s %8s lines  %6.2f GB/s\n' "$needle" "$lines" "$(echo "$size / $t / 1000000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
