#!/bin/sh
# The warm plan on a copy of the system's C headers, beside grep -rl and
# git grep -l for the same queries (see warm_plan_bench.cpp).
# Usage: bench/warm_plan_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/warm_plan_bench}")
tree=/usr/include
. "$(dirname "$0")/copied_tree.sh"
echo "tree: $(find tree -type f | wc -l) files, $(du -sm tree | cut -f1) MB"
SORVIK_WARM_TREE=tree "$bench" --benchmark_counters_tabular=true
