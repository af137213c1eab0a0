#!/bin/sh
# The whole-buffer printer's benchmark on the system's C headers (every
# regular *.h file under /usr/include in byte order of its path, cut at
# 64 MiB), beside the system's grep searching the same file as one record
# (-z) with PCRE2 (-P) and writing each match (-o).
# Usage: bench/multiline_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/multiline_bench}")
. "$(dirname "$0")/bench_common.sh"

# Keep in step with kPatterns in multiline_bench.cpp.
for pattern in '\)\n\{' '\w+\(void\);\n' '\*/\n\n#'; do
  t=$(best_seconds env -C "$work" LC_ALL=C grep -a -z -o -P -- "$pattern" headers.txt)
  n=$(tr -cd '\0' <"$work/out" | wc -c)
  printf 'grep -zoP %-18s %8s matches  %8.1f MB/s\n' "$pattern" "$n" "$(echo "$size / $t / 1000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
