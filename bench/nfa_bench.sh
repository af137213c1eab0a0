#!/bin/sh
# The NFA benchmark on the system's C headers (every regular *.h file under
# /usr/include in byte order of its path, cut at 16 MiB), per line, with
# PCRE2's JIT on the same lines beside it, and the system's line counter
# (grep -c -E, C.UTF-8) on the same file, best of five runs.
# Usage: bench/nfa_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/nfa_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/headers.txt"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat | head -c 16777216 >"$file"
size=$(wc -c <"$file")
echo "text: $size bytes, $(wc -l <"$file") lines of C headers"

best_seconds() {
  best=
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$@" >"$work/out" || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" -eq 1 ]; then best=$t; fi
  done
  echo "$best"
}

# Keep in step with kPatterns in nfa_bench.cpp.
for pattern in 'static\s+inline\s+\w+' '[A-Z_][A-Z0-9_]{7,}\s*\(' '\w+\s*=\s*\w+;'; do
  lines=$(LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file" || true)
  t=$(best_seconds env LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file")
  printf 'grep -c -E %-28s %7s lines  %8.1f MB/s\n' "$pattern" "$lines" "$(echo "$size / $t / 1000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
