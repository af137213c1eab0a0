#!/bin/sh
# What the service's open costs on a copy of the system's C headers (or
# TREE): svcdrive opens a handle over "." and ends at once, without a
# content shard and with one that holds every file unchanged. Given several
# build directories, their runs alternate, so that load on the machine falls
# on each alike. Per build and case: the median wall time of RUNS runs (7 by
# default; process start and teardown included, the tree in the page cache),
# the median peak resident set, and the resident set while the open handle
# waits, split into anonymous memory and file pages.
# Usage: bench/service_open_bench.sh [BUILD_DIR...]  (default build/bench;
# the shard is written with the first one's content_shard_writer)
set -eu
[ $# -eq 0 ] && set -- build/bench
builds=""
for b in "$@"; do builds="$builds $(realpath "$b")"; done
first=${builds# }
first=${first%% *}
source_tree=${TREE:-/usr/include}
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export LC_ALL=C HOME="$work/home" VOKA_NO_CONFIG=1
unset VOKA_DIR VOKA_NO_KILN || true
mkdir -p "$HOME" "$work/tree/.git"
cp -r "$source_tree/." "$work/tree/" 2>/dev/null || true
find "$work/tree" ! -type f ! -type d -delete
echo "tree: $source_tree, $(find "$work/tree" -type f | wc -l) files"
"$first/bench/content_shard_writer" "$work/tree"
shard="$work/tree/.voka/content.shard"
echo "shard: $(stat -c %s "$shard") bytes"
cd "$work/tree"

# One open: "wall_ms peak_kib".
open_once() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$1/svcdrive" . </dev/null >"$work/out" 2>/dev/null
  grep -qx 'open rc=0' "$work/out" || { echo "open failed: $(cat "$work/out")" >&2; exit 1; }
  awk '{ printf "%d %d\n", $1 * 1000, $2 }' "$work/time"
}

# The resident set of an open handle: "rss_kib anon_kib file_kib".
resident_open() {
  mkfifo "$work/in"
  "$1/svcdrive" . <"$work/in" >"$work/out" 2>/dev/null &
  pid=$!
  exec 3>"$work/in"
  while ! grep -q 'open rc' "$work/out" 2>/dev/null; do sleep 0.05; done
  awk '/^VmRSS/ { r = $2 } /^RssAnon/ { a = $2 } /^RssFile/ { f = $2 } END { print r, a, f }' "/proc/$pid/status"
  exec 3>&-
  wait "$pid" || true
  rm -f "$work/in"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load: $(uptime)"
i=0
while [ "$i" -lt "$runs" ]; do
  for case in without with; do
    if [ "$case" = with ]; then mv "$shard.off" "$shard" 2>/dev/null || true; else mv "$shard" "$shard.off" 2>/dev/null || true; fi
    n=0
    for b in $builds; do
      n=$((n + 1))
      open_once "$b" >>"$work/runs.$n.$case"
    done
  done
  i=$((i + 1))
done
echo "load: $(uptime)"
n=0
for b in $builds; do
  n=$((n + 1))
  for case in without with; do
    if [ "$case" = with ]; then mv "$shard.off" "$shard" 2>/dev/null || true; else mv "$shard" "$shard.off" 2>/dev/null || true; fi
    wall=$(cut -d' ' -f1 "$work/runs.$n.$case" | median)
    peak=$(cut -d' ' -f2 "$work/runs.$n.$case" | median)
    printf '%s, %-7s shard: open %5s ms (median of %s), peak RSS %s MiB, open handle RSS/anon/file %s KiB\n' \
      "$b" "$case" "$wall" "$runs" "$((peak / 1024))" "$(resident_open "$b" | tr ' ' /)"
  done
done
