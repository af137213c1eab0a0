#!/bin/sh
# Compile times of adversarial patterns, the own engine beside PCRE2's
# compile plus JIT compile. The engines that later join the own compile
# (class-run, DFAs, vector programs) show up here as they land.
# Usage: bench/compile_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/compile_bench}")
"$bench" --benchmark_counters_tabular=true --benchmark_min_time=0.2
