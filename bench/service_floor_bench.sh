#!/bin/sh
# The floor of a search through the service's C entries: a pattern that
# matches nothing (every search still catches the corpus up with the disk),
# a rare literal and a common literal, beside `grep -rn`, `git grep -n` and,
# when installed, `csearch -n` over its own index. Runs on a copy of the
# system's C headers (text files only) and, when given, on a copy of TREE
# (made a git repository when it is not one).
# Each corpus gets one handle; ROUNDS alternating rounds (21 by default)
# each run every query once through the service (the time covers the
# search and the reading of every line), then each peer as a whole process
# writing to a file. Printed: p50 and p95 per tool, and the service's p50
# as a share of each peer's. The service's lines must be git grep's (paths
# with a hidden component aside, which the corpus leaves out): the script
# fails when they differ.
# Queries of TREE: RARE (default git_config_get_expiry_in_days) and COMMON
# (default define), fixed strings; the C headers use pthread_mutex_consistent
# and define. The floor's pattern is FLOOR (default zq_never_written_9x).
# Usage: bench/service_floor_bench.sh [BUILD_DIR [TREE]]
set -eu
build=$(realpath "${1:-build/bench}")
arg_tree=${2:+$(realpath "$2")}
timing="$build/bench/service_floor_timing"
text_bytes=0
. "$(dirname "$0")/bench_common.sh"
export LC_ALL=C
mkdir -p "$work/home"
export HOME="$work/home"
. "$(dirname "$0")/beside_grep.sh"
floor=${FLOOR:-zq_never_written_9x}

if command -v csearch >/dev/null && command -v cindex >/dev/null; then
  have_csearch=1
else
  have_csearch=0
  echo "csearch: not installed (Debian package codesearch); run without it"
fi
echo "load: $(uptime | sed 's/.*load average: //')"

# A literal as a regular expression, for csearch.
quote_regex() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g'; }

plan_query() {
  label=$1 pattern=$2
  printf 'Q\t%s\tF\t%s\n' "$label" "$pattern"
  printf 'P\tgrep\tgrep\t-rn\t--exclude-dir=.git\t-F\t-e\t%s\t.\n' "$pattern"
  printf 'P\tgitgrep\tgit\tgrep\t-n\t-F\t-e\t%s\n' "$pattern"
  [ "$have_csearch" -eq 0 ] || printf 'P\tcsearch\tcsearch\t-n\t%s\n' "$(quote_regex "$pattern")"
}

# bench_corpus NAME DIR RARE COMMON
bench_corpus() {
  name=$1 dir=$2 rare=$3 common=$4
  out="$work/out-$name"
  mkdir -p "$out"
  export CSEARCHINDEX="$work/csearch-$name.idx"
  [ "$have_csearch" -eq 0 ] || cindex "$dir" >/dev/null 2>&1
  echo "== $name: $(cd "$dir" && git ls-files | wc -l) tracked files, $(cd "$dir" && git ls-files -z | xargs -0 cat | wc -c) bytes"
  { plan_query floor "$floor"; plan_query rare "$rare"; plan_query common "$common"; } >"$work/plan-$name"
  (cd "$dir" && "$timing" "$out" "${ROUNDS:-21}" <"$work/plan-$name")
  for label in floor rare common; do
    sort "$out/$label.ours" >"$work/ours.sorted"
    grep -v '^Binary file ' "$out/$label.gitgrep" | awk -F: '$1 !~ /(^|\/)\./' | sort >"$work/theirs.sorted" || true
    if cmp -s "$work/ours.sorted" "$work/theirs.sorted"; then
      echo "$label: same lines as git grep ($(wc -l <"$work/ours.sorted"))"
    else
      echo "$label: lines differ from git grep ($(wc -l <"$work/ours.sorted") against $(wc -l <"$work/theirs.sorted"))"
      status=1
    fi
  done
}

bench_corpus headers "$tree" pthread_mutex_consistent define
if [ -n "$arg_tree" ]; then
  mkdir -p "$work/arg"
  cp -a "$arg_tree/." "$work/arg/"
  [ -e "$work/arg/.git" ] || (cd "$work/arg" && git init -q && git add -A)
  bench_corpus "$(basename "$arg_tree")" "$work/arg" "${RARE:-git_config_get_expiry_in_days}" "${COMMON:-define}"
fi
exit "$status"
