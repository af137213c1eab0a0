#!/bin/sh
# The class-run engine's benchmark on the concatenated C headers: every
# regular *.h file under /usr/include in byte order of its path, cut at
# 64 MiB.
# Usage: bench/class_run_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/class_run_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/headers.txt"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat | head -c 67108864 >"$file"
echo "text: $(wc -c <"$file") bytes of C headers"
SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
