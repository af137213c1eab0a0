#!/bin/sh
# The match drivers' benchmark on the system's C headers (every regular *.h
# under /usr/include in byte order of its path, up to 64 MiB), one file at
# a time, then `grep -c` on the very same files for each pattern.
# Usage: bench/match_drivers_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/match_drivers_bench}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
list="$work/files.list"
find /usr/include -type f -name '*.h' -printf '%p\t%s\n' | LC_ALL=C sort |
  awk -F '\t' '{ total += $2; if (total > 67108864) exit; print $1 }' >"$list"
bytes=$(xargs cat <"$list" | wc -c)
echo "files: $(wc -l <"$list"), $bytes bytes of C headers"
SORVIK_HEADERS_LIST="$list" "$bench" --benchmark_counters_tabular=true

# grep -c over the same files, best of three runs, in GB/s.
timed() {
  best=0
  for run in 1 2 3; do
    start=$(date +%s%N)
    xargs grep -c "$@" <"$list" >/dev/null || true
    end=$(date +%s%N)
    elapsed=$((end - start))
    if [ "$best" -eq 0 ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "grep -c $*: $(awk -v b="$bytes" -v ns="$best" 'BEGIN { printf "%.2f GB/s (%.1f ms)", b / ns, ns / 1e6 }')"
}
export LC_ALL=C
timed -F 'pthread_mutex_lock'
timed -E 'pthread_\w+_lock\s*\('
timed -E '[A-Z][a-z]+[0-9]{2,}\s*\)'
