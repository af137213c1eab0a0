#!/bin/sh
# The multi-literal benchmark on one ready concatenation of the system's C
# headers, the same text the benchmark would build itself.
# Usage: bench/literal_sets_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/literal_sets_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/headers.txt"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat | head -c 67108864 >"$file"
echo "text: $(wc -c <"$file") bytes of C headers"
SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
