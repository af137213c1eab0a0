#!/bin/sh
# Wall time of the --matching roads of `similar` and `echoes` on a large real
# tree copied into a temporary project, with 1 and 20 patterns, next to
# `grep -rl -E` with the same patterns (the file filter alone), and `echoes`
# with one pattern common to most files, where every pair of admitted units
# is scored: the growth shows in the candidate and edge counts printed
# beside the times. Each figure is the median of RUNS runs (default 5), in
# milliseconds.
# Patterns are words without blanks.
# Usage: bench/matching_bench.sh [SORVIK_BINARY] [TREE]
set -eu
bin=$(realpath "${1:-build/bench/sorvik}")
tree=${2:-/usr/include}
. "$(dirname "$0")/copied_tree.sh"

one="pthread_mutex_[a-z]+"
twenty="pthread_mutex_[a-z]+ EDEADLK sigaction\\b struct.stat\\b O_NONBLOCK SOCK_STREAM \
mmap\\( ioctl\\( __attribute__\\(\\(nonnull ssize_t.read errno fopen[a-z]* memcpy \
strto[a-z]+ getaddrinfo [A-Z_]+_MAX epoll_[a-z]+ inotify_[a-z]+ timerfd_ sched_[a-z]+"
common="include"

# Runs the command with "-e WORD" appended for each word of the list.
run_with() {
  list=$1
  shift
  set -f
  for p in $list; do set -- "$@" -e "$p"; done
  set +f
  "$@"
}

# The summary line of one run.
summary() {
  list=$1
  shift
  run_with "$list" "$bin" "$@" 2>&1 >/dev/null | grep "^$1:" | head -1
}

echo "tree: $tree ($(find tree -type f | wc -l) files, $(du -sh tree | cut -f1))"
grep -rl -E -e "$one" tree >/dev/null  # warm the page cache
for n in 1 20; do
  if [ "$n" = 1 ]; then list=$one; else list=$twenty; fi
  report "grep -rl -E, $n pattern(s)" run_with "$list" grep -rl -E tree
  report "similar text, $n pattern(s)" run_with "$list" "$bin" similar "mutex lock owner"
  report "similar tree file, $n pattern(s)" run_with "$list" "$bin" similar tree/pthread.h
  report "echoes files, $n pattern(s)" run_with "$list" "$bin" echoes
  report "echoes --unit match, $n pattern(s)" run_with "$list" "$bin" echoes --unit match
  report "echoes --unit function, $n pattern(s)" run_with "$list" "$bin" echoes --unit function
  echo "  $(summary "$list" echoes --unit match)"
done
report "grep -rl -E '$common'" grep -rl -E -e "$common" tree
report "echoes -e '$common' (most files)" "$bin" echoes -e "$common"
report "echoes --as copies -e '$common'" "$bin" echoes --as copies -e "$common"
echo "  $(summary "$common" echoes)"
echo "  $(summary "$common" echoes --as copies)"
