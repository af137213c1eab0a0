#!/bin/sh
# The shuffle automata's benchmark on the system's C headers (every regular
# *.h file under /usr/include in byte order of its path, cut at 16 MiB):
# the shuffle DFA per line on every vector path and the pshufb filter in
# front of the full DFA per 4 KiB window, beside the full DFA alone,
# PCRE2's JIT and the system's line counter (grep -c -E, C.UTF-8). The
# benchmark prints each pattern's chosen engine and cost.
# Usage: bench/shuffle_dfa_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/shuffle_dfa_bench}")
text_bytes=16777216
. "$(dirname "$0")/bench_common.sh"

# Keep in step with kShufflePatterns and kFilterPatterns in shuffle_dfa_bench.cpp.
for pattern in '[a-z][0-9][a-z]' '[A-Z][a-z]+[0-9]' '[0-9]+[a-z]+[0-9]' \
  '[0-9]{20}' '[A-Z][a-z]{3}[0-9]{4}[A-Z][a-z]{3}[0-9]{4}' '[a-z]+_[0-9]{8}[a-z]{8}'; do
  lines=$(LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file" || true)
  t=$(best_seconds env LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file")
  printf 'grep -c -E %-30s %7s lines  %6.2f GB/s\n' "$pattern" "$lines" "$(echo "$size / $t / 1000000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
