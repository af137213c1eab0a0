#!/bin/sh
# The code-point DFA benchmark on a 64 MiB text of many scripts made from
# the Unicode data: words of letters of Latin, Greek, Cyrillic, Arabic,
# Devanagari, Han, Hiragana and Hangul (each script's everyday block, its
# letters as Scripts.txt lists them), with digits and ASCII punctuation,
# fixed seed. Beside it the system's line counter (grep -c -E, C.UTF-8) on
# the same file with the closest patterns its syntax has, best of five.
# Its ranges of non-ASCII letters are refused in C.UTF-8 (and follow
# collation order elsewhere), so its classes list every letter instead.
# Usage: bench/code_point_dfa_bench.sh [BENCH_BINARY] [UCD_DIR]
# UCD_DIR defaults to $SORVIK_UCD_DIR, else ../shared/ucd-16.0.0 beside the
# checkout, as for the table generator.
set -eu
bench=$(realpath "${1:-build/bench/bench/code_point_dfa_bench}")
ucd=${2:-${SORVIK_UCD_DIR:-$(dirname "$0")/../../shared/ucd-16.0.0}}
if [ ! -f "$ucd/Scripts.txt" ]; then
  echo "code_point_dfa_bench: no Unicode Character Database 16.0.0 at $ucd (see README, Unicode tables)" >&2
  exit 2
fi
text_bytes=0
. "$(dirname "$0")/bench_common.sh"
file="$work/scripts.txt"
python3 - "$ucd/Scripts.txt" "$file" <<'PY'
import random, re, sys
scripts = {"Latin", "Greek", "Cyrillic", "Arabic", "Devanagari", "Han", "Hiragana", "Hangul"}
# Each script's everyday block; Scripts.txt says which of its code points
# are letters of that script.
main = {"Latin": [(0x41, 0x5A), (0x61, 0x7A), (0x61, 0x7A), (0xC0, 0x17F)], "Greek": [(0x391, 0x3C9)],
        "Cyrillic": [(0x410, 0x44F)], "Arabic": [(0x621, 0x64A)], "Devanagari": [(0x905, 0x939)],
        "Han": [(0x4E00, 0x9FFF)], "Hiragana": [(0x3041, 0x3096)], "Hangul": [(0xAC00, 0xD7A3)]}
letters = {s: [] for s in scripts}
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\w+)\s*#\s*(L[&\w])", line)
    if m and m.group(3) in scripts:
        lo = int(m.group(1), 16); hi = int(m.group(2) or m.group(1), 16)
        letters[m.group(3)].extend(c for c in range(lo, hi + 1) if any(a <= c <= b for a, b in main[m.group(3)]))
rng = random.Random(29)
order = sorted(scripts)
weights = [30 if s == "Latin" else 10 for s in order]
out = open(sys.argv[2], "w", encoding="utf-8")
size = 0
while size < 64 << 20:
    script = rng.choices(order, weights)[0]
    words = []
    for _ in range(rng.randint(3, 14)):
        pool = letters["Latin" if rng.random() < 0.2 else script]
        word = "".join(chr(rng.choice(pool)) for _ in range(rng.randint(1, 8)))
        if rng.random() < 0.08: word += str(rng.randint(0, 999))
        words.append(word)
    line = " ".join(words) + rng.choice([".", ",", ";", "", ""]) + "\n"
    out.write(line)
    size += len(line.encode("utf-8"))
PY
size=$(wc -c <"$file")
echo "text: $size bytes, $(wc -l <"$file") lines"

# -E has no \p{...} or \d: Greek as every code point Scripts.txt gives it,
# alpha to omega one by one, digits as a class.
greek=$(python3 - "$ucd/Scripts.txt" <<'PY'
import re, sys
points = []
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*Greek\b", line)
    if m: points.extend(range(int(m.group(1), 16), int(m.group(2) or m.group(1), 16) + 1))
print("[" + "".join(chr(c) for c in points) + "]+")
PY
)
small_greek=$(python3 -c 'print("[" + "".join(chr(c) for c in range(0x3B1, 0x3CA)) + "]{2,5}")')
for pattern in "$greek" '\w+[0-9]' "$small_greek"; do
  case $pattern in
    "$greek") shown='\p{Greek}+ (listed)' ;;
    "$small_greek") shown='[α-ω]{2,5} (listed)' ;;
    *) shown=$pattern ;;
  esac
  status=0
  lines=$(LC_ALL=C.UTF-8 grep -c -E -- "$pattern" "$file") || status=$?
  if [ "$status" -gt 1 ]; then
    printf 'grep -c -E %-22s refused\n' "$shown"
    continue
  fi
  t=$(best_seconds env LC_ALL=C.UTF-8 grep -c -E -- "$pattern" "$file")
  printf 'grep -c -E %-22s %8s lines  %6.3f GB/s\n' "$shown" "$lines" "$(echo "$size / $t / 1000000000" | bc -l)"
done

SORVIK_MULTISCRIPT_FILE="$file" "$bench" --benchmark_counters_tabular=true
