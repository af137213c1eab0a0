#!/bin/bash
# Whole-process speed of the main verbs against an anchor each, on a git
# repository made from a copy of a large real tree (and a second one of
# COPIES copies of it). Two sorvik binaries, BEFORE and AFTER, run in
# alternation with the anchors, so both columns come from one run; each
# figure is the median of RUNS rounds (default 5), in milliseconds, with
# user+system time ÷ wall time beside it (how many cores the verb kept busy).
# The stdout of BEFORE and AFTER is compared for every query verb, whole
# (VOKA_UNCAP: a binary that caps its answers would otherwise differ).
#
# Usage: bench/speed_bench.sh BEFORE_BINARY [AFTER_BINARY]
# Environment: TREE (/usr/include), RUNS (5), COPIES (8, 0 skips the large
# tree), PROBE (stdio.h, relative to the tree), WORD (fopen, a word of the
# probe), CODEX_BENCH (the codex_bench binary beside AFTER, for the suffix
# sort alone).
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BEFORE_BINARY [AFTER_BINARY]" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "${2:-$1}")
tree=${TREE:-/usr/include}
runs=${RUNS:-5}
copies=${COPIES:-8}
probe=tree/${PROBE:-stdio.h}
word=${WORD:-fopen}
codex_bench=${CODEX_BENCH:-$(dirname "$after")/bench/codex_bench}

missing=""
for tool in git zstd /usr/bin/time python3; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "missing:$missing (apt-get install zstd time git python3)" >&2
  exit 2
fi
[ -x "$codex_bench" ] || echo "note: no codex_bench at $codex_bench: the suffix-sort anchor is skipped" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/times" "$work/stdout"
export HOME="$work/home" VOKA_NO_KEEP=1 VOKA_UNCAP=1 GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@localhost \
  GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@localhost

makeRepo() {  # DIR COUNT
  mkdir -p "$1"
  if [ "$2" -eq 1 ]; then
    cp -r "$tree" "$1/tree"
  else
    for i in $(seq 1 "$2"); do cp -r "$tree" "$1/tree$i"; done
  fi
  find "$1" -type l -delete  # the anchors read every tracked path as a file
  git -C "$1" init -q
  git -C "$1" add -A
  git -C "$1" commit -qm tree
}

# One timed run: appends "wall_ms cpu_ms" to times/KEY; the first run's
# stdout is kept in stdout/KEY.
sample() {
  local key=$1
  shift
  local start end cpu
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" >"$work/out" 2>"$work/err" || true
  end=$(date +%s%N)
  cpu=$(tail -n 1 "$work/cpu" | awk '{ printf "%d", ($1 + $2) * 1000 }')
  echo "$(((end - start) / 1000000)) $cpu" >>"$work/times/$key"
  [ -e "$work/stdout/$key" ] || cp "$work/out" "$work/stdout/$key"
}

