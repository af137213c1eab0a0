#!/usr/bin/env bash
# Installs what is missing, builds every test under AddressSanitizer and
# UBSan, and runs them with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The layering first: an #include that runs up a layer, or a process exit
# below the command line, fails the run before anything is built.
python3 scripts/check_layers.py
# -O1 keeps sanitized builds quick to compile and still fast to run; asserts stay on.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DSORVIK_SANITIZE=ON -DSORVIK_TESTS=ON >/dev/null
cmake --build build/test
# Each test's time limit is SORVIK_TEST_TIMEOUT of tests/CMakeLists.txt.
ctest --test-dir build/test --output-on-failure -j "$(nproc)"
# The parser's fuzz target: a small clang build of the regex library and
# the target alone, replaying the committed seed corpus once.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DSORVIK_FUZZ=ON -DSORVIK_TESTS=OFF >/dev/null
cmake --build build/fuzz --target sorvik_parse_regex_fuzz
if ! build/fuzz/tests/fuzz/sorvik_parse_regex_fuzz tests/fuzz/parse_regex_corpus/* >build/fuzz/replay.log 2>&1; then
  cat build/fuzz/replay.log >&2
  exit 1
fi
