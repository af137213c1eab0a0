#!/bin/sh
# The DFA benchmark on the system's C headers (every regular *.h file under
# /usr/include in byte order of its path, cut at 16 MiB), with the time of
# `grep -c -E` on the same file and patterns beside it.
# Usage: bench/dfa_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/dfa_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/headers.txt"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat | head -c 16777216 >"$file"
bytes=$(wc -c <"$file")
echo "text: $bytes bytes, $(wc -l <"$file") lines of C headers"
for pattern in 'struct [a-z_]+ \{' '[A-Z_][A-Z0-9_]{7,} *\(' '_[a-z_]{12}[0-9]' 'x[0-9a-fx]{12}[g-w]' \
  '[a-z]q[0-9]{3}#' '[a-z]q[a-z_]{12}#'; do
  start=$(date +%s%N)
  lines=$(LC_ALL=C grep -c -E -- "$pattern" "$file" || true)
  end=$(date +%s%N)
  echo "grep -c -E '$pattern': $lines lines, $(echo "scale=3; $bytes / ($end - $start)" | bc) GB/s"
done
SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
