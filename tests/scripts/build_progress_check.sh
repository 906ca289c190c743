#!/usr/bin/env bash
# The demo's and the GUI script's first build takes minutes: build_targets
# (scripts/preamble.sh) shows how far it is instead of staying silent, keeps
# the whole output in its log, and prints that log when the build fails.
# Run with a stand-in cmake whose build prints Ninja's "[done/total]" lines,
# on a copy of the preamble, so the logs land in a folder of the check's.
#   build_progress_check.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
# shellcheck source=check_kit.sh
. "$(dirname "$0")/check_kit.sh"

mkdir -p "$work/scripts" "$work/bin"
cp "$source_dir/scripts/preamble.sh" "$work/scripts/"
# cmake: configuring says nothing; building looks for new sources first,
# as CMake's Ninja build does, then prints 380 steps, or fails at step 3
# with FAKE_BUILD_FAILS=1; with FAKE_BUILD_HOLD=FILE it holds after step 2
# until FILE is there (at most two minutes), as a slow compile does.
cat > "$work/bin/cmake" <<'TOOL'
#!/bin/bash
[ "$1" = --build ] || exit 0
echo "[0/2] Re-checking globbed directories..."
for i in $(seq 380); do
  echo "[$i/380] Building CXX object src/unit_$i.cpp.o"
  if [ "${FAKE_BUILD_FAILS:-0}" = 1 ] && [ "$i" = 3 ]; then echo "unit_3.cpp:1:1: error: expected declaration"; exit 1; fi
  if [ -n "${FAKE_BUILD_HOLD:-}" ] && [ "$i" = 2 ]; then
    end=$((SECONDS + 120))
    until [ -e "$FAKE_BUILD_HOLD" ] || [ $SECONDS -ge $end ]; do sleep 0.1; done
  fi
done
TOOL
chmod +x "$work/bin/cmake"
build() {  # build OUT [ENV...]: build_targets in a script of its own, output in OUT
  local out=$1
  shift
  env PATH="$work/bin:$PATH" "$@" bash -c '. "$1/scripts/preamble.sh"; build_targets build-demo.log pondrel-core' \
    build "$work" > "$out" 2>&1
}

build "$work/ok.out"
status=$?
[ $status -eq 0 ] || fail "a build that succeeds: status $status: $(cat "$work/ok.out")"
# Not a terminal: a line at each tenth, the last one the whole build.
steps=$(grep -c '^  build step [0-9]* of 380$' "$work/ok.out")
[ "$steps" -ge 5 ] && [ "$steps" -le 10 ] || fail "progress: $steps step lines, not one a tenth: $(cat "$work/ok.out")"
[ "$(tail -n 1 "$work/ok.out")" = "  build step 380 of 380" ] || fail "progress: the last line is not the whole build: $(tail -n 3 "$work/ok.out")"
grep -q 'Building CXX' "$work/ok.out" && fail "progress: Ninja's own lines are shown"

# On a terminal: one line rewritten in place, from the build's first step to
# its last; the look for new sources is no step of the build.
env PATH="$work/bin:$PATH" script -qec "bash -c '. \"$work/scripts/preamble.sh\"; build_targets build-demo.log pondrel-core'" \
  /dev/null > "$work/tty.out" 2>&1
shown=$(tr '\r' '\n' < "$work/tty.out" | grep '^  build step')
[ "$(head -n 1 <<< "$shown")" = "  build step 1 of 380" ] || fail "terminal: the first step shown is not the build's: $(head -n 3 <<< "$shown")"
[ "$(tail -n 1 <<< "$shown")" = "  build step 380 of 380" ] || fail "terminal: the last step shown is not the build's: $(tail -n 3 <<< "$shown")"
[ "$(grep -c 'Building CXX' "$work/build-demo.log")" = 380 ] || fail "the build log does not hold the whole build"

# A slow build: the terminal shows the step it is at while it is at it,
# not only once the build's output has filled some buffer.
rm -f "$work/tty.out" "$work/release"
env PATH="$work/bin:$PATH" FAKE_BUILD_HOLD="$work/release" \
  script -qec "bash -c '. \"$work/scripts/preamble.sh\"; build_targets build-demo.log pondrel-core'" \
  /dev/null > "$work/tty.out" 2>&1 &
slow=$!
at_step_2() { tr '\r' '\n' < "$work/tty.out" | grep -qx '  build step 2 of 380'; }
end=$((SECONDS + 30))
until at_step_2 || [ $SECONDS -ge $end ]; do sleep 0.1; done
at_step_2 ||
  fail "terminal: a build held at step 2 for 30 s showed: $(tr '\r' '\n' < "$work/tty.out" | grep '^  build step' | tail -n 1)"
touch "$work/release"
wait $slow

build "$work/fails.out" FAKE_BUILD_FAILS=1
status=$?
[ $status -ne 0 ] || fail "a build that fails: status 0"
grep -q 'error: expected declaration' "$work/fails.out" || fail "a build that fails does not show its log: $(cat "$work/fails.out")"

[ $failed -eq 0 ] && echo "build_targets: progress shown, log kept, failures shown"
exit $failed
