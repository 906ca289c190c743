#!/usr/bin/env bash
# Builds the programs and shows the simulated desk they run on.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build-configure.log 2>&1 || { cat build-configure.log; exit 1; }
cmake --build build -j "$(nproc)"
export PONDREL_SIM_DIR=${PONDREL_SIM_DIR:-$(mktemp -d)/desk}
build/apps/pondrel-sim/pondrel-sim display clear
build/apps/pondrel-sim/pondrel-sim display add 0 0 1920 1080
build/apps/pondrel-sim/pondrel-sim show
