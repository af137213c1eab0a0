#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. Runs as root (or through sudo when it is available).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git python3 jq
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev zlib1g-dev libzstd-dev liblzma-dev
  librust-blake3-dev libdivsufsort-dev
  clang libclang-rt-14-dev lld
  # External decompressors of the per-file search; ncompress only writes the
  # tests' .Z fixtures, which gzip decodes.
  bzip2 xz-utils lz4 zstd brotli ncompress
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
