# Sourced by the scripts that run programs from the optimised tree (build/):
#   build_targets LOG TARGET...
# configures build/ and builds only what the targets need (only what
# changed); on failure it prints the configure or build log and exits.
build_targets() {
  local log=$1
  shift
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build-configure.log 2>&1 ||
    { cat build-configure.log; exit 1; }
  cmake --build build -j "$(nproc)" --target "$@" > "$log" 2>&1 || { cat "$log"; exit 1; }
}
