#!/bin/bash
# Whole-process speed of the main verbs against an anchor each, on a git
# repository made from a copy of a large real tree (and a second one of
# COPIES copies of it). Two sorvik binaries, BEFORE and AFTER, run in
# alternation with the anchors, so both columns come from one run; each
# figure is the median of RUNS rounds (default 5), in milliseconds, with
# user+system time ÷ wall time beside it (how many cores the verb kept busy)
# and the median peak resident memory.
# The stdout of BEFORE and AFTER is compared for every query verb, whole
# (VOKA_UNCAP: a binary that caps its answers would otherwise differ).
#
# Usage: bench/speed_bench.sh BEFORE_BINARY [AFTER_BINARY]
# Environment: TREE (/usr/include), RUNS (5), COPIES (8, 0 skips the large
# tree), PROBE (stdio.h, relative to the tree), WORD (fopen, a word of the
# probe), CODEX_BENCH (the codex_bench binary beside AFTER, for the suffix
# sort alone), SLOW_RUNS (1: rounds of the queries that took seconds before),
# LONG_LINE_MB (200) and LINKS (16): the file of one long line and its hard
# links, MANY (10000) patterns of the many-pattern rows, WAITS_ONLY (set:
# only the rows of the waits users met: probes, patterns, the matching
# filter, many patterns, compile bounds, long lines; no large tree).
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
  /usr/bin/time -f '%U %S %M' -o "$work/cpu" "$@" >"$work/out" 2>"$work/err" || true
  end=$(date +%s%N)
  cpu=$(tail -n 1 "$work/cpu" | awk '{ printf "%d %d", ($1 + $2) * 1000, $3 / 1024 }')
  echo "$(((end - start) / 1000000)) $cpu" >>"$work/times/$key"
  [ -e "$work/stdout/$key" ] || cp "$work/out" "$work/stdout/$key"
}

