# Sourced by the whole-command benchmarks: copies $tree into a temporary
# project (removed on exit), makes it the current directory with its own
# HOME and no keep, and gives the timing helpers. Resolve binary paths
# before sourcing: the current directory changes.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/project/.git"
cp -r "$tree" "$work/project/tree"
cd "$work/project"
export HOME="$work/home" VOKA_NO_KEEP=1

# The median wall time of RUNS runs (default 5) of a command, in milliseconds.
median_ms() {
  i=0
  while [ "$i" -lt "${RUNS:-5}" ]; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
    i=$((i + 1))
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

report() {
  label=$1
  shift
  printf '%-40s %6s ms\n' "$label" "$(median_ms "$@")"
}
