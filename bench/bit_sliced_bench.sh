#!/bin/sh
# The bit-sliced matcher's benchmark on the system's C headers (every
# regular *.h file under /usr/include in byte order of its path, cut at
# 16 MiB), per line and per 4 KiB window, on every vector path.
# Usage: bench/bit_sliced_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/bit_sliced_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/headers.txt"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat | head -c 16777216 >"$file"
echo "text: $(wc -c <"$file") bytes, $(wc -l <"$file") lines of C headers"
echo "engine: bit-sliced for every pattern (no engine choice is built yet)"
SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