median() {  # KEY COLUMN
  awk -v c="$2" '{ print $c }' "$work/times/$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# "wall ms (cpu÷wall)" of KEY.
figure() {
  local wall cpu
  wall=$(median "$1" 1)
  cpu=$(median "$1" 2)
  awk -v w="$wall" -v c="$cpu" 'BEGIN { printf "%7d ms (%4.1f cores)", w, (w > 0 ? c / w : 0) }'
}

ratio() { awk -v a="$(median "$1" 1)" -v b="$(median "$2" 1)" 'BEGIN { printf "%5.2f×", (b > 0 ? a / b : 0) }'; }

# LABEL KEY ANCHOR_KEY: before and after, each as a ratio to the anchor, and
# after ÷ before; whether their stdout matched.
row() {
  local label=$1 key=$2 anchor=$3 same="stdout same"
  cmp -s "$work/stdout/$key.before" "$work/stdout/$key.after" || same="STDOUT DIFFERS"
  [ "$key" = index ] && same=""
  local to_before="" to_after=""
  if [ -n "$anchor" ]; then
    to_before="$(ratio "$key.before" "$anchor")"
    to_after="$(ratio "$key.after" "$anchor")"
  fi
  printf '%-34s before %s %6s | after %s %6s | after/before %s  %s\n' "$label" \
    "$(figure "$key.before")" "$to_before" "$(figure "$key.after")" "$to_after" \
    "$(ratio "$key.after" "$key.before")" "$same"
  [ -z "$anchor" ] || printf '%-34s anchor %s\n' "  $(cat "$work/anchor_label.$anchor")" "$(figure "$anchor")"
}

anchorLabel() { echo "$2" >"$work/anchor_label.$1"; }

# Rounds of: each binary in turn (and the anchor, when named), RUNS times.
# PREP runs untimed before every sorvik run.
alternate() {  # KEY PREP ANCHOR_CMD -- SORVIK_ARGS...
  local key=$1 prep=$2 anchor=$3
  shift 4
  for _ in $(seq 1 "$runs"); do
    for side in before after; do
      local bin=$before
      [ "$side" = after ] && bin=$after
      eval "$prep"
      sample "$key.$side" "$bin" "$@"
    done
    [ -z "$anchor" ] || sample "$key.anchor" sh -c "$anchor"
  done
}

makeRepo "$work/one" 1
cd "$work/one"
echo "tree: $tree ($(git ls-files | wc -l) files, $(du -sh tree | cut -f1)); ${runs} rounds; $(nproc) processors"
echo "before: $before"
echo "after:  $after"
git grep -l "$word" >/dev/null || true  # the page cache, warm for everyone
git ls-files -z | xargs -0 cat >/dev/null

# index, cold each time: no state directory.
anchorLabel index.anchor "git ls-files -z | xargs -0 cat | zstd -1 -T0"
alternate index 'rm -rf .voka' 'git ls-files -z | xargs -0 cat | zstd -1 -T0 >/dev/null' -- index
row "index" index index.anchor

# index --shelf: the shelf phase as the verb reports it, against the suffix
# sort alone on the text the shelf lays out (every file and a newline).
for _ in $(seq 1 "$runs"); do
  for side in before after; do
    bin=$before
    [ "$side" = after ] && bin=$after
    rm -rf .voka
    "$bin" index --shelf >"$work/shelf.out" 2>&1 || true
    sed -n 's/^shelf:.* \([0-9][0-9]*\) ms .*/\1/p' "$work/shelf.out" | awk '{ print $1, 0 }' >>"$work/times/shelf.$side"
  done
done
if [ -x "$codex_bench" ]; then
  git ls-files -z | python3 -c '
import sys
out = sys.stdout.buffer
for path in sys.stdin.buffer.read().split(b"\0"):
    if not path:
        continue
    data = open(path, "rb").read()
    if b"\0" in data[:8192]:
        continue
    out.write(data + b"\n")
' >"$work/shelf_text"
  for _ in $(seq 1 "$runs"); do
    CODEX_BENCH_TEXT="$work/shelf_text" "$codex_bench" --benchmark_filter=DivsufsortAlone --benchmark_format=csv 2>/dev/null |
      awk -F, '/DivsufsortAlone/ { printf "%d 0\n", $3 }' >>"$work/times/sort.anchor"
  done
  anchorLabel sort.anchor "suffix sort alone ($(du -h "$work/shelf_text" | cut -f1) text)"
  printf '%-34s before %7d ms %s | after %7d ms %s | after/before %s\n' "index --shelf: shelf phase" \
    "$(median shelf.before 1)" "$(ratio shelf.before sort.anchor)" "$(median shelf.after 1)" \
    "$(ratio shelf.after sort.anchor)" "$(ratio shelf.after shelf.before)"
  printf '%-34s anchor %7d ms\n' "  $(cat "$work/anchor_label.sort.anchor")" "$(median sort.anchor 1)"
else
  printf '%-34s before %7d ms | after %7d ms | after/before %s\n' "index --shelf: shelf phase" \
    "$(median shelf.before 1)" "$(median shelf.after 1)" "$(ratio shelf.after shelf.before)"
fi

# Warm queries: the atlas, fragment index and shelf left by the last build.
anchorLabel similar.anchor "git grep -l $word"
alternate similar ':' "git grep -l $word >/dev/null" -- similar "$probe"
row "similar $probe (warm)" similar similar.anchor

alternate echoes_fn ':' '' -- echoes --unit function
row "echoes --unit function" echoes_fn ""
alternate echoes_fam ':' '' -- echoes --as copies --shape families
row "echoes copies families" echoes_fam ""

# A 10 KiB stretch of the corpus: the largest tracked file's middle.
big=$(git ls-files -z | python3 -c '
import os, sys
paths = [p for p in sys.stdin.buffer.read().split(b"\0") if p]
sys.stdout.buffer.write(max(paths, key=lambda p: (os.path.getsize(p), p)))')
query=$(python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
m = len(d) // 2
sys.stdout.write(d[m:m + 10240].decode("utf-8", "replace"))' "$big")
alternate quote ':' '' -- quote "$query"
row "quote (10 KiB of $(basename "$big"))" quote ""

if [ "$copies" -gt 1 ]; then
  cd /
  rm -rf "$work/one"
  makeRepo "$work/many" "$copies"
  cd "$work/many"
  echo "tree ×$copies: $(git ls-files | wc -l) files, $(du -sh . | cut -f1)"
  "$after" index >/dev/null 2>&1
  alternate many_fn ':' '' -- echoes --unit function
  row "echoes --unit function ×$copies" many_fn ""
  alternate many_fam ':' '' -- echoes --as copies --shape families
  row "echoes copies families ×$copies" many_fam ""
  printf 'growth 1 → %d copies, --unit function: before %s after %s (units grow %d×)\n' "$copies" \
    "$(ratio many_fn.before echoes_fn.before)" "$(ratio many_fn.after echoes_fn.after)" "$copies"
fi
