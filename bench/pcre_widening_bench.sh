#!/bin/sh
# The PCRE2 road's benchmark on the concatenated C headers, and beside it
# the system's line counter with Perl-compatible patterns (grep -P -c) on
# the very same file for the same patterns, best of five runs each.
# Usage: bench/pcre_widening_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/pcre_widening_bench}")
. "$(dirname "$0")/bench_common.sh"

# Keep in step with kPatterns in pcre_widening_bench.cpp.
for pattern in '(?<=struct )\w+_t\b' '\b(\w+)\s+\1\b' '(?<!un)signed\s+(?=long)' \
               '#\s*define\s+(\w+)\s+\1\b' '(?>\w+)\(void\)' 'typedef\s+struct\s+(\w+)\s+\1\b'; do
  lines=$(grep -a -P -c -- "$pattern" "$file" || true)
  t=$(best_seconds grep -a -P -c -- "$pattern" "$file")
  printf 'grep -P -c %-36s %8s lines  %8.1f ms\n' "$pattern" "$lines" "$(echo "$t * 1000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
