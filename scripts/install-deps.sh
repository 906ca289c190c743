#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Run as root on a fresh machine; safe to run again.
set -euo pipefail
packages=(
  build-essential g++ cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libasio-dev libsodium-dev libspdlog-dev libfmt-dev nlohmann-json3-dev
  libcurl4-openssl-dev uuid-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 procps psmisc iputils-ping python3
)
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (apt-get needs it)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y --no-install-recommends "${packages[@]}"
