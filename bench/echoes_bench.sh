#!/bin/sh
# Wall time and peak memory of `echoes` on a large real tree, copied into a
# temporary project: families of copies, function units, and the distinct
# shape with its nearest-miss search held to 1, 2 and 8 processors.
# Usage: bench/echoes_bench.sh [SORVIK_BINARY] [TREE]
set -eu
bin=$(realpath "${1:-build/bench/sorvik}")
tree=${2:-/usr/include}
. "$(dirname "$0")/copied_tree.sh"

measure() {
  label=$1
  shift
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time" || true
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  summary=$(grep '^echoes:' "$work/time" || true)
  printf '%-44s wall %-9s peak %6d MiB  %s\n' "$label" "$wall" $((peak / 1024)) "$summary"
}

echo "tree: $tree ($(find tree -type f | wc -l) files, $(du -sh tree | cut -f1))"
measure "copies families (live)" "$bin" echoes --as copies --shape families --no-index
measure "function units (live)" "$bin" echoes --unit function --no-index
measure "twins distinct, 1 processor" taskset -c 0 "$bin" echoes --shape distinct --no-index
measure "twins distinct, 2 processors" taskset -c 0-1 "$bin" echoes --shape distinct --no-index
measure "twins distinct, 8 processors" taskset -c 0-7 "$bin" echoes --shape distinct --no-index
"$bin" index >/dev/null 2>&1
measure "copies families (atlas)" "$bin" echoes --as copies --shape families
measure "function units (fragment index)" "$bin" echoes --unit function
