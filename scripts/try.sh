#!/usr/bin/env bash
# Installs what is missing, builds sorvik in Release and runs it on this
# repository.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVIK_TESTS=OFF >/dev/null
cmake --build build/release
bin=build/release/sorvik
"$bin" --version
"$bin" --help
