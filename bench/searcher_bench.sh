#!/bin/sh
# searchBuffer on the concatenated C headers as one file, in the lines mode
# (with line numbers), the files-with-matches mode and the count mode, and
# beside it the system grep (-n, -l, -c; C locale) on the very same file for
# the same patterns, best of five runs each.
# Usage: bench/searcher_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/searcher_bench}")
. "$(dirname "$0")/bench_common.sh"
export LC_ALL=C

for pattern in 'sched_setaffinity' 'struct' '[A-Z][a-z]+[0-9]{2,} *\)'; do
  case "$pattern" in
    *[[]*) kind=-E ;;
    *) kind=-F ;;
  esac
  for mode in -n -l -c; do
    t=$(best_seconds grep "$mode" "$kind" -e "$pattern" "$file")
    printf 'grep %s %s %-28s %9.1f MB/s\n' "$mode" "$kind" "$pattern" "$(echo "$size / $t / 1000000" | bc -l)"
  done
done

# Medians of five repetitions.
SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true --benchmark_repetitions=5 \
  --benchmark_display_aggregates_only=true
