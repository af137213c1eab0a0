#!/bin/sh
# Transcoding to UTF-8 per encoding family beside the C library's iconv on
# the same generated text: nine repetitions of each, in random interleaving,
# and the medians side by side.
# Usage: bench/transcode_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/transcode_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

"$bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out_format=json \
  --benchmark_out="$work/out.json" >/dev/null

python3 - "$work/out.json" <<'PY'
import json, sys
rows, order = {}, {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    side, family = b["run_name"].split("/", 1)
    rows.setdefault(family, {})[side] = b["bytes_per_second"] / 1e6
    order[family] = min(order.get(family, b["family_index"]), b["family_index"])
print(f"{'family':<14} {'sorvik MB/s':>12} {'iconv MB/s':>12} {'ratio':>7}")
for family in sorted(rows, key=order.get):
    r = rows[family]
    ours, theirs = r.get("BM_Transcode", 0), r.get("BM_Iconv", 0)
    ratio = f"{ours / theirs:7.2f}" if theirs else "      -"
    print(f"{family:<14} {ours:12.0f} {theirs:12.0f} {ratio}")
PY
