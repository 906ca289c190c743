#!/usr/bin/env bash
# scripts/fuzz.sh TARGET SECONDS: builds the libFuzzer targets with clang
# (address + undefined sanitizers) and runs one of them for SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target, e.g. record_decode_fuzz}
seconds=${2:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPONDREL_FUZZ=ON -DPONDREL_SANITIZE=ON -DPONDREL_TESTS=OFF -DPONDREL_BENCH=OFF > build-fuzz-configure.log
cmake --build build-fuzz --target "$target"
corpus=build-fuzz/corpus/$target
mkdir -p "$corpus"
exe=$(find build-fuzz -type f -name "$target" -perm -u+x | head -1)
"$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=64 "$corpus"
