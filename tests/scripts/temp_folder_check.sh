#!/usr/bin/env bash
# Tests leave the temporary folder as they found it. The cases below, of
# the test programs that once left something there, each run as CTest runs
# them (one case a process), with an empty temporary folder of its own and
# no desk named, and the folder must be empty after:
#  - a simulated pasteboard that served its providers (the socket's name),
#  - the Qt test host (Qt's runtime folder),
#  - a core killed while its firewall tool runs (the tool's late log).
#   temp_folder_check.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

runs=(
  "tests/platform/sim/platform_sim_test PasteboardTest.*"
  "tests/gui_qt/gui_qt_test RowListModel.*"
  "tests/e2e/e2e_tests CoreFirewall.*"
)
for run in "${runs[@]}"; do
  read -r program filter <<< "$run"
  cases=$("$build/$program" --gtest_list_tests --gtest_filter="$filter" | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
  [ -n "$cases" ] || { echo "FAILED: $program has no case $filter"; failed=1; }
  for case in $cases; do
    tmp=$(mktemp -d "$work/run.XXXXXX")
    env -u PONDREL_SIM_DIR -u XDG_RUNTIME_DIR TMPDIR="$tmp" "$build/$program" --gtest_filter="$case" > "$tmp.out" 2>&1
    status=$?
    if [ $status -ne 0 ]; then
      echo "FAILED: $case: status $status"
      tail -n 30 "$tmp.out"
      failed=1
    fi
    left=$(ls -A "$tmp")
    if [ -n "$left" ]; then
      echo "FAILED: $case left in the temporary folder:" $left
      failed=1
    fi
  done
done
[ $failed -eq 0 ] && echo "the tests left their temporary folders as they found them"
exit $failed
