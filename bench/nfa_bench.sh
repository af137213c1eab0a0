#!/bin/sh
# The NFA benchmark on the system's C headers (every regular *.h file under
# /usr/include in byte order of its path, cut at 16 MiB), per line, with
# PCRE2's JIT on the same lines beside it, and the system's line counter
# (grep -c -E, C.UTF-8) on the same file, best of five runs.
# Usage: bench/nfa_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/nfa_bench}")
text_bytes=16777216
. "$(dirname "$0")/bench_common.sh"

# Keep in step with kPatterns in nfa_bench.cpp.
for pattern in 'static\s+inline\s+\w+' '[A-Z_][A-Z0-9_]{7,}\s*\(' '\w+\s*=\s*\w+;'; do
  lines=$(LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file" || true)
  t=$(best_seconds env LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file")
  printf 'grep -c -E %-28s %7s lines  %8.1f MB/s\n' "$pattern" "$lines" "$(echo "$size / $t / 1000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
