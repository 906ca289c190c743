#!/usr/bin/env bash
# The real Pondrel and pondrel-core on an empty HOME under Xvfb, and the
# machine's identity:
#  1. the GUI starts its core, which makes this installation's device id
#     and stores it, while the GUI opens its first-run settings window;
#  2. the share name typed there is saved by the GUI and by the core, and
#     the stored device id stays the one the running core has;
#  3. the next core start is the same machine.
# Throughout, the window's QML warns of nothing.
#
#   identity_e2e_check.sh SOURCE_DIR BUILD_DIR
#
# It runs in a PID namespace of its own (e2e_start.sh).
set -euo pipefail
src=$1 build=$2
needs_xdotool=1
. "$src/tests/gui_qt/e2e/e2e_start.sh"
fail_png=pondrel-identity-e2e-fail.png
. "$src/tests/gui_qt/e2e/x_session.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/pondrel-identity-e2e.XXXXXX")
cleanup() {
  # shellcheck disable=SC2046 # one pid per word
  stop_pids $(pgrep -x pondrel-core || true) ${gui_pid:-} ${xvfb_pid:-}
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$run/home" "$run/tmp" "$run/desk"
# Nobody else on the desk's LAN: this test is about one machine.
echo '{"broadcasts": []}' > "$run/desk/lan.json"
export HOME=$run/home TMPDIR=$run/tmp PONDREL_SIM_DIR=$run/desk PONDREL_TOOL_ROOT=$src/standin/tools
export PONDREL_UPDATE_HOSTS=127.0.0.1:9 PONDREL_UPDATE_TIMEOUT_MS=500 PONDREL_LOG=info
PONDREL_TEST_LISTEN_PORTS=$(free_base)
export PONDREL_TEST_LISTEN_PORTS
app_data="$HOME/Library/Application Support/Pondrel"

start_xvfb

main="Pondrel Input Share"
# The device id the running core puts on its own screen.
core_id() { "$sim" gui status 2> /dev/null | sed -n 's/^screen local device=\([^ ]*\) .*/\1/p'; }
core_reports_id() { [ -n "$(core_id)" ]; }
stored_holds() { grep -qaF -- "$1" "$app_data/app_config.bin" 2> /dev/null; }
core_took_share_name() { grep -q "settings updated share_name_configured=true" "$run/gui.log"; }
gui_gone() { ! kill -0 "$gui_pid" 2> /dev/null; }
core_gone() { [ -z "$(pgrep -x pondrel-core || true)" ]; }

echo "1. a first start with an empty home"
"$gui" > "$run/gui.log" 2>&1 &
gui_pid=$!
wait_for 15 "the main window never showed" window_up "$main"
wait_for 10 "the settings window did not open on a first run" window_up Settings
wait_for 15 "the core never reported its device id" core_reports_id
id=$(core_id)
wait_for 5 "the core did not store its device id" stored_holds "$id"

echo "2. the share name typed into the first-run window"
click Settings 120 96
xdotool type --delay 20 "studio"
xdotool key Return
wait_for 5 "the settings window stayed open after a save" window_gone Settings
wait_for 10 "the core never took the share name" core_took_share_name
stored_holds studio || fail "the share name was not saved"
stored_holds "$id" || fail "the save replaced the device id the core had stored"
[ "$(core_id)" = "$id" ] || fail "the running core's device id changed"

echo "3. the next core start"
"$sim" tray click Quit
wait_for 10 "the GUI did not end" gui_gone
gui_pid=
# The oldest: the core, not a child of its name about to become a tool.
kill -INT "$(pgrep -o -x pondrel-core)"
wait_for 10 "the core did not stop" core_gone
rm -f "$app_data/ipc/core_state.bin"
"$core" > "$run/core2.log" 2>&1 &
wait_for 15 "the restarted core never reported its device id" core_reports_id
[ "$(core_id)" = "$id" ] || fail "the restarted core is another machine: $(core_id), not $id"
no_qml_warnings "$run/gui.log"
echo "ok"
