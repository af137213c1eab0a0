#!/bin/sh
# What the reconcile walk's walkers cost the host: handles over a copy of
# TREE (default the system's C headers; made a git repository when it is
# not one), then RUNS rounds (41 by default) of a search that matches
# nothing (FLOOR, default zq_never_written_9x), each round once per walker
# count of WORKERS (default "1 2 4 8", through VOKA_WORKERS: a handle opened
# per count), so that load on the machine falls on every count alike. Every
# search still catches the corpus up with the disk, so it is the walk and
# little else. Printed per count: the median wall time of a search and the
# median processor time (user and system, every thread of the process) it
# took, and that time as a share of one walker's. Every count must find the
# same lines (none): the script fails when they differ.
# Usage: bench/service_walkers_bench.sh [BUILD_DIR [TREE]]
set -eu
build=$(realpath "${1:-build/bench}")
source_tree=$(realpath "${2:-/usr/include}")
timing="$build/bench/service_search_timing"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export LC_ALL=C HOME="$work/home" VOKA_NO_CONFIG=1
unset VOKA_DIR VOKA_NO_KILN || true
mkdir -p "$HOME" "$work/tree" "$work/out"
cp -a "$source_tree/." "$work/tree/" 2>/dev/null || true
find "$work/tree" ! -type f ! -type d -delete
[ -e "$work/tree/.git" ] || (cd "$work/tree" && git init -q)
workers=${WORKERS:-1 2 4 8}
echo "tree: $source_tree, $(find "$work/tree" -path "$work/tree/.git" -prune -o -type f -print | wc -l) files"
echo "processors: $(nproc); load: $(uptime | sed 's/.*load average: //')"

printf 'F\t%s\n' "${FLOOR:-zq_never_written_9x}" >"$work/queries"
# shellcheck disable=SC2086 # one argument per count
(cd "$work/tree" && "$timing" "$work/out" "${RUNS:-41}" $workers <"$work/queries") >"$work/timings"
head -1 "$work/timings"
echo "load: $(uptime | sed 's/.*load average: //')"
status=0
first=${workers%% *}
for n in $workers; do
  cmp -s "$work/out/0-$first" "$work/out/0-$n" || { echo "$n walkers: lines differ from $first walker(s)"; status=1; }
done
awk -v first="$first" '
  / walkers: / {
    n = $1; wall = $6; cpu = $13
    if (n == first) base = cpu
    printf "%2s walkers: wall %6.1f ms  cpu %6.1f ms  cpu/%s walker(s) %.2f\n", n, wall, cpu, first, (base > 0 ? cpu / base : 0)
  }' "$work/timings"
exit "$status"
