#!/bin/sh
# How far past its deadline or its cancel a search through the service's C
# entries returns, and what a line with a match at every byte costs:
#  - over a copy of the system's C headers (or TREE), a case-insensitive
#    alternation of 3,000 of the tree's identifiers and the literal
#    pthread_mutex_lock, each with a 1 ms deadline and with the cancel byte
#    set 100 us after the start (service_deadline_timing: medians and maxima
#    of RUNS rounds, 5 by default, next to the search cancelled before it
#    starts, which is admission alone: the corpus caught up with the disk and
#    the pattern compiled);
#  - a 30 MiB line of `a` searched for `a`, the same way, and with a 1 s
#    deadline and a cancel after 500 ms (its 30M matches are more than one
#    line may keep, so there is no reference answer);
#  - the empty pattern on one 300 MiB line with max_results 1 through
#    svcdrive: wall time and peak RSS (/usr/bin/time), the open included;
#  - single long lines whose scan is slow, each with a deadline and a cancel
#    (LINE_RUNS rounds, 3 by default; uncut they take seconds to minutes):
#    1 and 4 MiB of `a` then `b` for ((a{0,10}){0,10}){0,10}b with 2 s (the
#    NFA with start offsets), and with 0.5 s a 2 MiB line of two-letter
#    words for a pattern with word looks (the same NFA), the same words
#    with a non-ASCII letter (the pretest's NFA) and a 1 MiB line of `a`
#    for \w*x|a (the span DFA to the line's end from every match).
# Usage: bench/service_deadline_bench.sh [BUILD_DIR]
set -eu
build=$(realpath "${1:-build/bench}")
timing="$build/bench/service_deadline_timing"
svcdrive="$build/svcdrive"
source_tree=${TREE:-/usr/include}
runs=${RUNS:-5}
line_runs=${LINE_RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export LC_ALL=C HOME="$work/home"
mkdir -p "$HOME" "$work/tree/.git" "$work/line30/.git" "$work/line300/.git" "$work/slow/.git"
cp -r "$source_tree/." "$work/tree/" 2>/dev/null || true
find "$work/tree" ! -type f ! -type d -delete
echo "load: $(uptime)"

# Every third distinct identifier of five or more characters, 3,000 of them.
grep -rhoE '\b[A-Za-z_][A-Za-z0-9_]{4,}\b' "$work/tree" 2>/dev/null | sort -u | awk 'NR % 3 == 0' | head -3000 |
  paste -sd'|' >"$work/words"
printf 'pthread_mutex_lock' >"$work/literal"
printf 'a' >"$work/a"
: >"$work/empty"

echo "tree: $source_tree, $(find "$work/tree" -type f | wc -l) files"
echo "== 3,000 words, case-insensitive"
(cd "$work/tree" && "$timing" "$runs" 1000000 100000 i "$work/words" noref)
echo "== the literal pthread_mutex_lock"
(cd "$work/tree" && "$timing" "$runs" 1000000 100000 F "$work/literal")

head -c 31457280 /dev/zero | tr '\0' a >"$work/line30/a.txt"
echo >>"$work/line30/a.txt"
echo "== a 30 MiB line of a, searched for a: 1 ms and 100 us, then 1 s and 500 ms"
(cd "$work/line30" && "$timing" "$runs" 1000000 100000 - "$work/a" noref)
(cd "$work/line30" && "$timing" "$runs" 1000000000 500000000 - "$work/a" noref | tail -2)
rm -f "$work/line30/a.txt"

head -c 314572800 /dev/zero | tr '\0' x >"$work/line300/big.txt"
echo >>"$work/line300/big.txt"
echo "== the empty pattern on one 300 MiB line, max_results 1 (open included)"
(cd "$work/line300" && printf 'search r=1 -- \n' | /usr/bin/time -v "$svcdrive" . 2>"$work/time" | sed 's/\t.*//')
grep -E 'Elapsed|Maximum resident' "$work/time"

# One slow line at a time: "$1" the label, "$2" the deadline and cancel in
# ns, "$3" the pattern, then the line's bytes on standard input.
slow_line() {
  rm -rf "$work/slow/"*
  { cat; echo; } >"$work/slow/line.txt"
  printf '%s' "$3" >"$work/pattern"
  echo "== $1"
  (cd "$work/slow" && "$timing" "$line_runs" "$2" "$2" - "$work/pattern" noref)
}
for mib in 1 4; do
  { head -c $((mib * 1048576)) /dev/zero | tr '\0' a; printf b; } |
    slow_line "one line of $mib MiB of a then b, nested repetitions, 2 s" 2000000000 '((a{0,10}){0,10}){0,10}b'
done
python3 -c 'import sys; sys.stdout.buffer.write(b"ab " * 699051 + b"ab!")' |
  slow_line "2 MiB of words, word looks, 0.5 s" 500000000 '\b(\w+\s+){10}\w+!'
python3 -c 'import sys; sys.stdout.buffer.write("äb ".encode() * 524288 + b"!")' |
  slow_line "2 MiB of words not ASCII, word looks (the pretest), 0.5 s" 500000000 '\b(\w+\s+){10}\w+!'
head -c 1048576 /dev/zero | tr '\0' a |
  slow_line "1 MiB of a, a scan to the line end per match, 0.5 s" 500000000 '\w*x|a'
