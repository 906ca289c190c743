#!/usr/bin/env bash
# Builds the programs, shows the simulated desk and runs pondrel-core on it
# with a home folder of its own, until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build-configure.log 2>&1 || { cat build-configure.log; exit 1; }
cmake --build build -j "$(nproc)"
run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
mkdir -p "$run_dir/home" "$run_dir/tmp"
export HOME=$run_dir/home
export TMPDIR=$run_dir/tmp
export PONDREL_SIM_DIR=${PONDREL_SIM_DIR:-$run_dir/desk}
export PONDREL_TOOL_ROOT=$PWD/standin/tools
export PONDREL_LOG=${PONDREL_LOG:-info}
build/apps/pondrel-sim/pondrel-sim display clear
build/apps/pondrel-sim/pondrel-sim display add 0 0 1920 1080
build/apps/pondrel-sim/pondrel-sim show
echo "pondrel-core runs with HOME=$HOME; Ctrl-C stops it." >&2
build/apps/pondrel-core/pondrel-core
