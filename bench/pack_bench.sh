#!/bin/sh
# Wall time of `pack` on a large real tree copied into a temporary project:
# the live road (the whole corpus loaded and priced), the index road (a warm
# generation laid out by the tests' writer, only a pool of files read) and
# the --matching road, next to one `grep -rci` per aspect of the query, which
# is what a user would run instead. Each figure is the median of RUNS runs
# (default 5), in milliseconds.
# Usage: bench/pack_bench.sh [BUILD_DIR] [TREE] [QUERY] [PATTERN]
# The query's words are separated by blanks alone, so that the shell's split
# gives the same tokens as pack's.
set -eu
build=$(realpath "${1:-build/bench}")
bin=$build/sorvik
writer=$build/bench/warm_tree_writer
tree=${2:-/usr/include}
query=${3:-pthread_mutex_timedlock EDEADLK robust mutex owner died}
pattern=${4:-pthread_mutex}
. "$(dirname "$0")/copied_tree.sh"

# The aspects: the whole query, then its distinct words of 3 bytes or more.
aspects() {
  printf '%s\n' "$query"
  printf '%s\n' $query | awk 'length($0) >= 3 && !seen[tolower($0)]++'
}

grep_each_aspect() {
  aspects | while IFS= read -r aspect; do grep -rci -- "$aspect" tree >/dev/null || true; done
}

echo "tree: $tree ($(find tree -type f | wc -l) files, $(du -sh tree | cut -f1)); query '$query'"
grep_each_aspect  # warm the page cache
report "grep -rci, one per aspect ($(aspects | wc -l))" grep_each_aspect
report "pack (live)" "$bin" pack "$query"
report "pack --top 30 (live)" "$bin" pack "$query" --top 30
if "$bin" pack "$query" -e "$pattern" >/dev/null 2>&1 || [ $? -ne 2 ]; then
  report "pack -e $pattern" "$bin" pack "$query" -e "$pattern"
else
  echo "pack -e $pattern: $("$bin" pack "$query" -e "$pattern" 2>&1 | head -1)"
fi
start=$(date +%s%N)
"$writer" "$PWD"
echo "warm generation laid out: $((($(date +%s%N) - start) / 1000000)) ms"
report "pack (index road)" "$bin" pack "$query"
report "pack --top 30 (index road)" "$bin" pack "$query" --top 30
"$bin" pack "$query"
"$bin" pack "$query" tree/linux >/dev/null  # a ROOT: still warm when inside the recorded roots
