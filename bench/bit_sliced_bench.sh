#!/bin/sh
# The bit-sliced matcher's benchmark on the system's C headers (every
# regular *.h file under /usr/include in byte order of its path, cut at
# 16 MiB), per line and per 4 KiB window, on every vector path, with the
# cost model's engine choice printed, the shuffle DFA (where the pattern
# has one), the full DFA and PCRE2's JIT beside it and the system's line counter (grep -c -E,
# C.UTF-8) on the same file.
# Usage: bench/bit_sliced_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/bit_sliced_bench}")
text_bytes=16777216
. "$(dirname "$0")/bench_common.sh"

# Keep in step with kPatterns in bit_sliced_bench.cpp.
for pattern in '[A-Z][a-z]+Error' '0x[0-9a-f]+' 'ab|cd'; do
  lines=$(LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file" || true)
  t=$(best_seconds env LC_ALL=C.UTF-8 grep -a -c -E -- "$pattern" "$file")
  printf 'grep -c -E %-18s %7s lines  %6.2f GB/s\n' "$pattern" "$lines" "$(echo "$size / $t / 1000000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
