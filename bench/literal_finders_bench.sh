#!/bin/sh
# The literal finders' benchmark on the concatenated C headers, and beside it
# the system's fixed-string line counter (grep -c -F) on the very same file
# for the same needles, best of five runs each.
# Usage: bench/literal_finders_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/literal_finders_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/headers.txt"
# The same text the benchmark builds itself: every regular *.h file in byte
# order of its path, cut at 64 MiB.
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat | head -c 67108864 >"$file"
size=$(wc -c <"$file")
echo "text: $size bytes of C headers"

best_seconds() {
  best=
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    # Not /dev/null: the counter stops at the first hit when it sees that.
    "$@" >"$work/out" || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" -eq 1 ]; then best=$t; fi
  done
  echo "$best"
}

for needle in struct sched_setaffinity; do
  lines=$(grep -c -F -- "$needle" "$file" || true)
  t=$(best_seconds grep -c -F -- "$needle" "$file")
  printf 'grep -c -F %-26s %8s lines  %6.2f GB/s\n' "$needle" "$lines" "$(echo "$size / $t / 1000000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