median() {  # KEY COLUMN
  awk -v c="$2" '{ print $c }' "$work/times/$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# "wall ms (cpu÷wall) peak MB" of KEY.
figure() {
  local wall cpu mb
  wall=$(median "$1" 1)
  cpu=$(median "$1" 2)
  mb=$(median "$1" 3)
  awk -v w="$wall" -v c="$cpu" -v m="$mb" 'BEGIN { printf "%7d ms (%4.1f cores) %5d MB", w, (w > 0 ? c / w : 0), m }'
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
# PREP runs untimed before every sorvik run. An anchor's standard output goes
# to a file, as sorvik's does (sample): GNU grep with its output on /dev/null
# stops at the first match.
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

if [ -z "${WAITS_ONLY:-}" ]; then
# index, cold each time: no state directory.
anchorLabel index.anchor "git ls-files -z | xargs -0 cat | zstd -1 -T0"
alternate index 'rm -rf .voka' 'git ls-files -z | xargs -0 cat | zstd -1 -T0' -- index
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
alternate similar ':' "git grep -l $word" -- similar "$probe"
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

else
  "$after" index >/dev/null 2>&1
fi

# Bare-text probes on the warm index, against git grep -l of the probe's
# rarest word.
ten="FILE stream buffer fopen fclose errno mode size_t EOF setvbuf"
rarest=$(for w in $ten; do echo "$(git grep -l -w "$w" | wc -l) $w"; done | sort -n | head -1 | cut -d' ' -f2)
anchorLabel probe1.anchor "git grep -l $rarest"
anchorLabel probe10.anchor "git grep -l $rarest"
alternate probe1 ':' "git grep -l $rarest" -- similar "$rarest" --top 5
row "similar $rarest --top 5 (warm)" probe1 probe1.anchor
alternate probe10 ':' "git grep -l $rarest" -- similar "$ten" --top 5
row "similar <ten words> --top 5 (warm)" probe10 probe10.anchor

# Identifiers by falling frequency, from well past the common words: each
# occurs in some files, not in most, as names one looks for do.
git grep -h -o -E '\b[a-z_][a-z0-9_]{5,}\b' | sort | uniq -c | sort -rn | awk '{ print $2 }' >"$work/idents"
sed -n '1000,1000p' "$work/idents" >"$work/pats1"
sed -n '1000,1015p' "$work/idents" >"$work/pats16"
warm_prep=':'
for road in warm cold; do
  [ "$road" = cold ] && warm_prep='rm -rf .voka'
  anchorLabel "pat1_$road.anchor" "git grep -c (1 identifier)"
  anchorLabel "pat16_$road.anchor" "grep -r -c -E (16 identifiers)"
  alternate "pat1_$road" "$warm_prep" "$(printf 'git grep -c -e %q' "$(cat "$work/pats1")")" -- \
    patterns -f "$work/pats1"
  row "patterns 1 identifier ($road)" "pat1_$road" "pat1_$road.anchor"
  alternate "pat16_$road" "$warm_prep" "grep -r -c -E --exclude-dir=.git --exclude-dir=.voka -f $work/pats16 ." -- \
    patterns -f "$work/pats16"
  row "patterns 16 identifiers ($road)" "pat16_$road" "pat16_$road.anchor"
done
"$after" index >/dev/null 2>&1

# The --matching file filter with 20 patterns: whole-process, against the
# filter alone as grep -rl -E does it.
cat >"$work/matching20" <<'PATTERNS'
pthread_mutex_[a-z]+
EDEADLK
sigaction\b
struct.stat\b
O_NONBLOCK
SOCK_STREAM
mmap\(
ioctl\(
__attribute__\(\(nonnull
ssize_t.read
errno
fopen[a-z]*
memcpy
strto[a-z]+
getaddrinfo
[A-Z_]+_MAX
epoll_[a-z]+
inotify_[a-z]+
timerfd_
sched_[a-z]+
PATTERNS
anchorLabel match_similar.anchor "grep -rl -E (20 patterns)"
anchorLabel match_echoes.anchor "grep -rl -E (20 patterns)"
grepl20="grep -rl -E --exclude-dir=.git --exclude-dir=.voka -f $work/matching20 ."
m20=()
while IFS= read -r p; do m20+=(-e "$p"); done <"$work/matching20"
alternate match_similar ':' "$grepl20" -- similar "$probe" "${m20[@]}"
row "similar $probe, 20 --matching" match_similar match_similar.anchor
alternate match_echoes ':' "$grepl20" -- echoes "${m20[@]}"
row "echoes, 20 --matching" match_echoes match_echoes.anchor

# Many patterns: MANY identifiers of the tree as fixed strings and as
# regexes, against grep with the same list.
head -n "${MANY:-10000}" "$work/idents" >"$work/pats10k"
head -n 1000 "$work/idents" >"$work/pats1k"
saved_runs=$runs
runs=${SLOW_RUNS:-1}
grepMany() { echo "grep -r --exclude-dir=.git --exclude-dir=.voka $*"; }
anchorLabel many_F.anchor "grep -r -F -f (${MANY:-10000} identifiers)"
alternate many_F ':' "$(grepMany -F -f "$work/pats10k" .)" -- patterns -F -f "$work/pats10k"
row "patterns -F, ${MANY:-10000} identifiers" many_F many_F.anchor
anchorLabel many_E.anchor "grep -r -f (${MANY:-10000} identifiers)"
alternate many_E ':' "$(grepMany -f "$work/pats10k" .)" -- patterns -f "$work/pats10k"
row "patterns, ${MANY:-10000} identifiers" many_E many_E.anchor
anchorLabel many_1k.anchor "grep -r -F -f (1000 identifiers)"
alternate many_1k ':' "$(grepMany -F -f "$work/pats1k" .)" -- patterns -F -f "$work/pats1k"
row "patterns -F, 1000 identifiers" many_1k many_1k.anchor
# -i on five files.
five=$(git ls-files | sort | head -n 5 | tr '\n' ' ')
anchorLabel many_Fi.anchor "grep -F -i -f (${MANY:-10000} identifiers, five files)"
# shellcheck disable=SC2086
alternate many_Fi ':' "$(grepMany -F -i -f "$work/pats10k" $five)" -- patterns -F -i -f "$work/pats10k" $five
row "patterns -F -i, ${MANY:-10000} ids, 5 files" many_Fi many_Fi.anchor
# Bad input: 100,000 patterns (every identifier, repeated as needed).
awk '{ a[NR] = $0 } END { for (i = 0; i < 100000; i++) print a[i % NR + 1] }' "$work/idents" >"$work/pats100k"
anchorLabel many_100k.anchor "grep -r -F -f (100000 patterns)"
alternate many_100k ':' "$(grepMany -F -f "$work/pats100k" .)" -- patterns -F -f "$work/pats100k"
row "patterns -F, 100000 patterns" many_100k many_100k.anchor

# Compile bounds: patterns whose compile took seconds and gigabytes, on a
# tiny tree, and caseless ones just under the instruction cap; each either
# compiles at once or is refused with the pattern error. Printed as time,
# peak memory and exit status of each side.
mkdir -p "$work/tiny"
echo "ABCDEFG 0} words" >"$work/tiny/a.txt"
git -C "$work/tiny" init -q
for case in '\p{L}{500}\p{N}{500}' '-i \p{L}{500}\p{N}{500}' '(ABCDEFG){1000}{1000}' '-i (ABCDEFG){1000}{1000}' \
  '-i (\bABCDEFG){1000}{1000}' '-i ((0}){1000}){1000}' '\w{1000}' '\w{200}' \
  '-i (ABCDEFG){1000}{37}' '-i a{1000}{262}' '-i ((0}){1000}){131}' '-i \w{145}'; do
  flag=()
  text=$case
  if [ "${case#-i }" != "$case" ]; then flag=(-i); text=${case#-i }; fi
  for side in before after; do
    bin=$before
    [ "$side" = after ] && bin=$after
    start=$(date +%s%N)
    status=0
    (cd "$work/tiny" && /usr/bin/time -f '%M' -o "$work/rss" timeout 120 "$bin" patterns "${flag[@]}" -e "$text" a.txt \
      >/dev/null 2>"$work/err") || status=$?
    end=$(date +%s%N)
    printf -v "fig_$side" '%6d ms %5d MB exit %d' $(((end - start) / 1000000)) $(($(tail -n 1 "$work/rss") / 1024)) "$status"
  done
  printf '%-34s before %s | after %s\n' "compile $case" "$fig_before" "$fig_after"
done

# Huge lines: LINKS hard links of a file holding one long line, and one
# such file with 10 patterns; peak memory is the figure.
mkdir -p "$work/long"
python3 -c '
import sys
with open(sys.argv[1], "wb") as f:
    chunk = b"abcdefgh" * 131072
    for _ in range(int(sys.argv[2])):
        f.write(chunk)
    f.write(b" needle\n")' "$work/long/line0" "${LONG_LINE_MB:-200}"
for i in $(seq 1 $((${LINKS:-16} - 1))); do ln "$work/long/line0" "$work/long/line$i"; done
(cd "$work/long" && git init -q)
cd "$work/long"
anchorLabel long_links.anchor "grep -r -c needle (${LINKS:-16} links)"
alternate long_links ':' "grep -r -c needle ." -- patterns -e needle .
row "patterns, ${LINKS:-16} long-line links" long_links long_links.anchor
printf '%s\n' needle abcdefgh zzz '[0-9]+x' 'efg.ab' 'needle$' qqq 'h a' 'b{2}' 'hab' >"$work/pats_long"
anchorLabel long_ten.anchor "grep -c -f (10 patterns, one file)"
alternate long_ten ':' "grep -c -f $work/pats_long line0" -- patterns -f "$work/pats_long" line0
row "patterns, 10 patterns, one long line" long_ten long_ten.anchor
cd "$work/one"
runs=$saved_runs

# The large tree's rows are no waits users met; their growth figure needs
# the rows of the one tree above.
if [ "$copies" -gt 1 ] && [ -z "${WAITS_ONLY:-}" ]; then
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
