#!/bin/sh
# The multi-literal benchmark on one ready concatenation of the system's C
# headers, the same text the benchmark would build itself.
# Usage: bench/literal_sets_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/literal_sets_bench}")
. "$(dirname "$0")/bench_common.sh"

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
