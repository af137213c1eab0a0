#!/bin/sh
# The NFA benchmark on the system's C headers (every regular *.h file under
# /usr/include in byte order of its path, cut at 16 MiB), per line, with
# PCRE2's JIT on the same lines beside it.
# Usage: bench/nfa_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/nfa_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/headers.txt"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat | head -c 16777216 >"$file"
echo "text: $(wc -c <"$file") bytes, $(wc -l <"$file") lines of C headers"
SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
