# shellcheck shell=bash
# Sourced by the script checks: work, a temporary folder removed at exit,
# and fail MESSAGE, which reports a failure and sets failed to 1 (the
# check's status at its end).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
