#!/bin/bash
# Compile times of adversarial patterns, the own engine beside PCRE2's
# compile plus JIT compile. The engines that later join the own compile
# (class-run, DFAs, vector programs) show up here as they land.
# With two sorvik binaries, also the whole process of `patterns -i -e P`
# on a one-file tree for patterns at the instruction cap and just past it:
# BEFORE and AFTER alternate for RUNS rounds (default 5), each figure the
# median wall time and median peak resident memory, with the exit status.
# Usage: bench/compile_bench.sh [BENCH_BINARY [BEFORE_SORVIK AFTER_SORVIK]]
set -euo pipefail
bench=$(realpath "${1:-build/bench/bench/compile_bench}")
"$bench" --benchmark_counters_tabular=true --benchmark_min_time=0.2
[ $# -ge 3 ] || exit 0
before=$(realpath "$2")
after=$(realpath "$3")
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/tiny"
echo "ABCDEFG 0} words" >"$work/tiny/a.txt"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for text in '(ABCDEFG){1000}{37}' '(ABCDEFG){1000}{38}' '\w{145}' '\p{L}{164}' 'a{1000}{262}' 'a{1000}{263}' \
  '(\bABCDEFG){1000}{32}' '(\bABCDEFG){1000}{33}' '((0}){1000}){131}' '((0}){1000}){132}'; do
  : >"$work/before.ms"; : >"$work/after.ms"; : >"$work/before.kb"; : >"$work/after.kb"
  for _ in $(seq 1 "$runs"); do
    for side in before after; do
      bin=$before
      [ "$side" = after ] && bin=$after
      status=0
      start=$(date +%s%N)
      (cd "$work/tiny" && /usr/bin/time -f '%M' -o "$work/rss" "$bin" patterns -i -e "$text" a.txt \
        >/dev/null 2>&1) || status=$?
      end=$(date +%s%N)
      echo $(((end - start) / 1000000)) >>"$work/$side.ms"
      tail -n 1 "$work/rss" >>"$work/$side.kb"
      printf -v "status_$side" '%d' "$status"
    done
  done
  printf '%-24s before %5d ms %4d MB exit %d | after %5d ms %4d MB exit %d\n' "-i $text" \
    "$(median <"$work/before.ms")" $(($(median <"$work/before.kb") / 1024)) "$status_before" \
    "$(median <"$work/after.ms")" $(($(median <"$work/after.kb") / 1024)) "$status_after"
done
