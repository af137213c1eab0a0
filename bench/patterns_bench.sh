#!/bin/sh
# `sorvik patterns` with 1, 16 and 64 identifier patterns over a copy of the
# C headers (a large real tree), cold and with a warm index, next to
# `git grep -c` (in a repository made for it), `grep -r -c -E` with the same
# patterns and one `grep -rn -e P` per pattern. Best of five runs each; every
# figure is printed as a ratio to git grep measured in this one run.
# Usage: bench/patterns_bench.sh [BUILD_DIR]
set -eu
build=$(realpath "${1:-build/bench}")
sorvik="$build/sorvik"
writer="$build/bench/warm_tree_writer"
. "$(dirname "$0")/bench_common.sh"

tree="$work/tree"
mkdir -p "$tree"
cp -r /usr/include/. "$tree/" 2>/dev/null || true
find "$tree" ! -type f ! -type d -delete
(cd "$tree" && git init -q && git add -A && git -c user.email=b@b -c user.name=b commit -qm tree)
echo "tree: $(find "$tree" -type f -not -path '*/.git/*' | wc -l) files"

# Identifiers of the tree by falling frequency, from well past the common
# words: each occurs in some files, not in most, as names one looks for do.
grep -rhoE '\b[a-z_][a-z0-9_]{5,}\b' --include='*.h' "$tree" | sort | uniq -c | sort -rn |
  awk '{print $2}' | sed -n '1000,1100p' >"$work/idents"

warm_index() {
  rm -rf "$tree/.voka"
  "$writer" "$tree" >/dev/null
}

for n in 1 16 64; do
  head -n "$n" "$work/idents" >"$work/pats"
  set --
  while read -r p; do set -- "$@" -e "$p"; done <"$work/pats"
  cd "$tree"
  g=$(best_seconds git grep -c "$@")
  e=$(best_seconds grep -r -c -E --exclude-dir=.git "$@" .)
  each=$(best_seconds sh -c 'while read -r p; do grep -rn --exclude-dir=.git -e "$p" . >/dev/null; done <"$1"' sh "$work/pats")
  rm -rf .voka
  cold=$(best_seconds sh -c '"$0" patterns "$@" 2>/dev/null' "$sorvik" "$@")
  warm_index
  warm=$(best_seconds sh -c '"$0" patterns "$@" 2>/dev/null' "$sorvik" "$@")
  "$sorvik" patterns "$@" 2>&1 >/dev/null | sed 's/^/  warm run: /'
  rm -rf .voka
  cd - >/dev/null
  printf '%2d patterns: git grep -c %.3fs | patterns cold %.2fx warm %.2fx | grep -r -c -E %.2fx | grep -rn per pattern %.2fx\n' \
    "$n" "$g" "$(echo "$cold / $g" | bc -l)" "$(echo "$warm / $g" | bc -l)" \
    "$(echo "$e / $g" | bc -l)" "$(echo "$each / $g" | bc -l)"
done
