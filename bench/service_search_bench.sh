#!/bin/sh
# Searches through the service's C entries over a copy of the system's C
# headers (text files only), as a host makes them: the open time of the
# handle, then the p50 and p95 of RUNS searches per query (7 by default;
# each search catches the corpus up with the disk first and reads every
# line back), next to `LC_ALL=C grep -rn` over the same tree and `git grep
# -n` in a repository of it (medians of five runs, from the page cache),
# and how many files the warm plan keeps per query. The service runs twice:
# on every processor (large searches split into parts) and pinned to one
# (`taskset -c 0`, searched serially); grep runs beside it also in parallel,
# as `find | xargs -0 -P8 grep -nH` (128 files a call) and `git grep -n
# --threads=8`.
# The line sets must be equal: the script fails when they differ.
# Usage: bench/service_search_bench.sh [BUILD_DIR]
set -eu
build=$(realpath "${1:-build/bench}")
timing="$build/bench/service_search_timing"
text_bytes=0
. "$(dirname "$0")/bench_common.sh"
export LC_ALL=C

mkdir -p "$work/home" "$work/ours"
export HOME="$work/home"
. "$(dirname "$0")/beside_grep.sh"
echo "tree: $(cd "$tree" && git ls-files | wc -l) files, $(cd "$tree" && git ls-files -z | xargs -0 cat | wc -c) bytes"

printf '%s\t%s\n' F pthread_mutex_consistent F define Fi MUTEX - '[A-Z][a-z]+[0-9]{2,}' \
  - 'mutex_lock|cond_wait|rwlock' Fv '#' F2 pthread_mutex_consistent >"$work/queries"
mkdir -p "$work/one"
(cd "$tree" && "$timing" "$work/ours" "${RUNS:-7}" <"$work/queries" >"$work/timings")
(cd "$tree" && taskset -c 0 "$timing" "$work/one" "${RUNS:-7}" <"$work/queries" >"$work/timings1")
(cd "$tree" && "$build/bench/warm_plan_counts" <"$work/queries" >"$work/counts")
head -1 "$work/timings"

query() {
  n=$1 label=$2 pattern=$3
  shift 3
  beside_grep "$work/ours/$n" "$pattern" "$@"
  cd "$tree"
  xargs_ms=$(median_ms sh -c 'find . -name .git -prune -o -type f -print0 | xargs -0 -P8 -n128 grep -nH "$@"' \
    sh "$@" -e "$pattern")
  git_grep8_ms=$(median_ms git grep -n --threads=8 "$@" -e "$pattern")
  cd - >/dev/null
  cmp -s "$work/ours/$n" "$work/one/$n" || { same="NO (one processor)"; status=1; }
  printf '%-16s all: %s\n%16s one: %s\n%16s grep -rn %s ms | xargs -P8 grep %s ms | git grep -n %s ms | --threads=8 %s ms | same lines: %s\n%16s %s\n' \
    "$label" "$(sed -n "$((n + 2))p" "$work/timings")" "" "$(sed -n "$((n + 2))p" "$work/timings1")" \
    "" "$grep_ms" "$xargs_ms" "$git_grep_ms" "$git_grep8_ms" "$same" "" "$(sed -n "$((n + 1))p" "$work/counts")"
}
query 0 "rare literal" pthread_mutex_consistent -F
query 1 "common literal" define -F
query 2 "-i literal" MUTEX -F -i
query 3 "class regex" '[A-Z][a-z]+[0-9]{2,}' -E
query 4 "alternation" 'mutex_lock|cond_wait|rwlock' -E
query 5 "-v" '#' -F -v
query 6 "context 2" pthread_mutex_consistent -F -C2
exit "$status"
