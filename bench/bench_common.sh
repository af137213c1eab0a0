# Sourced by the benchmark scripts: a work directory removed on exit, the
# concatenated C headers the benchmarks build themselves (every regular *.h
# file in byte order of its path, cut at $text_bytes, 64 MiB unless the
# script set it) written to "$file", and
# best_seconds COMMAND..., the best wall time of five runs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
# A script that brings its own text sets text_bytes=0.
if [ "${text_bytes:-67108864}" -ne 0 ]; then
  file="$work/headers.txt"
  find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c "${text_bytes:-67108864}" >"$file"
  size=$(wc -c <"$file")
  echo "text: $size bytes of C headers"
fi

best_seconds() {
  best=
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    # Not /dev/null: a line counter may stop at the first hit when it sees that.
    "$@" >"$work/out" || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" -eq 1 ]; then best=$t; fi
  done
  echo "$best"
}
