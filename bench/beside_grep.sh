# Sourced by the benchmarks that search beside grep and git grep, after
# bench_common.sh. Makes "$tree": a copy of the system's C headers holding
# regular text files only (links are skipped by every searcher, and grep
# reports a file holding a NUL byte as binary instead of printing its
# lines), made a git repository for git grep. Gives
#   beside_grep OURS PATTERN GREP_OPTION...
# which sets grep_ms and git_grep_ms, the medians of five runs of
# `grep -rn` over the tree and `git grep -n` in it, and same: "yes" when
# the sorted lines of the file OURS (grep's format) are theirs; a
# difference also sets status=1.
tree="$work/tree"
mkdir -p "$tree"
cp -r /usr/include/. "$tree/" 2>/dev/null || true
find "$tree" ! -type f ! -type d -delete
grep -rlZ -P '\x00' "$tree" | xargs -0 -r rm -f
(cd "$tree" && git init -q && git add -A)
status=0

median_ms() {
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" >"$work/out" || true
    end=$(date +%s%N)
    echo $((end - start))
  done | sort -n | sed -n 3p | awk '{ printf "%.1f", $1 / 1e6 }'
}

beside_grep() {
  ours_lines=$1 pattern=$2
  shift 2
  cd "$tree"
  grep_ms=$(median_ms grep -rn --exclude-dir=.git "$@" -e "$pattern" .)
  grep -rn --exclude-dir=.git "$@" -e "$pattern" . | grep -v '^--$' | sed 's|^\./||' | sort >"$work/grep"
  git_grep_ms=$(median_ms git grep -n "$@" -e "$pattern")
  git grep -n "$@" -e "$pattern" | grep -v '^--$' | sort >"$work/gitgrep"
  sort "$ours_lines" >"$work/ours.sorted" 2>/dev/null || : >"$work/ours.sorted"
  same=yes
  cmp -s "$work/ours.sorted" "$work/grep" || same="NO (grep)"
  cmp -s "$work/ours.sorted" "$work/gitgrep" || same="NO (git grep)"
  [ "$same" = yes ] || status=1
  cd - >/dev/null
}
