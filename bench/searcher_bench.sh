#!/bin/sh
# searchBuffer on the concatenated C headers as one file, in the lines mode
# (with line numbers), the files-with-matches mode and the count mode, for a
# rare literal, a common literal, a regex and a repeated class, beside the
# system grep (-n, -l, -c; C locale) on the very same file. The two
# alternate, five rounds per question; the medians and their ratio are
# printed.
# Usage: bench/searcher_bench.sh [BENCH_BINARY]
set -eu
bench=$(realpath "${1:-build/bench/bench/searcher_bench}")
. "$(dirname "$0")/bench_common.sh"
export LC_ALL=C

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Milliseconds of one grep run.
grep_ms() {
  start=$(date +%s%N)
  grep "$@" "$file" >"$work/out" || true
  end=$(date +%s%N)
  echo "($end - $start) / 1000000" | bc -l
}

# Milliseconds per search of one benchmark case, as the benchmark measures it.
searcher_ms() {
  SORVIK_HEADERS_FILE="$file" "$bench" --benchmark_filter="^BM_SearchBuffer/$1/$2/" --benchmark_min_time=0.5 \
    --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_SearchBuffer/ { print $3 }'
}

printf '%-28s %-5s %10s %10s %7s\n' pattern mode 'grep MB/s' 'ours MB/s' ratio
index=0
for pattern in 'sched_setaffinity' 'struct' '[A-Z][a-z]+[0-9]{2,} *\)' '[0-9]{5,}'; do
  case "$pattern" in
    *[[]*) kind=-E ;;
    *) kind=-F ;;
  esac
  mode_index=0
  for mode in -n -l -c; do
    : >"$work/grep.ms"
    : >"$work/ours.ms"
    for _ in 1 2 3 4 5; do
      grep_ms "$mode" "$kind" -e "$pattern" >>"$work/grep.ms"
      searcher_ms "$index" "$mode_index" >>"$work/ours.ms"
    done
    g=$(median <"$work/grep.ms")
    o=$(median <"$work/ours.ms")
    printf '%-28s %-5s %10.0f %10.0f %7.2f\n' "$pattern" "$mode" "$(echo "$size / $g / 1000" | bc -l)" \
      "$(echo "$size / $o / 1000" | bc -l)" "$(echo "$g / $o" | bc -l)"
    mode_index=$((mode_index + 1))
  done
  index=$((index + 1))
done
