#!/bin/sh
# Walking every match through findNextMatch on the system's C headers (cut
# at 64 MiB), with and without the span engines, beside a pcre2_match loop.
# Usage: bench/span_search_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/span_search_bench}")
. "$(dirname "$0")/bench_common.sh"
SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
