#!/usr/bin/env bash
# Builds and runs every test; then builds the sanitizer tree and runs the
# tests labelled "sanitize" under it: those of the code that reads what
# peers, files and servers hand us (the wire codec, records and state files,
# clipboard decoders, update manifests, layout and routing arithmetic), kept
# apart from the network and process plumbing so the second tree stays
# small.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The test tree is its own (build-test), so the demo's and the benchmarks'
# optimised tree (build) is left as it is. Tests build at -O1: it compiles
# in about three quarters of -O2's time, and tests need no more. Both
# trees carry line tables only (-g1): failures and sanitizer reports still
# name function, file and line. A tree for a debugger is configured by hand
# with the plain build type. (Precompiled headers don't pay here: these
# sources spend their time instantiating and generating code, not parsing,
# and loading a 140 MB header costs more than it saves.)
# Benchmarks run no test and build in the demo's tree (build), so the test
# tree leaves them out: about a tenth of a clean build.
# A whole library or test program per compile unit: a clean build parses
# each header once per program instead of once per few files, about a
# sixth less compile work; editing one file then recompiles its whole
# program, which is why it is set here and not as the default.
whole_units="-DPONDREL_SRC_UNITY_BATCH=0 -DPONDREL_TEST_UNITY_BATCH=0"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DPONDREL_BENCH=OFF $whole_units \
  > build-configure.log 2>&1 || { cat build-configure.log; exit 1; }
cmake --build build-test -j "$jobs"
# Most tests wait on timers and sockets, not the CPU: two per core keep
# the cores busy.
ctest --test-dir build-test -j "$((jobs * 2))" --output-on-failure --timeout 300 -LE sanitize-only
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DPONDREL_SANITIZE=ON -DPONDREL_BENCH=OFF $whole_units \
  > build-asan-configure.log 2>&1 || { cat build-asan-configure.log; exit 1; }
cmake --build build-asan -j "$jobs" --target sanitize_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 300 -L sanitize
