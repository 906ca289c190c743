#!/usr/bin/env bash
# The GUI's end-to-end tests skip (exit 77) where a PID namespace or
# xdotool is missing, unless PONDREL_REQUIRE_GUI_TESTS=1 asks for them,
# which CI's run sets: there they fail. Checked with stand-ins for unshare
# and a PATH without xdotool, on a small script that starts as the GUI's
# end-to-end scripts do, and on .ci/run with stand-ins for the scripts it
# calls.
# With BUILD_DIR, the GUI's core start tests are checked as well.
#   gui_tests_required_check.sh SOURCE_DIR [BUILD_DIR]
set -uo pipefail
source_dir=$1
build_dir=${2:-}
# shellcheck source=check_kit.sh
. "$(dirname "$0")/check_kit.sh"

# A script that starts as the GUI's end-to-end scripts do.
cat > "$work/start.sh" <<'SCRIPT'
set -euo pipefail
src=$1 build=$2 needs_xdotool=1
. "$src/tests/gui_qt/e2e/e2e_start.sh"
echo "ran without a namespace"
SCRIPT
# unshare: permitted while UNSHARE_PERMITTED=1; asked to run the script in
# its namespace, it says so and ends there.
bin=$work/bin
mkdir -p "$bin"
for tool in bash env cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat > "$bin/unshare" <<'TOOL'
#!/bin/bash
[ "${UNSHARE_PERMITTED:-0}" = 1 ] || { echo "unshare: unshare failed: Operation not permitted" >&2; exit 1; }
[ "${!#}" = true ] || echo "in a namespace"
TOOL
printf '#!/bin/bash\n' > "$bin/xdotool"
chmod +x "$bin/unshare" "$bin/xdotool"
no_xdotool=$work/no-xdotool
mkdir -p "$no_xdotool"
for tool in bash env cat unshare; do ln -s "$bin/$tool" "$no_xdotool/$tool"; done

# case: PATH, UNSHARE_PERMITTED, PONDREL_REQUIRE_GUI_TESTS, the status and
# a word of the output expected.
cases=(
  "$bin        0 ''  77 skipped: a PID namespace is not permitted here"
  "$bin        0 1   1  FAIL: a PID namespace is not permitted here"
  "$no_xdotool 1 ''  77 skipped: xdotool is not installed"
  "$no_xdotool 1 1   1  FAIL: xdotool is not installed"
  "$bin        1 1   0  in a namespace"
)
for c in "${cases[@]}"; do
  eval "set -- $c"
  path=$1 permitted=$2 required=$3 want=$4
  shift 4
  words=$*
  out=$(env -i PATH="$path" UNSHARE_PERMITTED="$permitted" PONDREL_REQUIRE_GUI_TESTS="$required" \
    bash "$work/start.sh" "$source_dir" "$work" 2>&1)
  status=$?
  what="$(basename "$path"), namespace permitted=$permitted, required=${required:-unset}"
  [ "$status" = "$want" ] || fail "$what: status $status, not $want: $out"
  grep -qF -- "$words" <<< "$out" || fail "$what: no \"$words\" in: $out"
done

# The GUI's tests that start a core from the GUI's side run in a PID
# namespace of their own too, and answer the variable the same way.
if [ -n "$build_dir" ]; then
  core_start_test=$build_dir/tests/gui/gui_core_start_test
  for required in '' 1; do
    out=$(env -i PATH="$bin" TMPDIR="${TMPDIR:-/tmp}" UNSHARE_PERMITTED=0 PONDREL_REQUIRE_GUI_TESTS="$required" \
      "$core_start_test" --gtest_filter=CoreStart.ACommittedDragReachesTheCoresStatus 2>&1)
    status=$?
    what="gui_core_start_test, no namespace, required=${required:-unset}"
    if [ -z "$required" ]; then
      [ $status = 0 ] && grep -qF '[  SKIPPED ] 1 test' <<< "$out" || fail "$what: status $status, not skipped: $out"
    else
      [ $status != 0 ] && grep -qF 'PONDREL_REQUIRE_GUI_TESTS=1' <<< "$out" || fail "$what: status $status, did not fail: $out"
    fi
  done
fi

# CI's run sets the variable for the tests it runs.
ci=$work/ci
mkdir -p "$ci/.ci" "$ci/scripts"
cp "$source_dir/.ci/run" "$ci/.ci/run"
: > "$ci/scripts/install-deps.sh"
echo 'echo "required=${PONDREL_REQUIRE_GUI_TESTS:-}" > "$(dirname "$0")/../test-env"' > "$ci/scripts/test.sh"
bash "$ci/.ci/run" > "$work/ci.out" 2>&1 || fail "the stand-in CI run failed: $(cat "$work/ci.out")"
[ "$(cat "$ci/test-env" 2> /dev/null)" = required=1 ] ||
  fail "CI runs the tests without PONDREL_REQUIRE_GUI_TESTS=1 ($(cat "$ci/test-env" 2> /dev/null))"

[ $failed -eq 0 ] && echo "the GUI's end-to-end tests skip on a developer's machine and fail in CI when their needs are missing"
exit $failed
