#!/bin/sh
# The class-run engine's benchmark on the system's C headers (every regular
# *.h file under /usr/include in byte order of its path, cut at 64 MiB).
# Usage: bench/class_run_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/class_run_bench}")
. "$(dirname "$0")/bench_common.sh"

SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
