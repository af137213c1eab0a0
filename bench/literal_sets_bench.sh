#!/bin/sh
# The multi-literal benchmark on one ready concatenation of the system's C
# headers, with 16, 64 and 1,000 identifiers of that text (4 bytes or more,
# drawn with a fixed seed) that the system's fixed-string line counter
# (grep -c -F -f, C locale) also gets, best of five.
# Usage: bench/literal_sets_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/literal_sets_bench}")
. "$(dirname "$0")/bench_common.sh"

python3 - "$file" "$work" <<'PY'
import random, re, sys
text = open(sys.argv[1], "rb").read()
names = sorted({m for m in re.findall(rb"[A-Za-z_][A-Za-z0-9_]{3,}", text)})
random.Random(1000).shuffle(names)
for count in (16, 64, 1000):
    with open(f"{sys.argv[2]}/{count}.txt", "wb") as out:
        out.write(b"".join(name + b"\n" for name in names[:count]))
PY
for count in 16 64 1000; do
  lines=$(LC_ALL=C grep -c -F -f "$work/$count.txt" "$file" || true)
  t=$(best_seconds env LC_ALL=C grep -c -F -f "$work/$count.txt" "$file")
  printf 'grep -c -F -f (%4d literals) %8s lines  %6.2f GB/s\n' "$count" "$lines" "$(echo "$size / $t / 1000000000" | bc -l)"
done

SORVIK_LITERAL_LISTS="$work" SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_counters_tabular=true
