#!/bin/sh
# The service's per-file line search over a copy of the system's C headers,
# every file held in memory and searched on one thread into a result set,
# next to `LC_ALL=C grep -rn` over the same tree and `git grep -n` in a
# repository of it. The line sets must be equal (the script fails when they
# differ). The search is timed in memory (the p50 and p95 of RUNS runs, 7 by
# default); grep and git grep read the files from the page cache (medians of
# five runs).
# Usage: bench/line_search_bench.sh [BUILD_DIR]
set -eu
build=$(realpath "${1:-build/bench}")
timing="$build/bench/line_search_timing"
text_bytes=0
. "$(dirname "$0")/bench_common.sh"
export LC_ALL=C

tree="$work/tree"
mkdir -p "$tree"
cp -r /usr/include/. "$tree/" 2>/dev/null || true
# Regular text files only: links are skipped by all three, and grep reports
# a file holding a NUL byte as binary instead of printing its lines.
find "$tree" ! -type f ! -type d -delete
grep -rlZ -P '\x00' "$tree" | xargs -0 -r rm -f
(cd "$tree" && git init -q && git add -A)
(cd "$tree" && find . -type f -not -path './.git/*' | sed 's|^\./||' | sort) >"$work/list"
echo "tree: $(wc -l <"$work/list") files, $(cd "$tree" && xargs cat <"$work/list" | wc -c) bytes"

runs=${RUNS:-7}
status=0
# The median wall time of five runs, in seconds.
median_seconds() {
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" >"$work/out" || true
    end=$(date +%s%N)
    echo $((end - start))
  done | sort -n | sed -n 3p | awk '{ printf "%.6f", $1 / 1e9 }'
}
query() {
  label=$1 options=$2 pattern=$3
  shift 3
  cd "$tree"
  ours=$("$timing" "$work/list" "$work/ours" "$runs" "$options" "$pattern")
  g=$(median_seconds grep -rn --exclude-dir=.git "$@" -e "$pattern" .)
  grep -rn --exclude-dir=.git "$@" -e "$pattern" . | grep -v '^--$' | sed 's|^\./||' | sort >"$work/grep"
  gg=$(median_seconds git grep -n "$@" -e "$pattern")
  git grep -n "$@" -e "$pattern" | grep -v '^--$' | sort >"$work/gitgrep"
  sort "$work/ours" >"$work/ours.sorted"
  same=yes
  cmp -s "$work/ours.sorted" "$work/grep" || same="NO (grep)"
  cmp -s "$work/ours.sorted" "$work/gitgrep" || same="NO (git grep)"
  [ "$same" = yes ] || status=1
  printf '%-22s %s | grep -rn %.1f ms | git grep -n %.1f ms | same lines: %s\n' \
    "$label" "$ours" "$(echo "$g * 1000" | bc -l)" "$(echo "$gg * 1000" | bc -l)" "$same"
  cd - >/dev/null
}

query "rare literal" F pthread_mutex_consistent -F
query "common literal" F define -F
query "-i literal" Fi MUTEX -F -i
query "class regex" - '[A-Z][a-z]+[0-9]{2,}' -E
query "alternation" - 'mutex_lock|cond_wait|rwlock' -E
query "-v" Fv '#' -F -v
query "context 2" F2 pthread_mutex_consistent -F -C2
exit "$status"
