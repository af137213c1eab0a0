#!/bin/sh
# What a host of the search service meets with many handles and a moving
# current directory: opens of an absolute root while another thread changes
# directory (COUNT, default 500), an open from a removed current directory,
# the address space and mappings of IDLE handles (default 64) each searched
# once, and how many of LIMITED handles (default 40) open and search under
# an address-space cap of what one open and search use plus 1 GiB. The
# project is a copy of TREE (default the first 61 headers of the system's C
# headers) with a state directory; VOKA_WORKERS is WORKERS (default 8).
# Usage: bench/service_handles_bench.sh [BUILD_DIR [TREE]]
set -eu
build=$(realpath "${1:-build/bench}")
timing="$build/bench/service_handles_timing"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export LC_ALL=C HOME="$work/home" VOKA_NO_CONFIG=1 VOKA_WORKERS="${WORKERS:-8}"
unset VOKA_DIR VOKA_NO_KILN || true
mkdir -p "$HOME" "$work/project/.voka" "$work/d1" "$work/d2"
if [ -n "${2:-}" ]; then
  cp -a "$(realpath "$2")/." "$work/project/"
else
  find /usr/include -maxdepth 1 -type f -name '*.h' | sort | head -61 | xargs -I{} cp {} "$work/project/"
fi
echo "project: $(find "$work/project" -type f | wc -l) files; processors: $(nproc); VOKA_WORKERS=$VOKA_WORKERS"
"$timing" movers "$work/project" "${COUNT:-500}" "$work/d1" "$work/d2"
"$timing" removed "$work/project" include
"$timing" idle "$work/project" "${IDLE:-64}"
"$timing" limited "$work/project" "${LIMITED:-40}"
