#!/bin/sh
# The line writers' benchmark on the system's C headers (every regular *.h
# file under /usr/include in byte order of its path, cut at 64 MiB), beside
# the system's grep writing the same lines to a file: coloured lines with
# path and line number, and only-matching output with byte offsets.
# Usage: bench/printers_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/printers_bench}")
. "$(dirname "$0")/bench_common.sh"

# Keep in step with kPattern in printers_bench.cpp.
pattern='\w+_t\b'
for options in '--color=always -Hn' '--color=always -Hnbo'; do
  # shellcheck disable=SC2086
  t=$(best_seconds env -C "$work" LC_ALL=C grep -a $options -E -- "$pattern" headers.txt)
  out=$(LC_ALL=C sed 's/\x1b\[[0-9;]*[mK]//g' "$work/out" | wc -c)
  printf 'grep %-22s %10s visible bytes  %6.2f GB/s\n' "$options" "$out" "$(echo "$size / $t / 1000000000" | bc -l)"
done

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
