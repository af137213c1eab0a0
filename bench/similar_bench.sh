#!/bin/sh
# Wall time of `similar` with a file probe on a large real tree copied into a
# temporary project: answered warm from the atlas, and live (--no-index),
# next to `grep -rl` of a word of the probe on the same tree. Each figure is
# the median of RUNS runs (default 5), in milliseconds.
# Usage: bench/similar_bench.sh [SORVIK_BINARY] [TREE] [PROBE] [WORD]
set -eu
bin=$(realpath "${1:-build/bench/sorvik}")
tree=${2:-/usr/include}
probe=tree/${3:-stdio.h}
word=${4:-fopen}
. "$(dirname "$0")/copied_tree.sh"

echo "tree: $tree ($(find tree -type f | wc -l) files, $(du -sh tree | cut -f1)); probe $probe; word '$word'"
grep -rl "$word" tree >/dev/null  # warm the page cache
report "grep -rl $word" grep -rl "$word" tree
report "similar (live, --no-index)" "$bin" similar "$probe" --no-index
report "similar --as twins (live)" "$bin" similar "$probe" --as twins --no-index
start=$(date +%s%N)
"$bin" index >/dev/null 2>&1
echo "index: $((($(date +%s%N) - start) / 1000000)) ms"
report "similar (warm, atlas)" "$bin" similar "$probe"
report "similar --as twins (warm, atlas)" "$bin" similar "$probe" --as twins
# A function probe: the probe file's nearest function unit, on any channel
# (the bytes phase sketches every function unit of the tree).
unit=$("$bin" similar "$probe" --unit function --top 1 2>/dev/null | awk '{ print $2 }')
if [ -n "$unit" ]; then
  echo "function probe: $unit"
  report "function probe --as any (warm)" "$bin" similar "$unit" --as any
  report "function probe --as any (live)" "$bin" similar "$unit" --as any --no-index
fi
"$bin" similar "$probe" --top 3
