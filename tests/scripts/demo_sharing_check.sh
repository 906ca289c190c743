#!/usr/bin/env bash
# A desk whose core turned sharing off while the demo waits (its GUI
# session expired: on a busy machine even its heartbeats come late) is
# turned on again, and the demo says so; a desk whose sharing was turned
# off by hand (no expiry in its core's log) is left alone. wait_for (scripts/preamble.sh) against a stand-in pondrel-sim whose
# core reports sharing as the desk's file "sharing" holds.
#   demo_sharing_check.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
# shellcheck source=check_kit.sh
. "$(dirname "$0")/check_kit.sh"

cat > "$work/pondrel-sim" <<'TOOL'
#!/bin/bash
case "$1 $2" in
  "gui status") printf 'sharing: %s\nlisten port: 24000\n' "$(cat "$PONDREL_SIM_DIR/sharing")" ;;
  "gui sharing") echo "$3" > "$PONDREL_SIM_DIR/sharing"; echo "$3" >> "$PONDREL_SIM_DIR/switched" ;;
  *) exit 2 ;;
esac
TOOL
chmod +x "$work/pondrel-sim"

bash -c '
  . "$1/scripts/preamble.sh"
  sim=$2/pondrel-sim run_dir=$2
  fail() { echo "demo: $*"; exit 1; }
  for d in a b; do make_desk $d; echo on > "$run_dir/$d/desk/sharing"; done
  shared_desks=(a b)
  echo off > "$run_dir/a/desk/sharing"
  echo off > "$run_dir/b/desk/sharing"
  echo "[core] GUI session expired; local share endpoint disabled, relay remains active" > "$run_dir/b/core.log"
  wait_for 15 "desk B to share again" grep -qx on "$run_dir/b/desk/sharing"
' check "$source_dir" "$work" > "$work/out" 2>&1
status=$?
[ $status -eq 0 ] || fail "the wait ended with $status: $(cat "$work/out")"
[ "$(cat "$work/out")" = "Desk B: sharing went off (the GUI session expired: its heartbeats came late on a busy machine); turning it on again." ] ||
  fail "the demo said: $(cat "$work/out")"
[ "$(cat "$work/b/desk/switched" 2> /dev/null)" = on ] || fail "desk B was switched: $(cat "$work/b/desk/switched" 2> /dev/null)"
[ -e "$work/a/desk/switched" ] && fail "desk A, whose sharing was turned off by hand, was switched: $(cat "$work/a/desk/switched")"

[ $failed -eq 0 ] && echo "wait_for: a desk whose sharing went off shares again, and the demo says so"
exit $failed
