#!/usr/bin/env bash
# Builds and runs every test; then builds the sanitizer tree and runs the
# tests labelled "sanitize" (codec and network tests) under it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Both trees carry line tables only (-g1): failures and sanitizer reports
# still name function, file and line, and the coroutine-heavy sources compile
# in about two thirds of the time full debug information takes. A tree for a
# debugger is configured by hand with the plain build type. (Precompiled
# headers don't pay here: these sources spend their time instantiating and
# generating code, not parsing, and loading a 140 MB header costs more than
# it saves.)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  > build-configure.log 2>&1 || { cat build-configure.log; exit 1; }
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 -LE sanitize-only
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DPONDREL_SANITIZE=ON -DPONDREL_BENCH=OFF \
  > build-asan-configure.log 2>&1 || { cat build-asan-configure.log; exit 1; }
cmake --build build-asan -j "$jobs" --target sanitize_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 300 -L sanitize
