#!/usr/bin/env bash
# Installs what is missing, builds sorvik in Release and runs it on this
# repository: builds the warm tier, reports it, and asks a few questions.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVIK_TESTS=OFF >/dev/null
cmake --build build/release
bin="$PWD/build/release/sorvik"

# One argument as a shell reads it back: words of plain characters as they
# are, anything else in single quotes.
shell_word() {
  if [[ -n "$1" && "$1" =~ ^[A-Za-z0-9_./:=+,@%-]+$ ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//\'/\'\\\'\'}"
  fi
}

# Exit status 1 means "no row" for a query verb, which is an answer too.
# The command is echoed as it can be pasted at the top of the checkout.
ask() {
  local line="\$ build/release/sorvik" arg
  for arg in "$@"; do line+=" $(shell_word "$arg")"; done
  echo
  echo "$line"
  "$bin" "$@" || [[ $? -eq 1 ]]
}

"$bin" --version
ask index --shelf
ask status
# A file and its nearest kin: the SSE2 literal finders beside their AVX2
# twin.
ask similar src/match/literals/finder_kernels_sse2.cpp --as any --top 3
# Words against the sources alone (this script holds the words too).
ask similar "decode UTF-16 with a byte-order mark into UTF-8" --top 5 src
ask echoes --as shapes --shape families --top 5
ask echoes --unit function --as copies --top 5
ask quote "std::string_view name"
