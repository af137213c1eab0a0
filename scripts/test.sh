#!/usr/bin/env bash
# Installs what is missing, builds every test under AddressSanitizer and
# UBSan, and runs them with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVIK_SANITIZE=ON \
  -DSORVIK_TESTS=ON >/dev/null
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j "$(nproc)"
