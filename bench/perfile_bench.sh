#!/bin/sh
# The per-file search behind the walk workers, run as the tests' walk
# harness runs it (bench/perfile_timing, WORKERS workers, 3 by default),
# over a copy of the system's C headers (text files only), beside
# `LC_ALL=C grep -rn` over the same tree and `git grep -n --threads=WORKERS`
# in a repository of it; then over gzip copies of the same files, decoded
# in process, beside `find | xargs zcat | grep -n`. Whole runs alternate
# between the commands, RUNS rounds (5 by default); medians in ms. The line
# sets must be equal (for the gzip copies: the number of lines), else the
# script fails.
# Usage: bench/perfile_bench.sh [BUILD_DIR] [WORKERS]
set -eu
build=$(realpath "${1:-build/bench}")
timing="$build/bench/perfile_timing"
workers=${2:-3}
runs=${RUNS:-5}
text_bytes=0
. "$(dirname "$0")/bench_common.sh"
export LC_ALL=C
. "$(dirname "$0")/beside_grep.sh"
echo "tree: $(cd "$tree" && git ls-files | wc -l) files, $(cd "$tree" && git ls-files -z | xargs -0 cat | wc -c) bytes"
gz="$work/gz"
cp -r "$tree" "$gz"
rm -rf "$gz/.git"
gzip -r "$gz"
echo "gzip copies: $(find "$gz" -type f | wc -l) files, $(find "$gz" -type f -print0 | xargs -0 cat | wc -c) bytes"

# Microseconds of one run in DIR, its standard output kept in $work/out.
run_us() {
  dir=$1
  shift
  start=$(date +%s%N)
  (cd "$dir" && "$@") >"$work/out" 2>/dev/null || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median_of() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }

# The commands of one query alternate, round after round; each one's lines
# of its last run are compared, sorted, with ours.
compare() {
  label=$1
  shift
  : >"$work/t0"
  : >"$work/t1"
  : >"$work/t2"
  round=0
  while [ "$round" -lt "$runs" ]; do
    n=0
    for command in "$@"; do
      eval "run_us $command" >>"$work/t$n"
      sort "$work/out" | sed 's|^\./||' >"$work/lines$n"
      n=$((n + 1))
    done
    round=$((round + 1))
  done
  same=yes
  if [ "$label" = gzip ]; then
    [ "$(wc -l <"$work/lines0")" = "$(wc -l <"$work/lines1")" ] || same=NO
  else
    cmp -s "$work/lines0" "$work/lines1" || same="NO (grep)"
    cmp -s "$work/lines0" "$work/lines2" || same="NO (git grep)"
  fi
  [ "$same" = yes ] || status=1
}

query() {
  label=$1 options=$2 pattern=$3 grep_option=$4
  compare "$label" "\"\$tree\" \"\$timing\" . $workers $options '$pattern'" \
    "\"\$tree\" grep -rn --exclude-dir=.git $grep_option -e '$pattern' ." \
    "\"\$tree\" git grep -n --threads=$workers $grep_option -e '$pattern'"
  printf '%-20s ours %8s ms | grep -rn %8s ms | git grep -n %8s ms | same lines: %s\n' \
    "$label" "$(median_of "$work/t0")" "$(median_of "$work/t1")" "$(median_of "$work/t2")" "$same"
}

query "rare literal" F pthread_mutex_consistent -F
query "common literal" F define -F
query "class regex" - '[A-Z][a-z]+[0-9]{2,}' -E
query "alternation" - 'mutex_lock|cond_wait|rwlock' -E
query "files with matches" Fl pthread_mutex "-F -l"

for pattern in pthread_mutex_consistent define; do
  compare gzip "\"\$gz\" \"\$timing\" . $workers Fz '$pattern'" \
    "\"\$gz\" sh -c 'find . -type f -print0 | xargs -0 zcat -- | grep -n -F -e $pattern'"
  printf 'gzip %-24s ours %8s ms | zcat | grep -n %8s ms | same line count: %s\n' \
    "$pattern" "$(median_of "$work/t0")" "$(median_of "$work/t1")" "$same"
done
exit "$status"
