#!/bin/sh
# The service's per-file line search over a copy of the system's C headers,
# every file held in memory and searched on one thread into a result set,
# next to `LC_ALL=C grep -rn` over the same tree and `git grep -n` in a
# repository of it. The line sets must be equal (the script fails when they
# differ). The search is timed in memory (the p50 and p95 of RUNS runs, 7 by
# default); grep and git grep read the files from the page cache (medians of
# five runs). The queries marked "deadline" run with a deadline that is
# never reached, which the search looks at all along.
# Usage: bench/line_search_bench.sh [BUILD_DIR]
set -eu
build=$(realpath "${1:-build/bench}")
timing="$build/bench/line_search_timing"
text_bytes=0
. "$(dirname "$0")/bench_common.sh"
export LC_ALL=C

. "$(dirname "$0")/beside_grep.sh"
(cd "$tree" && find . -type f -not -path './.git/*' | sed 's|^\./||' | sort) >"$work/list"
echo "tree: $(wc -l <"$work/list") files, $(cd "$tree" && xargs cat <"$work/list" | wc -c) bytes"

runs=${RUNS:-7}
query() {
  label=$1 options=$2 pattern=$3
  shift 3
  ours=$(cd "$tree" && "$timing" "$work/list" "$work/ours" "$runs" "$options" "$pattern")
  beside_grep "$work/ours" "$pattern" "$@"
  printf '%-22s %s | grep -rn %s ms | git grep -n %s ms | same lines: %s\n' \
    "$label" "$ours" "$grep_ms" "$git_grep_ms" "$same"
}

query "rare literal" F pthread_mutex_consistent -F
query "common literal" F define -F
query "-i literal" Fi MUTEX -F -i
query "class regex" - '[A-Z][a-z]+[0-9]{2,}' -E
query "alternation" - 'mutex_lock|cond_wait|rwlock' -E
query "common, deadline" Ft define -F
query "class, deadline" t '[A-Z][a-z]+[0-9]{2,}' -E
query "alternation, deadline" t 'mutex_lock|cond_wait|rwlock' -E
query "-v" Fv '#' -F -v
query "context 2" F2 pthread_mutex_consistent -F -C2
exit "$status"
