#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Run it as root (a fresh machine often has no sudo), or as a user who may
# use sudo: it then runs itself again under sudo. Safe to run again.
set -euo pipefail
packages=(
  build-essential g++ cmake ninja-build pkg-config git mold
  clang libclang-rt-14-dev
  libasio-dev libsodium-dev libspdlog-dev libfmt-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev uuid-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 procps psmisc iputils-ping python3
  curl openssl ca-certificates
  libpugixml-dev cadaver
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools libgl-dev
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtqml-workerscript
  xvfb xauth xdotool x11-utils fontconfig fonts-dejavu-core fonts-noto-cjk
  qml6-module-qtwebengine libnss3-tools
  # The transfer benchmarks' references (bench/link): rsync and scp over a
  # private sshd that the benchmark starts and stops itself.
  rsync openssh-server openssh-client
)
if [ "$(id -u)" -ne 0 ]; then
  # Only once: a sudo that did not make us root must not loop.
  if [ "${1:-}" != --under-sudo ] && command -v sudo > /dev/null 2>&1; then
    script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
    exec sudo -- bash "$script" --under-sudo
  fi
  echo "install-deps.sh: apt-get needs root: run this as root, or install sudo and run it as a user who may use it" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine's first-boot job may still hold apt's locks: wait for
# them (up to ten minutes) instead of failing at once.
apt_waiting() {
  local tries=0 err
  err=$(mktemp)
  until apt-get -o DPkg::Lock::Timeout=600 "$@" 2> "$err"; do
    if ! grep -q 'Could not get lock' "$err" || [ $((tries += 1)) -ge 120 ]; then
      cat "$err" >&2
      rm -f "$err"
      return 1
    fi
    [ "$tries" -eq 1 ] && echo "install-deps.sh: waiting for another package manager to finish" >&2
    sleep 5
  done
  cat "$err" >&2
  rm -f "$err"
}
apt_waiting update -qq
apt_waiting install -y --no-install-recommends "${packages[@]}"
# The GUI names the CJK font that ships with macOS; here fontconfig answers
# that family with Noto Sans CJK.
script_dir=$(cd "$(dirname "$0")" && pwd)
install -m 0644 "$script_dir/fontconfig/65-pondrel-cjk-alias.conf" /etc/fonts/conf.d/65-pondrel-cjk-alias.conf
fc-cache -f > /dev/null 2>&1 || true
